/*
 * Tests the durafold processor's parameter table and its block processing, in both the granular
 * and the vocoder modes. The table checks cover names, ranges and defaults as a host reads them,
 * and the conversion from scaled to normalized values. The processing checks cover the state after
 * the first block, the fade ramp across sample rates, tempo lock through a stub play head, mono
 * input, the dry/wet mix, the reentry guard and the clamping of out-of-range and non-finite
 * values. The last test shows that splitting a block into host-sized pieces changes no output
 * sample. Most tests run through DurafoldRig; a few build a bare processor to see its state before
 * or without the rig's setup.
 */
#include "DurafoldRig.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using veltrane::testing::DurafoldRig;
using P = DurafoldAudioProcessor;

namespace
{
/** A play head that reports a fixed tempo, or no position at all. */
struct TempoHead : juce::AudioPlayHead
{
    // No position at all when hasPosition is false; otherwise a position that carries a tempo only
    // when bpm has been set.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
    bool hasPosition = true;
    juce::Optional<double> bpm;
};

// Reads the scaled rate parameter, so that a tempo-lock test can see the stored value change as
// well as the rate in use.
float rateOf (DurafoldAudioProcessor& p) { return p.getScaledParameter (P::rateParam); }
} // namespace

TEST (DurafoldParameters, TableAsHostsSeeIt)
{
    DurafoldAudioProcessor p;
    struct Row
    {
        int index;
        const char* name;
        float min, max, scaledDefault, normalizedDefault, atConstruction, scaledAtConstruction;
    };
    // The columns are: index, name, scaled min and max, scaled and normalized default, the
    // normalized value a new processor holds, and that value scaled. The last two can differ from
    // the defaults; wetdry, for example, starts at 0.5 (50) while its default is 0.7 (70).
    const Row rows[] = {
        { 0, "stretch", 1, 100, 10, 0.5f, 0, 1 },
        { 1, "rate", 0.25f, 4, 1, 0.5f, 0.5f, 1 },
        { 2, "bands", 8, 8192, 512, 0.6f, 0.6f, 512 },
        { 3, "grainsize", 0.3f, 3.16f, 0.3f, 0.3f, 0, 0.0316228f },
        { 4, "shimmer", 0, 100, 25, 0.25f, 0.25f, 25 },
        { 5, "grainorpvoc", 0, 1, 0, 0, 0, 0 },
        { 6, "tempolock", 0, 1, 0, 0, 0, 0 },
        { 7, "voices", 2, 8, 5, 0.5f, 0.5f, 5 },
        { 8, "wetdry", 0, 100, 70, 0.7f, 0.5f, 50 },
        { 9, "ingain", -20, 20, 0, 0.5f, 0.5f, 0 },
        { 10, "outgain", -20, 20, 0, 0.5f, 0.5f, 0 },
        { 11, "color", 0, 1, 0, 0, 0, 0 },
        { 12, "unknown", 0, 1, 0, 0, 1, 1 },
    };
    EXPECT_EQ (p.getNumParameters(), 13);
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (p.getParameterName (r.index), juce::String (r.name));
        EXPECT_FLOAT_EQ (p.getParameterMin (r.index), r.min);
        EXPECT_FLOAT_EQ (p.getParameterMax (r.index), r.max);
        EXPECT_FLOAT_EQ (p.getParameterDefault (r.index), r.scaledDefault);
        EXPECT_FLOAT_EQ (p.getParameterDefaultValue (r.index), r.normalizedDefault);
        EXPECT_FLOAT_EQ (p.getParameter (r.index), r.atConstruction);
        // The tolerance grows with the value: for bands at 512 it is about 0.0513.
        EXPECT_NEAR (p.getScaledParameter (r.index), r.scaledAtConstruction,
                     1e-4f * (1.0f + std::fabs (r.scaledAtConstruction)));
    }
    // An index past the 13 parameters is still named "unknown".
    EXPECT_EQ (p.getParameterName (13), juce::String ("unknown"));
    EXPECT_EQ (p.getName(), juce::String ("++durafold"));
    // The text shows the scaled value with two decimals.
    EXPECT_EQ (p.getParameterText (7), juce::String ("5.00"));
}

