/*
 * Hosts one LV2 plug-in through lilv for tests. The constructor loads the bundle and instantiates
 * the plug-in with URID map and unmap, options and bounded-block features. It connects every port
 * to buffers owned by Impl, then activates. patchGet, patchSet and tempo only queue Messages.
 * run() forges the queue into the input sequence, resets the output buffer, runs one block and
 * parses the patch:Set and state:StateChanged objects the plug-in wrote. One URID table serves the
 * host's forge, its parser and the plug-in's own map calls, so both sides agree on every URID.
 */
#include "Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace veltrane::testing
{
namespace
{
/** The host's URIDs: 1 for the first URI mapped, and so on. The plug-in may map from its own
    threads. */
class UridTable
{
public:
    // A linear search keeps URIDs dense and stable: the first distinct URI gets 1 and the second
    // gets 2. Mapping the first again returns 1 without growing the table. The result is never 0,
    // which LV2 reserves for no URID.
    LV2_URID map (const char* uri)
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) (i + 1);
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID urid)
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Any URID outside 1..size, including 0, gives nullptr.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

/** An atom port's buffer, aligned for atoms. */
struct AtomBuffer
{
    // 65536 bytes held as 8192 uint64_t words, so the buffer starts on the 8-byte boundary atoms
    // need.
    static constexpr uint32_t capacity = 65536;
    std::vector<uint64_t> words = std::vector<uint64_t> (capacity / sizeof (uint64_t));
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (words.data()); }
};

// A queued host message. property is used by get and set; value is the float patch:value for set
// and the beats per minute for position.
struct Message
{
    enum Kind
    {
        get,
        set,
        position
    } kind;
    std::string property;
    double value;
};
} // namespace

struct Lv2Host::Impl
{
    std::string error;
    std::string uri;
    int block;
    UridTable urids;
    // The handle is the Impl itself, so the captureless lambda can reach urids; Impl lives behind
    // a unique_ptr and does not move.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* u) {
                                 return static_cast<Impl*> (h)->urids.map (u);
                             } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID u) {
                                     return static_cast<Impl*> (h)->urids.unmap (u);
                                 } };
    // The max and min block length options both point here, so the plug-in is told the block size
    // is fixed at block.
    int32_t blockLength = 0;
    // Advertised as the atom ports' buffer size, matching AtomBuffer's capacity.
    int32_t sequenceSize = (int32_t) AtomBuffer::capacity;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapF { LV2_URID__map, &mapFeature };
    LV2_Feature unmapF { LV2_URID__unmap, &unmapFeature };
    // Its data is filled in by the constructor once the options vector is final.
    LV2_Feature optionsF { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The feature list is null-terminated, as lilv_plugin_instantiate expects.
    const LV2_Feature* features[5] { &mapF, &unmapF, &optionsF, &boundedF, nullptr };

    LilvWorld* world = lilv_world_new();
    LilvNode* pluginUri = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    AtomBuffer input, output;
    std::vector<Message> pending;

    LV2_URID urid (const char* u) { return urids.map (u); }

    LilvNode* node (const std::string& u) { return lilv_new_uri (world, u.c_str()); }

    // Builds a temporary class node, tests the port against it, and frees it.
    bool portIs (const LilvPort* port, const char* kind)
    {
        LilvNode* n = node (kind);
        const bool is = lilv_port_is_a (plugin, port, n);
        lilv_node_free (n);
        return is;
    }

    // Every message gets frame time 0, so the plug-in sees all of them at the start of the block,
    // in queue order. An empty queue still writes an empty sequence header, so the input port
    // always holds a valid sequence.
    void writeInput()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.words.data()), AtomBuffer::capacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& m : pending)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            if (m.kind == Message::position)
            {
                // Tempo plus speed 1.0 describe a rolling transport.
                lv2_atom_forge_object (&forge, &object, 0, urid (LV2_TIME__Position));
                lv2_atom_forge_key (&forge, urid (LV2_TIME__beatsPerMinute));
                lv2_atom_forge_float (&forge, (float) m.value);
                lv2_atom_forge_key (&forge, urid (LV2_TIME__speed));
                lv2_atom_forge_float (&forge, 1.0f);
            }
            else
            {
                lv2_atom_forge_object (&forge, &object, 0,
                                       urid (m.kind == Message::get ? LV2_PATCH__Get : LV2_PATCH__Set));
                // With no property, the Get or Set object carries only its type.
                if (! m.property.empty())
                {
                    lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
                    lv2_atom_forge_urid (&forge, urid (m.property.c_str()));
                }
                if (m.kind == Message::set)
                {
                    lv2_atom_forge_key (&forge, urid (LV2_PATCH__value));
                    lv2_atom_forge_float (&forge, (float) m.value);
                }
            }
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        // The queue is cleared here, so queued messages reach only the next run.
        pending.clear();
    }

    // Parses the sequence the plug-in wrote. When the buffer still holds the Chunk run() left
    // there, the Output stays empty.
    Output readOutput()
    {
        Output result;
        LV2_Atom_Sequence* sequence = output.sequence();
        if (sequence->atom.type != urid (LV2_ATOM__Sequence))
            return result;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            // Both Object and Blank are object atoms.
            if (event->body.type != urid (LV2_ATOM__Object) && event->body.type != urid (LV2_ATOM__Blank))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // StateChanged is counted here and then skipped by the Set test below.
            if (object->body.otype == urid (LV2_STATE__StateChanged))
                ++result.stateChanged;
            if (object->body.otype != urid (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urid (LV2_PATCH__property), &property, urid (LV2_PATCH__value), &value, 0);
            // A Set whose property is missing or not a URID is dropped.
            if (property == nullptr || property->type != urid (LV2_ATOM__URID))
                continue;
            const char* name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            // NaN marks a missing or non-float value; it compares unequal even to itself.
            float v = std::numeric_limits<float>::quiet_NaN();
            if (value != nullptr && value->type == urid (LV2_ATOM__Float))
                v = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            // A URID the table cannot unmap is recorded under an empty name.
            result.sets.emplace_back (name != nullptr ? name : "", v);
        }
        return result;
    }
};

