/*
 * Drives the Tonalith editor through a fixture that pairs it with a live processor. The tests
 * check that knobs, switches and the 37-key row sit where they are laid out, and that moving a
 * knob writes its range-normalised value. They also check that the editor's timer tick mirrors
 * host changes of output mode, tuning, sieve and colour back onto the controls. Keys and incoming
 * MIDI share the processor's note slots, so audio blocks are pushed before a key's state is read.
 * Reference images pin the drawing at defaults and again with driven parameters and held notes.
 */
#include "EditorFixture.h"
#include "PanelColours.h"
#include "TonalithAudioProcessor.h"
#include "TonalithAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using P = TonalithAudioProcessor;
using E = TonalithAudioProcessorEditor;

using TonalithEditor = veltrane::testing::EditorFixture<P, E>;
} // namespace

TEST_F (TonalithEditor, ControlsAsLaidOut)
{
    EXPECT_EQ (editor().getWidth(), 474);
    EXPECT_EQ (editor().getHeight(), 214);
    // Each knob is listed with its component name, its bounds, and the low and high ends of its
    // range.
    expectKnobs ({
        { "partialgateslider", { 240, 48, 72, 72 }, -120, 0, 0 },
        { "pitchslider", { 6, 48, 72, 72 }, -12, 12, 1 },
        { "centsslider", { 84, 48, 72, 72 }, -100, 100, 1 },
        { "octaveslider", { 162, 48, 72, 72 }, -3, 3, 1 },
        { "bandsslider", { 318, 48, 72, 72 }, 8, 8192, 0 },
        { "harmonicsslider", { 396, 48, 72, 72 }, -20, 20, 1 },
        { "color slider", { 6, 190, 18, 18 }, 0, 1, 0 },
        { "outlevelslider", { 432, 6, 36, 36 }, -20, 20, 1 },
        { "inlevelslider", { 390, 6, 36, 36 }, -20, 20, 1 },
    });
    // The harmonics knob starts near half opacity while the sieve parameter is off; the tolerance
    // absorbs alpha's 8-bit storage, and it returns to full opacity once the sieve is switched on
    // below.
    EXPECT_NEAR (rig.slider ("harmonicsslider").getAlpha(), 0.5f, 0.01f); // stored in 8 bits
    EXPECT_EQ (rig.slider ("pitchslider").findColour (juce::Slider::rotarySliderFillColourId),
               juce::Colour (0x7f000000u));
    EXPECT_EQ (rig.button ("fftout").getBounds(), juce::Rectangle<int> (84, 168, 72, 18));

    // 37 keys in one row: naturals 24 pixels high, sharps 21.
    for (int k = 0; k < 37; ++k)
    {
        auto& key = rig.button (E::keyName (k));
        // Key k stands at x = 15 + 12k, so key 24 starts at 303 and the row ends at 15 + 12 × 37 =
        // 459.
        EXPECT_EQ (key.getBounds(), juce::Rectangle<int> (15 + 12 * k, 138, 12, E::isSharpKey (k) ? 21 : 24)) << k;
    }
    // Names step up by semitone from c1, and key 24 ("c3but") is the one MIDI note 60 lights
    // below, so key k stands for note 36 + k.
    EXPECT_EQ (E::keyName (0), "c1but");
    EXPECT_EQ (E::keyName (1), "cs1but");
    EXPECT_EQ (E::keyName (24), "c3but");
    EXPECT_EQ (E::keyName (36), "c4but");
    EXPECT_EQ (rig.button ("c4but").getButtonText(), "c1");
    EXPECT_EQ (rig.button ("d2but").getButtonText(), "new toggle button");
}

TEST_F (TonalithEditor, KnobsWriteTheConvertedValue)
{
    rig.tick();
    struct Case
    {
        const char* name;
        int parameter;
        double value;
        float normalized;
    };
    // Each expected value is (knob value − range minimum) / range width: octave −1 over −3..3
    // gives 2/6, pitch 7 over −12..12 gives 19/24, and input level 6 over −20..20 gives 26 × 0.025
    // = 0.65. Bands instead maps 2048 to 0.8.
    const Case cases[] = {
        { "octaveslider", P::octaveParam, -1.0, 2.0f * (1.0f / 6.0f) },
        { "pitchslider", P::pitchshiftParam, 7.0, 19.0f * (1.0f / 24.0f) },
        { "partialgateslider", P::thresholdParam, -60.0, 60.0f * (1.0f / 120.0f) },
        { "bandsslider", P::bandsParam, 2048.0, 0.8f },
        { "inlevelslider", P::ingainParam, 6.0, 26.0f * 0.025f },
        { "color slider", P::colorParam, 0.25, 0.25f },
    };
    for (const auto& c : cases)
    {
        rig.moveSlider (rig.slider (c.name), c.value);
        EXPECT_EQ (processor.getParameter (c.parameter), c.normalized) << c.name;
    }
    rig.tick();
    // The timer pass reads the parameter back and leaves the knob at −1, so the round trip through
    // the normalised value loses nothing.
    EXPECT_EQ (rig.slider ("octaveslider").getValue(), -1.0);
    rig.processBlocks (2);
    // Once blocks run, the pitch ratio combines the octave's −1 (a factor of 0.5) with entry 19 of
    // the just-intonation table, that index being 7 + 12.
    EXPECT_EQ (processor.pitchRatio, 0.5f * processor.steps.justRatio[19]);
}

