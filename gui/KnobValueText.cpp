/*
 * Turns a large knob's value into the text its declared KnobText kind asks for, rounding whole
 * numbers through llround only for finite values under 1e15.
 */
#include "KnobValueText.h"

#include <cmath>

namespace veltrane
{
juce::String wholeNumberText (double v)
{
    if (! (std::fabs (v) < 1.0e15))
        return juce::String (v, 0); // "inf", "nan", or a huge value in exponent form
    return juce::String ((juce::int64) std::llround (v));
}

juce::String knobValueText (KnobText kind, double v, const juce::String& pitchText)
{
    switch (kind)
    {
        case KnobText::wholeNumber:
            return wholeNumberText (v);
        case KnobText::powerOfTwo:
            // E.g. 600: log2 is about 9.23, truncated to 9, giving 512.
            return wholeNumberText (std::exp2 (std::trunc (std::log2 (v))));
        case KnobText::pitch:
            return pitchText;
        case KnobText::decimals:
            break;
    }
    return juce::String (v, v > -10.0 && v < 10.0 ? 2 : 1);
}
} // namespace veltrane
