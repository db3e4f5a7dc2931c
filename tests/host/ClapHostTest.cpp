// Every installed .clap of the suite in a small CLAP host of the tests' own, on the same
// headers as the adapter: entry and factory, descriptor, ports, parameters and their texts
// (against what the VST3 build shows), state (against the VST3 build's bytes), latency and
// its restart, processing at every common rate and block size with automation, notes and
// transport, non-finite input, allocation on the audio thread, values the processing sets
// reaching the host, and the editor in an X11 window of the host's.
#include "AllocationCounter.h"
#include "ClapHost.h"
#include "HostedPlugins.h"
#include "TestDisplay.h"
#include "VeltraneProcessor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace veltrane::testing;

namespace
{
/** Stereo buffers for the host's side of process; input and output apart or one. */
struct Buffers
{
    explicit Buffers (uint32_t frames)
        : in (2, std::vector<float> (frames)),
          out (2, std::vector<float> (frames))
    {
    }
    float* inputs[2] {};
    float* outputs[2] {};
    std::vector<std::vector<float>> in, out;

    void prepare (bool inPlace)
    {
        for (int c = 0; c < 2; ++c)
        {
            inputs[c] = in[(size_t) c].data();
            outputs[c] = inPlace ? in[(size_t) c].data() : out[(size_t) c].data();
        }
    }
    void noise (juce::Random& random, uint32_t frames)
    {
        for (auto& channel : in)
            for (uint32_t i = 0; i < frames; ++i)
                channel[i] = random.nextFloat() * 2.0f - 1.0f;
    }
    void silence()
    {
        for (auto& channel : in)
            std::fill (channel.begin(), channel.end(), 0.0f);
    }
    bool finite (uint32_t frames) const
    {
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                if (! std::isfinite (outputs[c][i]))
                    return false;
        return true;
    }
};

std::unique_ptr<veltrane::VeltraneProcessor> direct (const std::string& plugin)
{
    auto p = createDirect (plugin);
    return std::unique_ptr<veltrane::VeltraneProcessor> (dynamic_cast<veltrane::VeltraneProcessor*> (p.release()));
}

int indexOf (juce::AudioProcessor& p, const juce::String& name)
{
    for (int i = 0; i < p.getParameters().size(); ++i)
        if (p.getParameters()[i]->getName (100) == name)
            return i;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const std::string& plugin)
{
    for (auto& bundle : findBundles())
        if (bundle.plugin == plugin && bundle.format == "VST3")
        {
            juce::String error;
            auto p = load (bundle, 48000.0, 512, error);
            EXPECT_NE (p, nullptr) << error;
            return p;
        }
    return nullptr;
}

/** Waits until `done` holds, doing the host's main-thread duties meanwhile. */
template <typename Condition>
bool serviceUntil (ClapInstance& p, Condition done, int milliseconds = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        p.serviceMainThread();
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

const clap_event_param_value_t* lastValueFor (const ClapEvents& events, clap_id id)
{
    const clap_event_param_value_t* found = nullptr;
    for (uint32_t i = 0; i < events.size(); ++i)
        if (events.at (i)->type == CLAP_EVENT_PARAM_VALUE
            && reinterpret_cast<const clap_event_param_value_t*> (events.at (i))->param_id == id)
            found = reinterpret_cast<const clap_event_param_value_t*> (events.at (i));
    return found;
}

class ClapHosted : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        prepareDisplayForWindows(); // before the plug-in's JUCE opens the display
        instance = std::make_unique<ClapInstance> (GetParam());
        ASSERT_TRUE (instance->ok()) << instance->error;
        reference = direct (GetParam());
        ASSERT_NE (reference, nullptr);
    }
    void TearDown() override
    {
        if (instance != nullptr)
        {
            EXPECT_EQ (instance->wrongThreadCalls(), std::vector<std::string>());
        }
    }
    std::unique_ptr<ClapInstance> instance;
    std::unique_ptr<veltrane::VeltraneProcessor> reference;
};
} // namespace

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
    for (auto** f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    for (const char* wanted : { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO })
        EXPECT_NE (std::find (features.begin(), features.end(), wanted), features.end()) << wanted;
    EXPECT_GE (features.size(), 3u) << "the kind of effect is among the features";

    const auto* ports = instance->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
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
        EXPECT_EQ (instance->value ((clap_id) i), std::clamp ((double) reference->getParameter (i), 0.0, 1.0))
            << info.name;
    }
    clap_param_info_t beyond {};
    EXPECT_FALSE (params->get_info (instance->plugin, params->count (instance->plugin), &beyond));
    double v = 0.0;
    EXPECT_FALSE (params->get_value (instance->plugin, 9999, &v));
}

