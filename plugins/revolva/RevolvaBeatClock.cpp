// revolva's clocks: the host or "bpm" tempo, the hop sizes the stretch gives, and the loop
// lengths snapped to whole beats.
#include "ClampedTrunc.h"
#include "RevolvaAudioProcessor.h"

#include <algorithm>
#include <cmath>

using revolva::clampedTrunc;

namespace
{
constexpr float log2Of30 = 4.9068904f;
} // namespace

// Puts every clock at one position and collapses each layer's loop to that beat. With attackEnd,
// releaseStart and releaseEnd all at samples, advanceEnvelope gives 0 for any later sample, so
// layers stay silent until started.
void RevolvaAudioProcessor::setClocks (std::int64_t samples, double beats) noexcept
{
    sampleClock = samples;
    beatPosition = beats;
    hopClock = beats;
    barPosition = beats / beatsPerBar;
    lastBar = (std::int64_t) std::floor (barPosition);
    for (auto& layer : layers)
    {
        layer.loopStartBeat = beats;
        layer.loopEndBeat = beats;
        layer.attackEnd = layer.releaseStart = layer.releaseEnd = samples;
    }
}

void RevolvaAudioProcessor::updateTempo() noexcept
{
    if (param (bpmlockParam) == 1.0f)
    {
        // Only blocks that carry a host position update the tempo; otherwise the last
        // known tempo stays.
        if (auto* head = getPlayHead())
        {
            if (auto position = head->getPosition())
            {
                if (auto bpm = position->getBpm())
                {
                    const double t = *bpm;
                    // Maps the host tempo to the bpm parameter as (log2(bpm) - log2 30) / 4: 120
                    // bpm gives 0.5, 30 gives 0 and 480 gives 1.
                    if (t > 0.0 && std::isfinite (t))
                        setParameterFromProcessing (
                            bpmParam, (std::log2 ((float) (t * 0.01666666753590107) * 60.0f) - log2Of30) * 0.25f);
                }
            }
        }
    }

    const float p = param (bpmParam);
    // The inverse of that mapping, in beats per second: p = 0.5 gives 2^(2 + log2 30) / 60 = 2.
    const float bps = std::exp2 (4.0f * p + log2Of30) * 0.0166666675f;
    const float previousBps = beatsPerSecond;
    // A tempo that is no positive number keeps the previous one.
    if (bps > 0.0f && std::isfinite (bps) && (double) bps / currentSampleRate > 1e-12)
        beatsPerSecond = bps;
    beatsPerSample = (float) ((double) beatsPerSecond / currentSampleRate);
    barsPerSample = beatsPerSample / beatsPerBar;

    if (lastApplied[bpmParam].update (p))
    {
        if (tempoKnown)
        {
            // Scales the stretch inversely with the tempo change. Going from 120 to 240 bpm gives
            // r = 0.5, so a stretch of 4 becomes 2. It never drops below 1, and NaN or anything
            // over 1e6 is held at 1e6 by the check that follows.
            const float r = previousBps / beatsPerSecond;
            stretchFactor = std::max (1.0f, r * stretchFactor);
            if (! (stretchFactor <= 1.0e6f))
                stretchFactor = 1.0e6f;
            // The stretch parameter stores log10(stretch) / 2, so a stretch of 100 stores 1.
            lastApplied[stretchParam].set (std::log10 (stretchFactor) * 0.5f);
            setParameterFromProcessing (stretchParam, lastApplied[stretchParam].value());
        }
    }
    // The first call only records the tempo, so the stretch is rescaled only on later tempo
    // changes.
    tempoKnown = true;
}

void RevolvaAudioProcessor::updateHops() noexcept
{
    // With fftSize 1024, h is 128. Stretch 2 gives analysisHop 64, synthesisHop 128 and timeRatio
    // 0.5; stretch 0.5 gives 128, 64 and 2. The larger hop is always h, and a hop truncated to 0
    // is raised to 1 so the ratio below never divides by zero.
    const int h = transform.fftSize() / 8;
    const float r = 1.0f / stretchFactor;
    if (r > 1.0f)
    {
        analysisHop = h;
        synthesisHop = (int) clampedTrunc ((double) ((float) h / r), 0, h);
        if (synthesisHop == 0)
            synthesisHop = 1;
    }
    else
    {
        synthesisHop = h;
        analysisHop = (int) clampedTrunc ((double) ((float) h * r), 0, h);
        if (analysisHop == 0)
            analysisHop = 1;
    }
    timeRatio = (float) analysisHop / (float) synthesisHop;
}

void RevolvaAudioProcessor::updateLoopTiming() noexcept
{
    const double rate = currentSampleRate;
    for (auto& layer : layers)
    {
        const int span = layer.endPosition - layer.startPosition;
        // span is negative when the end lies before the start; dividing by timeRatio gives the
        // loop's length in output samples.
        const float l = (float) span / timeRatio;
        layer.loopOutputLength = l;
        if (l == 0.0f)
            continue;
        const float beats = (float) ((double) (std::fabs (l) * beatsPerSecond) / rate);
        const double m = std::trunc ((double) beats);
        const float sign = span < 0 ? -1.0f : 1.0f;
        // Loops of a beat or more are cut to whole beats. Span 96000 with timeRatio 0.5, 48 kHz
        // and 2 beats per second gives 192000 samples and 8 beats; 8.7 beats would also become 8.
        // Shorter loops keep their fractional length.
        if (m >= 1.0)
        {
            layer.loopOutputLength = sign * (float) (m * rate / (double) beatsPerSecond);
            // The end beat is moved earlier by the beats that fftSize source samples span once
            // stretched.
            layer.loopEndBeat =
                m + layer.loopStartBeat - (double) ((float) transform.fftSize() * stretchFactor * beatsPerSample);
        }
        else
        {
            layer.loopOutputLength = sign * (float) ((double) beats * rate / (double) beatsPerSecond);
            layer.loopEndBeat = (double) beats + layer.loopStartBeat;
        }
        // Converts back to source samples, so getSamples reads the snapped length.
        layer.loopSourceLength = layer.loopOutputLength * timeRatio;
    }
}
