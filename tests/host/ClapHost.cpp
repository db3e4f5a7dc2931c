/*
 * Loads CLAP plug-in libraries once per process and runs one plug-in instance in a minimal host,
 * with event lists, transport, state streams and an X11 window for the tests. ClapLibrary::of
 * caches each library by name, and each ClapInstance builds a clap_host_t whose host_data points
 * back at it, so every callback lambda reaches its instance through of(h). Audio-thread work goes
 * through onAudioThread, which runs on a new thread marked by a thread_local flag and joins before
 * returning. Main-thread work the plug-in asks for is only flagged; it happens when the test calls
 * serviceMainThread. Callbacks made on a thread CLAP does not allow are recorded in a
 * mutex-guarded list that the test reads back.
 */
#include "ClapHost.h"

#include "PluginRegistry.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace veltrane::testing
{
namespace
{
// Only threads started by onAudioThread set this flag. Every other thread, including the one that
// built the instance, reads false. Both thread_check.is_audio_thread and notOnAudioThread decide
// on it.
thread_local bool onHostAudioThread = false;

bool exists (const std::string& path)
{
    struct stat s
    {
    };
    // Any path stat can reach counts, whether it is a file or a directory.
    return ::stat (path.c_str(), &s) == 0;
}
} // namespace

std::string clapPath (const std::string& plugin)
{
    // The prefix from the environment wins over the build tree, so prefix "/p" and plugin "foo"
    // give "/p/lib/clap/foo.clap".
    if (const char* prefix = std::getenv ("VELTRANE_PLUGIN_PREFIX"))
        return std::string (prefix) + "/lib/clap/" + plugin + ".clap";
    // VELTRANE_BUILD_CONFIG sits next to a string literal with no +, so it must expand to a
    // literal that is joined at compile time. For "foo" this gives
    // BUILD/plugins/foo/foo_artefacts/<config>/CLAP/foo.clap.
    return std::string (VELTRANE_BUILD_DIR) + "/plugins/" + plugin + "/" + plugin + "_artefacts/" VELTRANE_BUILD_CONFIG
           + "/CLAP/" + plugin + ".clap";
}

std::vector<std::string> findClapPlugins()
{
    std::vector<std::string> names;
    // Registry order is kept, and a plug-in whose .clap is absent is left out. The result is empty
    // when nothing was built.
    for (auto& entry : veltrane::registeredPlugins())
        if (exists (clapPath (entry.name)))
            names.push_back (entry.name);
    return names;
}

ClapLibrary& ClapLibrary::of (const std::string& plugin)
{
    // Once per process: a host initialises an entry once and keeps the library.
    static std::map<std::string, std::unique_ptr<ClapLibrary>> loaded;
    // For a new name, operator[] inserts an empty slot. A failed load is still stored, so later
    // calls return the same error without trying dlopen again. Nothing here calls dlclose, so the
    // libraries stay loaded until the process exits.
    auto& slot = loaded[plugin];
    if (slot == nullptr)
        slot.reset (new ClapLibrary (clapPath (plugin)));
    return *slot;
}

ClapLibrary::ClapLibrary (const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so a missing symbol shows up here in dlerror rather
    // than at a later call. RTLD_LOCAL keeps this library's symbols from being used to resolve
    // later loads.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }
    entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    // Short-circuiting keeps this order: a missing entry is never dereferenced, and init runs only
    // on a compatible version. When any of the three checks fails, factory stays null, which is
    // the only thing ClapInstance checks.
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (path.c_str()))
    {
        error = "no usable clap_entry in " + path;
        return;
    }
    // get_factory is only reached after a successful init.
    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
        error = "no plug-in factory in " + path;
}