TEST_P (ClapHosted, LibraryStaysLoadedWhenAHostUnloadsIt)
{
    // A scanning host loads and unloads every library; the next load would plan every
    // transform size again. A copy is a library this process has not loaded yet.
    juce::TemporaryFile copy (".clap");
    ASSERT_TRUE (juce::File (clapPath (GetParam())).copyFileTo (copy.getFile()));
    const auto path = copy.getFile().getFullPathName();
    void* library = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    dlclose (library);
    EXPECT_TRUE (juce::File ("/proc/self/maps").loadFileAsString().contains (path));
}

TEST_P (ClapHosted, EveryParameterTextRoundTripsAndIsTheTextTheVst3BuildShows)
{
    const auto* params = instance->params();
    auto vst3 = loadVst3 (GetParam());
    const auto vst3Params =
        vst3 != nullptr ? ownParameters (*vst3, *reference) : juce::Array<juce::AudioProcessorParameter*>();
    juce::Random random (11);
    for (int i = 0; i < reference->getNumParameters(); ++i)
    {
        std::vector<double> values { 0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0, reference->getParameterDefaultValue (i) };
        for (int k = 0; k < 8; ++k)
            values.push_back (random.nextFloat());
        for (double v : values)
        {
            char text[CLAP_NAME_SIZE] {};
            ASSERT_TRUE (params->value_to_text (instance->plugin, (clap_id) i, v, text, sizeof (text)));
            if (vst3Params[i] != nullptr)
            {
                EXPECT_EQ (juce::String (text), vst3Params[i]->getText ((float) v, 1024))
                    << reference->getParameterName (i) << " at " << v;
            }
            double back = -1.0;
            ASSERT_TRUE (params->text_to_value (instance->plugin, (clap_id) i, text, &back))
                << reference->getParameterName (i) << " " << text;
            char again[CLAP_NAME_SIZE] {};
            ASSERT_TRUE (params->value_to_text (instance->plugin, (clap_id) i, back, again, sizeof (again)));
            EXPECT_STREQ (again, text) << reference->getParameterName (i) << " at " << v;
            EXPECT_GE (back, 0.0);
            EXPECT_LE (back, 1.0);
        }
        double untouched = 0.5;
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
    instance->setValues (values);
    const auto saved = instance->saveState();
    ASSERT_FALSE (saved.empty());

    ClapInstance other (GetParam());
    ASSERT_TRUE (other.ok());
    ASSERT_TRUE (other.loadState (saved));
    EXPECT_GT (other.valueRescans.load(), 0) << "the host is told to read the values again";
    EXPECT_EQ (other.saveState(), saved);
    // The values the same bytes give the processor linked directly (the state keeps one value
    // per name: tonalith's two "unknown" switches share one).
    auto restored = direct (GetParam());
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
        EXPECT_EQ (vst3Bytes.substr (0, saved.size()), std::string (saved.begin(), saved.end()));
        const auto rest = vst3Bytes.substr (std::min (saved.size(), vst3Bytes.size()));
        EXPECT_TRUE (rest.empty() || rest.find ("JUCEPrivateData") != std::string::npos);
    }

    // Bad states leave the plug-in as it was, and it keeps processing.
    std::vector<std::vector<uint8_t>> bad;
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
        other.loadState (b);
        EXPECT_EQ (other.saveState(), saved);
    }
    ASSERT_TRUE (other.activate (48000.0, 512));
    Buffers buffers (512);
    ClapEvents none, out;
    bool finite = true;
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
    ASSERT_TRUE (instance->activate (48000.0, 100));
    reference->prepareToPlay (48000.0, 100);
    const int before = (int) latency->get (instance->plugin);
    EXPECT_EQ (before, reference->getReportedLatency());

    if (GetParam() == "quorrel")
    {
        // Its default path is an identity delayed by the reported latency.
        Buffers buffers (100);
        ClapEvents none, out;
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
    if (expected == before)
    {
        EXPECT_FALSE (serviceUntil (
            *instance, [&] { return instance->restartRequests.load() > 0; }, 300));
        return;
    }
    EXPECT_EQ ((int) latency->get (instance->plugin), before) << "fixed while active";
    const int changesBefore = instance->latencyChanges.load();
    ASSERT_TRUE (serviceUntil (*instance, [&] { return instance->restartRequests.load() > 0; }));
    serviceUntil (
        *instance, [] { return false; }, 100); // the restart itself
    EXPECT_TRUE (instance->isActive());
    EXPECT_EQ ((int) latency->get (instance->plugin), expected);
    EXPECT_GT (instance->latencyChanges.load(), changesBefore);
    run (2);
}

