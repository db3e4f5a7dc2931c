/*
 * Runs the velrender command line in-process: `parseOptions` and `run` are called directly, and
 * status, stdout and stderr are captured. The tests check argument errors, renders of every
 * registered plug-in, tail lengths, states, MIDI, input formats, FLAC output and layer files. Each
 * fixture test works in its own temporary folder. It first makes an input with "quorrel --dry" and
 * a single path, which writes the demo signal there. Output is checked through JUCE readers and
 * through libsndfile sample by sample.
 */
#include "PluginRegistry.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "SignalAnalysis.h"
#include "SoxFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace
{
// One velrender invocation's exit status and captured text streams.
struct Result
{
    int status;
    std::string out, err;
};

// A parse failure is returned as status 2 with the parser's message in err, the same status the
// render gives for its own argument errors, so tests need not tell the two apart.
Result runVelrender (const juce::StringArray& args)
{
    juce::String error;
    auto options = velrender::parseOptions (args, error);
    if (! options)
        return { 2, {}, error.toStdString() };
    std::ostringstream out, err;
    const int status = velrender::run (*options, out, err);
    return { status, out.str(), err.str() };
}

/** Every sample of a sound file as libsndfile reads it, interleaved; empty if unreadable. */
std::vector<float> samplesOf (const juce::String& file, int* channels = nullptr)
{
    SF_INFO info {};
    SNDFILE* f = sf_open (file.toRawUTF8(), SFM_READ, &info);
    if (f == nullptr)
        return {};
    // Room is reserved for every frame the header claims. The vector is then trimmed to what was
    // actually read, so a short file gives fewer samples rather than trailing zeros.
    std::vector<float> all ((size_t) (info.frames * info.channels));
    const auto got = sf_readf_float (f, all.data(), info.frames);
    sf_close (f);
    all.resize ((size_t) (got * info.channels));
    if (channels != nullptr)
        *channels = info.channels;
    return all;
}

// A TemporaryFile only supplies a unique path; SetUp makes it a directory and TearDown removes it
// with its contents.
class Velrender : public ::testing::Test
{
protected:
    juce::TemporaryFile dir;
    juce::File folder;
    void SetUp() override
    {
        folder = dir.getFile();
        folder.createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }
    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    // Reads through JUCE's basic formats, independently of libsndfile. A file that cannot be read
    // gives nullptr.
    std::unique_ptr<juce::AudioFormatReader> read (const juce::String& file) const
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (m.createReaderFor (juce::File (file)));
    }
};
} // namespace

TEST_F (Velrender, ArgumentErrorsExitWithTwoAndWriteNothing)
{
    const auto out = path ("out.wav");
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // Each case must fail with status 2 and an error containing the message's words. The
    // layer-number case uses revolva, which has layers, and 1e300 tests a number that is out of
    // range.
    const Case cases[] = {
        { { "nosuchplugin", out }, "unknown plug-in" },
        { { "quorrel", "--set", "nosuch=1", out }, "unknown parameter" },
        { { "quorrel", "--set", "bands=lots", out }, "cannot read the value" },
        { { "quorrel", "--set", "bands", out }, "NAME=VALUE" },
        { { "quorrel", "--norm", "99=0.5", out }, "out of range" },
        { { "quorrel", "--block", "0", out }, "--block" },
        { { "quorrel", "--frobnicate", out }, "unknown option" },
        { { "quorrel" }, "no output" },
        { { "quorrel", path ("missing.wav"), out }, "cannot read" },
        { { "quorrel", "--state", path ("missing.state"), out }, "cannot read" },
        { { "quorrel", path ("no/such/dir/out.wav") }, "cannot write" },
        { { "quorrel", "--layer-file", "1=x.wav", out }, "no layers" },
        { { "revolva", "--layer-file", "1e300=x.wav", out }, "layer number" },
    };
    for (auto& c : cases)
    {
        const auto r = runVelrender (c.args);
        EXPECT_EQ (r.status, 2) << c.args.joinIntoString (" ");
        EXPECT_NE (r.err.find (c.message), std::string::npos) << r.err;
        // Refused arguments must not leave a partial output file behind.
        EXPECT_FALSE (juce::File (out).exists()) << c.args.joinIntoString (" ");
    }
}

