// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where MIDI input goes: its bytes become the core's events at their sample times, and the keys
// they press and release are queued for the on-screen keyboard.

#include "engine/event_queue.h"
#include "engine/vocoder_core.h"
#include "midi/message_parser.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace midi {

// The core's sample time at which a moment on the steady clock is being rendered. Any thread;
// must not allocate, lock or wait.
using SampleClock = std::function<std::int64_t(std::chrono::steady_clock::time_point)>;

// Called with each key that MIDI pressed (true) or released (false). Called on the input's own
// helper thread, never on a MIDI or audio thread.
using KeyListener = std::function<void(std::uint8_t note, bool down)>;
// Called with the number of each program change, on the same helper thread.
using ProgramListener = std::function<void(int program)>;

// One MIDI input's path into the core. Feed and ReleaseAll run on the input's MIDI thread (one
// thread; it never waits); ShowKeys on the helper thread.
class Router {
public:
    // Events go to `core` through its MIDI inbox. With a `clock`, each event is stamped with the
    // sample at which its arrival is rendered plus `delaySamples`, so that arrival jitter does
    // not become note-start jitter; without one, events take effect at the next block.
    Router(engine::VocoderCore& core, SampleClock clock, std::int64_t delaySamples);

    // Reads the bytes of one or more messages that arrived at `arrival`. MIDI thread.
    void Feed(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point arrival);
    // Every held note starts its release, as all notes off does. MIDI thread.
    void ReleaseAll();
    // Passes the key changes queued since the last call to `listener`, and the program changes
    // among them to `onProgram`; a release of everything comes as a release of each key that MIDI
    // holds down. Helper thread.
    void ShowKeys(const KeyListener& listener, const ProgramListener& onProgram = {});
    // Releases, through `listener`, every key that MIDI still shows down. Helper thread.
    void HideKeys(const KeyListener& listener);

private:
    struct KeyChange {
        std::uint8_t note = 0;
        bool down = false;
        bool all = false;
        bool program = false; // a program change; `note` is its number
    };
    void send(const engine::CoreEvent& e);

    engine::VocoderCore& core;
    SampleClock clock;
    std::int64_t delay;
    MessageParser parser;
    engine::SpscQueue<KeyChange, 1024> keys;
    std::bitset<128> shown; // helper thread's own
};

} // namespace midi
