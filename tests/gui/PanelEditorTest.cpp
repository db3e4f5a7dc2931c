/*
 * Tests PanelEditor through a minimal processor with four parameters and two text presets, driven
 * headless by EditorRig. HostEar listeners record the begin, value and end events a host would
 * receive, which checks that drags, clicks and menu presets arrive as gestures. The tick test
 * checks that host changes appear in the window only after a tick, only when they changed, and
 * never when they are not finite. The zoom test shares the suite settings file with
 * EditorZoomTest, so it deletes that file before and after use.
 */
#include "EditorRig.h"
#include "PanelEditor.h"
#include "SuiteSettings.h"
#include "VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using veltrane::Conversion;

const veltrane::ParameterInfo panelTable[] = {
    { "depth", Conversion::linear, 100.0f, 0.0f, 0.01f, 0.0f, 100.0f, 50.0f, 0.5f, 0.5f },
    { "level", Conversion::linear, 40.0f, -20.0f, 0.025f, -20.0f, 20.0f, 0.0f, 0.5f, 0.5f },
    { "toggle", Conversion::identity, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
    { "color", Conversion::identity, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
};
// "Deep" sets depth to 80 (normalized 0.8) and turns toggle on. "Plain" names no parameter, so
// choosing it returns every parameter to its construction value.
const char panelPresets[] = "[Deep]\ndepth = 80\ntoggle = on\n\n[Plain]\ndescription = as new\n";
const veltrane::PluginIdentity panelIdentity { "++panel", "panel", false, false, panelPresets };

struct Editor;

/** The smallest processor with a panel: four parameters, no audio. */
struct Processor : veltrane::VeltraneProcessor
{
    // The count 4 must match the rows in panelTable.
    Processor()
        : VeltraneProcessor (panelIdentity, panelTable, 4)
    {
    }
    void prepareToPlay (double, int) override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    // This is defined after Editor, because it needs the complete type to construct one.
    juce::AudioProcessorEditor* createEditor() override;
};

/** A window with one control of each kind, declared once each. */
struct Editor : veltrane::PanelEditor
{
    explicit Editor (Processor& p)
        : veltrane::PanelEditor (p)
    {
        // The third argument is the parameter index: knobs drive 0, 1 and 3, and the switch drives
        // 2.
        addKnob (depth, "depthslider", 0, 0.0, 100.0, 0.0, { 10, 10, 72, 72 });
        addKnob (level, "levelslider", 1, -20.0, 20.0, 1.0, { 90, 10, 36, 36 }, 1.0, Follow::meter);
        addKnob (color, "color slider", 3, 0.0, 1.0, 0.0, { 10, 100, 18, 18 });
        // After this, the color knob's value tints the look and feel's main colour; at 0.5 the
        // tick test expects it no longer black.
        setColourKnob (color);
        addSwitch (toggle, "toggle", 2, { 90, 60, 72, 18 });
        setSize (200, 130);
        installPanel ({ juce::Colours::black, juce::Colours::white, juce::Colours::black, juce::Colours::grey,
                        juce::Colours::orange });
    }
    // Each state the panel shows is recorded, so a test can count how often a switch was redrawn.
    void switchShown (Switch&, bool on) override { shownSwitch.push_back (on); }
    // This counts calls, so a test can check one call per rig.tick().
    void tick() override { ++ticks; }

    Knob depth, level, color;
    Switch toggle;
    std::vector<bool> shownSwitch;
    int ticks = 0;
};

juce::AudioProcessorEditor* Processor::createEditor() { return new Editor (*this); }

/** Records what a host hears of one parameter. */
struct HostEar : juce::AudioProcessorParameter::Listener
{
    // The value is printed with three decimals, so normalized 0.8 reads "value 0.800" and the
    // event lists compare exactly.
    void parameterValueChanged (int, float v) override { events.push_back ("value " + juce::String (v, 3)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    std::vector<juce::String> events;
};
} // namespace

TEST (PanelEditor, UserGesturesReachTheHostBetweenBeginAndEnd)
{
    Processor p;
    veltrane::testing::EditorRig rig (p);
    auto& editor = dynamic_cast<Editor&> (rig.editor());
    rig.tick();

    HostEar depthEar, toggleEar;
    p.getParameterObject (0)->addListener (&depthEar);
    p.getParameterObject (2)->addListener (&toggleEar);

    // Dragging 40 pixels up raises depth. The host must hear begin, at least one value, then end.
    rig.dragSlider (editor.depth.slider, 40);
    ASSERT_GE (depthEar.events.size(), 3u);
    EXPECT_EQ (depthEar.events.front(), "begin");
    EXPECT_EQ (depthEar.events.back(), "end");
    for (size_t i = 1; i + 1 < depthEar.events.size(); ++i)
        EXPECT_TRUE (depthEar.events[i].startsWith ("value")) << depthEar.events[i];
    EXPECT_NE (p.getParameter (0), 0.5f);
    // The parameter's scaled value equals the slider's, so the slider works in scaled units, not
    // normalized ones.
    EXPECT_FLOAT_EQ (p.getScaledParameter (0), (float) editor.depth.slider.getValue());

    rig.click (editor.toggle.button);
    // One click turns toggle from 0 to 1 inside a single gesture.
    EXPECT_EQ (toggleEar.events, (std::vector<juce::String> { "begin", "value 1.000", "end" }));
    EXPECT_EQ (p.getParameter (2), 1.0f);

    // The ears are declared after p and so are destroyed first. Removing them here keeps the
    // parameters from holding dangling listener pointers.
    p.getParameterObject (0)->removeListener (&depthEar);
    p.getParameterObject (2)->removeListener (&toggleEar);
}

TEST (PanelEditor, TicksShowWhatChangedAndNothingThatIsNotFinite)
{
    Processor p;
    veltrane::testing::EditorRig rig (p);
    auto& editor = dynamic_cast<Editor&> (rig.editor());
    // The first tick shows the construction values: depth 50, and the switch shown once as off.
    rig.tick();
    EXPECT_EQ (editor.depth.slider.getValue(), 50.0);
    EXPECT_EQ (editor.shownSwitch, std::vector<bool> { false });
    EXPECT_EQ (editor.ticks, 1);

    // Host changes reach the controls only on the next tick, not at once.
    rig.setHostParameter (0, 0.25f);
    rig.setHostParameter (2, 1.0f);
    rig.setHostParameter (3, 0.5f);
    rig.tick();
    EXPECT_EQ (editor.depth.slider.getValue(), 25.0);
    EXPECT_TRUE (editor.toggle.button.getToggleState());
    EXPECT_EQ (editor.shownSwitch, (std::vector<bool> { false, true }));
    EXPECT_EQ (editor.color.slider.getValue(), 0.5);
    EXPECT_NE (editor.getLookAndFeelInstance().findColour (vel01LAF::mainColourId), juce::Colours::black);
    rig.tick();
    EXPECT_EQ (editor.shownSwitch.size(), 2u); // unchanged values are not shown again

    // A damaged state: every knob stays where it was and the window draws the same.
    const auto before = rig.render();
    // Each knob's parameter gets NaN and then infinity, with a tick after each. With tolerance 0
    // the final render must match the earlier one pixel for pixel.
    for (int i : { 0, 1, 3 })
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            rig.setHostParameter (i, bad);
            rig.tick();
        }
    EXPECT_EQ (editor.depth.slider.getValue(), 25.0);
    EXPECT_EQ (editor.level.slider.getValue(), 0.0);
    EXPECT_EQ (editor.color.slider.getValue(), 0.5);
    EXPECT_EQ (veltrane::testing::compareImages (before, rig.render(), 0).pixelsOverTolerance, 0);
}

namespace
{
/** The menu's items, flattened: "text" with " *" when ticked. */
std::vector<juce::String> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<juce::String> items;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Items with ID 0, such as separators and submenu headers, are skipped. Only choosable
        // entries appear, with submenu contents included through the recursive iterator.
        if (item.itemID != 0)
            items.push_back (item.text + (item.isTicked ? " *" : ""));
    }
    return items;
}
} // namespace

