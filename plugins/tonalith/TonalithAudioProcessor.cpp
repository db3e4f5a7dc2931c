/*
 * Runs a spectral pitch shifter with a choice of two resyntheses. Each FFT frame first applies the
 * "bands" setting to the transform size and then recomputes the pitch ratio, gate and gains. It
 * then analyses each channel and either shifts the spectrum through pitchKernel and synthesises
 * it, or converts it to polar form and adds sine-bank oscillators into the output accumulator.
 * Notes from noteOn/noteOff wait in noteQueue, are drained at the start of each block ahead of the
 * host's MIDI, and drive the scale sieve. Latency and tail are reported from the transform size
 * and the output mode.
 */
#include "TonalithAudioProcessor.h"

#include "GainLaw.h"
#include "ParameterText.h"
#include "TonalithAudioProcessorEditor.h"
#include "TonalithParameters.h"
#include "TransformSize.h"

#include <algorithm>
#include <cmath>

TonalithAudioProcessor::TonalithAudioProcessor()
    : VeltraneProcessor (tonalith::identity(), tonalith::parameterTable(), numParams),
      // Hop N/8 from the start: a "bands" value whose N equals the engine's first size keeps
      // the engine's configuration, which must already be the one the frames assume.
      spect (2, false, 3, veltrane::blackmanWindow)
{
    showMeters (inputPeak[0], inputPeak[1], outputPeak[0], outputPeak[1]);
    for (int c = 0; c < 2; ++c)
    {
        // Each buffer is sized to maxPairs once, here, so a later change of transform size only
        // clears these buffers and never reallocates them; polar buffers hold interleaved
        // (magnitude, phase) pairs.
        polar[c].assign (2 * (size_t) maxPairs, 0.0f);
        shiftedPolar[c].assign (2 * (size_t) maxPairs, 0.0f);
        lastPhase[c].assign ((size_t) maxPairs, 0.0f);
        shiftPhase[c].assign ((size_t) maxPairs, 0.0f);
    }
    inputGain = 1.0f;
    // The first frame configures the transform from "bands"; hosts learn that latency now.
    reportLatency (latencyFor (veltrane::transformSizeForBands (param (bandsParam), 0.5f), param (outputModeParam)));
    reportTail (tailSeconds());
    publishPendingLatency();
}

TonalithAudioProcessor::~TonalithAudioProcessor() = default;

// A mode above 0.5 selects the sine bank, so with N = 1024 the latency is 1536 samples in sine
// mode and 1024 in FFT mode.
int TonalithAudioProcessor::latencyFor (int n, float outputMode) noexcept
{
    // The FFT output is centred on its frame, N after the frame's centre entered. The sine
    // bank glides to each frame's values over the last hop() of the accumulator, so a frame
    // is heard fully N later than it ends: N/2 more.
    return outputMode > 0.5f ? n + n / 2 : n;
}

double TonalithAudioProcessor::tailSeconds() const noexcept
{
    // Takes the larger of the current and requested sizes, and the larger latency of the
    // parameter's mode and the frames' last mode, so a pending change never shortens the tail; N =
    // 2048 in sine mode at 48000 Hz gives (3072 + 2048) / 48000, about 0.107 s.
    const int n = std::max (fftSize(), veltrane::transformSizeForBands (param (bandsParam), 0.5f));
    const int latency = std::max (latencyFor (n, param (outputModeParam)), latencyFor (n, outputModeSnapshot));
    return (double) (latency + n) / currentSampleRate;
}

juce::String TonalithAudioProcessor::textForValue (int i, float p) const
{
    if (i == pitchshiftParam)
    {
        // The just setting is read only when that parameter exists; otherwise the tempered label
        // is shown.
        const bool just = getParameterInfo (justParam) != nullptr && param (justParam) >= 0.5f;
        return steps.label (tonalith::stepIndex (p, 24.0f), just);
    }
    return VeltraneProcessor::textForValue (i, p);
}

