/*
 * Tests drive the quorrel editor through a shared fixture that supplies the processor, the editor
 * and a rig that moves sliders, clicks buttons, ticks the editor's timer, pumps the message queue
 * and renders images. A test sets values either as a user through the rig or as a host through
 * setHostScaled. It then calls rig.tick() so the editor's timer pulls processor state into the
 * controls. Finally it checks the processor, the widgets or rendered pixels. HostSpy listens on
 * the processor to record which parameter indices the host would hear about, and regionDiffers
 * compares two renders inside one rectangle.
 */
#include "EditorFixture.h"
#include "PanelColours.h"
#include "QuorrelAudioProcessor.h"
#include "QuorrelAudioProcessorEditor.h"

#include <cmath>
#include <limits>
#include <map>

namespace
{
using P = QuorrelAudioProcessor;

/** Counts host notifications per parameter index. */
struct HostSpy : juce::AudioProcessorListener
{
    // Counts every notification per index and keeps only the latest normalised value, so a test
    // can check both how often a parameter was announced and with what value.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        ++changes[index];
        lastValue[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Maps, so an index that was never announced has changes.count of 0; the tests use that to
    // prove a control did not write back.
    std::map<int, int> changes;
    std::map<int, float> lastValue;
};

using QuorrelEditor = veltrane::testing::EditorFixture<P, QuorrelAudioProcessorEditor>;

// Returns at the first differing pixel and false for an empty area; both images must be at least
// as large as the area, since every position in it is read from each.
bool regionDiffers (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}
} // namespace

TEST_F (QuorrelEditor, ControlsAsLaidOut)
{
    // The layout is fixed at 474 by 198; later tests hard-code editor positions and divide by 474
    // to recover a render's scale.
    EXPECT_EQ (editor().getWidth(), 474);
    EXPECT_EQ (editor().getHeight(), 198);

    struct Knob
    {
        const char* name;
        int parameter;
        double min, max, step;
        juce::Rectangle<int> bounds;
    };
    // Each entry gives the name the rig looks the slider up by, its parameter index, the expected
    // range and interval (0 meaning continuous) and its bounds in the editor.
    const Knob knobs[] = {
        { "bandsslider", P::bandsParam, 8, 8192, 0, { 6, 48, 84, 84 } },
        { "bandshiftslider", P::bandshiftParam, -50, 50, 1, { 100, 48, 84, 84 } },
        { "phaseshiftslider", P::phaseshiftParam, -3.14, 3.14, 0, { 195, 48, 84, 84 } },
        { "phasenullslider", P::phasenullParam, 0, 100, 0, { 289, 48, 84, 84 } },
        { "phasenoiseslider", P::phasenoiseParam, 0, 100, 0, { 384, 48, 84, 84 } },
        { "color slider", P::colorParam, 0, 1, 0, { 6, 174, 18, 18 } },
        { "outlevelslider", P::outgainParam, -20, 20, 1, { 432, 6, 36, 36 } },
        { "inlevelslider", P::ingainParam, -20, 20, 1, { 390, 6, 36, 36 } },
    };
    for (const auto& k : knobs)
    {
        expectKnob (k.name, k.bounds, k.min, k.max, k.step);
        auto& s = rig.slider (k.name);
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox) << k.name;
        EXPECT_TRUE (s.isVisible()) << k.name;

        // A user's move reaches the processor as the scaled value.
        const double target = k.min + 0.3 * (k.max - k.min);
        // The target lies at 30 percent of the range, e.g. bandshift -50 + 0.3 * 100 = -20 or
        // bands 8 + 0.3 * 8184 = 2463.2. The processor is compared with the slider's own value
        // rather than the target, so a stepped slider's rounding is allowed. The tolerance is 0.1
        // percent of the range, about 8.2 for bands.
        rig.moveSlider (s, target);
        EXPECT_NEAR (processor.getScaledParameter (k.parameter), s.getValue(), 1e-3 * (k.max - k.min)) << k.name;
    }
    // A skew below 1 gives more of the knob's travel to the low end of bands' 8..8192 range.
    EXPECT_NEAR (rig.slider ("bandsslider").getSkewFactor(), 0.3, 1e-12);
    EXPECT_EQ (rig.slider ("bandsslider").findColour (juce::Slider::rotarySliderFillColourId),
               juce::Colour (0x7f000000u));

    // Both switches are 96 by 18 and sit 10 pixels apart. Their text equals their lookup name. The
    // cast proves they are toggle buttons, which the later tests rely on when reading
    // getToggleState.
    for (auto [name, bounds] : { std::pair { "scramble", juce::Rectangle<int> (6, 150, 96, 18) },
                                 std::pair { "phasereset", juce::Rectangle<int> (112, 150, 96, 18) } })
    {
        auto& b = rig.button (name);
        EXPECT_EQ (b.getBounds(), bounds);
        EXPECT_EQ (b.getButtonText(), name);
        EXPECT_NE (dynamic_cast<juce::ToggleButton*> (&b), nullptr);
    }
}