// block sets both the audio buffer length and the block length options; every run() processes
// exactly this many frames.
Lv2Host::Lv2Host (const std::string& bundle, const std::string& uri, double rate, int block)
    : impl (new Impl)
{
    auto& m = *impl;
    m.uri = uri;
    m.block = block;
    m.blockLength = block;
    const LV2_URID intType = m.urid (LV2_ATOM__Int);
    // The all-zero entry ends the options array.
    m.options = {
        { LV2_OPTIONS_INSTANCE, 0, m.urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &m.blockLength },
        { LV2_OPTIONS_INSTANCE, 0, m.urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &m.blockLength },
        { LV2_OPTIONS_INSTANCE, 0, m.urid (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &m.sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    // The pointer is taken only after the vector is final; assigning options again would leave it
    // dangling.
    m.optionsF.data = m.options.data();

    // The bundle is given to lilv as a directory URI ending in a slash.
    LilvNode* bundleUri = lilv_new_file_uri (m.world, nullptr, (bundle + "/").c_str());
    lilv_world_load_bundle (m.world, bundleUri);
    lilv_node_free (bundleUri);
    m.pluginUri = m.node (uri);
    m.plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (m.world), m.pluginUri);
    // Each early return leaves instance null, so ok() is false and error() says why.
    if (m.plugin == nullptr)
    {
        m.error = "no plug-in " + uri + " in " + bundle;
        return;
    }
    m.instance = lilv_plugin_instantiate (m.plugin, rate, m.features);
    if (m.instance == nullptr)
    {
        m.error = "the plug-in refused to instantiate";
        return;
    }

    const uint32_t ports = lilv_plugin_get_num_ports (m.plugin);
    // Buffers are indexed by port number; slots for other kinds of port go unused.
    m.audio.resize (ports);
    m.controls.resize (ports, 0.0f);
    for (uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (m.plugin, i);
        // Direction matters only for atom ports.
        const bool isInput = m.portIs (port, LV2_CORE__InputPort);
        if (m.portIs (port, LV2_CORE__AudioPort))
        {
            m.audio[i].assign ((size_t) block, 0.0f);
            lilv_instance_connect_port (m.instance, i, m.audio[i].data());
        }
        else if (m.portIs (port, LV2_ATOM__AtomPort))
        {
            // All atom inputs share one buffer, and so do all atom outputs.
            lilv_instance_connect_port (m.instance, i, isInput ? m.input.words.data() : m.output.words.data());
        }
        else
        {
            // Any other port is treated as a control port and starts at its declared default, or 0
            // when none is given.
            LilvNode* def = nullptr;
            lilv_port_get_range (m.plugin, port, &def, nullptr, nullptr);
            m.controls[i] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
            lilv_node_free (def);
            lilv_instance_connect_port (m.instance, i, &m.controls[i]);
        }
    }
    // Activation comes only after every port is connected.
    lilv_instance_activate (m.instance);
}

Lv2Host::~Lv2Host()
{
    auto& m = *impl;
    if (m.instance != nullptr)
    {
        // Deactivate before free, and free the instance before the world that owns the plugin
        // data.
        lilv_instance_deactivate (m.instance);
        lilv_instance_free (m.instance);
    }
    lilv_node_free (m.pluginUri);
    lilv_world_free (m.world);
}

// instance is null whenever the constructor stopped early.
bool Lv2Host::ok() const { return impl->instance != nullptr; }

const std::string& Lv2Host::error() const { return impl->error; }

// Queries the world for every object of the triple (plugin URI, patch:writable, ?).
std::vector<std::string> Lv2Host::parameters() const
{
    std::vector<std::string> result;
    LilvNode* writable = impl->node (LV2_PATCH__writable);
    LilvNodes* found = lilv_world_find_nodes (impl->world, impl->pluginUri, writable, nullptr);
    LILV_FOREACH (nodes, i, found)
    result.emplace_back (lilv_node_as_string (lilv_nodes_get (found, i)));
    lilv_nodes_free (found);
    lilv_node_free (writable);
    return result;
}

// Follows each predicate from every current subject in turn. For {doap:release, doap:revision},
// the plugin leads to its release nodes, then to each of their revisions. An empty path returns
// the plugin URI itself.
std::vector<std::string> Lv2Host::described (const std::vector<std::string>& path) const
{
    std::vector<LilvNode*> subjects { lilv_node_duplicate (impl->pluginUri) };
    for (const auto& step : path)
    {
        LilvNode* predicate = impl->node (step);
        std::vector<LilvNode*> objects;
        for (LilvNode* subject : subjects)
        {
            LilvNodes* found = lilv_world_find_nodes (impl->world, subject, predicate, nullptr);
            LILV_FOREACH (nodes, i, found)
            objects.push_back (lilv_node_duplicate (lilv_nodes_get (found, i)));
            lilv_nodes_free (found);
            // Each subject is freed once it has been searched; the duplicated objects become the
            // next subjects and pass ownership with them.
            lilv_node_free (subject);
        }
        lilv_node_free (predicate);
        subjects = objects;
    }
    std::vector<std::string> result;
    for (LilvNode* n : subjects)
    {
        result.emplace_back (lilv_node_as_string (n));
        lilv_node_free (n);
    }
    return result;
}

void Lv2Host::patchGet (const std::string& property) { impl->pending.push_back ({ Message::get, property, 0.0 }); }

void Lv2Host::patchSet (const std::string& property, float value)
{
    impl->pending.push_back ({ Message::set, property, value });
}

void Lv2Host::tempo (double beatsPerMinute) { impl->pending.push_back ({ Message::position, {}, beatsPerMinute }); }

Lv2Host::Output Lv2Host::run()
{
    auto& m = *impl;
    m.writeInput();
    LV2_Atom_Sequence* out = m.output.sequence();
    // An empty Chunk sized to the free space tells the plug-in how much it may write: 65536 − 8 =
    // 65528 bytes.
    out->atom.type = m.urid (LV2_ATOM__Chunk);
    out->atom.size = AtomBuffer::capacity - (uint32_t) sizeof (LV2_Atom);
    lilv_instance_run (m.instance, (uint32_t) m.block);
    return m.readOutput();
}

// Returns false when the plug-in has no state interface or its restore does not report success.
bool Lv2Host::restore (const std::string& base64State)
{
    auto& m = *impl;
    const auto* state =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (m.instance, LV2_STATE__interface));
    if (state == nullptr)
        return false;
    // The only value offered, stored under <plugin URI>:StateString as an atom:String.
    struct Stored
    {
        LV2_URID key, type;
        const std::string& text;
    } stored { m.urid ((m.uri + ":StateString").c_str()), m.urid (LV2_ATOM__String), base64State };
    // Any other key gets nullptr. The size counts the terminating null, so 12 characters give 13
    // bytes.
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                              uint32_t* flags) -> const void* {
        const auto& s = *static_cast<const Stored*> (handle);
        if (key != s.key)
            return nullptr;
        *size = s.text.size() + 1;
        *type = s.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return s.text.c_str();
    };
    // The features go along so the plug-in can map URIDs while restoring.
    return state->restore (lilv_instance_get_handle (m.instance), retrieve, &stored, 0, m.features)
           == LV2_STATE_SUCCESS;
}

// The last match wins: sets a=0.1 then a=0.4 give 0.4.
float Lv2Host::Output::valueOf (const std::string& property) const
{
    float v = std::numeric_limits<float>::quiet_NaN();
    for (const auto& s : sets)
        if (s.first == property)
            v = s.second;
    return v;
}

// Counts every patch:Set of the property in the output.
int Lv2Host::Output::setsOf (const std::string& property) const
{
    int n = 0;
    for (const auto& s : sets)
        n += s.first == property ? 1 : 0;
    return n;
}
} // namespace veltrane::testing
