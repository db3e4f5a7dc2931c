#pragma once

#include <cstdint>

namespace revolva
{
/** The attack/release envelopes of the four layers. A start (a note or a play switch) opens
    a layer's envelope over the attack time and holds it open; a release closes it over the
    release time. Times are sample counts of the processor's clock; the level a layer plays
    at is the square of its envelope. Audio thread. */
class LayerEnvelopes
{
public:
    static constexpr int numLayers = 4;

    /** One layer's envelope and the sample times that shape it. */
    struct Envelope
    {
        float value = 0.0f;            // 0..1
        std::int64_t attackEnd = 0;    // sample time until which the envelope rises
        std::int64_t releaseStart = 0; // sample time after which it falls
        std::int64_t releaseEnd = 0;   // sample time after which it is 0
    };

    LayerEnvelopes() { reset(); }

    /** Closed envelopes at time 0, attack and release of 0.005 s at 44.1 kHz. */
    void reset() noexcept;
    /** The sample rate the steps are counted in (keeps the times in seconds). */
    void setSampleRate (double rate) noexcept;
    /** Attack or release time from its parameter (0..1 gives 0.005..5 s). */
    void setAttack (float p) noexcept;
    void setRelease (float p) noexcept;

    /** Opens the layer's envelope at sample time now, held until it is released. */
    void start (int layer, std::int64_t now) noexcept;
    /** Closes it from now over the release time. */
    void release (int layer, std::int64_t now) noexcept;
    /** Moves every envelope's times to `now` (a clock set elsewhere). */
    void setTime (std::int64_t now) noexcept;

    /** Advances the layer's envelope over the n samples from sample time `from`, writing the
        level (the envelope squared) of each into levels. */
    void levels (int layer, std::int64_t from, int n, float* levelsOut) noexcept;

    /** Seconds the output may still sound on its own at sample time now: infinity while an
        envelope is held open, otherwise the release in progress or the one releaseParam
        would set, whichever is longer. */
    double tailSeconds (std::int64_t now, float releaseParam) const noexcept;

    const Envelope& of (int layer) const noexcept { return envelopes[layer]; }
    float attackSeconds() const noexcept { return attackTime; }
    float releaseSeconds() const noexcept { return releaseTime; }

private:
    void advance (Envelope& e, std::int64_t t) const noexcept;

    Envelope envelopes[numLayers];
    double sampleRate = 44100.0;
    float attackTime = 0.005f, releaseTime = 0.005f; // seconds
    float attackStep = 0.0f;                         // envelope rise per sample
    float releaseStep = 0.0f;                        // envelope change per sample while releasing (negative)
};
} // namespace revolva