ClapEvents::ClapEvents()
{
    // A 262144-byte arena and at least 8192 offset slots are allocated once. From then on add only
    // writes into them, and clear keeps both allocations.
    storage.resize (1 << 18);
    offsets.reserve (8192);
    inputList.ctx = this;
    // Capture-less lambdas convert to the plain C function pointers CLAP expects, and ctx carries
    // this object back into them.
    inputList.size = [] (const clap_input_events_t* l) { return static_cast<const ClapEvents*> (l->ctx)->size(); };
    inputList.get = [] (const clap_input_events_t* l, uint32_t i) {
        return static_cast<const ClapEvents*> (l->ctx)->at (i);
    };
    outputList.ctx = this;
    outputList.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* e) {
        // A null event is refused. A false return is how the plug-in learns that a push failed.
        return e != nullptr && static_cast<ClapEvents*> (l->ctx)->add (*e);
    };
}

void ClapEvents::clear() noexcept
{
    // Resetting used is enough, because at() only reads through offsets and add overwrites from
    // used.
    offsets.clear();
    used = 0;
}

bool ClapEvents::add (const clap_event_header_t& event) noexcept
{
    // The step is rounded up to a multiple of 8 so each following event starts 8-byte aligned: a
    // 20-byte event advances used by 24.
    const size_t size = (event.size + 7) & ~size_t { 7 };
    // An event is refused when the arena has no room, when every reserved offset slot is taken, or
    // when its declared size is smaller than a header.
    if (used + size > storage.size() || offsets.size() == offsets.capacity() || event.size < sizeof (event))
        return false;
    // Only event.size bytes are copied, so the padding up to the next event keeps whatever was
    // there before.
    std::memcpy (storage.data() + used, &event, event.size);
    offsets.push_back (used);
    used += size;
    return true;
}

const clap_event_header_t* ClapEvents::at (uint32_t i) const noexcept
{
    // An index past the end gives nullptr.
    return i < offsets.size() ? reinterpret_cast<const clap_event_header_t*> (storage.data() + offsets[i]) : nullptr;
}

void ClapEvents::paramValue (uint32_t time, clap_id id, double value)
{
    // The -1 fields are CLAP wildcards, so the value applies to every note, port, channel and key.
    clap_event_param_value_t e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    add (e.header);
}

void ClapEvents::midi (uint32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
    clap_event_midi_t e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
    // Port 0 is the single note input port that the tests expect.
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    add (e.header);
}

void ClapEvents::note (uint32_t time, uint16_t type, int16_t key, double velocity)
{
    clap_event_note_t e {};
    // The type is passed through unchanged, so one builder serves both note-on and note-off.
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    e.note_id = -1;
    e.port_index = 0;
    e.channel = 0;
    e.key = key;
    e.velocity = velocity;
    add (e.header);
}