TEST (DurafoldParameters, ScaledValuesConvertBack)
{
    DurafoldAudioProcessor p;
    struct Case
    {
        int index;
        float scaled, normalized;
    };
    // Worked values: stretch is 0.5 * log10, so 10 gives 0.5. Rate is logarithmic over 0.25..4, so
    // 2 gives log(8) / log(16) = 0.75. Bands is logarithmic over 8..8192, so 2048 gives 8 / 10 =
    // 0.8. Voices is linear over 2..8 with the value truncated first, so 6 and 6.9 both give 4 /
    // 6.
    const Case cases[] = {
        { 0, 10.0f, 0.5f },     { 0, 100.0f, 1.0f }, { 1, 2.0f, 0.75f },       { 2, 2048.0f, 0.8f },
        { 3, 0.3f, 0.488561f }, { 4, 50.0f, 0.5f },  { 7, 6.0f, 2.0f / 3.0f }, { 7, 6.9f, 2.0f / 3.0f },
        { 8, 70.0f, 0.7f },     { 9, 10.0f, 0.75f }, { 12, 0.3f, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        p.setScaledParameter (c.index, c.scaled);
        // The check is on the normalized value the processor stores.
        EXPECT_NEAR (p.getParameter (c.index), c.normalized, 2e-5f);
    }
    // Voices report the truncated whole number.
    p.setParameter (P::voicesParam, 0.9f);
    // 0.9 scales to 2 + 0.9 * 6 = 7.4, which truncates to 7.
    EXPECT_EQ (p.getScaledParameter (P::voicesParam), 7.0f);
}

// With the defaults the first block gives five voices, each with gain sqrt(1/5) so that their
// powers add to one. The fade is 25 ms truncated: 0.025 * 44100 = 1102.5, giving 1102.
TEST (DurafoldProcessor, FirstBlockOfANewProcessor)
{
    DurafoldRig rig;
    rig.run (512);
    auto& p = *rig.proc;
    EXPECT_EQ (p.vocoderTransform().fftSize(), 1024);
    EXPECT_EQ (p.vocoderTransform().hop(), 128); // the vocoder's hop, from construction on
    EXPECT_EQ (p.getReportedLatency(), 0);
    EXPECT_EQ (p.getVoiceCount(), 5);
    EXPECT_FLOAT_EQ (p.getVoiceGain(), std::sqrt (0.2f));
    EXPECT_FLOAT_EQ (p.getReadSpeed(), 1.0f);
    EXPECT_FLOAT_EQ (p.getRate(), 1.0f);
    EXPECT_EQ (p.getFadeLength(), 1102);

    // The default vocoder window is Blackman, built for the vocoder's hop.
    veltrane::ShortTimeTransform reference (false, 3, veltrane::blackmanWindow);
    reference.setFFTSize (1024);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_EQ (p.vocoderTransform().analysisWindow[i], reference.analysisWindow[i]) << i;
        ASSERT_EQ (p.vocoderTransform().synthesisWindow[i], reference.synthesisWindow[i]) << i;
    }
}

// The fade ramp exists from construction. It is rebuilt for each supported rate as 25 ms of
// samples: 48000 gives 1200 and 192000 gives 4800. Rates outside the supported set, NaN among
// them, fall back to 44100.
TEST (DurafoldProcessor, FadeRampExistsBeforePrepareAndFollowsTheRate)
{
    DurafoldAudioProcessor p;
    EXPECT_EQ (p.getFadeLength(), 1102);
    EXPECT_EQ (p.fadeRampValues()[0], 0.0f);
    EXPECT_GT (p.fadeRampValues()[1101], 0.99f);

    const struct
    {
        double rate;
        float used;
        std::int64_t fade;
    } rates[] = { { 48000.0, 48000.0f, 1200 },
                  { 192000.0, 192000.0f, 4800 },
                  { 32000.0, 44100.0f, 1102 },
                  { 384000.0, 44100.0f, 1102 },
                  { std::numeric_limits<double>::quiet_NaN(), 44100.0f, 1102 } };
    for (const auto& r : rates)
    {
        p.prepareToPlay (r.rate, 512);
        EXPECT_EQ (p.getWorkingSampleRate(), r.used);
        EXPECT_EQ (p.getFadeLength(), r.fade);
        // A ramp that rises from 0 should reach about one half at its midpoint.
        EXPECT_NEAR (p.fadeRampValues()[(size_t) r.fade / 2], 0.5f, 2e-3f);
        // The period is the working rate divided by the rate in use, and that rate is 1 here.
        EXPECT_FLOAT_EQ (p.getPeriod(), r.used); // rate 1
    }
}

