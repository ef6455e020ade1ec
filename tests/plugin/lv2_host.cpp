// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace plugin::test {

// The URID map the host gives its plugin: one number per URI, for the host's lifetime.
struct Lv2Host::Uris {
    std::vector<std::string> names;
    // The map holds this object's address and the feature holds the map's, so a Uris must stay
    // where it was built; the host keeps it behind a unique_ptr.
    LV2_URID_Map map{this, &Uris::MapUri};
    LV2_Feature feature{LV2_URID__map, &map};

    // Numbers start at 1 because LV2 keeps 0 for "no URID". The first URI gets 1, the next new one
    // 2, and a repeated URI gets its earlier number back.
    static LV2_URID MapUri(LV2_URID_Map_Handle h, const char* uri) {
        auto& names = static_cast<Uris*>(h)->names;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == uri)
                return LV2_URID(i + 1);
        names.emplace_back(uri);
        return LV2_URID(names.size());
    }
    LV2_URID Map(const char* uri) { return MapUri(this, uri); }
};

namespace {

constexpr std::size_t AtomBufferBytes = 64 * 1024;

bool is(LilvWorld* world, const LilvPlugin* p, const LilvPort* port, const char* classUri) {
    LilvNode* node = lilv_new_uri(world, classUri);
    const bool yes = lilv_port_is_a(p, port, node);
    lilv_node_free(node);
    return yes;
}

} // namespace

// Returns null, with the reason in why if given, when the plugin is not found or does not
// instantiate. The half-built host is then cleaned up by its destructor, which allows for a null
// instance.
std::unique_ptr<Lv2Host> Lv2Host::Load(const std::string& uri, double sampleRate,
                                       std::size_t maxFrames, std::string* why) {
    std::unique_ptr<Lv2Host> host(new Lv2Host());
    host->world = lilv_world_new();
    lilv_world_load_all(host->world);
    LilvNode* uriNode = lilv_new_uri(host->world, uri.c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host->world), uriNode);
    lilv_node_free(uriNode);
    if (p == nullptr) {
        if (why)
            *why = "no plugin " + uri + " on LV2_PATH";
        return nullptr;
    }
    host->maxFrames = maxFrames;
    host->uris = std::make_unique<Uris>();
    host->sequenceUrid = host->uris->Map(LV2_ATOM__Sequence);
    host->chunkUrid = host->uris->Map(LV2_ATOM__Chunk);
    host->midiUrid = host->uris->Map(LV2_MIDI__MidiEvent);
    // LV2 expects the feature list to end with a null pointer.
    const LV2_Feature* features[] = {&host->uris->feature, nullptr};
    host->instance = lilv_plugin_instantiate(p, sampleRate, features);
    if (host->instance == nullptr) {
        if (why)
            *why = uri + " did not instantiate";
        return nullptr;
    }
    const std::uint32_t ports = lilv_plugin_get_num_ports(p);
    // Sized once, before any port is connected: the plugin keeps pointers into this vector, so
    // growing it later would leave them dangling.
    host->controls.assign(ports, 0.0f);
    std::vector<float> defaults(ports);
    // lilv gives NaN for a port without a default; such a control stays at 0.
    lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, defaults.data());
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
        host->indexBySymbol.emplace(lilv_node_as_string(lilv_port_get_symbol(p, port)), i);
        // Any port that is neither audio nor atom is connected to its slot in controls. Audio and
        // atom ports have a slot too, but it is not connected.
        void* data = &host->controls[i];
        if (is(host->world, p, port, LV2_CORE__AudioPort)) {
            data = host->audio.emplace(i, std::vector<float>(maxFrames)).first->second.data();
        } else if (is(host->world, p, port, LV2_ATOM__AtomPort)) {
            // 64-bit elements give the 8-byte alignment atoms need: 65536 bytes are 8192 elements.
            data = host->atoms.emplace(i, std::vector<std::uint64_t>(AtomBufferBytes / 8))
                       .first->second.data();
            if (is(host->world, p, port, LV2_CORE__InputPort))
                host->atomInputs.push_back(i);
        } else if (!std::isnan(defaults[i])) {
            host->controls[i] = defaults[i];
        }
        lilv_instance_connect_port(host->instance, i, data);
    }
    // Inputs must be valid empty sequences before the first AddMidi, which appends to them.
    host->resetSequences(true);
    lilv_instance_activate(host->instance);
    return host;
}

