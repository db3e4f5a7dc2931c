// What real hosts do to a plug-in, done to every installed bundle of the suite through
// JUCE's own VST3 and LV2 hosting: lifecycles, every common rate and block size, mono and
// stereo, wild parameter values and automation from another thread, state round trips and
// bad state, allocation on the audio thread and reported latency (host tempo and whole
// sessions: HostSessionTest.cpp).
#include "AllocationCounter.h"
#include "HostValidationFixture.h"
#include "LayerFileTarget.h"
#include "TestDisplay.h"
#include "VeltraneProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

using namespace veltrane::testing;

TEST_P (HostValidation, InstantiatesRepeatedlyAndOpensItsEditor)
{
    prepareDisplayForWindows(); // before any plug-in: loading one may open the display
    // Four load, process and release cycles in a row, each seeded differently, so that anything
    // one instance leaves behind would show in the next.
    for (int i = 0; i < 4; ++i)
    {
        auto p = load();
        ASSERT_NE (p, nullptr);
        ASSERT_TRUE (configure (*p, 2, 48000.0, 256));
        juce::Random random (i);
        EXPECT_TRUE (process (*p, 2, 256, 4096, Signal::noise, 48000.0, random));
        p->releaseResources();
    }
    // The editor half needs a display, so it is skipped when DISPLAY is unset.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: the editor is opened in the xvfb run of tools/test.sh";
    prepareDisplayForWindows();
    auto p = load();
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->hasEditor());
    for (int i = 0; i < 2; ++i)
    {
        // The test owns the editor through the unique_ptr and deletes it itself below.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 100);
        EXPECT_GT (editor->getHeight(), 100);
        {
            juce::DocumentWindow window ("host", juce::Colours::black, 0);
            // Non-owned content means the window never deletes the editor; true resizes the window
            // to the editor.
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            pumpMessages (150);
            // The editor is detached before the window is destroyed at the end of this scope.
            window.clearContentComponent();
        }
        // What the window's last events queued for the editor runs before it goes.
        drainMessages (2000);
        // The editor is deleted only after the drain. The loop runs twice, showing that an editor
        // can be created again after the first one is gone.
        editor.reset();
        pumpMessages (50);
    }
}

TEST_P (HostValidation, LibraryStaysLoadedAfterItsLastInstance)
{
    // An LV2 host unloads the library with the last instance; the next instance would load
    // it again and plan every transform anew.
    if (GetParam().format != "LV2")
        GTEST_SKIP() << "VST3 hosts keep a module loaded themselves";
    // For a plug-in named x this is "/libx.so", looked for as a substring of the process's memory
    // map.
    const std::string library = "/lib" + GetParam().plugin + ".so";
    auto mapped = [&library] {
        return juce::File ("/proc/self/maps").loadFileAsString().contains (juce::String (library));
    };
    {
        auto p = load();
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (mapped());
    }
    // Checked after the only instance has gone out of scope.
    EXPECT_TRUE (mapped()) << library << " was unloaded with its last instance";
    auto again = load();
    ASSERT_NE (again, nullptr);
    juce::Random random (3);
    // A second instance created after the first one was destroyed must still process finite
    // output.
    EXPECT_TRUE (process (*again, 2, 512, 4096, Signal::noise, 48000.0, random));
}

TEST_P (HostValidation, EveryRateBlockSizeLayoutAndSignalGivesFiniteOutput)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    juce::Random random (1);
    // Four rates, six block sizes, up to two layouts and four signals, all on one instance that
    // configure prepares again each time.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int block : { 1, 7, 64, 512, 1024, 4096 })
            for (int channels : { 1, 2 })
            {
                // LV2 ports are fixed in the bundle's description: stereo only there.
                if (channels == 1 && GetParam().format == "LV2")
                    continue;
                ASSERT_TRUE (configure (*p, channels, rate, block)) << channels << " channels";
                // Each run lasts max(block * 2, 6000) samples: a block of 1 gives 6000
                // single-sample calls, and 4096 gives 8192 samples; one Random is shared by every
                // run.
                for (auto s : { Signal::silence, Signal::noise, Signal::impulses, Signal::sweep })
                    ASSERT_TRUE (process (*p, channels, block, std::max (block * 2, 6000), s, rate, random))
                        << "rate " << rate << " block " << block << " channels " << channels << " signal " << (int) s;
            }
    p->releaseResources();
}

