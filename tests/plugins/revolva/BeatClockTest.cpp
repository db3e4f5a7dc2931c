// The beat clock: tempo changes and the stretch, bar lines, reset; and as the processor runs
// it, loop spans snapped to whole beats and hours-long sessions.
#include "RevolvaRig.h"
#include "BeatClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace veltrane::testing;
using revolva::LoopLayer;
using P = RevolvaAudioProcessor;
using revolva::BeatClock;

TEST (BeatClock, TempoChangesRescaleTheStretchAndBarLinesStartRecordings)
{
    BeatClock clock;
    clock.setSampleRate (48000.0);
    clock.setStretch (1.0f);
    EXPECT_FALSE (clock.takeTempo (0.5f, true)); // the first tempo (120 bpm) is taken as it stands
    EXPECT_NEAR (clock.beatsPerSecond(), 2.0f, 1e-5f);
    EXPECT_TRUE (clock.takeTempo (0.25f, true)); // 60 bpm: twice as long
    EXPECT_NEAR (clock.stretchFactor(), 2.0f, 1e-5f);
    EXPECT_FALSE (clock.takeTempo (0.25f, false));
    EXPECT_TRUE (clock.takeTempo (1.0f, true)); // 480 bpm: never below 1
    EXPECT_EQ (clock.stretchFactor(), 1.0f);
    EXPECT_FALSE (clock.takeTempo (std::nanf (""), false)); // no tempo keeps the last one
    EXPECT_NEAR (clock.beatsPerSecond(), 8.0f, 1e-4f);
    EXPECT_NEAR (BeatClock::bpmParameterFor (60.0), 0.25f, 1e-6f);
    clock.setStretch (std::nanf ("")); // NaN keeps the factor
    EXPECT_EQ (clock.stretchFactor(), 1.0f);
    clock.setStretch (1e30f);
    EXPECT_EQ (clock.stretchFactor(), 1.0e6f);

    // The next bar begins 100.5 samples into a block: recordings start at index 100, once.
    clock.takeTempo (0.5f, false);
    clock.setClocks (1000000, 4.0 * 1000.0 - 100.5 * clock.beatsPerSample());
    clock.beginBlock (512);
    EXPECT_EQ (clock.recordingStart (512, true), -1); // a layer records already
    EXPECT_EQ (clock.recordingStart (512, false), 100);
    EXPECT_EQ (clock.lastBar(), 1000);
    EXPECT_EQ (clock.recordingStart (512, false), -1);
    clock.endBlock (512);
    EXPECT_EQ (clock.sampleClock(), 1000512);

    clock.reset();
    const BeatClock fresh;
    EXPECT_EQ (clock.sampleClock(), 0);
    EXPECT_EQ (clock.beatPosition(), 0.0);
    EXPECT_EQ (clock.beatsPerSample(), fresh.beatsPerSample());
    EXPECT_EQ (clock.stretchFactor(), 1.0f);
    EXPECT_FALSE (clock.takeTempo (0.25f, true)); // taken as it stands again
}

TEST (RevolvaLoop, SpansQuantiseToWholeBeats)
{
    // 120 bpm at 48 kHz: 24000 frames per beat, stretch 1.
    struct Case
    {
        int span;
        float output;
    };
    for (auto c :
         { Case { 64800, 48000.0f }, Case { 12000, 12000.0f }, Case { -64800, -48000.0f }, Case { 24000, 24000.0f } })
    {
        RevolvaRig r;
        r.p->setParameter (P::stretchParam, 0.0f);
        const int start = c.span < 0 ? 100000 : 1000;
        r.setRegion (0, start, start + c.span);
        r.block (64);
        EXPECT_EQ (r.layer (0).endPosition - r.layer (0).startPosition, c.span);
        // The tempo constants are the floats nearest 1/60 and log2 30: a few ulps off whole frames.
        EXPECT_NEAR (r.layer (0).loopOutputLength, c.output, 0.02f) << "span " << c.span;
        EXPECT_NEAR (r.layer (0).loopSourceLength, c.output, 0.02f);
    }
}

namespace
{
/** Plays layer 1 (a recorded noise-and-tone loop) from the given clocks and returns the output. */
std::vector<float> playFrom (std::int64_t samples, double beats)
{
    RevolvaRig r (1, 256);
    r.p->setParameter (P::stretchParam, 0.25f);
    r.p->setParameter (P::attackParam, 0.0f);
    r.setRegion (0, 0, 30000);
    r.block (256);
    std::uint32_t seed = 1;
    for (int i = 0; i < 40000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        r.layer (0).leftBuffer[i] =
            0.1f * std::sin (0.05f * (float) i) + 0.02f * ((float) (seed >> 9) / 8388608.0f - 1.0f);
    }
    r.p->setClocks (samples, beats);
    r.p->setParameter (P::play1Param, 1.0f);
    std::vector<float> out;
    for (int k = 0; k < 600; ++k)
    {
        r.block (256);
        out.insert (out.end(), r.buffer.getReadPointer (0), r.buffer.getReadPointer (0) + 256);
    }
    return out;
}
} // namespace

TEST (RevolvaClocks, HoursAheadPlayLikeTheFirstMinute)
{
    // Six hours at 48 kHz and 120 bpm; both start on a bar line.
    const std::int64_t hours = (std::int64_t) 48000 * 3600 * 6;
    const auto early = playFrom (0, 0.0);
    const auto late = playFrom (hours, 2.0 * 3600 * 6);
    ASSERT_EQ (early.size(), late.size());
    float energy = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < early.size(); ++i)
    {
        energy += early[i] * early[i];
        worst = std::max (worst, std::fabs (early[i] - late[i]));
    }
    EXPECT_GT (energy, 1.0f);
    EXPECT_LT (worst, 1e-5f);
}