// Raw argument bytes must be valid UTF-8. Each bad value sits third, and the error names its
// position counting from 1, "argument 3". This includes a string with an embedded NUL, built with
// an explicit length.
TEST (VelrenderArguments, BytesThatAreNotUtf8AreRefusedByPosition)
{
    juce::String error;
    const auto good = velrender::argumentsFromBytes ({ "quorrel", "--set", "bands=1024", "caf\xc3\xa9.wav" }, error);
    ASSERT_TRUE (good.has_value());
    EXPECT_EQ ((*good)[3], juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav")));
    for (const std::string& bad :
         { std::string ("\xf0\x9f"), std::string ("1\xc3"), std::string ("a\0b", 3), std::string ("\xff") })
    {
        EXPECT_FALSE (velrender::argumentsFromBytes ({ "quorrel", "--tempo", bad }, error).has_value());
        EXPECT_TRUE (error.contains ("argument 3")) << error;
    }
}

TEST_F (Velrender, ListShowsEveryParameterWithItsText)
{
    const auto r = runVelrender ({ "quorrel", "--list" });
    ASSERT_EQ (r.status, 0) << r.err;
    // The list shows quorrel's bandshift parameter and a value text with two decimals.
    EXPECT_NE (r.out.find ("bandshift"), std::string::npos);
    EXPECT_NE (r.out.find ("512.00"), std::string::npos);
}

// Every registered plug-in renders with a half-second tail and an odd block size. The output must
// be stereo, 24-bit and exactly 0.5 × 48000 = 24000 samples longer than the input.
TEST_F (Velrender, OneRenderPerPlugin)
{
    const auto input = path ("in.wav");
    ASSERT_EQ (runVelrender ({ "quorrel", "--dry", input }).status, 0);
    auto in = read (input);
    ASSERT_NE (in, nullptr);
    EXPECT_EQ (in->sampleRate, 48000.0);
    for (auto& plugin : veltrane::registeredPlugins())
    {
        const auto out = path ((juce::String (plugin.name) + ".wav").toRawUTF8());
        juce::StringArray args { plugin.name, "--tail", "0.5", "--block", "333", input, out };
        const auto r = runVelrender (args);
        ASSERT_EQ (r.status, 0) << plugin.name << ": " << r.err;
        auto reader = read (out);
        ASSERT_NE (reader, nullptr) << plugin.name;
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, in->lengthInSamples + 24000) << plugin.name;
        EXPECT_EQ (reader->bitsPerSample, 24u);
    }
}

TEST_F (Velrender, WithoutTailTheRenderRunsForTheReportedTail)
{
    const auto input = path ("in.wav");
    ASSERT_EQ (runVelrender ({ "quorrel", "--dry", input }).status, 0);
    const auto length = read (input)->lengthInSamples;
    struct Case
    {
        juce::StringArray args;
        juce::int64 tail; // samples at 48 kHz
    };
    // With no --tail option, the tail is whatever the plug-in reports.
    const Case cases[] = {
        { { "quorrel" }, 2048 },                                  // latency 1024 and one transform
        { { "quorrel", "--set", "bands=8192" }, 32768 },          // N 16384
        { { "revolva", "--norm", "release=0" }, 240 },            // nothing plays: the release, 5 ms
        { { "revolva", "--norm", "play1=1" }, 30 * 48000 },       // a layer plays for ever: 30 s at most
        { { "durafold", "--set", "stretch=100" }, 5 * 48000 + 1 } // more than five seconds
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        const auto out = path ("tail.wav");
        args.addArray ({ "--block", "333", input, out });
        const auto r = runVelrender (args);
        ASSERT_EQ (r.status, 0) << r.err;
        const auto got = read (out)->lengthInSamples - length;
        // durafold's tail is only bounded from below, so it is compared with ≥.
        if (c.args[0] == "durafold")
            EXPECT_GE (got, c.tail) << args.joinIntoString (" ");
        else
            EXPECT_EQ (got, c.tail) << args.joinIntoString (" ");
    }
}

