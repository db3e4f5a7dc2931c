// The per-layer phase vocoder of revolva: loop reads, rotated analysis and synthesis, and
// each bin moved to its transposed frequency by the engine's band-ordered transfer.
#include "StretchKernel.h"

#include "ClampedTrunc.h"
#include "PhaseMath.h"
#include "PolarConversion.h"
#include "RotatedFrames.h"
#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace revolva
{
void ChannelState::clearArrays() noexcept
{
    std::fill (phaseMemory.begin(), phaseMemory.end(), 0.0f);
    std::fill (phaseSum.begin(), phaseSum.end(), 0.0f);
    std::fill (layerAccumulator.begin(), layerAccumulator.end(), 0.0f);
    std::fill (sourceFrame.begin(), sourceFrame.end(), 0.0f);
}

StretchKernel::StretchKernel()
    : polarIn (65536, 0.0f),
      polarOut (65536, 0.0f)
{
}

void StretchKernel::reset() noexcept
{
    transform.applyBands (0.6f, veltrane::blackmanWindow); // N = 1024
    clearFrames();
    for (auto& layer : states)
        for (auto& s : layer)
            s.hopPosition = s.inRotation = s.outRotation = 0;
    setHops (1.0f);
    bend = 1.0f;
    readClock = 0.0;
    readStep = 0.0f;
    fractionCarry = 0.0f;
}

void StretchKernel::clearFrames() noexcept
{
    std::fill (polarIn.begin(), polarIn.end(), 0.0f);
    std::fill (polarOut.begin(), polarOut.end(), 0.0f);
    for (auto& layer : states)
        for (auto& s : layer)
            s.clearArrays();
}

bool StretchKernel::applyBands (float bands) noexcept
{
    if (! transform.applyBands (bands, veltrane::blackmanWindow).sizeChanged)
        return false;
    clearFrames();
    return true;
}

void StretchKernel::setHops (float stretchFactor) noexcept
{
    const int h = transform.fftSize() / 8;
    const float r = 1.0f / stretchFactor;
    if (r > 1.0f)
    {
        hopIn = h;
        hopOut = (int) clampedTrunc ((double) ((float) h / r), 0, h);
        if (hopOut == 0)
            hopOut = 1;
    }
    else
    {
        hopOut = h;
        hopIn = (int) clampedTrunc ((double) ((float) h * r), 0, h);
        if (hopIn == 0)
            hopIn = 1;
    }
    ratioOfHops = (float) hopIn / (float) hopOut;
}

void StretchKernel::playLayer (int index, LoopLayer& layer, const float* levels, float gain, float* out0, float* out1,
                               int n) noexcept
{
    ChannelState& ls = states[index][0];
    ChannelState& rs = states[index][1];
    int i = 0, remaining = n;
    while (remaining > 0)
    {
        int c = std::min (remaining, hopOut - ls.hopPosition);
        if (c > 0)
        {
            const float* accL = ls.layerAccumulator.data() + ls.hopPosition;
            const float* accR = rs.layerAccumulator.data() + rs.hopPosition;
            for (int j = 0; j < c; ++j)
            {
                const float level = levels[i + j];
                out0[i + j] += level * accL[j] * gain;
                if (out1 != nullptr)
                    out1[i + j] += level * accR[j] * gain;
            }
            ls.hopPosition += c;
            if (out1 != nullptr)
                rs.hopPosition += c;
        }
        if (ls.hopPosition >= hopOut)
            newHop (index, layer, out1 != nullptr);
        if (c < 0)
            c = 0;
        i += c;
        remaining -= c;
    }
}

void StretchKernel::newHop (int index, LoopLayer& layer, bool stereo) noexcept
{
    const int n = transform.fftSize();
    const int mask = n - 1;
    const int ha = hopIn, hs = hopOut;
    ChannelState& left = states[index][0];
    ChannelState& right = states[index][1];

    for (int c = 0; c <= (stereo ? 1 : 0); ++c)
    {
        ChannelState& s = states[index][c];
        s.hopPosition = 0;
        s.inRotation = (s.inRotation + ha) & mask;
        s.outRotation = (s.outRotation + hs) & mask;
    }

    auto analyse = [this, n, ha, &layer] (ChannelState& s, int c) {
        float* frame = s.sourceFrame.data();
        std::memmove (frame, frame + ha, sizeof (float) * (size_t) (n - ha));
        getSamples (frame + n - ha, ha, layer, c, layer.playPosition);
        veltrane::windowRotated (frame, transform.analysisWindow, 1.0f, s.inRotation, n, transform.fftInput[c]);
        transform.forwardTransform (transform.fftInput[c], transform.spectrum[c]);
    };
    auto synthesise = [this, n, &layer] (ChannelState& s, int c) {
        stretchShift (transform.outputSpectrum[c], transform.spectrum[c], s.phaseMemory.data(), s.phaseSum.data(),
                      layer.layerPitch);
        transform.inverseTransform (transform.outputSpectrum[c], transform.timeBuffer[c]);
        veltrane::overlapAddRotated (transform.timeBuffer[c], transform.synthesisWindow, 1.0f, s.outRotation, n,
                                     s.layerAccumulator.data());
    };

    veltrane::advanceByHop (left.layerAccumulator.data(), n, hs);
    // The right read runs first and stores nothing, so both channels read the same span.
    if (stereo)
    {
        veltrane::advanceByHop (right.layerAccumulator.data(), n, hs);
        analyse (right, 1);
    }
    analyse (left, 0);
    synthesise (left, 0);
    if (stereo)
        synthesise (right, 1);
}

void StretchKernel::getSamples (float* dst, int sampleCount, LoopLayer& layer, int channel, int from) noexcept
{
    const bool left = channel == 0;
    const float e = (float) layer.startPosition + layer.loopSourceLength + fractionCarry;
    const float truncated = std::trunc (e);
    // The loop lengths are bounded by the buffer, but keep the index well inside int.
    const int end = (int) std::max (-4194304.0f, std::min (4194304.0f, std::isnan (truncated) ? 0.0f : truncated));
    if (left)
        fractionCarry = std::isfinite (e - truncated) ? e - truncated : 0.0f;

    double c = readClock;
    double d = layer.loopEndBeat;
    int pos = from;
    const float* buf = left ? layer.leftBuffer : layer.rightBuffer;
    const double step = (double) readStep;
    const double cycle = (double) std::fabs (layer.loopOutputLength) * step;
    const bool equalEnds = layer.equalEnds;
    const int mask = LoopLayer::layerMask;

    if (end > from)
    {
        const int restart = layer.startPosition - (equalEnds ? transform.fftSize() : 0);
        for (int k = 0; k < sampleCount; ++k)
        {
            dst[k] = buf[pos & mask];
            ++pos;
            c += step;
            if (pos >= end || c >= d)
            {
                if (left)
                    layer.loopStartBeat = std::floor (c + 1.0);
                d += cycle;
                pos = restart;
            }
        }
    }
    else
    {
        const int restart = layer.startPosition + (equalEnds ? transform.fftSize() : 0);
        for (int k = 0; k < sampleCount; ++k)
        {
            dst[k] = buf[pos & mask];
            --pos;
            c += step;
            if (pos <= end || c >= d)
            {
                if (left)
                    layer.loopStartBeat = std::floor (c + 1.0);
                d += cycle;
                pos = restart;
            }
        }
    }
    if (left)
    {
        layer.loopEndBeat = d;
        layer.playPosition = pos;
        readClock = c;
    }
}

namespace
{
using veltrane::pi;
using veltrane::twoPi;

/** Replaces each phase by its advance since the last hop and remembers the phase.
    Returns non-zero when an advance is beyond limit (or not a number). */
VELTRANE_VECTOR_CLONES int advancePass (float* phaseToDelta, float* phaseMemory, int count, float limit) noexcept
{
    int farOff = 0;
    for (int k = 0; k < count; ++k)
    {
        const float phase = phaseToDelta[k];
        const float delta = phaseMemory[k] - phase;
        phaseMemory[k] = phase;
        farOff |= ! (std::fabs (delta) <= limit);
        phaseToDelta[k] = delta;
    }
    return farOff;
}

/** Advance to frequency in cycles per sample, transposed: the wrap as one turn each way. */
VELTRANE_VECTOR_CLONES void frequencyPass (float* deltaToFreq, int count, float invN, float hopRatio, float invTwoPiHs,
                                           float ratio, float bend) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float delta = veltrane::wrapPhaseOnce (deltaToFreq[k]);
        deltaToFreq[k] = ((float) k * invN + delta * hopRatio * invTwoPiHs) * ratio * bend; // ratio, then bend
    }
}
} // namespace

