/*
 * Tests the phase-vocoder mode of the durafold processor through DurafoldRig, which feeds a
 * deterministic noise-plus-partials signal at 44.1 kHz in blocks of any length. Each test sets
 * grainorpvoc to 1 and runs blocks. It then reads the processor's voices, its vocoder transform
 * and the per-voice, per-channel VocoderState. The checks cover the analysis hop, where a
 * restarted segment starts, its fades, the phase memories, the clearing on a size change, the
 * window shapes and the output level. The helpers run one-sample blocks so that a restart or a hop
 * can be caught on the exact sample where it happens.
 */
#include "DurafoldRig.h"
#include "TransformSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using veltrane::testing::DurafoldRig;
using P = DurafoldAudioProcessor;

namespace
{
/** Runs one-sample blocks until a voice other than the current one restarts; returns it. */
std::int64_t runUntilRestart (DurafoldRig& rig, int limit)
{
    // The voice index before any block runs; the first block that changes it ends the search.
    const auto before = rig.proc->getCurrentVoice();
    for (int t = 0; t < limit; ++t)
    {
        rig.run (1);
        if (rig.proc->getCurrentVoice() != before)
            return rig.proc->getCurrentVoice();
    }
    // -1 means no restart within the limit; the callers assert on the returned voice, so a timeout
    // fails the test instead of hanging it.
    return -1;
}

// True only when the output and frame buffers, both phase memories and both rotations are all
// zero; hopPosition is not looked at here.
bool stateIsClear (const durafold::VocoderState& s)
{
    for (int i = 0; i < durafold::VocoderState::maxSize; ++i)
        if (s.output[(size_t) i] != 0.0f || s.frame[(size_t) i] != 0.0f)
            return false;
    for (int k = 0; k < durafold::VocoderState::maxBins; ++k)
        if (s.lastPhase[(size_t) k] != 0.0f || s.runningPhase[(size_t) k] != 0.0f)
            return false;
    return s.analysisRotation == 0 && s.synthesisRotation == 0;
}
} // namespace

// H is the size's synthesis hop G = size / 8 divided by the stretch, truncated, with a floor of 1.
// For size 16384 at stretch 100, G = 2048 gives 20.48, so H = 20. For size 16 at stretch 100, G =
// 2 gives 0.02, which is floored to 1.
TEST (DurafoldPhaseVocoder, AnalysisHopFollowsStretchAndSize)
{
    struct Case
    {
        double stretch;
        float bands;
        int size;
        std::int64_t H;
    };
    // 128 / 100 truncates to 1 (an effective stretch of 128); 256 / 2.5 gives 102.
    const Case cases[] = { { 1.0, 0.6f, 1024, 128 },
                           { 100.0, 0.6f, 1024, 1 },
                           { 2.5, 0.7f, 2048, 102 },
                           { 100.0, 0.0f, 16, 1 },
                           { 100.0, 1.0f, 16384, 20 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stretch);
        DurafoldRig rig;
        rig.set (P::grainorpvocParam, 1.0f);
        // stretchFor gives 0.5 * log10(factor): 1 maps to 0, 100 to 1 and 2.5 to about 0.199.
        rig.set (P::stretchParam, veltrane::testing::stretchFor (c.stretch));
        rig.set (P::bandsParam, c.bands);
        // A run of G * 10 samples holds exactly ten synthesis hops, so the read position can be
        // predicted exactly.
        const int G = c.size / 8;
        rig.run (G * 10);
        EXPECT_EQ (rig.proc->vocoderTransform().fftSize(), c.size);
        EXPECT_EQ (rig.proc->getAnalysisHop(), c.H);
        // The read speed is H over G; for stretch 2.5 at size 2048 that is 102 / 256, about 0.398.
        EXPECT_FLOAT_EQ (rig.proc->getReadSpeed(), (float) c.H / (float) G);
        // Voice 0 has not restarted: ten hops moved it ten analysis hops.
        EXPECT_EQ (rig.proc->voice (0).readPosition, 10 * c.H);
    }
}

