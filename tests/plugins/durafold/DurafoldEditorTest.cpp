/*
 * Tests the Durafold editor through an EditorFixture that pairs a processor with its editor and a
 * rig. The rig's tick brings host parameter values into the controls. Its moveSlider and click
 * write values back as user gestures, and processBlocks feeds audio so the meters have levels. The
 * tests cover layout, following automation, parameter writes, recolouring, meters, and golden
 * images of the default and driven states.
 */
#include "DurafoldAudioProcessor.h"
#include "DurafoldAudioProcessorEditor.h"
#include "EditorFixture.h"

#include <cmath>

namespace
{
using P = DurafoldAudioProcessor;

using DurafoldEditor = veltrane::testing::EditorFixture<P, DurafoldAudioProcessorEditor>;
} // namespace

TEST_F (DurafoldEditor, ControlsAsLaidOut)
{
    // These are the same width and height the reference image tests below expect.
    EXPECT_EQ (editor().getWidth(), 474);
    EXPECT_EQ (editor().getHeight(), 186);
    // Each entry gives a knob's component name, its bounds as x, y, width, height, and the minimum
    // and maximum of its range.
    expectKnobs ({ { "stretchslider", { 6, 48, 72, 72 }, 1, 100 },
                   { "rateslider", { 84, 48, 72, 72 }, 0.25, 4 },
                   { "voicesslider", { 162, 48, 72, 72 }, 2, 8 },
                   { "bandsslider", { 240, 48, 72, 72 }, 8, 8192 },
                   { "grainsizeslider", { 318, 48, 72, 72 }, 0.3, 3.16 },
                   { "shimmerslider", { 396, 48, 72, 72 }, 0, 100 },
                   { "color slider", { 6, 162, 18, 18 }, 0, 1 },
                   { "outlevelslider", { 432, 6, 36, 36 }, -20, 20 },
                   { "inlevelslider", { 390, 6, 36, 36 }, -20, 20 },
                   { "mixslider", { 342, 6, 36, 36 }, 0, 100 } });
    // Both switches share one row at y 138, between the large knobs and the colour knob.
    EXPECT_EQ (rig.button ("granular").getBounds(), juce::Rectangle<int> (6, 138, 96, 18));
    EXPECT_EQ (rig.button ("tempolock").getBounds(), juce::Rectangle<int> (108, 138, 96, 18));
}

TEST_F (DurafoldEditor, FollowsTheHostWithinOneTick)
{
    // The first tick shows the construction values: five voices and a mix of 50.
    rig.tick();
    EXPECT_EQ (rig.slider ("voicesslider").getValue(), 5.0);
    EXPECT_FLOAT_EQ ((float) rig.slider ("mixslider").getValue(), 50.0f);

    // Automating the mode to 0.7 renames and switches the button and dims the grain knobs.
    rig.setHostParameter (P::grainorpvocParam, 0.7f);
    rig.setHostParameter (P::tempolockParam, 1.0f);
    rig.tick();
    // After the tick the switch is found under its new name "pvoc". Bands keeps full alpha while
    // grain size and shimmer drop to half.
    auto& mode = rig.button ("pvoc");
    EXPECT_TRUE (mode.getToggleState());
    EXPECT_EQ (mode.getButtonText(), juce::String ("pvoc"));
    EXPECT_EQ (rig.slider ("bandsslider").getAlpha(), 1.0f);
    EXPECT_NEAR (rig.slider ("grainsizeslider").getAlpha(), 0.5f, 0.01f);
    EXPECT_NEAR (rig.slider ("shimmerslider").getAlpha(), 0.5f, 0.01f);
    EXPECT_TRUE (rig.button ("tempolock").getToggleState());

    // At 0.2 the switch reads "granular" again and shows untoggled, and the dimming flips: bands
    // is at half alpha, shimmer at full.
    rig.setHostParameter (P::grainorpvocParam, 0.2f);
    rig.tick();
    EXPECT_FALSE (rig.button ("granular").getToggleState());
    EXPECT_NEAR (rig.slider ("bandsslider").getAlpha(), 0.5f, 0.01f);
    EXPECT_EQ (rig.slider ("shimmerslider").getAlpha(), 1.0f);

    // A value equal to the one shown leaves a knob the user has moved alone.
    auto& stretch = rig.slider ("stretchslider");
    // With dontSendNotification the stretch parameter is not written, so the host value the tick
    // sees is the one already shown.
    stretch.setValue (42.0, juce::dontSendNotification);
    rig.tick();
    EXPECT_EQ (stretch.getValue(), 42.0);
}

