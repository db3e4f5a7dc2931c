// Built with -fno-trapping-math and -ffp-contract=off (keeps d * ratio + running rounded
// twice, as the single-precision formula says, on machines with fused multiply-add).

#include "DurafoldBinKernel.h"

#include "PhaseMath.h"
#include "PolarConversion.h"
#include "SpectralPeaks.h"
#include "VectorClones.h"

#include <cmath>

using veltrane::pi;
using veltrane::twoPi;

namespace
{
VELTRANE_VECTOR_CLONES int propagate (const float* magnitude, float* phase, int n, float ratio, int rotationStep,
                                      float* lastPhase, float* runningPhase, std::uint8_t* fresh) noexcept
{
    // Phases lie in [-pi, pi], so the difference needs at most one wrap; the new phase needs
    // one more per 2 pi of ratio, which the caller's fix-up pass continues exactly as the
    // loops would. Returns non-zero when some bin needs it.
    const int half = n / 2;
    const int mask = n - 1;
    const float turnPerStep = twoPi / (float) n;
    int wide = 0;
    for (int k = 0; k <= half; ++k)
    {
        const float m = magnitude[k];
        const float ph = phase[k];
        const bool quiet = m < 1e-5f;
        const bool start = fresh[k] != 0;
        float d = ph - lastPhase[k];
        d = d > pi ? d - twoPi : d;
        d = d < -pi ? d + twoPi : d;
        float a = d * ratio + runningPhase[k];
        // A bin that starts takes its analysed phase, turned from the analysis rotation to the
        // synthesis rotation (at most 2 pi more: one wrap).
        const float started = ph + (float) ((k * rotationStep) & mask) * turnPerStep;
        a = start ? started : a;
        a = a > pi ? a - twoPi : a;
        a = a < -pi ? a + twoPi : a;
        wide |= (int) (! quiet) & (int) ! (std::fabs (a) <= pi);
        phase[k] = quiet ? ph : a;
        lastPhase[k] = quiet ? 0.0f : ph;
        runningPhase[k] = quiet ? 0.0f : a;
        fresh[k] = quiet ? 1 : 0;
    }
    return wide;
}

/** Identity phase locking: every bin that is neither quiet nor a peak keeps its analysed
    phase difference to the peak it climbs to. Bins whose climb magnitudes that are not
    numbers broke (peakOf -1) keep their phase. */
void lockToPeaks (const float* magnitude, float* phase, const float* lastPhase, float* runningPhase, const int* peakOf,
                  int n, int rotationStep) noexcept
{
    const int half = n / 2;
    const int mask = n - 1;
    const float turnPerStep = twoPi / (float) n;
    for (int k = 0; k <= half; ++k)
    {
        const int p = peakOf[k];
        if (p == k || p < 0 || magnitude[k] < 1e-5f)
            continue;
        const float turn = (float) (((k - p) * rotationStep) & mask) * turnPerStep;
        const float a = veltrane::wrapPhaseThrice (phase[p] + (lastPhase[k] - lastPhase[p]) + turn);
        phase[k] = a;
        runningPhase[k] = a;
    }
}
} // namespace

void durafold::propagateBins (const float* packed, int n, float ratio, int rotationStep, const BinPlanes& bins,
                              float* result) noexcept
{
    // Magnitudes and phases in two planes, so every pass runs on contiguous floats.
    const int half = n / 2;
    rotationStep &= n - 1;
    veltrane::toPolarPlanes (packed, n, bins.magnitude, bins.phase);
    if (propagate (bins.magnitude, bins.phase, n, ratio, rotationStep, bins.lastPhase, bins.runningPhase, bins.fresh)
        != 0)
        for (int k = 0; k <= half; ++k)
        {
            float a = bins.phase[k];
            if (std::fabs (a) <= pi)
                continue; // quiet bins never get here: their phase is in range
            while (a > pi)
                a -= twoPi;
            while (a < -pi)
                a += twoPi;
            bins.phase[k] = a;
            bins.runningPhase[k] = a;
        }
    veltrane::findPeaks (bins.magnitude, 1, half + 1, bins.peakOf);
    lockToPeaks (bins.magnitude, bins.phase, bins.lastPhase, bins.runningPhase, bins.peakOf, n, rotationStep);
    veltrane::fromPolarPlanes (bins.magnitude, bins.phase, n, result);
}
