#pragma once

#include "DurafoldVoice.h"

#include <cstdint>

namespace durafold
{
/** One grain of a granular voice. The left and right slot of the same number are started
    and retired together with the same times; only the history they read differs. */
struct Grain
{
    double startTime = 0.0;     // sample time of the first sample (fractional with shimmer)
    double endTime = 0.0;       // startTime + length, sample time
    float length = 0.0f;        // samples
    float inverseLength = 0.0f; // 1 / length (1 for an empty grain)
    float readPosition = 0.0f;  // history index of the next sample, kept in 0..historySize-1
    bool active = false;
};

/** What one run of the granular renderer applies. */
struct GrainSettings
{
    float length = 0.0f;    // L: samples per grain; the grain hop is L / 8
    float readSpeed = 1.0f; // history samples a voice moves on per output sample
    float shimmer = 0.0f;   // 0..1: onsets are delayed at random by up to this many grain hops
    float voiceGain = 1.0f; // on each voice's sum
};

/** The granular renderer: per voice up to eight Hann-windowed grains read from the history
    at the voice's pace, started one grain hop apart with a random onset shimmer, with
    Hermite interpolation between history samples. It owns the grains of every voice and
    the random seed; the voices' read positions and grain clocks are the caller's. */
class GranularRenderer
{
public:
    static constexpr int grainSlots = 8;

    /** Every slot silent and inactive, and the random seed at its start. */
    void reset() noexcept;

    /** Writes the sum of voices 0..voiceCount-1 to left[0..n) (and right, if stereo), over
        whatever they held; sample k sounds at sample time start + k. Voices at or above the
        count keep their grains untouched. */
    void render (float* left, float* right, int n, bool stereo, std::int64_t start, const History& history,
                 Voice* voices, int voiceCount, const GrainSettings& settings) noexcept;

    /** Moves every grain's times by shift samples, with the clock the caller counts in. */
    void shiftTimes (std::int64_t shift) noexcept;

    const Grain& grain (int voice, int channel, int slot) const noexcept { return grains[voice][channel][slot]; }
    Grain& grain (int voice, int channel, int slot) noexcept { return grains[voice][channel][slot]; }

private:
    void startGrain (int voice, Voice& v, int slot, std::int64_t now, float grainHop,
                     const GrainSettings& settings) noexcept;

    static constexpr std::uint32_t initialSeed = 12345678u;

    Grain grains[maxVoices][2][grainSlots]; // [voice][channel][slot]
    std::uint32_t seed = initialSeed;
};
} // namespace durafold