TEST_P (ClapHosted, EveryRateAndBlockSizeWithAutomationNotesAndTransportGivesFiniteOutput)
{
    const bool notes = reference->acceptsMidi();
    const int numParams = reference->getNumParameters();
    juce::Random random (14);
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (uint32_t block : { 1u, 7u, 64u, 512u, 1024u, 4096u })
        {
            ASSERT_TRUE (instance->activate (rate, block));
            Buffers buffers (block);
            ClapEvents events, out;
            const uint32_t total = std::max (2 * block, 6000u);
            bool finite = true;
            instance->onAudioThread ([&] {
                for (uint32_t done = 0, n = 0; done < total && finite; done += block, ++n)
                {
                    events.clear();
                    out.clear();
                    // Automation at its sample, notes in both dialects, the transport moving on.
                    for (int k = random.nextInt (3); k > 0; --k)
                        events.paramValue ((uint32_t) random.nextInt ((int) block),
                                           (clap_id) random.nextInt (numParams), random.nextFloat());
                    if (notes && n % 3 == 0)
                    {
                        const auto key = (uint8_t) (48 + random.nextInt (24));
                        events.midi (0, 0x90, key, 100);
                        events.note (block / 2, n % 2 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, key, 0.8);
                        events.midi (block - 1, 0xE0, 0, (uint8_t) random.nextInt (128));
                    }
                    const auto transport = makeTransport (60.0 + 60.0 * (n % 3), done / rate);
                    buffers.noise (random, block);
                    buffers.prepare (n % 2 == 0);
                    if (instance->process (buffers.inputs, buffers.outputs, block, events, out, &transport)
                        != CLAP_PROCESS_CONTINUE)
                        finite = false;
                    finite = finite && buffers.finite (block);
                }
            });
            ASSERT_TRUE (finite) << "rate " << rate << " block " << block;
        }
    instance->deactivate();
}