TEST_F (DurafoldEditor, GesturesWriteParameters)
{
    rig.tick();
    const struct
    {
        const char* name;
        double value;
        int index;
        // This is the expected 0..1 value after the gesture. Voices 6 on 2..8 gives (6 - 2) / 6 =
        // 2/3, mix 30 on 0..100 gives 0.3, and inlevel 10 on -20..20 gives 0.75. Stretch 10 on
        // 1..100 gives 0.5 and bands 2048 on 8..8192 gives 0.8, which fits a logarithmic mapping:
        // log2(2048 / 8) / log2(8192 / 8) = 8 / 10.
        float normalized;
    } moves[] = {
        { "voicesslider", 6.0, P::voicesParam, 2.0f / 3.0f }, { "stretchslider", 10.0, P::stretchParam, 0.5f },
        { "bandsslider", 2048.0, P::bandsParam, 0.8f },       { "mixslider", 30.0, P::wetdryParam, 0.3f },
        { "inlevelslider", 10.0, P::ingainParam, 0.75f },     { "color slider", 0.25, P::colorParam, 0.25f }
    };
    for (const auto& m : moves)
    {
        SCOPED_TRACE (m.name);
        rig.moveSlider (rig.slider (m.name), m.value);
        // The 2e-5 tolerance covers rounding in the float conversion between scaled and normalized
        // values.
        EXPECT_NEAR (processor.getParameter (m.index), m.normalized, 2e-5f);
    }
    // Clicking the switch while it reads "granular" sets the mode to 1, the value the test above
    // shows as "pvoc".
    rig.click (rig.button ("granular"));
    EXPECT_EQ (processor.getParameter (P::grainorpvocParam), 1.0f);
    rig.click (rig.button ("tempolock"));
    EXPECT_EQ (processor.getParameter (P::tempolockParam), 1.0f);
}

TEST_F (DurafoldEditor, RecoloursFromTheColourParameter)
{
    rig.tick();
    // At construction the hub is mid grey and the accent a fixed orange-red.
    EXPECT_EQ (editor().findColour (vel01LAF::hubColourId), juce::Colour (0xff808080u));
    EXPECT_EQ (editor().findColour (vel01LAF::accentColourId), juce::Colour (0xffe15d44u));
    // Colour 1 gives hue 1, red, with saturation and brightness near 0.5.
    rig.setHostParameter (P::colorParam, 1.0f);
    rig.tick();
    const auto hub = editor().findColour (vel01LAF::hubColourId);
    EXPECT_NEAR (hub.getSaturation(), 0.5f, 0.01f);
    EXPECT_NEAR (hub.getBrightness(), 0.5f, 0.01f);
    EXPECT_GT (hub.getRed(), hub.getGreen()); // hue 1 is red
    EXPECT_NEAR (editor().findColour (vel01LAF::mainColourId).getBrightness(), 0.5f, 0.01f);
    // The look-and-feel carries the same hub colour as the editor, so controls drawn through it
    // pick up the change.
    EXPECT_EQ (editor().getLookAndFeelInstance().findColour (vel01LAF::hubColourId), hub);
}

TEST_F (DurafoldEditor, LevelKnobsCarryTheMeters)
{
    // Processing audio first gives the meters levels, which the tick then passes into the
    // look-and-feel.
    rig.processBlocks (4, 0.5f);
    rig.tick();
    const auto& levels = editor().getLookAndFeelInstance().levels;
    EXPECT_GT (levels[0], 0.2f);
    EXPECT_GT (levels[2], 0.0f);
    // The render runs with live levels in place and must keep the editor's width.
    const auto image = rig.render();
    EXPECT_EQ (image.getWidth(), 474);
}

//==============================================================================
// Golden images. After an intended change of the drawing, regenerate with
//   VELTRANE_UPDATE_REFERENCES=1 <build>/tests/plugins/durafold/durafold_editor_tests
// which also refreshes the screenshot in docs/.

TEST_F (DurafoldEditor, MatchesReferenceImages) { expectDefaultImages (474, 186); }

TEST_F (DurafoldEditor, OutlandishParameterValuesAreShownSafely)
{
    // A restored state can hold any float; the level knobs keep their place too.
    veltrane::testing::expectOutlandishValuesShownSafely (rig, editor().knobParameters());
}

TEST_F (DurafoldEditor, MatchesReferenceImageWhenDriven)
{
    // Phase-vocoder mode (renamed switch, grain knobs dimmed), tempo lock on, moved knobs,
    // live meters (one channel over full scale) and a new colour.
    const struct
    {
        int index;
        // This value is in the parameter's own units, such as 2048 bands; normalizedFromScaled
        // converts it before it is set as the host would set it.
        float scaled;
    } settings[] = { { P::grainorpvocParam, 1.0f }, { P::tempolockParam, 1.0f }, { P::stretchParam, 25.0f },
                     { P::rateParam, 2.0f },        { P::voicesParam, 7.0f },    { P::bandsParam, 2048.0f },
                     { P::wetdryParam, 80.0f },     { P::ingainParam, 6.0f },    { P::colorParam, 0.3f } };
    for (const auto& s : settings)
        rig.setHostParameter (s.index, processor.normalizedFromScaled (s.index, s.scaled));
    // Twelve blocks of audio run before the tick so the meters have levels to show.
    rig.processBlocks (12, 0.7f);
    rig.tick();
    showDrivenMeters();
    // Mode 1 has renamed the switch, so it is found as "pvoc".
    EXPECT_EQ (rig.button ("pvoc").getToggleState(), true);
    EXPECT_TRUE (matchesDrivenImage());
}