TEST_F (Velrender, SettingsStateCompensationRateAndFloat)
{
    const auto input = path ("in.wav");
    // The demo input is written at 44.1 kHz, so the render must keep that rate.
    ASSERT_EQ (runVelrender ({ "quorrel", "--dry", "--rate", "44100", input }).status, 0);
    const auto state = path ("q.state");
    const auto out = path ("shifted.wav");
    // --norm 5=1 sets parameter 5 by its normalized value, which appears as scramble in the saved
    // state.
    auto r = runVelrender ({ "quorrel", "--set", "bandshift=10", "--norm", "5=1", "--save-state", state, "--compensate",
                             "--float", input, out });
    ASSERT_EQ (r.status, 0) << r.err;
    auto reader = read (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    // The reported tail (latency plus a transform, 2048 samples) follows the input; the
    // compensation takes the latency from the start.
    EXPECT_EQ (reader->lengthInSamples, read (input)->lengthInSamples + 2048 - 1024);

    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (state).loadFileAsData (saved));
    // The first 8 bytes and the final byte are skipped, leaving the saved XML text.
    const auto text =
        juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    EXPECT_TRUE (text.contains ("bandshift=\"0.59999996423721313477\"")) << text; // (10 + 50) x 0.01f
    EXPECT_TRUE (text.contains ("scramble=\"1\"")) << text;

    // A saved state comes back in a later render.
    const auto state2 = path ("q2.state");
    // The state is loaded and then saved again; the bytes must match the first save exactly.
    r = runVelrender ({ "quorrel", "--state", state, "--save-state", state2, input, path ("again.wav") });
    ASSERT_EQ (r.status, 0) << r.err;
    juce::MemoryBlock saved2;
    juce::File (state2).loadFileAsData (saved2);
    EXPECT_EQ (saved2, saved);
}

TEST_F (Velrender, MidiFilesAndTempoAreAccepted)
{
    juce::MidiMessageSequence track;
    // One note, on at tick 0 and off at tick 480, which is one quarter note at 480 ticks per
    // quarter. --tempo 96 sets how long that lasts.
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto midiPath = path ("notes.mid");
    {
        juce::FileOutputStream s ((juce::File (midiPath)));
        ASSERT_TRUE (midi.writeTo (s));
    }
    for (auto& plugin : veltrane::registeredPlugins())
    {
        const auto r = runVelrender ({ plugin.name, "--midi", midiPath, "--tempo", "96", path ("m.wav") });
        EXPECT_EQ (r.status, 0) << plugin.name << ": " << r.err;
    }
    const auto bad = path ("bad.mid");
    juce::File (bad).replaceWithText ("not midi");
    // A file that is not MIDI is an argument error.
    EXPECT_EQ (runVelrender ({ "quorrel", "--midi", bad, path ("m2.wav") }).status, 2);
}

