// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 instrument: MIDI in, the voice on an audio input, the real-time core in between. The
// host's thread calls run(); everything it uses is allocated at instantiation.

#include "plugin/performer.h"
#include "plugin/ports.h"

#include <lv2/atom/atom.h>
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
    VocoderPlugin(double sampleRate, LV2_URID midiEventType)
        : midiEvent(midiEventType), performer(sampleRate) {}

    void Connect(std::uint32_t port, void* data) {
        if (port == MidiIn)
            midiIn = static_cast<const LV2_Atom_Sequence*>(data);
        else if (port == VoiceIn)
            voice = static_cast<const float*>(data);
        else if (port == Out)
            out = static_cast<float*>(data);
        else if (port < PortCount)
            controls[port] = static_cast<const float*>(data);
    }

    // The host may deactivate and activate again: the sound starts afresh.
    void Activate() { performer.Reset(); }

    // Audio thread; does not allocate, lock or wait.
    void Run(std::uint32_t frames) {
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
        performer.Render(out, voice, frames);
    }

private:
    LV2_URID midiEvent;
    Performer performer;
    const LV2_Atom_Sequence* midiIn = nullptr;
    const float* voice = nullptr;
    float* out = nullptr;
    std::array<const float*, PortCount> controls{};
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const char* missing = lv2_features_query(features, LV2_URID__map, &map, true, nullptr);
    if (missing != nullptr || !(rate > 0))
        return nullptr;
    try {
        return new VocoderPlugin(rate, map->map(map->handle, LV2_MIDI__MidiEvent));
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
