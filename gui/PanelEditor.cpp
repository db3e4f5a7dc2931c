/*
 * Binds a window's declared knobs and switches to processor parameters and keeps both in step. The
 * listener callbacks write user changes to the processor inside change gestures. installPanel sets
 * the look and feel and colours, restores the zoom and starts the timer, whose callback pushes
 * meter levels and then pulls every knob and followed switch back from its parameter. The window's
 * scale is the host factor times the zoom, and a right-click menu offers presets and zoom steps.
 */
#include "PanelEditor.h"

#include "PanelColours.h"
#include "SuiteSettings.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
PanelEditor::PanelEditor (VeltraneProcessor& p)
    : PanelEditor (p, ControlStyle {})
{
}

PanelEditor::PanelEditor (VeltraneProcessor& p, ControlStyle s)
    : juce::AudioProcessorEditor (p),
      panelProcessor (p),
      style (s)
{
}

PanelEditor::~PanelEditor()
{
    // Stopped first so no timer callback follows controls or the look and feel while the editor is
    // being torn down.
    stopTimer();
    // The derived window's controls are gone by now; the editor itself must let go of the
    // look and feel before it is destroyed.
    setLookAndFeel (nullptr);
}

void PanelEditor::addKnob (Knob& knob, const char* name, int parameter, double min, double max, double step,
                           juce::Rectangle<int> bounds, double skew, Follow follow)
{
    auto& s = knob.slider;
    knob.parameter = parameter;
    knob.bounds = bounds;
    knob.follow = follow;
    s.setName (name);
    if (style.componentIds)
        s.setComponentID (name);
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, true, style.textBoxWidth, style.textBoxHeight);
    s.setRange (min, max, step);
    s.setSkewFactor (skew);
    s.setBounds (bounds);
    s.addListener (this);
    addAndMakeVisible (s);
    // Only a pointer is kept, so the Knob must live as long as this editor; every later lookup
    // (knobOf, resized, the timer) walks this list.
    knobs.push_back (&knob);
}

void PanelEditor::addSwitch (Switch& sw, const char* name, int parameter, juce::Rectangle<int> bounds)
{
    auto& b = sw.button;
    sw.parameter = parameter;
    sw.bounds = bounds;
    b.setName (name);
    if (style.componentIds)
        b.setComponentID (name);
    b.setButtonText (name);
    b.setBounds (bounds);
    b.addListener (this);
    addAndMakeVisible (b);
    switches.push_back (&sw);
}

void PanelEditor::installPanel (const ConstructionColours& colours)
{
    setLookAndFeel (&lookAndFeel);
    setPanelColour (*this, lookAndFeel, vel01LAF::mainColourId, colours.main);
    setPanelColour (*this, lookAndFeel, vel01LAF::faceColourId, colours.face);
    setPanelColour (*this, lookAndFeel, vel01LAF::textColourId, colours.text);
    setPanelColour (*this, lookAndFeel, vel01LAF::hubColourId, colours.hub);
    setPanelColour (*this, lookAndFeel, vel01LAF::accentColourId, colours.accent);
    repaint();
    zoom = SuiteSettings::editorZoom();
    applyScale();
    startTimer (timerIntervalMs);
}

void PanelEditor::setScaleFactor (float newScale)
{
    // A non-finite, zero or negative host factor is treated as 1.
    hostScale = std::isfinite (newScale) && newScale > 0.0f ? newScale : 1.0f;
    applyScale();
}

// Sets the effective scale: e.g. host factor 1.5 at zoom 125 gives 1.5 * 125 / 100 = 1.875.
void PanelEditor::applyScale()
{
    // The wrappers size the host's window from the transformed window, and follow a change.
    juce::AudioProcessorEditor::setScaleFactor (hostScale * (float) zoom / 100.0f);
}

void PanelEditor::setZoom (int percent)
{
    // A value not in zoomSteps, e.g. 110, leaves zoom and settings untouched; a failed settings
    // write does not stop the zoom from applying.
    if (std::find (SuiteSettings::zoomSteps.begin(), SuiteSettings::zoomSteps.end(), percent)
        == SuiteSettings::zoomSteps.end())
        return;
    zoom = percent;
    SuiteSettings::setEditorZoom (percent);
    applyScale();
}

juce::PopupMenu PanelEditor::panelMenu()
{
    juce::PopupMenu menu;
    const auto& presets = panelProcessor.factoryPresets();
    if (! presets.empty())
    {
        menu.addSectionHeader ("Presets");
        const auto current = panelProcessor.getPresetName();
        for (size_t i = 0; i < presets.size(); ++i)
            menu.addItem (presetItemBase + (int) i, presets[i].name, true, presets[i].name == current);
    }
    juce::PopupMenu zooms;
    for (int step : SuiteSettings::zoomSteps)
        zooms.addItem (zoomItemBase + step, juce::String (step) + " %", true, step == zoom);
    menu.addSeparator();
    menu.addSubMenu ("Zoom", zooms);
    return menu;
}