void StretchKernel::stretchShift (float* out, const float* in, float* phaseMemory, float* phaseSum,
                                  float ratio) noexcept
{
    const int n = transform.fftSize();
    const int half = n / 2;
    const float t = bend * ratio;
    int bins = half;
    if (t > 1.0f)
        bins = (int) std::min ((float) half, (float) half / t);

    // Planar scratch: magnitudes in the first half of each array, the input's phases (then
    // frequencies) and the output's phases in the second, so the bin loops run on
    // contiguous floats.
    float* const inMag = polarIn.data();
    float* const inFreq = polarIn.data() + polarPlane;
    float* const outMag = polarOut.data();
    float* const outPhase = polarOut.data() + polarPlane;
    veltrane::toPolarPlanes (in, n, inMag, inFreq);

    // Phase advance since the last hop, wrapped, as frequency in cycles per sample,
    // transposed. Phases lie in [-pi, pi], so an advance needs at most one turn each way;
    // only a phase memory filled from elsewhere takes the general wrap.
    const float invN = 1.0f / (float) n;
    const float hopRatio = (float) hopOut / (float) hopIn;
    const float invTwoPiHs = 1.0f / (twoPi * (float) hopOut);
    if (advancePass (inFreq, phaseMemory, half, 2.5f * pi) == 0)
        frequencyPass (inFreq, half, invN, hopRatio, invTwoPiHs, ratio, bend);
    else
        for (int k = 0; k < half; ++k)
        {
            const float delta = veltrane::wrapPhase (inFreq[k]);
            inFreq[k] = ((float) k * invN + delta * hopRatio * invTwoPiHs) * ratio * bend;
        }

    // Bins below B move to the bin of their transposed frequency, loud to quiet; what lies
    // below bin 0 (more than a bin) or beyond the top is dropped.
    bandTransfer.assignTargets (inFreq, 1, bins, n, twoPi * (float) hopOut,
                                veltrane::BandTransfer::BelowBinZero::dropped);
    bandTransfer.transfer (inMag, 1, bins, half, outMag, outPhase, phaseSum);
    veltrane::fromPolarPlanes (outMag, outPhase, n, out);
}
} // namespace revolva