// With an interval of 1, 12.4 lands on 12. The continuous bands slider keeps 724.08 to within
// 0.01.
TEST_F (QuorrelEditor, KnobsStepAndShowTheirValues)
{
    // "bandshift" moves in whole percents; "bands" is continuous.
    rig.moveSlider (rig.slider ("bandshiftslider"), 12.4);
    EXPECT_FLOAT_EQ (processor.getScaledParameter (P::bandshiftParam), 12.0f);
    rig.moveSlider (rig.slider ("bandsslider"), 724.08);
    EXPECT_NEAR (processor.getScaledParameter (P::bandsParam), 724.08f, 0.01f);
}

// Host values reach the knobs on the next tick. The messages are pumped before counting, so a zero
// count means no notification was queued at all, not merely that none was delivered yet.
TEST_F (QuorrelEditor, TimerFollowsTheHostWithoutWritingBack)
{
    HostSpy spy;
    processor.addListener (&spy);
    setHostScaled (P::bandshiftParam, -25.0f);
    setHostScaled (P::phasenullParam, 40.0f);
    rig.tick();
    rig.pumpMessages();
    EXPECT_DOUBLE_EQ (rig.slider ("bandshiftslider").getValue(), -25.0);
    EXPECT_NEAR (rig.slider ("phasenullslider").getValue(), 40.0, 1e-4);
    // Silent updates: the knobs do not write the values back to the host.
    EXPECT_EQ (spy.changes.count (P::bandshiftParam), 0u);
    EXPECT_EQ (spy.changes.count (P::phasenullParam), 0u);
    processor.removeListener (&spy);
}

// Unlike the other knobs, the level knobs report back to the host, asynchronously, with the value
// they received.
TEST_F (QuorrelEditor, HostChangeOfInputGainMovesAndRepaintsTheKnob)
{
    rig.tick();
    // The reference image is taken after a first tick, so the only difference afterwards comes
    // from the new input gain.
    const auto before = rig.render();
    HostSpy spy;
    processor.addListener (&spy);

    setHostScaled (P::ingainParam, 10.0f);
    rig.tick();
    EXPECT_DOUBLE_EQ (rig.slider ("inlevelslider").getValue(), 10.0);
    const auto after = rig.render();
    // The region is inlevelslider's bounds from the layout table.
    EXPECT_TRUE (regionDiffers (before, after, { 390, 6, 36, 36 }));

    // The level knobs notify asynchronously: the value comes back to the processor
    // (and its host) unchanged.
    rig.pumpMessages();
    // ASSERT, because reading lastValue with operator[] for an index never announced would insert
    // and return 0.
    ASSERT_EQ (spy.changes.count (P::ingainParam), 1u);
    // 10 dB on the -20..20 range normalises to (10 + 20) / 40 = 0.75, so the value made the round
    // trip unchanged.
    EXPECT_NEAR (spy.lastValue[P::ingainParam], 0.75f, 1e-6f);
    EXPECT_NEAR (processor.getScaledParameter (P::ingainParam), 10.0f, 1e-5f);
    processor.removeListener (&spy);
}

TEST_F (QuorrelEditor, MetersFollowTheEnginePeaks)
{
    // Running blocks through the processor leaves nonzero peaks in its atomics. After the tick the
    // look-and-feel holds them in the order input 0, input 1, output 0, output 1.
    rig.processBlocks (8, 0.5f);
    rig.tick();
    const auto& laf = editor().getLookAndFeelInstance();
    EXPECT_EQ (laf.levels[0], processor.inputPeak[0].load());
    EXPECT_EQ (laf.levels[1], processor.inputPeak[1].load());
    EXPECT_EQ (laf.levels[2], processor.outputPeak[0].load());
    EXPECT_EQ (laf.levels[3], processor.outputPeak[1].load());
    // This keeps the equalities above from passing trivially on all zeros.
    EXPECT_GT (laf.levels[0], 0.0f);
}

// A click sets phasereset to 1 at once, but the button stays lit until the processor itself clears
// the parameter.
TEST_F (QuorrelEditor, PhaseResetFallsBackAfterTheProcessorsReset)
{
    rig.tick();
    auto& button = rig.button ("phasereset");
    rig.click (button);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (processor.getScaledParameter (P::phaseresetParam), 1.0f);

    rig.tick();
    EXPECT_TRUE (button.getToggleState()) << "still on until the processor ends the reset";
    // Two blocks are needed: the first takes the reset and the second clears the parameter, as the
    // processor's own PhaseResetIsMomentary test shows.
    rig.processBlocks (2);
    rig.tick();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (processor.getScaledParameter (P::phaseresetParam), 0.0f);
}