TEST (PanelEditor, MenuAppliesAPresetAsUserGesturesTheHostHears)
{
    Processor p;
    veltrane::testing::EditorRig rig (p);
    auto& editor = dynamic_cast<Editor&> (rig.editor());
    // Presets are listed in the order of the preset text, then the zoom steps from 100 to 200 in
    // 25s, with the current zoom ticked.
    EXPECT_EQ (itemsOf (editor.panelMenu()),
               (std::vector<juce::String> { "Deep", "Plain", "100 % *", "125 %", "150 %", "175 %", "200 %" }));

    HostEar depthEar, levelEar, toggleEar;
    p.getParameterObject (0)->addListener (&depthEar);
    p.getParameterObject (1)->addListener (&levelEar);
    p.getParameterObject (2)->addListener (&toggleEar);
    // Preset items are numbered from presetItemBase in preset-text order.
    editor.panelMenuChosen (veltrane::PanelEditor::presetItemBase); // "Deep"
    EXPECT_EQ (depthEar.events, (std::vector<juce::String> { "begin", "value 0.800", "end" }));
    EXPECT_EQ (toggleEar.events, (std::vector<juce::String> { "begin", "value 1.000", "end" }));
    // Level is absent from "Deep" and already at its construction value, so no event is sent for
    // it.
    EXPECT_TRUE (levelEar.events.empty()); // unchanged: nothing to tell
    EXPECT_EQ (p.getPresetName(), "Deep");
    EXPECT_EQ (itemsOf (editor.panelMenu())[0], "Deep *");
    rig.tick();
    // The slider follows only after a tick; the tolerance absorbs float rounding of 0.8 × 100.
    EXPECT_NEAR (editor.depth.slider.getValue(), 80.0, 1.0e-4);

    // Every parameter the preset leaves out returns to its construction value.
    depthEar.events.clear();
    editor.panelMenuChosen (veltrane::PanelEditor::presetItemBase + 1); // "Plain"
    EXPECT_EQ (depthEar.events, (std::vector<juce::String> { "begin", "value 0.500", "end" }));
    EXPECT_EQ (p.getParameter (2), 0.0f);
    EXPECT_EQ (p.getPresetName(), "Plain");
    for (auto* ear : { &depthEar, &levelEar, &toggleEar })
        for (int i : { 0, 1, 2 })
            p.getParameterObject (i)->removeListener (ear);
}