float TonalithAudioProcessor::valueForText (int i, const juce::String& text, float current) const
{
    if (i != pitchshiftParam)
        return VeltraneProcessor::valueForText (i, text, current);
    // A step label of either tuning ("700 c", "3:2"; spaces and case do not matter), or a
    // number of semitones.
    const auto squeezed = text.removeCharacters (" \t").toLowerCase();
    // Both tunings' labels are compared with spaces removed; the first step that matches wins and
    // ends the search.
    int step = -1;
    for (int k = 0; k < tonalith::StepTable::numSteps && step < 0; ++k)
        for (bool just : { false, true })
            if (squeezed == juce::String (steps.label (k, just)).removeCharacters (" "))
                step = k;
    if (step < 0)
    {
        const auto semitones = veltrane::parseTypedNumber (text.toStdString());
        if (! semitones || std::isnan (*semitones))
            return current;
        // Typed semitones are clamped to ±12, rounded and offset by 12 into a step index from 0 to
        // 24, so "-3.4" becomes step 9.
        step = (int) std::lround (std::clamp (*semitones, -12.0f, 12.0f)) + 12;
    }
    const bool just = param (justParam) >= 0.5f;
    return valueShowing (i, normalizedFromScaled (i, (float) (step - 12)), steps.label (step, just));
}

void TonalithAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // The host does not run processBlock while preparing, so the tables change directly.
    sieve.prepare (sampleRate);
    // A zero, negative or non-finite rate keeps the previous currentSampleRate, which tailSeconds
    // divides by.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        currentSampleRate = sampleRate;
    // The size and mode the next frame will use (the frames report again on a change).
    reportLatency (latencyFor (veltrane::transformSizeForBands (param (bandsParam), 0.5f), param (outputModeParam)));
    reportTail (tailSeconds());
    publishPendingLatency();
}

// Notes outside 0..127 are refused without queueing; the result is false as well when the queue
// refuses the push.
bool TonalithAudioProcessor::noteOn (int note) { return note >= 0 && note < 128 && noteQueue.push (note, true); }

bool TonalithAudioProcessor::noteOff (int note) { return note >= 0 && note < 128 && noteQueue.push (note, false); }

void TonalithAudioProcessor::handleMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        const juce::uint8* data = metadata.data;
        if (metadata.numBytes < 1)
            continue;
        // Only the upper nibble is used, so events on every MIDI channel count; missing data bytes
        // read as 0.
        const int status = data[0] >> 4;
        const int data1 = metadata.numBytes > 1 ? (data[1] & 0x7f) : 0;
        const int data2 = metadata.numBytes > 2 ? (data[2] & 0x7f) : 0;
        // A note-on with velocity 0 falls through to the note-off branch.
        if (status == 0x9 && data2 != 0)
            sieve.noteOn (data1, param (harmonicsParam));
        else if (status == 0x8 || status == 0x9)
            sieve.noteOff (data1);
        else if (status == 0xE)
            sieve.setPitchBend (data2 * 128 + data1);
    }
}

void TonalithAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    noteQueue.drain ([this] (const tonalith::NoteEventQueue::Event& e) {
        if (e.on)
            sieve.noteOn (e.note, param (harmonicsParam));
        else
            sieve.noteOff (e.note);
    });
    handleMidi (midi);

    const int inputs = getTotalNumInputChannels();
    // Output channels beyond the inputs are cleared so processActual does not read what the host
    // left in them.
    for (int c = inputs; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());
    processActual (buffer);
    // Reported every block because the frames may change the size or the mode.
    reportTail (tailSeconds());
}

void TonalithAudioProcessor::updateTransformSize() noexcept
{
    const float bands = param (bandsParam);
    // Returns early unless appliedBands.update reports a change.
    if (! appliedBands.update (bands))
        return;
    // The phase histories are zeroed only on a real size change, because their bins no longer line
    // up; rotations reset on any applied change.
    if (applyBands (usableParam (bandsParam), veltrane::blackmanWindow).sizeChanged)
        for (int c = 0; c < 2; ++c)
        {
            std::fill (lastPhase[c].begin(), lastPhase[c].end(), 0.0f);
            std::fill (shiftPhase[c].begin(), shiftPhase[c].end(), 0.0f);
        }
    for (int c = 0; c < maxChannels; ++c)
        analysisRotation[c] = synthesisRotation[c] = 0;
}

