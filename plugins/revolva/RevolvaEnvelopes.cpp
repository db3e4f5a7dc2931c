// revolva's layer envelopes: started and released by MIDI notes (layer or split mode) and by
// the play switches, which also set the layer's pitch; the pitch wheel bends every layer.
#include "ClampedTrunc.h"
#include "RevolvaAudioProcessor.h"

#include <cmath>
#include <limits>

using revolva::clampedTrunc;
using revolva::LoopLayer;

namespace
{
constexpr float oneOver72 = 0.013888889f; // pitch parameter per semitone
} // namespace

void RevolvaAudioProcessor::startLayer (LoopLayer& layer, std::int64_t now) noexcept
{
    const double rate = currentSampleRate;
    // The attack runs from now to attackEnd, clamped to 0..2^40 samples. The release is pushed
    // 10000 seconds ahead, holding the layer at full level until releaseLayer moves it.
    layer.attackEnd = now + clampedTrunc ((double) attackSeconds * rate, 0, INT64_C (1) << 40);
    layer.releaseStart = layer.releaseEnd = now + (std::int64_t) (rate * 10000.0);
}

void RevolvaAudioProcessor::releaseLayer (LoopLayer& layer, std::int64_t now) noexcept
{
    // Setting attackEnd to now ends any attack in progress, so the release starts from the current
    // envelope level.
    layer.releaseEnd = now + clampedTrunc ((double) releaseSeconds * currentSampleRate, 0, INT64_C (1) << 40);
    layer.releaseStart = now;
    layer.attackEnd = now;
}

double RevolvaAudioProcessor::tailSeconds() const noexcept
{
    // Any layer not yet releasing makes the tail infinite.
    for (const auto& layer : layers)
        if (layer.releaseStart > sampleClock)
            return std::numeric_limits<double>::infinity();
    // The release in progress, or the one the "release" parameter sets at the next block.
    const double asSet = 4.995 * (double) param (releaseParam) + 0.005;
    // Takes the larger of the running release and the set one; a parameter of 0.1 gives 0.5 s.
    double seconds = releaseSeconds;
    if (asSet > seconds)
        seconds = asSet;
    return seconds > 0.0 ? seconds : 0.0; // a NaN release time silences the layers at once
}

void RevolvaAudioProcessor::advanceEnvelope (LoopLayer& layer, std::int64_t t) noexcept
{
    float e = layer.envelope;
    // Checks run in this order: past releaseEnd gives silence, a started release wins over any
    // attack, and the span between attackEnd and releaseStart holds at 1.
    if (t > layer.releaseEnd)
    {
        layer.envelope = 0.0f;
        return;
    }
    if (t > layer.releaseStart)
        e += releaseStep;
    else if (t > layer.attackEnd)
    {
        layer.envelope = 1.0f;
        return;
    }
    else
        e += attackStep;
    if (e < 0.0f)
        e = 0.0f;
    else if (e > 1.0f)
    {
        // Reaching the top during the attack ends the attack at t, so later samples hold at 1.
        e = 1.0f;
        layer.attackEnd = t;
    }
    else if (! (e >= 0.0f))
        e = 0.0f; // a step from a NaN attack or release time leaves no trace
    layer.envelope = e;
}

void RevolvaAudioProcessor::handleMidi (const juce::MidiBuffer& midi, std::int64_t now) noexcept
{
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

        // A note-on with velocity 0 falls through to the branch below and acts as a note-off.
        if (kind == 0x90 && d2 != 0)
        {
            // The pitch parameter is 72v - 36 semitones, so note 60 gives 0.5 (no shift) and note
            // 72 gives +12.
            const float v = (float) (d1 - 24) * oneOver72;
            for (int l = 0; l < numLayers; ++l)
            {
                // In split mode only the layer whose index equals the 0-based MIDI channel takes
                // the note; otherwise every layer does.
                if (splitMode && l != channel)
                    continue;
                layers[l].note = d1;
                setParameterFromProcessing (pitch1Param + l, v);
                startLayer (layers[l], now);
            }
        }
        else if (kind == 0x80 || kind == 0x90)
        {
            for (int l = 0; l < numLayers; ++l)
            {
                if (splitMode && l != channel)
                    continue;
                // Only layers still holding that note are released, so a note-off for an older
                // note leaves a newer one playing.
                if (layers[l].note == d1)
                    releaseLayer (layers[l], now);
            }
        }
        else if (kind == 0xE0)
        {
            // Combines d2 (high) and d1 (low) into the 14-bit bend and centres it, so 0..16383
            // becomes -8192..8191. pitchBend is 1 at centre, and each side has its own factor.
            const int b = d2 * 128 + d1 - 8192;
            pitchBend = b >= 0 ? std::exp2 ((float) b * 1.0173768e-05f) : std::exp2 ((float) b * 1.0172526e-05f);
        }
    }
}

void RevolvaAudioProcessor::playSwitches (std::int64_t now) noexcept
{
    for (int l = 0; l < numLayers; ++l)
    {
        const int i = play1Param + l;
        // The value is read before update, so the branch sees the switch's former state.
        const float previous = lastApplied[i].value();
        if (! lastApplied[i].update (param (i)))
            continue;
        // A switch that was on releases its layer. One that was off restores the pitch of the
        // layer's last note and starts the layer.
        if (previous > 0.5f)
            releaseLayer (layers[l], now);
        else
        {
            setParameterFromProcessing (pitch1Param + l, (float) (layers[l].note - 24) * oneOver72);
            startLayer (layers[l], now);
        }
    }
}
