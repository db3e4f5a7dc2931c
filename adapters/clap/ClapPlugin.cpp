// JUCE's plug-in message thread needs JUCE's own X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ClapPlugin.h"

#include "ClapEditor.h"
#include "ClapParameters.h"
#include "ClapState.h"
#include "VeltraneProcessor.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrane::clap
{
namespace
{
// MIDI bytes a block may carry to the processor (a 3-byte message takes 9 in JUCE's buffer):
// reserved at activation, so adding a note never allocates; notes beyond it are dropped.
constexpr size_t midiCapacity = 9 * 2048;
// Each stored message counts 9 bytes, so one part takes up to 2048 messages before addNote drops
// the rest.
constexpr size_t bytesPerMessage = 9;
// The largest state a load accepts: a suite state is a few kilobytes.
constexpr size_t stateLimit = 64 * 1024 * 1024;
// How often the host's timer runs JUCE's message loop while an editor is open.
constexpr uint32_t editorTimerMs = 16;

// One main stereo port in each direction.
uint32_t audioPortCount (const clap_plugin_t*, bool) { return 1; }

bool audioPortInfo (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    if (index != 0 || info == nullptr)
        return false;
    *info = {};
    info->id = 0;
    std::strcpy (info->name, isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0; // the input's buffer may be the output's
    return true;
}

const clap_plugin_audio_ports_t audioPortsExtension { audioPortCount, audioPortInfo };
} // namespace

/** JUCE for this instance, and the message thread a JUCE plug-in runs on Linux while no
    editor is open (shared by every instance in the process). */
struct Plugin::Runtime
{
    // Made before the processor in init and destroyed after it, so JUCE is set up for the
    // processor's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<juce::MessageThread> messages;
};

// The instance is allocated here and freed only by the host's destroy call; the host only ever
// holds the clap_plugin_t inside it.
const clap_plugin_t* Plugin::create (const Product& product, const clap_host_t* host)
{
    auto* plugin = new Plugin (product, host);
    return &plugin->clapPlugin;
}

Plugin::Plugin (const Product& productIn, const clap_host_t* hostIn)
    : product (productIn),
      host (hostIn)
{
    clapPlugin.desc = &product.descriptor;
    clapPlugin.plugin_data = this;
    // Each entry is a captureless lambda, which converts to the plain function pointer the C
    // struct needs.
    clapPlugin.init = [] (const clap_plugin_t* p) { return of (p).init(); };
    clapPlugin.destroy = [] (const clap_plugin_t* p) { delete &of (p); };
    clapPlugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFramesIn) {
        return of (p).activate (rate, minFrames, maxFramesIn);
    };
    clapPlugin.deactivate = [] (const clap_plugin_t* p) { of (p).deactivate(); };
    // Starting and stopping need no work; activate and deactivate do the preparing.
    clapPlugin.start_processing = [] (const clap_plugin_t*) { return true; };
    clapPlugin.stop_processing = [] (const clap_plugin_t*) {};
    // reset may come before a processor exists, hence the check.
    clapPlugin.reset = [] (const clap_plugin_t* p) {
        if (of (p).processor != nullptr)
            of (p).processor->reset();
    };
    clapPlugin.process = [] (const clap_plugin_t* p, const clap_process_t* data) {
        return data != nullptr ? of (p).process (*data) : CLAP_PROCESS_ERROR;
    };
    clapPlugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return of (p).extension (id); };
    clapPlugin.on_main_thread = [] (const clap_plugin_t* p) { of (p).onMainThread(); };
}

// The editor goes first, since its destructor tells the processor; the listener is removed before
// parameters and processor go, and the runtime goes last so JUCE outlives the processor.
Plugin::~Plugin()
{
    destroyEditor();
    if (processor != nullptr)
        processor->removeListener (this);
    parameters.reset();
    processor.reset();
    runtime.reset();
}