clap_event_transport_t makeTransport (double bpm, double seconds)
{
    clap_event_transport_t t {};
    t.header = { sizeof (t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    // The flags declare tempo, both timelines, the time signature and playing, so the plug-in
    // reads every field set below.
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
              | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = bpm;
    // Positions are fixed-point: seconds times CLAP_SECTIME_FACTOR, and beats = seconds × bpm / 60
    // times CLAP_BEATTIME_FACTOR. At 120 bpm, 2 s gives 4 beats.
    t.song_pos_seconds = (clap_sectime) (seconds * (double) CLAP_SECTIME_FACTOR);
    t.song_pos_beats = (clap_beattime) (seconds * bpm / 60.0 * (double) CLAP_BEATTIME_FACTOR);
    t.tsig_num = 4;
    t.tsig_denom = 4;
    return t;
}

void ClapEvents::transport (uint32_t time, double bpm, bool playing)
{
    // The song position is always 0; only the header time and the playing flag differ.
    auto t = makeTransport (bpm, 0.0);
    t.header.time = time;
    if (! playing)
        t.flags &= ~(uint32_t) CLAP_TRANSPORT_IS_PLAYING;
    add (t.header);
}

ClapInstance::ClapInstance (const std::string& name)
    : mainThread (std::this_thread::get_id())
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "veltrane test host";
    host.vendor = "Veltrane";
    host.url = "";
    host.version = "1";
    host.get_extension = hostExtension;
    host.request_restart = [] (const clap_host_t* h) {
        ++of (h).restartRequests;
        of (h).restartWanted = true;
    };
    // Processing runs only when a test calls process, so a request to process needs no action.
    host.request_process = [] (const clap_host_t*) {};
    host.request_callback = [] (const clap_host_t* h) {
        ++of (h).callbackRequests;
        of (h).callbackWanted = true;
    };
    // Every instance of the same plug-in shares this library and its factory.
    auto& library = ClapLibrary::of (name);
    if (library.factory == nullptr)
    {
        error = library.error;
        return;
    }
    // Only the first descriptor of the factory is used.
    const auto* description = library.factory->get_plugin_descriptor (library.factory, 0);
    if (description == nullptr)
    {
        error = "no descriptor";
        return;
    }
    plugin = library.factory->create_plugin (library.factory, &host, description->id);
    // A plug-in that was created but failed init is destroyed here. Setting plugin to null makes
    // ok() false and makes the destructor skip it.
    if (plugin == nullptr || ! plugin->init (plugin))
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
        plugin = nullptr;
        error = "the plug-in did not initialise";
    }
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;
    // Deactivating first means destroy only ever sees an inactive plug-in.
    deactivate();
    plugin->destroy (plugin);
}

// Misuse is recorded, not aborted, so a test can run on and check wrongThreadCalls at the end.
void ClapInstance::mainThreadOnly (const char* what)
{
    if (std::this_thread::get_id() != mainThread)
    {
        std::lock_guard<std::mutex> lock (wrongMutex);
        wrong.push_back (std::string (what) + " called off the main thread");
    }
}

void ClapInstance::notOnAudioThread (const char* what)
{
    if (onHostAudioThread)
    {
        std::lock_guard<std::mutex> lock (wrongMutex);
        wrong.push_back (std::string (what) + " called on the audio thread");
    }
}

std::vector<std::string> ClapInstance::wrongThreadCalls() const
{
    std::lock_guard<std::mutex> lock (wrongMutex);
    // A copy is returned under the lock, so the caller can read it while the plug-in keeps
    // appending.
    return wrong;
}

const void* ClapInstance::hostExtension (const clap_host_t*, const char* id)
{
    // These tables are static and shared by every instance; each callback finds its own instance
    // through of(h). The thread check answers from the same facts the host uses to judge misuse.
    static const clap_host_thread_check_t threads { [] (const clap_host_t* h) {
                                                       return std::this_thread::get_id() == of (h).mainThread;
                                                   },
                                                    [] (const clap_host_t*) { return onHostAudioThread; } };
    static const clap_host_params_t params { [] (const clap_host_t* h, clap_param_rescan_flags flags) {
                                                of (h).mainThreadOnly ("params.rescan");
                                                // Only rescans that include values are counted; a
                                                // test expects at least one after loadState.
                                                if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                                                    ++of (h).valueRescans;
                                            },
                                             [] (const clap_host_t* h, clap_id, clap_param_clear_flags) {
                                                 of (h).mainThreadOnly ("params.clear");
                                             },
                                             [] (const clap_host_t* h) {
                                                 // A flush may be requested from any thread except
                                                 // the audio thread. It is only flagged here, and
                                                 // serviceMainThread acts on it, and only while
                                                 // inactive.
                                                 of (h).notOnAudioThread ("params.request_flush");
                                                 ++of (h).flushRequests;
                                                 of (h).flushWanted = true;
                                             } };
    static const clap_host_latency_t latency { [] (const clap_host_t* h) {
        auto& self = of (h);
        self.mainThreadOnly ("latency.changed");
        // A latency change reported while active is recorded as misuse, but it is still counted.
        if (self.active)
        {
            std::lock_guard<std::mutex> lock (self.wrongMutex);
            self.wrong.push_back ("latency.changed while active");
        }
        ++self.latencyChanges;
    } };
    static const clap_host_state_t state { [] (const clap_host_t* h) { of (h).mainThreadOnly ("state.mark_dirty"); } };
    static const clap_host_timer_support_t timer { [] (const clap_host_t* h, uint32_t period, clap_id* timerId) {
                                                      auto& self = of (h);
                                                      self.mainThreadOnly ("timer.register_timer");
                                                      *timerId = self.nextTimer++;
                                                      self.timers[*timerId] = period;
                                                      return true;
                                                  },
                                                   [] (const clap_host_t* h, clap_id timerId) {
                                                       auto& self = of (h);
                                                       self.mainThreadOnly ("timer.unregister_timer");
                                                       // Unregistering succeeds only for an id that is
                                                       // currently registered.
                                                       return self.timers.erase (timerId) == 1;
                                                   } };
    // Only resize requests are recorded and accepted. Show and hide requests return false, and
    // hint changes and closed notifications are ignored.
    static const clap_host_gui_t gui { [] (const clap_host_t*) {},
                                       [] (const clap_host_t* h, uint32_t w, uint32_t height) {
                                           of (h).mainThreadOnly (
                                               "gui.request_resize"); // this host takes them on its main thread only
                                           of (h).resizeRequests.emplace_back (w, height);
                                           return true;
                                       },
                                       [] (const clap_host_t*) { return false; },
                                       [] (const clap_host_t*) { return false; }, [] (const clap_host_t*, bool) {} };
    // An extension id not listed here gets nullptr, which tells the plug-in the host does not
    // support it.
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
        return &threads;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latency;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timer;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &gui;
    return nullptr;
}

