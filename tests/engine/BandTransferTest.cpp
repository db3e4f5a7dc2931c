/*
 * Checks BandTransfer, which gathers spectral sources into target bins one magnitude band at a
 * time, against a plain rewrite of the same rule, bit for bit over many sizes, floors, strides and
 * awkward inputs. PlainTransfer is that rewrite. Bands step down from 1 by a factor of 0.707106
 * until they reach the floor. Each band scans every source and rounds frequency times n to the
 * nearest bin. The first source to reach an empty bin sets its phase, and later ones only add
 * magnitude. Further tests check bandOf at each exact band limit and that a floor of 1 carries
 * nothing.
 */
#include "BandTransfer.h"
#include "PhaseMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using veltrane::BandTransfer;

namespace
{
// Both constants are built in single precision from atan(1), so the reference's phase arithmetic
// rounds exactly as the engine's must.
const float pi = 4.0f * std::atan (1.0f);
const float twoPi = 8.0f * std::atan (1.0f);

float wrap (float x)
{
    while (x > pi)
        x -= twoPi;
    while (x < -pi)
        x += twoPi;
    return x;
}

/** The transfer written as plainly as possible: the band edges, one scan of all sources per
    band (the first band without a ceiling), the nearest bin by the rule, and loops for the
    wraps. */
struct PlainTransfer
{
    // running is the phase carried per bin from frame to frame. The caller sizes it to half + 1
    // and it persists across calls to run.
    std::vector<float> magnitude, phase, running;

    void run (const std::vector<float>& mag, const std::vector<float>& freq, int count, int n, float hopTwoPi,
              float floor, bool toBinZero)
    {
        const int half = n / 2;
        magnitude.assign ((size_t) half + 1, 0.0f);
        phase.assign ((size_t) half + 1, 0.0f);
        // Band limits for floor 0.3: 1, 0.707, 0.5, 0.354, then max(0.25, 0.3) = 0.3, which gives
        // four bands. The loop ends once a lower limit has reached the floor.
        for (float upper = 1.0f; upper > floor;)
        {
            const float lower = std::max (upper * 0.707106f, floor);
            // Only the first band has no ceiling, so magnitudes above 1, infinity included, still
            // land there.
            const float ceiling = upper == 1.0f ? std::numeric_limits<float>::max() : upper;
            for (int i = 0; i < count; ++i)
            {
                const float m = mag[(size_t) i];
                // Written as a negated test so a NaN magnitude, for which every comparison is
                // false, is skipped.
                if (! (lower < m && m <= ceiling))
                    continue;
                const float f = freq[(size_t) i];
                const float x = (float) n * f;
                // Targets at or above n, and a NaN frequency, are skipped. Below -1 they are
                // dropped unless toBinZero is set, in which case any negative x lands in bin 0.
                if (! (x < (float) n) || (! toBinZero && ! (x > -1.0f)))
                    continue;
                // Truncation plus one when the fraction exceeds 0.5, so an exact half rounds down:
                // 2.5 gives 2, 2.6 gives 3, and x in (-1, 0] gives 0.
                int t = 0;
                if (x > 0.0f)
                {
                    t = (int) x;
                    t += x - (float) t > 0.5f ? 1 : 0;
                }
                // The Nyquist bin and above are never written, which is why the test expects
                // outMag[half] to stay 0.
                if (t >= half)
                    continue;
                // Bands run from loud to quiet, so a bin's phase comes from the first source in
                // its loudest band, and every later source only adds its magnitude.
                if (magnitude[(size_t) t] != 0.0f)
                {
                    magnitude[(size_t) t] += m;
                    continue;
                }
                // The offset between the bin's centre and the source frequency, times hop·2π, is
                // wrapped, added to the running phase and wrapped again. This exact order of float
                // steps is what the engine must reproduce.
                const float phi = wrap (wrap (((float) t * (1.0f / (float) n) - f) * hopTwoPi) + running[(size_t) t]);
                magnitude[(size_t) t] = m;
                phase[(size_t) t] = phi;
                running[(size_t) t] = phi;
            }
            upper = lower;
        }
    }
};
} // namespace