TEST (PanelEditor, ZoomScalesTheWindowOnTopOfTheHostsScaleAndIsRemembered)
{
    // The settings path must be the test one before the file is deleted.
    ASSERT_TRUE (veltrane::SuiteSettings::file().getFullPathName().contains ("veltrane-test-settings"));
    veltrane::SuiteSettings::file().deleteFile();
    Processor p;
    // The host outlives both rigs. The editor is removed from it before each rig destroys the
    // editor.
    juce::Component host; // where a plug-in wrapper puts the window
    {
        veltrane::testing::EditorRig rig (p);
        auto& editor = dynamic_cast<Editor&> (rig.editor());
        host.addAndMakeVisible (editor);
        EXPECT_EQ (editor.getZoom(), 100);
        EXPECT_EQ (editor.getBoundsInParent(), juce::Rectangle<int> (0, 0, 200, 130));

        // A zoom item's ID is zoomItemBase plus the percentage.
        editor.panelMenuChosen (veltrane::PanelEditor::zoomItemBase + 150);
        EXPECT_EQ (editor.getZoom(), 150);
        EXPECT_EQ (editor.getWidth(), 200); // laid out as ever, drawn larger
        // Layout stays 200 × 130, and the bounds in the parent scale by the zoom: 200 × 1.5 = 300,
        // 130 × 1.5 = 195. A host scale of 2 then doubles them to 600 × 390.
        EXPECT_EQ (editor.getBoundsInParent(), juce::Rectangle<int> (0, 0, 300, 195));
        editor.setScaleFactor (2.0f); // a host's content scale
        EXPECT_EQ (editor.getBoundsInParent(), juce::Rectangle<int> (0, 0, 600, 390));
        // 90 is not a menu step, so the zoom stays at 150.
        editor.setZoom (90); // not a step: ignored
        EXPECT_EQ (editor.getZoom(), 150);
        EXPECT_EQ (itemsOf (editor.panelMenu()).back(), "200 %");
        EXPECT_EQ (itemsOf (editor.panelMenu())[4], "150 % *");
        host.removeChildComponent (&editor);
    }
    // Once the window is gone, the zoom it chose must already be stored in the settings file.
    EXPECT_TRUE (veltrane::SuiteSettings::file().existsAsFile());
    EXPECT_EQ (veltrane::SuiteSettings::editorZoom(), 150);

    // A new window opens at the remembered zoom; a damaged setting reads as 100 %.
    {
        veltrane::testing::EditorRig rig (p);
        host.addAndMakeVisible (rig.editor());
        EXPECT_EQ (dynamic_cast<Editor&> (rig.editor()).getZoom(), 150);
        EXPECT_EQ (rig.editor().getBoundsInParent().getWidth(), 300);
        host.removeChildComponent (&rig.editor());
    }
    ASSERT_TRUE (veltrane::SuiteSettings::file().replaceWithText ("not a settings file"));
    // Unreadable settings give the default zoom of 100.
    EXPECT_EQ (veltrane::SuiteSettings::editorZoom(), 100);
    veltrane::SuiteSettings::file().deleteFile();
}
