#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace veltrane
{
/** What the suite remembers for the user, in one file for every plug-in and format:
    $XDG_CONFIG_HOME/Veltrane/settings (~/.config/Veltrane/settings where it is not set).
    Read and written on the message thread, when an editor opens or the user changes a
    setting. */
struct SuiteSettings
{
    /** The zoom steps the editors offer, in percent. */
    static constexpr std::array<int, 5> zoomSteps { 100, 125, 150, 175, 200 };

    static juce::File file();
    /** The editors' zoom in percent: one of zoomSteps, 100 without a (readable) setting. */
    static int editorZoom();
    /** Remembers a zoom step; false (nothing written) for another value or an unwritable file. */
    static bool setEditorZoom (int percent);
};
} // namespace veltrane
