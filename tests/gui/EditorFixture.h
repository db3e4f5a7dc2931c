#pragma once

#include "EditorRig.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace veltrane::testing
{
/** A test with a plug-in's processor and its editor in a rig, and the plug-in's reference
    images: tests/plugins/<plugin>/references, <plugin> being the processor's name without
    its "++". Every editor test of the suite is one. */
template <class Processor, class Editor, int sampleRate = 44100, int blockSize = 512>
struct EditorFixture : ::testing::Test
{
    Processor processor;
    EditorRig rig { processor, (double) sampleRate, blockSize };

    Editor& editor() { return dynamic_cast<Editor&> (rig.editor()); }

    /** Sets a parameter from its scaled value the way a host would, as a normalized value. */
    void setHostScaled (int index, float scaled)
    {
        rig.setHostParameter (index, processor.normalizedFromScaled (index, scaled));
    }

    juce::String plugin() const { return processor.getName().trimCharactersAtStart ("+"); }
    juce::File referenceDir() const { return referenceDirectory (plugin()); }

    /** The editor at its construction values (width x height editor pixels) against
        <plugin>-default@<scale>x.png. */
    void expectDefaultImages (int width, int height, std::initializer_list<float> scales = { 1.0f, 2.0f })
    {
        veltrane::testing::expectDefaultImages (rig, plugin(), referenceDir(), width, height, scales);
    }

    /** A knob as laid out: its place in editor pixels, its range, its step (where step >= 0)
        and the rotary drag of every knob of the suite. */
    void expectKnob (const char* name, juce::Rectangle<int> bounds, double min, double max, double step = -1.0)
    {
        SCOPED_TRACE (name);
        auto& s = rig.slider (name);
        EXPECT_EQ (s.getBounds(), bounds);
        EXPECT_EQ (s.getMinimum(), min);
        EXPECT_EQ (s.getMaximum(), max);
        if (step >= 0.0)
        {
            EXPECT_EQ (s.getInterval(), step);
        }
        EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    }

    /** A knob's place, range and step (-1: any) as the layout tests state it. */
    struct KnobLayout
    {
        const char* name;
        juce::Rectangle<int> bounds;
        double min, max, step = -1.0;
    };
    /** Every knob of a table as laid out (expectKnob). */
    void expectKnobs (std::initializer_list<KnobLayout> knobs)
    {
        for (const auto& k : knobs)
            expectKnob (k.name, k.bounds, k.min, k.max, k.step);
    }

    /** The meters as the driven reference images show them, one channel over full scale. */
    void showDrivenMeters() { editor().getLookAndFeelInstance().setVuLevels (0.3f, 1.2f, 0.6f, -1.0f); }

    /** The editor as it now stands, drawn at a whole scale, against <plugin>-driven@<scale>x.png. */
    ::testing::AssertionResult matchesDrivenImage (int scale = 1)
    {
        const auto name = plugin() + "-driven@" + juce::String (scale) + "x.png";
        return matchesReference (rig.render ((float) scale), referenceDir().getChildFile (name));
    }
};
} // namespace veltrane::testing
