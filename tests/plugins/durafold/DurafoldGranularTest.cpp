#include "DurafoldGranular.h"
#include "DurafoldRig.h"
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using veltrane::testing::DurafoldRig;
using P = DurafoldAudioProcessor;

namespace
{
/** Samples per grain for a "grainsize" value at 44.1 kHz. */
float grainLength (float grainsize) { return std::pow (10.0f, 2.0f * grainsize - 1.5f) * 44100.0f; }

/** A granular renderer over a history of its own, into which the test signal is written just
    before it is rendered, as the processor writes its input at 0 dB; the voices start at time
    0 and history index 0, as the processor's voice 0 does. */
struct GrainRig
{
    explicit GrainRig (int voiceCount = 5, bool stereoRun = true)
        : count (voiceCount),
          stereo (stereoRun)
    {
        for (auto& h : history)
            h.assign ((size_t) durafold::historySize, 0.0f);
        out[0].resize (1);
        out[1].resize (1);
    }

    /** The next n samples rendered; the output is in out[0] (left) and out[1] (right). */
    void run (int n)
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < (stereo ? 2 : 1); ++c)
                history[c][(size_t) ((time + i) & durafold::historyMask)] = veltrane::testing::signal (time + i, c);
        for (auto& o : out)
            o.assign ((size_t) n, 0.0f);
        renderer.render (out[0].data(), out[1].data(), n, stereo, time, { { history[0].data(), history[1].data() } },
                         voices, count, settings);
        time += n;
    }

    std::vector<float> history[2];
    durafold::Voice voices[durafold::maxVoices] {};
    durafold::GranularRenderer renderer;
    // The construction values: stretch 1, grain size 0, shimmer 0.25, five voices.
    durafold::GrainSettings settings { grainLength (0.0f), 1.0f, 0.25f, std::sqrt (0.2f) };
    int count;
    bool stereo;
    std::int64_t time = 0;
    std::vector<float> out[2];
};

struct Onset
{
    std::int64_t time;
    int slot;
    std::int64_t readBefore; // the voice's read position when the grain started
    std::int64_t readAfter;
};

/** Runs one-sample blocks and records every grain onset of voice 0. */
std::vector<Onset> onsetsOfVoiceZero (GrainRig& rig, int samples)
{
    std::vector<Onset> onsets;
    const auto& voice = rig.voices[0];
    const auto& grains = rig.renderer;
    for (int t = 0; t < samples; ++t)
    {
        const auto last = voice.lastGrainTime;
        const auto read = voice.readPosition;
        rig.run (1);
        if (voice.lastGrainTime != last)
        {
            int slot = -1;
            for (int j = 0; j < durafold::GranularRenderer::grainSlots; ++j)
                if (grains.grain (0, 0, j).active && grains.grain (0, 0, j).startTime == (double) voice.lastGrainTime)
                    slot = j;
            EXPECT_GE (slot, 0);
            if (slot >= 0)
            {
                // It played its first sample at its onset: the read position moved on by one.
                EXPECT_EQ (grains.grain (0, 0, slot).readPosition, (float) ((read & P::historyMask) + 1));
                EXPECT_EQ (grains.grain (0, 1, slot).readPosition, grains.grain (0, 0, slot).readPosition);
            }
            onsets.push_back ({ voice.lastGrainTime, slot, read, voice.readPosition });
        }
    }
    return onsets;
}
} // namespace

TEST (DurafoldGranular, OnsetsWaitForTheFirstFreeSlot)
{
    GrainRig rig;
    rig.settings.shimmer = 0.0f;
    // Grain length 10^-1.5 s = 1394.56 samples, hop g = 174.32: a grain every 175 samples
    // until all eight slots are busy. At 1575 the scan retires slot 0 but finds no slot that
    // was already free, so the ninth grain waits one sample and takes slot 0 at 1576.
    const auto onsets = onsetsOfVoiceZero (rig, 1800);
    const std::int64_t expectedTimes[] = { 175, 350, 525, 700, 875, 1050, 1225, 1400, 1576, 1752 };
    const int expectedSlots[] = { 0, 1, 2, 3, 4, 5, 6, 7, 0, 1 };
    ASSERT_EQ (onsets.size(), std::size (expectedTimes));
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        EXPECT_EQ (onsets[i].time, expectedTimes[i]) << i;
        EXPECT_EQ (onsets[i].slot, expectedSlots[i]) << i;
        const auto& g = rig.renderer.grain (0, 0, onsets[i].slot);
        EXPECT_FLOAT_EQ (g.length, 1394.5643f);
    }
}