bool ClapInstance::activate (double sampleRate, uint32_t frames)
{
    // Deactivating first lets the same call change the rate or block size of an active plug-in;
    // serviceMainThread's restart relies on this.
    deactivate();
    rate = sampleRate;
    maxFrames = frames;
    // The block size may be anywhere from 1 to frames.
    active = plugin->activate (plugin, sampleRate, 1, frames);
    return active;
}

void ClapInstance::deactivate()
{
    if (! active)
        return;
    // stop_processing must run on the audio thread. processing is already true here, so
    // onAudioThread does not start processing again before stopping it.
    if (processing)
        onAudioThread ([this] {
            plugin->stop_processing (plugin);
            processing = false;
        });
    plugin->deactivate (plugin);
    active = false;
}

void ClapInstance::onAudioThread (const std::function<void()>& f)
{
    // Each call makes a new thread, so the audio thread's id differs from call to call; only the
    // thread_local flag marks it. The join keeps f and the captured references alive until it
    // finishes.
    std::thread audio ([&] {
        onHostAudioThread = true;
        // start_processing runs once, on the first audio-thread call after activation. processing
        // stays true across calls until deactivate.
        if (! processing)
            processing = plugin->start_processing (plugin);
        f();
    });
    audio.join();
}

clap_process_status ClapInstance::process (float* const* in, float* const* out, uint32_t frames,
                                           const ClapEvents& events, ClapEvents& outEvents,
                                           const clap_event_transport_t* transport)
{
    // Each buffer is fixed at one stereo port of 32-bit samples, with no latency and no constant
    // channels.
    clap_audio_buffer_t input { const_cast<float**> (in), nullptr, 2, 0, 0 };
    clap_audio_buffer_t output { const_cast<float**> (out), nullptr, 2, 0, 0 };
    clap_process_t p {};
    // -1 tells the plug-in that no steady sample counter is available.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = events.input();
    p.out_events = outEvents.output();
    return plugin->process (plugin, &p);
}

