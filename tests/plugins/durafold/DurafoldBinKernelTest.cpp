#include "VectorMath.h"
#include "DurafoldBinKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
const float pi = 4.0f * std::atan (1.0f);
const float twoPi = 8.0f * std::atan (1.0f);

/** The per-bin steps as plain loops: the magnitude rounded once from double, -atan2 from
    the engine's vector maths (tested against the correctly rounded values in the engine's
    tests), the 2 pi wraps by repeated single-precision subtraction, a bin that starts over
    at its analysed phase turned by rot(k), every bin that is not a peak climbing to its
    peak step by step and keeping its analysed difference to it, and m cos a, -(m sin a)
    with the engine's sine and cosine, bin by bin. */
struct Reference
{
    explicit Reference (int n)
        : size (n),
          polar ((size_t) n + 2),
          analysed ((size_t) n / 2 + 1),
          last ((size_t) n / 2 + 1),
          running ((size_t) n / 2 + 1),
          fresh ((size_t) n / 2 + 1, true),
          result ((size_t) n)
    {
    }

    static float wrap (float a)
    {
        while (a > pi)
            a -= twoPi;
        while (a < -pi)
            a += twoPi;
        return a;
    }

    float rot (int j, int rotationStep) const
    {
        return (float) ((j * rotationStep) & (size - 1)) * (twoPi / (float) size);
    }

    void hop (const std::vector<float>& packed, float ratio, int rotationStep = 0)
    {
        const int half = size / 2;
        for (int k = 0; k <= half; ++k)
        {
            const double x = packed[(size_t) k];
            const double y = (k == 0 || k == half) ? 0.0 : packed[(size_t) (size - k)];
            const auto m = (float) std::hypot (x, y);
            const float yf = (float) y, xf = (float) x;
            float angle;
            veltrane::atan2Span (&yf, &xf, &angle, 1);
            auto ph = -angle;
            if (! std::isfinite (ph))
                ph = 0.0f;
            analysed[(size_t) k] = ph;
            float a = ph;
            if (m < 1e-5f)
            {
                last[(size_t) k] = running[(size_t) k] = 0.0f;
                fresh[(size_t) k] = true;
            }
            else
            {
                const float d = wrap (ph - last[(size_t) k]);
                last[(size_t) k] = ph;
                a = fresh[(size_t) k] ? wrap (ph + rot (k, rotationStep)) : wrap (d * ratio + running[(size_t) k]);
                fresh[(size_t) k] = false;
                running[(size_t) k] = a;
            }
            polar[(size_t) (2 * k)] = m;
            polar[(size_t) (2 * k + 1)] = a;
        }
        auto mag = [&] (int k) { return k < 0 || k > half ? -1.0f : polar[(size_t) (2 * k)]; };
        std::vector<float> locked ((size_t) half + 1);
        for (int k = 0; k <= half; ++k)
        {
            locked[(size_t) k] = polar[(size_t) (2 * k + 1)];
            if (mag (k) < 1e-5f)
                continue;
            int p = k;
            while (! (mag (p) > mag (p - 1) && mag (p) >= mag (p + 1)))
                p += mag (p - 1) >= mag (p + 1) ? -1 : 1;
            if (p != k)
                locked[(size_t) k] = running[(size_t) k] =
                    wrap (polar[(size_t) (2 * p + 1)] + (analysed[(size_t) k] - analysed[(size_t) p])
                          + rot (k - p, rotationStep));
        }
        for (int k = 0; k <= half; ++k)
        {
            const float m = polar[(size_t) (2 * k)];
            float a = polar[(size_t) (2 * k + 1)] = locked[(size_t) k];
            const bool silent = m == 0.0f || std::isnan (m);
            float sn, cs;
            veltrane::sinCosSpan (&a, &sn, &cs, 1);
            const float re = silent ? 0.0f : m * cs;
            const float im = silent ? 0.0f : -(m * sn);
            result[(size_t) k] = re;
            if (k != 0 && k != half)
                result[(size_t) (size - k)] = im;
        }
    }

    int size;
    std::vector<float> polar, analysed, last, running;
    std::vector<bool> fresh;
    std::vector<float> result;
};

/** The kernel's planes for a transform of n points, fresh as a cleared vocoder's. */
struct Planes
{
    explicit Planes (int n)
        : mag ((size_t) n / 2 + 1),
          phase ((size_t) n / 2 + 1),
          last ((size_t) n / 2 + 1),
          running ((size_t) n / 2 + 1),
          fresh ((size_t) n / 2 + 1, 1),
          peakOf ((size_t) n / 2 + 1)
    {
    }
    durafold::BinPlanes planes()
    {
        return { mag.data(), phase.data(), last.data(), running.data(), fresh.data(), peakOf.data() };
    }
    std::vector<float> mag, phase, last, running;
    std::vector<std::uint8_t> fresh;
    std::vector<int> peakOf;
};

/** Noise over several decades, with exact zeros, negative zeros and bins below 1e-5. */
std::vector<float> spectrum (int n, std::uint32_t seed)
{
    std::vector<float> s ((size_t) n);
    for (auto& x : s)
    {
        seed = seed * 1664525u + 1013904223u;
        const float u = (float) (seed >> 8) / 16777216.0f; // 0..1
        const int pick = (int) (seed & 15u);
        x = (u - 0.5f) * std::pow (10.0f, (float) (pick % 8) - 5.0f);
        if (pick == 9)
            x = 0.0f;
        if (pick == 10)
            x = -0.0f;
        if (pick == 11)
            x = 3.0e-6f * (u - 0.5f);
    }
    return s;
}
} // namespace

