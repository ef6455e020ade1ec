#include "app/scope_data_source.h"

#include "carrier/carrier.h"
#include "engine/voice.h"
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

std::shared_ptr<engine::VoiceManager> newManager(double sampleRate = 44100) {
    return engine::NewVoiceManager(carrier::NewCarrier("organ"), sampleRate);
}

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
        std::function<void(engine::VoiceManager&)> setUp;
        int n;
    };
    const std::vector<Case> cases = {
        {"two held notes under way",
         [](engine::VoiceManager& vm) {
             vm.NoteOn(60, 100);
             vm.GenerateCarrier(300);
             vm.NoteOn(64, 90);
             vm.GenerateCarrier(77);
         },
         200},
        {"a release under way",
         [](engine::VoiceManager& vm) {
             vm.NoteOn(69, 100);
             vm.GenerateCarrier(100);
             vm.NoteOff(69);
             vm.GenerateCarrier(1000);
         },
         200},
        {"a release that ends inside the snapshot",
         [](engine::VoiceManager& vm) {
             vm.NoteOn(69, 100);
             vm.NoteOn(72, 60);
             vm.NoteOff(69);
             vm.GenerateCarrier(2100);
         },
         200},
        {"one sample", [](engine::VoiceManager& vm) { vm.NoteOn(48, 100); }, 1},
        {"no sample", [](engine::VoiceManager& vm) { vm.NoteOn(48, 100); }, 0},
        {"negative count", [](engine::VoiceManager& vm) { vm.NoteOn(48, 100); }, -5},
    };
    for (const Case& c : cases) {
        auto vm = newManager();
        c.setUp(*vm);
        scopeDataSource source(vm);
        const std::vector<engine::Voice> before = vm->ActiveVoices();
        const std::vector<double> snapshot = source.RenderSnapshot(c.n, 440);
        expectSameVoices(vm->ActiveVoices(), before, c.name);
        EXPECT_EQ(snapshot.size(), static_cast<std::size_t>(std::max(c.n, 0))) << c.name;
        EXPECT_EQ(snapshot, vm->GenerateCarrier(c.n)) << c.name;
    }
}

TEST(ScopeDataSource, WithoutVoicesSnapshotIsSilenceAndNoNotes) {
    scopeDataSource source(newManager());
    EXPECT_EQ(source.RenderSnapshot(200, 440), std::vector<double>(200, 0.0));
    EXPECT_TRUE(source.ActiveNotes().empty());
    EXPECT_EQ(source.ScopeFreqs(), std::make_pair(440.0, 440.0));
}

TEST(ScopeDataSource, WithoutManagerAnswersAsSilence) {
    scopeDataSource source(nullptr);
    EXPECT_EQ(source.RenderSnapshot(3, 440), std::vector<double>(3, 0.0));
    EXPECT_TRUE(source.RenderSnapshot(-1, 440).empty());
    EXPECT_TRUE(source.ActiveNotes().empty());
    EXPECT_EQ(source.ScopeFreqs(), std::make_pair(440.0, 440.0));
    EXPECT_EQ(source.SampleRate(), 44100);
}

TEST(ScopeDataSource, FreqsFollowTheOldestVoiceUntilItsReleaseEnds) {
    auto vm = newManager();
    scopeDataSource source(vm);
    vm->NoteOn(60, 100);
    vm->NoteOn(64, 100);
    const double c4 = 440 * std::pow(2.0, -9 / 12.0);
    const double e4 = 440 * std::pow(2.0, -5 / 12.0);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().first, c4);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, c4);
    vm->NoteOff(60);
    vm->GenerateCarrier(2204);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, c4) << "still releasing";
    vm->GenerateCarrier(1);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().first, e4) << "release over";
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, e4);
}

TEST(ScopeDataSource, NotesKeepListOrderAndNoteOnVelocity) {
    auto vm = newManager();
    scopeDataSource source(vm);
    vm->NoteOn(64, 127);
    vm->NoteOn(60, 100);
    vm->NoteOff(64);
    vm->GenerateCarrier(1000);
    const std::vector<tollwick::scope::NoteInfo> notes = source.ActiveNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].MidiNote, 64);
    EXPECT_DOUBLE_EQ(notes[0].Velocity, 1.0) << "a releasing note keeps its note-on velocity";
    EXPECT_EQ(notes[1].MidiNote, 60);
    EXPECT_DOUBLE_EQ(notes[1].Velocity, 100 / 127.0);
}

TEST(ScopeDataSource, SampleRateIsTheManagers) {
    EXPECT_EQ(scopeDataSource(newManager()).SampleRate(), 44100);
    EXPECT_EQ(scopeDataSource(newManager(48000)).SampleRate(), 48000);
}

// A scope polling the manager must leave the output exactly as it would be without it.
TEST(ScopeDataSource, RunningScopeTakesNoSampleFromTheOutput) {
    auto watched = newManager();
    auto alone = newManager();
    for (auto& vm : {watched, alone}) {
        vm->NoteOn(69, 100);
        vm->GenerateCarrier(123);
    }
    std::unique_ptr<tollwick::scope::Scope> scope(
        tollwick::scope::NewScope(std::make_shared<scopeDataSource>(watched)));
    // Two periods of 440 Hz at 44100 Hz.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope->GetSamples().size() == 200; }, 5000));
    EXPECT_EQ(scope->GetSamples(), watched->PreviewCarrier(200));
    for (int block = 0; block < 3; ++block) {
        EXPECT_EQ(watched->GenerateCarrier(2048), alone->GenerateCarrier(2048)) << block;
    }
    scope->Stop();
}

} // namespace
} // namespace app
