/*
 * Records the face or text a window declares on a slider or button as an integer in the
 * component's properties, one identifier per kind, and reads it back when the look and feel draws.
 * The getters bound-check what they find before casting it back to the enum.
 */
#include "ControlFaces.h"

namespace veltrane
{
namespace
{
const juce::Identifier knobFaceId ("veltraneKnobFace"), knobTextId ("veltraneKnobText"),
    switchFaceId ("veltraneSwitchFace");

template <typename Kind>
void declare (juce::Component& c, const juce::Identifier& id, Kind kind)
{
    c.getProperties().set (id, (int) kind);
}

/** The declared kind, or the first (plain) one where none, or no known one, is declared. */
template <typename Kind>
Kind declared (const juce::Component& c, const juce::Identifier& id, Kind last)
{
    const int k = c.getProperties().getWithDefault (id, 0);
    // E.g. a stored 7 for KnobText lies above pitch (3) and yields decimals, the value-initialised
    // first enumerator.
    return k >= 0 && k <= (int) last ? (Kind) k : Kind {};
}
} // namespace

void setKnobFace (juce::Slider& s, KnobFace face) { declare (s, knobFaceId, face); }
void setKnobText (juce::Slider& s, KnobText text) { declare (s, knobTextId, text); }
void setSwitchFace (juce::Button& b, SwitchFace face) { declare (b, switchFaceId, face); }
KnobFace knobFace (const juce::Slider& s) { return declared (s, knobFaceId, KnobFace::outputLevels); }
KnobText knobText (const juce::Slider& s) { return declared (s, knobTextId, KnobText::pitch); }
SwitchFace switchFace (const juce::Button& b) { return declared (b, switchFaceId, SwitchFace::record); }
} // namespace veltrane
