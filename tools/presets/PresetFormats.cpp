/*
 * Builds factory presets for two plug-in formats. For VST3 it wraps a plug-in state as a component
 * state and then as a .vstpreset file, whose class id comes from vst3ComponentClassId. For LV2 it
 * writes Turtle preset entries and merges them into a bundle's manifest. vst3ComponentState's
 * result is meant as vstPresetFile's componentState. lv2PresetTurtle's outputs, concatenated, form
 * manifestWithPresets' presets argument, which goes under the factory marker.
 */
#include "PresetFormats.h"

#include <juce_data_structures/juce_data_structures.h>

namespace veltrane::presets
{
namespace
{
// Serves both as the value tree's type and as the text that closes the VST3 component state.
const char* privateDataMark = "JUCEPrivateData";
// manifestWithPresets cuts the manifest here, so a second run replaces the generated presets
// instead of adding another copy.
const char* factoryMark = "# Factory presets";

// Lower-cases the name, turns every character that is not a letter or digit into a dash, collapses
// dash runs and trims dashes at both ends. "Big  Room!" gives "big--room-", then "big-room". A
// name with no letters or digits gives an empty slug.
juce::String slug (const juce::String& name)
{
    juce::String s;
    for (auto c : name.toLowerCase())
        s << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    while (s.contains ("--"))
        s = s.replace ("--", "-");
    return s.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

// Backslashes are escaped before quotes; the other order would double the backslash just put in
// front of each quote.
juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}
} // namespace

juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& pluginState)
{
    juce::MemoryOutputStream out;
    out.write (pluginState.getData(), pluginState.getSize());
    juce::MemoryOutputStream extra;
    extra.writeInt64 (0);
    juce::ValueTree privateData (privateDataMark);
    privateData.setProperty ("Bypass", juce::var (false), nullptr);
    privateData.writeToStream (extra);
    // The size is taken before this field is written, so it counts only the value tree. With a
    // 40-byte tree, extra holds 8 zero bytes, the 40 tree bytes, the number 40 and then the mark.
    extra.writeInt64 ((juce::int64) (extra.getDataSize() - sizeof (juce::int64)));
    extra << privateDataMark;
    out.write (extra.getData(), extra.getDataSize());
    return out.getMemoryBlock();
}

juce::MemoryBlock vstPresetFile (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    jassert (classId.length() == 32);
    // 4 bytes of "VST3", a 4-byte version, 32 id bytes and the 8-byte list offset; JUCE streams
    // write these integers little-endian.
    constexpr juce::int64 headerSize = 48;
    const auto chunkSize = (juce::int64) componentState.getSize();
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + chunkSize); // the chunk list follows the data
    out.write (componentState.getData(), componentState.getSize());
    // The list names one chunk, "Comp", which starts right after the header and is as long as the
    // component state.
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (chunkSize);
    return out.getMemoryBlock();
}

juce::String vst3ComponentClassId (const juce::String& manufacturerCode, const juce::String& pluginCode)
{
    // Sixteen fixed hex digits come first, then each code's first four bytes as two hex digits
    // apiece, 32 digits in all.
    juce::String id ("ABCDEF019182FAEB");
    for (const auto& code : { manufacturerCode, pluginCode })
        for (int i = 0; i < 4; ++i)
            id << juce::String::toHexString ((int) (juce::uint8) code.toRawUTF8()[i]).paddedLeft ('0', 2);
    return id.toUpperCase();
}

juce::String lv2PresetTurtle (const juce::String& pluginUri, const juce::String& presetName,
                              const juce::String& description, const juce::MemoryBlock& pluginState)
{
    return "<" + pluginUri + ":preset:" + slug (presetName) + ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri
           + "> ;\n\trdfs:label " + turtleString (presetName) + " ;\n\trdfs:comment " + turtleString (description)
           + " ;\n\tstate:state [\n\t\t<" + pluginUri + ":StateString> " + turtleString (pluginState.toBase64Encoding())
           + "\n\t] .\n\n";
}

juce::String manifestWithPresets (const juce::String& manifest, const juce::String& presets)
{
    // Drops the marker and everything after it, which holds the presets of an earlier run; a
    // manifest without the marker is kept whole.
    juce::String kept = manifest.upToFirstOccurrenceOf (factoryMark, false, false);
    // JUCE's helper writes one block per program, each ending in a blank line.
    juce::StringArray blocks;
    blocks.addTokens (kept, "\n", "");
    juce::StringArray out;
    for (int i = 0; i < blocks.size(); ++i)
    {
        // A preset block starts with a line beginning "<" followed by the "a pset:Preset ;" line.
        // The block is skipped through its closing blank line, and lines of any other kind pass
        // through unchanged.
        if (i + 1 < blocks.size() && blocks[i].startsWith ("<") && blocks[i + 1].trim() == "a pset:Preset ;")
        {
            while (i < blocks.size() && blocks[i].trim().isNotEmpty())
                ++i;
            continue;
        }
        out.add (blocks[i]);
    }
    // Trailing whitespace is trimmed so the marker always follows exactly one blank line.
    auto text = out.joinIntoString ("\n").trimEnd();
    return text + "\n\n" + factoryMark + "\n\n" + presets;
}
} // namespace veltrane::presets
