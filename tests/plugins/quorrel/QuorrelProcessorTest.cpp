/*
 * Tests drive QuorrelAudioProcessor either through whole runs with run() from QuorrelRig.h or one
 * frame at a time, by filling spectrum[0] and calling processSpect(). Spectra use a half-complex
 * layout of n floats, with bin k's real part at k and its imaginary part at n - k. setBin writes a
 * single bin in that layout with negated phase, and binMagnitude reads a bin of outputSpectrum.
 * Single-frame tests set stereo to 0, the state a mono run leaves. setParameter takes normalised
 * 0..1 values and setScaledParameter displayed units.
 */
#include "PhaseMath.h"
#include "QuorrelAudioProcessor.h"
#include "QuorrelRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using veltrane::testing::run;

namespace
{
// Two sines, at 0.031 and 0.4 radians per sample, give a deterministic signal whose peak stays
// under 0.5.
std::vector<float> tone (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.3f * std::sin (0.031f * (float) i) + 0.2f * std::sin (0.4f * (float) i + 1.0f);
    return x;
}

/** A single bin of the given magnitude and phase (negated-phase convention). */
void setBin (QuorrelAudioProcessor& q, int bin, float magnitude, float phase)
{
    // The whole buffer is cleared, so exactly one bin is nonzero; bin must lie between 1 and n/2 -
    // 1 for its two slots to differ.
    const int n = q.fftSize();
    std::fill (q.spectrum[0], q.spectrum[0] + n, 0.0f);
    q.spectrum[0][bin] = magnitude * std::cos (phase);
    q.spectrum[0][n - bin] = -magnitude * std::sin (phase);
}

float binMagnitude (const QuorrelAudioProcessor& q, int bin)
{
    const int n = q.fftSize();
    // The magnitude ignores the sign convention, so it is the same whichever way the phase is
    // stored.
    return std::hypot (q.outputSpectrum[0][bin], q.outputSpectrum[0][n - bin]);
}
} // namespace

// Block sizes of 1 and 333, which does not divide the hop of 256, must give the same result as
// 512. The comparison starts at 4096 so the frames are fully filled.
TEST (QuorrelProcessor, DefaultsPassTheInputDelayedByTheLatency)
{
    QuorrelAudioProcessor q;
    EXPECT_EQ (q.getLatencySamples(), 1024);
    const auto in = tone (16384);
    for (int block : { 512, 1, 333 })
    {
        QuorrelAudioProcessor p;
        const auto out = run (p, in, block);
        EXPECT_EQ (p.fftSize(), 1024);
        EXPECT_EQ (p.hop(), 256); // overlap 4 until the size first changes
        EXPECT_EQ (p.windowKind(), veltrane::blackmanWindow);
        double err = 0, ref = 0, hopErr = 0;
        for (int i = 4096; i < 16384; ++i)
        {
            const double d = out[(size_t) i] - in[(size_t) (i - 1024)];
            err += d * d;
            ref += (double) in[(size_t) (i - 1024)] * in[(size_t) (i - 1024)];
            // Hop positions must match the input delayed by 1024 to within 1e-4; over all samples
            // the relative RMS error must stay under 5 percent.
            if (i % 256 == 0)
                hopErr = std::max (hopErr, std::abs (d));
        }
        // Unit gain on hop positions; elsewhere only the overlapped window's ripple.
        EXPECT_LT (hopErr, 1e-4) << block;
        EXPECT_LT (std::sqrt (err / ref), 0.05) << block;
    }
}

// At n = 1024 there are 512 bins and the shift wraps modulo 512. 1.0 (+50%) gives 300 + 256 = 556
// → 44; 0.0 (-50%) gives 10 - 256 → 266; 0.5 leaves bins in place; 0.6 (+10%, 51 bins) gives 500 +
// 51 = 551 → 39.
TEST (QuorrelProcessor, BandShiftMovesBinsCircularly)
{
    struct Case
    {
        float bandshift;
        int from, to;
    };
    for (auto c : { Case { 1.0f, 300, 44 }, Case { 0.0f, 10, 266 }, Case { 0.5f, 77, 77 }, Case { 0.6f, 500, 39 } })
    {
        QuorrelAudioProcessor q;
        q.stereo = 0;
        q.setParameter (QuorrelAudioProcessor::bandshiftParam, c.bandshift);
        setBin (q, c.from, 1.0f, 0.3f);
        q.processSpect();
        EXPECT_NEAR (binMagnitude (q, c.to), 1.0f, 1e-5f) << c.bandshift;
        // The source is checked for emptiness only when the bin actually moved.
        if (c.to != c.from)
        {
            EXPECT_EQ (binMagnitude (q, c.from), 0.0f) << c.bandshift;
        }
    }
}