TEST_P (HostValidation, WildParameterValuesWhileProcessing)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (configure (*p, 2, 48000.0, 512));
    juce::Random random (2);
    // Several of these lie outside the normalised 0 to 1 range.
    const float specials[] = { 0.0f, 1.0f, -0.5f, 1.5f, 7.0f, -3.0f, 0.5f };
    for (int round = 0; round < 40; ++round)
    {
        for (auto* param : p->getParameters())
            param->setValue (round % 3 == 0 ? specials[(size_t) random.nextInt (7)] : random.nextFloat());
        ASSERT_TRUE (process (*p, 2, 512, 1024, Signal::noise, 48000.0, random)) << "round " << round;
    }

    // The same code linked directly takes any float a restored state can hold; afterwards,
    // back at the construction values, the output is clean again.
    auto direct = createDirect (GetParam().plugin);
    ASSERT_TRUE (configure (*direct, 2, 48000.0, 512));
    // Huge magnitudes, infinity and NaN, written to every parameter in turn.
    const float wild[] = {
        -3.0f, 1.5f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()
    };
    // The construction values are recorded here so they can be restored once the wild values have
    // run.
    std::vector<float> initial;
    for (auto* param : direct->getParameters())
        initial.push_back (param->getValue());
    for (float w : wild)
    {
        for (auto* param : direct->getParameters())
            param->setValue (w);
        // These results are ignored: only getting through the call matters here.
        process (*direct, 2, 512, 4096, Signal::noise, 48000.0, random);
    }
    for (size_t i = 0; i < initial.size(); ++i)
        direct->getParameters()[(int) i]->setValue (initial[i]);
    // Two seconds at 48 kHz run unchecked after the values are restored, before the 8192 samples
    // that are checked.
    process (*direct, 2, 512, 96000, Signal::noise, 48000.0, random);
    EXPECT_TRUE (process (*direct, 2, 512, 8192, Signal::noise, 48000.0, random));
}