// Scramble latches: each click flips the parameter, and a host change shows on the button after
// the next tick.
TEST_F (QuorrelEditor, ScrambleSwitchWritesAndFollows)
{
    rig.tick();
    auto& button = rig.button ("scramble");
    rig.click (button);
    EXPECT_EQ (processor.getScaledParameter (P::scrambleParam), 1.0f);
    rig.click (button);
    EXPECT_EQ (processor.getScaledParameter (P::scrambleParam), 0.0f);

    setHostScaled (P::scrambleParam, 1.0f);
    rig.tick();
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (QuorrelEditor, RecoloursFromTheColourParameter)
{
    // All five colours are recorded at construction. Only 1200, 1201 and 1203 are later checked
    // against panelColoursFor, while the return to 0 compares all five.
    const int ids[] = { 1200, 1201, 1202, 1203, 1204 };
    std::map<int, juce::uint32> atConstruction;
    for (int id : ids)
        atConstruction[id] = editor().findColour (id).getARGB();
    // Colour 1204 has a fixed construction value of (220, 200, 102).
    EXPECT_EQ (atConstruction[1204], juce::Colour (220, 200, 102).getARGB());

    setHostScaled (P::colorParam, 1.0f);
    rig.tick();
    EXPECT_DOUBLE_EQ (rig.slider ("color slider").getValue(), 1.0);
    const auto expected = veltrane::panelColoursFor (1.0f);
    auto& laf = editor().getLookAndFeelInstance();
    // Both the editor and its look-and-feel are checked, since drawing may look a colour up in
    // either.
    for (auto [id, colour] :
         { std::pair { 1200, expected.main }, std::pair { 1201, expected.face }, std::pair { 1203, expected.hub } })
    {
        EXPECT_EQ (editor().findColour (id).getARGB(), colour.getARGB()) << id;
        EXPECT_EQ (laf.findColour (id).getARGB(), colour.getARGB()) << id;
    }

    // Back at 0 the construction colours return; text and accent never change.
    setHostScaled (P::colorParam, 0.0f);
    rig.tick();
    for (int id : ids)
        EXPECT_EQ (editor().findColour (id).getARGB(), atConstruction[id]) << id;
}

TEST_F (QuorrelEditor, OutlandishParameterValuesAreShownSafely)
{
    // A restored state can hold any float.
    veltrane::testing::expectOutlandishValuesShownSafely (rig, editor().knobParameters());
}

//==============================================================================
// Golden images. After an intended change of the drawing, regenerate with
//   VELTRANE_UPDATE_REFERENCES=1 <build>/tests/plugins/quorrel/quorrel_editor_tests
// which also refreshes the screenshot in docs/.

TEST_F (QuorrelEditor, MatchesReferenceImages) { expectDefaultImages (474, 198); }

// All eight values are set host-side, so the tick is what carries them into the knobs, the switch
// and the colours before the image is compared.
TEST_F (QuorrelEditor, MatchesReferenceImageWhenDriven)
{
    // Moved knobs, live meters (one channel over full scale), a switch on, a new colour.
    setHostScaled (P::bandsParam, 2000.0f);
    setHostScaled (P::bandshiftParam, 20.0f);
    setHostScaled (P::phaseshiftParam, -1.5f);
    setHostScaled (P::phasenullParam, 75.0f);
    setHostScaled (P::phasenoiseParam, 5.0f);
    setHostScaled (P::ingainParam, 6.0f);
    setHostScaled (P::scrambleParam, 1.0f);
    setHostScaled (P::colorParam, 0.3f);
    rig.processBlocks (12, 0.7f);
    rig.tick();
    showDrivenMeters();
    EXPECT_TRUE (matchesDrivenImage());
}

// Over 1 percent of the 2x pixels must differ from the blown-up 1x render beyond compareImages'
// tolerance of 24.
TEST_F (QuorrelEditor, DrawsSharpAtHigherScales)
{
    // A vector redraw at 2x carries detail that a scaled-up 1x bitmap cannot.
    rig.tick();
    const auto one = rig.render (1.0f);
    const auto two = rig.render (2.0f);
    const auto blown = one.rescaled (two.getWidth(), two.getHeight(), juce::Graphics::lowResamplingQuality);
    const auto d = veltrane::testing::compareImages (two, blown, 24);
    EXPECT_GT (d.pixelsOverTolerance, two.getWidth() * two.getHeight() / 100);

    const auto oneAndHalf = rig.render (1.5f);
    // 474 * 1.5 = 711 and 198 * 1.5 = 297, so fractional scales keep whole-pixel sizes.
    EXPECT_EQ (oneAndHalf.getWidth(), 711);
    EXPECT_EQ (oneAndHalf.getHeight(), 297);
    // Same layout: the title band's dark colour at the same editor position in every scale.
    for (const auto* image : { &one, &oneAndHalf, &two })
    {
        // The scale is recovered from the width, e.g. 948 / 474 = 2, so the same editor point
        // (200, 7) is checked in each render.
        const float s = (float) image->getWidth() / 474.0f;
        EXPECT_EQ (veltrane::testing::pixelAt (*image, 200, 7, s).getARGB(), juce::Colours::black.getARGB());
    }
}
