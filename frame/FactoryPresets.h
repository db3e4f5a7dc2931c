#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace veltrane
{
class VeltraneProcessor;

/** One factory preset as its text names it: a name, what it does, and values in the units
    the editor shows for the parameters it changes (the rest keep their construction values). */
struct FactoryPreset
{
    juce::String name;
    juce::String description;
    std::vector<std::pair<int, juce::String>> settings; // parameter index, value text
};

/** The factory presets of a plug-in, read from their text:

        # comment
        [Preset name]
        description = what it does, for a menu or a listing
        parameter = value      # a number in the shown units, or on / off for a switch
        #6 = on                # by index, where two parameters share a name

    Nothing when the text has a fault; `error` then says where ("line 12: ..."). */
struct FactoryPresetText
{
    static std::vector<FactoryPreset> parse (const juce::String& text, VeltraneProcessor& processor,
                                             juce::String& error);

    /** Every parameter's normalized value under the preset: the construction value where the
        preset leaves a parameter out. Empty, with `error` set, when a value does not read or
        lies outside the parameter's range. */
    static std::vector<float> values (const FactoryPreset& preset, VeltraneProcessor& processor, juce::String& error);
};
} // namespace veltrane
