// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voice.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Pins the samples and voice states that a VoiceManager on the plain path produces, from note
// frequencies to the release, the scaling and the soft limit. The tests drive it with note calls
// and GenerateCarrier, then read the block or ActiveVoices. Since ActiveVoices returns copies, it
// is called again after each change. Carriers of known output, such as Constant, make gains or
// phases directly visible.
constexpr double Rate = 44100;

// Asks for Path::Plain explicitly, since NewVoiceManager would otherwise choose the fast path.
std::shared_ptr<engine::VoiceManager> manager(const char* preset = "sawlead") {
    return engine::NewVoiceManager(carrier::NewCarrier(preset), Rate, engine::Path::Plain);
}

// A carrier that is 1 everywhere, so a block shows each voice's gain directly.
struct Constant final : carrier::Carrier {
    double GenerateSample(double, double) const override { return 1.0; }
};

TEST(VoiceManager, NoteFrequencies) {
    EXPECT_DOUBLE_EQ(engine::MidiNoteToFreq(69), 440);
    EXPECT_DOUBLE_EQ(engine::MidiNoteToFreq(60), 440 * std::pow(2.0, -9.0 / 12));
    EXPECT_DOUBLE_EQ(engine::MidiNoteToFreq(81), 880);
    // The formula goes on past the MIDI range: 255 lies 186 semitones above 69.
    EXPECT_DOUBLE_EQ(engine::MidiNoteToFreq(255), 440 * std::pow(2.0, 186.0 / 12));
}

TEST(VoiceManager, FirstSampleOfASawVoice) {
    auto m = manager();
    m->NoteOn(69, 127);
    auto voices = m->ActiveVoices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].Freq(), 440);
    EXPECT_EQ(voices[0].Velocity(), 1.0);
    auto block = m->GenerateCarrier(1);
    ASSERT_EQ(block.size(), 1u);
    // The saw starts at -1 for phase 0; with one voice at velocity 1, only the tanh changes it.
    EXPECT_DOUBLE_EQ(block[0], std::tanh(-1.0));
    // The phase moves on after the sample is taken, here by 440 / 44100, about 0.01 cycle.
    EXPECT_EQ(m->ActiveVoices()[0].Phase(), 440 / Rate);
}

TEST(VoiceManager, NoteOnReusesTheVoiceOfASoundingNote) {
    auto m = manager();
    m->NoteOn(60, 100);
    m->GenerateCarrier(100);
    const double phase = m->ActiveVoices()[0].Phase();
    m->NoteOn(60, 50); // held: only the velocity changes
    auto v = m->ActiveVoices();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].Velocity(), 50 / 127.0);
    // Exact equality: a restart must not touch the phase, or the wave would jump.
    EXPECT_EQ(v[0].Phase(), phase);

    m->NoteOff(60);
    m->GenerateCarrier(100);
    const double releasedPhase = m->ActiveVoices()[0].Phase();
    m->NoteOn(60, 100); // releasing: release cancelled, phase kept, full gain at once
    v = m->ActiveVoices();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FALSE(v[0].Releasing());
    EXPECT_EQ(v[0].ReleasePos(), 0);
    EXPECT_EQ(v[0].Phase(), releasedPhase);
    m->GenerateCarrier(1);
    // Envelope holds the gain of the last rendered sample, hence the one-sample block first. A
    // release still running would have made it smaller than the velocity.
    EXPECT_EQ(m->ActiveVoices()[0].Envelope(), 100 / 127.0);
}