TEST (BandTransfer, MatchesTheBandPassesBitForBit)
{
    struct Case
    {
        int n;
        float floor;
        bool toBinZero;
        // Stride 2 reads magnitude and frequency interleaved as polar pairs. Stride 1 reads them
        // from separate arrays.
        int stride;
        float spread;
        int fewer = 0; // sources left out at the top, as a transposition upward leaves them
    };
    const Case cases[] = {
        { 2048, 0.00001f, false, 1, 1.0f },  // the loop layers' transfer
        { 512, 1.0e-6f, true, 2, 1.0f },     // the pitch shifter's, over polar pairs
        { 1024, 0.3f, true, 1, 1.0f },       // a high gate: few bands
        { 16384, 1.0e-12f, false, 2, 1.0f }, // the lowest floor
        { 256, 1.0e-6f, true, 1, 40.0f },    // frequencies far below bin 0: steps of many turns
        { 16, 0.001f, false, 1, 1.0f },
        { 2048, 0.00001f, false, 1, 1.0f, 3 }, // source counts that are no multiple of four
        { 1024, 1.0e-6f, true, 2, 1.0f, 509 }, // (upward transpositions leave such counts)
        { 16, 0.001f, false, 2, 1.0f, 5 },     // three sources
        { 16, 0.001f, false, 1, 1.0f, 7 },     // one
    };
    // A fixed linear congruential generator whose top 24 bits become a float in [0, 1), so every
    // run sees the same inputs.
    std::uint32_t seed = 21;
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float) (seed >> 8) / 16777216.0f;
    };
    for (const auto& c : cases)
    {
        const int half = c.n / 2, count = half - c.fewer;
        BandTransfer transfer;
        transfer.setFloor (c.floor);
        PlainTransfer plain;
        plain.running.assign ((size_t) half + 1, 0.0f);
        std::vector<float> running ((size_t) half + 1, 0.0f), outMag ((size_t) half + 1), outPhase ((size_t) half + 1);
        const float hopTwoPi = (float) (c.n / 8) * twoPi;
        // Four frames per case, so that phases carried in running are compared after they have
        // accumulated.
        for (int frame = 0; frame < 4; ++frame)
        {
            std::vector<float> mag ((size_t) count), freq ((size_t) count), packed ((size_t) (2 * count));
            for (int i = 0; i < count; ++i)
            {
                // Magnitudes from above 1 to below the floor, repeats, zeros and the odd NaN;
                // frequencies folding many sources onto shared targets, some below bin 0.
                const float u = uniform();
                float m = std::pow (10.0f, -13.0f * uniform() + 0.5f);
                if (u < 0.05f)
                    m = 0.25f;
                else if (u < 0.07f)
                    m = 0.0f;
                else if (u < 0.08f)
                    m = std::numeric_limits<float>::quiet_NaN();
                else if (u < 0.09f)
                    m = std::numeric_limits<float>::infinity();
                mag[(size_t) i] = m;
                // About 0.37 bins per source, so roughly three sources share each target. The -0.3
                // offset pushes some below bin 0, and a spread of 40 moves them many bins, and
                // many turns of phase, away.
                freq[(size_t) i] = ((float) i * 0.37f + (uniform() - 0.3f) * 4.0f * c.spread) / (float) c.n;
                if (u > 0.995f)
                    freq[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
                packed[(size_t) (2 * i)] = mag[(size_t) i];
                packed[(size_t) (2 * i + 1)] = freq[(size_t) i];
            }
            plain.run (mag, freq, count, c.n, hopTwoPi, c.floor, c.toBinZero);
            const float* magIn = c.stride == 2 ? packed.data() : mag.data();
            const float* freqIn = c.stride == 2 ? packed.data() + 1 : freq.data();
            transfer.assignTargets (freqIn, c.stride, count, c.n, hopTwoPi,
                                    c.toBinZero ? BandTransfer::BelowBinZero::landsInBinZero
                                                : BandTransfer::BelowBinZero::dropped);
            transfer.transfer (magIn, c.stride, count, half, outMag.data(), outPhase.data(), running.data());
            SCOPED_TRACE (testing::Message() << "N " << c.n << " floor " << c.floor << " frame " << frame);
            for (int t = 0; t < half; ++t)
            {
                ASSERT_EQ (outMag[(size_t) t], plain.magnitude[(size_t) t]) << t;
                // Phase is compared only where some source landed.
                if (outMag[(size_t) t] != 0.0f)
                {
                    ASSERT_EQ (outPhase[(size_t) t], plain.phase[(size_t) t]) << t;
                }
                ASSERT_EQ (running[(size_t) t], plain.running[(size_t) t]) << t;
            }
            EXPECT_EQ (outMag[(size_t) half], 0.0f);
        }
    }
}

