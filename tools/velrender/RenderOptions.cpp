/*
 * Turns velrender's command line into a RenderOptions. argumentsFromBytes first checks that every
 * raw argument is UTF-8 text, then parseOptions reads flags and positional names into the struct.
 * usage builds the help text with the registered plug-ins' names filled in. parseOptions checks
 * each value's form and range as it reads it, but leaves checks that need the plug-in, such as
 * parameter names or layer counts, to the renderer. Each failure returns an empty optional and a
 * message in error.
 */
#include "RenderOptions.h"

#include "PluginRegistry.h"

namespace velrender
{
namespace
{
bool parseNumber (const juce::String& text, double& out)
{
    // Trimming lets " 0.5 " pass, while text that is empty after trimming fails before strtod is
    // called.
    const auto t = text.trim();
    if (t.isEmpty())
        return false;
    const char* begin = t.toRawUTF8();
    char* end = nullptr;
    out = std::strtod (begin, &end);
    // Accepts only when strtod consumes the whole trimmed text and the result is finite. "12abc",
    // "nan" and "inf" fail, while "1e3" and "-0.5" pass.
    return end != begin && *end == '\0' && std::isfinite (out);
}

/** The registered plug-ins' names: "a, b or c". */
juce::String pluginNames()
{
    juce::StringArray names;
    for (const auto& p : veltrane::registeredPlugins())
        names.add (p.name);
    // With one name the result is that name alone. With none, the out-of-range index gives JUCE's
    // empty string, remove does nothing and the result is empty. Three names give "a, b or c".
    const auto last = names[names.size() - 1];
    names.remove (names.size() - 1);
    return names.isEmpty() ? last : names.joinIntoString (", ") + " or " + last;
}

/** The usage text, {plugins} standing for the plug-ins' names. */
const char* usageText()
{
    // The {plugins} placeholder on the PLUGIN line is filled in by usage().
    return "usage: velrender PLUGIN [options] [INPUT] OUTPUT\n"
           "  PLUGIN             {plugins}\n"
           "  INPUT              a sound file (WAV, AIFF, FLAC, Ogg, MP3, ... as libsndfile\n"
           "                     reads them); omitted: a generated demo signal\n"
           "  OUTPUT             the WAV file to write, or FLAC when it ends in .flac\n"
           "options:\n"
           "  --set NAME=VALUE   parameter in its own units, as the editor shows it\n"
           "  --norm NAME=VALUE  parameter as a normalized value (0..1)\n"
           "                     NAME may also be the parameter's index\n"
           "  --list             print the parameters and exit\n"
           "  --preset NAME      start from a factory preset (--set and --norm apply on top)\n"
           "  --list-presets     print the factory presets and exit\n"
           "  --state FILE       load a state saved by the plug-in\n"
           "  --save-state FILE  write the state after the render\n"
           "  --midi FILE.mid    feed a MIDI file\n"
           "  --tempo BPM        host tempo\n"
           "  --layer-file N=PATH  load a sound file into layer N (revolva)\n"
           "  --tail SECONDS     render past the end of the input (default: the tail the\n"
           "                     plug-in reports once the input is in, at most 30 s)\n"
           "  --compensate       remove the reported latency from the output\n"
           "  --block N          host block size (default 512)\n"
           "  --rate R           output sample rate; the input is resampled\n"
           "  --float            write 32-bit float instead of 24-bit (WAV only)\n"
           "  --dry              write the input (or the generated signal) unprocessed\n";
}
} // namespace

juce::String usage() { return juce::String (usageText()).replace ("{plugins}", pluginNames()); }

std::optional<juce::StringArray> argumentsFromBytes (const std::vector<std::string>& args, juce::String& error)
{
    juce::StringArray text;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // An embedded NUL would cut the string short, so it is refused along with bytes that are
        // not UTF-8; the message counts arguments from 1.
        if (a.find ('\0') != std::string::npos || ! juce::CharPointer_UTF8::isValidString (a.data(), (int) a.size()))
        {
            error = "argument " + juce::String ((int) i + 1) + " is not valid UTF-8 text";
            return std::nullopt;
        }
        text.add (juce::String::fromUTF8 (a.data(), (int) a.size()));
    }
    return text;
}

