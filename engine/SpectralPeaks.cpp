// Built with -fno-trapping-math, so the comparisons of the first pass become vector selects.

#include "SpectralPeaks.h"

#include "VectorClones.h"

namespace veltrane
{
namespace
{
constexpr int climbsDown = -2;
constexpr int climbsUp = -3;

/** Each inner bin's own index if it is a peak, else the way it climbs. */
template <int stride>
VELTRANE_INLINE_IN_CLONES void classify (const float* magnitude, int last, int* peakOf) noexcept
{
    for (int k = 1; k < last; ++k)
    {
        const float m = magnitude[k * stride];
        const float below = magnitude[(k - 1) * stride];
        const float above = magnitude[(k + 1) * stride];
        const int way = below >= above ? climbsDown : climbsUp;
        peakOf[k] = (m > below) & (m >= above) ? k : way;
    }
}

VELTRANE_VECTOR_CLONES void classifyPlane (const float* magnitude, int last, int* peakOf) noexcept
{
    classify<1> (magnitude, last, peakOf);
}

VELTRANE_VECTOR_CLONES void classifyPairs (const float* magnitude, int last, int* peakOf) noexcept
{
    classify<2> (magnitude, last, peakOf);
}
/** One sweep from `from` towards `to` (exclusive): bins marked `way` take the value the bin
    before them resolved to, or -1 where that one climbs the other way. */
inline void resolve (int* peakOf, int from, int to, int step, int way) noexcept
{
    int carried = -1;
    for (int k = from; k != to; k += step)
    {
        const int v = peakOf[k];
        const bool climbs = v == way;
        carried = climbs ? carried : (v >= 0 ? v : -1);
        peakOf[k] = climbs ? carried : v;
    }
}
} // namespace

void findPeaks (const float* magnitude, int stride, int count, int* peakOf) noexcept
{
    if (count <= 0)
        return;
    const int last = count - 1;
    // The first and last bins compare with their one neighbour.
    auto edge = [&] (int k) {
        const float m = magnitude[k * stride];
        const float below = k > 0 ? magnitude[(k - 1) * stride] : -1.0f;
        const float above = k < last ? magnitude[(k + 1) * stride] : -1.0f;
        peakOf[k] = m > below && m >= above ? k : (below >= above ? climbsDown : climbsUp);
    };
    edge (0);
    if (last > 0)
        edge (last);
    if (stride == 1)
        classifyPlane (magnitude, last, peakOf);
    else if (stride == 2)
        classifyPairs (magnitude, last, peakOf);
    else
        for (int k = 1; k < last; ++k)
            edge (k);

    // A bin that climbs down takes what its lower neighbour resolved to (-1 after one that
    // climbs up, which only magnitudes that are not numbers give); then the same upwards.
    resolve (peakOf, 0, count, 1, climbsDown);
    resolve (peakOf, last, -1, -1, climbsUp);
}
} // namespace veltrane
