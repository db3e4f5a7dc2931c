/*
 * Checks the span routines for atan2 and for sine and cosine together against the double-precision
 * std functions rounded to float, allowing `veltrane::vectorMathUlps` units in the last place.
 * Each check runs once through the default span entry point (width 0) and once for each lane width
 * that `vectorMathRuns` reports for this machine, so every available variant sees the same inputs.
 * Signed zeros, infinities, NaN and denormals check sign and NaN handling. A last test checks that
 * widths not offered are refused and write nothing.
 */
#include "VectorMath.h"
#include "UlpDistance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

namespace
{
using veltrane::testing::ulpDistance;

/** Operands over many decades: the spectra the engine converts span them. The odd count
    leaves a partial vector at the end. */
std::vector<float> spread (std::uint32_t seed, float lowExponent, float highExponent)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f), exponent (lowExponent, highExponent);
    // 200003 = 16 * 12500 + 3, which is not a multiple of 4, 8 or 16, so each wide variant must
    // also handle a remainder of 3.
    std::vector<float> v (200003);
    for (auto& x : v)
        x = unit (rng) * std::exp2 (exponent (rng));
    return v;
}
/** 0 stands for the width the loader chose (the spans themselves), then each width this
    build runs on this machine. */
std::vector<int> widths()
{
    std::vector<int> w { 0 };
    // A width this machine cannot run is reported on the console instead of failing, so the test
    // still passes with the widths that are present.
    for (int lanes : { 1, 4, 8, 16 })
        if (veltrane::vectorMathRuns (lanes))
            w.push_back (lanes);
        else
            std::cout << "vector maths: " << lanes << " lanes not run here\n";
    return w;
}

bool atan2With (int lanes, const float* y, const float* x, float* out, int count)
{
    // Width 0 takes the span function without an explicit width; it returns nothing, so success is
    // reported as true.
    if (lanes != 0)
        return veltrane::atan2SpanAt (lanes, y, x, out, count);
    veltrane::atan2Span (y, x, out, count);
    return true;
}

bool sinCosWith (int lanes, const float* angle, float* sinOut, float* cosOut, int count)
{
    if (lanes != 0)
        return veltrane::sinCosSpanAt (lanes, angle, sinOut, cosOut, count);
    veltrane::sinCosSpan (angle, sinOut, cosOut, count);
    return true;
}
} // namespace

TEST (VectorMath, ArcTangentWithinItsBoundOfTheCorrectlyRoundedValue)
{
    auto y = spread (1, -40.0f, 40.0f);
    auto x = spread (2, -40.0f, 40.0f);
    // Near the axes and the diagonals, where the reductions change.
    for (std::size_t i = 0; i < y.size(); i += 5)
        y[i] = x[i] * (i % 10 == 0 ? 1e-4f : 1.0f + 1e-6f * (float) (i % 7));
    const float inf = std::numeric_limits<float>::infinity();
    const float special[][2] = { { 0.0f, 1.0f },  { -0.0f, 1.0f },  { 0.0f, -1.0f }, { -0.0f, -1.0f },
                                 { 0.0f, 0.0f },  { -0.0f, -0.0f }, { 1.0f, 0.0f },  { -1.0f, -0.0f },
                                 { inf, 1.0f },   { -inf, 1.0f },   { 1.0f, inf },   { 1.0f, -inf },
                                 { -1.0f, -inf }, { inf, inf },     { -inf, -inf },  { 1e-45f, 3e38f } };
    for (const auto& s : special)
    {
        y.push_back (s[0]);
        x.push_back (s[1]);
    }
    // The width the loader chose, then every width this machine runs.
    for (int lanes : widths())
    {
        SCOPED_TRACE (lanes);
        std::vector<float> out (y.size());
        ASSERT_TRUE (atan2With (lanes, y.data(), x.data(), out.data(), (int) out.size()));
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            // The reference is double atan2 rounded to float. `ulpDistance` counts -0 and +0 as 0
            // apart, so the sign comparison is what catches a zero of the wrong sign.
            const float reference = (float) std::atan2 ((double) y[i], (double) x[i]);
            ASSERT_LE (ulpDistance (out[i], reference), veltrane::vectorMathUlps) << y[i] << " " << x[i];
            ASSERT_EQ (std::signbit (out[i]), std::signbit (reference)) << y[i] << " " << x[i];
        }

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float ny[] = { nan, 1.0f, nan }, nx[] = { 1.0f, nan, nan };
        float nout[3];
        ASSERT_TRUE (atan2With (lanes, ny, nx, nout, 3));
        for (float v : nout)
            EXPECT_TRUE (std::isnan (v));
    }
}

TEST (VectorMath, SineAndCosineWithinTheirBoundOfTheCorrectlyRoundedValues)
{
    struct Range
    {
        float lowExponent, highExponent;
    };
    // Wrapped phases, phases the kernels leave unwrapped, huge ones, and tiny ones.
    const Range ranges[] = { { -3.0f, 1.65f }, { 1.0f, 16.0f }, { 16.0f, 127.0f }, { -140.0f, -3.0f } };
    for (const auto& r : ranges)
    {
        auto angle = spread (3, r.lowExponent, r.highExponent);
        // Only the tiny range gets both signed zeros and the smallest denormal appended.
        if (r.lowExponent < -100.0f)
            angle.insert (angle.end(), { 0.0f, -0.0f, 1e-45f });
        for (int lanes : widths())
        {
            SCOPED_TRACE (lanes);
            std::vector<float> sn (angle.size()), cs (angle.size());
            ASSERT_TRUE (sinCosWith (lanes, angle.data(), sn.data(), cs.data(), (int) angle.size()));
            for (std::size_t i = 0; i < angle.size(); ++i)
            {
                const double a = angle[i];
                ASSERT_LE (ulpDistance (sn[i], (float) std::sin (a)), veltrane::vectorMathUlps) << angle[i];
                ASSERT_LE (ulpDistance (cs[i], (float) std::cos (a)), veltrane::vectorMathUlps) << angle[i];
            }
        }
    }

    // NaN and both infinities must give NaN for both sine and cosine at every width.
    const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int lanes : widths())
    {
        float sn[3], cs[3];
        ASSERT_TRUE (sinCosWith (lanes, odd, sn, cs, 3));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (std::isnan (sn[i]) && std::isnan (cs[i])) << lanes << " " << odd[i];
    }
}

TEST (VectorMath, WidthsOnOffer)
{
    EXPECT_TRUE (veltrane::vectorMathRuns (1)); // every build
    // These widths are never offered; the helpers' use of 0 for the default does not make 0 a
    // width the library accepts.
    for (int lanes : { 0, 2, 3, 32 })
    {
        // The outputs start at 7, so the equality checks below show that a refused width wrote
        // nothing.
        float in = 1.0f, out = 7.0f, other = 7.0f;
        EXPECT_FALSE (veltrane::vectorMathRuns (lanes)) << lanes;
        EXPECT_FALSE (veltrane::atan2SpanAt (lanes, &in, &in, &out, 1));
        EXPECT_FALSE (veltrane::sinCosSpanAt (lanes, &in, &out, &other, 1));
        EXPECT_EQ (out, 7.0f);
        EXPECT_EQ (other, 7.0f);
    }
}