TEST_F (Velrender, ReadsWhatLibsndfileReadsAndWritesFlacByTheOutputsExtension)
{
    const auto reference = path ("in.wav"); // the demo signal, 24-bit
    ASSERT_EQ (runVelrender ({ "quorrel", "--dry", reference }).status, 0);
    // What a dry render of the WAVE file writes; a lossless copy of it must give the same.
    ASSERT_EQ (runVelrender ({ "quorrel", "--dry", reference, path ("dry-of-wav.wav") }).status, 0);
    // Reference samples: the dry render of the 24-bit WAVE.
    const auto expected = samplesOf (path ("dry-of-wav.wav"));
    ASSERT_FALSE (expected.empty());

    veltrane::testing::SoxFolder sox;
    const std::string ref = reference.toStdString();
    struct Case
    {
        const char* label;
        std::string input;
        bool lossless;
    };
    const std::vector<Case> cases = {
        { "FLAC", sox.convert (ref, "in.flac", ""), true },
        { "IEEE float WAVE", sox.convert (ref, "f.wav", "-e floating-point -b 32"), true },
        { "W64", sox.convert (ref, "in.w64", ""), true },
        { "CAF", sox.convert (ref, "in.caf", ""), true },
        { "Ogg/Vorbis", sox.convert (ref, "in.ogg", ""), false },
        { "MP3", sox.convert (ref, "in.mp3", ""), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // An empty path from the sox folder means the conversion did not happen, so the case
        // cannot run.
        ASSERT_FALSE (c.input.empty()) << "sox is needed (tools/deps.sh installs it)";
        const auto out = path ("dry.wav");
        const auto r = runVelrender ({ "quorrel", "--dry", juce::String (c.input), out });
        ASSERT_EQ (r.status, 0) << r.err;
        const auto got = samplesOf (out);
        if (c.lossless)
        {
            // A lossless source must give bit-identical samples.
            EXPECT_TRUE (got == expected);
        }
        else
        {
            // Lossy decoders can pad or trim the start and end, so only the interleaved sample
            // count is compared, within 4800 values.
            EXPECT_NEAR ((double) got.size(), (double) expected.size(), 2.0 * 2400.0);
        }
    }

    // FLAC out, chosen by the extension: the same 24-bit samples as the WAVE output.
    ASSERT_EQ (runVelrender ({ "durafold", reference, path ("out.wav") }).status, 0);
    // The extension is matched without regard to case: "FLAC" still selects FLAC.
    ASSERT_EQ (runVelrender ({ "durafold", reference, path ("out.FLAC") }).status, 0);
    int channels = 0;
    const auto flac = samplesOf (path ("out.FLAC"), &channels);
    EXPECT_EQ (channels, 2);
    EXPECT_FALSE (flac.empty());
    EXPECT_TRUE (flac == samplesOf (path ("out.wav")));
    SF_INFO info {};
    SNDFILE* f = sf_open (path ("out.FLAC").toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (f, nullptr);
    sf_close (f);
    // FLAC output is written as 24-bit PCM.
    EXPECT_EQ (info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);

    // FLAC has no float samples; a damaged file is refused; neither writes anything.
    auto r = runVelrender ({ "quorrel", "--float", reference, path ("x.flac") });
    EXPECT_EQ (r.status, 2);
    EXPECT_NE (r.err.find ("--float"), std::string::npos) << r.err;
    EXPECT_FALSE (juce::File (path ("x.flac")).exists());
    const juce::File damaged (path ("damaged.flac"));
    // The text starts like a FLAC file but holds no decodable data.
    damaged.replaceWithText ("fLaC and then nothing a decoder wants");
    r = runVelrender ({ "quorrel", damaged.getFullPathName(), path ("y.wav") });
    EXPECT_EQ (r.status, 2);
    EXPECT_NE (r.err.find ("cannot read"), std::string::npos) << r.err;
    EXPECT_FALSE (juce::File (path ("y.wav")).exists());
}

TEST_F (Velrender, ALayerFileComesBackThroughASavedState)
{
    // The generated test signal as a layer file; the saved state alone plays it again.
    const auto layerFile = path ("layer.wav");
    ASSERT_EQ (runVelrender ({ "quorrel", "--dry", layerFile }).status, 0);
    const auto state = path ("r.state");
    // The layer file's path goes into the saved state. The second render has no --layer-file
    // option, so any sound it makes comes from the state.
    auto r = runVelrender ({ "revolva", "--layer-file", "1=" + layerFile, "--set", "play1=1", "--save-state", state,
                             "--float", path ("first.wav") });
    ASSERT_EQ (r.status, 0) << r.err;
    r = runVelrender ({ "revolva", "--state", state, "--float", path ("again.wav") });
    ASSERT_EQ (r.status, 0) << r.err;
    const auto first = samplesOf (path ("first.wav")), again = samplesOf (path ("again.wav"));
    ASSERT_FALSE (first.empty());
    EXPECT_EQ (again, first);

    // The file moved away: the render still runs, says so, and the layer is silent.
    ASSERT_TRUE (juce::File (layerFile).moveFileTo (juce::File (path ("moved.wav"))));
    // A missing layer file is a warning, not an error: the status is 0, the file name is reported,
    // and every output sample is zero.
    r = runVelrender ({ "revolva", "--state", state, "--float", path ("without.wav") });
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_NE (r.err.find ("not found: layer.wav"), std::string::npos) << r.err;
    for (float v : samplesOf (path ("without.wav")))
        ASSERT_EQ (v, 0.0f);
}

TEST_F (Velrender, ALayerPlaysAtThePitchTheCommandLineStates)
{
    // A 330 Hz layer: the play switch sets the layer's pitch from its note, the stated pitch
    // stands over it whatever the order of the options; a MIDI note sets it by its number.
    const auto layerFile = path ("tone.wav");
    {
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open (layerFile.toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (f, nullptr);
        // Four seconds of a 330 Hz sine at 0.25, mono float.
        std::vector<float> tone (48000 * 4);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.25f * (float) std::sin (2.0 * M_PI * 330.0 * (double) i / 48000.0);
        sf_writef_float (f, tone.data(), (sf_count_t) tone.size());
        sf_close (f);
    }
    auto frequencyOf = [&] (const juce::StringArray& options) {
        juce::StringArray args { "revolva", "--layer-file", "1=" + layerFile, "--float" };
        args.addArray (options);
        args.add (path ("layer.wav"));
        const auto r = runVelrender (args);
        EXPECT_EQ (r.status, 0) << r.err;
        int channels = 1;
        const auto all = samplesOf (path ("layer.wav"), &channels);
        std::vector<float> left;
        // Only channel 0 is kept from the interleaved output.
        for (size_t i = 0; i < all.size(); i += (size_t) channels)
            left.push_back (all[i]);
        // The tone is analysed from sample 20000. Output of 40000 frames or fewer gives 0 Hz,
        // which fails every case.
        return left.size() > 40000 ? veltrane::testing::analyseTone (left, 20000, 48000.0).frequency : 0.0;
    };
    struct Case
    {
        juce::StringArray options;
        double hz;
    };
    // The stated pitch wins over the pitch that play sets, whichever comes first on the command
    // line. For example, +7 semitones gives 330 × 2^(7/12), about 494.4 Hz.
    const Case cases[] = {
        { { "--set", "play1=1", "--set", "pitch1=-12" }, 165.0 },
        { { "--set", "pitch1=-12", "--set", "play1=1" }, 165.0 },
        { { "--set", "play1=1", "--set", "pitch1=7" }, 330.0 * std::exp2 (7.0 / 12.0) },
        { { "--set", "play1=1", "--set", "pitch1=12" }, 660.0 },
        { { "--set", "play1=1" }, 330.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (frequencyOf (c.options), c.hz, 0.5) << c.options.joinIntoString (" ");

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto midiPath = path ("octave-down.mid");
    {
        juce::FileOutputStream s ((juce::File (midiPath)));
        ASSERT_TRUE (midi.writeTo (s));
    }
    // Note 48 must give 165 Hz, half the layer's own frequency.
    EXPECT_NEAR (frequencyOf ({ "--midi", midiPath }), 165.0, 0.5);
}
