// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/router.h"

namespace midi {

using engine::CoreEvent;
using Type = CoreEvent::Type;

Router::Router(engine::VocoderCore& core, SampleClock clock, std::int64_t delaySamples)
    : core(core), clock(std::move(clock)), delay(delaySamples) {}

void Router::Feed(std::span<const std::uint8_t> bytes,
                  std::chrono::steady_clock::time_point arrival) {
    // All messages in one call share one time: a clock that gives 1000 and a delay of 128 make
    // 1128. An empty std::function throws when called, hence the test; the delay is then left out
    // too.
    const std::int64_t time = clock ? clock(arrival) + delay : 0;
    // A full queue only costs a program change, as it costs a lit key.
    parser.Feed(
        bytes, time, [this](const CoreEvent& e) { send(e); },
        [this](std::uint8_t n) {
            // Sharing the queue with the keys keeps program changes in the order they were played
            // among them.
            keys.Push({n, false, false, true});
        });
}

void Router::ReleaseAll() {
    send(CoreEvent::Make(Type::ReleaseAll));
}

void Router::send(const CoreEvent& e) {
    core.Send(engine::VocoderCore::Producer::Midi, e);
    // A full key queue only costs a lit key; the sound has its own inbox.
    switch (e.type) {
    case Type::NoteOn:
    case Type::NoteOff:
        keys.Push({e.note, e.type == Type::NoteOn && e.velocity > 0, false});
        break;
    case Type::ReleaseAll:
    case Type::SoundOff:
        keys.Push({0, false, true});
        break;
    default:
        break;
    }
}

void Router::ShowKeys(const KeyListener& listener, const ProgramListener& onProgram) {
    while (const KeyChange* k = keys.Peek()) {
        // Copied before the Pop, after which the MIDI thread may write to that slot again.
        const KeyChange change = *k;
        keys.Pop();
        if (change.program) {
            if (onProgram)
                onProgram(change.note);
        } else if (change.all) {
            HideKeys(listener);
        } else if (change.note < shown.size() && shown[change.note] != change.down) {
            // Only a change is passed on, so a second press of a held key is silent. The size
            // check comes first because a bitset's operator[] does not check its index.
            shown[change.note] = change.down;
            if (listener)
                listener(change.note, change.down);
        }
    }
}

void Router::HideKeys(const KeyListener& listener) {
    for (std::size_t n = 0; n < shown.size(); ++n)
        if (shown[n]) {
            // Cleared as it is reported, so a second call finds nothing to release.
            shown[n] = false;
            if (listener)
                listener(std::uint8_t(n), false);
        }
}

} // namespace midi
