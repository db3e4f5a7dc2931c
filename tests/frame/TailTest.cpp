// The tail every plug-in reports is a promise to hosts: once the input stops, the output
// falls below -90 dBFS within it. Checked at construction values and at the settings that
// make each plug-in ring longest.
#include "PluginRegistry.h"
#include "ProcessorRig.h"
#include "RevolvaAudioProcessor.h"
#include "VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace
{
constexpr double rate = 48000.0;
const float silence = std::pow (10.0f, -90.0f / 20.0f);

std::unique_ptr<juce::AudioProcessor> create (const std::string& name)
{
    for (const auto& entry : veltrane::registeredPlugins())
        if (name == entry.name)
            return entry.create();
    return nullptr;
}

int indexOf (veltrane::VeltraneProcessor& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumParameters(); ++i)
        if (p.getParameterName (i) == name)
            return i;
    return -1;
}

/** A tone with noise at about -6 dBFS. */
float programme (int channel, std::int64_t t)
{
    const double x = (double) t / rate;
    const auto noise =
        (float) (((std::uint32_t) (t * 2654435761u + (std::uint32_t) channel * 40503u) >> 8) / 16777216.0 - 0.5);
    return 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 220.0 * x) + 0.4f * noise;
}

struct Silence
{
    double reported = 0.0; // seconds
    double measured = 0.0; // seconds after the input stopped to the last sample above -90 dBFS
    bool finite = true;
};

/** Plays `inputSeconds` of programme, then silence for the reported tail and half a second
    more; returns when the output last rose above -90 dBFS. */
Silence ringOut (juce::AudioProcessor& p, double inputSeconds)
{
    veltrane::testing::ProcessorRig rig (p, 2, 512, rate);
    const auto inputLength = (std::int64_t) (inputSeconds * rate);
    rig.run ((int) inputLength, programme);
    Silence s;
    s.reported = p.getTailLengthSeconds();
    s.finite = std::isfinite (s.reported);
    if (! s.finite)
        return s;
    const auto after = (int) std::ceil ((s.reported + 0.5) * rate);
    std::int64_t last = -1;
    for (int done = 0; done < after; done += rig.blockSize)
    {
        auto& b = rig.block (rig.blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < rig.blockSize; ++i)
                if (! (std::fabs (b.getSample (c, i)) < silence))
                    last = std::max<std::int64_t> (last, done + i);
    }
    s.measured = (double) (last + 1) / rate;
    return s;
}
} // namespace

TEST (Tails, OutputFallsSilentWithinTheReportedTail)
{
    struct Case
    {
        const char* plugin;
        std::map<std::string, float> settings; // normalized values by parameter name
        double inputSeconds;
    };
    const Case cases[] = {
        { "quorrel", {}, 1.0 },
        { "quorrel", { { "bands", 1.0f } }, 1.0 }, // 8192 bands: N 16384
        { "quorrel", { { "bands", 1.0f }, { "phasenull", 1.0f } }, 1.0 },
        { "tonalith", {}, 1.0 },
        { "tonalith", { { "bands", 1.0f }, { "pitchshift", 0.8f } }, 1.0 },
        { "tonalith", { { "bands", 1.0f } }, 1.0 }, // with the sine bank below
        { "durafold", {}, 2.0 },
        { "durafold", { { "stretch", 1.0f } }, 2.0 }, // stretch 100, grains
        { "durafold", { { "stretch", 1.0f }, { "shimmer", 1.0f }, { "grainsize", 1.0f } }, 2.0 },
        { "durafold", { { "grainorpvoc", 1.0f } }, 2.0 },
        { "durafold", { { "stretch", 1.0f }, { "grainorpvoc", 1.0f } }, 2.0 }, // stretch 100, vocoder
        { "durafold", { { "stretch", 1.0f }, { "grainorpvoc", 1.0f }, { "bands", 0.8f } }, 2.0 },
        { "revolva", {}, 1.0 },
    };
    int number = 0;
    for (const auto& c : cases)
    {
        auto owner = create (c.plugin);
        auto* p = dynamic_cast<veltrane::VeltraneProcessor*> (owner.get());
        ASSERT_NE (p, nullptr) << c.plugin;
        juce::String settings;
        for (const auto& [name, value] : c.settings)
        {
            const int i = indexOf (*p, name);
            ASSERT_GE (i, 0) << c.plugin << " " << name;
            p->setParameter (i, value);
            settings << " " << name << "=" << value;
        }
        // The sine-bank case: tonalith's output mode is its parameter 6.
        if (std::string (c.plugin) == "tonalith" && number == 5)
        {
            p->setParameter (6, 1.0f);
            settings << " output=sines";
        }
        const auto s = ringOut (*p, c.inputSeconds);
        ASSERT_TRUE (s.finite) << c.plugin << settings;
        EXPECT_LE (s.measured, s.reported) << c.plugin << settings;
        std::printf ("tail of %s%s: reported %.3f s, below -90 dBFS after %.3f s\n", c.plugin, settings.toRawUTF8(),
                     s.reported, s.measured);
        ++number;
    }
}

