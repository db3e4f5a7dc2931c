/*
 * Exercises the registered plug-ins' factory presets through the processors themselves.
 * `renderWith` builds a plug-in by name, gives it a 100 BPM play head, applies a preset's values
 * and feeds four seconds of a harmonic tone in 512-sample blocks, collecting channel 0. The tests
 * compare each preset's render with the render without a preset, and find the strongest frequency
 * of pitch presets with a Goertzel sweep. Other tests expect exact line-numbered messages from
 * faulty preset text, and check how tonalith's saved state keeps apart two parameters that share a
 * name.
 */
#include "LayerFileTarget.h"
#include "PluginRegistry.h"
#include "VeltraneProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
/** The XML text of a saved state (after the magic and the length). */
juce::String xmlOf (const juce::MemoryBlock& state)
{
    // A saved state is 4 magic bytes, a 4-byte length, the XML and a trailing zero byte, so the
    // text starts at offset 8 and is size - 9 bytes long.
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
}

veltrane::VeltraneProcessor& asSuite (juce::AudioProcessor& p)
{
    // A reference `dynamic_cast` throws `std::bad_cast` for a processor of another type, which
    // fails the test.
    return dynamic_cast<veltrane::VeltraneProcessor&> (p);
}

std::unique_ptr<juce::AudioProcessor> create (const char* name)
{
    for (auto& entry : veltrane::registeredPlugins())
        if (juce::String (entry.name) == name)
            return entry.create();
    // A name not in the registry gives `nullptr`.
    return nullptr;
}

constexpr double rate = 48000.0;
constexpr int block = 512;

/** A 220 Hz tone of ten harmonics with a little noise, two channels. */
juce::AudioBuffer<float> toneInput (int samples, double frequency = 220.0, int harmonics = 10)
{
    juce::AudioBuffer<float> b (2, samples);
    // The fixed seed makes the noise, and so every render, repeat exactly, so a preset render
    // differs from the plain one only through the preset.
    juce::Random r (7);
    for (int i = 0; i < samples; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += 0.25 / h * std::sin (juce::MathConstants<double>::twoPi * frequency * h * i / rate);
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) v + 0.01f * (r.nextFloat() - 0.5f));
    }
    return b;
}

struct Tempo : juce::AudioPlayHead
{
    // Reports a fixed 100 BPM, playing, at the sample position the render loop stores before each
    // block.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (100.0);
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        return info;
    }
    juce::int64 position = 0;
};

/** What a plug-in plays from the tone with a factory preset (or none, -1), as a musician
    hears it: at a host tempo of 100 (revolva starts at 120), tonalith with a note held for its sieve, revolva with
    the tone loaded into its four playing layers when the preset is chosen on its panel. */
std::vector<float> renderWith (const char* name, int preset, const juce::File& layerFile)
{
    auto processor = create (name);
    auto& p = asSuite (*processor);
    Tempo tempo;
    p.setPlayHead (&tempo);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    // A plug-in that loads layer files takes its preset later, while playing; any other plug-in
    // gets every preset value before the first block.
    auto* layers = dynamic_cast<veltrane::LayerFileTarget*> (processor.get());
    const auto values = p.factoryPresetValues (preset);
    // A preset of -1 skips the loop, which leaves the values the processor was constructed with.
    for (int i = 0; i < p.getNumParameters() && preset >= 0; ++i)
        if (layers == nullptr)
            p.setParameter (i, values[(size_t) i]);

    const auto input = toneInput ((int) (4 * rate));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> out;
    // Only whole blocks are processed: 4 * 48000 = 192000 samples is exactly 375 blocks of 512, so
    // nothing is dropped.
    for (int start = 0; start + block <= input.getNumSamples(); start += block)
    {
        if (layers != nullptr && start == 0)
        {
            for (int l = 0; l < 4; ++l)
            {
                EXPECT_TRUE (layers->loadLayerFileNow (l, layerFile));
                // With 42 parameters the play switches are indexes 7 to 10; otherwise parameter 0
                // is set on each of the four passes.
                p.setParameter (p.getNumParameters() == 42 ? 7 + l : 0, 1.0f); // play1..4
            }
        }
        // At the fifth block (start 2048) the preset is applied, except for parameters that
        // `presetLeavesAlone` reports.
        if (layers != nullptr && start == 4 * block) // chosen on the panel while the layers play
            for (int i = 0; i < p.getNumParameters() && preset >= 0; ++i)
                if (! p.presetLeavesAlone (i))
                    p.setParameter (i, values[(size_t) i]);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, start, block);
        midi.clear();
        // Note 45 at velocity 100 on channel 1, at the first block only.
        if (start == 0 && juce::String (name) == "tonalith")
            midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        tempo.position = start;
        p.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    p.releaseResources();
    return out;
}

