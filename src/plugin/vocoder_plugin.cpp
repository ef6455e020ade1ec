// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 instrument: MIDI in, the voice on an audio input, the real-time core in between. The
// host's thread calls run(); everything it uses is allocated at instantiation.

#include "engine/sound_changes.h"
#include "engine/vocoder_core.h"
#include "midi/midi_event.h"
#include "plugin/ports.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace plugin {
namespace {

constexpr const char* Uri = "https://brimvale.org/lv2/brimvale";

// The longest piece handed to the core at once; longer host blocks are made in pieces.
constexpr std::size_t MaxBlock = 8192;
// MIDI events taken from one run() call; more are dropped.
constexpr std::size_t MaxEvents = 4096;
// Events that control ports may start a block with: bands, carriers and the sound options.
constexpr std::size_t MaxControlEvents = 2 + params::SoundRows.size();

// Control port p's value within its parameter's range; a missing port or NaN reads as its
// default.
double control(const std::array<const float*, PortCount>& controls, Port p) {
    const ControlPort& c = ControlPortAt(p);
    const float* port = controls[p];
    if (port == nullptr || std::isnan(*port))
        return c.def;
    return std::clamp(double(*port), c.param->min, c.param->max);
}

// The prepared band count nearest to `value`, the smaller one on a tie.
int nearestBandCount(double value) {
    int best = params::BandCounts.front();
    for (int c : params::BandCounts)
        if (std::abs(c - value) < std::abs(best - value))
            best = c;
    return best;
}

class VocoderPlugin {
public:
    VocoderPlugin(double sampleRate, LV2_URID midiEventType)
        : midiEvent(midiEventType), core(std::make_unique<engine::VocoderCore>()),
          modulator(MaxBlock), rendered(MaxBlock), events(MaxEvents + MaxControlEvents) {
        core->Prepare(sampleRate, int(MaxBlock));
    }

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

    // The host may deactivate and activate again: the sound starts afresh, and the next run()
    // sends the band count and carriers again.
    void Activate() {
        core->Reset();
        lastBands = -1;
        lastMask = -1;
    }

    // Audio thread; does not allocate, lock or wait.
    void Run(std::uint32_t frames) {
        if (out == nullptr || frames == 0)
            return; // a change of controls waits for a run that can apply it
        const engine::CoreMix mix = readMix();
        std::size_t count = controlEvents();
        count = midiEvents(frames, count);
        std::size_t first = 0;
        for (std::size_t start = 0; start < frames; start += MaxBlock) {
            const std::size_t len = std::min<std::size_t>(MaxBlock, frames - start);
            std::size_t last = first;
            while (last < count && events[last].time < std::int64_t(start + len))
                events[last++].time -= std::int64_t(start);
            const std::span<double> piece = std::span(rendered).first(len);
            core->Process(piece, sanitizedVoice(start, len), mix,
                          std::span(events).subspan(first, last - first));
            std::copy(piece.begin(), piece.end(), out + start);
            first = last;
        }
    }

private:
    engine::CoreMix readMix() const {
        return {control(controls, Volume), control(controls, VoiceMix),
                control(controls, VoiceGain)};
    }

    // The sound options the ports ask for. With clarity on, a port left at its neutral default
    // takes the clarity set's value, as the renderer's flags change --clarity's base.
    engine::SoundOptions readSound() const {
        const bool clarity = control(controls, Clarity) > 0;
        const engine::SoundOptions base = clarity ? clarityBase : engine::SoundOptions();
        engine::SoundOptions o;
        for (const engine::SoundField& f : engine::SoundFields) {
            const params::Parameter& p = *f.param;
            const Port port = PortOf(p);
            // Whole values only: a switch is on above 0, a count rounds; a port rounded to the
            // default leaves clarity's value.
            double v = control(controls, port);
            if (p.Discrete())
                v = p.max == 1 ? double(v > 0) : double(std::lround(v));
            f.set(o, v == ControlPortAt(port).def ? f.get(base) : v);
        }
        return o;
    }

    // Events at the block's first sample for a changed band count, carrier set or sound option;
    // returns how many it wrote at the start of `events`.
    std::size_t controlEvents() {
        using Type = engine::CoreEvent::Type;
        std::size_t count = 0;
        const int bands = nearestBandCount(control(controls, Bands));
        if (bands != lastBands) // a band change restarts that bank, so only on a change
            events[count++] = engine::CoreEvent::Make(Type::Bands, bands);
        int mask = 0;
        for (std::size_t i = 0; i < ToggleCount; ++i) {
            const float* t = controls[FirstToggle + i];
            if (t != nullptr && *t > 0)
                mask |= 1 << i;
        }
        if (mask != lastMask)
            events[count++] = engine::CoreEvent::Make(Type::Carriers, mask);
        lastBands = bands;
        lastMask = mask;
        const engine::SoundOptions sound = readSound();
        for (const engine::CoreEvent& e : engine::SoundChanges(lastSound, sound).Events())
            events[count++] = e;
        lastSound = sound;
        return count;
    }

    // Appends the MIDI input's events after the first `count`, at their frames within the
    // block, kept in time order; returns the new count.
    std::size_t midiEvents(std::uint32_t frames, std::size_t count) {
        if (midiIn == nullptr || frames == 0)
            return count;
        std::int64_t previous = 0;
        LV2_ATOM_SEQUENCE_FOREACH(midiIn, ev) {
            if (ev->body.type != midiEvent || count == events.size())
                continue;
            const std::int64_t at =
                std::clamp<std::int64_t>(ev->time.frames, previous, std::int64_t(frames) - 1);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(ev + 1);
            if (auto e = midi::CoreEventFromMidi(std::span(bytes, ev->body.size), at)) {
                events[count++] = *e;
                previous = at;
            }
        }
        return count;
    }

    // The voice input for frames [start, start + len) with NaN and infinities as 0; empty when
    // the host connected no voice.
    std::span<const double> sanitizedVoice(std::size_t start, std::size_t len) {
        if (voice == nullptr)
            return {};
        for (std::size_t i = 0; i < len; ++i) {
            const float x = voice[start + i];
            modulator[i] = std::isfinite(x) ? x : 0.0;
        }
        return std::span(modulator).first(len);
    }

    LV2_URID midiEvent;
    std::unique_ptr<engine::VocoderCore> core;
    std::vector<double> modulator, rendered;
    std::vector<engine::CoreEvent> events;
    const LV2_Atom_Sequence* midiIn = nullptr;
    const float* voice = nullptr;
    float* out = nullptr;
    std::array<const float*, PortCount> controls{};
    int lastBands = -1;
    int lastMask = -1;
    engine::SoundOptions lastSound; // what the core plays: it keeps its options across Reset
    engine::SoundOptions clarityBase = engine::SoundOptions::Clarity();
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
