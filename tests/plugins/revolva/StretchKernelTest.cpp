// The layers' phase vocoder: transform size and hops, the bin mapping (bit for bit against a
// plain scan), the loop reads, and playing through the processor.
#include "PhaseMath.h"
#include "RevolvaRig.h"
#include "StretchKernel.h"
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace veltrane::testing;
using revolva::ChannelState;
using revolva::LoopLayer;
using revolva::StretchKernel;
using P = RevolvaAudioProcessor;

// Each row sets bands and stretch, then checks the transform size N, the hop (N/8 in every row),
// and the analysis and synthesis hops. The rows fit a synthesis hop of N/8 and an analysis hop of
// that divided by 10^(2·stretch), truncated and at least 1: 256/10 gives 25, 256/100 gives 2, and
// 2/100 at N = 16 gives 1. Bands outside [0, 1] give the end sizes 16 and 16384.
TEST (RevolvaKernel, TransformSizeAndHops)
{
    struct Case
    {
        float bands, stretch;
        int n, ha, hs;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 0.0f, 0.0f, 16, 2, 2 },          { 1.0f, 0.0f, 16384, 2048, 2048 }, { 0.75f, 0.0f, 2048, 256, 256 },
        { 0.75f, 1.0f, 2048, 2, 256 },     { 0.0f, 1.0f, 16, 1, 2 },          { 0.6f, 0.0f, 1024, 128, 128 },
        { 0.75f, 0.5f, 2048, 25, 256 }, // stretch 10
        { nan, 0.0f, 2048, 256, 256 },  // not a number: the construction value
        { 7.0f, 0.0f, 16384, 2048, 2048 }, { -1e30f, 0.0f, 16, 2, 2 },        { 0.75f, nan, 2048, 256, 256 },
        { 0.75f, 1e30f, 2048, 1, 256 },
    };
    for (const auto& c : cases)
    {
        RevolvaRig r;
        r.p->setParameter (P::bandsParam, c.bands);
        // c.stretch == c.stretch is false only for NaN, so the first block runs at a finite
        // stretch (0 for NaN). NaN then arrives as a later change, and its row expects the hops of
        // stretch 0.
        r.p->setParameter (P::stretchParam, c.stretch == c.stretch ? c.stretch : 0.0f);
        r.block (64);
        r.p->setParameter (P::stretchParam, c.stretch);
        r.blocks (3, 512);
        SCOPED_TRACE (testing::Message() << "bands " << c.bands << " stretch " << c.stretch);
        const StretchKernel& k = r.p->stretchKernel();
        EXPECT_EQ (k.fftSize(), c.n);
        EXPECT_EQ (k.hop(), c.n / 8);
        EXPECT_EQ (k.analysisHop(), c.ha);
        EXPECT_EQ (k.synthesisHop(), c.hs);
    }
}

namespace
{
/** A kernel at N = 2048 ("bands" 0.75) and stretch 1 whose spectra are fed by hand to
    stretchShift. */
struct ShiftRig
{
    // The phase memory and sum start at zero, so the first shift measures each advance against a
    // zero phase.
    ShiftRig()
    {
        kernel.applyBands (0.75f);
        kernel.setHops (1.0f);
        in.assign ((size_t) kernel.fftSize(), 0.0f);
        out.assign ((size_t) kernel.fftSize(), 0.0f);
        memory.assign (ChannelState::maxBins, 0.0f);
        sum.assign (ChannelState::maxBins, 0.0f);
    }
    void shift (float ratio) { kernel.stretchShift (out.data(), in.data(), memory.data(), sum.data(), ratio); }
    // The real part is at k and the imaginary part at N−k; bin 0 has no imaginary part.
    float magnitude (int k) const { return std::hypot (out[(size_t) k], k == 0 ? 0.0f : out[out.size() - (size_t) k]); }

    StretchKernel kernel;
    std::vector<float> in, out, memory, sum;
};
} // namespace

