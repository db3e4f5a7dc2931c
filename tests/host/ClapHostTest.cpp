// Every installed .clap of the suite in a small CLAP host of the tests' own, on the same
// headers as the adapter: entry and factory, descriptor, ports, parameters and their texts
// (against what the VST3 build shows), state (against the VST3 build's bytes), latency and
// its restart. Processing, allocation and the editor: ClapProcessingTest.cpp.
#include "ClapHostedFixture.h"

#include <dlfcn.h>

using namespace veltrane::testing;

// Descriptor, ports and parameter info are checked against reference, the JUCE processor of the
// same plug-in.
TEST_P (ClapHosted, DescriptorPortsAndParameters)
{
    const auto& plugin = GetParam();
    const auto* d = instance->plugin->desc;
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, ("invalid.veltrane." + plugin).c_str());
    EXPECT_STREQ (d->name, ("++" + plugin).c_str());
    EXPECT_STREQ (d->vendor, "Veltrane");
    EXPECT_STREQ (d->version, VELTRANE_VERSION);
    EXPECT_GT (std::strlen (d->description), 10u);
    std::vector<std::string> features;
    // features is a null-terminated array, and a null list counts as empty.
    for (auto** f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    for (const char* wanted : { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO })
        EXPECT_NE (std::find (features.begin(), features.end(), wanted), features.end()) << wanted;
    // At least one feature beyond the two required ones names the kind of effect.
    EXPECT_GE (features.size(), 3u) << "the kind of effect is among the features";

    const auto* ports = instance->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    // Each direction has exactly one main stereo 32-bit port, whose in-place partner is port id 0.
    for (bool isInput : { true, false })
    {
        ASSERT_EQ (ports->count (instance->plugin, isInput), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (instance->plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_EQ (info.flags & CLAP_AUDIO_PORT_PREFERS_64BITS, 0u);
        EXPECT_EQ (info.in_place_pair, 0u);
    }

    const auto* notes = instance->extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    // A plug-in without the note-ports extension counts as having no note input.
    const uint32_t noteInputs = notes != nullptr ? notes->count (instance->plugin, true) : 0;
    EXPECT_EQ (noteInputs, reference->acceptsMidi() ? 1u : 0u);
    if (noteInputs == 1)
    {
        clap_note_port_info_t info {};
        ASSERT_TRUE (notes->get (instance->plugin, 0, true, &info));
        EXPECT_NE (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);
        EXPECT_EQ (info.preferred_dialect, (uint32_t) CLAP_NOTE_DIALECT_MIDI);
        EXPECT_EQ (notes->count (instance->plugin, false), 0u);
    }

    const auto* params = instance->params();
    ASSERT_NE (params, nullptr);
    // Ids must equal indices, which setValues and value() rely on.
    ASSERT_EQ ((int) params->count (instance->plugin), reference->getNumParameters());
    for (int i = 0; i < reference->getNumParameters(); ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (instance->plugin, (uint32_t) i, &info));
        EXPECT_EQ (info.id, (clap_id) i);
        EXPECT_EQ (juce::String (info.name), reference->getParameterName (i));
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        EXPECT_EQ (info.default_value, (double) reference->getParameterDefaultValue (i)) << info.name;
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << info.name;
        EXPECT_EQ (info.flags & CLAP_PARAM_IS_READONLY, 0u) << info.name;
        // The CLAP value must equal reference's current value, clamped to 0..1.
        EXPECT_EQ (instance->value ((clap_id) i), std::clamp ((double) reference->getParameter (i), 0.0, 1.0))
            << info.name;
    }
    clap_param_info_t beyond {};
    // An index equal to the count is one past the end, and id 9999 is taken to be unused; both
    // lookups must fail.
    EXPECT_FALSE (params->get_info (instance->plugin, params->count (instance->plugin), &beyond));
    double v = 0.0;
    EXPECT_FALSE (params->get_value (instance->plugin, 9999, &v));
}

TEST_P (ClapHosted, LibraryStaysLoadedWhenAHostUnloadsIt)
{
    // A scanning host loads and unloads every library; the next load would plan every
    // transform size again. A copy is a library this process has not loaded yet.
    juce::TemporaryFile copy (".clap");
    // A fresh path is a file the dynamic loader has not mapped, so dlopen loads a new image
    // instead of reusing ClapLibrary's.
    ASSERT_TRUE (juce::File (clapPath (GetParam())).copyFileTo (copy.getFile()));
    const auto path = copy.getFile().getFullPathName();
    void* library = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    dlclose (library);
    // /proc/self/maps lists every mapped file by path, so the test passes only if the image stays
    // mapped after its only dlclose.
    EXPECT_TRUE (juce::File ("/proc/self/maps").loadFileAsString().contains (path));
}

TEST_P (ClapHosted, EveryParameterTextRoundTripsAndIsTheTextTheVst3BuildShows)
{
    const auto* params = instance->params();
    auto vst3 = loadVst3 (GetParam());
    // vst3 is null when no VST3 build loads, and the parameter array is then empty.
    const auto vst3Params =
        vst3 != nullptr ? ownParameters (*vst3, *reference) : juce::Array<juce::AudioProcessorParameter*>();
    // A fixed seed gives the same values on every run.
    juce::Random random (11);
    for (int i = 0; i < reference->getNumParameters(); ++i)
    {
        // Each parameter gets eight fixed values, its default among them, plus eight random ones.
        std::vector<double> values { 0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0, reference->getParameterDefaultValue (i) };
        for (int k = 0; k < 8; ++k)
            values.push_back (random.nextFloat());
        for (double v : values)
        {
            char text[CLAP_NAME_SIZE] {};
            ASSERT_TRUE (params->value_to_text (instance->plugin, (clap_id) i, v, text, sizeof (text)));
            // A juce::Array returns nullptr for an index out of range, so the VST3 comparison is
            // skipped when no VST3 build is present.
            if (vst3Params[i] != nullptr)
            {
                EXPECT_EQ (juce::String (text), vst3Params[i]->getText ((float) v, 1024))
                    << reference->getParameterName (i) << " at " << v;
            }
            double back = -1.0;
            // The value read back may differ from v, but turning it into text again must give the
            // same text and stay within 0..1.
            ASSERT_TRUE (params->text_to_value (instance->plugin, (clap_id) i, text, &back))
                << reference->getParameterName (i) << " " << text;
            char again[CLAP_NAME_SIZE] {};
            ASSERT_TRUE (params->value_to_text (instance->plugin, (clap_id) i, back, again, sizeof (again)));
            EXPECT_STREQ (again, text) << reference->getParameterName (i) << " at " << v;
            EXPECT_GE (back, 0.0);
            EXPECT_LE (back, 1.0);
        }
        double untouched = 0.5;
        // "plenty" must not parse; whether untouched changes is not checked.
        EXPECT_FALSE (params->text_to_value (instance->plugin, (clap_id) i, "plenty", &untouched));
        // A short field gets a shortened text, never an overrun.
        char tiny[3] = { 'x', 'x', 'x' };
        ASSERT_TRUE (params->value_to_text (instance->plugin, (clap_id) i, 0.5, tiny, 3));
        EXPECT_EQ (tiny[2], '\0');
    }
}

TEST_P (ClapHosted, StateRoundTripsAcrossInstancesAndIsTheVst3BuildsBytes)
{
    juce::Random random (12);
    std::vector<double> values;
    for (int i = 0; i < reference->getNumParameters(); ++i)
        values.push_back (random.nextFloat());
    // The instance is inactive here, so the values are flushed on this main thread.
    instance->setValues (values);
    const auto saved = instance->saveState();
    ASSERT_FALSE (saved.empty());

    ClapInstance other (GetParam());
    ASSERT_TRUE (other.ok());
    ASSERT_TRUE (other.loadState (saved));
    // Loading must call params.rescan with the values flag.
    EXPECT_GT (other.valueRescans.load(), 0) << "the host is told to read the values again";
    // A second save of the loaded state must give identical bytes.
    EXPECT_EQ (other.saveState(), saved);
    // The values the same bytes give the processor linked directly (the state keeps one value
    // per name: tonalith's two "unknown" switches share one).
    auto restored = direct (GetParam());
    // The directly linked processor reads the same bytes, and each value the CLAP instance shows
    // must match it.
    restored->setStateInformation (saved.data(), (int) saved.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (other.value ((clap_id) i), (double) restored->getParameter ((int) i)) << i;

    // The same settings in the VST3 build save the same bytes.
    if (auto vst3 = loadVst3 (GetParam()))
    {
        const auto params = ownParameters (*vst3, *reference);
        for (int i = 0; i < params.size(); ++i)
            params[i]->setValueNotifyingHost ((float) values[(size_t) i]);
        const auto state = pluginStateFromHostState (*vst3);
        ASSERT_TRUE (state.has_value());
        // JUCE's VST3 wrapper adds its own data (bypass) after the plug-in's bytes.
        const std::string vst3Bytes (static_cast<const char*> (state->getData()), state->getSize());
        // The CLAP state must be a prefix of the VST3 state.
        EXPECT_EQ (vst3Bytes.substr (0, saved.size()), std::string (saved.begin(), saved.end()));
        // std::min keeps substr from throwing when the VST3 state is shorter than the CLAP one.
        const auto rest = vst3Bytes.substr (std::min (saved.size(), vst3Bytes.size()));
        EXPECT_TRUE (rest.empty() || rest.find ("JUCEPrivateData") != std::string::npos);
    }

    // Bad states leave the plug-in as it was, and it keeps processing.
    std::vector<std::vector<uint8_t>> bad;
    // The bad states are an empty one, the first half of a good one, 3000 random bytes, and the
    // state of the first other installed plug-in, if any.
    bad.emplace_back();
    bad.emplace_back (saved.begin(), saved.begin() + (long) saved.size() / 2);
    std::vector<uint8_t> garbage (3000);
    for (auto& b : garbage)
        b = (uint8_t) random.nextInt (256);
    bad.push_back (garbage);
    for (const auto& name : findClapPlugins())
        if (name != GetParam())
        {
            ClapInstance foreign (name);
            bad.push_back (foreign.saveState());
            break;
        }
    for (const auto& b : bad)
    {
        // Whether the load reports failure is not checked; only an unchanged saved state counts.
        other.loadState (b);
        EXPECT_EQ (other.saveState(), saved);
    }
    ASSERT_TRUE (other.activate (48000.0, 512));
    Buffers buffers (512);
    ClapEvents none, out;
    bool finite = true;
    // All 16 blocks run in one audio-thread call, so start_processing happens once.
    other.onAudioThread ([&] {
        for (int block = 0; block < 16; ++block)
        {
            buffers.noise (random, 512);
            buffers.prepare (false);
            other.process (buffers.inputs, buffers.outputs, 512, none, out);
            finite = finite && buffers.finite (512);
        }
    });
    EXPECT_TRUE (finite);
    EXPECT_TRUE (other.wrongThreadCalls().empty());
}

TEST_P (ClapHosted, LatencyIsReportedAndAChangeGoesThroughARestart)
{
    const auto* latency = instance->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ ((int) latency->get (instance->plugin), reference->getReportedLatency());
    // The block size is 100 here, and reference is prepared the same way so the two latencies are
    // comparable.
    ASSERT_TRUE (instance->activate (48000.0, 100));
    reference->prepareToPlay (48000.0, 100);
    const int before = (int) latency->get (instance->plugin);
    EXPECT_EQ (before, reference->getReportedLatency());

    // For this one plug-in, whose default path only delays the signal, an impulse measures the
    // latency.
    if (GetParam() == "quorrel")
    {
        // Its default path is an identity delayed by the reported latency.
        Buffers buffers (100);
        ClapEvents none, out;
        // 120 blocks of 100 cover 12000 samples, and sample 3333 falls in the block starting at
        // 3300 at offset 33. With a latency of 1024, the peak would be at 4357.
        const int impulseAt = 3333;
        int peakAt = -1;
        float peak = 0.0f;
        instance->onAudioThread ([&] {
            for (int start = 0; start < 12000; start += 100)
            {
                buffers.silence();
                if (impulseAt >= start && impulseAt < start + 100)
                    buffers.in[0][(size_t) (impulseAt - start)] = 1.0f;
                buffers.prepare (true);
                instance->process (buffers.inputs, buffers.outputs, 100, none, out);
                for (int i = 0; i < 100; ++i)
                    if (std::abs (buffers.outputs[0][i]) > peak)
                    {
                        peak = std::abs (buffers.outputs[0][i]);
                        peakAt = start + i;
                    }
            }
        });
        EXPECT_EQ (peakAt - impulseAt, before);
        EXPECT_GT (before, 0);
    }

    // A new transform size changes the latency of the plug-ins that have one: asked for on the
    // main thread through a restart, told while inactive, fixed while active.
    const int bands = indexOf (*reference, "bands");
    // reference is run for 40 blocks so its new band setting settles and it reports the latency
    // that setting gives.
    reference->setParameter (bands, 0.95f);
    {
        juce::AudioBuffer<float> b (2, 100);
        juce::MidiBuffer midi;
        for (int k = 0; k < 40; ++k)
        {
            b.clear();
            reference->processBlock (b, midi);
        }
    }
    const int expected = reference->getReportedLatency();
    Buffers buffers (100);
    ClapEvents events, none, out;
    // The change arrives at sample 37 of the first block only; later blocks get no events.
    events.paramValue (37, (clap_id) bands, 0.95);
    juce::Random random (13);
    auto run = [&] (int blocks) {
        instance->onAudioThread ([&] {
            for (int b = 0; b < blocks; ++b)
            {
                buffers.noise (random, 100);
                buffers.prepare (false);
                instance->process (buffers.inputs, buffers.outputs, 100, b == 0 ? events : none, out);
            }
        });
    };
    run (40);
    // When the setting leaves the latency as it was, no restart may be requested within the limit
    // of 300.
    if (expected == before)
    {
        EXPECT_FALSE (serviceUntil (
            *instance, [&] { return instance->restartRequests.load() > 0; }, 300));
        return;
    }
    // While still active, the plug-in must go on reporting the old latency.
    EXPECT_EQ ((int) latency->get (instance->plugin), before) << "fixed while active";
    const int changesBefore = instance->latencyChanges.load();
    ASSERT_TRUE (serviceUntil (*instance, [&] { return instance->restartRequests.load() > 0; }));
    // A predicate that never holds runs the service loop to its limit of 100, so the restart
    // (deactivate, then activate) and the latency notice it brings both happen.
    serviceUntil (
        *instance, [] { return false; }, 100); // the restart itself
    EXPECT_TRUE (instance->isActive());
    EXPECT_EQ ((int) latency->get (instance->plugin), expected);
    EXPECT_GT (instance->latencyChanges.load(), changesBefore);
    // Two more blocks confirm that processing works after the restart.
    run (2);
}

// One test per installed plug-in, named after it.
INSTANTIATE_TEST_SUITE_P (Installed, ClapHosted, ::testing::ValuesIn (findClapPlugins()),
                          [] (const ::testing::TestParamInfo<std::string>& p) { return p.param; });
// A build with no .clap files found gives no instances, and that is not an error.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (ClapHosted);
