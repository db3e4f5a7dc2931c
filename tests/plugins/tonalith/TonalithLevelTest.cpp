#include "LevelSweep.h"
#include "ProcessorRig.h"
#include "SignalAnalysis.h"
#include "TonalithRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace veltrane::testing;

// A tone at any level up to full scale comes out at a level proportional to it, without
// added distortion: loud partials belong to the loudest magnitude band.
TEST (TonalithLevel, OutputFollowsTheInputLevelUpToFullScale)
{
    const double rate = 48000.0;
    const double levelsDb[] = { -40.0, -30.0, -20.0, -12.0, -6.0, -3.0, -1.0, 0.0 };
    for (int mode = 0; mode < 2; ++mode)
    {
        double gains[8] {}, spurious[8] {};
        for (int k = 0; k < 8; ++k)
        {
            const double db = levelsDb[k];
            TonalithAudioProcessor p;
            p.prepareToPlay (rate, 512);
            p.setParameter (TonalithAudioProcessor::outputModeParam, (float) mode);
            p.setScaledParameter (TonalithAudioProcessor::pitchshiftParam, 7.0f);
            const float amplitude = (float) std::pow (10.0, db / 20.0);
            const auto y = run (p, 3 * (int) rate,
                                [&] (int t) { return amplitude * (float) std::sin (2.0 * M_PI * 440.0 * t / rate); });
            const double gainDb =
                20.0 * std::log10 (veltrane::testing::rms (y, (int) rate, (int) rate) / (amplitude / std::sqrt (2.0)));
            const auto tone = veltrane::testing::analyseTone (y, (int) rate, rate);
            gains[k] = gainDb;
            spurious[k] = tone.spuriousDb;
            const std::string name =
                std::string (mode == 0 ? "fft" : "sinebank") + "_" + std::to_string ((int) db) + "dBFS";
            RecordProperty (name + "_gain_dB", std::to_string (gainDb));
            RecordProperty (name + "_spurious_dB", std::to_string (tone.spuriousDb));
            std::printf ("%-8s %6.1f dBFS: gain %7.3f dB, spurious %6.1f dB, %.2f Hz\n", mode == 0 ? "fft" : "sinebank",
                         db, gainDb, tone.spuriousDb, tone.frequency);
            SCOPED_TRACE (testing::Message() << (mode == 0 ? "fft" : "sine bank") << " at " << db << " dBFS");
            EXPECT_NEAR (tone.frequency, 660.0, 2.0);
        }
        // -20 dBFS is the reference: every level within 0.5 dB of its gain, and full scale
        // no more distorted than -12 dBFS plus 3 dB (below it, the sine bank's soft expander
        // takes sidebands under its gate, so quiet tones measure cleaner still).
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR (gains[k], gains[2], 0.5)
                << (mode == 0 ? "fft" : "sine bank") << " at " << levelsDb[k] << " dBFS";
        EXPECT_LE (spurious[7], spurious[3] + 3.0) << (mode == 0 ? "fft" : "sine bank");
    }
}

