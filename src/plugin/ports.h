// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plugin's ports in the order of brimvale.ttl, and the parameter each control port sets.
// brimvale.ttl is written out by hand; a test reads it back and checks it against this table.

#include "params/parameters.h"

#include <array>
#include <cstdint>

namespace plugin {

enum Port : std::uint32_t {
    MidiIn,
    VoiceIn,
    Out,
    Volume,
    VoiceMix,
    VoiceGain,
    Bands,
    FirstToggle, // one toggle per carrier::PresetNames() entry, in that order
    Attack = FirstToggle + 6,
    FollowAttack,
    FollowRelease,
    Level,
    Unvoiced,
    Formant,
    Clarity,
    BandStages,
    Envelope,
    Gate,
    VoiceHighpass,
    Freeze,
    PortCount,
};
inline constexpr std::size_t ToggleCount = Attack - FirstToggle;

// A control port other than the preset toggles: its parameter and its default, which is the
// parameter's own except for the voice mix (a plugin's voice input is there to be vocoded).
struct ControlPort {
    Port index;
    const params::Parameter* param;
    double def;
};

inline constexpr std::array<ControlPort, 16> ControlPorts{{
    {Volume, &params::Volume, params::Volume.def},
    {VoiceMix, &params::VoiceMix, params::VocodedVoiceMix},
    {VoiceGain, &params::VoiceGain, params::VoiceGain.def},
    {Bands, &params::Bands, params::Bands.def},
    {Attack, &params::Attack, params::Attack.def},
    {FollowAttack, &params::FollowAttack, params::FollowAttack.def},
    {FollowRelease, &params::FollowRelease, params::FollowRelease.def},
    {Level, &params::Level, params::Level.def},
    {Unvoiced, &params::Unvoiced, params::Unvoiced.def},
    {Formant, &params::Formant, params::Formant.def},
    {Clarity, &params::Clarity, params::Clarity.def},
    {BandStages, &params::BandStages, params::BandStages.def},
    {Envelope, &params::Envelope, params::Envelope.def},
    {Gate, &params::Gate, params::Gate.def},
    {VoiceHighpass, &params::VoiceHighpass, params::VoiceHighpass.def},
    {Freeze, &params::Freeze, params::Freeze.def},
}};

// The entry for control port `p` (one of ControlPorts' indices).
constexpr const ControlPort& ControlPortAt(Port p) {
    for (const ControlPort& c : ControlPorts)
        if (c.index == p)
            return c;
    return ControlPorts.front(); // never reached for the ports listed
}

} // namespace plugin
