/*
 * Builds durafold's panel. The constructor ties each knob and switch to a processor parameter and
 * a position, then sizes the editor and installs the panel colours. paint draws the background,
 * the title bar and the labels under the six large knobs. When switchShown receives the mode
 * switch, it relabels that switch and dims the knobs the chosen mode does not use.
 */
#include "DurafoldAudioProcessorEditor.h"

#include "DurafoldAudioProcessor.h"
#include "PanelPainter.h"

namespace
{
using P = DurafoldAudioProcessor;
constexpr float dimmed = 0.5f; // opacity of the knobs the current mode does not use
} // namespace

DurafoldAudioProcessorEditor::DurafoldAudioProcessorEditor (DurafoldAudioProcessor& p)
    : veltrane::PanelEditor (p)
{
    addKnob (stretch, "stretchslider", P::stretchParam, 1.0, 100.0, 0.0, { 6, 48, 72, 72 }, 0.25);
    addKnob (rate, "rateslider", P::rateParam, 0.25, 4.0, 0.0, { 84, 48, 72, 72 }, 0.25);
    // The processor takes floor(6 v + 2) voices, clamped to 2..8, so this knob shows whole numbers
    // over the same range.
    addKnob (voices, "voicesslider", P::voicesParam, 2.0, 8.0, 1.0, { 162, 48, 72, 72 });
    setKnobText (voices.slider, KnobText::wholeNumber);
    addKnob (bands, "bandsslider", P::bandsParam, 8.0, 8192.0, 0.0, { 240, 48, 72, 72 }, 0.3);
    setKnobText (bands.slider, KnobText::powerOfTwo);
    addKnob (grainsize, "grainsizeslider", P::grainsizeParam, 0.3, 3.16, 0.0, { 318, 48, 72, 72 }, 0.3);
    addKnob (shimmer, "shimmerslider", P::shimmerParam, 0.0, 100.0, 0.0, { 396, 48, 72, 72 });
    // At 18 pixels wide, this knob gets the look and feel's tiny form, which is used below 30.
    addKnob (color, "color slider", P::colorParam, 0.0, 1.0, 0.0, { 6, 162, 18, 18 });
    setColourKnob (color);
    // At 36 pixels wide, each level knob falls in the small form (30..47), which draws the level
    // meters on the input and output level faces.
    addKnob (outlevel, "outlevelslider", P::outgainParam, -20.0, 20.0, 1.0, { 432, 6, 36, 36 }, 1.0, Follow::meter);
    addKnob (inlevel, "inlevelslider", P::ingainParam, -20.0, 20.0, 1.0, { 390, 6, 36, 36 }, 1.0, Follow::meter);
    setKnobFace (outlevel.slider, KnobFace::outputLevels);
    setKnobFace (inlevel.slider, KnobFace::inputLevels);
    addSwitch (mode, "granular", P::grainorpvocParam, { 6, 138, 96, 18 });
    addSwitch (tempolock, "tempolock", P::tempolockParam, { 108, 138, 96, 18 });
    // With the mix face and a width of at least 30, this knob gets the mix form.
    addKnob (mix, "mixslider", P::wetdryParam, 0.0, 100.0, 0.0, { 342, 6, 36, 36 });
    setKnobFace (mix.slider, KnobFace::mix);

    setSize (editorWidth, editorHeight);
    installPanel ({ juce::Colours::black, juce::Colours::white, juce::Colours::black, juce::Colour (0xff808080u),
                    juce::Colour (0xffe15d44u) });
}

void DurafoldAudioProcessorEditor::paint (juce::Graphics& g)
{
    namespace panel = veltrane::panel;
    panel::paintBackground (g, *this);
    panel::paintTitleBar (g, *this, { 296, 290, 302 });
    panel::paintTitle (g, *this, "veltrane   ++durafold");
    panel::paintLabels (g, *this, 18.0f,
                        { { "stretch", { 6, 120, 72, 15 } },
                          { "rate", { 84, 120, 72, 15 } },
                          { "voices", { 162, 120, 72, 15 } },
                          { "pvocbands", { 240, 120, 72, 15 } },
                          { "grainsize", { 318, 120, 72, 15 } },
                          { "shimmer", { 396, 120, 72, 15 } } });
}

void DurafoldAudioProcessorEditor::switchShown (Switch& s, bool vocoder)
{
    // Only the mode switch changes the panel; the tempolock switch is left as it is.
    if (&s != &mode)
        return;
    const char* name = vocoder ? "pvoc" : "granular";
    mode.button.setName (name);
    mode.button.setButtonText (name);
    // Bands sets the transform that only the vocoder renders through, while grainsize and shimmer
    // reach only the granular renderer.
    bands.slider.setAlpha (vocoder ? 1.0f : dimmed);
    grainsize.slider.setAlpha (vocoder ? dimmed : 1.0f);
    shimmer.slider.setAlpha (vocoder ? dimmed : 1.0f);
}