TEST (DurafoldPhaseVocoder, RestartStartsOneFrameBehindAndStaysThereAtStretchOne)
{
    DurafoldRig rig;
    rig.set (P::grainorpvocParam, 1.0f);
    // The voice search below needs a restart to come within its 20000-sample limit.
    rig.set (P::rateParam, 1.0f); // four restarts per second
    const auto v = runUntilRestart (rig, 20000);
    ASSERT_EQ (v, 1);
    auto& p = *rig.proc;
    const auto& voice = p.voice ((int) v);
    // The write index points at the next free slot, so one less is the sample written in the block
    // where the restart happened.
    const std::int64_t w = p.getWriteIndex() - 1;
    EXPECT_EQ (voice.segmentStart, w - 1024);
    EXPECT_EQ (voice.segmentEnd, voice.segmentStart + (std::int64_t) (2.5f * p.getPeriod()));
    // Either value passes, because the one-sample block that holds the restart may or may not also
    // hold a hop of 128.
    EXPECT_TRUE (voice.readPosition == w - 1024 || voice.readPosition == w - 1024 + 128);

    // With H = G the voice reads exactly as fast as the input arrives.
    std::int64_t lag = -1;
    // At stretch 1, H equals G (128), so each hop moves the read position as far as the input has
    // moved; the distance behind the write index must then stay the same at every hop.
    for (int t = 0; t < 3000; ++t)
    {
        const auto before = voice.readPosition;
        rig.run (1);
        if (voice.readPosition != before)
        {
            const auto now = p.getWriteIndex() - voice.readPosition;
            if (lag < 0)
                lag = now;
            ASSERT_EQ (now, lag);
        }
    }
    // Measured after the hop has moved the read position on by H = G.
    EXPECT_GT (lag, 1024 - 128);
    EXPECT_LE (lag, 1024);
}

// The voice's fades should show up unchanged in the vocoder frame, sample by sample, across the
// start, the middle, the end and the silence past the end of a segment.
TEST (DurafoldPhaseVocoder, SegmentsFadeInAndOut)
{
    // A constant input makes every frame sample show the fade that was applied to it.
    DurafoldRig rig;
    rig.set (P::grainorpvocParam, 1.0f);
    rig.set (P::rateParam, 1.0f);
    auto& p = *rig.proc;
    auto constantBlock = [&] {
        juce::AudioSampleBuffer b (2, 1);
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, 1.0f);
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
    };
    std::int64_t v = -1;
    // The loop stops as soon as any voice other than 0 becomes the current one.
    for (int t = 0; t < 20000 && v < 1; ++t)
    {
        constantBlock();
        if (p.getCurrentVoice() != 0)
            v = p.getCurrentVoice();
    }
    ASSERT_EQ (v, 1);
    const auto& voice = p.voice ((int) v);
    const auto s = voice.segmentStart, e = voice.segmentEnd, F = p.getFadeLength();
    // Gives the fade the test expects at history position r. It is 0 past the end, ramp[r - s]
    // near the start and ramp[e - r] near the end, so r = e - 1 reads ramp[1]. Everywhere between
    // it is 1.
    auto expected = [&] (std::int64_t r) -> float {
        if (r >= e)
            return 0.0f;
        if (r - s < F)
            return p.fadeRampValues()[(size_t) (r - s)];
        if (e - r < F)
            return p.fadeRampValues()[(size_t) (e - r)];
        return 1.0f;
    };
    int hops = 0;
    bool sawFadeIn = false, sawFull = false, sawFadeOut = false, sawSilence = false;
    for (int t = 0; t < 30000; ++t)
    {
        const auto before = voice.readPosition;
        constantBlock();
        if (voice.readPosition == before)
            continue;
        ++hops;
        // Only the frame of channel 0 is checked; the right channel gets the same constant input.
        const float* frame = p.vocoderRenderer().state ((int) v, 0).frame.data();
        for (int i = 0; i < 128; ++i)
        {
            const auto r = before + i;
            // The newest 128 samples of the 1024-sample frame must be the 128 samples read by this
            // hop, starting at before. Exact equality holds because each is a fade value times
            // 1.0.
            ASSERT_EQ (frame[1024 - 128 + i], expected (r)) << r - s;
            sawFadeIn |= r - s < F && r - s > 0;
            sawFull |= expected (r) == 1.0f;
            sawFadeOut |= r < e && e - r < F;
            sawSilence |= r >= e;
        }
    }
    // More than 200 hops, with all four regions seen, so every branch of expected has been tested.
    EXPECT_GT (hops, 200);
    EXPECT_TRUE (sawFadeIn && sawFull && sawFadeOut && sawSilence);
}

