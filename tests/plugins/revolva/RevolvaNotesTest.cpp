// Notes, the pitch wheel and the play switches: which layers start and release, at which pitch.
#include "RevolvaRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace veltrane::testing;
using revolva::LoopLayer;
using P = RevolvaAudioProcessor;

TEST (RevolvaMidi, LayerAndSplitModesAndPitchWheel)
{
    RevolvaRig r;
    r.note (0x90, 72, 100);
    r.block (64);
    for (int l = 0; l < 4; ++l)
    {
        EXPECT_EQ (r.p->getParameter (P::pitch1Param + l), 48.0f * 0.013888889f);
        EXPECT_EQ (r.layer (l).note, 72);
        EXPECT_GT (r.p->envelopes().of (l).attackEnd, 0);
        EXPECT_GT (r.p->envelopes().of (l).value, 0.0f);
    }
    r.note (0x80, 71, 0);
    r.block (64);
    for (int l = 0; l < 4; ++l)
        EXPECT_GT (r.p->envelopes().of (l).releaseStart, r.p->beatClock().sampleClock());
    r.note (0x90, 72, 0); // a note on with velocity 0 is a note off
    r.block (64);
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ (r.p->envelopes().of (l).releaseStart, 128);

    // The pitch set by a note of 48 is one octave down.
    r.note (0x90, 48, 100);
    r.block (64);
    EXPECT_EQ (r.layer (0).layerPitch, 0.5f);

    RevolvaRig s;
    s.p->setParameter (P::layerParam, 1.0f);
    s.note (0x91, 67, 90); // MIDI channel 2
    s.note (0x94, 50, 90); // channel 5 drives nothing
    s.block (64);
    const int notes[] = { 60, 67, 48, 72 }; // 48 and 72 from the constructed "pitch3" and "pitch4"
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ (s.layer (l).note, notes[l]) << "layer " << l;
    EXPECT_GT (s.p->envelopes().of (1).attackEnd, 0);
    EXPECT_EQ (s.p->envelopes().of (0).attackEnd, 0);
    s.note (0x80, 67, 0); // right note, wrong channel
    s.block (64);
    EXPECT_GT (s.p->envelopes().of (1).releaseStart, s.p->beatClock().sampleClock());
    s.note (0x81, 67, 0);
    s.block (64);
    EXPECT_EQ (s.p->envelopes().of (1).releaseStart, 128);

    struct Wheel
    {
        int lsb, msb;
        float bend;
    };
    for (auto w : { Wheel { 0x7F, 0x7F, std::exp2 (1.0f / 12.0f) }, Wheel { 0, 0, std::exp2 (-1.0f / 12.0f) },
                    Wheel { 0, 0x40, 1.0f } })
    {
        s.note (0xE3, w.lsb, w.msb);
        s.block (64);
        EXPECT_NEAR (s.p->stretchKernel().pitchBend(), w.bend, 2e-7f);
    }
}

TEST (RevolvaEnvelope, AttackIsSquaredAndSwitchesStartAndRelease)
{
    RevolvaRig r;
    r.p->setParameter (P::attackParam, 0.0f);
    r.block (64);
    r.p->setParameter (P::play1Param, 1.0f);
    r.block (120);                                        // half of 0.005 s at 48 kHz
    EXPECT_EQ (r.p->getParameter (P::pitch1Param), 0.5f); // the stored note 60
    EXPECT_NEAR (r.p->envelopes().of (0).value * r.p->envelopes().of (0).value, 0.25f, 1e-5f);
    EXPECT_EQ (r.p->envelopes().of (1).value, 0.0f);
    r.block (120);
    EXPECT_NEAR (r.p->envelopes().of (0).value, 1.0f, 1e-5f);
    r.block (8);
    EXPECT_EQ (r.p->envelopes().of (0).value, 1.0f);

    // Releasing takes releaseSeconds (0.5045 s at "release" 0.1, 24216 samples) down to zero.
    r.p->setParameter (P::play1Param, 0.0f);
    const auto now = r.p->beatClock().sampleClock();
    r.block (64);
    EXPECT_EQ (r.p->envelopes().of (0).releaseStart, now);
    EXPECT_EQ (r.p->envelopes().of (0).releaseEnd, now + 24216);
    EXPECT_NEAR (r.p->envelopes().of (0).value, 1.0f - 64.0f / 24216.0f, 1e-4f);
    r.blocks (378, 64);
    EXPECT_EQ (r.p->envelopes().of (0).value, 0.0f);
}

// A block without samples (events alone) takes notes and switches at once without moving
// time, so a value set after it stands.
TEST (RevolvaEnvelope, ABlockWithoutSamplesTakesNotesAndSwitches)
{
    RevolvaRig r;
    r.block (64);
    const auto now = r.p->beatClock().sampleClock();
    r.p->setParameter (P::play1Param, 1.0f);
    r.note (0x90, 48, 100);
    r.block (0);
    EXPECT_EQ (r.p->beatClock().sampleClock(), now);
    EXPECT_EQ (r.p->getParameter (P::pitch1Param + 1), (48.0f - 24.0f) * 0.013888889f);          // the note's pitch
    EXPECT_EQ (r.p->envelopes().of (0).releaseStart, now + (std::int64_t) (testRate * 10000.0)); // started
    r.p->setScaledParameter (P::pitch1Param, -12.0f);
    r.block (64);
    EXPECT_EQ (r.p->getScaledParameter (P::pitch1Param), -12.0f); // the later value stands
    EXPECT_GT (r.p->envelopes().of (0).value, 0.0f);
}