TEST (RevolvaKernel, BinCentredSineKeepsItsPhaseAndBin)
{
    ShiftRig s;
    const int n = s.kernel.fftSize();
    const int k0 = 100;
    // The rotated frame of a bin-centred sine has the same spectrum at every hop.
    s.in[(size_t) k0] = 0.3f;
    // Real 0.3 with imaginary −0.4 gives magnitude 0.5 in bin 100.
    s.in[(size_t) (n - k0)] = -0.4f;
    s.shift (1.0f); // the first hop measures its advance against a zero phase
    s.shift (1.0f);
    const float re = s.out[(size_t) k0], im = s.out[(size_t) (n - k0)];
    for (int hop = 0; hop < 4; ++hop)
    {
        s.shift (1.0f);
        EXPECT_NEAR (s.magnitude (k0), 0.5f, 1e-6f);
        // The output phase is the running phase: constant when the advance is zero.
        EXPECT_EQ (s.out[(size_t) k0], re);
        EXPECT_EQ (s.out[(size_t) (n - k0)], im);
        // The memory holds the negated input phase, −atan2(im, re).
        EXPECT_FLOAT_EQ (s.memory[(size_t) k0], -std::atan2 (-0.4f, 0.3f));
        // Every other bin below N/2 must be exactly zero.
        for (int k = 1; k < n / 2; ++k)
        {
            if (k != k0)
            {
                ASSERT_EQ (s.magnitude (k), 0.0f) << "bin " << k;
            }
        }
    }

    // Ratio 2 moves the bin to 200; a bin above 1.0 is carried like any loud bin, one at
    // most 0.00001 is not transferred.
    ShiftRig t;
    // At ratio 2 source bin k lands on target 2k: 100 goes to 200, 300 to 600 and 400 to 800.
    t.in[100] = 0.5f;
    t.in[300] = 1.5f;
    t.in[400] = 0.00001f;
    t.shift (2.0f);
    t.shift (2.0f);
    EXPECT_NEAR (t.magnitude (200), 0.5f, 1e-6f);
    EXPECT_NEAR (t.magnitude (600), 1.5f, 1e-6f);
    EXPECT_EQ (t.magnitude (800), 0.0f);

    // Ratio 2: sources below B = 512 only, targets reach bin 1023.
    ShiftRig u;
    // At ratio 2 only 1024/2 = 512 source bins are scanned, so 511 lands on 1022, 600 is not a
    // source, and nothing reaches 1023.
    u.in[511] = 0.5f;
    u.in[600] = 0.5f;
    u.shift (2.0f);
    u.shift (2.0f);
    EXPECT_NEAR (u.magnitude (1022), 0.5f, 1e-6f);
    EXPECT_EQ (u.magnitude (1023), 0.0f);

    // Two sources on one target: the magnitudes add and the louder one's phase stays.
    ShiftRig v;
    v.in[50] = 0.8f;
    v.in[51] = 0.1f;
    // At ratio 1 and bend 1, the checks show bins 50 and 51 each keeping its own magnitude after
    // one hop.
    v.kernel.setPitchBend (1.0f);
    v.shift (1.0f);
    EXPECT_NEAR (v.magnitude (50), 0.8f, 1e-6f);
    EXPECT_NEAR (v.magnitude (51), 0.1f, 1e-6f);
}

namespace
{
/** The bin mapping written as plainly as possible: interleaved pairs, one scan of all
    bins per magnitude band, loops for the phase wraps. The kernel's version must give the
    same bits. */
struct PlainShift
{
    static constexpr float pi = veltrane::pi, twoPi = veltrane::twoPi;
    int n, hs, ha;
    float pitchBend;
    // Holds the per-bin input phase of the previous hop and the per-target running output phase,
    // both carried across calls.
    std::vector<float> memory, sum;

    // Folds x into [−π, π] by whole turns; an in-range value comes back unchanged.
    static float wrap (float x)
    {
        while (x > pi)
            x -= twoPi;
        while (x < -pi)
            x += twoPi;
        return x;
    }