// At stretch 1 the analysis and synthesis hops are equal, so a running phase should differ from
// the last analysis phase only by whole turns.
TEST (DurafoldPhaseVocoder, RunningPhaseFollowsAnalysisPhaseAtStretchOne)
{
    DurafoldRig rig;
    rig.set (P::grainorpvocParam, 1.0f);
    rig.set (P::rateParam, 1.0f);
    for (int b = 0; b < 100; ++b)
        rig.run (512);
    auto& p = *rig.proc;
    // Confirms that stretch 1 gave H = 128 before the phases are compared.
    ASSERT_EQ (p.getAnalysisHop(), 128);
    int live = 0;
    for (int v = 0; v < p.getVoiceCount(); ++v)
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k <= 512; ++k)
            {
                const auto& s = p.vocoderRenderer().state (v, ch);
                const float last = s.lastPhase[(size_t) k], running = s.runningPhase[(size_t) k];
                // Counts bins that hold a nonzero phase, so the test cannot pass on memories that
                // are all zero.
                live += last != 0.0f ? 1 : 0;
                // std::remainder folds the difference into [-pi, pi], so any whole number of turns
                // counts as zero.
                ASSERT_NEAR (std::remainder (running - last, 2.0 * 3.141592653589793), 0.0, 2e-4) << v << " " << k;
            }
    EXPECT_GT (live, 1000);
}

// A bare processor with silent input must output exact zeros. Its phase memories must also stay
// exactly zero for every voice up to maxVoices and for every bin up to maxBins.
TEST (DurafoldPhaseVocoder, SilenceKeepsPhaseMemoriesAtZero)
{
    DurafoldAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.setParameter (P::grainorpvocParam, 1.0f);
    p.setParameter (P::rateParam, 1.0f);
    // A normalized voices value of 1 selects the most voices, 8.
    p.setParameter (P::voicesParam, 1.0f);
    juce::MidiBuffer midi;
    for (int b = 0; b < 100; ++b)
    {
        juce::AudioSampleBuffer buf (2, 512);
        buf.clear();
        p.processBlock (buf, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buf.getSample (ch, i), 0.0f);
    }
    for (int v = 0; v < P::maxVoices; ++v)
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < durafold::VocoderState::maxBins; ++k)
            {
                const auto& s = p.vocoderRenderer().state (v, ch);
                ASSERT_EQ (s.lastPhase[(size_t) k], 0.0f);
                ASSERT_EQ (s.runningPhase[(size_t) k], 0.0f);
            }
}

// Switching the vocoder size must clear the state of every voice, and it must leave the voices'
// read positions as they were.
TEST (DurafoldPhaseVocoder, SizeChangeClearsEveryVoice)
{
    DurafoldRig rig;
    rig.set (P::grainorpvocParam, 1.0f);
    rig.set (P::voicesParam, 1.0f);
    rig.set (P::rateParam, 1.0f);
    for (int b = 0; b < 200; ++b)
        rig.run (512);
    auto& p = *rig.proc;
    int busyVoices = 0;
    const auto& vocoder = p.vocoderRenderer();
    for (int v = 0; v < P::maxVoices; ++v)
        busyVoices += stateIsClear (vocoder.state (v, 0)) || stateIsClear (vocoder.state (v, 1)) ? 0 : 1;
    // At least four busy voices, so the clearing check below has something to clear.
    ASSERT_GE (busyVoices, 4);
    const auto read = p.voice (0).readPosition;

    // bands 0.7 selects a 2048-point transform.
    rig.set (P::bandsParam, 0.7f);
    rig.run (1);
    EXPECT_EQ (p.vocoderTransform().fftSize(), 2048);
    EXPECT_EQ (p.vocoderTransform().hop(), 256); // overlap 8 from the first change on
    // The reported latency follows the new size.
    EXPECT_EQ (p.getReportedLatency(), 2048);
    for (int v = 0; v < P::maxVoices; ++v)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& s = vocoder.state (v, ch);
            EXPECT_TRUE (stateIsClear (s));
            // After one more sample the hop position can only have moved by 1.
            EXPECT_LE (s.hopPosition, 1);
        }
    // The polar scratch buffers of both channels must be cleared as well.
    for (int ch = 0; ch < 2; ++ch)
        for (float x : vocoder.polar (ch))
            ASSERT_EQ (x, 0.0f);
    // The voices themselves carry on where they were.
    EXPECT_EQ (p.voice (0).readPosition, read);
}