// With phasenull at 1 and phaseshift at its centre, three different input phases must leave
// bit-identical accumulated phases, while the magnitude of 2 passes unchanged.
TEST (QuorrelProcessor, PhaseNullWithCentredShiftFreezesEveryBin)
{
    QuorrelAudioProcessor q;
    q.stereo = 0;
    q.setParameter (QuorrelAudioProcessor::phasenullParam, 1.0f);
    std::vector<float> phases;
    for (float inputPhase : { 0.1f, 1.7f, -2.9f })
    {
        setBin (q, 40, 2.0f, inputPhase);
        q.processSpect();
        phases.push_back (q.accumulatedPhase[0][40]);
        EXPECT_NEAR (binMagnitude (q, 40), 2.0f, 1e-5f);
    }
    EXPECT_EQ (phases[0], phases[1]);
    EXPECT_EQ (phases[1], phases[2]);
}

// With phases frozen by phasenull, the shift of 1 radian is the only change between the two
// frames.
TEST (QuorrelProcessor, PhaseShiftAdvancesEveryBinByTheSameStep)
{
    QuorrelAudioProcessor q;
    q.stereo = 0;
    q.setParameter (QuorrelAudioProcessor::phasenullParam, 1.0f);
    q.setScaledParameter (QuorrelAudioProcessor::phaseshiftParam, 1.0f); // radians per frame
    setBin (q, 12, 1.0f, 0.0f);
    q.processSpect();
    const float first = q.accumulatedPhase[0][12];
    q.processSpect();
    // Negated convention: the stored phase moves by -s per frame (s within 0.05 percent).
    EXPECT_NEAR (q.accumulatedPhase[0][12] - first, -1.0f, 1e-3f);
}

// The first block lets applied values catch up. Turning scramble on must draw a new table whose
// first halfSize entries, once sorted, are exactly 0..halfSize - 1, so it is a permutation.
// Turning it off redraws the table again, yet bin 100 stays where it was.
TEST (QuorrelProcessor, ScrambleRedrawsOnEveryChangeButOnlyPermutesWhenOn)
{
    QuorrelAudioProcessor q;
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    juce::MidiBuffer m;
    q.processBlock (b, m); // first block: applied values catch up
    const auto initial = q.scrambleTable;
    q.setParameter (QuorrelAudioProcessor::scrambleParam, 1.0f);
    q.processBlock (b, m);
    const auto on = q.scrambleTable;
    EXPECT_NE (on, initial);
    std::vector<int> sorted (on.begin(), on.begin() + q.halfSize());
    std::sort (sorted.begin(), sorted.end());
    for (int k = 0; k < q.halfSize(); ++k)
        ASSERT_EQ (sorted[(size_t) k], k);

    q.setParameter (QuorrelAudioProcessor::scrambleParam, 0.0f);
    q.processBlock (b, m);
    EXPECT_NE (q.scrambleTable, on);
    q.stereo = 0;
    setBin (q, 100, 1.0f, 0.0f);
    q.processSpect();
    EXPECT_NEAR (binMagnitude (q, 100), 1.0f, 1e-5f); // off: bins stay in place
}

// After the first block the reset is pending and bin 9's phase has been replaced by 9 * pi / 4.
// The second block clears the parameter and the third clears the pending flag. Listeners hear
// nothing until publishChangedParameters is called, and then exactly one change to 0.
TEST (QuorrelProcessor, PhaseResetIsMomentary)
{
    QuorrelAudioProcessor q;
    juce::AudioBuffer<float> b (2, 128);
    b.clear();
    juce::MidiBuffer m;
    q.accumulatedPhase[1][9] = 5.0f;
    q.setParameter (QuorrelAudioProcessor::phaseresetParam, 1.0f);
    q.processBlock (b, m);
    EXPECT_TRUE (q.resetPending);
    EXPECT_FLOAT_EQ (q.accumulatedPhase[1][9], 9.0f * veltrane::pi * 0.25f);
    struct Ear : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float v) override
        {
            heard.emplace_back (i, v);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> heard;
    } ear;
    q.addListener (&ear);
    q.processBlock (b, m);
    EXPECT_EQ (q.getParameter (QuorrelAudioProcessor::phaseresetParam), 0.0f);
    q.processBlock (b, m);
    EXPECT_FALSE (q.resetPending);
    // The host's switch springs back too, told from the message thread.
    EXPECT_TRUE (ear.heard.empty());
    q.publishChangedParameters();
    ASSERT_EQ (ear.heard.size(), 1u);
    EXPECT_EQ (ear.heard[0], std::make_pair ((int) QuorrelAudioProcessor::phaseresetParam, 0.0f));
    q.removeListener (&ear);
}

