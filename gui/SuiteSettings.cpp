/*
 * Finds the one settings file shared by every plug-in and keeps the editor zoom in it as XML
 * properties, accepting only a listed zoom step when reading or writing.
 */
#include "SuiteSettings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstdlib>

namespace veltrane
{
namespace
{
const char* zoomKey = "editorZoom";

bool isZoomStep (int percent)
{
    return std::find (SuiteSettings::zoomSteps.begin(), SuiteSettings::zoomSteps.end(), percent)
           != SuiteSettings::zoomSteps.end();
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = -1; // written at once, by setEditorZoom
    return o;
}
} // namespace

juce::File SuiteSettings::file()
{
    const char* xdg = std::getenv ("XDG_CONFIG_HOME");
    // An unset or relative XDG_CONFIG_HOME falls back to .config in the home directory.
    const juce::File base =
        xdg != nullptr && juce::File::isAbsolutePath (xdg)
            ? juce::File (xdg)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("Veltrane").getChildFile ("settings");
}

int SuiteSettings::editorZoom()
{
    const auto f = file();
    // A missing file gives 100 without creating anything.
    if (! f.existsAsFile())
        return 100;
    juce::PropertiesFile settings (f, options());
    const int percent = settings.getIntValue (zoomKey, 100);
    // A stored value that is no zoom step, e.g. 130, reads as 100.
    return isZoomStep (percent) ? percent : 100;
}

bool SuiteSettings::setEditorZoom (int percent)
{
    if (! isZoomStep (percent))
        return false;
    const auto f = file();
    // Creates the Veltrane directory and any missing parents; an existing directory passes.
    if (! f.getParentDirectory().createDirectory())
        return false;
    juce::PropertiesFile settings (f, options());
    settings.setValue (zoomKey, percent);
    return settings.save();
}
} // namespace veltrane