TEST(VoiceManager, ReleaseIsLinearAndEndsTheVoiceAfterItsBlock) {
    // The constant carrier turns each sample into tanh of the gain. The default release lasts 2205
    // samples at this rate, 50 ms.
    auto m = engine::NewVoiceManager(std::make_shared<Constant>(), Rate, engine::Path::Plain);
    m->NoteOn(60, 127);
    m->NoteOff(60);
    m->NoteOff(60); // a second stop of a releasing note changes nothing
    auto block = m->GenerateCarrier(2000);
    EXPECT_DOUBLE_EQ(block[0], std::tanh(1.0));              // first released sample at full gain
    EXPECT_DOUBLE_EQ(block[1], std::tanh(1.0 - 1.0 / 2205)); // then down by 1/2205 per sample
    // Sample 1999 of the release has gain 206 / 2205, about 0.093, so the voice is still there
    // after this block.
    EXPECT_DOUBLE_EQ(block[1999], std::tanh(1.0 - 1999.0 / 2205));
    ASSERT_EQ(m->ActiveVoices().size(), 1u);
    EXPECT_EQ(m->ActiveVoices()[0].ReleasePos(), 2000);

    block = m->GenerateCarrier(300); // samples 2000..2299: zero from 2205 on
    // Index 204 is release sample 2204, the last one that sounds, at gain 1 / 2205.
    EXPECT_DOUBLE_EQ(block[204], std::tanh(1.0 - 2204.0 / 2205));
    EXPECT_EQ(block[205], 0.0);
    EXPECT_EQ(block[299], 0.0);
    EXPECT_TRUE(m->ActiveVoices().empty());
}

TEST(VoiceManager, ScalesByRootOfVoicesLeftAfterRemovals) {
    auto m = engine::NewVoiceManager(std::make_shared<Constant>(), Rate, engine::Path::Plain);
    m->NoteOn(60, 127);
    EXPECT_DOUBLE_EQ(m->GenerateCarrier(1)[0], std::tanh(1.0)); // one voice: not scaled
    m->NoteOn(64, 127);
    // Two voices of 1 add up to 2, and 1 / sqrt(2) brings that to about 1.414 before the tanh.
    EXPECT_DOUBLE_EQ(m->GenerateCarrier(1)[0], std::tanh(2.0 * (1 / std::sqrt(2.0))));
    m->NoteOn(67, 127);
    m->NoteOff(67);
    // Stops one sample short of the 2205 of the release, so that the next block of one sample
    // finishes it.
    m->GenerateCarrier(2204);
    // The releasing voice sounds its last sample at gain 1/2205, leaves, and is not counted.
    EXPECT_DOUBLE_EQ(m->GenerateCarrier(1)[0],
                     std::tanh((2.0 + (1 - 2204.0 / 2205)) * (1 / std::sqrt(2.0))));
    EXPECT_EQ(m->ActiveVoices().size(), 2u);
}

TEST(VoiceManager, PhaseLandingOnOneStaysUntilTheNextStep) {
    // At four times the note's frequency the phase steps exactly a quarter cycle.
    struct Record final : carrier::Carrier {
        // GenerateSample is const, so the log it writes to has to be mutable.
        mutable std::vector<double> phases;
        double GenerateSample(double, double p) const override {
            phases.push_back(p);
            return 0;
        }
    };
    auto rec = std::make_shared<Record>();
    // A rate of 1760 Hz for a 440 Hz note makes the step 0.25, which binary floating point holds
    // exactly, so the phases can be compared for equality.
    auto quarter =
        engine::NewVoiceManager(rec, 4 * engine::MidiNoteToFreq(69), engine::Path::Plain);
    quarter->NoteOn(69, 127);
    quarter->GenerateCarrier(6);
    // 1.0 appears because only a sum above 1 wraps; the next sum, 1.25, becomes 0.25.
    EXPECT_EQ(rec->phases, (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0, 0.25}));
}

TEST(VoiceManager, ZeroLengthBlockStillRemovesFinishedVoices) {
    auto m = manager();
    m->NoteOn(60, 127);
    m->NoteOff(60);
    m->GenerateCarrier(2205);
    ASSERT_TRUE(m->ActiveVoices().empty()); // gone with the block that finished it
    m->NoteOn(62, 127);
    m->NoteOff(62);
    m->GenerateCarrier(2204);
    ASSERT_EQ(m->ActiveVoices().size(), 1u);
    // This sample brings releasePos to 2205, and the voice leaves with the block.
    m->GenerateCarrier(1);
    EXPECT_TRUE(m->ActiveVoices().empty());
    m->NoteOn(64, 127);
    // Zero and negative lengths both give an empty block, and the held voice survives them.
    EXPECT_TRUE(m->GenerateCarrier(0).empty());
    EXPECT_TRUE(m->GenerateCarrier(-5).empty());
    EXPECT_EQ(m->ActiveVoices().size(), 1u);
}