void TonalithAudioProcessor::updateWorkingValues() noexcept
{
    const float p0 = param (pitchshiftParam);
    const float p1 = usableParam (octaveParam);
    const float p3 = usableParam (thresholdParam);
    const float p4 = usableParam (centsParam);
    const bool just = param (justParam) >= 0.5f;

    const float stepRatio = steps.ratio (tonalith::stepIndex (p0, 25.0f), just);
    // The octave parameter maps from 0..1 onto -3..3 and is rounded, so 0.75 gives 1.5, which
    // rounds to 2, a factor of 4. The cents parameter maps onto -100..100 cents, expressed in
    // octaves.
    const float octave = std::round (6.0f * p1 - 3.0f);
    const float cents = (200.0f * p4 - 100.0f) * (1.0f / 1200.0f);
    float ratio = (float) (std::pow (2.0, (double) cents) * std::exp2 ((double) octave) * (double) stepRatio);
    if (std::isnan (ratio)) // opposite infinities from far out-of-range values
        ratio = 1.0f;
    pitchRatio = ratio;
    // The gate maps from 0..1 onto 10^-6..1 logarithmically, so 0.5 gives 0.001.
    gateThreshold = (float) std::pow (10.0, (double) (6.0f * p3 - 6.0f));

    inputGain = inGain (usableParam (ingainParam));
    outputGain = outGain (usableParam (outgainParam));

    // Both values are snapshotted once per frame, so every channel of the frame uses the same mode
    // and sieve switch.
    outputModeSnapshot = param (outputModeParam);
    sieveSnapshot = param (sieveParam);
    // A new size or a mode switch changes the delay; the message thread tells the host.
    reportLatency (latencyFor (fftSize(), outputModeSnapshot));
}

tonalith::KernelSettings TonalithAudioProcessor::kernelSettings() const noexcept
{
    tonalith::KernelSettings s;
    s.fftSize = fftSize();
    s.hop = hop();
    s.inverseHop = inverseHop();
    s.ratio = pitchRatio;
    s.threshold = gateThreshold;
    s.outputGain = outputGain;
    // The sieve is handed to the kernels only while its switch is above 0.5.
    s.sieve = sieveSnapshot > 0.5f ? &sieve : nullptr;
    return s;
}

void TonalithAudioProcessor::processFFTBlock()
{
    updateTransformSize();
    updateWorkingValues();

    advanceRotations();
    for (int c = 0; c <= stereo; ++c)
        shiftAccumulator (c);

    // Both modes write lastPhase, so a mode switch continues from the phases the other mode left.
    const bool sineMode = outputModeSnapshot > 0.5f;
    for (int c = 0; c <= stereo; ++c)
    {
        analyseChannel (c);
        if (! sineMode)
        {
            fftPitchShift (outputSpectrum[c], spectrum[c], polar[c].data(), shiftedPolar[c].data(), lastPhase[c].data(),
                           shiftPhase[c].data());
            synthesiseChannel (c);
        }
        else
        {
            cartToPolar (spectrum[c], polar[c].data());
            // The sine bank adds its hop of samples into the last hop of the output accumulator,
            // at offset N − hop.
            addSynth (outputAccumulator[c] + fftSize() - hop(), polar[c].data(), sineBank.oscState[c],
                      lastPhase[c].data(), sineBank.oscPhase[c]);
        }
    }
}

void TonalithAudioProcessor::fftPitchShift (float* outSpectrum, const float* inSpectrum, float* polarPairs,
                                            float* shiftedPairs, float* lastPhases, float* shiftPhases) noexcept
{
    cartToPolar (inSpectrum, polarPairs);
    pitchKernel.process (outSpectrum, polarPairs, shiftedPairs, lastPhases, shiftPhases, kernelSettings());
}

void TonalithAudioProcessor::addSynth (float* output, float* polarPairs, float* oscState, float* lastPhases,
                                       float* oscPhase) noexcept
{
    sineBank.render (output, polarPairs, oscState, lastPhases, oscPhase, kernelSettings());
}

juce::AudioProcessorEditor* TonalithAudioProcessor::createEditor() { return new TonalithAudioProcessorEditor (*this); }
