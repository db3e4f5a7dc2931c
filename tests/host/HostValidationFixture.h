/*
 * Supplies the parameterised fixture and the helpers the host validation tests share: a test
 * signal generator, a bus, rate and block setup, and a block loop that checks each output sample.
 * A test loads an instance through the fixture, calls configure, then process, which calls fill
 * for each block with the running sample position so that signals continue across block
 * boundaries.
 */
#pragma once

// An installed bundle of the suite loaded through JUCE's own VST3 or LV2 hosting, and the
// signals and host chores the host validation tests share.
#include "HostedPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

namespace veltrane::testing
{
// Lets gtest print a Bundle parameter by its bundle name rather than as raw bytes.
inline void PrintTo (const Bundle& b, std::ostream* os) { *os << bundleName (b); }

enum class Signal
{
    silence,
    noise,
    impulses,
    sweep
};

// Every channel gets the same kind of signal, and start is the absolute index of the buffer's
// first sample, so impulses and the sweep continue from block to block; noise draws a fresh value
// for each channel and sample, so the channels differ.
inline void fill (juce::AudioBuffer<float>& b, Signal s, juce::int64 start, double rate, juce::Random& random)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto t = (double) (start + i);
            float v = 0.0f;
            switch (s)
            {
                case Signal::silence:
                    v = 0.0f;
                    break;
                case Signal::noise:
                    v = random.nextFloat() * 2.0f - 1.0f;
                    break;
                case Signal::impulses:
                    // One impulse every 4000 samples of absolute position: with start 3584 and
                    // 512-sample blocks, i = 416 lands on 4000.
                    v = ((start + i) % 4000) == 0 ? 1.0f : 0.0f;
                    break;
                case Signal::sweep:
                    // The frequency term rises with t: at 48000 Hz, one second in (t = 48000), it
                    // is 20 + 0.05 × 48000 = 2420, at amplitude 0.5.
                    v = 0.5f * (float) std::sin (2.0 * M_PI * (20.0 + t * 0.05) * t / rate);
                    break;
            }
            b.setSample (c, i, v);
        }
}

inline bool configure (juce::AudioProcessor& p, int channels, double rate, int block)
{
    // Releasing first lets an already prepared instance be prepared again with a new layout, rate
    // or block size.
    p.releaseResources();
    // Any channel count other than 1 gets a stereo layout.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // When the plug-in refuses the layout, nothing is prepared and the caller sees false.
    if (! p.setBusesLayout (layout))
        return false;
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    return true;
}

/** Processes `total` samples in blocks; false on the first non-finite output sample. */
inline bool process (juce::AudioProcessor& p, int channels, int block, int total, Signal s, double rate,
                     juce::Random& random)
{
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    // The last block is always full, so more than total samples can run: total 6000 with block
    // 4096 processes 8192.
    for (juce::int64 start = 0; start < total; start += block)
    {
        // The same buffer is refilled for each block, so the previous block's output is
        // overwritten.
        fill (buffer, s, start, rate, random);
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;
    }
    return true;
}

class HostValidation : public ::testing::TestWithParam<Bundle>
{
protected:
    // A failed load records a non-fatal failure carrying the host's message and returns nullptr,
    // so callers still need their own ASSERT_NE to stop the test.
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto p = veltrane::testing::load (GetParam(), rate, block, error);
        EXPECT_NE (p, nullptr) << error;
        return p;
    }
};
} // namespace veltrane::testing