// The instance goes before the world, which owns the plugin data it was made from.
Lv2Host::~Lv2Host() {
    if (instance != nullptr) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    lilv_world_free(world);
}

LV2_URID_Map* Lv2Host::UridMap() {
    return &uris->map;
}

// Throws on an unknown symbol, so a misspelt port name in a test can't pass unnoticed.
std::uint32_t Lv2Host::portIndex(std::string_view symbol) const {
    const auto it = indexBySymbol.find(symbol);
    if (it == indexBySymbol.end())
        throw std::invalid_argument("no port " + std::string(symbol));
    return it->second;
}

// The port is already connected to this slot, so the next Run sees the value without another call.
void Lv2Host::SetControl(std::string_view symbol, float value) {
    controls.at(portIndex(symbol)) = value;
}

std::span<float> Lv2Host::Audio(std::string_view symbol) {
    return audio.at(portIndex(symbol));
}

// Queues the message on every atom input for the next Run. Events are appended, not sorted, so
// callers add them in frame order.
void Lv2Host::AddMidi(std::uint32_t frame, std::span<const std::uint8_t> bytes) {
    // Room for the event header and up to 16 message bytes, which follow the header directly.
    alignas(8) unsigned char event[sizeof(LV2_Atom_Event) + 16] = {};
    auto* ev = reinterpret_cast<LV2_Atom_Event*>(event);
    if (bytes.size() > 16)
        throw std::invalid_argument("MIDI message too long for the test host");
    ev->time.frames = frame;
    ev->body.size = std::uint32_t(bytes.size());
    ev->body.type = midiUrid;
    if (!bytes.empty())
        std::memcpy(ev + 1, bytes.data(), bytes.size());
    for (std::uint32_t i : atomInputs) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms.at(i).data());
        // The capacity leaves out the 8-byte atom header because an atom's size counts only its
        // body. A null result means the event did not fit.
        if (!lv2_atom_sequence_append_event(seq, AtomBufferBytes - sizeof(LV2_Atom), ev))
            throw std::length_error("the test host's MIDI buffer is full");
    }
}

// Outputs are reset just before the run and inputs just after it. Queued MIDI is thus played once,
// and what the plugin wrote stays readable until the next Run.
void Lv2Host::Run(std::uint32_t frames) {
    if (frames > maxFrames)
        throw std::invalid_argument("run longer than the host's buffers");
    resetSequences(false);
    lilv_instance_run(instance, frames);
    resetSequences(true);
}

const LV2_Atom_Sequence& Lv2Host::Sequence(std::string_view symbol) {
    return *reinterpret_cast<const LV2_Atom_Sequence*>(atoms.at(portIndex(symbol)).data());
}

// Takes effect at the next Run, when the outputs are reset; more than the real buffer size is cut
// to it.
void Lv2Host::LimitAtomOutput(std::string_view symbol, std::uint32_t bytes) {
    outputRoom[portIndex(symbol)] = std::min<std::uint32_t>(bytes, AtomBufferBytes);
}

// Inputs become empty sequences (after a run, so that a test reads the outputs); outputs get
// their room as their capacity (before a run).
void Lv2Host::resetSequences(bool inputs) {
    for (auto& [index, buffer] : atoms) {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
        const bool input =
            std::find(atomInputs.begin(), atomInputs.end(), index) != atomInputs.end();
        if (input != inputs)
            continue;
        const auto room = outputRoom.find(index);
        const std::uint32_t bytes = room != outputRoom.end() ? room->second : AtomBufferBytes;
        // By LV2 convention an output arrives as a chunk whose size is the room for the body, and
        // the plugin overwrites it with its sequence. A limit of 256 bytes gives 248. An input's
        // size covers the sequence body header alone, meaning no events.
        seq->atom.type = input ? sequenceUrid : chunkUrid;
        seq->atom.size = input ? sizeof(LV2_Atom_Sequence_Body) : bytes - sizeof(LV2_Atom);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }
}

} // namespace plugin::test