bool Plugin::init()
{
    // Any host extension may be absent; each stays null and its users check.
    auto ext = [this] (const char* id) {
        return host->get_extension != nullptr ? host->get_extension (host, id) : nullptr;
    };
    hostThreads = static_cast<const clap_host_thread_check_t*> (ext (CLAP_EXT_THREAD_CHECK));
    hostParams = static_cast<const clap_host_params_t*> (ext (CLAP_EXT_PARAMS));
    hostLatency = static_cast<const clap_host_latency_t*> (ext (CLAP_EXT_LATENCY));
    hostGui = static_cast<const clap_host_gui_t*> (ext (CLAP_EXT_GUI));
    hostTimers = static_cast<const clap_host_timer_support_t*> (ext (CLAP_EXT_TIMER_SUPPORT));

    // JUCE is initialised before the processor is made.
    runtime = std::make_unique<Runtime>();
    processor = product.create();
    // With no processor, parameters stay null and the parameter queries answer 0 or false.
    if (processor == nullptr)
        return false;
    takesMidi = processor->acceptsMidi();
    // Marks made by the parameters ask the host for a flush through requestFlush.
    parameters = std::make_unique<ClapParameters> (*processor, [this] { requestFlush(); });
    processor->addListener (this);
    // The starting latency the host is taken to know; later changes are compared with it.
    latencyTold = processor->getReportedLatency();
    return true;
}

// Without the host's thread checks every call counts as main thread and none as audio thread, so
// requestFlush never holds back.
bool Plugin::isMainThread() const { return hostThreads == nullptr || hostThreads->is_main_thread (host); }

bool Plugin::isAudioThread() const { return hostThreads != nullptr && hostThreads->is_audio_thread (host); }

void Plugin::requestFlush()
{
    // The host runs a flush (or the next process) to collect the changes; never asked from
    // the audio thread, which is about to hand them over itself.
    if (hostParams != nullptr && hostParams->request_flush != nullptr && ! isAudioThread())
        hostParams->request_flush (host);
}

// Only a flag and a callback request here: the host's latency calls belong on its main thread,
// which this call may not be on.
void Plugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // The message thread announced a new latency; the host learns it on its main thread.
    if (details.latencyChanged)
    {
        latencyMoved.store (true);
        if (host->request_callback != nullptr)
            host->request_callback (host);
    }
}

// The flag is cleared first, so a change announced during this call schedules another callback.
// Example while active at 128 samples: a new latency of 256 asks for a restart; a return to 128
// asks nothing.
void Plugin::onMainThread()
{
    if (! latencyMoved.exchange (false) || processor == nullptr)
        return;
    const int wanted = processor->getReportedLatency();
    if (active)
    {
        // Fixed while active: the host deactivates and activates again, and activate tells it.
        if (wanted != latencyWhileActive && host->request_restart != nullptr)
            host->request_restart (host);
    }
    else if (wanted != latencyTold && hostLatency != nullptr)
    {
        latencyTold = wanted;
        hostLatency->changed (host);
    }
}

// The block size is passed to JUCE as int, so more than INT32_MAX frames are refused; the rate
// must be positive, which also rules out NaN.
bool Plugin::activate (double sampleRate, uint32_t, uint32_t maxFramesIn)
{
    if (processor == nullptr || ! (sampleRate > 0.0) || maxFramesIn == 0 || maxFramesIn > (uint32_t) INT32_MAX)
        return false;
    maxFrames = maxFramesIn;
    playHead.setSampleRate (sampleRate);
    processor->setPlayHead (&playHead);
    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
    processor->prepareToPlay (sampleRate, (int) maxFrames);
    // Reserved here, off the audio thread, so clear and addEvent in process reuse this memory.
    midi.ensureSize (midiCapacity);
    midi.clear();
    midiBytes = 0;
    // Fixed until the next activation: latency() reports this value while active.
    latencyWhileActive = processor->getReportedLatency();
    // Not active yet: the one moment a latency change may reach the host.
    if (latencyWhileActive != latencyTold && hostLatency != nullptr)
    {
        latencyTold = latencyWhileActive;
        hostLatency->changed (host);
    }
    active = true;
    return true;
}

void Plugin::deactivate()
{
    // From here process outputs silence and an error, and latency() reads the processor again.
    active = false;
    if (processor != nullptr)
        processor->releaseResources();
    // A change announced meanwhile is told on the main thread's next callback.
    if (processor != nullptr && processor->getReportedLatency() != latencyTold)
    {
        latencyMoved.store (true);
        if (host->request_callback != nullptr)
            host->request_callback (host);
    }
}

uint32_t Plugin::latency()
{
    if (processor == nullptr)
        return 0;
    // A negative processor latency is reported as 0.
    latencyTold = active ? latencyWhileActive : processor->getReportedLatency();
    return (uint32_t) std::max (0, latencyTold);
}