TEST(VoiceManager, SilenceWithoutVoicesOrCarriers) {
    auto m = manager();
    EXPECT_EQ(m->GenerateCarrier(64), std::vector<double>(64, 0.0));
    m->SetCarriers({});
    m->NoteOn(60, 127);
    EXPECT_EQ(m->GenerateCarrier(64), std::vector<double>(64, 0.0));
    EXPECT_GT(m->ActiveVoices()[0].Phase(), 0); // the phase still advances
    // The null entry is skipped, so the saw alone sounds, from the phase reached while there was
    // no carrier.
    m->SetCarriers({nullptr, carrier::NewCarrier("sawlead")});
    EXPECT_NE(m->GenerateCarrier(1)[0], 0.0);
}

TEST(VoiceManager, OrganPeaksAtTanhOfItsFormulasMaximum) {
    auto organ = carrier::NewCarrier("organ");
    double peak = 0;
    // Scans one cycle at 100000 points for the largest magnitude before the limit.
    for (int i = 0; i < 100000; ++i)
        peak = std::max(peak, std::abs(organ->GenerateSample(0, i / 1e5)));
    auto m = manager("organ");
    m->NoteOn(57, 127); // 220 Hz: 44100/220 samples per period
    // At 220 Hz the phase step is 11 / 2205 cycle, so one second visits 2205 evenly spaced phases,
    // close enough to the true peak for the tolerance below.
    double out = 0;
    for (double x : m->GenerateCarrier(44100))
        out = std::max(out, std::abs(x));
    EXPECT_NEAR(out, std::tanh(peak), 1e-4);
}

TEST(VoiceManager, AllNotesOffAndCarrierChanges) {
    auto m = engine::NewVoiceManager(std::make_shared<Constant>(), Rate, engine::Path::Plain);
    m->NoteOn(60, 127);
    m->NoteOn(200, 127); // beyond the MIDI range: same formula
    EXPECT_DOUBLE_EQ(m->ActiveVoices()[1].Freq(), engine::MidiNoteToFreq(200));
    m->SetCarriers({std::make_shared<Constant>(), std::make_shared<Constant>()});
    // Two voices through two carriers of 1 add up to 4, but the divisor counts voices only, hence
    // sqrt(2) and not 2.
    EXPECT_DOUBLE_EQ(m->GenerateCarrier(1)[0], std::tanh(4.0 / std::sqrt(2.0)));
    m->SetCarrier(nullptr);
    EXPECT_EQ(m->GenerateCarrier(1)[0], 0.0);
    m->AllNotesOff();
    EXPECT_TRUE(m->ActiveVoices().empty());
}

TEST(VoiceManager, PreviewLeavesTheVoicesAlone) {
    // No voice, a single releasing voice, and one releasing beside two held ones.
    for (int voices : {0, 1, 3}) {
        auto m = manager("brass");
        for (int i = 0; i < voices; ++i)
            m->NoteOn(60 + 4 * i, 100);
        if (voices > 0)
            m->NoteOff(60);
        // Puts the voices in mid-course: with 1000 of 2205 release samples done, the release ends
        // inside the 2048 previewed, yet the preview must not remove the voice.
        m->GenerateCarrier(1000);
        auto before = m->ActiveVoices();
        auto preview = m->PreviewCarrier(2048);
        auto after = m->ActiveVoices();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].Phase(), before[i].Phase());
            EXPECT_EQ(after[i].ReleasePos(), before[i].ReleasePos());
        }
        // Rendered after the preview from the same state, so the two blocks must match exactly.
        EXPECT_EQ(preview, m->GenerateCarrier(2048)) << voices << " voices";
        if (voices == 0) {
            EXPECT_EQ(preview, std::vector<double>(2048, 0.0));
        }
    }
}

} // namespace
