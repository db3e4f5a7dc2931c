/*
 * Checks, for each built bundle, that every factory preset a host can load gives exactly the
 * parameter values the reference processor lists for it. For LV2, each program JUCE's host offers
 * is selected, the plug-in's state is pulled out of the host's saved state, and it is restored
 * into a directly linked processor whose values and preset name are compared. For VST3, each
 * .vstpreset file is applied through the VST3 client extension and the values are read back from
 * the host's state. Values are compared bit for bit.
 */
#include "HostedPlugins.h"
#include "VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace veltrane::testing;

namespace veltrane::testing
{
void PrintTo (const Bundle& b, std::ostream* os) { *os << bundleName (b); }
} // namespace veltrane::testing

namespace
{
class PresetHost : public ::testing::TestWithParam<Bundle>
{
};

/** The plug-in's state inside what JUCE's LV2 host saves: the wrapper keeps it under
    <plugin URI>:StateString, in JUCE's base64 form. */
std::optional<juce::MemoryBlock> lv2PluginState (juce::AudioPluginInstance& hosted)
{
    juce::MemoryBlock saved;
    hosted.getStateInformation (saved);
    const auto text = saved.toString();
    // The state is the first quoted text after the key. A missing key or invalid base64 gives
    // nullopt.
    const int at = text.indexOf (":StateString>");
    if (at < 0)
        return std::nullopt;
    const auto quoted =
        text.substring (at).fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (quoted))
        return std::nullopt;
    return state;
}

/** The values and preset name a state gives the plug-in linked directly. */
std::pair<std::vector<float>, juce::String> restored (const std::string& plugin, const juce::MemoryBlock& state)
{
    auto direct = createDirect (plugin);
    auto& p = dynamic_cast<veltrane::VeltraneProcessor&> (*direct);
    for (auto* param : p.getParameters())
        param->setValue (-12345.0f); // a value no preset holds
    p.setStateInformation (state.getData(), (int) state.getSize());
    std::vector<float> values;
    for (int i = 0; i < p.getNumParameters(); ++i)
        values.push_back (p.getParameter (i));
    return { values, p.getPresetName() };
}

// memcmp compares bit patterns, so 0.0 and -0.0 differ, unlike with EXPECT_EQ.
void expectSameBits (const std::vector<float>& actual, const std::vector<float>& expected, const juce::String& preset)
{
    ASSERT_EQ (actual.size(), expected.size()) << preset;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (std::memcmp (&actual[i], &expected[i], sizeof (float)), 0)
            << preset << ": parameter " << i << " is " << actual[i] << ", its text says " << expected[i];
}
} // namespace

TEST_P (PresetHost, EveryFactoryPresetGivesTheValuesOfItsText)
{
    const auto& bundle = GetParam();
    juce::String error;
    auto hosted = load (bundle, 48000.0, 512, error);
    ASSERT_NE (hosted, nullptr) << error;
    auto direct = createDirect (bundle.plugin);
    auto& reference = dynamic_cast<veltrane::VeltraneProcessor&> (*direct);
    const auto& presets = reference.factoryPresets();
    // Each plug-in must ship at least eight factory presets.
    ASSERT_GE (presets.size(), 8u);

    if (bundle.format == "LV2")
    {
        // JUCE's LV2 host offers the manifest's presets as programs: the factory presets only.
        ASSERT_EQ (hosted->getNumPrograms(), (int) presets.size());
        juce::StringArray offered, expected;
        for (int i = 0; i < hosted->getNumPrograms(); ++i)
            offered.add (hosted->getProgramName (i));
        for (const auto& p : presets)
            expected.add (p.name);
        // Both lists are sorted, so the host's program order does not matter.
        offered.sort (false);
        expected.sort (false);
        EXPECT_EQ (offered, expected);
        for (int i = 0; i < hosted->getNumPrograms(); ++i)
        {
            const auto name = hosted->getProgramName (i);
            int index = 0;
            // Maps the program name back to its preset index, because program order may differ
            // from the factory list.
            while (index < (int) presets.size() && presets[(size_t) index].name != name)
                ++index;
            ASSERT_LT (index, (int) presets.size()) << name;
            // Selecting the program makes the host apply the preset before its state is read.
            hosted->setCurrentProgram (i);
            const auto state = lv2PluginState (*hosted);
            ASSERT_TRUE (state.has_value()) << name;
            const auto [values, presetName] = restored (bundle.plugin, *state);
            expectSameBits (values, reference.factoryPresetValues (index), name);
            EXPECT_EQ (presetName, name);
        }
        return;
    }

    // VST3: each preset file, loaded as a host loads a .vstpreset.
    const auto folder = vst3PresetFolder (bundle.plugin);
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto file = folder.getChildFile (presets[i].name + ".vstpreset");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        // visitVST3Client runs only for a VST3 instance; otherwise loaded stays false and the
        // assertion fails.
        struct Loader : juce::ExtensionsVisitor
        {
            explicit Loader (const juce::MemoryBlock& b)
                : bytes (b)
            {
            }
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }
            const juce::MemoryBlock& bytes;
            bool loaded = false;
        } loader (bytes);
        hosted->getExtensions (loader);
        ASSERT_TRUE (loader.loaded) << file.getFullPathName();
        const auto values = pluginValuesFromHostState (*hosted, bundle.plugin);
        ASSERT_TRUE (values.has_value()) << presets[i].name;
        expectSameBits (*values, reference.factoryPresetValues ((int) i), presets[i].name);
    }
    // The folder, searched without subfolders, may hold no preset files beyond the factory set.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size(), (int) presets.size());
}

INSTANTIATE_TEST_SUITE_P (Bundles, PresetHost, ::testing::ValuesIn (findBundles()),
                          [] (const ::testing::TestParamInfo<Bundle>& p) { return bundleName (p.param); });
// Lets the suite pass when no bundles are found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (PresetHost);