TEST (Tails, RevolvaIsEndlessWhileALayerPlaysAndFadesWithinItsRelease)
{
    RevolvaAudioProcessor p;
    using P = RevolvaAudioProcessor;
    veltrane::testing::ProcessorRig rig (p, 2, 512, rate);
    p.setParameter (P::attackParam, 0.0f);
    p.setParameter (P::record1Param, 1.0f);
    rig.run ((int) rate, programme);
    p.setParameter (P::record1Param, 0.0f);
    p.setParameter (P::end1Param, 0.08f); // within the recording
    rig.run (512);
    EXPECT_NEAR (p.getTailLengthSeconds(), 4.995 * 0.1 + 0.005, 1e-6); // nothing plays: the release
    p.setParameter (P::play1Param, 1.0f);
    const auto playing = rig.run ((int) rate);
    float peak = 0.0f;
    for (float v : playing)
        peak = std::max (peak, std::fabs (v));
    EXPECT_GT (peak, 0.05f);
    EXPECT_EQ (p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());

    // Released, it fades out within the release time it then reports.
    p.setParameter (P::releaseParam, 0.3f);
    p.setParameter (P::play1Param, 0.0f);
    rig.block (1);
    const double tail = p.getTailLengthSeconds();
    EXPECT_NEAR (tail, 4.995 * 0.3 + 0.005, 1e-6);
    const auto after = rig.run ((int) std::ceil ((tail + 0.5) * rate));
    std::int64_t last = -1;
    for (size_t i = 0; i < after.size(); ++i)
        if (! (std::fabs (after[i]) < silence))
            last = (std::int64_t) i;
    EXPECT_LE ((double) (last + 1) / rate, tail);
    EXPECT_GT ((double) (last + 1) / rate, 0.5 * tail);
}

TEST (Tails, ListenersHearOfANewTailFromTheMessageThread)
{
    // JUCE 7 has no flag for the tail: a change comes as a call with no flag set, after which
    // the new tail is there to read.
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& d) override
        {
            if (! (d.latencyChanged || d.parameterInfoChanged || d.programChanged || d.nonParameterStateChanged))
                tails.push_back (p->getTailLengthSeconds());
        }
        std::vector<double> tails;
    } listener;
    auto owner = create ("quorrel");
    auto& p = dynamic_cast<veltrane::VeltraneProcessor&> (*owner);
    veltrane::testing::ProcessorRig rig (p, 2, 512, rate);
    rig.run (2048);
    p.publishPendingLatency();
    p.addListener (&listener);
    p.setParameter (indexOf (p, "bands"), 1.0f);
    rig.run (4096);
    EXPECT_TRUE (listener.tails.empty()); // the audio thread only stores it
    p.publishPendingLatency();
    ASSERT_EQ (listener.tails.size(), 1u);
    EXPECT_NEAR (listener.tails[0], 2.0 * 16384 / rate, 1e-9);
    p.publishPendingLatency();
    EXPECT_EQ (listener.tails.size(), 1u); // told once per change
    p.removeListener (&listener);
}
