// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scope_data_source.h"

#include "tollwick/scope/scope.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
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
    // Only queues the event: the core gets it with the next Play, so chained calls arrive together
    // in one block, in the order they were made.
    Rig& NoteOn(std::uint8_t note, std::uint8_t velocity) {
        pending.push_back(CoreEvent::NoteOn(note, velocity));
        return *this;
    }
    Rig& NoteOff(std::uint8_t note) {
        pending.push_back(CoreEvent::NoteOff(note));
        return *this;
    }
    // Play(0) hands the queued events over with an empty block, which leaves a voice started but
    // none of its samples played. A negative count plays as an empty block too, which the negative
    // case below relies on. The queue is cleared afterwards so that no event is sent twice.
    std::vector<double> Play(int n) {
        std::vector<double> out(std::size_t(std::max(n, 0)));
        core->Process(out, {}, engine::CoreMix{1, 0, 1}, pending);
        pending.clear();
        return out;
    }
};

// Every field of every voice, so that a comparison shows any change a render makes.
void expectSameVoices(const std::vector<engine::Voice>& got, const std::vector<engine::Voice>& want,
                      const std::string& label) {
    // A failed ASSERT leaves this helper only, not the calling test; it is here to keep the loop
    // from indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Note(), want[i].Note()) << label;
        // Exact equality, here and below: a preview that touched a voice even by a rounding error
        // has to show.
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
    // The sample counts place each snapshot in relation to a release, which lasts 2205 samples at
    // 44100 Hz. After 1000 samples the release is still under way for the whole snapshot; after
    // 2100 it ends 105 samples into the 200 that are compared, so the preview has to drop the
    // voice at the same sample as the real render.
    const std::vector<Case> cases = {
        {"two held notes under way",
         [](Rig& r) {
             r.NoteOn(60, 100).Play(300);
             r.NoteOn(64, 90).Play(77);
         },
         200},
        {"a release under way",
         [](Rig& r) {
             r.NoteOn(69, 100).Play(100);
             r.NoteOff(69).Play(1000);
         },
         200},
        {"a release that ends inside the snapshot",
         [](Rig& r) { r.NoteOn(69, 100).NoteOn(72, 60).NoteOff(69).Play(2100); }, 200},
        {"one sample", [](Rig& r) { r.NoteOn(48, 100).Play(0); }, 1},
        {"no sample", [](Rig& r) { r.NoteOn(48, 100).Play(0); }, 0},
        {"negative count", [](Rig& r) { r.NoteOn(48, 100).Play(0); }, -5},
    };
    for (const Case& c : cases) {
        Rig rig;
        c.setUp(rig);
        ScopeDataSource source(rig.core);
        const std::vector<engine::Voice> before = rig.core->ActiveVoices();
        // With no voice, the comparison of voices would pass without testing anything.
        ASSERT_FALSE(before.empty()) << c.name;
        const std::vector<double> snapshot = source.RenderSnapshot(c.n, 440);
        expectSameVoices(rig.core->ActiveVoices(), before, c.name);
        EXPECT_EQ(snapshot.size(), static_cast<std::size_t>(std::max(c.n, 0))) << c.name;
        // Playing comes last because it does move the voices. The queue is empty by now, so the
        // block is a plain continuation from the state the snapshot was taken in.
        EXPECT_EQ(snapshot, rig.Play(c.n)) << c.name;
    }
}

TEST(ScopeDataSource, WithoutVoicesSnapshotIsSilenceAndNoNotes) {
    Rig rig;
    ScopeDataSource source(rig.core);
    // The core is there but has no voice, so this goes through PreviewCarrier, unlike the null
    // core in the next test, for which the source makes the zeros itself.
    EXPECT_EQ(source.RenderSnapshot(200, 440), std::vector<double>(200, 0.0));
    EXPECT_TRUE(source.ActiveNotes().empty());
    EXPECT_EQ(source.ScopeFreqs(), std::make_pair(440.0, 440.0));
}

TEST(ScopeDataSource, WithoutCoreAnswersAsSilence) {
    ScopeDataSource source(nullptr);
    EXPECT_EQ(source.RenderSnapshot(3, 440), std::vector<double>(3, 0.0));
    EXPECT_TRUE(source.RenderSnapshot(-1, 440).empty());
    EXPECT_TRUE(source.ActiveNotes().empty());
    EXPECT_EQ(source.ScopeFreqs(), std::make_pair(440.0, 440.0));
    // With no core to ask, the rate comes from params::SampleRate.
    EXPECT_EQ(source.SampleRate(), 44100);
}

TEST(ScopeDataSource, FreqsFollowTheOldestVoiceUntilItsReleaseEnds) {
    Rig rig;
    ScopeDataSource source(rig.core);
    // Both notes start in the same empty block, so it is their order in the queue that makes 60
    // the older voice.
    rig.NoteOn(60, 100).NoteOn(64, 100).Play(0);
    // Note 69 is 440 Hz; 60 lies 9 semitones below it at about 261.63 Hz, and 64 lies 5 below at
    // about 329.63 Hz.
    const double c4 = 440 * std::pow(2.0, -9 / 12.0);
    const double e4 = 440 * std::pow(2.0, -5 / 12.0);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().first, c4);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, c4);
    // One sample short of the 2205 that a release takes, so the voice must still be listed; the
    // single sample played next ends it and moves 64 to the front.
    rig.NoteOff(60).Play(2204);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, c4) << "still releasing";
    rig.Play(1);
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().first, e4) << "release over";
    EXPECT_DOUBLE_EQ(source.ScopeFreqs().second, e4);
}

