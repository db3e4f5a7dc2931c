/*
 * The processor plays and records four loop layers whose buffers live in one pool, with a fifth
 * buffer pair handed to the loader as staging. Each block, processBlock claims layerOwner, and
 * processLayers adopts finished loader work, applies only parameters that changed since
 * lastApplied, records input into layers and sums the playing layers into the output. Saving adds
 * each attached file's path and start frame and each layer's take text. Restoring loads the files
 * first, then queues the takes. When no blocks arrive, the message thread adopts loaded layers
 * through the same ownership flag, and waitForLayerFiles lets the offline renderer wait until
 * loading has finished.
 */
#include "RevolvaAudioProcessor.h"

#include "GainLaw.h"
#include "ClampedTrunc.h"
#include "PeakMeter.h"
#include "RevolvaAudioProcessorEditor.h"
#include "RevolvaParameters.h"
#include "TransformSize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using revolva::clampedTrunc;
using revolva::LoopLayer;
using revolva::peakBin;
using revolva::raisedPeak;

namespace
{
// Maps MIDI note 60 to (60 - 24) / 72 = 0.5, which layerSettings turns back into 0 semitones and
// note 60.
constexpr float oneOver72 = 0.013888889f; // pitch parameter per semitone

/** Index trunc(layerMask x p) of a "start" or "end" value, inside the buffer. */
inline int loopIndex (float p) noexcept
{
    // For example p 0.5 gives 524287 x 0.5 = 262143.5, truncated to 262143.
    return (int) clampedTrunc ((double) ((float) LoopLayer::layerMask * p), 0, LoopLayer::layerMask);
}
} // namespace

RevolvaAudioProcessor::RevolvaAudioProcessor()
    : VeltraneProcessor (revolva::identity(), revolva::parameterTable(), numParams),
      pool ((size_t) (numLayers + 1) * 2 * LoopLayer::layerLength, 0.0f),
      loader (pool.data() + (size_t) numLayers * 2 * LoopLayer::layerLength,
              pool.data() + ((size_t) numLayers * 2 + 1) * LoopLayer::layerLength, layers, takes)
{
    showMeters (inputPeaks.level[0], inputPeaks.level[1], outputPeaks.level[0], outputPeaks.level[1]);
    // Continuous parameters count as changed at the first block whatever their value, so
    // a value of 0 (restored or set before playing) is applied too. Switches, "bpm" and the
    // file positions start as applied at 0.
    std::vector<int> continuous { stretchParam, bandsParam, attackParam, releaseParam, ingainParam, outgainParam };
    for (int l = 0; l < numLayers; ++l)
        for (int i : { pitch1Param + l, start1Param + l, end1Param + l, gain1Param + l })
            continuous.push_back (i);
    for (int i = 0; i < numParams; ++i)
        if (std::find (continuous.begin(), continuous.end(), i) == continuous.end())
            lastApplied[i].set (0.0f);
    for (int l = 0; l < numLayers; ++l)
    {
        layers[l].leftBuffer = pool.data() + (size_t) (2 * l) * LoopLayer::layerLength;
        layers[l].rightBuffer = pool.data() + (size_t) (2 * l + 1) * LoopLayer::layerLength;
    }

    reportLatency (0);
    reportTail (tailSeconds());
    beginMessageThreadTicks();
}

RevolvaAudioProcessor::~RevolvaAudioProcessor()
{
    // The message thread's tick adopts loaded layers; it must not run into a half-destroyed processor.
    endMessageThreadTicks();
}

float RevolvaAudioProcessor::scaledFromNormalized (int i, float p) const
{
    // Stretch p maps to 10 to the power 2p: 0 gives 1, 0.5 gives 10, 1 gives 100.
    if (i == stretchParam)
        return (float) std::pow (10.0, 2.0 * (double) p);
    return VeltraneProcessor::scaledFromNormalized (i, p);
}

void RevolvaAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // A zero, negative or non-finite rate keeps the previous rate.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        currentSampleRate = sampleRate;
    layerEnvelopes.setSampleRate (currentSampleRate);
    clock.setSampleRate (currentSampleRate);
    reportTail (tailSeconds());
}

void RevolvaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    VeltraneProcessor::setStateInformation (data, sizeInBytes);
    // A restored tempo is taken as it stands, not as a tempo change that rescales the
    // restored stretch.
    stateRestored.store (true, std::memory_order_relaxed);
}

std::vector<veltrane::StateFormat::Extra> RevolvaAudioProcessor::extraState() const
{
    std::vector<veltrane::StateFormat::Extra> extras;
    for (int l = 0; l < numLayers; ++l)
    {
        // Recorded and clear layers have no path and save no file entries.
        const auto path = loader.attachedPath (l);
        if (path.empty())
            continue;
        // Attribute names count layers from 1.
        const auto n = juce::String (l + 1);
        extras.push_back ({ "layerfile" + n, juce::String::fromUTF8 (path.c_str()) });
        extras.push_back ({ "layerstart" + n, juce::String (loader.contentStart (l)) });
    }
    // A layer whose new content waits for its block keeps the loader from encoding it; its
    // take is about to go, so nothing waits for it.
    for (int l = 0; l < numLayers; ++l)
        if (auto text = takes.textToSave (l, loader.stagedLayer() == l ? 0 : takeWaitMs))
            extras.push_back ({ "layertake" + juce::String (l + 1), {}, std::move (text) });
    return extras;
}

std::vector<juce::String> RevolvaAudioProcessor::extraStateNames() const
{
    // restoreExtraState reads texts by position (2l for the path, 2l+1 for the start, 2 x
    // numLayers + l for the take), so this order must match.
    std::vector<juce::String> attributeNames;
    for (int l = 0; l < numLayers; ++l)
    {
        attributeNames.push_back ("layerfile" + juce::String (l + 1));
        attributeNames.push_back ("layerstart" + juce::String (l + 1));
    }
    for (int l = 0; l < numLayers; ++l)
        attributeNames.push_back ("layertake" + juce::String (l + 1));
    return attributeNames;
}

void RevolvaAudioProcessor::restoreExtraState (const std::vector<juce::String>& texts)
{
    for (int l = 0; l < numLayers; ++l)
    {
        const auto& path = texts[(size_t) (2 * l)];
        if (path.isEmpty())
            continue;
        const float position = getParameter (filepos1Param + l);
        // Applied first, so a load without a usable saved start reads from the restored "filepos".
        loader.setAppliedPosition (l, position);
        const auto& startText = texts[(size_t) (2 * l + 1)];
        // Only plain digits count as a start: "12345" gives 12345, while "-5" or an empty text
        // gives -1, which means the start comes from "filepos".
        const std::int64_t start =
            startText.containsOnly ("0123456789") && startText.isNotEmpty() ? startText.getLargeIntValue() : -1;
        if (loader.load (l, path.toRawUTF8(), start) == 0)
        {
            // The content comes from the saved start; the restored "filepos" is no new position.
            loader.skipRefillAt (l, position);
            continue;
        }
        // Reports whether the file is missing or could not be read, then clears the layer and
        // turns its file switch off.
        reportFileProblem (path, ! juce::File (path).existsAsFile());
        loader.close (l);
        setParameterFromProcessing (file1Param + l, 0.0f);
    }
    // Takes after the files, so a take saved over a loaded file's audio ends in its layer.
    for (int l = 0; l < numLayers; ++l)
    {
        const auto& text = texts[(size_t) (2 * numLayers + l)];
        if (text.isEmpty())
            continue;
        const auto bytes = text.getNumBytesAsUTF8();
        std::shared_ptr<const revolva::TakeCodec::Parsed> take (
            revolva::TakeCodec::parse (text.toRawUTF8(), bytes, LoopLayer::layerLength));
        if (take == nullptr)
            continue; // damaged: the layer keeps what it holds
        const auto generation = takes.newGeneration();
        // Registered before loadTake queues the decode, so the loader's adoption or restoreFailed
        // finds the record with this generation.
        takes.expectRestored (l, generation, std::make_shared<const std::string> (text.toRawUTF8(), bytes));
        loader.loadTake (l, std::move (take), generation);
    }
}