// With tempo lock on, the rate follows the host's tempo as bpm / 60: 120 bpm gives 2 and 300 gives
// 5. A zero or negative tempo, or no position at all, leaves the rate knob in control.
TEST (DurafoldProcessor, TempoLock)
{
    struct Case
    {
        bool position;
        double bpm; // 0 = none given
        float expectedRate;
    };
    // Without a usable tempo the rate is left as the knob set it.
    const Case cases[] = {
        { true, 120.0, 2.0f }, { true, 300.0, 5.0f }, { true, 0.0, 1.0f }, { true, -60.0, 1.0f }, { false, 0.0, 1.0f }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        DurafoldRig rig;
        TempoHead head;
        head.hasPosition = c.position;
        if (c.bpm != 0.0)
            head.bpm = c.bpm;
        rig.proc->setPlayHead (&head);
        rig.set (P::tempolockParam, 1.0f);
        rig.run (256);
        EXPECT_NEAR (rateOf (*rig.proc), c.expectedRate, 1e-4f);
        EXPECT_NEAR (rig.proc->getRate(), c.expectedRate, 1e-4f);
        // The period in samples follows the locked rate, e.g. 44100 / 2 = 22050 at 120 bpm.
        EXPECT_NEAR (rig.proc->getPeriod(), 44100.0f / c.expectedRate, 0.05f);
    }

    // Between position messages the last known tempo holds; with the lock off the rate is free.
    DurafoldRig rig;
    TempoHead head;
    head.bpm = 120.0;
    rig.proc->setPlayHead (&head);
    rig.set (P::tempolockParam, 1.0f);
    rig.run (64);
    // Once the tempo has been read, losing the position, moving the knob or removing the play head
    // all keep the locked rate of 2.
    head.hasPosition = false;
    rig.set (P::rateParam, 0.5f);
    rig.run (64);
    EXPECT_NEAR (rig.proc->getRate(), 2.0f, 1e-4f);
    rig.proc->setPlayHead (nullptr);
    rig.run (64);
    EXPECT_NEAR (rig.proc->getRate(), 2.0f, 1e-4f);
    // With the lock off, knob value 0.5 gives rate 1 again.
    rig.set (P::tempolockParam, 0.0f);
    rig.set (P::rateParam, 0.5f);
    rig.run (64);
    EXPECT_NEAR (rig.proc->getRate(), 1.0f, 1e-4f);
}

// With one input channel, in either mode, only the left history and meters fill; the right side
// must stay exactly zero.
TEST (DurafoldProcessor, MonoFillsOnlyTheLeftHistory)
{
    for (float mode : { 0.0f, 1.0f })
    {
        DurafoldRig rig (1);
        rig.set (P::grainorpvocParam, mode);
        for (int b = 0; b < 40; ++b)
            rig.run (512);
        // The history is read from index 0, which holds the first input sample, so index 100 is
        // input sample 100.
        const float* h[] = { rig.proc->historyChannel (0), rig.proc->historyChannel (1) };
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < 40 * 512; ++i)
        {
            left = std::max (left, std::fabs (h[0][(size_t) i]));
            right = std::max (right, std::fabs (h[1][(size_t) i]));
        }
        EXPECT_GT (left, 0.1f);
        EXPECT_EQ (right, 0.0f);
        // At 0 dB input gain the history holds the input sample unchanged, bit for bit.
        EXPECT_EQ (h[0][100], veltrane::testing::signal (100, 0)); // ingain 0 dB
        EXPECT_EQ (rig.proc->meters[P::inputRightMeter].load(), 0.0f);
        EXPECT_GT (rig.proc->meters[P::inputLeftMeter].load(), 0.0f);
        EXPECT_GT (rig.proc->meters[P::outputLeftMeter].load(), 0.0f);
        EXPECT_EQ (rig.proc->meters[P::outputRightMeter].load(), 0.0f);
    }
}

// gin and gout are 10^(2p - 1): p = 0.5 gives 1 (0 dB) and p = 0.75 gives about 3.162 (+10 dB).
// The exact equality needs the input gain applied before the output gain, in the same float order
// as the expression.
TEST (DurafoldProcessor, DryWetMix)
{
    // wetdry 0: input x ingain x outgain; wetdry 100: the output gain has no effect.
    struct Case
    {
        float ingain, outgain;
    };
    for (const Case c : { Case { 0.5f, 0.5f }, Case { 0.75f, 0.25f }, Case { 0.3f, 0.9f } })
    {
        DurafoldRig rig;
        rig.set (P::wetdryParam, 0.0f);
        rig.set (P::ingainParam, c.ingain);
        rig.set (P::outgainParam, c.outgain);
        const float gin = std::pow (10.0f, 2.0f * c.ingain - 1.0f);
        const float gout = std::pow (10.0f, 2.0f * c.outgain - 1.0f);
        for (int b = 0; b < 3; ++b)
        {
            const auto start = rig.time;
            auto out = rig.run (300);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 300; ++i)
                    ASSERT_EQ (out.getSample (ch, i), gout * (veltrane::testing::signal (start + i, ch) * gin)) << i;
        }
    }

    // Fully wet, two rigs with outgain 0.1 and 0.9 must give identical samples.
    DurafoldRig a, b;
    for (auto* r : { &a, &b })
        r->set (P::wetdryParam, 1.0f);
    a.set (P::outgainParam, 0.1f);
    b.set (P::outgainParam, 0.9f);
    float energy = 0.0f;
    for (int k = 0; k < 200; ++k)
    {
        auto x = a.run (512);
        auto y = b.run (512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_EQ (x.getSample (ch, i), y.getSample (ch, i));
                energy += x.getSample (ch, i) * x.getSample (ch, i);
            }
    }
    // Checks that the equal outputs are real sound and not two silent buffers.
    EXPECT_GT (energy, 1.0f); // the wet signal is really there
}

