#include "LevelSweep.h"
#include "QuorrelAudioProcessor.h"

#include <gtest/gtest.h>

#include <vector>

using P = QuorrelAudioProcessor;

// The settings users move most: bands and the phase controls, with a steady tone, a sawtooth
// and noise. At construction values quorrel passes the sound unchanged (0 dB); sizes and
// band shifts keep it within 0.5 dB. The phase controls turn the frames' phases against each
// other, so overlapping frames add partly out of phase, by design: frozen phases cost about
// 2.5 dB, a full phase noise or a phase shift of 1.5 radians per frame up to 10 dB (with the
// overlap of 8 that every size but the first uses); they stay within 11 dB below and 0.5 dB
// above construction. The scramble moves a tone's lobe onto bins where its frames cancel, so
// it is measured on noise alone (about -4 dB). A fault shows as tens of dB or as a gain.
TEST (QuorrelLevel, GainHoldsOverBandsAndPhaseControls)
{
    using veltrane::testing::Waveform;
    const int rate = 48000, from = rate, length = rate;
    const auto signals = veltrane::testing::sweepSignals (rate, 2 * rate, true);
    struct Setting
    {
        const char* what;
        int parameter; // -1: construction values
        float scaled;
        bool transparent; // within 0.5 dB of construction, else within -11..+0.5 dB
    };
    const Setting settings[] = { { "construction values", -1, 0.0f, true },
                                 { "bandshift 10", P::bandshiftParam, 10.0f, true },
                                 { "bandshift -20", P::bandshiftParam, -20.0f, true },
                                 { "phasenull 50", P::phasenullParam, 50.0f, false },
                                 { "phasenull 100", P::phasenullParam, 100.0f, false },
                                 { "phaseshift 1.5", P::phaseshiftParam, 1.5f, false },
                                 { "phasenoise 30", P::phasenoiseParam, 30.0f, false },
                                 { "phasenoise 100", P::phasenoiseParam, 100.0f, false },
                                 { "scramble", P::scrambleParam, 1.0f, false } };
    const float bands[] = { 64.0f, 512.0f, 4096.0f, 8192.0f };
    for (const auto& s : signals)
    {
        P reference;
        const double construction = veltrane::testing::steadyGainDb (reference, s.x, from, length);
        EXPECT_NEAR (construction, 0.0, 0.1) << s.name;
        for (float b : bands)
            for (const auto& setting : settings)
            {
                if (setting.parameter == P::scrambleParam && s.shape != Waveform::noise)
                    continue;
                P p;
                p.setScaledParameter (P::bandsParam, b);
                if (setting.parameter >= 0)
                    p.setScaledParameter (setting.parameter, setting.scaled);
                const double gain = veltrane::testing::steadyGainDb (p, s.x, from, length) - construction;
                SCOPED_TRACE (testing::Message() << s.name << ", bands " << b << ", " << setting.what);
                EXPECT_LE (gain, 0.5);
                EXPECT_GE (gain, setting.transparent ? -0.5 : -11.0);
            }
    }
}
