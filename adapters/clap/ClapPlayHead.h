#pragma once

#include <clap/events.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace veltrane::clap
{
/** The host's transport as the processors read it: the position a block (or a part of a
    block, where the adapter splits it) starts at, from the transport the host gave with the
    block or a transport event within it. Audio thread only; nothing here allocates. */
class ClapPlayHead final : public juce::AudioPlayHead
{
public:
    void setSampleRate (double rate) noexcept { sampleRate = rate > 0.0 ? rate : 44100.0; }
    /** The transport at the block's first sample (null: the host runs free). */
    void beginBlock (const clap_event_transport_t* transport) noexcept;
    /** A transport event at sample `at` of the block. */
    void update (const clap_event_transport_t& transport, uint32_t at) noexcept;
    /** Where the part of the block about to be processed starts. */
    void setOffset (uint32_t sample) noexcept { offset = sample; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    clap_event_transport_t current {};
    bool known = false;
    uint32_t knownAt = 0; // the sample of the block the transport describes
    uint32_t offset = 0;
    double sampleRate = 44100.0;
};
} // namespace veltrane::clap
