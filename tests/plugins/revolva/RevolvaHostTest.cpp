// What hosts see: the tempo they set, and every value the processing changes announced to them.
#include "RevolvaRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace veltrane::testing;
using revolva::LoopLayer;
using P = RevolvaAudioProcessor;

namespace
{
// A play head for the tests: it reports the set tempo, a position without a tempo when `bpm` is
// empty, or no position at all when `hasPosition` is false.
struct FakeHead : juce::AudioPlayHead
{
    juce::Optional<double> bpm;
    bool hasPosition = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};
} // namespace

TEST (RevolvaTempo, TempoChangesScaleTheStretchAndTheHostTempoIsFollowedWhenLocked)
{
    RevolvaRig r;
    r.block (64);
    // By the relation the checks below use (parameter = 0.5·log10 factor), a factor of √10
    // corresponds to a stretch parameter of 0.25.
    EXPECT_EQ (r.p->beatClock().stretchFactor(), std::sqrt (10.0f)); // the constructed stretch survives the first block
    r.p->setParameter (P::stretchParam, 0.0f);
    r.block (64);
    EXPECT_EQ (r.p->beatClock().stretchFactor(), 1.0f);
    r.p->setParameter (P::bpmParam, 0.25f); // 60 bpm
    r.block (64);
    // Halving the tempo from 120 to 60 bpm doubles the stretch factor, and the stretch parameter
    // itself is rewritten to 0.5·log10 2 ≈ 0.1505.
    EXPECT_NEAR (r.p->beatClock().stretchFactor(), 2.0f, 1e-5f);
    EXPECT_NEAR (r.p->getParameter (P::stretchParam), std::log10 (2.0f) * 0.5f, 1e-6f);
    EXPECT_EQ (r.p->appliedValue (P::stretchParam), r.p->getParameter (P::stretchParam));
    r.p->setParameter (P::bpmParam, 0.5f);
    r.block (64);
    EXPECT_NEAR (r.p->beatClock().stretchFactor(), 1.0f, 1e-5f);
    r.p->setParameter (P::bpmParam, 0.75f); // 240 bpm: never below 1
    r.block (64);
    EXPECT_EQ (r.p->beatClock().stretchFactor(), 1.0f);

    FakeHead head;
    head.bpm = 60.0;
    r.p->setPlayHead (&head);
    // A lock value of 0.99 does not yet follow the host, so bpm stays at 0.75.
    r.p->setParameter (P::bpmlockParam, 0.99f);
    r.block (64);
    EXPECT_EQ (r.p->getParameter (P::bpmParam), 0.75f);
    r.p->setParameter (P::bpmlockParam, 1.0f);
    r.block (64);
    // With the lock fully on, the host's 60 bpm becomes 0.25, which is one beat per second.
    EXPECT_NEAR (r.p->getParameter (P::bpmParam), 0.25f, 1e-6f);
    EXPECT_NEAR (r.p->beatClock().beatsPerSecond(), 1.0f, 1e-5f);
    // Blocks without a position or a tempo keep the last tempo.
    head.bpm = {};
    r.block (64);
    EXPECT_NEAR (r.p->getParameter (P::bpmParam), 0.25f, 1e-6f);
    head.hasPosition = false;
    r.block (64);
    EXPECT_NEAR (r.p->getParameter (P::bpmParam), 0.25f, 1e-6f);
    r.p->setPlayHead (nullptr);
    r.block (64);
    EXPECT_NEAR (r.p->getParameter (P::bpmParam), 0.25f, 1e-6f);
}

namespace
{
/** What a host hears when the processor announces the values it changed itself. */
struct Announcements : juce::AudioProcessorListener
{
    // Keeps only the last value heard per index, so repeated announcements of one parameter count
    // once.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        heard[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, float> heard;
};
} // namespace

TEST (RevolvaHost, EveryValueTheProcessingChangesIsAnnounced)
{
    struct Case
    {
        const char* label;
        std::function<void (RevolvaRig&, FakeHead&)> run;
        std::map<int, float> expected;
    };
    // A note's pitch parameter is (note − 24) / 72, so note 74 gives 50/72 ≈ 0.694, which is +14
    // semitones on the -36..36 range.
    const float pitchOf74 = (74 - 24) * 0.013888889f;
    const std::vector<Case> cases = {
        { "a note sets every layer's pitch",
          [] (RevolvaRig& r, FakeHead&) {
              // 0x90 is a MIDI note-on on channel 1.
              r.note (0x90, 74, 100);
              r.block (64);
          },
          { { P::pitch1Param, pitchOf74 },
            { P::pitch1Param + 1, pitchOf74 },
            { P::pitch1Param + 2, pitchOf74 },
            { P::pitch1Param + 3, pitchOf74 } } },
        { "in split mode a note sets its channel's layer",
          [] (RevolvaRig& r, FakeHead&) {
              r.p->setParameter (P::layerParam, 1.0f);
              // 0x92 is a note-on on channel 3, which in split mode drives layer index 2 only.
              r.note (0x92, 74, 100);
              r.block (64);
          },
          { { P::pitch1Param + 2, pitchOf74 } } },
        { "a play switch snaps the pitch to its semitone",
          [] (RevolvaRig& r, FakeHead&) {
              // 0.6 · 72 = 43.2, which snaps to 43 (+7 semitones), the value the expectation
              // writes as 67 − 24.
              r.p->setParameter (P::pitch1Param, 0.6f);
              r.block (64);
              r.p->setParameter (P::play1Param, 1.0f);
              r.block (64);
          },
          { { P::pitch1Param, (67 - 24) * 0.013888889f } } },
        { "the host tempo sets bpm and rescales the stretch",
          [] (RevolvaRig& r, FakeHead& head) {
              head.bpm = 60.0;
              r.p->setPlayHead (&head);
              r.p->setParameter (P::bpmlockParam, 1.0f);
              r.block (64);
          },
          { { P::bpmParam, 0.25f }, { P::stretchParam, std::log10 (2.0f * std::sqrt (10.0f)) * 0.5f } } },
        { "a full layer turns its record switch off",
          [] (RevolvaRig& r, FakeHead&) {
              r.p->setParameter (P::record1Param + 1, 1.0f);
              // One block more than a layer holds at 512 samples each, so the recording reaches
              // the end of the layer.
              for (int k = 0; k < 1 + LoopLayer::layerLength / 512; ++k)
                  r.block (512);
          },
          { { P::record1Param + 1, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        RevolvaRig r;
        FakeHead head;
        // The first block runs before listening, so construction-time changes are not counted.
        r.block (64);
        Announcements ear;
        r.p->addListener (&ear);
        c.run (r, head);
        EXPECT_TRUE (ear.heard.empty()); // nothing reaches the host from the audio thread
        r.p->publishChangedParameters();
        // The counts must match, so no parameter beyond the expected ones may be announced.
        EXPECT_EQ (ear.heard.size(), c.expected.size());
        for (auto [index, value] : c.expected)
        {
            ASSERT_EQ (ear.heard.count (index), 1u) << r.p->getParameterName (index);
            EXPECT_NEAR (ear.heard[index], value, 1e-6f) << r.p->getParameterName (index);
            // The announced value must equal the parameter's current value.
            EXPECT_EQ (ear.heard[index], r.p->getParameter (index));
        }
        // Detaches the head before it goes out of scope at the end of the loop body.
        r.p->setPlayHead (nullptr);
        r.p->removeListener (&ear);
    }
}