// While busy is set, processBlock must leave the buffer untouched and advance neither the sample
// clock nor the write index.
TEST (DurafoldProcessor, ReenteredBlockIsLeftAlone)
{
    DurafoldRig rig;
    rig.proc->busy = true;
    // block only makes input samples; it does not run the processor.
    auto in = rig.block (128);
    auto copy = in;
    juce::MidiBuffer midi;
    rig.proc->processBlock (in, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (in.getSample (ch, i), copy.getSample (ch, i));
    EXPECT_EQ (rig.proc->getSampleClock(), 0);
    EXPECT_EQ (rig.proc->getWriteIndex(), 0);
}

// Normalized values are clamped: 7 gives the most voices and the largest size, and -3 gives the
// fewest and the smallest. Infinities and NaN fall back to the construction values, 5 voices and
// 1024, rather than to a bound.
TEST (DurafoldProcessor, VoiceCountAndSizeStayInRange)
{
    struct Case
    {
        float voices, bands;
        std::int64_t count;
        int size;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = { { 5.0f, 7.0f, 8, 16384 }, { -3.0f, -5.0f, 2, 16 }, { 1.0f, 1.0f, 8, 16384 },
                           { 0.0f, 0.0f, 2, 16 },    { inf, -inf, 5, 1024 },  { nan, nan, 5, 1024 } };
    // Values that are not numbers at all act as the construction values.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.voices);
        DurafoldRig rig;
        rig.set (P::voicesParam, c.voices);
        rig.set (P::bandsParam, c.bands);
        rig.set (P::grainorpvocParam, 1.0f);
        rig.run (512);
        EXPECT_EQ (rig.proc->getVoiceCount(), c.count);
        EXPECT_EQ (rig.proc->vocoderTransform().fftSize(), c.size);
    }
}

// For each parameter except the mode switch, in both modes, every bad value is run for 700
// samples. Then the construction value is restored and a block with a NaN and an infinite sample
// is fed in. After one second, each of the next 20 blocks and every meter must be finite.
TEST (DurafoldProcessor, HostileValuesNeitherHangNorPoison)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f };
    for (float mode : { 0.0f, 1.0f })
        for (int index = 0; index < P::numParams; ++index)
        {
            if (index == P::grainorpvocParam)
                continue;
            DurafoldRig rig;
            rig.set (P::grainorpvocParam, mode);
            for (float v : bad)
            {
                rig.set (index, v);
                rig.run (700);
            }
            // Back to the construction value, and a NaN and an infinite input block on top.
            rig.set (index, DurafoldAudioProcessor().getParameter (index));
            auto b = rig.block (64);
            b.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
            b.setSample (1, 9, std::numeric_limits<float>::infinity());
            juce::MidiBuffer midi;
            rig.proc->processBlock (b, midi);
            rig.run (44100); // longer than a grain or a frame, shorter than the history
            for (int k = 0; k < 20; ++k)
            {
                auto out = rig.run (512);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "param " << index << " mode " << mode;
            }
            for (auto& m : rig.proc->meters)
                EXPECT_TRUE (std::isfinite (m.load()));
        }
}

// One 5000-sample call must give the same bits as pieces of 2048, 2048 and 904, over six rounds in
// both modes. Stretch 0.3 is a factor of 10^0.6, about 3.98.
TEST (DurafoldProcessor, LongBlocksEqualHostSubBlocks)
{
    for (float mode : { 0.0f, 1.0f })
    {
        DurafoldRig whole, parts;
        for (auto* r : { &whole, &parts })
        {
            r->set (P::grainorpvocParam, mode);
            r->set (P::rateParam, 0.9f);
            r->set (P::stretchParam, 0.3f);
        }
        for (int round = 0; round < 6; ++round)
        {
            auto a = whole.run (5000);
            std::vector<float> b[2];
            for (int n : { 2048, 2048, 904 })
            {
                auto piece = parts.run (n);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        b[ch].push_back (piece.getSample (ch, i));
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 5000; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b[ch][(size_t) i]) << "mode " << mode << " sample " << i;
        }
        // Both rigs must also end at the same sample clock.
        EXPECT_EQ (whole.proc->getSampleClock(), parts.proc->getSampleClock());
    }
}
