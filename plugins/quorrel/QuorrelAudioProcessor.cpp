/*
 * The quorrel processor: each block it sets the gains, acts on the "phasereset" trigger and the
 * "scramble" switch, and passes the buffer to processActual. The spectral base calls the updateFFT
 * and processSpect overrides. processChannel turns a channel's spectrum into (magnitude, phase)
 * pairs, may permute the bins through scrambleTable, rebuilds the phases with
 * quorrel::rebuildPhases and converts the pairs back. randomState feeds both the permutation and
 * the phase noise, so the order of draws fixes both. measuredPhase and accumulatedPhase carry each
 * channel's phases from frame to frame, and resetPhases sets them again.
 */
#include "QuorrelAudioProcessor.h"

#include "GainLaw.h"
#include "PhaseMath.h"
#include "PhaseRebuildKernel.h"
#include "QuorrelAudioProcessorEditor.h"
#include "QuorrelParameters.h"
#include "TransformSize.h"

#include <algorithm>
#include <cmath>

QuorrelAudioProcessor::QuorrelAudioProcessor()
    : VeltraneProcessor (quorrel::identity(), quorrel::parameterTable(), numParams),
      spect (2, false)
{
    showMeters (inputPeak[0], inputPeak[1], outputPeak[0], outputPeak[1]);
    // The table starts as the identity, so scrambling before any draw leaves the bins in place;
    // maxBins entries fit every transform size.
    scrambleTable.resize (maxBins);
    rebuildScratch.assign (2 * maxBins, 0.0f);
    for (int k = 0; k < maxBins; ++k)
        scrambleTable[(size_t) k] = k;
    for (int c = 0; c < 2; ++c)
    {
        // maxFFTSize + 2 floats hold maxBins + 1 pairs, the Nyquist pair included.
        polarIn[c].assign (maxFFTSize + 2, 0.0f);
        polarOut[c].assign (maxFFTSize + 2, 0.0f);
        measuredPhase[c].assign (maxBins, 0.0f);
        accumulatedPhase[c].assign (maxBins, 0.0f);
    }
    inputGain = 1.0f;
    // A latency is reported before the first block, so the host has one before "bands" is first
    // applied.
    reportLatency (1024);
    reportTail (tailSeconds());
    publishPendingLatency();
}

void QuorrelAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // A zero, negative, NaN or infinite rate keeps the previous one, so tailSeconds never divides
    // by zero.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        currentSampleRate = sampleRate;
    reportTail (tailSeconds());
}

double QuorrelAudioProcessor::tailSeconds() const noexcept
{
    // A frame's last sample leaves N after it entered; the frames that overlap it follow for
    // one more transform.
    const int n = std::max (fftSize(), veltrane::transformSizeForBands (param (bandsParam)));
    // For example, n = 1024 at 44100 Hz gives 2048 / 44100, about 0.046 s.
    return 2.0 * (double) n / currentSampleRate;
}

void QuorrelAudioProcessor::drawScrambleTable() noexcept
{
    const int b = halfSize();
    // Below two bins there is nothing to permute, and the table is left as it was.
    if (b < 2)
        return;
    for (int k = 0; k < b; ++k)
        scrambleTable[(size_t) k] = k;
    // Each pass swaps entry i with an entry j drawn over all b places.
    for (int i = b - 1; i >= 1; --i)
    {
        // draw() returns the state as a float, and rounding can lift it to 2^32, which makes j
        // equal b. For example, a state of 0xFFFFFFFF rounds to 4294967296.0f, so the next line
        // clamps j.
        int j = (int) ((double) draw() * (1.0 / 4294967296.0) * (double) b);
        if (j >= b)
            j = b - 1;
        std::swap (scrambleTable[(size_t) i], scrambleTable[(size_t) j]);
    }
}

void QuorrelAudioProcessor::resetPhases (int bins) noexcept
{
    const float step = veltrane::pi * 0.25f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < bins; ++i)
        {
            // Both memories start at i * pi / 4 (bin 3 at 3 pi / 4), so the first rebuilt advances
            // begin from matching phases. Only the first `bins` entries are reset.
            measuredPhase[c][(size_t) i] = (float) i * step;
            accumulatedPhase[c][(size_t) i] = (float) i * step;
        }
}

void QuorrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The reset acted on in the previous block is cleared here, one block after it took effect.
    if (resetPending)
    {
        resetPending = false;
        // A momentary trigger: the host's switch springs back with the plug-in's.
        setParameterFromProcessing (phaseresetParam, 0.0f);
    }
    inputGain = inGain (usableParam (ingainParam));
    outputGain = outGain (usableParam (outgainParam));
    if (param (phaseresetParam) > 0.5f)
    {
        resetPending = true;
        resetPhases (halfSize());
    }
    // The permutation is redrawn only when update reports "scramble" as a new value.
    if (appliedScramble.update (param (scrambleParam)))
        drawScrambleTable();

    const int inputs = getTotalNumInputChannels();
    // Output channels beyond the inputs are cleared before processing, so the spectral pass reads
    // silence there. They are cleared again afterwards, so nothing it leaves reaches the host.
    for (int c = inputs; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());
    processActual (buffer);
    for (int c = inputs; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());
    // The tail is reported every block, because "bands" may have changed the transform size.
    reportTail (tailSeconds());
}

void QuorrelAudioProcessor::updateFFT()
{
    const float bands = param (bandsParam);
    // The transform is changed only when "bands" differs from the value last applied.
    if (! appliedBands.update (bands))
        return;
    const auto c = applyBands (usableParam (bandsParam), veltrane::blackmanWindow);
    if (c.sizeChanged)
    {
        // A new size brings a new latency and a new bin count, and the phases are reset over the
        // new half size.
        reportLatency (c.fftSize);
        resetPhases (c.fftSize / 2);
    }
    // The permutation covers halfSize entries, so every change of "bands" redraws it.
    drawScrambleTable();
}

void QuorrelAudioProcessor::processSpect()
{
    // Both channels of the frame read this snapshot, so they see the same values.
    for (int i = 0; i < numParams; ++i)
        snapshot[i] = param (i);

    // The bands in use: "bands" as this frame's first step applied it.
    const int bins = halfSize();
    // The shift is cyclic in the bins; a hostile value past int's range (or NaN) would not
    // convert, and shifts by a multiple of the (power-of-two) bin count, as x86 made of it.
    const float bandShift = (snapshot[bandshiftParam] - 0.5f) * (float) bins;
    // 2147483520 is the largest float below 2^31, so the conversion stays in range. NaN fails the
    // comparison and gives 0.
    const int shift = std::fabs (bandShift) < 2147483520.0f ? (int) bandShift : 0;

    processChannel (0, bins, shift);
    if (stereo == 1)
        processChannel (1, bins, shift);
}

void QuorrelAudioProcessor::processChannel (int c, int bins, int shift) noexcept
{
    float* in = polarIn[c].data();
    float* out = polarOut[c].data();
    float* measured = measuredPhase[c].data();
    float* accumulated = accumulatedPhase[c].data();

    cartToPolar (spectrum[c], in);

    // Each bin i takes the magnitude and phase held at bin scrambleTable[i].
    if (snapshot[scrambleParam] > 0.5f)
        for (int i = 0; i < bins; ++i)
        {
            const int src = scrambleTable[(size_t) i];
            in[2 * i] = in[2 * src];
            in[2 * i + 1] = in[2 * src + 1];
        }

    quorrel::RebuildSettings settings;
    settings.noise = snapshot[phasenoiseParam];
    // A normalized value of 0.5 gives no offset; 0 gives +pi per frame and 1 gives -pi.
    settings.offset = (0.5f - snapshot[phaseshiftParam]) * veltrane::twoPi;
    settings.keep = 1.0f - snapshot[phasenullParam];
    // % keeps the sign of shift: a shift of -3 over 512 bins gives -3, which then becomes 509.
    int rotation = shift % bins;
    if (rotation < 0)
        rotation += bins;
    quorrel::rebuildPhases (in, out, measured, accumulated, bins, rotation, randomState, settings,
                            rebuildScratch.data());
    // The Nyquist pair carries nothing, also after the size shrank from a larger one.
    out[2 * bins] = 0.0f;
    out[2 * bins + 1] = 0.0f;

    polarToCart (out, outputSpectrum[c]);
}

// The host takes ownership of the editor returned.
juce::AudioProcessorEditor* QuorrelAudioProcessor::createEditor() { return new QuorrelAudioProcessorEditor (*this); }