void Plugin::addNote (const clap_event_header_t& event, uint32_t at) noexcept
{
    // Ignored outright when the processor takes no MIDI or the part's capacity is used up.
    if (! takesMidi || midiBytes + bytesPerMessage > midiCapacity)
        return;
    juce::uint8 bytes[3] {};
    int length = 0;
    if (event.type == CLAP_EVENT_MIDI)
    {
        const auto& m = reinterpret_cast<const clap_event_midi_t&> (event);
        // System exclusive has its own event type; a lone status byte of it is nothing.
        if (m.data[0] < 0x80 || m.data[0] == 0xF0 || m.data[0] == 0xF7)
            return;
        // Only the bytes the status byte calls for are passed on, though three are always copied.
        length = juce::MidiMessage::getMessageLengthFromFirstByte (m.data[0]);
        std::copy (m.data, m.data + 3, bytes);
    }
    else
    {
        const auto& n = reinterpret_cast<const clap_event_note_t&> (event);
        // Keys outside 0..127, such as -1, have no MIDI note and are skipped.
        if (n.key < 0 || n.key > 127)
            return;
        // Channels outside 0..15 are clamped, so -1 becomes channel 0.
        const auto channel = (juce::uint8) std::clamp<int> (n.channel, 0, 15);
        const double velocity = std::isfinite (n.velocity) ? std::clamp (n.velocity, 0.0, 1.0) : 0.0;
        const bool on = event.type == CLAP_EVENT_NOTE_ON;
        // A note on of velocity 0 is still a note on in CLAP; in MIDI it would end the note.
        const int v = (int) std::lround (velocity * 127.0);
        bytes[0] = (juce::uint8) ((on ? 0x90 : 0x80) | channel);
        bytes[1] = (juce::uint8) n.key;
        // Example: velocity 0.5 gives lround(63.5) = 64; a note on at 0.002 rounds to 0 and is
        // raised to 1.
        bytes[2] = (juce::uint8) (on ? std::max (1, v) : v);
        length = 3;
    }
    // Only messages actually stored count against the capacity.
    if (midi.addEvent (bytes, length, (int) at))
        midiBytes += bytesPerMessage;
}

// Processes samples from..to of the output in place through a view, with the notes gathered since
// the last part; an empty range keeps those notes for the next part. MIDI is cleared afterwards so
// no note is played twice.
void Plugin::processPart (float* const* channels, uint32_t from, uint32_t to)
{
    if (to <= from)
        return;
    part.setDataToReferTo (channels, 2, (int) from, (int) (to - from));
    // The play head extrapolates its position to the part's first sample.
    playHead.setOffset (from);
    processor->processBlock (part, midi);
    midi.clear();
    midiBytes = 0;
}

clap_process_status Plugin::process (const clap_process_t& data)
{
    const uint32_t frames = data.frames_count;
    // Only two 32-bit channels with both pointers set count; 64-bit buffers are not used.
    auto usable = [] (const clap_audio_buffer_t& b) {
        return b.channel_count == 2 && b.data32 != nullptr && b.data32[0] != nullptr && b.data32[1] != nullptr;
    };
    const bool stereo = data.audio_inputs_count == 1 && data.audio_outputs_count == 1 && usable (data.audio_inputs[0])
                        && usable (data.audio_outputs[0]);
    // Blocks longer than maxFrames exceed what the processor was prepared for.
    if (! active || ! stereo || frames > maxFrames)
    {
        // Not what was agreed: silence rather than a guess.
        for (uint32_t b = 0; b < data.audio_outputs_count; ++b)
            for (uint32_t c = 0; c < data.audio_outputs[b].channel_count; ++c)
                if (data.audio_outputs[b].data32 != nullptr && data.audio_outputs[b].data32[c] != nullptr)
                    std::fill_n (data.audio_outputs[b].data32[c], frames, 0.0f);
        return CLAP_PROCESS_ERROR;
    }

    // Processing runs in the output buffers; the input is copied in unless the host gave the same
    // buffer, and memmove copes with overlap.
    float* channels[2] = { data.audio_outputs[0].data32[0], data.audio_outputs[0].data32[1] };
    for (int c = 0; c < 2; ++c)
        if (data.audio_inputs[0].data32[c] != channels[c])
            std::memmove (channels[c], data.audio_inputs[0].data32[c], frames * sizeof (float));
    // No output channel is marked constant.
    data.audio_outputs[0].constant_mask = 0;

    playHead.beginBlock (data.transport);
    midi.clear();
    midiBytes = 0;
    // start is the first sample not yet processed.
    uint32_t start = 0;
    const auto* in = data.in_events;
    const uint32_t count = in != nullptr ? in->size (in) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* event = in->get (in, i);
        if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // Sorted by time; anything beyond the block belongs to its last sample.
        const uint32_t at = std::clamp (event->time, start, frames > 0 ? frames - 1 : 0);
        switch (event->type)
        {
            case CLAP_EVENT_PARAM_VALUE:
                // The part before the change is processed with the values before it.
                processPart (channels, start, at);
                start = std::max (start, at);
                parameters->apply (*reinterpret_cast<const clap_event_param_value_t*> (event));
                break;
            case CLAP_EVENT_TRANSPORT:
                // A transport event splits the block too, so the earlier part still reads the old
                // transport.
                processPart (channels, start, at);
                start = std::max (start, at);
                playHead.update (*reinterpret_cast<const clap_event_transport_t*> (event), at);
                break;
            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF:
            case CLAP_EVENT_MIDI:
                // Positions are relative to the part being gathered: a note at 300 after a change
                // at 200 goes to sample 100 of that part.
                addNote (*event, at - start);
                break;
            default:
                break;
        }
    }
    // The rest of the block, or all of it when no event split it.
    processPart (channels, start, frames);
    if (data.out_events != nullptr)
        parameters->report (*data.out_events);
    return CLAP_PROCESS_CONTINUE;
}

