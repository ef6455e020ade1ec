// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scope_data_source.h"

#include "tollwick/scope/scope.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {
namespace {

using engine::CoreEvent;

// A core driven as the audio thread drives it, at volume 1 and voice mix 0, so that what it
// plays is the carrier itself.
struct Rig {
    std::shared_ptr<engine::VocoderCore> core = std::make_shared<engine::VocoderCore>();
    std::vector<CoreEvent> pending;

    explicit Rig(double rate = 44100) { core->Prepare(rate, 4096); }
    Rig& on(std::uint8_t note, std::uint8_t velocity) {
        pending.push_back(CoreEvent::NoteOn(note, velocity));
        return *this;
    }
    Rig& off(std::uint8_t note) {
        pending.push_back(CoreEvent::NoteOff(note));
        return *this;
    }
    std::vector<double> play(int n) {
        std::vector<double> out(std::size_t(std::max(n, 0)));
        core->Process(out, {}, engine::CoreMix{1, 0, 1}, pending);
        pending.clear();
        return out;
    }
};

// Every field of every voice, so that a comparison shows any change a render makes.
void expectSameVoices(const std::vector<engine::Voice>& got, const std::vector<engine::Voice>& want,
                      const std::string& label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Note(), want[i].Note()) << label;
        EXPECT_EQ(got[i].Phase(), want[i].Phase()) << label;
        EXPECT_EQ(got[i].Releasing(), want[i].Releasing()) << label;
        EXPECT_EQ(got[i].ReleasePos(), want[i].ReleasePos()) << label;
        EXPECT_EQ(got[i].Envelope(), want[i].Envelope()) << label;
        EXPECT_EQ(got[i].Velocity(), want[i].Velocity()) << label;
    }
}

TEST(ScopeDataSource, SnapshotIsTheNextCarrierBlockAndMovesNoVoice) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> setUp;
        int n;
    };
    const std::vector<Case> cases = {
        {"two held notes under way",
         [](Rig& r) {
             r.on(60, 100).play(300);
             r.on(64, 90).play(77);
         },
         200},
        {"a release under way",
         [](Rig& r) {
             r.on(69, 100).play(100);
             r.off(69).play(1000);
         },
         200},
        {"a release that ends inside the snapshot",
         [](Rig& r) { r.on(69, 100).on(72, 60).off(69).play(2100); }, 200},
        {"one sample", [](Rig& r) { r.on(48, 100).play(0); }, 1},
        {"no sample", [](Rig& r) { r.on(48, 100).play(0); }, 0},
        {"negative count", [](Rig& r) { r.on(48, 100).play(0); }, -5},
    };
    for (const Case& c : cases) {
        Rig rig;
        c.setUp(rig);
        scopeDataSource source(rig.core);
        const std::vector<engine::Voice> before = rig.core->ActiveVoices();
        ASSERT_FALSE(before.empty()) << c.name;
        const std::vector<double> snapshot = source.RenderSnapshot(c.n, 440);
        expectSameVoices(rig.core->ActiveVoices(), before, c.name);
        EXPECT_EQ(snapshot.size(), static_cast<std::size_t>(std::max(c.n, 0))) << c.name;
        EXPECT_EQ(snapshot, rig.play(c.n)) << c.name;
    }
}

TEST(ScopeDataSource, WithoutVoicesSnapshotIsSilenceAndNoNotes) {
    Rig rig;
    scopeDataSource source(rig.core);
    EXPECT_EQ(source.RenderSnapshot(200, 440), std::vector<double>(200, 0.0));
    EXPECT_TRUE(source.ActiveNotes().empty());
    EXPECT_EQ(source.ScopeFreqs(), std::make_pair(440.0, 440.0));
}

TEST(ScopeDataSource, WithoutCoreAnswersAsSilence) {
    scopeDataSource source(nullptr);
    EXPECT_EQ(source.RenderSnapshot(3, 440), std::vector<double>(3, 0.0));
    EXPECT_TRUE(source.RenderSnapshot(-1, 440).empty());
    EXPECT_TRUE(source.ActiveNotes().empty());
    EXPECT_EQ(source.ScopeFreqs(), std::make_pair(440.0, 440.0));
    EXPECT_EQ(source.SampleRate(), 44100);
}

TEST(ScopeDataSource, FreqsFollowTheOldestVoiceUntilItsReleaseEnds) {
    Rig rig;
    scopeDataSource source(rig.core);
    rig.on(60, 100).on(64, 100).play(0);
    const double c4 = 440 * std::pow(2.0, -9 / 12.0);
    const double e4 = 440 * std::pow(2.0, -5 / 12.0);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().first, c4);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, c4);
    rig.off(60).play(2204);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, c4) << "still releasing";
    rig.play(1);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().first, e4) << "release over";
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, e4);
}

TEST(ScopeDataSource, NotesKeepListOrderAndNoteOnVelocity) {
    Rig rig;
    scopeDataSource source(rig.core);
    rig.on(64, 127).on(60, 100).off(64).play(1000);
    const std::vector<tollwick::scope::NoteInfo> notes = source.ActiveNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].MidiNote, 64);
    EXPECT_DOUBLE_EQ(notes[0].Velocity, 1.0) << "a releasing note keeps its note-on velocity";
    EXPECT_EQ(notes[1].MidiNote, 60);
    EXPECT_DOUBLE_EQ(notes[1].Velocity, 100 / 127.0);
}

TEST(ScopeDataSource, SampleRateIsTheCores) {
    EXPECT_EQ(scopeDataSource(Rig().core).SampleRate(), 44100);
    EXPECT_EQ(scopeDataSource(Rig(48000).core).SampleRate(), 48000);
}

// A scope polling the core must leave the output exactly as it would be without it.
TEST(ScopeDataSource, RunningScopeTakesNoSampleFromTheOutput) {
    Rig watched, alone;
    for (Rig* r : {&watched, &alone})
        r->on(69, 100).play(123);
    std::unique_ptr<tollwick::scope::Scope> scope(
        tollwick::scope::NewScope(std::make_shared<scopeDataSource>(watched.core)));
    // Two periods of 440 Hz at 44100 Hz.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope->Samples().size() == 200; }, 5000));
    EXPECT_EQ(scope->Samples(), watched.core->PreviewCarrier(200));
    for (int block = 0; block < 3; ++block) {
        EXPECT_EQ(watched.play(2048), alone.play(2048)) << block;
    }
    scope->Stop();
}

} // namespace
} // namespace app