TEST_F (TonalithEditor, SwitchesRenameThemselvesAndFollowTheHost)
{
    rig.tick();
    auto& fft = rig.button ("fftout");
    rig.click (fft);
    // The click writes the parameter at once; the new name and toggle state only appear after the
    // next tick.
    EXPECT_EQ (processor.getParameter (P::outputModeParam), 1.0f);
    rig.tick();
    EXPECT_EQ (fft.getName(), "sinebankout");
    EXPECT_TRUE (fft.getToggleState());

    // "just" is 1 at construction; the host turns it off.
    auto& tuning = rig.button ("just");
    EXPECT_TRUE (tuning.getToggleState());
    rig.setHostParameter (P::justParam, 0.0f);
    rig.tick();
    EXPECT_EQ (tuning.getName(), "12tet");
    EXPECT_FALSE (tuning.getToggleState());
    EXPECT_EQ (processor.getParameter (P::justParam), 0.0f); // the timer does not write back
    EXPECT_EQ (editor().getLookAndFeelInstance().pitchText, "0 c");

    auto& sieve = rig.button ("sieve");
    rig.click (sieve);
    EXPECT_EQ (processor.getParameter (P::sieveParam), 1.0f);
    rig.tick();
    // With the sieve on, the harmonics knob is drawn fully opaque.
    EXPECT_EQ (rig.slider ("harmonicsslider").getAlpha(), 1.0f);
    rig.setHostParameter (P::sieveParam, 0.0f);
    rig.tick();
    EXPECT_NEAR (rig.slider ("harmonicsslider").getAlpha(), 0.5f, 0.01f); // stored in 8 bits
    EXPECT_FALSE (sieve.getToggleState());
}

TEST_F (TonalithEditor, KeysAndMidiShareTheNoteTable)
{
    rig.tick();
    // A MIDI note-on for 60 lights "c3but"; a note outside the keyboard lights nothing.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 90, (juce::uint8) 90), 0);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // Note 90 lies above the keyboard's top note 72, so the sieve holds two notes while only one
    // key lights.
    processor.processBlock (buffer, midi);
    rig.tick();
    EXPECT_TRUE (rig.button ("c3but").getToggleState());
    EXPECT_EQ (processor.sieve.heldCount, 2);
    int lit = 0;
    for (int k = 0; k < 37; ++k)
        lit += rig.button (E::keyName (k)).getToggleState() ? 1 : 0;
    EXPECT_EQ (lit, 1);

    // Clicking it off releases the note once the audio thread has taken the key.
    rig.click (rig.button ("c3but"));
    // The click only queues the release; one block lets the audio thread apply it before the slot
    // is read.
    rig.processBlocks (1);
    EXPECT_EQ (processor.noteSlotForDisplay (60), -1);
    rig.click (rig.button ("a1but"));
    rig.processBlocks (1);
    rig.tick();
    // "a1but" is key 9, which is note 45.
    EXPECT_NE (processor.noteSlotForDisplay (45), -1);
    EXPECT_TRUE (rig.button ("a1but").getToggleState());
    EXPECT_FALSE (rig.button ("c3but").getToggleState());
}

TEST_F (TonalithEditor, RecoloursFromTheColourParameter)
{
    rig.tick();
    auto& laf = editor().getLookAndFeelInstance();
    // Before any colour change, the look-and-feel holds black for 1200, white for 1201 and a mid
    // grey for 1203.
    EXPECT_EQ (laf.findColour (1200), juce::Colours::black);
    EXPECT_EQ (laf.findColour (1201), juce::Colours::white);
    EXPECT_EQ (laf.findColour (1203).getARGB(), juce::Colour::fromHSV (0.0f, 0.0f, 0.5f, 1.0f).getARGB());
    rig.setHostParameter (P::colorParam, 0.6f);
    rig.tick();
    const auto expected = veltrane::panelColoursFor (0.6f);
    EXPECT_EQ (laf.findColour (1200), expected.main);
    EXPECT_EQ (editor().findColour (1201), expected.face);
    EXPECT_EQ (laf.findColour (1203), expected.hub);
    // Ids 1202 and 1204 keep fixed colours whatever the colour parameter holds.
    EXPECT_EQ (laf.findColour (1202), juce::Colour (0xff000000u));
    EXPECT_EQ (laf.findColour (1204), juce::Colour (0xffdfcfbeu));
    EXPECT_EQ (rig.slider ("color slider").getValue(), (double) 0.6f);
}

TEST_F (TonalithEditor, OutlandishParameterValuesAreShownSafely)
{
    // A restored state can hold any float: knobs stay where they were and the window draws
    // the same; audio running meanwhile changes nothing of that. "pitchshift" is left out:
    // its knob shows the parameter's own text, which names the lowest step for NaN.
    auto knobs = editor().knobParameters();
    knobs.erase (std::remove (knobs.begin(), knobs.end(), (int) P::pitchshiftParam), knobs.end());
    veltrane::testing::expectOutlandishValuesShownSafely (rig, knobs);
    // Blocks run after the outlandish values are set, so the check also covers audio processing
    // with them in place.
    rig.processBlocks (4);
    rig.tick();
    EXPECT_TRUE (rig.render().isValid());
}

TEST_F (TonalithEditor, MatchesReferenceImages)
{
    expectDefaultImages (474, 214, { 1.0f });

    setHostScaled (P::pitchshiftParam, 7.0f);
    setHostScaled (P::octaveParam, -1.0f);
    setHostScaled (P::bandsParam, 2048.0f);
    rig.setHostParameter (P::outputModeParam, 1.0f);
    rig.setHostParameter (P::sieveParam, 1.0f);
    rig.setHostParameter (P::colorParam, 0.3f);
    processor.noteOn (48);
    processor.noteOn (55);
    // Twelve blocks with notes 48 and 55 held feed the driven images with the sieve and sine-bank
    // mode active.
    rig.processBlocks (12, 0.7f);
    rig.tick();
    EXPECT_TRUE (matchesDrivenImage (1));
    EXPECT_TRUE (matchesDrivenImage (2));
}