// Used when the host collects changes outside process: only parameter value events are read, other
// events are ignored, then pending changes are reported.
void Plugin::flush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (parameters == nullptr)
        return;
    const uint32_t count = in != nullptr ? in->size (in) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const auto* event = in->get (in, i);
            event != nullptr && event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE)
            parameters->apply (*reinterpret_cast<const clap_event_param_value_t*> (event));
    if (out != nullptr)
        parameters->report (*out);
}

bool Plugin::saveState (const clap_ostream_t* stream)
{
    if (stream == nullptr || processor == nullptr)
        return false;
    juce::MemoryBlock bytes;
    processor->getStateInformation (bytes);
    return writeWhole (*stream, bytes);
}

bool Plugin::loadState (const clap_istream_t* stream)
{
    if (stream == nullptr || processor == nullptr)
        return false;
    // A failed read leaves the processor untouched and fails the load.
    const auto bytes = readWhole (*stream, stateLimit);
    if (! bytes)
        return false;
    // Bad state is ignored by the processor, which keeps what it had.
    processor->setStateInformation (bytes->getData(), (int) bytes->getSize());
    // The load changed values without events, so the host is told to read them all again.
    if (hostParams != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

bool Plugin::createEditor (const char* api, bool floating)
{
    // Embedded in the host's X11 window only, and only with the host's timer to run
    // JUCE's message loop on; editor calls are main-thread calls.
    if (floating || api == nullptr || std::strcmp (api, CLAP_WINDOW_API_X11) != 0 || editor != nullptr
        || processor == nullptr || hostTimers == nullptr || ! isMainThread())
        return false;
    // Without the host's GUI extension the editor's own resizes are not followed.
    editor = std::make_unique<ClapEditor> (*processor, [this] (uint32_t w, uint32_t h) {
        return hostGui != nullptr && hostGui->request_resize (host, w, h);
    });
    // Nothing would run the editor's message loop without the timer, so a failed registration
    // undoes the editor; the reset id leaves destroyEditor nothing to unregister.
    if (! editor->valid() || ! hostTimers->register_timer (host, editorTimerMs, &editorTimer))
    {
        editorTimer = CLAP_INVALID_ID;
        editor.reset();
        return false;
    }
    return true;
}

void Plugin::destroyEditor()
{
    if (editor == nullptr)
        return;
    // Unregistered before the editor is deleted, so no tick reaches a destroyed editor.
    if (editorTimer != CLAP_INVALID_ID && hostTimers != nullptr)
        hostTimers->unregister_timer (host, editorTimer);
    editorTimer = CLAP_INVALID_ID;
    editor.reset();
}

void Plugin::onTimer (clap_id id)
{
    // Ticks of any other timer id are ignored.
    if (editor != nullptr && id == editorTimer)
        editor->dispatchMessages();
}

const void* Plugin::extension (const char* id) const
{
    // Every table returned is static and shared by all instances; each callback is handed the
    // clap_plugin_t it acts on.
    if (id == nullptr)
        return nullptr;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &paramsExtension;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &stateExtension;
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPortsExtension;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latencyExtension;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &guiExtension;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerExtension;
    if (std::strcmp (id, CLAP_EXT_NOTE_PORTS) == 0)
    {
        // The answers follow the instance's takesMidi, so a processor without MIDI shows no note
        // input.
        static const clap_plugin_note_ports_t notePorts {
            [] (const clap_plugin_t* p, bool isInput) -> uint32_t { return isInput && of (p).takesMidi ? 1 : 0; },
            [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_note_port_info_t* info) {
                if (! isInput || index != 0 || ! of (p).takesMidi || info == nullptr)
                    return false;
                *info = {};
                info->id = 0;
                // Notes arrive as MIDI (the processors' own language) or as CLAP notes, turned into MIDI.
                info->supported_dialects = CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_CLAP;
                info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
                std::strcpy (info->name, "MIDI in");
                return true;
            }
        };
        return &notePorts;
    }
    return nullptr;
}

// A host may look at the extensions before init; until then there are no parameters.
const clap_plugin_params_t Plugin::paramsExtension {
    [] (const clap_plugin_t* p) { return of (p).parameters != nullptr ? of (p).parameters->count() : 0u; },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
        // Null host pointers answer false as well.
        return of (p).parameters != nullptr && info != nullptr && of (p).parameters->info (index, *info);
    },
    [] (const clap_plugin_t* p, clap_id id, double* value) {
        return of (p).parameters != nullptr && value != nullptr && of (p).parameters->value (id, *value);
    },
    [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) {
        return of (p).parameters != nullptr && of (p).parameters->valueToText (id, value, display, size);
    },
    [] (const clap_plugin_t* p, clap_id id, const char* display, double* value) {
        return of (p).parameters != nullptr && value != nullptr && of (p).parameters->textToValue (id, display, *value);
    },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
        of (p).flush (in, out);
    }
};

