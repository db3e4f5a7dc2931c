/*
 * Finds the suite's built or installed bundles and loads them through JUCE's VST3 or LV2 hosting.
 * It also creates the same plug-in linked directly, reads a plug-in's own state and values out of
 * a hosted VST3 state, matches hosted parameters to the plug-in's own, and steps the message loop.
 * findBundles writes each location in the form describe expects: a bundle path for VST3, or a
 * folder and a URI joined by '|' for LV2. load chains describe and instantiate, which share one
 * static format object per format. describe also keeps a static list of the LV2 folders it has
 * already searched.
 */
#include "HostedPlugins.h"

#include "PluginRegistry.h"

#include <cstdlib>

namespace veltrane::testing
{
namespace
{
// Joined with a plug-in name after the '|' to form that plug-in's LV2 URI.
const char* uriBase = "https://veltrane.invalid/plugins/";

juce::File root()
{
    // An empty juce::File means no prefix is set; callers compare against juce::File().
    if (const char* prefix = std::getenv ("VELTRANE_PLUGIN_PREFIX"))
        return juce::File (prefix);
    return {};
}

juce::AudioPluginFormat& formatFor (const std::string& name)
{
    // One format object per process: the LV2 world scans its paths once.
    static juce::VST3PluginFormat vst3;
    static juce::LV2PluginFormat lv2;
    // Any name other than "VST3" gets the LV2 format.
    if (name == "VST3")
        return vst3;
    return lv2;
}
} // namespace

std::vector<Bundle> findBundles()
{
    std::vector<Bundle> result;
    // Up to two Bundles per registered plug-in, and each only if its bundle directory exists.
    for (auto& entry : veltrane::registeredPlugins())
    {
        const std::string name = entry.name;
        juce::File vst3, lv2;
        if (root() != juce::File())
        {
            vst3 = root().getChildFile ("lib/vst3/" + name + ".vst3");
            lv2 = root().getChildFile ("lib/lv2/" + name + ".lv2");
        }
        else
        {
            // VELTRANE_BUILD_DIR and VELTRANE_BUILD_CONFIG are compile-time macros; the config
            // string is a literal concatenated onto the path.
            const juce::File artefacts =
                juce::File (VELTRANE_BUILD_DIR)
                    .getChildFile ("plugins/" + name + "/" + name + "_artefacts/" VELTRANE_BUILD_CONFIG);
            vst3 = artefacts.getChildFile ("VST3/" + name + ".vst3");
            lv2 = artefacts.getChildFile ("LV2/" + name + ".lv2");
        }
        if (vst3.isDirectory())
            result.push_back ({ name, "VST3", vst3.getFullPathName().toStdString() });
        // The parent folder is the search path and the URI names the plug-in; describe splits them
        // again at '|'.
        if (lv2.isDirectory())
            result.push_back (
                { name, "LV2", lv2.getParentDirectory().getFullPathName().toStdString() + "|" + uriBase + name });
    }
    return result;
}

std::unique_ptr<juce::PluginDescription> describe (const Bundle& bundle, juce::String& error)
{
    auto& format = formatFor (bundle.format);
    juce::String identifier = bundle.location;
    if (bundle.format == "LV2")
    {
        // parts[0] is the folder and parts[1] is the URI.
        const auto parts = juce::StringArray::fromTokens (bundle.location, "|", "");
        static juce::StringArray scanned;
        // Static, so each folder is searched only once per process.
        if (! scanned.contains (parts[0]))
        {
            // The search is recursive.
            format.searchPathsForPlugins (juce::FileSearchPath (parts[0]), true, false);
            scanned.add (parts[0]);
        }
        identifier = parts[1];
    }
    juce::OwnedArray<juce::PluginDescription> types;
    // For VST3 the identifier is the bundle path, and for LV2 it is the URI.
    format.findAllTypesForFile (types, identifier);
    if (types.isEmpty())
    {
        error = "no plug-in found in " + identifier;
        return nullptr;
    }
    // Only the first type found is copied and returned.
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (const Bundle& bundle,
                                                        const juce::PluginDescription& description, double rate,
                                                        int block, juce::String& error)
{
    // Any failure message is written into error.
    return formatFor (bundle.format).createInstanceFromDescription (description, rate, block, error);
}

std::unique_ptr<juce::AudioPluginInstance> load (const Bundle& bundle, double rate, int block, juce::String& error)
{
    const auto description = describe (bundle, error);
    return description != nullptr ? instantiate (bundle, *description, rate, block, error) : nullptr;
}

juce::File vst3PresetFolder (const std::string& plugin)
{
    // Under the prefix when one is set, otherwise under the build directory.
    const auto base = root() != juce::File() ? root().getChildFile ("share/vst3/presets")
                                             : juce::File (VELTRANE_BUILD_DIR).getChildFile ("presets/vst3");
    return base.getChildFile ("Veltrane/++" + plugin);
}

std::unique_ptr<juce::AudioProcessor> createDirect (const std::string& plugin)
{
    for (auto& entry : veltrane::registeredPlugins())
        if (plugin == entry.name)
            return entry.create();
    // Returns nullptr when no registered name matches.
    return nullptr;
}

std::string bundleName (const Bundle& b) { return b.plugin + "_" + b.format; }
} // namespace veltrane::testing

namespace veltrane::testing
{
std::optional<juce::MemoryBlock> pluginStateFromHostState (juce::AudioPluginInstance& hosted)
{
    juce::MemoryBlock saved;
    hosted.getStateInformation (saved);
    // Only a JUCE binary XML state tagged VST3PluginState yields bytes; any other state gives
    // nothing.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return std::nullopt;
    auto* component = xml->getChildByName ("IComponent");
    if (component == nullptr)
        return std::nullopt;
    juce::MemoryBlock bytes;
    // The IComponent element's text is base64-encoded.
    if (! bytes.fromBase64Encoding (component->getAllSubText()))
        return std::nullopt;
    return bytes;
}

std::optional<std::vector<float>> pluginValuesFromHostState (juce::AudioPluginInstance& hosted,
                                                             const std::string& plugin)
{
    const auto state = pluginStateFromHostState (hosted);
    if (! state)
        return std::nullopt;
    const auto& bytes = *state;
    auto direct = createDirect (plugin);
    // A value no state can hold marks parameters the state did not set.
    for (auto* p : direct->getParameters())
        p->setValue (-12345.0f);
    // The state is restored over the sentinel written to every parameter just above.
    direct->setStateInformation (bytes.getData(), (int) bytes.getSize());
    std::vector<float> values;
    for (auto* p : direct->getParameters())
        values.push_back (p->getValue());
    // Only the first parameter is checked: if it still holds the sentinel, the state is treated as
    // having set nothing.
    if (! values.empty() && values[0] == -12345.0f)
        return std::nullopt;
    return values;
}

juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioProcessor& p, juce::AudioProcessor& reference)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* mine : reference.getParameters())
    {
        // Each parameter of the reference must be a HostedAudioProcessorParameter so that its ID
        // can be read.
        const auto id = dynamic_cast<juce::HostedAudioProcessorParameter*> (mine)->getParameterID();
        // By its ID where the host's parameter carries it, else the first of that name not yet
        // taken (tonalith names two parameters alike; the formats keep their order).
        juce::AudioProcessorParameter* match = nullptr;
        for (auto* param : p.getParameters())
        {
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param);
            // A parameter qualifies by having the same name (compared up to 100 characters) and
            // not yet being taken. The first one that qualifies is kept unless a later one's
            // hosted ID ends with the reference's ID.
            if (param->getName (100) == mine->getName (100) && ! result.contains (param)
                && (match == nullptr || (hosted != nullptr && hosted->getParameterID().endsWith (id))))
                match = param;
        }
        // This is nullptr when no hosted parameter has the same name.
        result.add (match);
    }
    return result;
}
} // namespace veltrane::testing

namespace juce
{
// The message loop's own single step, as JUCE's Linux plug-in message thread uses it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace veltrane::testing
{
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void drainMessages (int limitMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMilliseconds;
    // Stops at the first empty queue or at the time limit, whichever comes first.
    while (juce::Time::getMillisecondCounter() < end && juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace veltrane::testing