void ClapInstance::serviceMainThread()
{
    // exchange clears each flag as it reads it, so a request made during on_main_thread survives
    // until the next call.
    if (callbackWanted.exchange (false))
        plugin->on_main_thread (plugin);
    // A restart request that arrives while inactive is consumed and does nothing.
    if (restartWanted.exchange (false) && active)
    {
        deactivate();
        activate (rate, maxFrames);
    }
    if (! active && flushWanted.exchange (false))
    {
        ClapEvents none;
        // flushed is never cleared here, so its events add up over every flush.
        params()->flush (plugin, none.input(), flushed.output());
    }
    if (! timers.empty())
        if (const auto* t = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT))
            for (const auto& [id, period] : std::map<clap_id, uint32_t> (timers))
                t->on_timer (plugin, id);
}

double ClapInstance::value (clap_id id) const
{
    // -1 stays when get_value fails; values are kept within 0..1, so -1 shows that the call
    // failed.
    double v = -1.0;
    params()->get_value (plugin, id, &v);
    return v;
}

std::vector<uint8_t> ClapInstance::saveState() const
{
    std::vector<uint8_t> bytes;
    clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                               // A little at a time, as some hosts take it.
                               const auto n = std::min<uint64_t> (size, 1000);
                               auto* b = static_cast<std::vector<uint8_t>*> (s->ctx);
                               b->insert (b->end(), static_cast<const uint8_t*> (data),
                                          static_cast<const uint8_t*> (data) + n);
                               return (int64_t) n;
                           } };
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    // A missing extension or a failed save gives the same empty result as an empty state.
    if (state == nullptr || ! state->save (plugin, &stream))
        return {};
    return bytes;
}

bool ClapInstance::loadState (const std::vector<uint8_t>& bytes) const
{
    struct Reader
    {
        const std::vector<uint8_t>& bytes;
        size_t at = 0;
    } reader { bytes };
    clap_istream_t stream { &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                               auto& r = *static_cast<Reader*> (s->ctx);
                               // At most 777 bytes are read per call, and 0 at the end signals end
                               // of stream: 2000 bytes are read as 777, 777, 446 and then 0.
                               const auto n = std::min<uint64_t> ({ size, 777, r.bytes.size() - r.at });
                               if (n > 0)
                                   std::memcpy (buffer, r.bytes.data() + r.at, n);
                               r.at += n;
                               return (int64_t) n;
                           } };
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    return state != nullptr && state->load (plugin, &stream);
}

void ClapInstance::setValues (const std::vector<double>& values)
{
    ClapEvents in, out;
    for (size_t i = 0; i < values.size(); ++i)
        in.paramValue (0, (clap_id) i, values[i]);
    // While active, flush must run on the audio thread; while inactive it runs on the calling
    // thread. The events the plug-in outputs are discarded either way.
    if (active)
        onAudioThread ([&] { params()->flush (plugin, in.input(), out.output()); });
    else
        params()->flush (plugin, in.input(), out.output());
}

X11HostWindow::X11HostWindow()
{
    // A null name means XOpenDisplay uses the DISPLAY environment variable. Without a display,
    // open() stays false and window stays 0.
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    display = d;
    window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1200, 900, 0, 0, 0);
    XMapWindow (d, window);
    // Syncing makes the window exist on the server before its id is handed to a plug-in.
    XSync (d, False);
}

X11HostWindow::~X11HostWindow()
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    XDestroyWindow (d, window);
    XCloseDisplay (d);
}

std::optional<std::pair<unsigned, unsigned>> X11HostWindow::childSize() const
{
    auto* d = static_cast<Display*> (display);
    // Syncing first makes a child the plug-in just created or resized visible to the query.
    XSync (d, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<std::pair<unsigned, unsigned>> size;
    if (XQueryTree (d, window, &root, &parent, &children, &count) != 0 && count > 0)
    {
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        // XQueryTree lists children bottom to top, so the last one is the topmost.
        if (XGetGeometry (d, children[count - 1], &root, &x, &y, &w, &h, &border, &depth) != 0)
            size = std::make_pair (w, h);
    }
    if (children != nullptr)
        XFree (children);
    return size;
}
} // namespace veltrane::testing