std::optional<RenderOptions> parseOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions o;
    juce::StringArray positional;
    // Takes the next argument as the flag's value by advancing the loop index, so that value is
    // never read as a flag or a positional name. A flag given last fails.
    auto needValue = [&] (int& i, const juce::String& flag, juce::String& value) {
        if (i + 1 >= args.size())
        {
            error = flag + " needs a value";
            return false;
        }
        value = args[++i];
        return true;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        juce::String v;
        if (a == "--list")
            o.list = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--preset")
        {
            if (! needValue (i, a, v))
                return std::nullopt;
            o.preset = v;
        }
        else if (a == "--float")
            o.floatOutput = true;
        else if (a == "--compensate")
            o.compensate = true;
        else if (a == "--dry")
            o.dry = true;
        else if (a == "--set" || a == "--norm" || a == "--layer-file")
        {
            if (! needValue (i, a, v))
                return std::nullopt;
            const int eq = v.indexOfChar ('=');
            // eq <= 0 covers both a missing '=' (index -1) and an empty name such as "=5".
            if (eq <= 0)
            {
                error = a + " takes NAME=VALUE, not \"" + v + "\"";
                return std::nullopt;
            }
            const auto name = v.substring (0, eq).trim();
            // The value is not trimmed and keeps any later '=', so a --layer-file path may contain
            // spaces or '='.
            const auto valueText = v.substring (eq + 1);
            if (a == "--layer-file")
            {
                // Only whole numbers no bigger than a million in size pass, keeping the int cast
                // in range. Whether the layer exists is checked once the plug-in is known.
                double n = 0;
                // (numbers past int's range would not convert)
                if (! parseNumber (name, n) || n != std::floor (n) || std::fabs (n) > 1.0e6)
                {
                    error = "--layer-file needs a layer number, not \"" + name + "\"";
                    return std::nullopt;
                }
                // Kept 1-based as typed; the renderer subtracts one.
                o.layerFiles.emplace_back ((int) n, valueText);
                continue;
            }
            double value = 0;
            if (! parseNumber (valueText, value))
            {
                error = "cannot read the value \"" + valueText + "\" of " + name;
                return std::nullopt;
            }
            // The value is narrowed to float. --norm values are not range-checked here, and a name
            // may also be an index, resolved later.
            o.assignments.push_back ({ name, (float) value, a == "--norm" });
        }
        else if (a == "--state" || a == "--save-state" || a == "--midi")
        {
            // The nested conditional then picks which of the three path fields receives the value.
            if (! needValue (i, a, v))
                return std::nullopt;
            (a == "--state" ? o.stateFile : a == "--midi" ? o.midiFile : o.saveStateFile) = v;
        }
        else if (a == "--block" || a == "--rate" || a == "--tail" || a == "--tempo")
        {
            if (! needValue (i, a, v))
                return std::nullopt;
            double x = 0;
            if (! parseNumber (v, x))
            {
                error = "cannot read the value \"" + v + "\" of " + a;
                return std::nullopt;
            }
            if (a == "--block")
            {
                // 256 passes, while 256.5, 0 and 65537 fail.
                if (x < 1 || x > 65536 || x != std::floor (x))
                {
                    error = "--block must be a whole number of samples from 1 to 65536";
                    return std::nullopt;
                }
                o.blockSize = (int) x;
            }
            else if (a == "--rate")
            {
                if (x < 8000 || x > 768000)
                {
                    error = "--rate must be between 8000 and 768000 Hz";
                    return std::nullopt;
                }
                // The rate is not checked against the input's own rate here; the renderer
                // resamples only when they differ.
                o.rate = x;
            }
            else if (a == "--tail")
            {
                if (x < 0 || x > 3600)
                {
                    error = "--tail must be between 0 and 3600 seconds";
                    return std::nullopt;
                }
                o.tailSeconds = x;
            }
            else
            {
                // 0 is refused here, although the field's default of 0 means no play head; only
                // leaving --tempo out gives that.
                if (x <= 0 || x > 1000)
                {
                    error = "--tempo must be above 0 and at most 1000 bpm";
                    return std::nullopt;
                }
                o.tempo = x;
            }
        }
        else if (a.startsWith ("--"))
        {
            // Only words starting with "--" are options, so "-" or "-x" falls through as a
            // positional name.
            error = "unknown option " + a;
            return std::nullopt;
        }
        else
            positional.add (a);
    }

    if (positional.isEmpty())
    {
        error = "no plug-in given";
        return std::nullopt;
    }
    // The first positional name is always the plug-in, wherever it stands among the options.
    o.plugin = positional[0];
    positional.remove (0);
    // The listing modes need no files, and any further names are ignored.
    if (o.list || o.listPresets)
        return o;
    // One name is the output, with the demo signal as input; two are input then output; zero or
    // three or more fail.
    if (positional.size() == 1)
        o.output = positional[0];
    else if (positional.size() == 2)
    {
        o.input = positional[0];
        o.output = positional[1];
    }
    else
    {
        error = positional.isEmpty() ? "no output file given" : "too many file names";
        return std::nullopt;
    }
    return o;
}
} // namespace velrender
