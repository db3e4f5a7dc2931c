/*
 * Runs one offline render. run looks up the plug-in and answers the listing options. It then reads
 * the input, MIDI and state files and prepares the processor, setting state, factory preset,
 * stated values and layer files in that order. It then feeds the input block by block and writes
 * the result. Helpers report problems by throwing Failure, which only run catches, printing the
 * message and returning 2. Output paths are checked before any input is read, and the sound file
 * is written through a temporary sibling renamed into place.
 */
#include "Renderer.h"

#include "DemoSignal.h"
#include "LayerFileTarget.h"
#include "PluginRegistry.h"
#include "SoundFiles.h"
#include "VeltraneProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <ostream>

namespace velrender
{
namespace
{
// Caught only in run, which prints the message and turns it into exit code 2.
struct Failure
{
    juce::String message;
};

/** A play head that reports a fixed tempo and a running transport. */
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (double bpmIn)
        : bpm (bpmIn)
    {
    }
    // Always reports playing in 4/4 at the given tempo; run moves samplePosition to each block's
    // start just before processing it.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setTimeInSamples (samplePosition);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }
    double bpm;
    juce::int64 samplePosition = 0;
};

int resolveParameter (veltrane::VeltraneProcessor& p, const juce::String& name)
{
    const int count = p.getNumParameters();
    // A name made only of digits is an index and must be in range; any other name must match
    // exactly one parameter name.
    if (name.containsOnly ("0123456789"))
    {
        const int index = name.getIntValue();
        if (index >= 0 && index < count)
            return index;
        throw Failure { "parameter index " + name + " is out of range (0.." + juce::String (count - 1) + ")" };
    }
    int found = -1;
    // Every parameter is scanned, so a name shared by two is refused instead of quietly taking the
    // first.
    for (int i = 0; i < count; ++i)
        if (p.getParameterName (i) == name)
        {
            if (found >= 0)
                throw Failure { "parameter name \"" + name + "\" is used by indexes " + juce::String (found) + " and "
                                + juce::String (i) + "; name it by its index" };
            found = i;
        }
    if (found < 0)
        throw Failure { "unknown parameter \"" + name + "\" (see --list)" };
    return found;
}

using ResolvedAssignments = std::vector<std::pair<int, const Assignment*>>;

/** Sets what the command line states. A processor may set values itself when it takes others
    (revolva's play switches set their layer's pitch from its note), so it is handed a block
    without samples to take them, and every stated value it changed is set again: the render
    starts with exactly the stated values, whatever their order. */
void applyStatedValues (veltrane::VeltraneProcessor& p, const ResolvedAssignments& resolved, int channels)
{
    std::vector<float> stated;
    for (auto& [index, a] : resolved)
    {
        // Scaled values go through the processor's own conversion; normalized ones are set as
        // given.
        stated.push_back (a->normalized ? a->value : p.normalizedFromScaled (index, a->value));
        p.setParameter (index, stated.back());
    }
    // With nothing stated the processor gets no extra block.
    if (resolved.empty())
        return;
    // With zero samples, processBlock runs the processor's reaction to the new values without
    // producing sound.
    juce::AudioBuffer<float> empty (channels, 0);
    juce::MidiBuffer noEvents;
    p.processBlock (empty, noEvents);
    // The comparison is exact, so a stated value the block moved, even slightly, is set back once.
    // Values the processor changed that were not stated keep what it set.
    for (size_t k = 0; k < resolved.size(); ++k)
        if (p.getParameter (resolved[k].first) != stated[k])
            p.setParameter (resolved[k].first, stated[k]);
}

void listParameters (veltrane::VeltraneProcessor& p, std::ostream& out)
{
    // Columns are padded to fixed widths; min, max and default print with two decimals, and value
    // prints as the parameter's own text.
    out << "index  name           min        max        default    value\n";
    for (int i = 0; i < p.getNumParameters(); ++i)
        out << juce::String (i).paddedLeft (' ', 5) << "  " << p.getParameterName (i).paddedRight (' ', 13) << "  "
            << juce::String (p.getParameterMin (i), 2).paddedRight (' ', 9) << "  "
            << juce::String (p.getParameterMax (i), 2).paddedRight (' ', 9) << "  "
            << juce::String (p.getParameterDefault (i), 2).paddedRight (' ', 9) << "  " << p.getParameterText (i)
            << "\n";
}

juce::AudioBuffer<float> readInput (const RenderOptions& o, double& rate)
{
    // Without an input file the demo signal is generated at 48 kHz.
    if (o.input.isEmpty())
    {
        rate = 48000.0;
        return makeDemoSignal (rate);
    }
    // Relative paths resolve against the current directory, as every path in this file does.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (o.input);
    if (! file.existsAsFile())
        throw Failure { "cannot read " + o.input + ": no such file" };
    juce::AudioBuffer<float> b;
    juce::String error;
    // Every format libsndfile reads; JUCE's own WAVE and AIFF readers for what it does not.
    const auto library = readWithLibrary (file, b, rate, error);
    // failed means the library took the file but could not read it, which ends the run;
    // notReadable falls through to JUCE's readers.
    if (library == LibraryRead::failed)
        throw Failure { "cannot read " + o.input + ": " + error };
    if (library == LibraryRead::notReadable)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            throw Failure { "cannot read " + o.input + ": not a sound file this program reads" };
        // Lengths above 2^31 samples and files with no channels are refused before the length is
        // cast to int.
        if (reader->lengthInSamples > (juce::int64) 1 << 31 || reader->numChannels < 1)
            throw Failure { "cannot read " + o.input + ": unsupported length or channel count" };
        // At most two channels are read; for one channel, the last argument false leaves only the
        // left channel filled.
        const int channels = juce::jmin (2, (int) reader->numChannels);
        b.setSize (channels, (int) reader->lengthInSamples);
        if (! reader->read (&b, 0, (int) reader->lengthInSamples, 0, true, channels > 1))
            throw Failure { "cannot read " + o.input + ": the file is damaged" };
        rate = reader->sampleRate;
    }
    // Written in negated form so that a NaN rate also fails.
    if (! (rate >= 1000.0 && rate <= 768000.0))
        throw Failure { "cannot read " + o.input + ": implausible sample rate" };
    return b;
}

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double from, double to)
{
    // ratio is input samples per output sample: 44100 Hz to 48000 Hz gives 0.91875, so 44100
    // samples become ceil(44100 / 0.91875) = 48000.
    const double ratio = from / to;
    const int outLength = (int) std::ceil (in.getNumSamples() / ratio);
    juce::AudioBuffer<float> out (in.getNumChannels(), outLength);
    out.clear();
    for (int c = 0; c < in.getNumChannels(); ++c)
    {
        // Each channel gets a fresh interpolator, so none carries over another channel's history.
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, in.getReadPointer (c), out.getWritePointer (c), outLength, in.getNumSamples(), 0);
    }
    return out;
}

