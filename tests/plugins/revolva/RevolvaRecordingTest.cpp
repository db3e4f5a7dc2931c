// Recording into the layers: from the bar line, until a layer is full.
#include "RevolvaRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane::testing;
using revolva::LoopLayer;
using P = RevolvaAudioProcessor;

TEST (RevolvaRecording, StartsAtTheBarLineAndStopsWhenFull)
{
    const auto ramp = [] (int c, int i) { return (float) (i + 1) * (c == 0 ? 0.001f : -0.001f); };
    {
        RevolvaRig r;
        r.block (512);
        r.p->setParameter (P::record1Param, 1.0f);
        r.block (512, ramp); // no bar line in this block
        EXPECT_EQ (r.layer (0).leftBuffer[0], 0.001f);
        EXPECT_EQ (r.layer (0).rightBuffer[0], -0.001f);
        EXPECT_EQ (r.layer (0).writePosition, 512);
    }
    {
        RevolvaRig r;
        r.block (64);
        // The next bar begins 100.5 samples into the coming block.
        const double bps = r.p->beatClock().beatsPerSample();
        r.p->setClocks (1000000, 4.0 * 1000.0 - 100.5 * bps);
        r.p->setParameter (P::record1Param, 1.0f);
        r.block (512, ramp);
        EXPECT_EQ (r.layer (0).leftBuffer[0], 101 * 0.001f);
        EXPECT_EQ (r.layer (0).writePosition, 412);
        EXPECT_EQ (r.p->beatClock().lastBar(), 1000);
    }
    {
        RevolvaRig r (1, 4096);
        r.p->setParameter (P::record1Param + 1, 1.0f);
        for (int k = 0; k < 128; ++k)
            r.block (4096, [] (int, int i) { return i == 7 ? -0.75f : 0.25f; });
        EXPECT_EQ (r.p->getParameter (P::record1Param + 1), 0.0f);
        EXPECT_EQ (r.p->appliedValue (P::record1Param + 1), 0.0f);
        EXPECT_EQ (r.layer (1).writePosition, LoopLayer::layerLength);
        EXPECT_EQ (r.layer (1).leftBuffer[LoopLayer::layerMask], 0.25f);
        EXPECT_EQ (r.layer (1).rightBuffer[0], 0.0f); // mono: the right buffer is not written
        EXPECT_EQ (r.layer (1).peaks[0].load(), 0.75f);
        EXPECT_EQ (r.layer (1).waveDirty.load(), 1);
        r.block (4096, [] (int, int) { return 0.9f; });
        EXPECT_EQ (r.layer (1).leftBuffer[0], 0.25f); // stopped
    }
}
