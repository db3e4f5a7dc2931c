#pragma once

#include <juce_core/juce_core.h>

namespace veltrane
{
/** What a large knob prints for its value; the editor declares it on the knob (ControlFaces.h). */
enum class KnobText
{
    decimals,    // two decimals between -10 and 10, one beyond
    wholeNumber, // rounded to the nearest whole number
    powerOfTwo,  // the power of two at or below the value, as a transform size is shown
    pitch        // the look and feel's pitch text, whatever the value
};

/** The text a large knob of the given kind prints for value v. */
juce::String knobValueText (KnobText kind, double v, const juce::String& pitchText = {});

/** v with no decimals: rounded to the nearest whole number (non-finite values as such). */
juce::String wholeNumberText (double v);
} // namespace veltrane