juce::MidiMessageSequence readMidi (const juce::String& path)
{
    juce::MidiMessageSequence all;
    // Without --midi the sequence is empty and the render loop sends no events.
    if (path.isEmpty())
        return all;
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        throw Failure { "cannot read " + path + ": not a standard MIDI file" };
    // Timestamps are turned into seconds so the render loop can compare them with block end times
    // in seconds.
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        all.addSequence (*midi.getTrack (t), 0.0);
    all.updateMatchedPairs();
    return all;
}

void checkWritable (const juce::String& path)
{
    const juce::File f = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // Refuses a folder at the path, a missing or unwritable parent folder, and an existing file
    // without write access.
    if (f.isDirectory())
        throw Failure { "cannot write " + path + ": it is a folder" };
    const auto dir = f.getParentDirectory();
    if (! dir.isDirectory() || ! dir.hasWriteAccess() || (f.exists() && ! f.hasWriteAccess()))
        throw Failure { "cannot write " + path + ": the folder does not exist or is not writable" };
}

void writeOutput (const juce::String& path, const juce::AudioBuffer<float>& b, double rate, bool asFloat)
{
    const juce::File target = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // Written next to the target and renamed at the end, so a failure leaves nothing behind.
    const juce::File temp = target.getSiblingFile ("." + target.getFileName() + ".part");
    // For the target "out.wav" the temporary file is ".out.wav.part". A .flac name goes through
    // writeFlac, and any other name becomes WAV.
    if (wantsFlac (path))
    {
        juce::String error;
        if (! writeFlac (temp, b, rate, error))
        {
            temp.deleteFile();
            throw Failure { "cannot write " + path + ": " + error };
        }
    }
    else
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp);
        if (! stream->openedOk())
            throw Failure { "cannot write " + path };
        // Truncating empties a .part file left by an earlier run, which would otherwise be opened
        // at its end.
        stream->setPosition (0);
        stream->truncate();
        // The WAV holds 24-bit integer or 32-bit float samples and no metadata.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) b.getNumChannels(), asFloat ? 32 : 24, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temp.deleteFile();
            throw Failure { "cannot write " + path + " in that format" };
        }
        stream.release(); // the writer owns it now
        const bool ok = writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        // Destroying the writer finishes the file before it is renamed.
        writer.reset();
        if (! ok)
        {
            temp.deleteFile();
            throw Failure { "cannot write " + path + ": disk full?" };
        }
    }
    // If the rename fails, the temporary file is deleted before the error is thrown.
    if (! temp.moveFileTo (target))
    {
        temp.deleteFile();
        throw Failure { "cannot write " + path };
    }
}

