// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A minimal LV2 host on lilv for tests and benchmarks: one plugin instance, found by URI on
// LV2_PATH, with a buffer for every port, controls at their defaults and MIDI fed to its atom
// input at chosen frames.

#include <cstddef>
#include <cstdint>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plugin::test {

class Lv2Host {
public:
    // The plugin `uri` instantiated at `sampleRate` with buffers for runs of up to maxFrames;
    // null (with the reason in *why) when lilv finds no such plugin or it refuses to start.
    // LV2_PATH is read when the first host is made. Test thread.
    static std::unique_ptr<Lv2Host> Load(const std::string& uri, double sampleRate,
                                         std::size_t maxFrames, std::string* why = nullptr);
    ~Lv2Host();
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    // The URID map the plugin was given, for restoring state through lilv. Test thread.
    LV2_URID_Map* UridMap();
    // Sets a control input by symbol for the runs that follow.
    void SetControl(std::string_view symbol, float value);
    // The buffer of an audio port, maxFrames long: write inputs there, read outputs there.
    std::span<float> Audio(std::string_view symbol);
    // Queues a MIDI message at `frame` of the next Run; messages must come in time order.
    void AddMidi(std::uint32_t frame, std::span<const std::uint8_t> bytes);
    // Runs the plugin for `frames` (at most maxFrames) and empties the MIDI queue; nothing in
    // the host allocates here, so that a test can count the plugin's allocations around it.
    void Run(std::uint32_t frames);
    // What the plugin wrote to an atom output in the latest Run.
    const LV2_Atom_Sequence& Sequence(std::string_view symbol);
    // Gives the atom output `symbol` only `bytes` of room from the next Run on.
    void LimitAtomOutput(std::string_view symbol, std::uint32_t bytes);

private:
    Lv2Host() = default;
    std::uint32_t portIndex(std::string_view symbol) const;
    void resetSequences(bool inputs);

    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    std::size_t maxFrames = 0;
    std::map<std::string, std::uint32_t, std::less<>> indexBySymbol;
    std::vector<float> controls;                               // by port index
    std::map<std::uint32_t, std::vector<float>> audio;         // by port index
    std::map<std::uint32_t, std::vector<std::uint64_t>> atoms; // by port index, 8-byte aligned
    std::vector<std::uint32_t> atomInputs;
    std::map<std::uint32_t, std::uint32_t> outputRoom; // by port index, when limited
    struct Uris;
    std::unique_ptr<Uris> uris;
    std::uint32_t sequenceUrid = 0, chunkUrid = 0, midiUrid = 0;
};

} // namespace plugin::test