double rmsOf (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size() - from));
}

/** The strongest frequency of the output's last second between 50 and 2000 Hz (1 Hz steps). */
double strongestFrequency (const std::vector<float>& x)
{
    // Uses the last 48000 samples, one second at 48 kHz, so `x` must hold at least that many.
    const size_t n = 48000, start = x.size() - n;
    double best = 0.0, bestPower = -1.0;
    for (double f = 50.0; f <= 2000.0; f += 1.0)
    {
        // Goertzel's recurrence at f.
        const double k = 2.0 * std::cos (juce::MathConstants<double>::twoPi * f / rate);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = start; i < x.size(); ++i)
        {
            const double s0 = x[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // This is the squared magnitude of the Goertzel filter at f. The strict comparison keeps
        // the lowest of any frequencies with equal power.
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > bestPower)
        {
            bestPower = power;
            best = f;
        }
    }
    return best;
}
} // namespace

TEST (FactoryPresets, EveryPlugInHasItsPresetsAndEachPlaysADifferentSound)
{
    // The layer file is two seconds of the 220 Hz tone as 24-bit stereo WAV, which `renderWith`
    // loads into every playing layer.
    const auto layerFile = juce::File::createTempFile (".wav");
    {
        const auto tone = toneInput ((int) (2 * rate));
        juce::WavAudioFormat wav;
        // The braces end the writer's life before any render reads the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (layerFile), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    for (const auto& entry : veltrane::registeredPlugins())
    {
        SCOPED_TRACE (entry.name);
        auto probe = entry.create();
        const auto& presets = asSuite (*probe).factoryPresets();
        EXPECT_GE (presets.size(), 8u);
        const auto plain = renderWith (entry.name, -1, layerFile);
        ASSERT_GT (rmsOf (plain), 0.01);
        for (size_t i = 0; i < presets.size(); ++i)
        {
            EXPECT_TRUE (presets[i].description.isNotEmpty()) << presets[i].name;
            const auto with = renderWith (entry.name, (int) i, layerFile);
            std::vector<float> difference;
            for (size_t k = 0; k < plain.size(); ++k)
                difference.push_back (with[k] - plain[k]);
            // A preset must change the output, sample by sample, by an RMS above 5% of the plain
            // render's RMS; e.g. a plain RMS of 0.3 needs a difference above 0.015.
            EXPECT_GT (rmsOf (difference), 0.05 * rmsOf (plain)) << presets[i].name << " sounds as a new instance";
        }
    }
    layerFile.deleteFile();
}

TEST (FactoryPresets, PitchPresetsMoveATone)
{
    struct Case
    {
        const char* plugin;
        const char* preset;
        double expected; // Hz, from a 440 Hz tone
    };
    for (const auto& c :
         { Case { "tonalith", "Fifth up", 660.0 }, Case { "tonalith", "Octave down", 220.0 },
           Case { "tonalith", "Sine-bank organ", 880.0 }, Case { "tonalith", "Sub-octave sines", 110.0 },
           Case { "quorrel", "Spectral shift up", 440.0 + 0.01 * 4096 * rate / 8192 } })
    {
        SCOPED_TRACE (juce::String (c.plugin) + " " + c.preset);
        auto processor = create (c.plugin);
        auto& p = asSuite (*processor);
        int index = -1;
        for (size_t i = 0; i < p.factoryPresets().size(); ++i)
            if (p.factoryPresets()[i].name == c.preset)
                index = (int) i;
        ASSERT_GE (index, 0);
        const auto values = p.factoryPresetValues (index);
        for (int i = 0; i < p.getNumParameters(); ++i)
            p.setParameter (i, values[(size_t) i]);
        // Unlike `renderWith`, no play head is set, and the preset is applied before
        // `prepareToPlay`.
        p.prepareToPlay (rate, block);
        // A single 440 Hz harmonic for three seconds; only the last second is measured, within 8
        // Hz of the expected value.
        const auto input = toneInput ((int) (3 * rate), 440.0, 1);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int start = 0; start + block <= input.getNumSamples(); start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, start, block);
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        EXPECT_NEAR (strongestFrequency (out), c.expected, 8.0);
    }
}

