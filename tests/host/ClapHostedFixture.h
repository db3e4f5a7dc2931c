/*
 * Shared host-side setup for tests that drive a suite plug-in through the tests' CLAP host.
 * Buffers holds the stereo data passed to process, and the helpers find parameters by name, load a
 * VST3 build, wait for conditions while doing main-thread work, and pick out reported parameter
 * values. Each ClapHosted test, named by plug-in, gets a CLAP instance and a directly built
 * processor from SetUp; the direct one supplies parameter indices and expected values. TearDown
 * checks that the instance saw no calls on the wrong thread.
 */
#pragma once

// An installed .clap of the suite in the tests' own CLAP host, with the suite's processor built
// directly beside it for reference, and the host's chores the CLAP tests share.
#include "ClapHost.h"
#include "HostedPlugins.h"
#include "TestDisplay.h"
#include "VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::testing
{
/** Stereo buffers for the host's side of process; input and output apart or one. */
struct Buffers
{
    explicit Buffers (uint32_t frames)
        : in (2, std::vector<float> (frames)),
          out (2, std::vector<float> (frames))
    {
    }
    // Null until prepare runs, so prepare must come before every process; both point into the in
    // and out vectors.
    float* inputs[2] {};
    float* outputs[2] {};
    std::vector<std::vector<float>> in, out;

    void prepare (bool inPlace)
    {
        for (int c = 0; c < 2; ++c)
        {
            inputs[c] = in[(size_t) c].data();
            // In place, outputs alias the input channels and process overwrites the input.
            outputs[c] = inPlace ? in[(size_t) c].data() : out[(size_t) c].data();
        }
    }
    void noise (juce::Random& random, uint32_t frames)
    {
        // Only `in` is written, uniform in [-1, 1); frames must not exceed the size given at
        // construction.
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
        // Reads through outputs, so after an in-place prepare this checks the in vectors.
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                if (! std::isfinite (outputs[c][i]))
                    return false;
        return true;
    }
};

inline std::unique_ptr<veltrane::VeltraneProcessor> direct (const std::string& plugin)
{
    auto p = createDirect (plugin);
    // Gives null when the created object is not a VeltraneProcessor; SetUp asserts on that.
    return std::unique_ptr<veltrane::VeltraneProcessor> (dynamic_cast<veltrane::VeltraneProcessor*> (p.release()));
}

inline int indexOf (juce::AudioProcessor& p, const juce::String& name)
{
    for (int i = 0; i < p.getParameters().size(); ++i)
        if (p.getParameters()[i]->getName (100) == name)
            return i;
    // Records a non-fatal failure and returns 0, so the test goes on using the first parameter.
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const std::string& plugin)
{
    for (auto& bundle : findBundles())
        if (bundle.plugin == plugin && bundle.format == "VST3")
        {
            juce::String error;
            auto p = load (bundle, 48000.0, 512, error);
            EXPECT_NE (p, nullptr) << error;
            return p;
        }
    // No installed VST3 bundle for the plug-in gives null without any failure.
    return nullptr;
}

/** Waits until `done` holds, doing the host's main-thread duties meanwhile. */
template <typename Condition>
bool serviceUntil (ClapInstance& p, Condition done, int milliseconds = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        // The main thread is serviced before each check, so work it triggers can satisfy `done`;
        // false once the time runs out.
        p.serviceMainThread();
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

inline const clap_event_param_value_t* lastValueFor (const ClapEvents& events, clap_id id)
{
    // Overwritten on each match, so the last event for the id wins; null when none matches.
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
            // Compared with an empty vector, so a failure lists the offending calls.
            EXPECT_EQ (instance->wrongThreadCalls(), std::vector<std::string>());
        }
    }
    std::unique_ptr<ClapInstance> instance;
    std::unique_ptr<veltrane::VeltraneProcessor> reference;
};
} // namespace veltrane::testing
