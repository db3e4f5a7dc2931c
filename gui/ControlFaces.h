#pragma once

#include "KnobValueText.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltrane
{
/** The face of a knob 30 pixels wide or more (narrower knobs are all drawn alike). */
enum class KnobFace
{
    plain,       // the small or the large knob, by width
    mix,         // the inner disc filled like liquid up to the value, the value printed on it
    inputLevels, // a small knob that shows the input meters
    outputLevels // a small knob that shows the output meters
};

/** The face of a toggle button 18 pixels wide or more (narrower ones are boxes). */
enum class SwitchFace
{
    pill,  // a pill labelled with the button's name
    play,  // a round "p"
    record // a round "r"
};

// What a window declares on a control when it builds it, and vel01LAF reads back when it
// draws; a control that declares nothing is plain and prints its value with decimals.
void setKnobFace (juce::Slider&, KnobFace);
void setKnobText (juce::Slider&, KnobText);
void setSwitchFace (juce::Button&, SwitchFace);
KnobFace knobFace (const juce::Slider&);
KnobText knobText (const juce::Slider&);
SwitchFace switchFace (const juce::Button&);
} // namespace veltrane