TEST (FactoryPresets, FaultsInThePresetTextAreNamedWithTheirLine)
{
    auto processor = create ("tonalith");
    auto& p = asSuite (*processor);
    struct Case
    {
        const char* text;
        const char* error;
    };
    for (const auto& c : {
             Case { "octave = 1\n", "line 1: a value before the first [preset name]" },
             Case { "[A]\nnosuch = 1\n", "line 2: unknown parameter \"nosuch\"" },
             Case { "[A]\nunknown = on\n", "line 2: \"unknown\" names parameters 6 and 7; write the index instead" },
             Case { "[A]\n12 = 1\n", "line 2: there is no parameter 12" },
             Case { "[A]\noctave = 4\n", "line 2: octave = 4 is outside -3.00 .. 3.00" },
             Case { "[A]\noctave = high\n", "line 2: cannot read octave = high" },
             Case { "[A]\noctave = 1\noctave = 2\n", "line 3: octave is set twice in \"A\"" },
             Case { "[A]\n# fine\n[a]\n", "line 3: a second preset named \"a\"" },
             Case { "[A/B]\n", "line 1: a preset's name holds none of / \\ : * ? \" < > |" },
             Case { "[A]\noctave 1\n", "line 2: expected NAME = VALUE, not \"octave 1\"" },
         })
    {
        juce::String error;
        // Each faulty text must give no presets and exactly the expected message, which names the
        // line.
        EXPECT_TRUE (veltrane::FactoryPresetText::parse (c.text, p, error).empty()) << c.text;
        EXPECT_EQ (error, c.error) << c.text;
    }

    // Names, indexes, switches, step labels and comments.
    juce::String error;
    const auto presets = veltrane::FactoryPresetText::parse (
        "# two\n[Up]  # a comment\ndescription = up a fifth\npitchshift = 7\n6 = on\n\n[Down]\noctave = -1\n", p,
        error);
    ASSERT_EQ (presets.size(), 2u) << error;
    EXPECT_EQ (presets[0].description, "up a fifth");
    const auto values = veltrane::FactoryPresetText::values (presets[0], p, error);
    EXPECT_EQ (values[6], 1.0f);
    EXPECT_EQ (values[7], 0.0f);
    // Mapping value 0 back through `scaledFromNormalized` gives the 7 written for `pitchshift`, so
    // the values are held normalised.
    EXPECT_EQ (p.scaledFromNormalized (0, values[0]), 7.0f);
    // Index 2, which this preset does not set, keeps the value the processor holds.
    EXPECT_EQ (values[2], processor->getParameters()[2]->getValue()); // left out: as constructed
}

TEST (FactoryPresets, TonalithKeepsItsOutputAndSieveSwitchesApartInItsState)
{
    auto a = create ("tonalith");
    auto& p = asSuite (*a);
    juce::MemoryBlock plain;
    p.getStateInformation (plain);
    // With both switches equal, the state holds no `unknown6` attribute.
    EXPECT_FALSE (xmlOf (plain).contains ("unknown6")); // equal switches: the plain format

    // Setting only parameter 6 makes the two "unknown" switches differ. The shared attribute then
    // holds parameter 7's value and `unknown6` holds parameter 6's, as the restored values below
    // confirm.
    p.setParameter (6, 1.0f); // sine bank, sieve off
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_TRUE (xmlOf (state).contains ("unknown=\"0\" just=\"1\"")) << xmlOf (state);
    EXPECT_TRUE (xmlOf (state).contains (" unknown6=\"1\"/>")) << xmlOf (state);
    auto b = create ("tonalith");
    b->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (asSuite (*b).getParameter (6), 1.0f);
    EXPECT_EQ (asSuite (*b).getParameter (7), 0.0f);
}
