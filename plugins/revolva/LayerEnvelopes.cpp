// revolva's layer envelopes: opened by notes and play switches, closed by their releases.
#include "LayerEnvelopes.h"

#include "ClampedTrunc.h"

#include <limits>

namespace revolva
{
void LayerEnvelopes::reset() noexcept
{
    for (auto& e : envelopes)
        e = Envelope {};
    sampleRate = 44100.0;
    attackTime = releaseTime = 0.005f;
    setSampleRate (sampleRate);
}

void LayerEnvelopes::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    // The step is the inverse of the time in samples. For example, 0.005 s at 44100 Hz is 220.5
    // samples, a step of about 0.0045.
    attackStep = (float) (1.0 / ((double) attackTime * sampleRate));
    releaseStep = (float) (-1.0 / ((double) releaseTime * sampleRate));
}

void LayerEnvelopes::setAttack (float p) noexcept
{
    // A parameter value of 0 gives 0.005 s and 1 gives 5 s.
    attackTime = 4.995f * p + 0.005f;
    attackStep = (float) (1.0 / ((double) attackTime * sampleRate));
}

void LayerEnvelopes::setRelease (float p) noexcept
{
    releaseTime = 4.995f * p + 0.005f;
    releaseStep = (float) (-1.0 / ((double) releaseTime * sampleRate));
}

void LayerEnvelopes::start (int layer, std::int64_t now) noexcept
{
    Envelope& e = envelopes[layer];
    e.attackEnd = now + clampedTrunc ((double) attackTime * sampleRate, 0, INT64_C (1) << 40);
    // The release is set 10000 seconds ahead, which holds the envelope open until release() is
    // called.
    e.releaseStart = e.releaseEnd = now + (std::int64_t) (sampleRate * 10000.0);
}

void LayerEnvelopes::release (int layer, std::int64_t now) noexcept
{
    Envelope& e = envelopes[layer];
    e.releaseEnd = now + clampedTrunc ((double) releaseTime * sampleRate, 0, INT64_C (1) << 40);
    e.releaseStart = now;
    // Moving attackEnd to now stops any rise, so the fall starts from the current value.
    e.attackEnd = now;
}

void LayerEnvelopes::setTime (std::int64_t now) noexcept
{
    // With all three times at now, every later sample is past releaseEnd, so each envelope reads 0
    // from the next sample.
    for (auto& e : envelopes)
        e.attackEnd = e.releaseStart = e.releaseEnd = now;
}

double LayerEnvelopes::tailSeconds (std::int64_t now, float releaseParam) const noexcept
{
    for (const auto& e : envelopes)
        if (e.releaseStart > now)
            return std::numeric_limits<double>::infinity();
    // The release in progress, or the one the "release" parameter sets at the next block.
    const double asSet = 4.995 * (double) releaseParam + 0.005;
    double seconds = releaseTime;
    if (asSet > seconds)
        seconds = asSet;
    return seconds > 0.0 ? seconds : 0.0; // a NaN release time silences the layers at once
}

void LayerEnvelopes::levels (int layer, std::int64_t from, int n, float* levelsOut) noexcept
{
    Envelope& e = envelopes[layer];
    for (int i = 0; i < n; ++i)
    {
        advance (e, from + i);
        // The level is the envelope squared: 0.5 plays at 0.25.
        levelsOut[i] = e.value * e.value;
    }
}

void LayerEnvelopes::advance (Envelope& envelope, std::int64_t t) const noexcept
{
    float e = envelope.value;
    if (t > envelope.releaseEnd)
    {
        envelope.value = 0.0f;
        return;
    }
    if (t > envelope.releaseStart)
        e += releaseStep;
    else if (t > envelope.attackEnd)
    {
        envelope.value = 1.0f;
        return;
    }
    else
        e += attackStep;
    if (e < 0.0f)
        e = 0.0f;
    else if (e > 1.0f)
    {
        e = 1.0f;
        // Reaching 1 moves attackEnd here, so the following samples take the held branch.
        envelope.attackEnd = t;
    }
    else if (! (e >= 0.0f))
        e = 0.0f; // a step from a NaN attack or release time leaves no trace
    envelope.value = e;
}
} // namespace revolva
