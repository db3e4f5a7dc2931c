// revolva's parameters: names, ranges and texts as hosts show them.
#include "RevolvaRig.h"

#include <gtest/gtest.h>

using namespace veltrane::testing;
using revolva::LoopLayer;
using P = RevolvaAudioProcessor;

// Each table row below sets a normalized value, then reads the host text back. Parameter 1 doubles
// for each 0.1: 0.6 gives 512, 0.7 gives 1024, and 0.75, halfway between, gives 1024 times the
// square root of two, 1448.15. Stretch goes from 3.16 at 0.25 to 100 at 1.0.
TEST (RevolvaParameters, NamesRangesAndTexts)
{
    P p;
    EXPECT_EQ (p.getNumParameters(), 42);
    EXPECT_EQ (p.getName(), "++revolva");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_EQ (p.getParameterName (0), "stretch");
    EXPECT_EQ (p.getParameterName (22), "pitch4");
    EXPECT_EQ (p.getParameterName (41), "color");
    // Index 42 is one past the last of the 42 parameters, so its name falls back to "unknown"
    // rather than failing.
    EXPECT_EQ (p.getParameterName (42), "unknown");
    EXPECT_TRUE (p.isMetaParameter (4));
    EXPECT_TRUE (p.isMetaParameter (5));
    EXPECT_FALSE (p.isMetaParameter (6));
    // The stated floats, one step below 1/3 and 2/3.
    EXPECT_EQ (p.getParameter (21), 0.333333313f);
    EXPECT_EQ (p.getParameter (22), 0.666666627f);
    EXPECT_LT (p.getParameter (21), 1.0f / 3.0f);
    EXPECT_LT (p.getParameter (22), 2.0f / 3.0f);
    // Parameter 1 starts at 0.75, although the default value reported to the host is 0.6.
    EXPECT_EQ (p.getParameter (1), 0.75f);
    EXPECT_EQ (p.getParameterDefaultValue (1), 0.6f);
    // For index 27 the two default getters disagree, 0.0 against 1.0, so both are pinned
    // separately.
    EXPECT_EQ (p.getParameterDefault (27), 0.0f);
    EXPECT_EQ (p.getParameterDefaultValue (27), 1.0f);
    EXPECT_EQ (p.getParameterMax (0), 128.0f);
    EXPECT_EQ (p.getParameterMin (2), 0.01f);

    struct Case
    {
        int index;
        float p;
        const char* text;
    };
    const Case cases[] = {
        { 0, 0.25f, "3.16" },  { 0, 1.0f, "100.00" },         { 1, 0.75f, "1448.15" }, { 1, 0.7f, "1024.00" },
        { 1, 0.6f, "512.00" }, { 2, 0.1f, "0.50" },           { 2, 1.0f, "5.00" },     { 4, 0.5f, "120.00" },
        { 4, 0.0f, "30.00" },  { 19, 1.0f / 3.0f, "-12.00" }, { 24, 0.5f, "50.00" },   { 31, 0.0f, "-60.00" },
        { 40, 1.0f, "20.00" }, { 5, 0.99f, "0.99" },
    };
    for (const auto& c : cases)
    {
        p.setParameter (c.index, c.p);
        EXPECT_EQ (p.getParameterText (c.index), c.text) << "index " << c.index;
    }
    // Back conversions reach the same normalized values.
    EXPECT_NEAR (p.normalizedFromScaled (4, 60.0f), 0.25f, 1e-6f);
    EXPECT_NEAR (p.normalizedFromScaled (0, 100.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (p.normalizedFromScaled (19, -12.0f), 1.0f / 3.0f, 1e-6f);
}
