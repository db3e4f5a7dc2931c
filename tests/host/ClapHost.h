#pragma once

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::testing
{
/** Every installed .clap of the suite: VELTRANE_PLUGIN_PREFIX/lib/clap, or without it the
    build's artefacts; by plug-in name. */
std::vector<std::string> findClapPlugins();
/** Where that plug-in's .clap is. */
std::string clapPath (const std::string& plugin);

/** A .clap library loaded and its entry initialised once for the process, as hosts do. */
class ClapLibrary
{
public:
    static ClapLibrary& of (const std::string& plugin);
    const clap_plugin_factory_t* factory = nullptr;
    std::string error;

private:
    explicit ClapLibrary (const std::string& path);
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
};

/** Events in the form CLAP hands them over: a list the plug-in reads, or one it pushes to.
    Storage is reserved up front so the plug-in's pushes never make the host allocate. */
class ClapEvents
{
public:
    ClapEvents();
    void clear() noexcept;
    /** Copies any event (its header's size says how much); false when full. */
    bool add (const clap_event_header_t& event) noexcept;
    void paramValue (uint32_t time, clap_id id, double value);
    void midi (uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
    void note (uint32_t time, uint16_t type, int16_t key, double velocity);
    void transport (uint32_t time, double bpm, bool playing);

    uint32_t size() const noexcept { return (uint32_t) offsets.size(); }
    const clap_event_header_t* at (uint32_t i) const noexcept;
    const clap_input_events_t* input() const noexcept { return &inputList; }
    const clap_output_events_t* output() const noexcept { return &outputList; }

private:
    std::vector<uint8_t> storage;
    std::vector<size_t> offsets;
    size_t used = 0;
    clap_input_events_t inputList {};
    clap_output_events_t outputList {};
};

/** A transport at 4/4 and the given tempo, playing from sample position `seconds`. */
clap_event_transport_t makeTransport (double bpm, double seconds);

/** A window of the host's own on the test display, for an editor to live in. */
class X11HostWindow
{
public:
    X11HostWindow();
    ~X11HostWindow();
    bool open() const { return display != nullptr; }
    unsigned long id() const { return window; }
    /** The size of the window the plug-in placed in this one; nothing while it has none. */
    std::optional<std::pair<unsigned, unsigned>> childSize() const;

private:
    void* display = nullptr;
    unsigned long window = 0;
};

/** One plug-in instance in a small host of the tests' own: the thread that creates it is
    the main thread; process runs on a thread the host marks as its audio thread. The host
    records each of its functions the plug-in called on a thread CLAP does not allow. */
class ClapInstance
{
public:
    ClapInstance (const std::string& plugin);
    ~ClapInstance();
    bool ok() const { return plugin != nullptr; }
    const clap_plugin_t* plugin = nullptr;
    std::string error;

    template <typename T>
    const T* extension (const char* id) const
    {
        return static_cast<const T*> (plugin->get_extension (plugin, id));
    }
    const clap_plugin_params_t* params() const { return extension<clap_plugin_params_t> (CLAP_EXT_PARAMS); }

    bool activate (double rate, uint32_t maxFrames);
    void deactivate();
    bool isActive() const { return active; }

    /** Runs f on the host's audio thread (start_processing is called first once). */
    void onAudioThread (const std::function<void()>& f);
    /** Processes one block on the calling thread, which must be the audio thread. */
    clap_process_status process (float* const* in, float* const* out, uint32_t frames, const ClapEvents& events,
                                 ClapEvents& outEvents, const clap_event_transport_t* transport = nullptr);

    /** The host's main-thread duties: a requested callback, a restart (deactivate and
        activate again) and a flush while inactive (its events kept in flushed), the timers. */
    void serviceMainThread();
    ClapEvents flushed;

    double value (clap_id id) const;
    std::vector<uint8_t> saveState() const;
    bool loadState (const std::vector<uint8_t>& bytes) const;
    /** Sets values through params.flush (inactive: on the main thread). */
    void setValues (const std::vector<double>& values);

    // What the plug-in asked of the host.
    std::atomic<int> restartRequests { 0 }, callbackRequests { 0 }, flushRequests { 0 }, latencyChanges { 0 };
    std::atomic<int> valueRescans { 0 };
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    std::map<clap_id, uint32_t> timers; // id -> period
    std::vector<std::string> wrongThreadCalls() const;

private:
    static ClapInstance& of (const clap_host_t* h) { return *static_cast<ClapInstance*> (h->host_data); }
    static const void* hostExtension (const clap_host_t* h, const char* id);
    void mainThreadOnly (const char* what);
    void notOnAudioThread (const char* what);

    clap_host_t host {};
    std::thread::id mainThread;
    double rate = 48000.0;
    uint32_t maxFrames = 512;
    bool active = false;
    bool processing = false;
    std::atomic<bool> restartWanted { false }, callbackWanted { false }, flushWanted { false };
    clap_id nextTimer = 1;
    mutable std::mutex wrongMutex;
    std::vector<std::string> wrong;
};
} // namespace veltrane::testing
