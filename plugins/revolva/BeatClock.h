#pragma once

#include "LoopLayer.h"

#include <cstdint>

namespace revolva
{
/** revolva's clocks: samples and beats elapsed, the tempo (from "bpm", which the host's
    tempo sets when locked), the bar line a recording waits for, the stretch factor that a
    tempo change rescales, and each layer's loop length snapped to whole beats. Audio
    thread. */
class BeatClock
{
public:
    BeatClock() { reset(); }

    /** Time 0, 120 bpm in 4/4 at 44.1 kHz, stretch 1, no tempo taken yet. */
    void reset() noexcept;
    void setSampleRate (double rate) noexcept;
    /** Moves the clocks to `samples` and `beats` (a bar line is taken as passed). */
    void setClocks (std::int64_t samples, double beats) noexcept;

    /** The "bpm" value a host tempo (beats per minute, positive) sets. */
    static float bpmParameterFor (double hostTempo) noexcept;
    /** Takes the tempo of a "bpm" value (a tempo that is no positive number keeps the last
        one); `changed`: the value is new, so a tempo taken before rescales the stretch by
        the ratio of the tempos (never below 1). True when it did. */
    bool takeTempo (float bpmParameter, bool changed) noexcept;
    /** The next tempo is taken as it stands, not as a change (a restored state). */
    void forgetTempo() noexcept { tempoKnown = false; }
    /** Stretch factor from its parameter; NaN keeps the factor, the range keeps the hop sizes
        and loop times finite. */
    void setStretch (float factor) noexcept;

    /** A block of n samples begins: the bar position at its start and its end. */
    void beginBlock (int n) noexcept;
    /** The index in this block (0..n) at which recordings begin when a bar line falls in it
        and no layer records yet; -1 when none does. */
    int recordingStart (int n, bool anyRecording) noexcept;
    /** The block of n samples is over. */
    void endBlock (int n) noexcept;

    /** The loop's output length (whole beats when it lasts a beat or more) and the beat its
        next cycle must begin at, for the hop ratio and transform size in use. */
    void loopTiming (LoopLayer& layer, float timeRatio, int fftSize) const noexcept;

    std::int64_t sampleClock() const noexcept { return samples; }
    double beatPosition() const noexcept { return beats; }
    double barPosition() const noexcept { return bars; }
    std::int64_t lastBar() const noexcept { return lastBarLine; }
    float beatsPerSecond() const noexcept { return tempo; }
    float beatsPerSample() const noexcept { return beatStep; }
    float stretchFactor() const noexcept { return stretch; }

private:
    double sampleRate = 44100.0;
    std::int64_t samples = 0;     // samples rendered
    double beats = 0.0;           // beats elapsed
    double bars = 0.0;            // bars elapsed at the end of the current block
    std::int64_t lastBarLine = 0; // last whole bar at which a recording could begin
    float beatsPerBar = 4.0f;
    float tempo = 2.0f; // beats per second
    float beatStep = 0.0f;
    float barStep = 0.0f;
    float stretch = 1.0f;    // time-stretch factor
    bool tempoKnown = false; // the first tempo is taken, not treated as a change
};
} // namespace revolva
