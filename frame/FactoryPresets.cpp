/*
 * Turns the text of a plug-in's factory presets into named presets, and each preset into a full
 * vector of normalized parameter values. parse walks the lines, opening a preset at each bracketed
 * name and checking each NAME = VALUE at once, so a fault is reported with its line. values starts
 * from every parameter's construction value and converts each setting through the processor's own
 * text reading, after a range check in the shown units.
 */
#include "FactoryPresets.h"

#include "ParameterText.h"
#include "VeltraneProcessor.h"

#include <cmath>

namespace veltrane
{
namespace
{
/** The index a key names: a parameter's name, or its index in digits where names repeat. */
int resolve (VeltraneProcessor& p, const juce::String& key, juce::String& error)
{
    const int count = p.getNumParameters();
    // A key of digits only is an index: fewer than four digits (so 0..999) and below the parameter
    // count. Leading zeros read as the number, so "007" names parameter 7.
    if (key.containsOnly ("0123456789"))
    {
        const int index = key.getIntValue();
        if (key.length() < 4 && index < count)
            return index;
        error = "there is no parameter " + key;
        return -1;
    }
    int found = -1;
    for (int i = 0; i < count; ++i)
        if (p.getParameterName (i) == key)
        {
            // A name shared by two parameters is refused at the second match; it is never resolved
            // to the first.
            if (found >= 0)
            {
                error = "\"" + key + "\" names parameters " + juce::String (found) + " and " + juce::String (i)
                        + "; write the index instead";
                return -1;
            }
            found = i;
        }
    if (found < 0)
        error = "unknown parameter \"" + key + "\"";
    return found;
}
} // namespace

std::vector<FactoryPreset> FactoryPresetText::parse (const juce::String& text, VeltraneProcessor& processor,
                                                     juce::String& error)
{
    std::vector<FactoryPreset> presets;
    const auto lines = juce::StringArray::fromLines (text);
    for (int n = 0; n < lines.size(); ++n)
    {
        const auto where = "line " + juce::String (n + 1) + ": ";
        auto line = lines[n];
        // Everything from the first '#' on is dropped, so a '#' cannot appear in a name or a
        // value.
        if (line.containsChar ('#'))
            line = line.upToFirstOccurrenceOf ("#", false, false);
        line = line.trim();
        if (line.isEmpty())
            continue;
        if (line.startsWithChar ('['))
        {
            const auto name =
                line.fromFirstOccurrenceOf ("[", false, false).upToLastOccurrenceOf ("]", false, false).trim();
            // The name lies between the first '[' and the last ']': "[ Warm ]" gives "Warm". A
            // line not ending in ']', or with only spaces inside, is refused.
            if (! line.endsWithChar (']') || name.isEmpty())
            {
                error = where + "a preset starts with its name in brackets";
                return {};
            }
            // Hosts file a preset under its name (a VST3 preset is a file of that name).
            if (name.containsAnyOf ("/\\:*?\"<>|"))
            {
                error = where + "a preset's name holds none of / \\ : * ? \" < > |";
                return {};
            }
            // Names are compared ignoring case, so "Warm" and "WARM" collide.
            for (auto& p : presets)
                if (p.name.equalsIgnoreCase (name))
                {
                    error = where + "a second preset named \"" + name + "\"";
                    return {};
                }
            presets.push_back ({ name, {}, {} });
            continue;
        }
        const int eq = line.indexOfChar ('=');
        // eq is -1 with no '=' and 0 with nothing before it; both are refused.
        if (eq <= 0)
        {
            error = where + "expected NAME = VALUE, not \"" + line + "\"";
            return {};
        }
        if (presets.empty())
        {
            error = where + "a value before the first [preset name]";
            return {};
        }
        auto& preset = presets.back();
        const auto key = line.substring (0, eq).trim();
        const auto value = line.substring (eq + 1).trim();
        // description is taken before resolve, so it never names a parameter, even one called
        // description.
        if (key == "description")
        {
            preset.description = value;
            continue;
        }
        juce::String problem;
        const int index = resolve (processor, key, problem);
        if (index < 0)
        {
            error = where + problem;
            return {};
        }
        for (auto& s : preset.settings)
            if (s.first == index)
            {
                error = where + key + " is set twice in \"" + preset.name + "\"";
                return {};
            }
        preset.settings.emplace_back (index, value);
        // The setting is tried alone so that a bad value fails on its own line; the whole preset
        // is not converted here.
        FactoryPreset single { preset.name, {}, { { index, value } } };
        if (values (single, processor, problem).empty())
        {
            error = where + problem;
            return {};
        }
    }
    return presets;
}

std::vector<float> FactoryPresetText::values (const FactoryPreset& preset, VeltraneProcessor& processor,
                                              juce::String& error)
{
    const int count = processor.getNumParameters();
    std::vector<float> result;
    // Parameters the preset leaves out keep the initial value of their info.
    for (int i = 0; i < count; ++i)
        result.push_back (processor.getParameterInfo (i)->initial);
    for (const auto& [index, given] : preset.settings)
    {
        const auto* info = processor.getParameterInfo (index);
        if (info == nullptr)
        {
            error = "there is no parameter " + juce::String (index);
            return {};
        }
        auto text = given.trim();
        // Only a switch (an identity conversion over 0..1) accepts on and off, as 1 and 0.
        const bool isSwitch = info->kind == Conversion::identity && info->minimum == 0.0f && info->maximum == 1.0f;
        if (isSwitch && (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("off")))
            text = text.equalsIgnoreCase ("on") ? "1" : "0";
        const auto what = processor.getParameterName (index) + " = " + given;
        if (const auto number = parseTypedNumber (text.toStdString()))
        {
            // The range the knob covers: the shown values of the normalized ends.
            const float end0 = processor.scaledFromNormalized (index, 0.0f);
            const float end1 = processor.scaledFromNormalized (index, 1.0f);
            const float low = std::min (end0, end1), high = std::max (end0, end1);
            // The slack is 1e-4 of the span, never less than 1e-4: for 0..100 it is 0.01, so
            // 100.005 passes and 100.02 is refused.
            const float slack = 1.0e-4f * std::max (1.0f, high - low);
            if (! std::isfinite (*number) || *number < low - slack || *number > high + slack)
            {
                error = what + " is outside " + juce::String (low, 2) + " .. " + juce::String (high, 2);
                return {};
            }
        }
        // Text that is not a number, such as a named choice, skips the range check and reaches
        // valueForText here; NaN as its fallback marks text it cannot read.
        const float p = processor.valueForText (index, text, std::nanf (""));
        if (std::isnan (p))
        {
            error = "cannot read " + what;
            return {};
        }
        result[(size_t) index] = p;
    }
    return result;
}
} // namespace veltrane
