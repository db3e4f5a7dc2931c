// Build step: turns a plug-in's factory preset text into the plug-in's own saved states (a
// fresh processor with the preset's values and name, as getStateInformation writes it) and
// writes them as VST3 preset files and as the presets of the LV2 bundle's manifest.
#include "PluginRegistry.h"
#include "PresetFormats.h"
#include "VeltraneProcessor.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "veltrane_presets: " << message << "\n";
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.size() != 6)
        return fail ("usage: veltrane_presets PLUGIN PRESET_TEXT VST3_CLASS_ID VST3_DIR LV2_URI LV2_MANIFEST");
    const auto& plugin = args[0];
    const juce::File textFile (args[1]), vst3Dir (args[3]), manifestFile (args[5]);
    const auto& classId = args[2];
    const auto& uri = args[4];

    const veltrane::RegisteredPlugin* entry = nullptr;
    for (auto& p : veltrane::registeredPlugins())
        if (plugin == p.name)
            entry = &p;
    if (entry == nullptr)
        return fail ("unknown plug-in " + plugin);

    // The text on disk, checked here so that a fault stops the build with its line.
    juce::String error;
    auto probe = entry->create();
    auto& processor = dynamic_cast<veltrane::VeltraneProcessor&> (*probe);
    const auto presets = veltrane::FactoryPresetText::parse (textFile.loadFileAsString(), processor, error);
    if (error.isNotEmpty())
        return fail (textFile.getFullPathName() + ", " + error);
    if (presets.empty())
        return fail (textFile.getFullPathName() + " holds no preset");
    // The plug-in carries the text it was built with; the files must say the same.
    if (processor.factoryPresets().size() != presets.size())
        return fail (plugin + " was built with other presets than " + textFile.getFullPathName());

    if (! vst3Dir.deleteRecursively() || ! vst3Dir.createDirectory())
        return fail ("cannot write " + vst3Dir.getFullPathName());
    juce::String turtle;
    for (const auto& preset : presets)
    {
        auto fresh = entry->create();
        auto& p = dynamic_cast<veltrane::VeltraneProcessor&> (*fresh);
        const auto values = veltrane::FactoryPresetText::values (preset, p, error);
        if (values.empty())
            return fail (preset.name + ": " + error);
        for (int i = 0; i < p.getNumParameters(); ++i)
            p.setParameter (i, values[(size_t) i]);
        p.setPresetName (preset.name);
        juce::MemoryBlock state;
        p.getStateInformation (state);

        const auto file = veltrane::presets::vstPresetFile (classId, veltrane::presets::vst3ComponentState (state));
        if (! vst3Dir.getChildFile (preset.name + ".vstpreset").replaceWithData (file.getData(), file.getSize()))
            return fail ("cannot write " + vst3Dir.getChildFile (preset.name + ".vstpreset").getFullPathName());
        turtle << veltrane::presets::lv2PresetTurtle (uri, preset.name, preset.description, state);
    }

    if (! manifestFile.existsAsFile())
        return fail ("no LV2 manifest at " + manifestFile.getFullPathName());
    const auto manifest = veltrane::presets::manifestWithPresets (manifestFile.loadFileAsString(), turtle);
    if (! manifestFile.replaceWithText (manifest))
        return fail ("cannot write " + manifestFile.getFullPathName());
    return 0;
}