TEST (DurafoldBinKernel, MatchesThePlainLoopsOverSeveralHops)
{
    struct Case
    {
        int n;
        float ratio;      // G / H
        int rotationStep; // synthesis rotation - analysis rotation
    };
    // Stretch 1; one wrap past the range; many wraps (H = 1 at N = 1024 and at N = 16384).
    const Case cases[] = {
        { 1024, 1.0f, 0 },      { 16, 2.0f, 8 },          { 2048, 256.0f / 102.0f, 770 }, { 1024, 128.0f / 12.0f, 348 },
        { 1024, 128.0f, 1020 }, { 16384, 2048.0f, 16383 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "N " << c.n << " ratio " << c.ratio);
        const int half = c.n / 2;
        Reference ref (c.n);
        Planes b (c.n);
        std::vector<float> result ((size_t) c.n);
        for (std::uint32_t hop = 0; hop < 4; ++hop)
        {
            const auto packed = spectrum (c.n, 77u + hop * 1000u + (std::uint32_t) c.n);
            const int step = (c.rotationStep * (int) (hop + 1)) & (c.n - 1);
            ref.hop (packed, c.ratio, step);
            durafold::propagateBins (packed.data(), c.n, c.ratio, step, b.planes(), result.data());
            for (int k = 0; k <= half; ++k)
            {
                ASSERT_EQ (b.mag[(size_t) k], ref.polar[(size_t) (2 * k)]) << k;
                ASSERT_EQ (b.phase[(size_t) k], ref.polar[(size_t) (2 * k + 1)]) << k;
                ASSERT_EQ (b.last[(size_t) k], ref.last[(size_t) k]) << k;
                ASSERT_EQ (b.running[(size_t) k], ref.running[(size_t) k]) << k;
                ASSERT_EQ (b.fresh[(size_t) k] != 0, (bool) ref.fresh[(size_t) k]) << k;
                ASSERT_LE (std::fabs (b.running[(size_t) k]), pi) << k;
            }
            for (int i = 0; i < c.n; ++i)
                ASSERT_EQ (result[(size_t) i], ref.result[(size_t) i]) << i;
        }
    }
}

TEST (DurafoldBinKernel, NonFiniteBinsNeverReachThePhaseMemory)
{
    const int n = 64;
    const int half = n / 2;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto packed = spectrum (n, 5u);
    packed[3] = inf;                 // bin 3: infinite real part, finite imaginary part
    packed[(size_t) (n - 5)] = -inf; // bin 5: infinite imaginary part
    packed[7] = inf;                 // bin 7: both infinite
    packed[(size_t) (n - 7)] = inf;
    packed[9] = nan;  // bin 9: not a number
    packed[10] = nan; // bins 10 and 11: neighbours that are not numbers
    packed[11] = nan;
    packed[0] = -inf; // bin 0
    Planes b (n);
    std::vector<float> result ((size_t) n);
    for (int hop = 0; hop < 3; ++hop)
    {
        durafold::propagateBins (packed.data(), n, 3.0f, 5 * hop, b.planes(), result.data());
        for (int k = 0; k <= half; ++k)
        {
            ASSERT_TRUE (std::isfinite (b.last[(size_t) k]) && std::isfinite (b.running[(size_t) k])) << k;
            ASSERT_LE (std::fabs (b.running[(size_t) k]), pi) << k;
        }
        EXPECT_EQ (b.last[7], -(float) std::atan2 ((double) inf, (double) inf)); // the library's -pi/4
        EXPECT_EQ (result[9], 0.0f);
        EXPECT_EQ (result[(size_t) (n - 9)], 0.0f);
    }
}

// A steady partial keeps its main lobe's shape: the bins beside the peak hold their analysed
// phase differences to it (turned by the rotation step), whatever the ratio winds the peak.
TEST (DurafoldBinKernel, LobeKeepsItsShapeAroundThePeak)
{
    const int n = 256, half = n / 2;
    std::vector<float> packed ((size_t) n, 0.0f);
    // A lobe around bin 20, phases alternating as a window's lobe does.
    const float mags[] = { 0.1f, 0.5f, 1.0f, 0.6f, 0.2f };
    const float phs[] = { 0.3f, -2.8f, 0.4f, -2.7f, 0.5f };
    for (int j = 0; j < 5; ++j)
    {
        const int k = 18 + j;
        packed[(size_t) k] = mags[j] * std::cos (phs[j]);
        packed[(size_t) (n - k)] = -mags[j] * std::sin (phs[j]);
    }
    Planes b (n);
    std::vector<float> result ((size_t) n);
    const int step = 37;
    for (int hop = 0; hop < 5; ++hop)
        durafold::propagateBins (packed.data(), n, 2.5f, step, b.planes(), result.data());
    for (int j = 0; j < 5; ++j)
    {
        const int k = 18 + j;
        const float turn = (float) (((k - 20) * step) & (n - 1)) * (twoPi / (float) n);
        const float expected = Reference::wrap (b.phase[20] + phs[j] - phs[2] + turn);
        EXPECT_NEAR (std::remainder (b.phase[(size_t) k] - expected, twoPi), 0.0f, 2e-6f) << k;
    }
    EXPECT_EQ (b.peakOf[18], 20);
    EXPECT_EQ (b.peakOf[22], 20);
    (void) half;
}