TEST_P (HostValidation, AutomationFromAnotherThreadWhileAudioRuns_Threads)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (configure (*p, 2, 48000.0, 256));
    // Written by the test thread and polled by the automation thread.
    std::atomic<bool> done { false };
    std::thread automation ([&] {
        juce::Random random (3);
        const auto& params = p->getParameters();
        while (! done.load())
        {
            // A random parameter is changed through the host about every 200 µs while the audio
            // loop below runs.
            params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    juce::Random random (4);
    // One second of sweep at 48 kHz, in 256-sample blocks.
    const bool finite = process (*p, 2, 256, 48000, Signal::sweep, 48000.0, random);
    // The thread is stopped and joined before the result is checked, so it never outlives p, which
    // its lambda captures by reference.
    done = true;
    automation.join();
    EXPECT_TRUE (finite);
    p->releaseResources();
}

TEST_P (HostValidation, StateRoundTripsAndBadBlobsAreIgnored)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (configure (*p, 2, 48000.0, 512));
    auto direct = createDirect (GetParam().plugin);
    // The hosted instance's parameter objects, matched to the directly linked plug-in's parameters
    // and kept in its order.
    const auto params = ownParameters (*p, *direct);
    juce::Random random (5);
    for (auto* param : params)
        param->setValueNotifyingHost (random.nextFloat());
    // One block runs between setting the values and saving the state.
    process (*p, 2, 512, 1024, Signal::noise, 48000.0, random);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    // The state is restored before the new instance is prepared.
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (configure (*fresh, 2, 48000.0, 512));
    process (*fresh, 2, 512, 1024, Signal::noise, 48000.0, random);
    juce::MemoryBlock again;
    fresh->getStateInformation (again);
    // Saving the restored state must reproduce the first save byte for byte.
    EXPECT_EQ (again, saved);
    // Only when the host's state carries the plug-in's own bytes, the decoded parameter values of
    // the two instances are compared as well.
    if (auto values = pluginValuesFromHostState (*fresh, GetParam().plugin))
    {
        auto before = pluginValuesFromHostState (*p, GetParam().plugin);
        ASSERT_TRUE (before.has_value());
        EXPECT_EQ (*values, *before);
    }

    // Garbage, truncated and foreign blobs: no crash, and the plug-in keeps working.
    std::vector<juce::MemoryBlock> bad;
    // 3000 random bytes.
    juce::MemoryBlock garbage (3000);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    bad.push_back (garbage);
    // Half of a valid state, its first 5 bytes, and an empty block.
    bad.emplace_back (saved.getData(), saved.getSize() / 2);
    bad.emplace_back (saved.getData(), 5);
    bad.emplace_back();
    // Only the first other plug-in in the same format is tried: its state is added if it loads,
    // and the loop stops either way.
    for (auto& other : veltrane::testing::findBundles())
        if (other.plugin != GetParam().plugin && other.format == GetParam().format)
        {
            juce::String error;
            if (auto foreign = veltrane::testing::load (other, 48000.0, 512, error))
            {
                juce::MemoryBlock b;
                foreign->getStateInformation (b);
                bad.push_back (b);
            }
            break;
        }
    for (auto& b : bad)
    {
        // The blobs are applied one after another to the same instance, and each must leave
        // processing finite.
        fresh->setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_TRUE (process (*fresh, 2, 512, 2048, Signal::noise, 48000.0, random));
    }
}

TEST_P (HostValidation, ProcessBlockAllocatesNothingOncePrepared)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    auto p = load();
    ASSERT_NE (p, nullptr);
    for (int channels : { 2, 1 })
    {
        if (channels == 1 && GetParam().format == "LV2")
            continue; // fixed stereo ports
        ASSERT_TRUE (configure (*p, channels, 48000.0, 512));
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        juce::Random random (6);
        fill (buffer, Signal::noise, 0, 48000.0, random);
        p->processBlock (buffer, midi); // the first block may settle the host's own caches
        std::size_t total = 0;
        for (int i = 0; i < 200; ++i)
        {
            // Noise and sweep alternate, with the position advancing 512 samples per block.
            fill (buffer, i % 2 ? Signal::noise : Signal::sweep, i * 512, 48000.0, random);
            // A counter scoped to this single processBlock call.
            AllocationCounter counter;
            p->processBlock (buffer, midi);
            total += counter.count();
        }
        // Summed over 200 blocks, the allocation count must be zero for each layout.
        EXPECT_EQ (total, 0u) << channels << " channels";
    }
    p->releaseResources();
}

TEST_P (HostValidation, ReportedLatencyMatchesTheDelayOfAnImpulse)
{
    // Only plug-ins whose default path is an identity delayed by their transform size.
    if (GetParam().plugin != "quorrel")
        GTEST_SKIP() << "its default path is not a delayed identity";
    auto p = load();
    ASSERT_NE (p, nullptr);
    // With 100-sample blocks, the impulse at 3333 falls on index 33 of the block that starts at
    // 3300.
    ASSERT_TRUE (configure (*p, 2, 48000.0, 100));
    juce::AudioBuffer<float> buffer (2, 100);
    juce::MidiBuffer midi;
    const int impulseAt = 3333;
    int peakAt = -1;
    float peak = 0.0f;
    // 120 blocks, 12000 samples in all; only channel 0 is searched for the peak.
    for (int start = 0; start < 12000; start += 100)
    {
        buffer.clear();
        if (impulseAt >= start && impulseAt < start + 100)
            buffer.setSample (0, impulseAt - start, 1.0f);
        p->processBlock (buffer, midi);
        for (int i = 0; i < 100; ++i)
            if (std::abs (buffer.getSample (0, i)) > peak)
            {
                peak = std::abs (buffer.getSample (0, i));
                peakAt = start + i;
            }
    }
    // For example, a reported latency of 2048 expects the peak at 3333 + 2048 = 5381.
    EXPECT_EQ (peakAt - impulseAt, p->getLatencySamples());
    EXPECT_GT (p->getLatencySamples(), 0);
}

// One test instance per bundle found, named plugin_format; if none are found, the suite is allowed
// to stay uninstantiated.
INSTANTIATE_TEST_SUITE_P (Installed, HostValidation, ::testing::ValuesIn (findBundles()),
                          [] (const ::testing::TestParamInfo<Bundle>& b) { return bundleName (b.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (HostValidation);