TEST(ScopeDataSource, NotesKeepListOrderAndNoteOnVelocity) {
    Rig rig;
    ScopeDataSource source(rig.core);
    // The higher note goes first, so that order by age cannot be mistaken for order by pitch. 1000
    // samples are less than a release, so 64 is still listed after its note-off.
    rig.NoteOn(64, 127).NoteOn(60, 100).NoteOff(64).Play(1000);
    const std::vector<tollwick::scope::NoteInfo> notes = source.ActiveNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].midiNote, 64);
    EXPECT_DOUBLE_EQ(notes[0].velocity, 1.0) << "a releasing note keeps its note-on velocity";
    EXPECT_EQ(notes[1].midiNote, 60);
    EXPECT_DOUBLE_EQ(notes[1].velocity, 100 / 127.0);
}

TEST(ScopeDataSource, SampleRateIsTheCores) {
    EXPECT_EQ(ScopeDataSource(Rig().core).SampleRate(), 44100);
    // A rate other than the default shows that the value is read from the core and not from the
    // constant used without one.
    EXPECT_EQ(ScopeDataSource(Rig(48000).core).SampleRate(), 48000);
}

// A scope polling the core must leave the output exactly as it would be without it.
TEST(ScopeDataSource, RunningScopeTakesNoSampleFromTheOutput) {
    // Twins given the same events and blocks: only one is polled by a scope, so any difference
    // between their outputs comes from the polling.
    Rig watched, alone;
    for (Rig* r : {&watched, &alone})
        r->NoteOn(69, 100).Play(123);
    std::unique_ptr<tollwick::scope::Scope> scope(
        tollwick::scope::NewScope(std::make_shared<ScopeDataSource>(watched.core)));
    // Two periods of 440 Hz at 44100 Hz.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope->Samples().size() == 200; }, 5000));
    // Nothing plays between the poll and this line, and a preview moves no voice, so a second
    // preview must give the same samples.
    EXPECT_EQ(scope->Samples(), watched.core->PreviewCarrier(200));
    for (int block = 0; block < 3; ++block) {
        // The scope is stopped only after these blocks, so the comparison covers playing while it
        // may be polling.
        EXPECT_EQ(watched.Play(2048), alone.Play(2048)) << block;
    }
    scope->Stop();
}

} // namespace
} // namespace app

namespace app {
namespace {

// A microphone that hears nothing.
class SilentMic final : public audio::Microphone {
public:
    // Reports the whole span as read, so the silence counts as real input and not as a shortage.
    std::size_t Read(std::span<double> out) override {
        std::fill(out.begin(), out.end(), 0.0);
        return out.size();
    }
};

// The waveform is what the player hears: after the voice mix and the volume, so a fully
// vocoded note with a silent voice is a flat line, not the carrier.
TEST(ScopeDataSource, WithAnOutputTheWaveformIsWhatItPlayedLastFromARisingCrossing) {
    struct Case {
        const char* what;
        double voiceMix;
        bool silent;
    };
    // Both cases play the same note at volume 0.5. Mix 1 leaves only the vocoded voice, which
    // silence makes flat; mix 0 leaves only the carrier, halved.
    for (const Case c :
         {Case{"voice mix 1, a silent voice", 1, true}, Case{"carrier at half", 0, false}}) {
        auto core = std::make_shared<engine::VocoderCore>();
        core->Prepare(44100, 2048);
        core->SetVolume(0.5);
        core->SetVoiceMix(c.voiceMix);
        auto live = std::make_shared<sound::LiveSource>(core, 2048);
        live->SetMic(std::make_shared<SilentMic>());
        core->Send(engine::VocoderCore::Producer::Panel, CoreEvent::NoteOn(57, 100));
        std::vector<double> played;
        std::vector<double> block(2048);
        // All three blocks are kept, 6144 samples, so that the snapshot can be looked for in the
        // history.
        for (int i = 0; i < 3; ++i) {
            live->ProcessBlock(block);
            played.insert(played.end(), block.begin(), block.end());
        }
        ScopeDataSource scope(core, live);
        const int n = 200; // two periods of A3 and a bit
        const std::vector<double> shown = scope.RenderSnapshot(n, 220);
        ASSERT_EQ(shown.size(), std::size_t(n)) << c.what;
        // Zeros hold no rising crossing, so the source falls back to the latest samples and the
        // search below has nothing to find.
        if (c.silent) {
            EXPECT_EQ(shown, std::vector<double>(n, 0.0)) << c.what;
            continue;
        }
        // A run of the last period and n samples, as the speaker got them, from a rising crossing.
        const std::size_t period = 44100 / 220;
        bool found = false;
        // The source may start at most one period before the last n samples, so start runs from
        // 6144 - 200 - 200 = 5744 to 5944. That also keeps played[start - 1] inside the vector.
        for (std::size_t start = played.size() - n - period; start + n <= played.size(); ++start) {
            bool same = true;
            for (int k = 0; k < n && same; ++k)
                same = shown[std::size_t(k)] == double(audio::OutputSample(played[start + k]));
            if (same) {
                found = true;
                EXPECT_LT(played[start - 1], 0) << c.what;
                EXPECT_GE(played[start], 0) << c.what;
                break;
            }
        }
        // Without this, a snapshot matching no stretch of the output would pass, as the crossing
        // checks run only on a match.
        EXPECT_TRUE(found) << c.what;
        EXPECT_GT(*std::max_element(shown.begin(), shown.end()), 0.05) << c.what;
    }
}

} // namespace
} // namespace app
