#pragma once

#include <clap/events.h>
#include <clap/ext/params.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace veltrane
{
class VeltraneProcessor;
}

namespace veltrane::clap
{
/** The processor's parameters as a CLAP host sees them: the parameter's index is its id
    (the tables only ever grow at their end), values are the normalized ones the other
    formats exchange (0..1), and texts are the processor's own both ways.

    Changes the host did not make (the editor's gestures and edits, values the processing
    set itself and the message thread announced) are marked per parameter as they happen
    and handed to the host as output events at the next process or flush, once per
    parameter however often it changed. */
class ClapParameters final : private juce::AudioProcessorListener
{
public:
    /** `wantFlush` is called (from the thread that changed a value, never the audio thread)
        when something waits for the host's next process or flush. */
    ClapParameters (VeltraneProcessor& processor, std::function<void()> wantFlush);
    ~ClapParameters() override;

    uint32_t count() const noexcept;
    bool info (uint32_t index, clap_param_info_t& out) const;
    bool value (clap_id id, double& out) const;
    bool valueToText (clap_id id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id id, const char* display, double& out) const;

    /** A host's value event: stored as the host's own value, without notification. */
    void apply (const clap_event_param_value_t& event) noexcept;
    /** Pushes what changed since the last call; audio thread or, inactive, main thread. */
    void report (const clap_output_events_t& out) noexcept;

private:
    enum Pending : uint32_t
    {
        changed = 1,
        gestureBegan = 2,
        gestureEnded = 4
    };
    void mark (int index, uint32_t what);
    bool push (const clap_output_events_t& out, uint16_t type, clap_id id) const noexcept;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    VeltraneProcessor& processor;
    const int numParameters;
    std::function<void()> wantFlush;
    std::unique_ptr<std::atomic<uint32_t>[]> pending;
    std::atomic<bool> anyPending { false };
    std::vector<char> gestureOpen; // as the host was told; touched by the reporting thread only
};
} // namespace veltrane::clap