void RevolvaAudioProcessor::reportFileProblem (const juce::String& path, bool missing)
{
    {
        std::lock_guard<std::mutex> lock (problemMutex);
        problem = (missing ? "not found: " : "cannot read: ") + juce::File (path).getFileName();
    }
    // The counter lets a reader notice that a new problem was reported.
    problemCount.fetch_add (1, std::memory_order_relaxed);
}

juce::String RevolvaAudioProcessor::fileProblem() const
{
    std::lock_guard<std::mutex> lock (problemMutex);
    return problem;
}

int RevolvaAudioProcessor::loadSoundFile (int layer, const juce::String& path)
{
    return loader.load (layer, path.toRawUTF8());
}

void RevolvaAudioProcessor::closeFile (int layer) { loader.close (layer); }

bool RevolvaAudioProcessor::adoptLoadedLayerIfIdle()
{
    const auto nowMs = juce::Time::getMillisecondCounter();
    const std::int64_t blocks = blocksProcessed.load (std::memory_order_relaxed);
    // A change in the block count means the host is processing, so the timer starts again and the
    // audio thread is left to adopt.
    if (blocks != blocksSeen)
    {
        blocksSeen = blocks;
        blocksSeenAt = nowMs;
        return false;
    }
    // A running host adopts at its next block; only a silent one needs the message thread.
    if (nowMs - blocksSeenAt < 100u || ! loader.hasFinishedWork())
        return false;
    int expected = layersFree;
    if (! layerOwner.compare_exchange_strong (expected, layersAdopting, std::memory_order_acquire))
        return false; // a block has just started; it adopts the layer itself
    const bool adopted = loader.adopt (layers) >= 0;
    // Release, so the next block sees the swapped buffers before it reads the layers.
    layerOwner.store (layersFree, std::memory_order_release);
    return adopted;
}

bool RevolvaAudioProcessor::loadLayerFileNow (int layer, const juce::File& file)
{
    // A layer outside the range or a refused file returns false without waiting.
    if (layer < 0 || layer >= numLayers || loadSoundFile (layer, file.getFullPathName()) != 0)
        return false;
    return waitForLayerFiles();
}

