/*
 * Checks the processor's parameter table as a host sees it, the conversions between scaled and
 * normalized values, the pitch step selection with its labels, the texts of the other parameters,
 * the octave and cents ratios, and the saved state. Most tests build a fresh processor, so they
 * start from construction values, which can differ from the reported defaults. `pitchRatio` is
 * only read after `runFirstFrame`, because it is checked only once audio has been processed. The
 * state test saves from one processor and loads into others, so the XML attribute layout is the
 * contract between them.
 */
#include "TonalithRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane::testing;

TEST (TonalithParameters, TableAsHostsSeeIt)
{
    TonalithAudioProcessor p;
    // Two parameters share the name "unknown", at indices 6 and 7; the state test below depends on
    // that clash.
    const char* names[] = { "pitchshift", "octave",  "bands", "threshold", "cents",   "harmonics",
                            "unknown",    "unknown", "just",  "ingain",    "outgain", "color" };
    // Construction values differ from the reported defaults at bands (0.5 against 0.6) and just (1
    // against 0), so a new processor does not start at its defaults.
    const float initial[] = { 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.0f };
    // Bands maps as (log2 N − 3) × 0.1, so the default 0.6 is N 512, which matches scaledDefault,
    // while the construction value 0.5 is 256.
    const float normDefault[] = { 0.5f, 0.5f, 0.6f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f };
    const float minimum[] = { -12, -3, 8, -120, -100, -20, 0, 0, 0, -20, -20, 0 };
    const float maximum[] = { 12, 3, 8192, 0, 100, 20, 1, 1, 1, 20, 20, 1 };
    const float scaledDefault[] = { 0, 0, 512, -120, 0, 20, 0, 0, 0, 0, 0, 0 };
    // This is an ASSERT because the loop below indexes all 12 entries of each table.
    ASSERT_EQ (p.getNumParameters(), 12);
    EXPECT_EQ (p.getName(), "++tonalith");
    EXPECT_TRUE (p.acceptsMidi());
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (p.getParameterName (i), names[i]);
        EXPECT_EQ (p.getParameter (i), initial[i]);
        EXPECT_EQ (p.getParameterDefaultValue (i), normDefault[i]);
        EXPECT_EQ (p.getParameterMin (i), minimum[i]);
        EXPECT_EQ (p.getParameterMax (i), maximum[i]);
        EXPECT_EQ (p.getParameterDefault (i), scaledDefault[i]);
    }
    // Index 12 is past the table: its name reads "unknown", its value reads 0, and a write to it
    // is ignored.
    EXPECT_EQ (p.getParameterName (12), "unknown");
    EXPECT_EQ (p.getParameter (12), 0.0f);
    p.setParameter (12, 0.7f);
    EXPECT_EQ (p.getParameter (12), 0.0f);
    // setParameter does not clamp, so a stored value can lie outside 0..1; conversions and texts
    // must cope with that.
    p.setParameter (3, 1.5f); // stored unclamped
    EXPECT_EQ (p.getParameter (3), 1.5f);
}

