// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Live MIDI input: the ALSA sequencer (through RtMidi) or JACK MIDI, into the real-time core.

#include "engine/vocoder_core.h"
#include "midi/router.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

namespace midi {

// Which MIDI system the program listens to.
enum class System { Auto, Alsa, Jack, None };

// The system a `--midi` value names ("auto", "alsa", "jack", "none"), or nothing. Any thread.
std::optional<System> ParseSystem(std::string_view name);

// The system `Auto` stands for: JACK MIDI when the audio runs on JACK, else the ALSA sequencer.
// Any thread.
System Resolve(System asked, bool audioOnJack);

// How an input is opened.
struct InputSetup {
    System system = System::Auto;
    bool audioOnJack = false;
    SampleClock clock;             // see Router; empty: every event at the next block
    std::int64_t delaySamples = 0; // one block: arrival jitter does not become onset jitter
    KeyListener onKey;             // keys that MIDI presses and releases (helper thread)
    ProgramListener onProgram;     // program changes by number (helper thread)
};

// A running MIDI input. Its MIDI thread parses and queues events for the core; its helper thread
// passes key changes to the listener and, on ALSA, connects hardware ports about once a second.
class Input {
public:
    virtual ~Input() = default;
    // Stops the input: no event reaches the core afterwards but one that releases every note
    // MIDI held, and every key MIDI lit is released. A second call does nothing. Event thread.
    virtual void Close() = 0;
};

// Opens the input that `setup` asks for, sending to `core` (which must outlive it). Null for
// System::None, and null with one line on `err` when that MIDI system is not there; the program
// runs on without MIDI. Event thread.
std::unique_ptr<Input> OpenInput(const InputSetup& setup, engine::VocoderCore& core,
                                 std::ostream& err);

} // namespace midi
