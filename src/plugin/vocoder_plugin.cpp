// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 instrument: MIDI in, the voice on an audio input, the real-time core in between. The
// host's thread calls run(); everything it uses is allocated at instantiation.

#include "plugin/display_feed.h"
#include "plugin/performer.h"
#include "plugin/ports.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>

namespace plugin {
namespace {

constexpr const char* Uri = "https://brimvale.org/lv2/brimvale";

class VocoderPlugin {
public:
    VocoderPlugin(double sampleRate, LV2_URID_Map* map)
        : midiEvent(map->map(map->handle, LV2_MIDI__MidiEvent)),
          display(map->map(map->handle, DisplayUri)), waveform(map->map(map->handle, WaveformUri)),
          notes(map->map(map->handle, NotesUri)), level(map->map(map->handle, LevelUri)),
          performer(sampleRate), feed(sampleRate) {
        lv2_atom_forge_init(&forge, map);
    }

    void Connect(std::uint32_t port, void* data) {
        if (port == MidiIn)
            midiIn = static_cast<const LV2_Atom_Sequence*>(data);
        else if (port == VoiceIn)
            voice = static_cast<const float*>(data);
        else if (port == Out)
            out = static_cast<float*>(data);
        else if (port == Notify)
            notify = static_cast<LV2_Atom_Sequence*>(data);
        else if (port == OutRight)
            outRight = static_cast<float*>(data);
        else if (port < PortCount)
            controls[port] = static_cast<const float*>(data);
    }

    // The host may deactivate and activate again: the sound starts afresh.
    void Activate() {
        performer.Reset();
        feed.Reset();
    }

    // Audio thread; does not allocate, lock or wait.
    void Run(std::uint32_t frames) {
        const bool report = startNotify();
        if (out == nullptr || frames == 0)
            return; // a change of controls waits for a run that can apply it
        ControlValues values;
        for (std::size_t p = 0; p < PortCount; ++p)
            values[p] = controls[p] != nullptr ? *controls[p] : NAN;
        performer.Begin(values);
        if (midiIn != nullptr) {
            LV2_ATOM_SEQUENCE_FOREACH(midiIn, ev) {
                if (ev->body.type == midiEvent)
                    performer.AddMidi(
                        std::span(reinterpret_cast<const std::uint8_t*>(ev + 1), ev->body.size),
                        ev->time.frames, frames);
            }
        }
        performer.Render(out, voice, frames, outRight);
        if (feed.Add(out, voice, frames) && report)
            writeDisplay();
    }

private:
    // Opens an empty sequence on Notify; false when the host connected none or gave it too
    // little room.
    bool startNotify() {
        if (notify == nullptr)
            return false;
        const std::uint32_t capacity = notify->atom.size;
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(notify), capacity);
        return lv2_atom_forge_sequence_head(&forge, &sequence, 0) != 0;
    }

    // The latest frame of the feed and the sounding notes, as one object at the block's start.
    // A buffer too small for it is left holding an empty sequence.
    void writeDisplay() {
        const DisplayFeed::Frame& f = feed.Latest();
        const std::span<const engine::Voice> voices = performer.Sounding();
        for (std::size_t i = 0; i < voices.size(); ++i)
            noteNumbers[i] = voices[i].Note();
        // The forge would write a vector's head even when its elements do not fit: check first.
        auto padded = [](std::size_t bytes) { return (bytes + 7) / 8 * 8; };
        const std::size_t needed =
            sizeof(LV2_Atom_Event) + sizeof(LV2_Atom_Object) + 3 * 2 * sizeof(std::uint32_t) +
            2 * sizeof(LV2_Atom_Vector) + padded(f.wave.size() * sizeof(float)) +
            padded(voices.size() * sizeof(std::int32_t)) + padded(sizeof(LV2_Atom_Float));
        if (forge.size - forge.offset < needed)
            return;
        auto* seq = reinterpret_cast<LV2_Atom*>(notify);
        const std::uint32_t emptySize = seq->size;
        LV2_Atom_Forge_Frame object;
        if (lv2_atom_forge_frame_time(&forge, 0) == 0 ||
            lv2_atom_forge_object(&forge, &object, 0, display) == 0) {
            seq->size = emptySize;
            return;
        }
        bool ok = lv2_atom_forge_key(&forge, waveform) != 0 &&
                  lv2_atom_forge_vector(&forge, sizeof(float), forge.Float,
                                        std::uint32_t(f.wave.size()), f.wave.data()) != 0;
        ok = ok && lv2_atom_forge_key(&forge, notes) != 0 &&
             lv2_atom_forge_vector(&forge, sizeof(std::int32_t), forge.Int,
                                   std::uint32_t(voices.size()), noteNumbers.data()) != 0;
        ok = ok && lv2_atom_forge_key(&forge, level) != 0 &&
             lv2_atom_forge_float(&forge, f.level) != 0;
        lv2_atom_forge_pop(&forge, &object);
        if (!ok)
            seq->size = emptySize;
    }

    LV2_URID midiEvent, display, waveform, notes, level;
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequence{}; // the forge points at it until the next run
    Performer performer;
    DisplayFeed feed;
    LV2_Atom_Sequence* notify = nullptr;
    std::array<std::int32_t, engine::VocoderCore::MaxVoices> noteNumbers{};
    const LV2_Atom_Sequence* midiIn = nullptr;
    const float* voice = nullptr;
    float* out = nullptr;
    float* outRight = nullptr; // null: a host that connects only `out` gets the mono sound
    std::array<const float*, PortCount> controls{};
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    LV2_URID_Map* map = nullptr;
    const char* missing = lv2_features_query(features, LV2_URID__map, &map, true, nullptr);
    if (missing != nullptr || !(rate > 0))
        return nullptr;
    try {
        return new VocoderPlugin(rate, map);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

VocoderPlugin* self(LV2_Handle h) {
    return static_cast<VocoderPlugin*>(h);
}

const LV2_Descriptor Descriptor = {
    Uri,
    instantiate,
    [](LV2_Handle h, std::uint32_t port, void* data) { self(h)->Connect(port, data); },
    [](LV2_Handle h) { self(h)->Activate(); },
    [](LV2_Handle h, std::uint32_t frames) { self(h)->Run(frames); },
    nullptr,
    [](LV2_Handle h) { delete self(h); },
    [](const char*) -> const void* { return nullptr; },
};

} // namespace
} // namespace plugin

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &plugin::Descriptor : nullptr;
}