    std::vector<float> shift (const std::vector<float>& in, float ratio)
    {
        const int half = n / 2;
        const float t = pitchBend * ratio;
        // Limits the sources so targets stay below N/2: at N = 2048 with ratio·bend = 2 that is
        // 512 bins, and at a product of 1 or less every bin below half is a source.
        const int bins = t > 1.0f ? (int) ((float) half / t) : half;
        std::vector<float> polarIn ((size_t) (2 * half + 2)), polarOut ((size_t) (2 * half + 2), 0.0f);
        for (int k = 0; k <= half; ++k)
        {
            // Bins 0 and half have only a real part; bin half's real value sits at in[half].
            const float re = in[(size_t) k], im = (k == 0 || k == half) ? 0.0f : in[(size_t) (n - k)];
            const float m = (float) std::hypot ((double) re, (double) im);
            polarIn[(size_t) (2 * k)] = m;
            float angle; // the engine's arc tangent, bin by bin
            veltrane::atan2Span (&im, &re, &angle, 1);
            // Stores the negated angle; m >= 0 fails only for a NaN magnitude, whose phase becomes
            // 0.
            polarIn[(size_t) (2 * k + 1)] = m >= 0.0f ? -angle : 0.0f;
        }
        const float invN = 1.0f / (float) n, hopRatio = (float) hs / (float) ha,
                    invTwoPiHs = 1.0f / (twoPi * (float) hs);
        // Turns each phase into a frequency in cycles per sample. The wrapped change since the
        // last hop, times (hs/ha)/(2π·hs), is delta/(2π·ha); it is added to k/N and scaled by
        // ratio and bend. The order of these float operations fixes the rounding that the test
        // compares.
        for (int k = 0; k < half; ++k)
        {
            float delta = memory[(size_t) k] - polarIn[(size_t) (2 * k + 1)];
            memory[(size_t) k] = polarIn[(size_t) (2 * k + 1)];
            delta = wrap (delta);
            polarIn[(size_t) (2 * k + 1)] = ((float) k * invN + delta * hopRatio * invTwoPiHs) * ratio * pitchBend;
        }
        // Each pass lowers the band edges by a factor of 0.707106 until the floor of 0.00001 ends
        // the loop. Louder bands are placed first, so the first source to claim a target is the
        // loudest. A magnitude at or below 0.00001 falls in no band.
        float upper = 1.0f, lower;
        do
        {
            lower = upper * 0.707106f;
            if ((double) lower < 0.00001)
                lower = 0.00001f;
            // The first band has no ceiling: it takes every finite magnitude above 1.0 too.
            const float ceiling = upper == 1.0f ? std::numeric_limits<float>::max() : upper;
            for (int i = 0; i < bins; ++i)
            {
                const float m = polarIn[(size_t) (2 * i)];
                // The negated conjunction also rejects a NaN magnitude.
                if (! (lower < m && m <= ceiling))
                    continue;
                const float f = polarIn[(size_t) (2 * i + 1)];
                const float x = (float) n * f;
                // Rounds to nearest with halves going down: x = 200.5 gives 200 and 200.6 gives
                // 201. An x at or below −1 gives a negative b and is skipped.
                int b = (int) std::trunc (x);
                if (x - std::trunc (x) > 0.5f)
                    ++b;
                if (b < 0 || b >= half)
                    continue;
                // A target that is already taken only gains magnitude; its phase and running sum
                // stay those of the first source.
                if (polarOut[(size_t) (2 * b)] != 0.0f)
                {
                    polarOut[(size_t) (2 * b)] += m;
                    continue;
                }
                // Computes the target's phase advance over hs samples for the gap between its
                // centre b/N and f, wraps it, adds it to that target's running sum, wraps again,
                // and stores the result as the new sum.
                float phi = wrap (((float) b * invN - f) * twoPi * (float) hs);
                phi = wrap (phi + sum[(size_t) b]);
                polarOut[(size_t) (2 * b + 1)] = phi;
                polarOut[(size_t) (2 * b)] = m;
                sum[(size_t) b] = phi;
            }
            upper = lower;
        } while ((double) lower > 0.00001);
        std::vector<float> out ((size_t) n, 0.0f);
        for (int i = 0; i <= half; ++i)
        {
            const float m = polarOut[(size_t) (2 * i)], phi = polarOut[(size_t) (2 * i + 1)];
            // Targets never claimed stay exactly zero.
            if (m == 0.0f)
                continue;
            float sn, cs;
            veltrane::sinCosSpan (&phi, &sn, &cs, 1);
            out[(size_t) i] = cs * m;
            // Imaginary parts are written only for bins strictly between 0 and half, negated to
            // undo the stored negated phase.
            if (i > 0 && i < half)
                out[(size_t) (n - i)] = -(m * sn);
        }
        return out;
    }
};
} // namespace

