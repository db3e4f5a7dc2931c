// Four layers playing a recorded noise-and-partials loop, stereo at 48 kHz, N = 2048.
// Block times are the thread's CPU time (the machine is shared): mean and worst block.
#include "RevolvaAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cmath>
#include <memory>
#include <vector>

using revolva::LoopLayer;

namespace
{
constexpr double rate = 48000.0;

double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

std::unique_ptr<RevolvaAudioProcessor> playingProcessor (float stretchParam, int blockSize)
{
    auto p = std::make_unique<RevolvaAudioProcessor>();
    p->prepareToPlay (rate, blockSize);
    p->setParameter (RevolvaAudioProcessor::bandsParam, 0.75f); // N = 2048
    p->setParameter (RevolvaAudioProcessor::stretchParam, stretchParam);
    p->setParameter (RevolvaAudioProcessor::attackParam, 0.0f);
    std::uint32_t seed = 7;
    for (int l = 0; l < RevolvaAudioProcessor::numLayers; ++l)
    {
        LoopLayer& layer = p->layer (l);
        for (int i = 0; i < LoopLayer::layerLength; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = 0.05f * ((float) (seed >> 9) / 8388608.0f - 1.0f);
            const float t = (float) i / (float) rate;
            float partials = 0.0f;
            for (int h = 1; h <= 4; ++h)
                partials += 0.05f / (float) h * std::sin (6.2831853f * 220.0f * (float) (h + l) * t);
            layer.leftBuffer[i] = noise + partials;
            layer.rightBuffer[i] = 0.8f * noise + partials;
        }
        p->setParameter (RevolvaAudioProcessor::play1Param + l, 1.0f);
        p->setParameter (RevolvaAudioProcessor::end1Param + l, 0.5f);
    }
    return p;
}

void playBlocks (benchmark::State& state)
{
    const float stretch = state.range (0) == 1 ? 0.0f : 1.0f; // 1 or 100
    const int blockSize = (int) state.range (1);
    auto p = playingProcessor (stretch, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    for (int k = 0; k < 64; ++k) // settle the layers' first hops
        p->processBlock (buffer, midi);

    // Every block's time is kept: on a shared virtual machine the single worst block is often
    // an interruption, so the 99.9th percentile is reported beside it.
    std::vector<double> times;
    times.reserve (1 << 22);
    double total = 0.0;
    for (auto _ : state)
    {
        buffer.clear();
        const double start = threadSeconds();
        p->processBlock (buffer, midi);
        const double took = threadSeconds() - start;
        if (times.size() < times.capacity())
            times.push_back (took);
        total += took;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    std::sort (times.begin(), times.end());
    const double worst = times.empty() ? 0.0 : times.back();
    const double p999 = times.empty() ? 0.0 : times[(size_t) ((double) (times.size() - 1) * 0.999)];
    // How many blocks took more than half their budget: a few single ones in many
    // thousands are interruptions of the virtual machine, not the processing.
    state.counters["blocks_over_half"] =
        (double) (times.end() - std::upper_bound (times.begin(), times.end(), 0.5 * (blockSize / rate)));
    state.counters["blocks"] = (double) times.size();
    const double budget = blockSize / rate;
    const double mean = total / (double) std::max<std::int64_t> (1, (std::int64_t) state.iterations());
    state.counters["mean_us"] = mean * 1e6;
    state.counters["p999_us"] = p999 * 1e6;
    state.counters["worst_us"] = worst * 1e6;
    state.counters["p999_of_budget"] = p999 / budget;
    state.counters["worst_of_budget"] = worst / budget;
    state.counters["x_realtime"] = budget / mean;
}
} // namespace

BENCHMARK (playBlocks)
    ->ArgsProduct ({ { 1, 100 }, { 512, 64 } })
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (2.0)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);

BENCHMARK_MAIN();
