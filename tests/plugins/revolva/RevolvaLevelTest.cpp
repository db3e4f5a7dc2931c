#include "LevelSweep.h"
#include "RevolvaRig.h"
#include "SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace veltrane::testing;
using revolva::LoopLayer;
using P = RevolvaAudioProcessor;

// A layer holding a tone at any level up to full scale plays at a level proportional to
// it, without added distortion: loud bins take part in the transfer like any other.
TEST (RevolvaLevel, LayerOutputFollowsItsLevelUpToFullScale)
{
    const double levelsDb[] = { -40.0, -30.0, -20.0, -12.0, -6.0, -3.0, -1.0, 0.0 };
    double gains[8] {}, spurious[8] {};
    for (int k = 0; k < 8; ++k)
    {
        RevolvaRig r (2, 512);
        r.p->setScaledParameter (P::stretchParam, 2.0f);
        r.p->setParameter (P::attackParam, 0.0f);
        r.block (512);
        const float amplitude = (float) std::pow (10.0, levelsDb[k] / 20.0);
        for (int i = 0; i < LoopLayer::layerLength; ++i)
            r.layer (0).leftBuffer[i] = r.layer (0).rightBuffer[i] =
                amplitude * (float) std::sin (2.0 * M_PI * 330.0 * i / testRate);
        r.p->setParameter (P::play1Param, 1.0f);
        std::vector<float> y;
        for (int b = 0; b < 3 * (int) testRate / 512; ++b)
        {
            r.block (512);
            for (int i = 0; i < 512; ++i)
                y.push_back (r.buffer.getSample (0, i));
        }
        gains[k] =
            20.0
            * std::log10 (veltrane::testing::rms (y, (int) testRate, (int) testRate) / (amplitude / std::sqrt (2.0)));
        const auto tone = veltrane::testing::analyseTone (y, (int) testRate, testRate);
        spurious[k] = tone.spuriousDb;
        std::printf ("revolva %6.1f dBFS: gain %7.3f dB, spurious %6.1f dB, %.2f Hz\n", levelsDb[k], gains[k],
                     spurious[k], tone.frequency);
        RecordProperty (std::to_string ((int) levelsDb[k]) + "dBFS_gain_dB", std::to_string (gains[k]));
        RecordProperty (std::to_string ((int) levelsDb[k]) + "dBFS_spurious_dB", std::to_string (spurious[k]));
        EXPECT_NEAR (tone.frequency, 330.0, 1.0) << levelsDb[k] << " dBFS";
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR (gains[k], gains[2], 0.5) << levelsDb[k] << " dBFS";
    EXPECT_LE (spurious[7], spurious[2] + 3.0);
}

// The settings users move most, with a layer holding a steady tone or a sawtooth: stretch
// and pitch. Every row lies within 1.5 dB of the layer's gain at construction values: the
// band transfer gathers a partial's main lobe into one bin (+2.7 dB on a tone), by an
// amount that varies with where the shifted partial falls between bins (up to 1.1 dB).
TEST (RevolvaLevel, GainHoldsOverStretchAndPitch)
{
    using veltrane::testing::Waveform;
    const int rate = (int) testRate;
    struct Signal
    {
        const char* name;
        std::vector<float> x;
    };
    const Signal signals[] = {
        { "330 Hz sine", veltrane::testing::steadySignal (Waveform::sine, 330.0, testRate, LoopLayer::layerLength) },
        { "220 Hz sawtooth",
          veltrane::testing::steadySignal (Waveform::sawtooth, 220.0, testRate, LoopLayer::layerLength) }
    };
    // Gain of the layer's output over the layer's level, from one second on for a second.
    auto layerGain = [&] (const std::vector<float>& x, float stretch, float pitch, bool construction) {
        RevolvaRig r (2, 512);
        r.p->setParameter (P::attackParam, 0.0f);
        if (! construction)
            r.p->setScaledParameter (P::stretchParam, stretch);
        for (int i = 0; i < LoopLayer::layerLength; ++i)
            r.layer (0).leftBuffer[i] = r.layer (0).rightBuffer[i] = x[(size_t) i];
        r.p->setParameter (P::play1Param, 1.0f);
        r.block (0); // the switch sets the layer's pitch from its note; the stated pitch follows
        if (! construction)
            r.p->setScaledParameter (P::pitch1Param, pitch);
        std::vector<float> y;
        while ((int) y.size() < 2 * rate)
        {
            r.block (512);
            for (int i = 0; i < 512; ++i)
                y.push_back (r.buffer.getSample (0, i));
        }
        return 20.0 * std::log10 (veltrane::testing::rms (y, rate, rate) / veltrane::testing::rms (x, 0, rate));
    };
    const float stretches[] = { 1.0f, 2.0f, 4.0f, 10.0f, 30.0f };
    const float pitches[] = { -12.0f, -5.0f, 0.0f, 7.0f, 12.0f };
    for (const auto& s : signals)
    {
        const double construction = layerGain (s.x, 0.0f, 0.0f, true);
        for (float stretch : stretches)
            for (float pitch : pitches)
            {
                EXPECT_NEAR (layerGain (s.x, stretch, pitch, false), construction, 1.5)
                    << s.name << ", stretch " << stretch << ", pitch " << pitch;
            }
    }
}
