#pragma once

#include <cmath>

namespace veltrane
{
/** The linear factor of an "ingain" or "outgain" value: 10^(2p - 1), so 0..1 spans
    -20..+20 dB with 0 dB at 0.5; single precision, as every processor applies it. */
inline float gainFromNormalized (float p) noexcept { return std::pow (10.0f, 2.0f * p - 1.0f); }
} // namespace veltrane
