/*
 * Builds quorrel's panel and binds each control to a processor parameter by its index. The knobs
 * show display units that match the parameter table: 8..8192 bands, ±50 bands of shift, ±3.14
 * radians, 0..100 for null and noise, and ±20 for the gains. The two level knobs also show the
 * input and output meters. paint draws the background, the title bar, the title, the labels under
 * the five large knobs and the status bar.
 */
#include "QuorrelAudioProcessorEditor.h"

#include "PanelPainter.h"
#include "QuorrelAudioProcessor.h"

namespace
{
using P = QuorrelAudioProcessor;
// ARGB with alpha 0x7f: black at about half opacity.
const juce::Colour halfBlack (0x7f000000u);
} // namespace

QuorrelAudioProcessorEditor::QuorrelAudioProcessorEditor (QuorrelAudioProcessor& p)
    : veltrane::PanelEditor (p)
{
    addKnob (bands, "bandsslider", P::bandsParam, 8.0, 8192.0, 0.0, { 6, 48, 84, 84 }, 0.3);
    // "bands" is shown as a power of two, in step with its exp2 conversion.
    setKnobText (bands.slider, KnobText::powerOfTwo);
    addKnob (bandshift, "bandshiftslider", P::bandshiftParam, -50.0, 50.0, 1.0, { 100, 48, 84, 84 });
    addKnob (phaseshift, "phaseshiftslider", P::phaseshiftParam, -3.14, 3.14, 0.0, { 195, 48, 84, 84 });
    addKnob (phasenull, "phasenullslider", P::phasenullParam, 0.0, 100.0, 0.0, { 289, 48, 84, 84 });
    addKnob (phasenoise, "phasenoiseslider", P::phasenoiseParam, 0.0, 100.0, 0.0, { 384, 48, 84, 84 });
    // The five large knobs share the half-black fill.
    for (auto* k : { &bands, &bandshift, &phaseshift, &phasenull, &phasenoise })
        k->slider.setColour (juce::Slider::rotarySliderFillColourId, halfBlack);
    addKnob (color, "color slider", P::colorParam, 0.0, 1.0, 0.0, { 6, 174, 18, 18 });
    // The small knob at the lower left picks the panel colours.
    setColourKnob (color);
    // A host change of a gain comes back through the level knob's own listener.
    addKnob (outlevel, "outlevelslider", P::outgainParam, -20.0, 20.0, 1.0, { 432, 6, 36, 36 }, 1.0,
             Follow::meterWithEcho);
    addKnob (inlevel, "inlevelslider", P::ingainParam, -20.0, 20.0, 1.0, { 390, 6, 36, 36 }, 1.0,
             Follow::meterWithEcho);
    setKnobFace (outlevel.slider, KnobFace::outputLevels);
    setKnobFace (inlevel.slider, KnobFace::inputLevels);
    // "phasereset" falls back by itself once the processor has reset the phases.
    addSwitch (scramble, "scramble", P::scrambleParam, { 6, 150, 96, 18 });
    // "phasereset" is a switch like "scramble". The processor sets it back to 0 one block after it
    // acts.
    addSwitch (phasereset, "phasereset", P::phaseresetParam, { 112, 150, 96, 18 });

    setSize (editorWidth, editorHeight);
    installPanel ({ juce::Colour::fromHSV (0.666f, 1.0f, 0.0f, 1.0f), juce::Colour::fromHSV (0.333f, 0.0f, 1.0f, 1.0f),
                    juce::Colour::fromRGB (0, 0, 0), juce::Colour::fromHSV (0.0f, 0.0f, 0.5f, 1.0f),
                    juce::Colour::fromRGB (220, 200, 102) });
}

void QuorrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    namespace panel = veltrane::panel;
    panel::paintBackground (g, *this);
    panel::paintTitleBar (g, *this, { 272, 266, 278 });
    panel::paintTitle (g, *this, "veltrane   +quorrel");
    panel::paintLabels (g, *this, 18.0f,
                        { { "bands", { 6, 132, 84, 15 } },
                          { "bandshift", { 100, 132, 84, 15 } },
                          { "phaseshift", { 195, 132, 84, 15 } },
                          { "phasenull", { 289, 132, 84, 15 } },
                          { "phasenoise", { 384, 132, 84, 15 } } });
    // The labels sit 84 pixels wide under the knobs, in the knobs' x positions.
    panel::paintStatusBar (g, *this, { 106, 450, 174, 344 });
}