bool RevolvaAudioProcessor::waitForLayerFiles()
{
    // The deadline is 60000 ms from now.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000u;
    while (isFileWorkPending())
    {
        // While blocks run, the audio thread adopts the fill; otherwise this thread does.
        adoptLoadedLayerIfIdle();
        // Gives up after a minute; the work may still finish later.
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

void RevolvaAudioProcessor::updateTransformSize() noexcept
{
    const float p = usableParam (bandsParam);
    // Meters are cleared only when the bands value changed and the kernel accepted it.
    if (! lastApplied[bandsParam].update (p) || ! kernel.applyBands (p))
        return;
    inputPeaks.clear();
    outputPeaks.clear();
}

void RevolvaAudioProcessor::layerSettings (int l) noexcept
{
    LoopLayer& layer = layers[l];
    const int gi = gain1Param + l;
    const float g = param (gi);
    if (lastApplied[gi].update (g))
    {
        // g 1 gives gain 1, g 0.5 gives 10 to the power -2.4, and g 0 gives 10 to the power -4.8.
        layer.layerGain = std::pow (10.0f, -4.8f * (1.0f - g));
    }
    const int pi_ = pitch1Param + l;
    const float p = param (pi_);
    if (lastApplied[pi_].update (p))
    {
        // p 0.75 gives round(18) = 18 semitones, so the ratio is 2 to the power 18/12, about 2.83,
        // and the note is 78.
        const double semis = std::round (((double) p - 0.5) * 72.0);
        // Far outside +-36 the ratio would leave float range; NaN means no transposition.
        const int k = std::isnan (semis) ? 0 : (int) std::max (-1000.0, std::min (1000.0, semis));
        layer.note = k + 60;
        layer.layerPitch = std::exp2 ((float) k * 0.0833333358f);
    }
}

void RevolvaAudioProcessor::recordLayers (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Any switch whose applied value is nonzero tells the clock a recording may be running.
    const float recordSum = lastApplied[record1Param].value() + lastApplied[record1Param + 1].value()
                            + lastApplied[record1Param + 2].value() + lastApplied[record1Param + 3].value();
    // Recordings that start now begin at the bar line when one falls in this block.
    const int s = clock.recordingStart (n, ! (recordSum == 0.0f));
    // A mono input leaves in1 null, so only the left buffer is written and the picture uses that
    // channel.
    const int stereo = buffer.getNumChannels() != 1 ? 1 : 0;

    const float* in0 = buffer.getReadPointer (0);
    const float* in1 = stereo == 1 && buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;
    for (int l = 0; l < numLayers; ++l)
    {
        LoopLayer& layer = layers[l];
        const int ri = record1Param + l;
        const float r = param (ri);
        // Read before update overwrites the applied value.
        const bool wasRecording = lastApplied[ri].value() > 0.5f;
        if (lastApplied[ri].update (r))
        {
            if (r > 0.5f)
            {
                // A new recording restarts at index 0 with an empty picture and a new take
                // generation.
                layer.writePosition = 0;
                layer.clearPeaks();
                takes.recordingStarted (l);
            }
            else
            {
                layer.waveDirty.store (1, std::memory_order_relaxed);
                // The take finishes only if the switch was on, so a change between two "off"
                // values finishes nothing.
                if (wasRecording)
                    takes.recordingFinished (l);
            }
        }
        if (! (lastApplied[ri].value() > 0.5f))
            continue;
        // A negative start from the clock records from the start of the block.
        for (int i = std::max (s, 0); i < n; ++i)
        {
            // The mask keeps the index inside the buffer.
            const int w = layer.writePosition & LoopLayer::layerMask;
            const float left = in0[i];
            float m = left;
            revolva::storeRecorded (layer.leftBuffer + w, left);
            if (in1 != nullptr)
            {
                revolva::storeRecorded (layer.rightBuffer + w, in1[i]);
                m = (left + in1[i]) * 0.5f;
            }
            auto& peak = layer.peaks[(size_t) peakBin (w)];
            peak.store (raisedPeak (peak.load (std::memory_order_relaxed), m), std::memory_order_relaxed);
            layer.writePosition = w + 1;
            layer.waveDirty.store (1, std::memory_order_relaxed);
            // A full buffer ends the recording: the switch is turned off both for the host and in
            // lastApplied, so the next block sees no change.
            if (layer.writePosition >= LoopLayer::layerLength)
            {
                setParameterFromProcessing (ri, 0.0f);
                lastApplied[ri].set (0.0f);
                takes.recordingFinished (l);
                break;
            }
        }
    }
}

void RevolvaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    int expected = layersFree;
    if (! layerOwner.compare_exchange_strong (expected, layersInBlock, std::memory_order_acquire))
    {
        // The message thread is swapping a loaded layer in (only ever after processing had
        // stopped for a while): this one block stays silent instead of waiting.
        buffer.clear();
        // Silent blocks are counted too, so the message thread sees the host as running.
        blocksProcessed.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    processLayers (buffer, midi);
    reportTail (tailSeconds());
    blocksProcessed.fetch_add (1, std::memory_order_relaxed);
    // Release, so layer writes in this block are visible to the message thread when it takes
    // ownership.
    layerOwner.store (layersFree, std::memory_order_release);
}

void RevolvaAudioProcessor::processLayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // Adopted before anything reads the layers, even for blocks with no channels.
    loader.adopt (layers);
    if (channels < 1)
        return;
    const std::int64_t now = clock.sampleClock();
    if (n <= 0)
    {
        // A block without samples (a host or the renderer handing over events alone): notes
        // and play switches are taken now, so values set after them stand; no time passes.
        handleMidi (midi, now);
        updateEnvelopeTimes();
        playSwitches (now);
        return;
    }
    if (stateRestored.exchange (false, std::memory_order_relaxed))
        clock.forgetTempo();

    handleMidi (midi, now); // MIDI acts at the start of the block
    for (int c = getTotalNumInputChannels(); c < channels; ++c)
        buffer.clear (c, 0, n); // output channels beyond the inputs carry nothing
    updateTransformSize();
    loopRegions();
    gains();
    updateEnvelopeTimes();
    playSwitches (now);
    updateStretch();
    updateTempo();
    // The kernel's hops follow the stretch that updateStretch and updateTempo have just set.
    kernel.setHops (clock.stretchFactor());
    clock.beginBlock (n);
    inputPeaks.raise (buffer.getReadPointer (0), channels == 2 ? buffer.getReadPointer (1) : nullptr, n, inputGain);
    for (auto& layer : layers)
        clock.loopTiming (layer, kernel.timeRatio(), kernel.fftSize());
    kernel.startReads (clock.beatPosition(), clock.beatsPerSample());
    // Recording runs after loop timing and before playback in the same block.
    recordLayers (buffer, n);

    float* out0 = buffer.getWritePointer (0);
    float* out1 = channels != 1 ? buffer.getWritePointer (1) : nullptr;
    playLayers (out0, out1, n);

    outputPeaks.raise (out0, channels == 2 ? out1 : nullptr, n);
    outputPeaks.decay();
    inputPeaks.decay();
    clock.endBlock (n);
}

void RevolvaAudioProcessor::loopRegions() noexcept
{
    for (int l = 0; l < numLayers; ++l)
    {
        LoopLayer& layer = layers[l];
        const int si = start1Param + l, ei = end1Param + l, fi = filepos1Param + l;
        const float sp = param (si), ep = param (ei), fp = param (fi);
        if (lastApplied[si].update (sp))
            layer.startPosition = loopIndex (sp);
        if (lastApplied[ei].update (ep))
            layer.endPosition = loopIndex (ep);
        // Compares applied values, so start and end count as equal before either index is
        // recomputed.
        layer.equalEnds = lastApplied[si].value() == lastApplied[ei].value();
        if (lastApplied[fi].update (fp))
        {
            // Stored for later loads, then asked for as a refill of the file that is already open.
            loader.setAppliedPosition (l, fp);
            loader.requestRefill (l, fp);
        }
    }
}

void RevolvaAudioProcessor::gains() noexcept
{
    const float ig = usableParam (ingainParam);
    if (lastApplied[ingainParam].update (ig))
        inputGain = veltrane::gainFromNormalized (ig);
    const float og = usableParam (outgainParam);
    if (lastApplied[outgainParam].update (og))
        outputGain = veltrane::gainFromNormalized (og);
}

void RevolvaAudioProcessor::updateStretch() noexcept
{
    const float st = param (stretchParam);
    if (lastApplied[stretchParam].update (st))
        clock.setStretch ((float) std::pow (10.0, 2.0 * (double) st));
}

void RevolvaAudioProcessor::playLayers (float* out0, float* out1, int n) noexcept
{
    // The output is the sum of the layers.
    std::fill (out0, out0 + n, 0.0f);
    if (out1 != nullptr)
        std::fill (out1, out1 + n, 0.0f);
    const std::int64_t now = clock.sampleClock();
    for (int l = 0; l < numLayers; ++l)
    {
        layerSettings (l);
        const float gain = layers[l].layerGain * outputGain;
        // The block is played in levelChunk pieces, with a shorter last piece for the remainder,
        // so the envelope levels are computed per piece.
        for (int done = 0; done < n; done += levelChunk)
        {
            const int m = std::min (levelChunk, n - done);
            layerEnvelopes.levels (l, now + done, m, levels);
            kernel.playLayer (l, layers[l], levels, gain, out0 + done, out1 != nullptr ? out1 + done : nullptr, m);
        }
    }
}

void RevolvaAudioProcessor::updateEnvelopeTimes() noexcept
{
    const float ap = param (attackParam);
    if (lastApplied[attackParam].update (ap))
        layerEnvelopes.setAttack (ap);
    const float rp = param (releaseParam);
    if (lastApplied[releaseParam].update (rp))
        layerEnvelopes.setRelease (rp);
}

void RevolvaAudioProcessor::updateTempo() noexcept
{
    // Only blocks that carry a host position update the tempo; otherwise the last known
    // tempo stays.
    if (param (bpmlockParam) == 1.0f)
        if (auto* head = getPlayHead())
            if (auto position = head->getPosition())
                if (auto bpm = position->getBpm())
                    if (*bpm > 0.0 && std::isfinite (*bpm))
                        setParameterFromProcessing (bpmParam, revolva::BeatClock::bpmParameterFor (*bpm));

    const float p = param (bpmParam);
    if (clock.takeTempo (p, lastApplied[bpmParam].update (p)))
    {
        // Mirrors the clock's stretch back into the parameter as log10(f) / 2, the inverse of the
        // mapping above: f 10 gives 0.5.
        lastApplied[stretchParam].set (std::log10 (clock.stretchFactor()) * 0.5f);
        setParameterFromProcessing (stretchParam, lastApplied[stretchParam].value());
    }
}

void RevolvaAudioProcessor::setClocks (std::int64_t samples, double beats) noexcept
{
    clock.setClocks (samples, beats);
    layerEnvelopes.setTime (samples);
    for (auto& layer : layers)
        layer.loopStartBeat = layer.loopEndBeat = beats;
}

double RevolvaAudioProcessor::tailSeconds() const noexcept
{
    return layerEnvelopes.tailSeconds (clock.sampleClock(), param (releaseParam));
}

void RevolvaAudioProcessor::handleMidi (const juce::MidiBuffer& midi, std::int64_t now) noexcept
{
    // In split mode, MIDI channels 0 to 3 address layers 0 to 3, and other channels reach no
    // layer.
    const bool splitMode = param (layerParam) > 0.5f;
    for (const auto meta : midi)
    {
        if (meta.numBytes < 1)
            continue;
        const juce::uint8* d = meta.data;
        const int status = d[0];
        const int d1 = meta.numBytes > 1 ? d[1] : 0;
        const int d2 = meta.numBytes > 2 ? d[2] : 0;
        const int channel = status & 0x0F;
        const int kind = status & 0xF0;

        // Notes start and release every layer, or in split mode the layer of their channel.
        if (kind == 0x90 && d2 != 0)
        {
            // The note becomes each layer's pitch parameter through the same mapping as oneOver72.
            const float v = (float) (d1 - 24) * oneOver72;
            for (int l = 0; l < numLayers; ++l)
            {
                if (splitMode && l != channel)
                    continue;
                layers[l].note = d1;
                setParameterFromProcessing (pitch1Param + l, v);
                layerEnvelopes.start (l, now);
            }
        }
        else if (kind == 0x80 || kind == 0x90)
        {
            for (int l = 0; l < numLayers; ++l)
            {
                if (splitMode && l != channel)
                    continue;
                // Releases only layers whose current note matches, so the release of an older note
                // leaves a newer one playing.
                if (layers[l].note == d1)
                    layerEnvelopes.release (l, now);
            }
        }
        else if (kind == 0xE0)
        {
            // The pitch wheel bends every layer by up to a semitone either way.
            const int b = d2 * 128 + d1 - 8192;
            kernel.setPitchBend (b >= 0 ? std::exp2 ((float) b * 1.0173768e-05f)
                                        : std::exp2 ((float) b * 1.0172526e-05f));
        }
    }
}

void RevolvaAudioProcessor::playSwitches (std::int64_t now) noexcept
{
    // A switch turned on starts its layer at its note's pitch; turned off, releases it.
    for (int l = 0; l < numLayers; ++l)
    {
        const int i = play1Param + l;
        const float previous = lastApplied[i].value();
        if (! lastApplied[i].update (param (i)))
            continue;
        // Any change from an applied value above 0.5 releases the layer; any change from one at or
        // below 0.5 starts it, at the layer's last note.
        if (previous > 0.5f)
            layerEnvelopes.release (l, now);
        else
        {
            setParameterFromProcessing (pitch1Param + l, (float) (layers[l].note - 24) * oneOver72);
            layerEnvelopes.start (l, now);
        }
    }
}

juce::AudioProcessorEditor* RevolvaAudioProcessor::createEditor() { return new RevolvaAudioProcessorEditor (*this); }