TEST (DurafoldGranular, ReadPositionPace)
{
    struct Case
    {
        double stretch;
        std::int64_t perGrain; // trunc(g / stretch) with g = 174.32
    };
    for (const Case c : { Case { 1.0, 174 }, Case { 100.0, 1 }, Case { 10.0, 17 } })
    {
        SCOPED_TRACE (c.stretch);
        GrainRig rig;
        rig.settings.shimmer = 0.0f;
        rig.settings.readSpeed = (float) (1.0 / c.stretch);
        const auto onsets = onsetsOfVoiceZero (rig, 20000);
        ASSERT_GT (onsets.size(), 100u);
        for (const auto& o : onsets)
            ASSERT_EQ (o.readAfter - o.readBefore, c.perGrain);
        if (c.stretch != 1.0)
            continue;
        // At stretch 1 the voice keeps pace with time, one grain hop per grain.
        const double pace = (double) (onsets.back().readAfter - onsets.front().readBefore)
                            / (double) (onsets.back().time - onsets.front().time + 176);
        EXPECT_NEAR (pace, 1.0, 0.02);
    }
}

TEST (DurafoldGranular, MonoRendersOnlyLeftGrains)
{
    GrainRig rig (5, false);
    for (int b = 0; b < 20; ++b)
        rig.run (512);
    int active = 0;
    for (int j = 0; j < durafold::GranularRenderer::grainSlots; ++j)
    {
        const auto& left = rig.renderer.grain (0, 0, j);
        const auto& right = rig.renderer.grain (0, 1, j);
        active += left.active ? 1 : 0;
        EXPECT_EQ (left.active, right.active);
        // Right slots start together with the left ones but do not read in mono blocks.
        if (left.active && left.startTime < (double) rig.time - 1.0)
        {
            EXPECT_NE (left.readPosition, right.readPosition);
        }
    }
    EXPECT_GT (active, 0);
}

TEST (DurafoldGranular, TimingStaysExactHoursIntoAPerformance)
{
    // Ten hours at 44.1 kHz: far past the point where single-precision sample times lose
    // whole samples. The late processor must sound like the fresh one.
    const std::int64_t tenHours = 10LL * 3600 * 44100;
    DurafoldRig fresh, late;
    late.proc->setSampleClock (tenHours);
    for (auto* r : { &fresh, &late })
    {
        r->set (P::rateParam, 0.8f);
        r->set (P::stretchParam, 0.4f);
        r->set (P::grainsizeParam, 0.2f);
        r->set (P::shimmerParam, 0.6f);
    }
    double worst = 0.0, energy = 0.0;
    for (int b = 0; b < 400; ++b)
    {
        auto x = fresh.run (512);
        auto y = late.run (512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                worst = std::max (worst, (double) std::fabs (x.getSample (ch, i) - y.getSample (ch, i)));
                energy += (double) x.getSample (ch, i) * x.getSample (ch, i);
            }
    }
    EXPECT_GT (energy, 1.0);
    // Envelope phases differ only by the rounding of the shimmer offset at a larger time.
    EXPECT_LT (worst, 1e-4);
    int checked = 0;
    for (int v = 0; v < P::maxVoices; ++v)
        if (fresh.proc->voice (v).lastGrainTime != 0)
        {
            ++checked;
            EXPECT_EQ (late.proc->voice (v).lastGrainTime - tenHours, fresh.proc->voice (v).lastGrainTime) << v;
        }
    EXPECT_GE (checked, 2);
    EXPECT_EQ (late.proc->getSampleClock() - tenHours, fresh.proc->getSampleClock());
}