// The settings users move most, with a steady tone and a sawtooth: every shift, both output
// modes, three sizes. Each row's gain lies within 3.5 dB of its signal's gain at
// construction values: the FFT kernel gathers a main lobe's power into its peak (about
// +2.4 dB on a tone), the sine bank sounds the peak alone (the window's scalloping takes up
// to 0.9 dB), and at N 512 a 220 Hz sawtooth's harmonics share their lobes (-1.2..+1.2 dB
// where N 1024 gives +2.1..+2.7). A resynthesis that loses a partial misses by tens of dB.
TEST (TonalithLevel, GainHoldsOverShiftModeAndSize)
{
    const int rate = 48000, from = rate, length = rate;
    const auto signals = sweepSignals (rate, 2 * rate);
    const int shifts[] = { -12, -7, -2, 0, 1, 5, 7, 12 };
    const float bands[] = { 0.5f, 0.6f, 0.8f }; // N 512 (construction), 1024, 4096
    for (const auto& s : signals)
    {
        TonalithAudioProcessor reference;
        const double construction = veltrane::testing::steadyGainDb (reference, s.x, from, length);
        for (int mode = 0; mode < 2; ++mode)
            for (float b : bands)
                for (int shift : shifts)
                {
                    TonalithAudioProcessor p;
                    p.setParameter (TonalithAudioProcessor::outputModeParam, (float) mode);
                    p.setParameter (TonalithAudioProcessor::bandsParam, b);
                    p.setParameter (TonalithAudioProcessor::justParam, 0.0f);
                    p.setScaledParameter (TonalithAudioProcessor::octaveParam, (float) (shift / 12));
                    p.setScaledParameter (TonalithAudioProcessor::pitchshiftParam, (float) (shift % 12));
                    EXPECT_NEAR (veltrane::testing::steadyGainDb (p, s.x, from, length), construction, 3.5)
                        << s.name << (mode == 0 ? ", FFT" : ", sine bank") << ", bands " << b << ", shift " << shift;
                }
    }
}

// The sine bank's level does not depend on how a tone began or on the shifts before: leading
// silence, a fade-in, a quiet start and a shift changed mid-tone all end at the level of a
// tone that simply started (within 0.1 dB: the same peaks at the same magnitudes).
TEST (TonalithLevel, SineBankLevelForgetsTheHistory)
{
    const int rate = 48000, from = 2 * rate, length = rate;
    struct Case
    {
        const char* what;
        int silence;      // samples before the tone
        int fade;         // samples of a linear fade-in
        float startLevel; // level before half a second, then 1
        int firstShift;   // semitones for the first half second
    };
    const Case cases[] = { { "plain", 0, 0, 1.0f, 0 },
                           { "200 samples of silence", 200, 0, 1.0f, 0 },
                           { "half a second's fade-in", 0, rate / 2, 1.0f, 0 },
                           { "quiet start", 0, 0, 0.01f, 0 },
                           { "+5 first", 0, 0, 1.0f, 5 } };
    const auto tone = veltrane::testing::steadySignal (veltrane::testing::Waveform::sine, 440.0, rate, 3 * rate);
    double plain = 0.0;
    for (const auto& c : cases)
    {
        std::vector<float> x ((size_t) 3 * rate, 0.0f);
        for (int t = c.silence; t < 3 * rate; ++t)
        {
            const int since = t - c.silence;
            const float fade = c.fade > 0 && since < c.fade ? (float) since / (float) c.fade : 1.0f;
            x[(size_t) t] = tone[(size_t) since] * fade * (t < rate / 2 ? c.startLevel : 1.0f);
        }
        TonalithAudioProcessor p;
        p.setParameter (TonalithAudioProcessor::outputModeParam, 1.0f);
        p.setParameter (TonalithAudioProcessor::bandsParam, 0.6f);
        p.setParameter (TonalithAudioProcessor::justParam, 0.0f);
        p.setScaledParameter (TonalithAudioProcessor::pitchshiftParam, (float) c.firstShift);
        veltrane::testing::ProcessorRig rig (p, 2, 512, rate);
        auto y = rig.run (rate / 2, [&] (int, std::int64_t t) { return x[(size_t) t]; });
        p.setScaledParameter (TonalithAudioProcessor::pitchshiftParam, 0.0f);
        const auto rest = rig.run (from + length - rate / 2, [&] (int, std::int64_t t) { return x[(size_t) t]; });
        y.insert (y.end(), rest.begin(), rest.end());
        const double gain = veltrane::testing::gainDb (y, x, from, length);
        if (c.silence == 0 && c.fade == 0 && c.startLevel == 1.0f && c.firstShift == 0)
            plain = gain;
        EXPECT_NEAR (gain, plain, 0.1) << c.what;
        EXPECT_NEAR (gain, -0.65, 0.1) << c.what; // N 1024's scalloping at 440 Hz
    }
}
