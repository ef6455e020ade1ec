// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plugin's ports, laid out from the parameter table: MIDI, voice and output first, then a
// control port for each row that has one, in the table's order, the presets' row as one toggle
// per timbre. brimvale.ttl is written out by hand; a test reads it back and checks it against
// this layout.

#include "carrier/timbre_names.h"
#include "params/parameters.h"

#include <array>
#include <cstdint>

namespace plugin {

using Port = std::uint32_t;
inline constexpr Port MidiIn = 0, VoiceIn = 1, Out = 2, FirstControl = 3;

inline constexpr std::size_t ToggleCount = carrier::TimbreCount;
static_assert(params::Presets.max == (1 << ToggleCount) - 1,
              "the presets' mask has a bit for each timbre");

// How many ports row p has.
constexpr Port PortsOf(const params::Parameter& p) {
    return !p.port ? 0 : p.id == params::Presets.id ? Port(ToggleCount) : 1;
}

// The first port of row p (PortCount for a row without one).
constexpr Port PortOf(const params::Parameter& p) {
    Port at = FirstControl;
    for (const params::Parameter* q : params::All) {
        if (q->id == p.id)
            return p.port ? at : Port(~0u);
        at += PortsOf(*q);
    }
    return Port(~0u);
}

// One past the last control port.
inline constexpr Port PortCount = [] {
    Port n = FirstControl;
    for (const params::Parameter* p : params::All)
        n += PortsOf(*p);
    return n;
}();

inline constexpr Port Volume = PortOf(params::Volume), VoiceMix = PortOf(params::VoiceMix),
                      VoiceGain = PortOf(params::VoiceGain), Bands = PortOf(params::Bands),
                      FirstToggle = PortOf(params::Presets), Attack = PortOf(params::Attack),
                      FollowAttack = PortOf(params::FollowAttack),
                      FollowRelease = PortOf(params::FollowRelease), Level = PortOf(params::Level),
                      Unvoiced = PortOf(params::Unvoiced), Formant = PortOf(params::Formant),
                      Clarity = PortOf(params::Clarity), BandStages = PortOf(params::BandStages),
                      Envelope = PortOf(params::Envelope), Gate = PortOf(params::Gate),
                      VoiceHighpass = PortOf(params::VoiceHighpass),
                      Freeze = PortOf(params::Freeze), Decay = PortOf(params::Decay),
                      Sustain = PortOf(params::Sustain), Release = PortOf(params::Release),
                      Brightness = PortOf(params::Brightness),
                      BendRange = PortOf(params::BendRange);
// The layout hosts have saved sessions with: a row may join the table only after these.
static_assert(Volume == 3 && Bands == 6 && FirstToggle == 7 && Attack == 13 && Envelope == 21 &&
              Freeze == 24 && Release == 27 && Brightness == 28 && BendRange == 34);

// The atom output for the plugin's own panel, after every control port, and the right channel
// after it: the ports a mono session connected keep their indices.
inline constexpr Port Notify = PortCount;
inline constexpr Port OutRight = Notify + 1;
inline constexpr Port AllPortCount = OutRight + 1;

// What Notify carries: one object of DisplayUri per refresh period of the panel, with the
// output's waveform (a vector of floats), the sounding notes (a vector of ints, oldest first)
// and the voice's RMS level (a float).
inline constexpr const char* DisplayUri = "https://brimvale.org/lv2/brimvale#Display";
inline constexpr const char* WaveformUri = "https://brimvale.org/lv2/brimvale#waveform";
inline constexpr const char* NotesUri = "https://brimvale.org/lv2/brimvale#notes";
inline constexpr const char* LevelUri = "https://brimvale.org/lv2/brimvale#level";

// A control port other than the preset toggles: its parameter and its default, which is the
// parameter's own except for the voice mix (a plugin's voice input is there to be vocoded).
struct ControlPort {
    Port index;
    const params::Parameter* param;
    double def;
};

inline constexpr std::size_t ControlPortCount = PortCount - FirstControl - ToggleCount;
inline constexpr std::array<ControlPort, ControlPortCount> ControlPorts = [] {
    std::array<ControlPort, ControlPortCount> ports{};
    std::size_t n = 0;
    for (const params::Parameter* p : params::All)
        if (PortsOf(*p) == 1)
            ports[n++] = {PortOf(*p), p,
                          p->id == params::VoiceMix.id ? params::VocodedVoiceMix : p->def};
    return ports;
}();

// The entry for control port `p` (one of ControlPorts' indices).
constexpr const ControlPort& ControlPortAt(Port p) {
    for (const ControlPort& c : ControlPorts)
        if (c.index == p)
            return c;
    return ControlPorts.front(); // never reached for the ports listed
}

} // namespace plugin