const clap_plugin_state_t Plugin::stateExtension {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return of (p).saveState (stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream) { return of (p).loadState (stream); }
};

// The host's latency query goes through latency(), which also records what the host was told.
const clap_plugin_latency_t Plugin::latencyExtension { [] (const clap_plugin_t* p) { return of (p).latency(); } };

const clap_plugin_timer_support_t Plugin::timerExtension { [] (const clap_plugin_t* p, clap_id id) {
    of (p).onTimer (id);
} };

const clap_plugin_gui_t Plugin::guiExtension {
    // is_api_supported
    [] (const clap_plugin_t*, const char* api, bool floating) {
        // Only embedded X11, the same test createEditor makes.
        return ! floating && api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
    },
    // get_preferred_api
    [] (const clap_plugin_t*, const char** api, bool* floating) {
        if (api == nullptr || floating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    // create, destroy
    [] (const clap_plugin_t* p, const char* api, bool floating) { return of (p).createEditor (api, floating); },
    [] (const clap_plugin_t* p) { of (p).destroyEditor(); },
    // set_scale
    [] (const clap_plugin_t* p, double scale) { return of (p).editor != nullptr && of (p).editor->setScale (scale); },
    // get_size
    [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) {
        // Every editor call answers false while no editor exists, as after a failed create.
        return of (p).editor != nullptr && w != nullptr && h != nullptr && of (p).editor->getSize (*w, *h);
    },
    // can_resize, get_resize_hints, adjust_size, set_size
    [] (const clap_plugin_t* p) { return of (p).editor != nullptr && of (p).editor->canResize(); },
    [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
        return of (p).editor != nullptr && hints != nullptr && of (p).editor->getResizeHints (*hints);
    },
    [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) {
        return of (p).editor != nullptr && w != nullptr && h != nullptr && of (p).editor->adjustSize (*w, *h);
    },
    [] (const clap_plugin_t* p, uint32_t w, uint32_t h) {
        return of (p).editor != nullptr && of (p).editor->setSize (w, h);
    },
    // set_parent
    [] (const clap_plugin_t* p, const clap_window_t* window) {
        return of (p).editor != nullptr && window != nullptr && of (p).editor->setParent (*window);
    },
    // set_transient, suggest_title: floating windows only, which the editor never is
    [] (const clap_plugin_t*, const clap_window_t*) { return false; }, [] (const clap_plugin_t*, const char*) {},
    // show, hide
    [] (const clap_plugin_t* p) { return of (p).editor != nullptr && of (p).editor->show(); },
    [] (const clap_plugin_t* p) { return of (p).editor != nullptr && of (p).editor->hide(); }
};
} // namespace veltrane::clap