TEST (DurafoldGranular, WetSignalIsTheSumOfWindowedGrains)
{
    // The renderer's output is the voices' sum itself. After a one-sample block the
    // slots that sounded are exactly those active with a start time not after it, each having
    // read the history sample just before its read position; the envelope is recomputed here
    // with the cosine rounded once from double.
    const float twoPi = 8.0f * std::atan (1.0f);
    struct Case
    {
        int voices;
        float grainsize, shimmer;
        int warmUp;     // samples before the check, enough for every slot to be in use
        bool lingering; // one grain left sounding far past its end, beyond the fast cosine's range
    };
    const Case cases[] = { { 8, 0.0f, 0.25f, 6000, false },
                           { 5, 0.3f, 0.0f, 12000, false },
                           { 8, 1.0f, 1.0f, 160000, false },
                           { 8, 0.0f, 0.5f, 6000, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "voices " << c.voices << " grainsize " << c.grainsize);
        GrainRig rig (c.voices);
        rig.settings = { grainLength (c.grainsize), 0.25f, c.shimmer, std::sqrt (1.0f / (float) c.voices) };
        // Onsets of the voices a few samples apart, as restarts in turn leave them.
        for (int v = 0; v < c.voices; ++v)
            rig.voices[v].lastGrainTime = 23 * v;
        for (int done = 0; done < c.warmUp; done += 2000)
            rig.run (2000);
        if (c.lingering)
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& g = rig.renderer.grain (1, ch, 3);
                g.active = true;
                g.startTime = (double) rig.time - 3.0e7;
                g.endTime = 1.0e30; // never retired
            }
        int sounding = 0;
        const float gain = rig.settings.voiceGain;
        for (int t = 0; t < 3000; ++t)
        {
            const double now = (double) rig.time;
            rig.run (1);
            for (int ch = 0; ch < 2; ++ch)
            {
                float wet = 0.0f, reach = 0.0f;
                for (int v = 0; v < c.voices; ++v)
                {
                    float sum = 0.0f;
                    for (int j = 0; j < durafold::GranularRenderer::grainSlots; ++j)
                    {
                        const auto& g = rig.renderer.grain (v, ch, j);
                        if (! g.active || ! (g.startTime <= now))
                            continue;
                        const auto at = (std::int64_t) g.readPosition - 1;
                        const float y = rig.history[ch][(size_t) (at & P::historyMask)];
                        const float x = twoPi * (float) (now - g.startTime) * g.inverseLength;
                        float sn, cs; // the engine's cosine, as the envelopes take it
                        veltrane::sinCosSpan (&x, &sn, &cs, 1);
                        const float e = 0.5f - 0.5f * cs;
                        sum += 0.5f * y * e;
                        reach += std::fabs (0.5f * y) * gain;
                        sounding += ch;
                    }
                    wet += sum * gain;
                }
                // The renderer's cosines come in vectors whose lanes may take another of the
                // library's reductions than this one-lane call: the same 1 ulp bound, not the
                // same bits. Each envelope may then differ by an ulp of the cosine (at most
                // 2^-23 times half), the rest of the sum by its own roundings.
                ASSERT_NEAR (rig.out[ch][0], wet, reach * 0x1p-22f + 0x1p-24f * std::fabs (wet)) << t;
            }
        }
        EXPECT_GT (sounding, 3000);
    }
}

TEST (DurafoldGranular, ResetStartsOver)
{
    // A renderer that has played with shimmer, reset and given fresh voices, sounds bit for
    // bit like a new one: no grain left over, the random onsets from the start again.
    GrainRig used, fresh;
    used.settings.shimmer = fresh.settings.shimmer = 1.0f;
    for (int b = 0; b < 40; ++b)
        used.run (512);
    used.renderer.reset();
    for (auto& v : used.voices)
        v = durafold::Voice {};
    used.time = 0;
    double energy = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        used.run (512);
        fresh.run (512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_EQ (used.out[ch][(size_t) i], fresh.out[ch][(size_t) i]) << b << " " << i;
                energy += (double) fresh.out[ch][(size_t) i] * fresh.out[ch][(size_t) i];
            }
    }
    EXPECT_GT (energy, 1.0);
}
