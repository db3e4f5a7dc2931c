#include "SpectralPeaks.h"

namespace veltrane
{
namespace
{
constexpr int climbsDown = -2;
constexpr int climbsUp = -3;
} // namespace

void findPeaks (const float* magnitude, int stride, int count, int* peakOf) noexcept
{
    if (count <= 0)
        return;
    const int last = count - 1;
    for (int k = 0; k < count; ++k)
    {
        const float m = magnitude[k * stride];
        const float below = k > 0 ? magnitude[(k - 1) * stride] : -1.0f;
        const float above = k < last ? magnitude[(k + 1) * stride] : -1.0f;
        if (m > below && m >= above)
            peakOf[k] = k;
        else
            peakOf[k] = below >= above ? climbsDown : climbsUp;
    }
    for (int k = 0; k < count; ++k)
        if (peakOf[k] == climbsDown)
            peakOf[k] = k > 0 && peakOf[k - 1] >= 0 ? peakOf[k - 1] : -1;
    for (int k = last; k >= 0; --k)
        if (peakOf[k] == climbsUp)
            peakOf[k] = k < last && peakOf[k + 1] >= 0 ? peakOf[k + 1] : -1;
}
} // namespace veltrane