TEST_P (ClapHosted, AutomationTakesEffectAtItsSample)
{
    // durafold's dry path scales every sample by the gains of its block: an "outgain" point
    // in the middle of a block must change the output from that sample on.
    if (GetParam() != "durafold")
        GTEST_SKIP() << "its gains act on whole transform frames";
    ASSERT_TRUE (instance->activate (48000.0, 512));
    const auto wetdry = (clap_id) indexOf (*reference, "wetdry");
    const auto ingain = (clap_id) indexOf (*reference, "ingain");
    const auto outgain = (clap_id) indexOf (*reference, "outgain");
    Buffers buffers (512);
    ClapEvents setup, point, none, out;
    setup.paramValue (0, wetdry, 0.0); // dry only
    setup.paramValue (0, ingain, 0.5); // 0 dB
    setup.paramValue (0, outgain, 0.5);
    point.paramValue (300, outgain, 0.75); // +10 dB from sample 300
    juce::Random random (19);
    std::vector<float> input;
    instance->onAudioThread ([&] {
        for (int b = 0; b < 4; ++b)
        {
            buffers.noise (random, 512);
            buffers.prepare (false);
            instance->process (buffers.inputs, buffers.outputs, 512, b == 0 ? setup : none, out);
        }
        buffers.noise (random, 512);
        input = buffers.in[0];
        buffers.prepare (false);
        instance->process (buffers.inputs, buffers.outputs, 512, point, out);
    });
    const float gain = std::pow (10.0f, 0.5f);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (buffers.outputs[0][i], input[(size_t) i] * (i < 300 ? 1.0f : gain), 1e-5f) << "sample " << i;
}

TEST_P (ClapHosted, SilenceAndNonFiniteInputNeverPoisonTheOutput)
{
    ASSERT_TRUE (instance->activate (48000.0, 512));
    Buffers buffers (512);
    ClapEvents none, out;
    juce::Random random (15);
    bool silenceFinite = true, afterwardsFinite = true;
    instance->onAudioThread ([&] {
        for (int b = 0; b < 94; ++b) // a second of silence
        {
            buffers.silence();
            buffers.prepare (true);
            instance->process (buffers.inputs, buffers.outputs, 512, none, out);
            silenceFinite = silenceFinite && buffers.finite (512);
        }
        buffers.noise (random, 512);
        buffers.in[0][3] = std::numeric_limits<float>::quiet_NaN();
        buffers.in[1][9] = std::numeric_limits<float>::infinity();
        buffers.in[0][300] = -std::numeric_limits<float>::infinity();
        buffers.prepare (false);
        instance->process (buffers.inputs, buffers.outputs, 512, none, out);
        for (int b = 0; b < 140 + 20; ++b) // longer than a frame or a grain, then checked
        {
            buffers.noise (random, 512);
            buffers.prepare (b % 2 == 0);
            instance->process (buffers.inputs, buffers.outputs, 512, none, out);
            if (b >= 140)
                afterwardsFinite = afterwardsFinite && buffers.finite (512);
        }
    });
    EXPECT_TRUE (silenceFinite);
    EXPECT_TRUE (afterwardsFinite);
}

TEST_P (ClapHosted, ProcessAllocatesNothingWithAutomationNotesAndTransport)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    ASSERT_TRUE (instance->activate (48000.0, 512));
    const std::string library = GetParam() + ".clap";
    const int gains[] = { indexOf (*reference, "ingain"), indexOf (*reference, "outgain") };
    const int bands = indexOf (*reference, "bands");
    Buffers buffers (512);
    ClapEvents events, out;
    juce::Random random (16);
    std::size_t total = 0;
    instance->onAudioThread ([&] {
        for (int b = 0; b < 202; ++b)
        {
            events.clear();
            out.clear();
            events.paramValue ((uint32_t) random.nextInt (512), (clap_id) gains[b % 2], 0.3 + 0.4 * random.nextFloat());
            if (b % 50 == 25)
                events.paramValue (100, (clap_id) bands, b % 100 == 25 ? 0.8 : 0.4);
            if (reference->acceptsMidi())
            {
                events.midi (10, b % 2 ? 0x80 : 0x90, 60, 90);
                events.note (200, b % 2 ? CLAP_EVENT_NOTE_OFF : CLAP_EVENT_NOTE_ON, 67, 0.5);
                events.midi (300, 0xE0, 0, (uint8_t) (b % 128));
            }
            const auto transport = makeTransport (b < 100 ? 120.0 : 90.0, b * 512 / 48000.0);
            buffers.noise (random, 512);
            buffers.prepare (b % 2 == 0);
            // The first blocks may settle what the host or the plug-in does once.
            AllocationCounter counter (library.c_str());
            instance->process (buffers.inputs, buffers.outputs, 512, events, out, &transport);
            if (b >= 2)
                total += counter.count();
        }
    });
    EXPECT_EQ (total, 0u);
}