// Each window setting must produce bit-identical analysis and synthesis windows to a reference
// transform of the same kind and size, including after the size has changed.
TEST (DurafoldPhaseVocoder, WindowShapes)
{
    struct Case
    {
        float shape;
        int kind;
        float bands; // a later change of size keeps the chosen shape
    };
    const Case cases[] = { { 0.1f, veltrane::hammingWindow, 0.6f }, { 0.3f, veltrane::raisedCosineWindow, 0.6f },
                           { 0.6f, veltrane::kaiserWindow, 0.6f },  { 0.9f, veltrane::blackmanWindow, 0.6f },
                           { 0.1f, veltrane::hammingWindow, 0.7f }, { 0.6f, veltrane::kaiserWindow, 0.45f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        DurafoldRig rig;
        rig.set (P::grainorpvocParam, 1.0f);
        rig.set (P::windowParam, c.shape);
        rig.run (256);
        // The window is chosen before this size change, so the 0.7 and 0.45 cases check that a
        // resize keeps the shape; the 0.6 cases keep size 1024.
        rig.set (P::bandsParam, c.bands);
        rig.run (256);
        auto& p = *rig.proc;
        // The vocoder's hop N/8, whether or not the size changed.
        veltrane::ShortTimeTransform reference (false, 3, c.kind);
        // transformSizeForBands gives the size the processor should pick for the same bands value.
        reference.setFFTSize (veltrane::transformSizeForBands (c.bands));
        ASSERT_EQ (p.vocoderTransform().fftSize(), reference.fftSize());
        for (int i = 0; i < p.vocoderTransform().fftSize(); ++i)
        {
            ASSERT_EQ (p.vocoderTransform().analysisWindow[i], reference.analysisWindow[i]) << i;
            ASSERT_EQ (p.vocoderTransform().synthesisWindow[i], reference.synthesisWindow[i]) << i;
        }
    }
}

// The output level after changing bands away and back must match, within 0.1 dB, the level of a
// processor whose size never changed.
TEST (DurafoldPhaseVocoder, LevelAtConstructionEqualsLevelAfterASizeRoundTrip)
{
    // The windows are scaled for the vocoder's own hop whether or not "bands" ever changed.
    auto wetLevel = [] (DurafoldRig& rig, int seconds) {
        // The mean power of the left channel in dB. The block count truncates: 6 s gives 264600 /
        // 512, so 516 blocks.
        double sum = 0.0;
        const int blocks = seconds * 44100 / 512;
        for (int b = 0; b < blocks; ++b)
        {
            const auto out = rig.run (512);
            for (int i = 0; i < 512; ++i)
                sum += (double) out.getSample (0, i) * out.getSample (0, i);
        }
        return 10.0 * std::log10 (sum / (blocks * 512));
    };
    DurafoldRig fresh, roundTrip;
    for (DurafoldRig* rig : { &fresh, &roundTrip })
    {
        rig->set (P::grainorpvocParam, 1.0f);
        rig->set (P::wetdryParam, 1.0f);
    }
    // The same timeline for both, so the voices restart alike; levels over the same span.
    wetLevel (fresh, 4);
    const double atConstruction = wetLevel (fresh, 6);
    wetLevel (roundTrip, 1);
    roundTrip.set (P::bandsParam, 0.7f);
    wetLevel (roundTrip, 1);
    roundTrip.set (P::bandsParam, 0.6f);
    wetLevel (roundTrip, 2);
    const double afterRoundTrip = wetLevel (roundTrip, 6);
    // Both levels are stored in the test report, so a drift can be seen even when the check
    // passes.
    RecordProperty ("construction_dB", std::to_string (atConstruction));
    RecordProperty ("round_trip_dB", std::to_string (afterRoundTrip));
    EXPECT_NEAR (atConstruction, afterRoundTrip, 0.1);
}