const veltrane::RegisteredPlugin* findPlugin (const juce::String& name)
{
    // Returns the first plug-in with exactly that name, or nullptr.
    for (auto& p : veltrane::registeredPlugins())
        if (name == p.name)
            return &p;
    return nullptr;
}
} // namespace

int run (const RenderOptions& o, std::ostream& out, std::ostream& err)
{
    try
    {
        const auto* entry = findPlugin (o.plugin);
        if (entry == nullptr)
        {
            juce::StringArray names;
            for (auto& p : veltrane::registeredPlugins())
                names.add (p.name);
            // The message lists every registered name so the user can pick one.
            throw Failure { "unknown plug-in \"" + o.plugin + "\"; this build has " + names.joinIntoString (", ") };
        }
        auto processor = entry->create();
        auto* vp = dynamic_cast<veltrane::VeltraneProcessor*> (processor.get());
        jassert (vp != nullptr);

        // The listings need only a fresh processor; no file is read or checked for them.
        if (o.list)
        {
            listParameters (*vp, out);
            return 0;
        }
        if (o.listPresets)
        {
            for (const auto& preset : vp->factoryPresets())
                out << preset.name << "\n    " << preset.description << "\n";
            return 0;
        }
        int presetIndex = -1;
        if (o.preset.isNotEmpty())
        {
            const auto& presets = vp->factoryPresets();
            // Case and surrounding spaces of --preset are ignored; if two presets match, the later
            // one wins.
            for (size_t i = 0; i < presets.size(); ++i)
                if (presets[i].name.equalsIgnoreCase (o.preset.trim()))
                    presetIndex = (int) i;
            if (presetIndex < 0)
                throw Failure { o.plugin + " has no preset \"" + o.preset + "\" (see --list-presets)" };
        }

        ResolvedAssignments resolved;
        for (auto& a : o.assignments)
            resolved.emplace_back (resolveParameter (*vp, a.parameter), &a);

        // Output paths are checked before the input is read or anything is rendered.
        checkWritable (o.output);
        if (o.floatOutput && wantsFlac (o.output))
            throw Failure { "FLAC holds integer samples; --float needs a .wav output" };
        if (o.saveStateFile.isNotEmpty())
            checkWritable (o.saveStateFile);
        juce::MemoryBlock state;
        if (o.stateFile.isNotEmpty()
            && ! juce::File::getCurrentWorkingDirectory().getChildFile (o.stateFile).loadFileAsData (state))
            throw Failure { "cannot read " + o.stateFile };
        auto midi = readMidi (o.midiFile);

        double inputRate = 48000.0;
        auto input = readInput (o, inputRate);
        double rate = inputRate;
        // Input is resampled only when --rate asks for a different rate; everything after runs at
        // the output rate.
        if (o.rate > 0.0 && o.rate != inputRate)
        {
            input = resample (input, inputRate, o.rate);
            rate = o.rate;
        }

        // --dry writes the input, resampled if asked, and skips processor setup and the layer
        // check.
        if (o.dry)
        {
            writeOutput (o.output, input, rate, o.floatOutput);
            return 0;
        }

        auto* layerTarget = dynamic_cast<veltrane::LayerFileTarget*> (processor.get());
        if (! o.layerFiles.empty() && layerTarget == nullptr)
            throw Failure { o.plugin + " has no layers to load files into" };

        const int channels = input.getNumChannels();
        // A one-channel input gets mono buses and any other count gets stereo; a layout the
        // plug-in refuses ends the run.
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! processor->setBusesLayout (layout))
            throw Failure { o.plugin + " does not take " + juce::String (channels) + " channels" };
        // The processor gets rate and block size before prepareToPlay.
        processor->setRateAndBufferSizeDetails (rate, o.blockSize);
        processor->prepareToPlay (rate, o.blockSize);

        // Comparing the state written before and after loading shows whether the file took effect.
        // An unchanged result from a file unlike the fresh state triggers the note; a file equal
        // to the fresh state does not.
        if (state.getSize() > 0)
        {
            juce::MemoryBlock before;
            processor->getStateInformation (before);
            processor->setStateInformation (state.getData(), (int) state.getSize());
            juce::MemoryBlock after;
            processor->getStateInformation (after);
            if (before == after && state != before)
                err << "velrender: note: " << o.stateFile << " changed nothing (not a " << o.plugin << " state?)\n";
            // A state's layer files load in the background; the render starts with them in.
            if (layerTarget != nullptr)
            {
                if (! layerTarget->waitForLayerFiles())
                    throw Failure { "the layer files of " + o.stateFile + " did not load within a minute" };
                if (layerTarget->layerFileProblem().isNotEmpty())
                    err << "velrender: note: " << layerTarget->layerFileProblem() << " (the layer stays empty)\n";
            }
        }
        // The preset's values replace those of a loaded state, and the stated values below go on
        // top of both.
        if (presetIndex >= 0)
        {
            const auto values = vp->factoryPresetValues (presetIndex);
            for (int i = 0; i < vp->getNumParameters(); ++i)
                vp->setParameter (i, values[(size_t) i]);
            vp->setPresetName (vp->factoryPresets()[(size_t) presetIndex].name);
        }
        applyStatedValues (*vp, resolved, channels);
        for (auto& [layer, path] : o.layerFiles)
        {
            // layerTarget is non-null here, because layer files without a layer target already
            // failed above. Layers are 1-based on the command line and 0-based for the processor.
            if (layer < 1 || layer > layerTarget->getNumLayers())
                throw Failure { "there is no layer " + juce::String (layer) };
            const juce::File f = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            if (! f.existsAsFile() || ! layerTarget->loadLayerFileNow (layer - 1, f))
                throw Failure { "cannot load " + path + " into layer " + juce::String (layer) };
        }

        // Built even without --tempo, since the render loop updates its position anyway; it is
        // attached only when a tempo is given.
        FixedTempoPlayHead playHead (o.tempo);
        if (o.tempo > 0.0)
            processor->setPlayHead (&playHead);

        const int inputLength = input.getNumSamples();
        // Without --tail, the render goes on for the tail the plug-in reports once the input is
        // in (its settings may have changed on the way), so nothing it still plays is cut.
        const bool tailReported = o.tailSeconds < 0.0;
        // With --tail the length is fixed now: 96000 input samples at 48 kHz with --tail 0.5 give
        // 96000 + 24000 = 120000.
        int total = inputLength + (tailReported ? 0 : (int) std::ceil (o.tailSeconds * rate));
        // Blocks keep their places whatever the length: the input's last block may run on
        // into the tail.
        juce::AudioBuffer<float> output (channels, total + (tailReported ? o.blockSize : 0));
        // This buffer is resized in place to the samples each block covers, reusing its
        // allocation.
        juce::AudioBuffer<float> block (channels, o.blockSize);
        juce::MidiBuffer midiBlock;
        int midiIndex = 0;
        const auto started = std::chrono::steady_clock::now();
        int lastPercent = -1;
        int start = 0;
        // Renders from the running start up to end in whole blocks, so the last block may pass
        // end. start persists between calls, so a second call continues where the first stopped.
        auto renderTo = [&] (int end) {
            for (; start < end; start += o.blockSize)
            {
                // The last block is cut to what output holds: with total 1200 and blocks of 512,
                // the block at 1024 covers 176 samples.
                const int n = std::min (o.blockSize, output.getNumSamples() - start);
                block.setSize (channels, n, false, false, true);
                for (int c = 0; c < channels; ++c)
                {
                    block.clear (c, 0, n);
                    // A block straddling the input's end gets the rest of the input followed by
                    // silence; blocks past it stay silent.
                    const int avail = std::max (0, std::min (n, inputLength - start));
                    if (avail > 0)
                        block.copyFrom (c, 0, input, c, start, avail);
                }
                // Every event timed before this block's end is sent with it. Its offset is its
                // sample time less the block start, clamped into the block. Meta events are
                // consumed without being sent.
                midiBlock.clear();
                const double blockEnd = (start + n) / rate;
                while (midiIndex < midi.getNumEvents()
                       && midi.getEventPointer (midiIndex)->message.getTimeStamp() < blockEnd)
                {
                    const auto& m = midi.getEventPointer (midiIndex)->message;
                    const int offset = juce::jlimit (0, n - 1, (int) (m.getTimeStamp() * rate) - start);
                    if (! m.isMetaEvent())
                        midiBlock.addEvent (m, offset);
                    ++midiIndex;
                }
                playHead.samplePosition = start;
                processor->processBlock (block, midiBlock);
                for (int c = 0; c < channels; ++c)
                    output.copyFrom (c, start, block, c, 0, n);

                const double elapsed =
                    std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
                // The bar appears only when a render takes more than a second and is redrawn only
                // when the percentage changes, with 25 characters at 4 % each. Dividing by
                // max(total, start + n) keeps it at 100 % at most while a reported tail is still
                // unknown.
                const int percent = std::min (100, (int) (100.0 * (start + n) / std::max (total, start + n)));
                if (elapsed > 1.0 && percent != lastPercent)
                {
                    lastPercent = percent;
                    const int bars = percent / 4;
                    err << "\rvelrender [" << std::string ((size_t) bars, '#')
                        << std::string ((size_t) (25 - bars), '.') << "] " << percent << "%" << std::flush;
                }
            }
        };
        if (tailReported)
        {
            // For 1000 input samples in blocks of 512, blocks start at 0 and 512 and start ends at
            // 1024. A reported tail of 0.1 s at 48 kHz gives total 5800, and rendering resumes at
            // 1024. With no tail, total stays 1000 and the second call renders nothing.
            renderTo (inputLength);
            // The tail is asked for once the input has passed through and is capped at 30 s; zero
            // or a negative tail adds nothing.
            const double tail = std::min (processor->getTailLengthSeconds(), RenderOptions::longestReportedTail);
            total = inputLength + (tail > 0.0 ? (int) std::ceil (tail * rate) : 0);
            // Keeps the samples rendered so far and never shrinks below start, where rendering
            // resumes.
            output.setSize (channels, std::max (total, start), true, true);
        }
        renderTo (total);
        // Cuts the last block's overrun, so the output is exactly input plus tail long.
        output.setSize (channels, total, true);
        if (lastPercent >= 0)
            err << "\n";
        processor->releaseResources();

        if (o.compensate)
        {
            // Latency is clamped to the length; the first latency samples are dropped, so the
            // output is shorter by that much.
            const int latency = juce::jlimit (0, total, vp->getReportedLatency());
            juce::AudioBuffer<float> shifted (channels, total - latency);
            for (int c = 0; c < channels; ++c)
                shifted.copyFrom (c, 0, output, c, latency, total - latency);
            output = std::move (shifted);
        }
        writeOutput (o.output, output, rate, o.floatOutput);
        // The state is saved after the sound file is written, so it holds the settings the render
        // ended with.
        if (o.saveStateFile.isNotEmpty())
        {
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            if (! juce::File::getCurrentWorkingDirectory()
                      .getChildFile (o.saveStateFile)
                      .replaceWithData (saved.getData(), saved.getSize()))
                throw Failure { "cannot write " + o.saveStateFile };
        }
        return 0;
    }
    catch (const Failure& f)
    {
        err << "velrender: " << f.message << "\n";
        // 2 covers every failure after parsing, whatever its cause.
        return 2;
    }
}
} // namespace velrender
