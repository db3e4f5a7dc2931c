/*
 * Keeps the last transport the host gave, at the block's start or from an event at a sample within
 * it, and answers position queries for the part of the block that starts at the current offset.
 * Positions, seconds and tempo are carried forward from the transport's sample to that offset.
 */
#include "ClapPlayHead.h"

#include <cmath>

namespace veltrane::clap
{
void ClapPlayHead::beginBlock (const clap_event_transport_t* transport) noexcept
{
    known = transport != nullptr;
    if (known)
        current = *transport;
    knownAt = 0;
    offset = 0;
}

void ClapPlayHead::update (const clap_event_transport_t& transport, uint32_t at) noexcept
{
    current = transport;
    known = true;
    knownAt = at;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ClapPlayHead::getPosition() const
{
    if (! known)
        return {};
    PositionInfo info;
    const auto flags = current.flags;
    const double elapsed = (double) (offset - knownAt) / sampleRate; // seconds since the transport's sample
    double bpm = 0.0;
    if ((flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
    {
        // tempo_inc is a change per sample, so a tempo ramp continues across the part.
        bpm = current.tempo + current.tempo_inc * (double) (offset - knownAt);
        info.setBpm (bpm);
    }
    // A zero term gives no usable signature, so none is set.
    if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && current.tsig_num > 0 && current.tsig_denom > 0)
        info.setTimeSignature (TimeSignature { current.tsig_num, current.tsig_denom });
    if ((flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
    {
        const double seconds = (double) current.song_pos_seconds / (double) CLAP_SECTIME_FACTOR + elapsed;
        info.setTimeInSeconds (seconds);
        info.setTimeInSamples ((int64_t) std::llround (seconds * sampleRate));
    }
    if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        // Example at 48000 Hz and 120 bpm: transport at sample 0, part at 256 adds 0.00533 s, or
        // 0.01067 beats.
        info.setPpqPosition ((double) current.song_pos_beats / (double) CLAP_BEATTIME_FACTOR + elapsed * bpm / 60.0);
        info.setPpqPositionOfLastBarStart ((double) current.bar_start / (double) CLAP_BEATTIME_FACTOR);
        info.setBarCount (current.bar_number);
        info.setLoopPoints (LoopPoints { (double) current.loop_start_beats / (double) CLAP_BEATTIME_FACTOR,
                                         (double) current.loop_end_beats / (double) CLAP_BEATTIME_FACTOR });
    }
    info.setIsPlaying ((flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    info.setIsRecording ((flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    info.setIsLooping ((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
    return info;
}
} // namespace veltrane::clap
