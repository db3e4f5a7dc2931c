// revolva's clocks: the host or "bpm" tempo, the bar lines, and the loop lengths snapped to
// whole beats.
#include "BeatClock.h"

#include "ClampedTrunc.h"

#include <algorithm>
#include <cmath>

namespace revolva
{
namespace
{
// log2(30): a "bpm" value of 0 means 30 beats per minute.
constexpr float log2Of30 = 4.9068904f;
} // namespace

void BeatClock::reset() noexcept
{
    sampleRate = 44100.0;
    samples = 0;
    beats = bars = 0.0;
    lastBarLine = 0;
    beatsPerBar = 4.0f;
    tempo = 2.0f;
    stretch = 1.0f;
    tempoKnown = false;
    // Recomputes the per-sample steps; 120 bpm at 44.1 kHz gives beatStep = 2 / 44100.
    setSampleRate (sampleRate);
}

void BeatClock::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    beatStep = (float) ((double) tempo / sampleRate);
    barStep = beatStep / beatsPerBar;
}

void BeatClock::setClocks (std::int64_t sampleTime, double beatTime) noexcept
{
    samples = sampleTime;
    beats = beatTime;
    bars = beatTime / beatsPerBar;
    // The bar in progress counts as passed, so it does not start a recording. For example, beats 9
    // gives bars 2.25 and lastBarLine 2.
    lastBarLine = (std::int64_t) std::floor (bars);
}

float BeatClock::bpmParameterFor (double hostTempo) noexcept
{
    // This inverts takeTempo: (log2 bpm - log2 30) / 4. For example, 120 bpm gives (log2 120 -
    // log2 30) / 4 = 0.5.
    return (std::log2 ((float) (hostTempo * 0.01666666753590107) * 60.0f) - log2Of30) * 0.25f;
}

bool BeatClock::takeTempo (float p, bool changed) noexcept
{
    // p runs 0..1 over 30..480 bpm. For example, p = 0.5 gives 120 bpm, which is 2 beats per
    // second.
    const float bps = std::exp2 (4.0f * p + log2Of30) * 0.0166666675f;
    const float previousBps = tempo;
    // A tempo that is no positive number keeps the previous one.
    if (bps > 0.0f && std::isfinite (bps) && (double) bps / sampleRate > 1e-12)
        tempo = bps;
    beatStep = (float) ((double) tempo / sampleRate);
    barStep = beatStep / beatsPerBar;

    bool rescaled = false;
    // When the tempo falls, the stretch grows by the old / new ratio: going from 4 to 2 beats per
    // second doubles it. A rise leaves at least 1, and an infinite product is capped at 1e6.
    if (changed && tempoKnown)
    {
        const float r = previousBps / tempo;
        stretch = std::max (1.0f, r * stretch);
        if (! (stretch <= 1.0e6f))
            stretch = 1.0e6f;
        rescaled = true;
    }
    // The first tempo taken only sets the clock and rescales nothing.
    tempoKnown = true;
    return rescaled;
}

void BeatClock::setStretch (float factor) noexcept
{
    if (! std::isnan (factor))
        stretch = std::max (1.0e-4f, std::min (1.0e6f, factor));
}

void BeatClock::beginBlock (int n) noexcept
{
    // bars is taken again from beats, then moved to the end of the block.
    bars = beats / (double) beatsPerBar;
    bars += (double) barStep * (double) n;
}

int BeatClock::recordingStart (int n, bool anyRecording) noexcept
{
    const std::int64_t b = clampedTrunc (bars, INT64_MIN / 2, INT64_MAX / 2);
    // A recording waits while the block ends in the same whole bar, or while a layer already
    // records.
    if (b == lastBarLine || anyRecording)
        return -1;
    lastBarLine = b;
    // (b - bars) / barStep is how many samples the block's end lies past the bar line. For
    // example, 100 samples past it gives index n - 100, clamped to -1..n.
    return (int) clampedTrunc ((double) n + ((double) b - bars) / (double) barStep, -1, n);
}

void BeatClock::endBlock (int n) noexcept
{
    // bars is left as it is; the next beginBlock takes it from beats.
    samples += n;
    beats += (double) n * (double) beatStep;
}

void BeatClock::loopTiming (LoopLayer& layer, float timeRatio, int fftSize) const noexcept
{
    const double rate = sampleRate;
    const int span = layer.endPosition - layer.startPosition;
    const float l = (float) span / timeRatio;
    layer.loopOutputLength = l;
    // A zero span leaves the loop's beats and source length as they were.
    if (l == 0.0f)
        return;
    const float loopBeats = (float) ((double) (std::fabs (l) * tempo) / rate);
    // For example, 100000 samples at 2 beats per second and 44100 Hz give 4.535 beats, which
    // truncate to 4.
    const double m = std::trunc ((double) loopBeats);
    const float sign = span < 0 ? -1.0f : 1.0f;
    if (m >= 1.0)
    {
        // That gives 4 * 44100 / 2 = 88200 samples. The end beat is pulled back by one transform's
        // length in beats, scaled by the stretch.
        layer.loopOutputLength = sign * (float) (m * rate / (double) tempo);
        layer.loopEndBeat = m + layer.loopStartBeat - (double) ((float) fftSize * stretch * beatStep);
    }
    else
    {
        // Loops shorter than a beat keep their own length.
        layer.loopOutputLength = sign * (float) ((double) loopBeats * rate / (double) tempo);
        layer.loopEndBeat = (double) loopBeats + layer.loopStartBeat;
    }
    // The source length follows the snapped output length.
    layer.loopSourceLength = layer.loopOutputLength * timeRatio;
}
} // namespace revolva
