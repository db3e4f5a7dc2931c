#pragma once

#include "AppliedValue.h"

#include <cmath>

namespace veltrane
{
/** The linear factor of an "ingain" or "outgain" value: 10^(2p - 1), so 0..1 spans
    -20..+20 dB with 0 dB at 0.5; single precision, as every processor applies it. */
inline float gainFromNormalized (float p) noexcept { return std::pow (10.0f, 2.0f * p - 1.0f); }

/** The linear factor of one gain parameter, worked out again only when its value changes
    (audio thread: the power is not paid every block). */
class FollowedGain
{
public:
    /** The factor for the normalized value p. */
    float operator() (float p) noexcept
    {
        if (applied.update (p))
            gain = gainFromNormalized (p);
        return gain;
    }

private:
    AppliedValue applied;
    float gain = 1.0f;
};
} // namespace veltrane
