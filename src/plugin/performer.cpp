// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/performer.h"

#include "engine/sound_changes.h"
#include "midi/midi_event.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plugin {
namespace {

// Events that controls may start a block with: bands, carriers, the sound options and freeze.
constexpr std::size_t MaxControlEvents = 3 + params::SoundRows.size();

// Control port p's value within its parameter's range; NaN reads as its default.
double control(const ControlValues& controls, Port p) {
    const ControlPort& c = ControlPortAt(p);
    const float v = controls[p];
    if (std::isnan(v))
        return c.def;
    return std::clamp(double(v), c.param->min, c.param->max);
}

// The prepared band count nearest to `value`, the smaller one on a tie.
int nearestBandCount(double value) {
    return params::BandCounts[params::NearestIndex(params::BandCounts, value)];
}

// The sound options the controls ask for. With clarity on, a control left at its neutral
// default takes the clarity set's value, as the renderer's flags change --clarity's base.
engine::SoundOptions readSound(const ControlValues& controls,
                               const engine::SoundOptions& clarityBase) {
    const bool clarity = control(controls, Clarity) > 0;
    const engine::SoundOptions base = clarity ? clarityBase : engine::SoundOptions();
    engine::SoundOptions o;
    for (const engine::SoundField& f : engine::SoundFields) {
        const params::Parameter& p = *f.param;
        const Port port = PortOf(p);
        // Whole values only: a switch is on above 0, a count rounds; a control rounded to the
        // default leaves clarity's value.
        double v = control(controls, port);
        if (p.Discrete())
            v = p.max == 1 ? double(v > 0) : double(std::lround(v));
        f.set(o, v == ControlPortAt(port).def ? f.get(base) : v);
    }
    return o;
}

} // namespace

ControlValues DefaultControls() {
    ControlValues v;
    v.fill(std::numeric_limits<float>::quiet_NaN());
    for (const ControlPort& c : ControlPorts)
        v[c.index] = float(c.def);
    for (std::size_t i = 0; i < ToggleCount; ++i)
        v[FirstToggle + i] = (int(params::Presets.def) >> i) & 1 ? 1.0f : 0.0f;
    return v;
}

Performer::Performer(double sampleRate)
    : core(std::make_unique<engine::VocoderCore>()), modulator(MaxBlock), rendered(MaxBlock),
      events(MaxEvents + MaxControlEvents) {
    core->Prepare(sampleRate, int(MaxBlock));
}

void Performer::Reset() {
    core->Reset();
    lastBands = -1;
    lastMask = -1;
    lastFreeze = false; // a reset thaws the core
}

void Performer::Begin(const ControlValues& controls) {
    mix = {control(controls, Volume), control(controls, VoiceMix), control(controls, VoiceGain)};
    count = controlEvents(controls);
    previous = 0;
}

void Performer::AddMidi(std::span<const std::uint8_t> message, std::int64_t frame,
                        std::uint32_t frames) {
    if (frames == 0 || count == events.size())
        return;
    const std::int64_t at = std::clamp<std::int64_t>(frame, previous, std::int64_t(frames) - 1);
    if (auto e = midi::CoreEventFromMidi(message, at)) {
        events[count++] = *e;
        previous = at;
    }
}

void Performer::Render(float* out, const float* voice, std::uint32_t frames) {
    std::size_t first = 0;
    for (std::size_t start = 0; start < frames; start += MaxBlock) {
        const std::size_t len = std::min<std::size_t>(MaxBlock, frames - start);
        std::size_t last = first;
        while (last < count && events[last].time < std::int64_t(start + len))
            events[last++].time -= std::int64_t(start);
        const std::span<double> piece = std::span(rendered).first(len);
        core->Process(piece, sanitizedVoice(voice, start, len), mix,
                      std::span(events).subspan(first, last - first));
        std::copy(piece.begin(), piece.end(), out + start);
        first = last;
    }
    count = 0;
}

// Events at the block's first sample for a changed band count, carrier set, sound option or
// freeze;
// returns how many it wrote at the start of `events`.
std::size_t Performer::controlEvents(const ControlValues& controls) {
    using Type = engine::CoreEvent::Type;
    std::size_t n = 0;
    const int bands = nearestBandCount(control(controls, Bands));
    if (bands != lastBands) // a band change restarts that bank, so only on a change
        events[n++] = engine::CoreEvent::Make(Type::Bands, bands);
    int mask = 0;
    for (std::size_t i = 0; i < ToggleCount; ++i)
        if (controls[FirstToggle + i] > 0)
            mask |= 1 << i;
    if (mask != lastMask)
        events[n++] = engine::CoreEvent::Make(Type::Carriers, mask);
    lastBands = bands;
    lastMask = mask;
    const engine::SoundOptions sound = readSound(controls, clarityBase);
    const engine::SoundChangeEvents changes = engine::SoundChanges(lastSound, sound);
    for (const engine::CoreEvent& e : changes.Events())
        events[n++] = e;
    lastSound = sound;
    const bool freeze = control(controls, Freeze) > 0;
    if (freeze != lastFreeze)
        events[n++] = engine::CoreEvent::Make(Type::Freeze, freeze ? 1 : 0);
    lastFreeze = freeze;
    return n;
}

// The voice for frames [start, start + len) with NaN and infinities as 0; empty when the host
// connected no voice.
std::span<const double> Performer::sanitizedVoice(const float* voice, std::size_t start,
                                                  std::size_t len) {
    if (voice == nullptr)
        return {};
    for (std::size_t i = 0; i < len; ++i) {
        const float x = voice[start + i];
        modulator[i] = std::isfinite(x) ? x : 0.0;
    }
    return std::span(modulator).first(len);
}

} // namespace plugin