void PanelEditor::panelMenuChosen (int itemId)
{
    // Zoom ids are tested first because they sit above the preset ids: 1125 sets zoom 125, 3
    // applies preset 2.
    if (itemId >= zoomItemBase)
        setZoom (itemId - zoomItemBase);
    else if (itemId >= presetItemBase)
        panelProcessor.applyFactoryPreset (itemId - presetItemBase);
}

void PanelEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;
    // The menu answers asynchronously, possibly after the editor was closed; the safe pointer then
    // reads null and the choice is dropped, as is 0 for a dismissed menu.
    juce::Component::SafePointer<PanelEditor> self (this);
    panelMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                               [self] (int chosen) {
                                   if (self != nullptr && chosen != 0)
                                       self->panelMenuChosen (chosen);
                               });
}

void PanelEditor::recolour (float c)
{
    applyPanelColours (*this, lookAndFeel, panelColoursFor (c));
    repaint();
}

void PanelEditor::resized()
{
    // Bounds stay in fixed pixels; zoom and host scale act as a transform on the whole window, so
    // layout never recomputes them.
    for (auto* k : knobs)
        k->slider.setBounds (k->bounds);
    for (auto* s : switches)
        s->button.setBounds (s->bounds);
    layoutExtras();
}

std::vector<int> PanelEditor::knobParameters() const
{
    std::vector<int> indexes;
    for (auto* k : knobs)
        indexes.push_back (k->parameter);
    return indexes;
}

void PanelEditor::setAsGesture (int parameter, float normalized)
{
    if (auto* p = panelProcessor.getParameterObject (parameter))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalized);
        p->endChangeGesture();
    }
}

PanelEditor::Knob* PanelEditor::knobOf (const juce::Slider* slider) const noexcept
{
    for (auto* k : knobs)
        if (&k->slider == slider)
            return k;
    return nullptr;
}

void PanelEditor::sliderValueChanged (juce::Slider* slider)
{
    if (auto* k = knobOf (slider))
        panelProcessor.setScaledParameter (k->parameter, (float) slider->getValue());
}

void PanelEditor::sliderDragStarted (juce::Slider* slider)
{
    if (auto* k = knobOf (slider))
        if (auto* p = panelProcessor.getParameterObject (k->parameter))
            p->beginChangeGesture();
}

void PanelEditor::sliderDragEnded (juce::Slider* slider)
{
    if (auto* k = knobOf (slider))
        if (auto* p = panelProcessor.getParameterObject (k->parameter))
            p->endChangeGesture();
}

void PanelEditor::buttonClicked (juce::Button* button)
{
    for (auto* s : switches)
        if (&s->button == button)
        {
            // The toggle state becomes a scaled 0 or 1, is converted to a normalized value and
            // sent as one gesture; a button matching no switch goes to buttonPressed.
            setAsGesture (s->parameter,
                          panelProcessor.normalizedFromScaled (s->parameter, button->getToggleState() ? 1.0f : 0.0f));
            return;
        }
    buttonPressed (*button);
}

void PanelEditor::followKnob (Knob& knob)
{
    const float value = panelProcessor.getScaledParameter (knob.parameter);
    // shown starts as NaN, which differs from every value, so the first finite value counts as
    // changed; a non-finite value never does.
    const bool finite = std::isfinite (value);
    const bool changed = finite && value != knob.shown;
    switch (knob.follow)
    {
        case Follow::onChange:
            if (changed)
                knob.slider.setValue (value, juce::dontSendNotification);
            break;
        case Follow::meter:
            // A meter knob is set every tick, even unchanged, and repainted so its level wedges
            // follow the latest setVuLevels.
            if (finite)
                knob.slider.setValue (value, juce::dontSendNotification);
            knob.slider.repaint();
            break;
        case Follow::meterWithEcho:
            if (changed)
                knob.slider.setValue (value, juce::sendNotificationAsync);
            knob.slider.repaint();
            break;
    }
    if (! changed)
        return;
    knob.shown = value;
    if (&knob == colourKnob)
        recolour (value);
}

void PanelEditor::followSwitch (Switch& s)
{
    const float value = panelProcessor.getParameter (s.parameter);
    // Compares normalized values; the NaN test keeps an unchanged NaN from counting as a change on
    // every tick.
    if (value == s.shown || (std::isnan (value) && std::isnan (s.shown)))
        return;
    s.shown = value;
    const bool on = value >= 0.5f;
    s.button.setToggleState (on, juce::dontSendNotification);
    switchShown (s, on);
    s.button.repaint();
}

void PanelEditor::timerCallback()
{
    // Levels go to the look and feel before the knobs follow, so meter knobs repainted in this
    // tick draw them.
    const auto levels = panelProcessor.meterLevels();
    lookAndFeel.setVuLevels (levels.inputLeft, levels.inputRight, levels.outputLeft, levels.outputRight);
    for (auto* k : knobs)
        followKnob (*k);
    for (auto* s : switches)
        if (s->followed)
            followSwitch (*s);
    tick();
}
} // namespace veltrane