// bandOf must agree with plainBand, which returns the band index or bandCount for magnitudes in no
// band (zero, negative, NaN or at or below the floor).
TEST (BandTransfer, BandsAtTheirExactLimits)
{
    for (float floor : { 0.00001f, 1.0e-6f, 0.02f, 1.0e-12f })
    {
        BandTransfer transfer;
        transfer.setFloor (floor);
        std::vector<float> limits { 1.0f };
        for (float upper = 1.0f; upper > floor;)
        {
            upper = std::max (upper * 0.707106f, floor);
            limits.push_back (upper);
        }
        const int bands = (int) limits.size() - 1;
        ASSERT_EQ (transfer.bandCount(), bands);
        auto plainBand = [&] (float m) {
            for (int j = 0; j < bands; ++j)
                if (limits[(size_t) j + 1] < m
                    && m <= (j == 0 ? std::numeric_limits<float>::max() : limits[(size_t) j]))
                    return j;
            return bands;
        };
        std::vector<float> probes { 0.0f,
                                    -0.5f,
                                    2.0f,
                                    1e30f,
                                    std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    1e-30f };
        for (float limit : limits)
        {
            // Four floats on each side of every limit, reached by nextafter, test the strict lower
            // and inclusive upper comparisons at their exact edges.
            float up = limit, down = limit;
            for (int k = 0; k < 4; ++k)
            {
                probes.push_back (up);
                probes.push_back (down);
                up = std::nextafter (up, 2.0f);
                down = std::nextafter (down, 0.0f);
            }
        }
        // A geometric sweep from just below the floor to above 1, in steps of 0.13 percent.
        for (float m = floor * 0.9f; m < 1.1f; m *= 1.0013f)
            probes.push_back (m);
        for (float m : probes)
            ASSERT_EQ (transfer.bandOf (m), plainBand (m)) << "floor " << floor << " magnitude " << m;
    }
}

// With floor 1 the band loop never runs, so even magnitudes 3 and 2 are dropped. Every output
// entry, including index 8, is expected to come back 0.
TEST (BandTransfer, AFloorOfOneCarriesNothing)
{
    BandTransfer transfer;
    transfer.setFloor (1.0f);
    EXPECT_EQ (transfer.bandCount(), 0);
    const float mag[] = { 3.0f, 0.5f, 2.0f, 0.9f };
    const float freq[] = { 0.0f, 1.0f / 16, 2.0f / 16, 3.0f / 16 };
    float outMag[9], outPhase[9], running[9] {};
    transfer.assignTargets (freq, 1, 4, 16, twoPi * 2.0f, BandTransfer::BelowBinZero::dropped);
    transfer.transfer (mag, 1, 4, 8, outMag, outPhase, running);
    for (float m : outMag)
        EXPECT_EQ (m, 0.0f);
}
