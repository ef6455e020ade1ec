// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/midi.h"

#include "midi/message_parser.h"
#include "render/midi_file.h"
#include "render/notes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace render {
namespace {

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

} // namespace

std::expected<std::vector<engine::CoreEvent>, std::string>
ParseMidi(std::span<const std::uint8_t> bytes, const std::string& name) {
    const std::optional<MidiFileContents> file = ReadMidiFile(bytes);
    // A file timed in SMPTE frames comes back as contents with the flag set and no events, so it
    // is tested first. Otherwise it would get as far as the last check and be reported as holding
    // no notes.
    if (file && file->smpte)
        return std::unexpected("cannot read MIDI file " + quoted(name) +
                               ": its times are in SMPTE frames, which are not supported");
    if (!file)
        return std::unexpected("cannot read MIDI file " + quoted(name) +
                               ": not a standard MIDI file, or a damaged one");
    std::vector<engine::CoreEvent> events;
    bool anyNote = false;
    // Every message carries its own status byte, so the parser starts each one afresh, as it
    // would on a live port.
    midi::MessageParser parser;
    for (const MidiFileEvent& e : file->events) {
        // The reader hands events over sorted by time and they are fed in that order, so what the
        // callback appends is in time order too.
        parser.Feed(e.bytes, SampleAt(e.seconds), [&](const engine::CoreEvent& c) {
            anyNote = anyNote || c.type == engine::CoreEvent::Type::NoteOn;
            events.push_back(c);
        });
    }
    // Pedal, bend or note-off events alone do not count: without a note-on there is nothing to
    // render.
    if (!anyNote)
        return std::unexpected("MIDI file " + quoted(name) + " holds no notes");
    return events;
}

std::expected<std::vector<engine::CoreEvent>, std::string> ReadMidi(const std::string& path) {
    // unique_ptr does not call its deleter on a null pointer, so a failed open never reaches
    // fclose.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        return std::unexpected("cannot read MIDI file " + quoted(path) + ": " +
                               std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart after the loop.
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, f.get()))
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(f.get()))
        return std::unexpected("cannot read MIDI file " + quoted(path) + ": " +
                               std::strerror(errno));
    return ParseMidi(bytes, path);
}

} // namespace render
