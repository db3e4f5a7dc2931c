/*
 * Fills the engine's windows: three cosine sums evaluated per index, and a Kaiser shape built from
 * a power-series Bessel I0 and mirrored about n/2.
 */
#include "WindowShapes.h"

#include "PhaseMath.h"

#include <cmath>

namespace veltrane
{
float besselI0 (float halfX) noexcept
{
    // t holds halfX^m / m!, so each added t squared is the series term (x/2)^(2m) / (m!)^2; s
    // starts at the m = 0 term, 1.
    float t = 1.0f, s = 1.0f;
    for (int m = 1; m <= 25; ++m)
    {
        t = t * halfX / (float) m;
        s = s + t * t;
        if (t * t < 1e-8f * s)
            break;
    }
    return s;
}

static void fillKaiser (float* w, int n) noexcept
{
    // The divisor is the Kaiser value at the centre, so w[n/2] = 1: at j = 0, a = 6.8, and
    // besselI0 (3.4) / d is 1.
    const float d = besselI0 (3.4f);
    const float nm1 = (float) (n - 1);
    const float nm1Squared = nm1 * nm1;
    for (int j = 0; j < n / 2; ++j)
    {
        const double a = 6.8 * std::sqrt (1.0 - 4.0 * (double) j * (double) j / (double) nm1Squared);
        const float v = besselI0 ((float) a * 0.5f) / d;
        w[n / 2 + j] = v;
        w[n / 2 - j] = v;
    }
    w[0] = 0.0f;
    w[n - 1] = 0.0f;
}

void fillWindow (int kind, float* w, int n) noexcept
{
    if (kind == kaiserWindow)
    {
        fillKaiser (w, n);
        return;
    }
    const float nm1 = (float) (n - 1);
    for (int k = 0; k < n; ++k)
    {
        const float angle = (float) k * twoPi / nm1;
        switch (kind)
        {
            case raisedCosineWindow:
                w[k] = 0.5f - 0.4f * std::cos (angle);
                break;
            case blackmanWindow:
                w[k] = 0.42f - 0.5f * std::cos (angle) + 0.08f * std::cos ((float) k * 2.0f * twoPi / nm1);
                break;
            // Hamming, which also serves any kind not listed above.
            default:
                w[k] = 0.54f - 0.46f * std::cos (angle);
                break;
        }
    }
}
} // namespace veltrane
