/*
 * Measures how late each output mode delivers a level step and compares that with
 * getReportedLatency. The cases cover FFT sizes chosen through the bands parameter, tone and noise
 * bursts, and bursts that rise from silence or from a held lower level. A second test checks that
 * the report follows mode switches made between blocks and is already right straight after
 * prepareToPlay.
 */
#include "SignalAnalysis.h"
#include "TonalithRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

using namespace veltrane::testing;

// Hosts align tracks by the reported latency: the output of either mode must come that
// late, to within one hop, and switching the mode changes the report. Bursts rise from
// silence and from a held quieter level, tones and noise.
TEST (TonalithLatency, ReportedLatencyMatchesABurstInBothModes)
{
    const double rate = 48000.0;
    struct Case
    {
        float bands;
        int n;
        bool noise;
        float held; // level before and after the burst
    };
    // Bands values 0.7, 0.8 and 1.0 pair with N of 2048, 4096 and 16384.
    const Case cases[] = { { 0.7f, 2048, false, 0.05f },
                           { 0.8f, 4096, false, 0.05f },
                           { 0.8f, 4096, false, 0.0f },
                           { 1.0f, 16384, true, 0.05f },
                           { 1.0f, 16384, false, 0.0f } };
    for (const auto& c : cases)
        for (int mode = 0; mode < 2; ++mode)
        {
            TonalithAudioProcessor p;
            p.prepareToPlay (rate, 512);
            p.setParameter (TonalithAudioProcessor::bandsParam, c.bands);
            p.setParameter (TonalithAudioProcessor::outputModeParam, (float) mode);
            // For N = 2048 the burst starts at sample 21480 and lasts 16384 samples, and 8N
            // samples of the held level follow it.
            const int onset = 10 * c.n + 1000, length = 8 * c.n;
            std::vector<float> x ((size_t) (onset + length + 8 * c.n));
            std::uint32_t seed = 7919;
            for (size_t t = 0; t < x.size(); ++t)
            {
                // A linear congruential step; the noise takes the seed's top 24 bits, scaled to
                // [−1, 1).
                seed = seed * 1664525u + 1013904223u;
                const float level = (int) t >= onset && (int) t < onset + length ? 0.25f : c.held;
                x[t] = level
                       * (c.noise ? 2.0f * ((float) (seed >> 8) / 16777216.0f - 0.5f)
                                  : (float) std::sin (2.0 * M_PI * 440.0 * (double) t / rate));
            }
            const auto y = run (p, (int) x.size(), [&] (int t) { return x[(size_t) t]; });
            const double delay = veltrane::testing::stepDelay (y, onset, length, 2048);
            const int reported = p.getReportedLatency();
            const std::string name = "n" + std::to_string (c.n) + (c.noise ? "_noise" : "_tone")
                                     + (c.held > 0.0f ? "_held" : "_silence") + (mode == 0 ? "_fft" : "_sinebank");
            RecordProperty (name + "_measured", std::to_string (delay));
            RecordProperty (name + "_reported", std::to_string (reported));
            // The tolerance is N/8 samples, which is 256 for N = 2048.
            EXPECT_NEAR (delay, reported, c.n / 8) << name;
        }
}

TEST (TonalithLatency, ModeSwitchChangesTheReport)
{
    TonalithAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.setParameter (TonalithAudioProcessor::bandsParam, 0.7f); // N 2048
    // Blocks run after each mode change before the report is read, because the report is updated
    // while processing.
    run (p, 4096, [] (int) { return 0.0f; });
    EXPECT_EQ (p.getReportedLatency(), 2048);
    p.setParameter (TonalithAudioProcessor::outputModeParam, 1.0f);
    run (p, 512, [] (int) { return 0.0f; });
    // At N = 2048, sine-bank mode reports 1024 samples more than FFT mode.
    EXPECT_EQ (p.getReportedLatency(), 3072);
    p.setParameter (TonalithAudioProcessor::outputModeParam, 0.0f);
    run (p, 512, [] (int) { return 0.0f; });
    EXPECT_EQ (p.getReportedLatency(), 2048);

    // A fresh instance and prepareToPlay already know the mode's latency.
    TonalithAudioProcessor q;
    q.setParameter (TonalithAudioProcessor::outputModeParam, 1.0f);
    q.setParameter (TonalithAudioProcessor::bandsParam, 0.6f);
    q.prepareToPlay (48000.0, 512);
    // Both parameters are set before preparing, and the sine-bank report for bands 0.6 is already
    // 1536.
    EXPECT_EQ (q.getReportedLatency(), 1536);
}