TEST (TonalithParameters, ConversionsUseFloatReciprocals)
{
    TonalithAudioProcessor p;
    struct Case
    {
        int index;
        float scaled;
        float normalized;
    };
    // Each expected value is built from the same float reciprocal products as the conversion, so
    // it can be compared exactly. For example, pitchshift 7 becomes (7 + 12) × (1/24), and cents
    // 25 becomes (25 + 100) × 0.005. Indices 6 and 11 pass through unchanged.
    const Case cases[] = {
        { 0, 7.0f, 19.0f * (1.0f / 24.0f) },
        { 1, -1.0f, 2.0f * (1.0f / 6.0f) },
        { 2, 2048.0f, 8.0f * 0.1f },
        { 3, -60.0f, 60.0f * (1.0f / 120.0f) },
        { 4, 25.0f, 125.0f * 0.005f },
        { 5, -20.0f, 0.0f },
        { 9, 6.0f, 26.0f * 0.025f },
        { 10, -6.0f, 14.0f * 0.025f },
        { 6, 0.75f, 0.75f },
        { 11, 0.3f, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        p.setScaledParameter (c.index, c.scaled);
        EXPECT_EQ (p.getParameter (c.index), c.normalized);
        // The way back to scaled goes through a division, so it is only checked to a relative
        // 1e-4.
        EXPECT_NEAR (p.getScaledParameter (c.index), c.scaled, 1e-4f * std::max (1.0f, std::fabs (c.scaled)));
    }
    // 1/24 as a float is slightly above 1/24, which keeps step k/24 inside step k.
    EXPECT_GT ((double) (1.0f / 24.0f), 1.0 / 24.0);
}

TEST (TonalithParameters, StepSelectionRatiosAndLabels)
{
    TonalithAudioProcessor p;
    // There is one label per step from −12 to +12, indexed by step + 12.
    const char* just[] = { "1:2",   "8:15", "5:9",   "3:5", "5:8",   "2:3",  "32:45", "3:4", "4:5",
                           "5:6",   "8:9",  "15:16", "1:1", "16:15", "9:8",  "6:5",   "5:4", "4:3",
                           "45:32", "3:2",  "8:5",   "5:3", "9:5",   "15:8", "2:1" };
    for (int tuning = 0; tuning < 2; ++tuning)
    {
        p.setParameter (TonalithAudioProcessor::justParam, (float) tuning);
        for (int s = -12; s <= 12; ++s)
        {
            SCOPED_TRACE (testing::Message() << "tuning " << tuning << " step " << s);
            const int k = s + 12;
            p.setScaledParameter (TonalithAudioProcessor::pitchshiftParam, (float) s);
            // pitchRatio is only updated when a frame is processed, so a frame must run before it
            // is read.
            runFirstFrame (p);
            // Equal temperament must give exactly the float of 2^(s/12); just tuning must give the
            // table entry the processor itself holds.
            const float expected = tuning == 1 ? p.steps.justRatio[k] : (float) std::pow (2.0, s / 12.0);
            EXPECT_EQ (p.pitchRatio, expected);
            const juce::String label = tuning == 1 ? juce::String (just[k]) : juce::String (100 * s) + " c";
            EXPECT_EQ (p.getParameterText (0), label);
        }
    }
    // The steps below unison mirror those above it.
    for (int k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ (p.steps.justRatio[k] * p.steps.justRatio[24 - k], 1.0f) << k;
    // Out-of-range values clamp to the outer steps, in the kernel and in the text.
    p.setParameter (TonalithAudioProcessor::justParam, 0.0f);
    // A normalized value below 0, and also NaN, both select the lowest step, −1200 c.
    for (float v : { -3.0f, std::nanf ("") })
    {
        p.setParameter (0, v);
        EXPECT_EQ (p.getParameterText (0), "-1200 c");
    }
    // 7.0 lies far above 1, so it clamps to step +12. Its text is 1200 c, and after a frame the
    // ratio is exactly 2.
    p.setParameter (0, 7.0f);
    EXPECT_EQ (p.getParameterText (0), "1200 c");
    runFirstFrame (p);
    EXPECT_EQ (p.pitchRatio, 2.0f);
}

TEST (TonalithParameters, TextsOfOtherParametersHaveTwoDecimals)
{
    TonalithAudioProcessor p;
    // A new processor's bands of 0.5 reads as N 256, not the default 512.
    EXPECT_EQ (p.getParameterText (2), "256.00");
    EXPECT_EQ (p.getParameterText (3), "-120.00");
    EXPECT_EQ (p.getParameterText (8), "1.00");
    // 0.625 / 0.005 − 100 gives 25 cents.
    p.setParameter (4, 0.625f);
    EXPECT_EQ (p.getParameterText (4), "25.00");
}

TEST (TonalithParameters, OctaveAndCentsGiveExactRatios)
{
    struct Case
    {
        float octave;
        float cents;
        double ratio;
    };
    // Octave and cents multiply. For example, +1 octave and −100 cents give 2 × 2^(−1/12).
    const Case cases[] = { { -1, 0, 0.5 },
                           { -3, 0, 0.125 },
                           { 3, 0, 8.0 },
                           { 0, 100, std::pow (2.0, 1.0 / 12.0) },
                           { 1, -100, 2.0 * std::pow (2.0, -1.0 / 12.0) } };
    for (const auto& c : cases)
    {
        TonalithAudioProcessor p;
        // The construction value of just is 1, so equal temperament is selected explicitly.
        p.setParameter (TonalithAudioProcessor::justParam, 0.0f);
        p.setScaledParameter (TonalithAudioProcessor::octaveParam, c.octave);
        p.setScaledParameter (TonalithAudioProcessor::centsParam, c.cents);
        runFirstFrame (p);
        EXPECT_NEAR (p.pitchRatio, c.ratio, c.ratio * 1e-6) << c.octave << " " << c.cents;
    }
}

TEST (TonalithParameters, StateKeepsOneUnknownAttributeWithTheLaterValueAndTheEarlierByItsId)
{
    TonalithAudioProcessor a;
    a.setParameter (TonalithAudioProcessor::outputModeParam, 0.0f);
    a.setParameter (TonalithAudioProcessor::sieveParam, 1.0f);
    a.setParameter (TonalithAudioProcessor::bandsParam, 0.7f);
    juce::MemoryBlock state;
    a.getStateInformation (state);
    // The state is expected to be binary-wrapped XML that getXmlFromBinary can read back.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "tonalith");
    // There are two attributes before the parameters, then 11 parameter attributes, because the
    // two "unknown" names collapse into one, and then one extra attribute.
    EXPECT_EQ (xml->getNumAttributes(), 2 + 11 + 1);
    // The shared "unknown" attribute holds the later parameter's value, which is the sieve here.
    EXPECT_EQ (xml->getAttributeName (2 + 6), "unknown");
    EXPECT_EQ (xml->getAttributeName (2 + 7), "just");
    // The earlier parameter's value is kept under a name built from its index.
    EXPECT_EQ (xml->getAttributeName (2 + 11), "unknown6"); // the output switch, which "unknown" lost
    EXPECT_EQ (xml->getStringAttribute ("unknown6"), "0");

    TonalithAudioProcessor b;
    b.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (b.getParameter (TonalithAudioProcessor::outputModeParam), 0.0f);
    EXPECT_EQ (b.getParameter (TonalithAudioProcessor::sieveParam), 1.0f);
    EXPECT_EQ (b.getParameter (TonalithAudioProcessor::bandsParam), 0.7f);
    // just was never set on `a`, so its construction value of 1 makes the round trip.
    EXPECT_EQ (b.getParameter (TonalithAudioProcessor::justParam), 1.0f);

    // A state without that attribute (saved before it existed) gives both the later value.
    xml->removeAttribute ("unknown6");
    // The state without "unknown6" is re-wrapped with the same binary XML helper.
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*xml, older);
    TonalithAudioProcessor c;
    c.setStateInformation (older.getData(), (int) older.getSize());
    // Without "unknown6", the shared attribute's value, 1, feeds both parameters.
    EXPECT_EQ (c.getParameter (TonalithAudioProcessor::outputModeParam), 1.0f);
    EXPECT_EQ (c.getParameter (TonalithAudioProcessor::sieveParam), 1.0f);
}