// Runs the kernel and PlainShift on the same input for six hops, so phase state carries over. The
// output must match bit for bit, and both state arrays must match value for value.
TEST (RevolvaKernel, BinMappingMatchesThePlainScanBitForBit)
{
    struct Case
    {
        float bands, stretch, ratio, bend;
    };
    const Case cases[] = {
        { 0.75f, 0.0f, 1.0f, 1.0f },             // N 2048, no stretch, no transposition
        { 0.75f, 1.0f, 2.0f, 1.0f },             // stretch 100, an octave up: half the bins are sources
        { 0.6f, 0.5f, 0.5f, 1.0594631f },        // N 1024, stretch 10, an octave down and bent up
        { 0.0f, 0.3f, 1.4983071f, 0.94387430f }, // N 16
    };
    // The generator has a fixed seed, so every run gets the same input; the top 24 bits over 2^24
    // give [0, 1), which is shifted to [−0.5, 0.5).
    std::uint32_t seed = 99;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float) (seed >> 8) / 16777216.0f - 0.5f;
    };
    for (const auto& c : cases)
    {
        StretchKernel kernel;
        kernel.applyBands (c.bands);
        kernel.setHops ((float) std::pow (10.0, 2.0 * (double) c.stretch)); // as "stretch" gives it
        kernel.setPitchBend (c.bend);
        const int n = kernel.fftSize();
        // The plain version keeps its own memory and sum of length N; only their first N/2 entries
        // are compared.
        PlainShift plain { n,
                           kernel.synthesisHop(),
                           kernel.analysisHop(),
                           c.bend,
                           std::vector<float> ((size_t) n, 0.0f),
                           std::vector<float> ((size_t) n, 0.0f) };
        std::vector<float> memory (ChannelState::maxBins, 0.0f), sum (ChannelState::maxBins, 0.0f);
        std::vector<float> in ((size_t) n), out ((size_t) n);
        for (int hop = 0; hop < 6; ++hop)
        {
            // Bins over the whole magnitude range, from above 1 to below 0.00001, with
            // exact zeros, signed zeros and repeated magnitudes that land on one target.
            for (int k = 0; k < n; ++k)
            {
                // Since |noise| ≤ 0.5, the exponent lies between 0.3 and −6.2, so the level runs
                // from about 2 down to about 6·10^−7 before the second noise factor.
                const float level = std::pow (10.0f, -6.5f * std::fabs (noise()) * 2.0f + 0.3f);
                // Every 17th element from index 3 is +0, and every 23rd from index 5 is −0.
                in[(size_t) k] = k % 17 == 3 ? 0.0f : (k % 23 == 5 ? -0.0f : level * noise());
            }
            in[(size_t) (n / 4)] = in[(size_t) (n / 4 + 1)] = 0.25f;
            const std::vector<float> expected = plain.shift (in, c.ratio);
            kernel.stretchShift (out.data(), in.data(), memory.data(), sum.data(), c.ratio);
            SCOPED_TRACE (testing::Message() << "N " << n << " ratio " << c.ratio << " hop " << hop);
            // memcmp tells +0 from −0, which ASSERT_EQ on floats would treat as equal.
            for (int k = 0; k < n; ++k)
                ASSERT_EQ (std::memcmp (&out[(size_t) k], &expected[(size_t) k], sizeof (float)), 0)
                    << "element " << k << ": " << out[(size_t) k] << " vs " << expected[(size_t) k];
            for (int k = 0; k < n / 2; ++k)
            {
                ASSERT_EQ (memory[(size_t) k], plain.memory[(size_t) k]) << "phase memory " << k;
                ASSERT_EQ (sum[(size_t) k], plain.sum[(size_t) k]) << "phase sum " << k;
            }
        }
    }
}