TEST_P (ClapHosted, ValuesTheProcessingSetsReachTheHostAsOutputEvents)
{
    struct Case
    {
        const char* plugin;
        const char* lockName;   // switched on first (none: nothing to switch)
        const char* changeName; // set by the host, changed back by the processing
        const char* followName; // the value the processing sets
        double expected;
    };
    // The host tempo of 90 bpm as durafold's "rate" and revolva's "bpm" follow it, and
    // quorrel's "phasereset" springing back.
    const Case cases[] = {
        { "durafold", "tempolock", nullptr, "rate", (std::log10 (90.0 / 60.0) + 0.60206) * 0.830482 },
        { "revolva", "bpmlock", nullptr, "bpm",
          (std::log2 ((float) (90.0 * 0.01666666753590107) * 60.0f) - 4.9068904f) * 0.25f },
        { "quorrel", nullptr, "phasereset", "phasereset", 0.0 },
    };
    const Case* c = nullptr;
    for (auto& k : cases)
        if (GetParam() == k.plugin)
            c = &k;
    if (c == nullptr)
        GTEST_SKIP() << "sets no value itself";
    ASSERT_TRUE (instance->activate (48000.0, 512));
    const auto follow = (clap_id) indexOf (*reference, c->followName);
    Buffers buffers (512);
    ClapEvents events, none, out;
    if (c->lockName != nullptr)
        events.paramValue (0, (clap_id) indexOf (*reference, c->lockName), 1.0);
    if (c->changeName != nullptr)
        events.paramValue (0, (clap_id) indexOf (*reference, c->changeName), 1.0);
    const auto transport = makeTransport (90.0, 0.0);
    juce::Random random (17);
    auto run = [&] (const ClapEvents& in) {
        out.clear();
        instance->onAudioThread ([&] {
            buffers.noise (random, 512);
            buffers.prepare (true);
            instance->process (buffers.inputs, buffers.outputs, 512, in, out, &transport);
        });
    };
    run (events);
    // The plug-in's message thread announces the change and asks for a flush (never from
    // the audio thread); the next process hands the value over.
    double reported = lastValueFor (out, follow) != nullptr ? lastValueFor (out, follow)->value : -1.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (reported < 0.0 && std::chrono::steady_clock::now() < end)
    {
        instance->serviceMainThread();
        run (none);
        if (const auto* e = lastValueFor (out, follow))
            reported = e->value;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_GT (instance->flushRequests.load(), 0);
    ASSERT_GE (reported, 0.0) << "no value event for " << c->followName;
    EXPECT_NEAR (reported, c->expected, 1e-6);
    EXPECT_NEAR (instance->value (follow), c->expected, 1e-6);
    serviceUntil (
        *instance, [] { return false; }, 200);
    run (none);
    EXPECT_EQ (lastValueFor (out, follow), nullptr) << "reported once";

    // While inactive, the host's flush on the main thread carries the reports.
    instance->deactivate();
    instance->flushRequests = 0;
    instance->flushed.clear();
    ClapEvents restore, ignored;
    restore.paramValue (0, follow, c->changeName != nullptr ? 1.0 : 0.5);
    instance->params()->flush (instance->plugin, restore.input(), ignored.output());
    ASSERT_TRUE (instance->activate (48000.0, 512));
    bool reportedWhileActive = false;
    for (int block = 0; block < 2; ++block) // quorrel's trigger springs back in the second
    {
        run (none);
        reportedWhileActive = reportedWhileActive || lastValueFor (out, follow) != nullptr;
    }
    instance->deactivate();
    // Announced after the last block (as a rule) the value comes with the host's flush; a slow
    // run may have announced it in time for one of the blocks.
    if (! reportedWhileActive)
    {
        ASSERT_TRUE (serviceUntil (*instance, [&] { return instance->flushed.size() > 0; }));
        EXPECT_NE (lastValueFor (instance->flushed, follow), nullptr);
    }
}

TEST_P (ClapHosted, EditorOpensScalesAndClosesInTheHostsWindowRepeatedly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: the editor is opened in the xvfb run of tools/test.sh";
    X11HostWindow window;
    ASSERT_TRUE (window.open());
    const auto* gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_WAYLAND, false));
    ASSERT_TRUE (instance->activate (48000.0, 512));
    Buffers buffers (512);
    ClapEvents none, out;
    juce::Random random (18);
    // The host's main thread runs its timers while audio runs.
    auto runFor = [&] (int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            instance->onAudioThread ([&] {
                buffers.noise (random, 512);
                buffers.prepare (true);
                instance->process (buffers.inputs, buffers.outputs, 512, none, out);
            });
            instance->serviceMainThread();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    };
    // What the host's window shows once the plug-in's X requests went through (at most 3 s).
    auto childSizeBecomes = [&] (std::optional<std::pair<unsigned, unsigned>> wanted) {
        for (int k = 0; k < 150 && window.childSize() != wanted; ++k)
            runFor (20);
        return window.childSize();
    };
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (gui->create (instance->plugin, CLAP_WINDOW_API_X11, false)) << "round " << round;
        EXPECT_FALSE (instance->timers.empty()) << "JUCE's message loop runs on the host's timer";
        EXPECT_TRUE (gui->set_scale (instance->plugin, 1.0));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (instance->plugin, &w, &h));
        EXPECT_GT (w, 100u);
        EXPECT_GT (h, 100u);
        clap_window_t parent {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window.id();
        ASSERT_TRUE (gui->set_parent (instance->plugin, &parent));
        ASSERT_TRUE (gui->show (instance->plugin));
        const auto size = std::make_optional (std::make_pair ((unsigned) w, (unsigned) h));
        EXPECT_EQ (childSizeBecomes (size), size);

        // The host's scale: the editor grows by it, and the window with it.
        ASSERT_TRUE (gui->set_scale (instance->plugin, 1.5));
        uint32_t w2 = 0, h2 = 0;
        ASSERT_TRUE (gui->get_size (instance->plugin, &w2, &h2));
        EXPECT_NEAR (w2, w * 1.5, 1.0);
        EXPECT_NEAR (h2, h * 1.5, 1.0);
        const auto scaled = std::make_optional (std::make_pair ((unsigned) w2, (unsigned) h2));
        EXPECT_EQ (childSizeBecomes (scaled), scaled);
        // The size it has is always accepted; another only from an editor that may be resized.
        EXPECT_TRUE (gui->set_size (instance->plugin, w2, h2));
        const bool resizable = gui->can_resize (instance->plugin);
        clap_gui_resize_hints_t hints {};
        EXPECT_EQ (gui->get_resize_hints (instance->plugin, &hints), resizable);
        if (! resizable)
        {
            EXPECT_FALSE (gui->set_size (instance->plugin, w2 + 40, h2 + 30));
        }
        ASSERT_TRUE (gui->set_scale (instance->plugin, 1.0));

        EXPECT_TRUE (gui->hide (instance->plugin));
        runFor (50);
        gui->destroy (instance->plugin);
        EXPECT_TRUE (instance->timers.empty());
        EXPECT_EQ (childSizeBecomes (std::nullopt), std::nullopt) << "the editor's window is gone";
    }
    instance->deactivate();
}

INSTANTIATE_TEST_SUITE_P (Installed, ClapHosted, ::testing::ValuesIn (findClapPlugins()),
                          [] (const ::testing::TestParamInfo<std::string>& p) { return p.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (ClapHosted);
