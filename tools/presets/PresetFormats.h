#pragma once

#include <juce_core/juce_core.h>

namespace veltrane::presets
{
/** The bytes JUCE's VST3 wrapper hands a host as its component state: the plug-in's own
    state, then eight zero bytes, the wrapper's private data (a value tree holding the
    bypass switch, off), that data's size and the text "JUCEPrivateData". Its setState
    takes the same bytes back. */
juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& pluginState);

/** A .vstpreset file: the header ("VST3", version 1, the processor component's class id as
    32 hex digits, the offset of the chunk list), the component state as the "Comp" chunk,
    and the chunk list. */
juce::MemoryBlock vstPresetFile (const juce::String& classId, const juce::MemoryBlock& componentState);

/** The class id of a JUCE VST3 plug-in's processor component, as .vstpreset files write it:
    the wrapper's two fixed words, then the manufacturer and plug-in codes. */
juce::String vst3ComponentClassId (const juce::String& manufacturerCode, const juce::String& pluginCode);

/** One LV2 preset for a manifest: a pset:Preset with its label, its description as the
    comment (hosts show it; Ardour files a preset with a comment as a factory preset, which
    its users cannot overwrite or delete) and the plug-in's state as JUCE's LV2 wrapper
    stores it (the property <plugin URI>:StateString, a string holding the state bytes in
    JUCE's own base64 form). */
juce::String lv2PresetTurtle (const juce::String& pluginUri, const juce::String& presetName,
                              const juce::String& description, const juce::MemoryBlock& pluginState);

/** A manifest without the presets JUCE's helper declares for its programs and without the
    factory presets of an earlier run, followed by `presets`. */
juce::String manifestWithPresets (const juce::String& manifest, const juce::String& presets);
} // namespace veltrane::presets