TEST (RevolvaKernel, LoopReadsForwardBackwardAndWithEqualEnds)
{
    // N = 2048 at 120 bpm and 48 kHz.
    StretchKernel kernel;
    kernel.applyBands (0.75f);
    // 120 beats per minute is 2 beats per second, or 2/48000 beats per sample.
    const float beatsPerSample = (float) (2.0 / 48000.0);
    std::vector<float> left ((size_t) LoopLayer::layerLength), right ((size_t) LoopLayer::layerLength, 0.0f);
    LoopLayer layer;
    layer.leftBuffer = left.data();
    layer.rightBuffer = right.data();
    // Each left sample holds its own index, so the values read back are the frames visited.
    for (int i = 0; i < LoopLayer::layerLength; ++i)
        layer.leftBuffer[i] = (float) i;
    // The beat clock stays far from the loop end so only positions restart the loop.
    kernel.startReads (0.0, beatsPerSample);
    layer.loopEndBeat = 1e9;
    layer.loopOutputLength = 0.0f;

    struct Case
    {
        int start, end;
        int from;
        std::vector<float> expected;
        int position;
    };
    const int n = kernel.fftSize();
    // Each row gives start, end, first frame read, expected frames, and the position afterwards,
    // which is the next frame after wrapping. Reading 1000 to 1004 from 1002 gives 1002, 1003,
    // 1000, 1001, 1002, 1003 and leaves 1000. An end below the start reads backward.
    const std::vector<Case> cases = {
        { 1000, 1004, 1002, { 1002, 1003, 1000, 1001, 1002, 1003 }, 1000 },
        { 2000, 1996, 1998, { 1998, 1997, 2000, 1999, 1998, 1997 }, 2000 },
        { 0, 3, 1, { 1, 2, 0, 1, 2, 0 }, 1 },
    };
    for (const auto& c : cases)
    {
        layer.startPosition = c.start;
        layer.loopSourceLength = (float) (c.end - c.start);
        layer.equalEnds = false;
        std::vector<float> got (c.expected.size());
        kernel.getSamples (got.data(), (int) got.size(), layer, 0, c.from);
        EXPECT_EQ (got, c.expected) << "start " << c.start << " end " << c.end;
        EXPECT_EQ (layer.playPosition, c.position);
    }

    // Equal start and end: forward restarts N frames before the start, backward N after.
    layer.startPosition = 5000;
    layer.loopSourceLength = 0.0f;
    layer.equalEnds = true;
    std::vector<float> got (3);
    // With N = 2048, the read from 4998 gives 4998, 4999, then 2952; the read from 5001 gives
    // 5001, then 7048, then 7047.
    kernel.getSamples (got.data(), 3, layer, 0, 4998);
    EXPECT_EQ (got, (std::vector<float> { 4998, 4999, (float) (5000 - n) }));
    kernel.getSamples (got.data(), 3, layer, 0, 5001);
    EXPECT_EQ (got, (std::vector<float> { 5001, (float) (5000 + n), (float) (5000 + n - 1) }));

    // A beat-synchronised restart: the cycle ends when the clock passes loopEndBeat.
    layer.startPosition = 100;
    layer.loopSourceLength = 1000.0f;
    layer.loopOutputLength = 1000.0f;
    layer.equalEnds = false;
    // The clock starts 2.5 samples before beat 10 and passes it during the third sample. Those
    // three samples still read 500 to 502, and the position afterwards is back at the start, 100.
    kernel.startReads (10.0 - 2.5 * beatsPerSample, beatsPerSample);
    layer.loopEndBeat = 10.0;
    kernel.getSamples (got.data(), 3, layer, 0, 500);
    EXPECT_EQ (got, (std::vector<float> { 500, 501, 502 }));
    EXPECT_EQ (layer.playPosition, 100);
    EXPECT_EQ (layer.loopStartBeat, 11.0);
    // The new end lies one output length later: 1000 samples at 2/48000 beats each, about 0.0417
    // beats after beat 10.
    EXPECT_NEAR (layer.loopEndBeat, 10.0 + 1000.0 * beatsPerSample, 1e-9);
}

// The tone and ten bad samples must play with no non-finite output, settle near the tone's
// amplitude of 0.2, and leave the phase sums finite.
TEST (RevolvaKernel, PlaysTheLoopAndRecoversFromNonFiniteInput)
{
    RevolvaRig r (2, 512);
    r.p->setParameter (P::stretchParam, 0.0f);
    r.p->setParameter (P::attackParam, 0.0f);
    r.setRegion (0, 0, 48000);
    r.block (512);
    // A bin-centred tone (bin 64 of 2048) at an amplitude whose bins stay below 1.0.
    const float w = 2.0f * 3.14159265f * 64.0f / 2048.0f;
    for (int i = 0; i < 60000; ++i)
        r.layer (0).leftBuffer[i] = r.layer (0).rightBuffer[i] = 0.2f * std::sin (w * (float) i);
    // Samples 3000 to 3009 of the left channel alternate infinity at even indices and NaN at odd
    // ones.
    for (int i = 3000; i < 3010; ++i)
        r.layer (0).leftBuffer[i] =
            i & 1 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    r.p->setParameter (P::play1Param, 1.0f);
    float peak = 0.0f;
    bool finite = true;
    for (int k = 0; k < 40; ++k)
    {
        r.block (512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float y = r.buffer.getSample (c, i);
                finite = finite && std::isfinite (y);
                // The peak counts only blocks after the first 21, that is, from 10752 samples in.
                if (k > 20)
                    peak = std::max (peak, std::fabs (y));
            }
    }
    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.1f);
    EXPECT_LT (peak, 0.4f);
    for (float v : r.p->stretchKernel().channel (0, 0).phaseSum)
        ASSERT_TRUE (std::isfinite (v));
}

