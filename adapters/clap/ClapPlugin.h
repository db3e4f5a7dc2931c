#pragma once

#include "ClapEntry.h"
#include "ClapPlayHead.h"

#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace veltrane::clap
{
class ClapEditor;
class ClapParameters;

/** One instance of a suite plug-in in a CLAP host: the processor behind CLAP's plug-in
    calls and extensions. Calls come on the threads CLAP assigns them; the audio thread
    (process, flush while active) never allocates, locks or waits: a block is split where
    the host's parameter and transport events fall, and the processor processes the parts
    in place on the host's output buffers. */
class Plugin final : private juce::AudioProcessorListener
{
public:
    /** A new instance for the host, or null; the host calls init next. */
    static const clap_plugin_t* create (const Product& product, const clap_host_t* host);

private:
    Plugin (const Product& product, const clap_host_t* host);
    ~Plugin() override;
    static Plugin& of (const clap_plugin_t* plugin) { return *static_cast<Plugin*> (plugin->plugin_data); }

    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    clap_process_status process (const clap_process_t& process);
    const void* extension (const char* id) const;
    void onMainThread();

    void flush (const clap_input_events_t* in, const clap_output_events_t* out);
    uint32_t latency();
    bool saveState (const clap_ostream_t* stream);
    bool loadState (const clap_istream_t* stream);

    bool createEditor (const char* api, bool floating);
    void destroyEditor();
    void onTimer (clap_id id);

    /** Processes samples [from, to) of the block in place. */
    void processPart (float* const* channels, uint32_t from, uint32_t to);
    void addNote (const clap_event_header_t& event, uint32_t at) noexcept;
    bool isMainThread() const;
    bool isAudioThread() const;
    void requestFlush();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_gui_t guiExtension;
    static const clap_plugin_timer_support_t timerExtension;

    clap_plugin_t clapPlugin {};
    const Product& product;
    const clap_host_t* const host;
    const clap_host_thread_check_t* hostThreads = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;

    struct Runtime;
    std::unique_ptr<Runtime> runtime; // JUCE and its message thread, before the processor
    std::unique_ptr<VeltraneProcessor> processor;
    std::unique_ptr<ClapParameters> parameters;
    std::unique_ptr<ClapEditor> editor;
    clap_id editorTimer = CLAP_INVALID_ID;

    ClapPlayHead playHead;
    juce::AudioBuffer<float> part; // refers to the host's buffers
    juce::MidiBuffer midi;
    size_t midiBytes = 0;
    uint32_t maxFrames = 0;
    bool takesMidi = false;

    bool active = false;
    int latencyWhileActive = 0; // fixed from activate to deactivate
    int latencyTold = 0;        // what the host last read or was told
    std::atomic<bool> latencyMoved { false };
};
} // namespace veltrane::clap
