#include "render/midi.h"

#include "midi/message_parser.h"
#include "render/midi_clean.h"
#include "render/notes.h"

#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace render {
namespace {

// libsmf reports its parse errors through GLib's log, which would print them on standard error
// beside our own one-line message; this keeps them quiet while a file loads.
class QuietGLib {
public:
    QuietGLib() : previous(g_log_set_default_handler(drop, nullptr)) {}
    ~QuietGLib() { g_log_set_default_handler(previous, nullptr); }
    QuietGLib(const QuietGLib&) = delete;
    QuietGLib& operator=(const QuietGLib&) = delete;

private:
    static void drop(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
    GLogFunc previous;
};

struct SmfDelete {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

} // namespace

std::expected<std::vector<engine::CoreEvent>, std::string>
ParseMidi(std::span<const std::uint8_t> bytes, const std::string& name) {
    std::unique_ptr<smf_t, SmfDelete> smf;
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max()))
        return std::unexpected("MIDI file " + quoted(name) + " is too large");
    if (const auto safe = CleanMidi(bytes)) {
        QuietGLib quiet;
        smf.reset(smf_load_from_memory(safe->data(), int(safe->size())));
    }
    if (!smf && bytes.size() >= 14 && (bytes[12] & 0x80))
        return std::unexpected("cannot read MIDI file " + quoted(name) +
                               ": its times are in SMPTE frames, which are not supported");
    if (!smf)
        return std::unexpected("cannot read MIDI file " + quoted(name) +
                               ": not a standard MIDI file, or a damaged one");
    std::vector<engine::CoreEvent> events;
    bool anyNote = false;
    // The cleaned file gives every message its own status byte, so the parser starts each one
    // afresh, as it would on a live port.
    midi::MessageParser parser;
    smf_rewind(smf.get());
    while (smf_event_t* e = smf_get_next_event(smf.get())) {
        if (smf_event_is_metadata(e))
            continue;
        parser.Feed(std::span(e->midi_buffer, std::size_t(std::max(e->midi_buffer_length, 0))),
                    SampleAt(e->time_seconds), [&](const engine::CoreEvent& c) {
                        anyNote = anyNote || c.type == engine::CoreEvent::Type::NoteOn;
                        events.push_back(c);
                    });
    }
    if (!anyNote)
        return std::unexpected("MIDI file " + quoted(name) + " holds no notes");
    return events;
}

std::expected<std::vector<engine::CoreEvent>, std::string> ReadMidi(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        return std::unexpected("cannot read MIDI file " + quoted(path) + ": " +
                               std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, f.get()))
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(f.get()))
        return std::unexpected("cannot read MIDI file " + quoted(path) + ": " +
                               std::strerror(errno));
    return ParseMidi(bytes, path);
}

} // namespace render
