// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The render tool's command line: what to render, from which notes, with which settings.

#include "carrier/carrier.h"
#include "engine/sound_options.h"
#include "params/parameters.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace render {

// Everything the command line chose; the defaults are the instrument's, except the voice mix.
struct Options {
    std::string voice;                // path of the voice recording
    std::optional<std::string> midi;  // path of the MIDI file, or none
    std::optional<std::string> notes; // the note list, or none
    std::string output;               // path of the WAV file to write
    std::vector<std::string> carriers{carrier::PresetNames().front()}; // in order, no repeats
    int bands = int(params::Bands.def);                                // one of params::BandCounts
    double mix = params::VocodedVoiceMix; // 0 plain carrier .. 1 fully vocoded
    double volume = params::Volume.def;   // output gain, 0 or more
    double gain = params::VoiceGain.def;  // gain on the voice before the vocoder, >= 0
    double tail = 0.5;                    // seconds rendered after the voice ends, 0 or more
    engine::SoundOptions sound;           // neutral unless --clarity or a sound flag
    std::vector<double> freezeAt;         // seconds, rising: freeze switches on, off, on... at each
    bool quiet = false;                   // no progress bar
    bool stereo = false;                  // a stereo file instead of mono
    bool help = false;                    // print the usage and do nothing else
    bool version = false;                 // print the version and do nothing else
    bool listPatches = false;             // print the factory patches and do nothing else
    std::vector<std::string> warnings;    // lines about a patch file's bad lines
};

// The factory patches, one a line: position, slug, name and description. Any thread.
std::string PatchList();

// The usage text printed by --help, lines ending in '\n'. Any thread.
std::string Usage();

// Reads the arguments that follow the program's name. Options take their value as the next
// argument or after '='. --patch sets every sound setting, and the flags after it change it. On
// a mistake returns one line that names it. Any thread.
std::expected<Options, std::string> ParseArgs(std::span<const std::string> args);

} // namespace render
