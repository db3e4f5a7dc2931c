#include "DurafoldAudioProcessor.h"
#include "LevelSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using P = DurafoldAudioProcessor;

// The settings users move most, on the wet signal alone, with a steady tone and a sawtooth:
// stretch, mode and voices. Every row lies within 9 dB of its signal's gain at construction
// values (granular, stretch 1, five voices): granular voices read the history in step at
// stretch 1 and add coherently (+2.7 dB on a tone, +5 dB with two voices on a sawtooth), at
// other stretches their random onsets add them at chance phases (-5 dB); the vocoder's
// voices add at the phases their hops give them (-5.4 dB at stretch 1 with eight voices).
// A renderer that loses a partial misses by 20 dB and more.
//
// The vocoder's levels are held to more: at no stretch up to 10 more than 3 dB below stretch
// 1, and within 5.5 dB of each other from 1.5 to 10. Voices replay the same tone with phases
// fixed relative to each other (how their hops fall), so they interfere by a few dB in a way
// that changes with the stretch: up to 5.1 dB apart here (a sawtooth, five voices), where
// phases left unlocked lost 20 dB and more. Its levels vary over a voice cycle as voices
// overlap, so they are taken over eight seconds.
TEST (DurafoldLevel, GainHoldsOverStretchModeAndVoices)
{
    const int rate = 48000, from = 3 * rate;
    const auto signals = veltrane::testing::sweepSignals (rate, 11 * rate);
    const float stretches[] = { 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 10.0f };
    const float voices[] = { 2.0f, 5.0f, 8.0f };
    for (const auto& s : signals)
    {
        P reference; // wet alone, the rest at construction values
        reference.setScaledParameter (P::wetdryParam, 100.0f);
        const double construction = veltrane::testing::steadyGainDb (reference, s.x, from, 3 * rate);
        for (int mode = 0; mode < 2; ++mode)
            for (float v : voices)
            {
                std::vector<double> gains;
                for (float stretch : stretches)
                {
                    P p;
                    p.setScaledParameter (P::wetdryParam, 100.0f);
                    p.setParameter (P::grainorpvocParam, (float) mode);
                    p.setScaledParameter (P::voicesParam, v);
                    p.setScaledParameter (P::stretchParam, stretch);
                    gains.push_back (veltrane::testing::steadyGainDb (p, s.x, from, (mode == 0 ? 3 : 8) * rate));
                    EXPECT_NEAR (gains.back(), construction, 9.0) << s.name << (mode == 0 ? ", granular" : ", vocoder")
                                                                  << ", " << v << " voices, stretch " << stretch;
                }
                if (mode == 1)
                {
                    SCOPED_TRACE (testing::Message() << s.name << ", vocoder, " << v << " voices");
                    EXPECT_GE (*std::min_element (gains.begin(), gains.end()), gains[0] - 3.0);
                    const auto [low, high] = std::minmax_element (gains.begin() + 1, gains.end());
                    EXPECT_LE (*high - *low, 5.5);
                }
            }
    }
}
