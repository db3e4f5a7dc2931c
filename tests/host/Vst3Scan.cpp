// Lists the VST3 plug-ins that JUCE's VST3 hosting finds in the folders given (or where it
// looks by default), as a host's scan does: name, manufacturer, version and file, one line
// each, tab-separated. tools/package-check.sh finds the installed package's plug-ins with it.
//   vst3_scan [FOLDER...]

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::FileSearchPath folders;
    for (int i = 1; i < argc; ++i)
        folders.add (juce::File (juce::String (argv[i])));
    if (argc == 1)
        folders = format.getDefaultLocationsToSearch();

    int found = 0;
    for (const auto& file : format.searchPathsForPlugins (folders, true, false))
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, file);
        for (const auto* type : types)
        {
            std::cout << type->name << '\t' << type->manufacturerName << '\t' << type->version << '\t' << file
                      << std::endl;
            ++found;
        }
    }
    return found > 0 ? 0 : 1;
}
