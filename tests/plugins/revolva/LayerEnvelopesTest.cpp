// The layers' attack/release envelopes on their own: the curves, held envelopes and tails,
// a NaN time, and reset.
#include "LayerEnvelopes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using revolva::LayerEnvelopes;

namespace
{
/** The levels of layer l over n samples from `from`; the last one. */
float levelAfter (LayerEnvelopes& e, int l, std::int64_t from, int n)
{
    std::vector<float> levels ((size_t) n);
    e.levels (l, from, n, levels.data());
    return levels.back();
}
} // namespace

TEST (LayerEnvelopes, AttackRisesToHoldAndReleaseFallsToZero)
{
    LayerEnvelopes e;
    e.setSampleRate (48000.0);
    e.setAttack (0.0f);  // 0.005 s: 240 samples
    e.setRelease (0.1f); // 0.5045 s: 24216 samples
    e.start (0, 0);
    EXPECT_NEAR (levelAfter (e, 0, 0, 120), 0.25f, 1e-5f); // the level is the envelope squared
    EXPECT_EQ (e.of (1).value, 0.0f);
    EXPECT_NEAR (levelAfter (e, 0, 120, 120), 1.0f, 1e-5f);
    EXPECT_EQ (levelAfter (e, 0, 240, 8), 1.0f);
    EXPECT_EQ (e.tailSeconds (248, 0.1f), std::numeric_limits<double>::infinity()); // held open

    e.release (0, 248);
    EXPECT_EQ (e.of (0).releaseStart, 248);
    EXPECT_EQ (e.of (0).releaseEnd, 248 + 24216);
    levelAfter (e, 0, 248, 64);
    EXPECT_NEAR (e.of (0).value, 1.0f - 64.0f / 24216.0f, 1e-4f);
    EXPECT_EQ (levelAfter (e, 0, 312, 24192), 0.0f);
    EXPECT_NEAR (e.tailSeconds (24504, 0.1f), 0.5045, 1e-6);
    EXPECT_NEAR (e.tailSeconds (24504, 1.0f), 5.0, 1e-6); // the release the parameter would set
}

TEST (LayerEnvelopes, ANaNTimeLeavesNoTraceAndResetStartsOver)
{
    LayerEnvelopes e;
    e.setSampleRate (48000.0);
    e.setAttack (std::numeric_limits<float>::quiet_NaN());
    e.setRelease (std::numeric_limits<float>::quiet_NaN());
    e.start (2, 1000);
    std::vector<float> levels (512);
    e.levels (2, 1000, 512, levels.data());
    for (float v : levels)
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
    e.release (2, 1512);
    EXPECT_EQ (e.tailSeconds (1512, std::numeric_limits<float>::quiet_NaN()), 0.0); // silenced at once

    e.reset();
    const LayerEnvelopes fresh;
    for (int l = 0; l < LayerEnvelopes::numLayers; ++l)
    {
        EXPECT_EQ (e.of (l).value, 0.0f);
        EXPECT_EQ (e.of (l).attackEnd, 0);
        EXPECT_EQ (e.of (l).releaseStart, 0);
        EXPECT_EQ (e.of (l).releaseEnd, 0);
    }
    EXPECT_EQ (e.attackSeconds(), fresh.attackSeconds());
    EXPECT_EQ (e.releaseSeconds(), fresh.releaseSeconds());
    e.start (0, 0);
    LayerEnvelopes other;
    other.start (0, 0);
    EXPECT_EQ (levelAfter (e, 0, 0, 100), levelAfter (other, 0, 0, 100));
}
