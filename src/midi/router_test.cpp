// SPDX-License-Identifier: GPL-3.0-or-later
// The router: events reach the core at the sample their arrival maps to, one block late, and the
// keys MIDI presses are passed on once each and all released by all notes off or a hide.
#include "midi/router.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::pair<int, bool>;

constexpr int Block = 128;

struct Fixture {
    Fixture() { core.Prepare(44100, Block); }
    // Renders `blocks` blocks, with `events` at their offsets from the first sample.
    std::vector<double> Render(int blocks, std::vector<engine::CoreEvent> events = {}) {
        std::vector<double> all;
        std::vector<double> out(Block);
        for (int b = 0; b < blocks; ++b) {
            std::vector<engine::CoreEvent> here;
            for (engine::CoreEvent e : events)
                if (e.time / Block == b) {
                    e.time %= Block;
                    here.push_back(e);
                }
            core.Process(out, {}, engine::CoreMix{}, here);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
    engine::VocoderCore core;
};

TEST(Router, EventsSoundAtTheirArrivalsSamplePlusTheDelay) {
    struct Row {
        bool withClock;
        std::int64_t mapped; // the sample the clock gives for the arrival
        std::int64_t expected;
    };
    for (const Row row : {Row{true, 1000, 1000 + Block}, Row{true, 0, Block}, Row{true, -500, 0},
                          Row{false, 1000, 0}}) {
        SCOPED_TRACE(row.mapped);
        Fixture f;
        midi::SampleClock clock;
        if (row.withClock)
            clock = [m = row.mapped](std::chrono::steady_clock::time_point) { return m; };
        midi::Router router(f.core, clock, Block);
        router.Feed(Bytes{0x90, 60, 100}, std::chrono::steady_clock::now());
        Fixture reference;
        EXPECT_EQ(f.Render(20),
                  reference.Render(20, {engine::CoreEvent::NoteOn(60, 100, row.expected)}));
    }
}

TEST(Router, ReleaseAllReleasesEveryNote) {
    Fixture f;
    midi::Router router(f.core, {}, 0);
    router.Feed(Bytes{0x90, 60, 100, 64, 100, 0xB0, 64, 127}, {});
    f.Render(1);
    ASSERT_EQ(f.core.ActiveVoices().size(), 2u);
    router.ReleaseAll();
    f.Render(30); // longer than a release
    EXPECT_TRUE(f.core.ActiveVoices().empty());
}

TEST(Router, KeysArePassedOnOnceAndAllReleasedByAllNotesOffOrHide) {
    Fixture f;
    midi::Router router(f.core, {}, 0);
    std::vector<Key> keys;
    const midi::KeyListener listen = [&](std::uint8_t n, bool down) { keys.push_back({n, down}); };

    router.Feed(Bytes{0x90, 60, 100, 60, 90, 64, 100, 67, 1, 60, 0, 60, 0}, {});
    router.ShowKeys(listen);
    EXPECT_EQ(keys, (std::vector<Key>{{60, true}, {64, true}, {67, true}, {60, false}}));

    keys.clear();
    router.Feed(Bytes{0xB0, 123, 0}, {});
    router.ShowKeys(listen);
    EXPECT_EQ(keys, (std::vector<Key>{{64, false}, {67, false}}));

    keys.clear();
    router.Feed(Bytes{0x80, 70, 0, 0x90, 71, 5, 0xB0, 120, 0, 0x90, 72, 5}, {});
    router.ShowKeys(listen);
    router.HideKeys(listen);
    EXPECT_EQ(keys, (std::vector<Key>{{71, true}, {71, false}, {72, true}, {72, false}}));
}

// Program changes, running status too, reach their listener in order among the keys, and the core
// hears only the notes.
TEST(Router, ProgramChangesReachTheirListenerAndNotTheCore) {
    Fixture f;
    midi::Router router(f.core, {}, 0);
    router.Feed(Bytes{0xC5, 7, 0x90, 60, 100, 0xC0, 3, 4, 0xC1}, std::chrono::steady_clock::now());
    router.Feed(Bytes{0x7F}, std::chrono::steady_clock::now());
    std::vector<std::string> seen;
    router.ShowKeys(
        [&](std::uint8_t note, bool down) {
            seen.push_back("key " + std::to_string(note) + (down ? " down" : " up"));
        },
        [&](int program) { seen.push_back("program " + std::to_string(program)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"program 7", "key 60 down", "program 3", "program 4",
                                              "program 127"}));
    Fixture reference;
    EXPECT_EQ(f.Render(4), reference.Render(4, {engine::CoreEvent::NoteOn(60, 100, 0)}));
}

} // namespace