// Bands maps normalised values to 2^(3 + 10x), so 0.7 gives 2^10 = 1024 and 0.65 gives 2^9.5 ≈
// 724.08. The transform is twice that, 2048, with a hop of 256, an overlap of 8.
// getReportedLatency shows 2048 at once, but getLatencySamples shows it only after
// publishPendingLatency.
TEST (QuorrelProcessor, BandsChangeResizesAndReportsLatency)
{
    QuorrelAudioProcessor q;
    q.setParameter (QuorrelAudioProcessor::bandsParam, 0.7f);
    run (q, tone (4096), 512);
    EXPECT_EQ (q.fftSize(), 2048);
    EXPECT_EQ (q.hop(), 256);
    EXPECT_EQ (q.getReportedLatency(), 2048);
    q.publishPendingLatency();
    EXPECT_EQ (q.getLatencySamples(), 2048);
    EXPECT_EQ (q.getParameterText (0), juce::String ("1024.00"));
    q.setParameter (QuorrelAudioProcessor::bandsParam, 0.65f);
    EXPECT_EQ (q.getParameterText (0), "724.08");
}

// Finite values are clamped to the bands range: 1.5 and 1 give 8192 bands (a 16384 transform),
// while -3 and 0 give 8 bands (a 16 transform). NaN and infinity give the construction size of
// 1024. The output stays finite in every case.
TEST (QuorrelProcessor, OutOfRangeBandsKeepTheTransformInItsLimits)
{
    struct Case
    {
        float bands;
        int n;
    };
    // Values that are not finite count as the construction value, as for every parameter.
    for (auto c : { Case { 1.5f, 16384 }, Case { -3.0f, 16 }, Case { std::numeric_limits<float>::quiet_NaN(), 1024 },
                    Case { std::numeric_limits<float>::infinity(), 1024 }, Case { 0.0f, 16 }, Case { 1.0f, 16384 } })
    {
        QuorrelAudioProcessor q;
        q.setParameter (QuorrelAudioProcessor::bandsParam, c.bands);
        const auto out = run (q, tone (40000), 1000);
        EXPECT_EQ (q.fftSize(), c.n) << c.bands;
        for (float v : out)
            ASSERT_TRUE (std::isfinite (v)) << c.bands;
    }
}

// The first processor only has to finish its run. The second takes 100 samples of alternating NaN
// and infinity at 3000..3099, and from 8000 on every output must be finite.
TEST (QuorrelProcessor, HostileValuesNeitherHangNorPoison)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QuorrelAudioProcessor q;
    q.setParameter (QuorrelAudioProcessor::phaseshiftParam, 1e30f);
    q.setParameter (QuorrelAudioProcessor::phasenoiseParam, inf);
    q.setParameter (QuorrelAudioProcessor::phasenullParam, nan);
    q.setParameter (QuorrelAudioProcessor::bandshiftParam, -7e9f);
    run (q, tone (8192), 512);

    // NaN and infinite input pass, and the output is clean again once they left the frames.
    QuorrelAudioProcessor p;
    auto in = tone (20000);
    for (int i = 3000; i < 3100; ++i)
        in[(size_t) i] = (i % 2) ? nan : inf;
    const auto out = run (p, in, 256);
    for (int i = 8000; i < 20000; ++i)
        ASSERT_TRUE (std::isfinite (out[(size_t) i])) << i;
    // A nonzero output near the end shows the processor recovered rather than falling silent.
    EXPECT_GT (std::abs (out[19000]) + std::abs (out[19001]), 0.0f);
}

// With one channel, stereo ends at 0 and channel 1's measured phases stay untouched, while channel
// 0 is analysed and produces output.
TEST (QuorrelProcessor, MonoBufferProcessesChannelZeroOnly)
{
    QuorrelAudioProcessor q;
    const auto out = run (q, tone (6000), 500, 1);
    EXPECT_EQ (q.stereo, 0);
    EXPECT_EQ (q.measuredPhase[1][5], 0.0f);
    EXPECT_NE (q.measuredPhase[0][5], 0.0f);
    EXPECT_NE (out[5000], 0.0f);
}