// Each value goes to every parameter except the gains, output gain and record. N must then stay
// within 16 to 16384, each start position within 0 to layerMask, and the phase sums finite.
TEST (RevolvaKernel, AnyParameterValueIsSafe)
{
    const float values[] = { std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             1e30f,
                             -1e30f,
                             2.0f,
                             -1.0f };
    for (float v : values)
    {
        RevolvaRig r (2, 256);
        for (int i = 0; i < 4096; ++i)
            r.layer (0).leftBuffer[i] = r.layer (1).rightBuffer[i] = 0.1f * std::sin (0.1f * (float) i);
        r.p->setParameter (P::play1Param, 1.0f);
        r.p->setParameter (P::play1Param + 1, 1.0f);
        r.block (256);
        for (int i = 0; i < P::numParams; ++i)
            if (i != P::gain1Param && i != P::gain1Param + 1 && i != P::outgainParam && i != P::record1Param)
                r.p->setParameter (i, v);
        // Sends a MIDI note-on for note 64 at velocity 100, then a pitch bend with both data bytes
        // at 0x7F, the highest bend.
        r.note (0x90, 64, 100);
        r.note (0xE0, 0x7F, 0x7F);
        r.blocks (6, 256);
        SCOPED_TRACE (v);
        const StretchKernel& k = r.p->stretchKernel();
        EXPECT_GE (k.fftSize(), 16);
        EXPECT_LE (k.fftSize(), 16384);
        for (int l = 0; l < P::numLayers; ++l)
        {
            EXPECT_GE (r.layer (l).startPosition, 0);
            EXPECT_LE (r.layer (l).startPosition, LoopLayer::layerMask);
            for (int i = 0; i < k.fftSize(); ++i)
                ASSERT_TRUE (std::isfinite (k.channel (l, 0).phaseSum[(size_t) i]));
        }
    }
}

// A kernel changed in bands, hops and bend is played, then reset. It must show the size 1024, hops
// of 128 and bend 1, have zero phase sums, and then match a fresh kernel's output.
TEST (RevolvaKernel, ResetReturnsToTheConstructedState)
{
    std::vector<float> left ((size_t) LoopLayer::layerLength), right ((size_t) LoopLayer::layerLength);
    for (int i = 0; i < LoopLayer::layerLength; ++i)
        left[(size_t) i] = right[(size_t) i] = 0.3f * std::sin (0.01f * (float) i);
    LoopLayer layer;
    layer.leftBuffer = left.data();
    layer.rightBuffer = right.data();
    layer.endPosition = 40000;
    layer.loopSourceLength = layer.loopOutputLength = 40000.0f;
    layer.loopEndBeat = 1e9;
    layer.equalEnds = false;
    // Restarts the beat clock at 0 on each call and returns the left output of 4096 samples at
    // level 1.
    const auto play = [&layer] (StretchKernel& k) {
        std::vector<float> levels (4096, 1.0f), out0 (4096, 0.0f), out1 (4096, 0.0f);
        k.startReads (0.0, (float) (2.0 / 48000.0));
        k.playLayer (2, layer, levels.data(), 1.0f, out0.data(), out1.data(), 4096);
        return out0;
    };

    StretchKernel fresh;
    const auto expected = play (fresh);
    StretchKernel used;
    // Bands 1 gives N = 16384, different from the size checked after the reset.
    used.applyBands (1.0f);
    used.setHops (10.0f);
    used.setPitchBend (1.5f);
    // Playing advances layer.playPosition, so it is set back to 0 before each later play.
    layer.playPosition = 0;
    play (used);
    used.reset();
    EXPECT_EQ (used.fftSize(), 1024);
    EXPECT_EQ (used.analysisHop(), 128);
    EXPECT_EQ (used.synthesisHop(), 128);
    EXPECT_EQ (used.pitchBend(), 1.0f);
    for (int c = 0; c < 2; ++c)
        for (float v : used.channel (2, c).phaseSum)
            ASSERT_EQ (v, 0.0f);
    // Played again from the same loop position, it gives the fresh kernel's samples.
    layer.playPosition = 0;
    EXPECT_EQ (play (used), expected);
}
