// SPDX-License-Identifier: GPL-3.0-or-later
// The engine under hostile calls: every 8-bit note in any order, any band count, empty and
// uneven blocks. Each call must give a defined, bounded result.
#include "carrier/carrier.h"
#include "engine/vocoder.h"
#include "engine/voice.h"
#include "support/agreement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Drives the voice manager and the vocoder through their public calls and checks what comes back.
// The first test plays identical notes into a fast and a plain voice manager and compares the two
// after every rendered block. The others run on one path at a time and set an engine object
// against a second one: a fresh vocoder, a twin given other empty calls, or one fed a whole signal
// at once. Each generator has a fixed seed, so a failure repeats on the next run.
constexpr double Rate = 44100;

engine::CarrierList allCarriers() {
    engine::CarrierList list;
    for (const auto& name : carrier::PresetNames())
        list.push_back(carrier::NewCarrier(name));
    return list;
}

// Empty when every sample is finite and within -1..1, else the first one that is not.
std::string outOfBounds(const std::vector<double>& block) {
    // The comparison is negated on purpose: a NaN compares false with everything, so it fails the
    // test for being within 1.0 and is reported, which a plain "greater than 1.0" would let
    // through.
    for (std::size_t i = 0; i < block.size(); ++i)
        if (!(std::abs(block[i]) <= 1.0))
            return "sample " + std::to_string(i) + " is " + std::to_string(block[i]);
    return {};
}

using engine::test::Disagreement;

// Both implementations, playing the same calls.
struct Twins {
    std::shared_ptr<engine::VoiceManager> fast =
        engine::NewVoiceManager(nullptr, Rate, engine::Path::Fast);
    std::shared_ptr<engine::VoiceManager> plain =
        engine::NewVoiceManager(nullptr, Rate, engine::Path::Plain);
    explicit Twins(const engine::CarrierList& carriers) {
        fast->SetCarriers(carriers);
        plain->SetCarriers(carriers);
    }
    void NoteOn(std::uint8_t note, std::uint8_t velocity) {
        fast->NoteOn(note, velocity);
        plain->NoteOn(note, velocity);
    }
    void NoteOff(std::uint8_t note) {
        fast->NoteOff(note);
        plain->NoteOff(note);
    }
    // Renders n samples on both and checks them; false once a check failed.
    bool Render(int n, const std::string& where) {
        const auto a = fast->GenerateCarrier(n);
        const auto b = plain->GenerateCarrier(n);
        // A negative n must give an empty block, hence the clamp to 0 before the conversion to an
        // unsigned size.
        EXPECT_EQ(a.size(), std::size_t(std::max(n, 0))) << where;
        EXPECT_EQ(outOfBounds(a), "") << where;
        EXPECT_EQ(Disagreement(a, b), "") << where;
        // HasFailure covers the whole running test, so a check that failed outside this method
        // also makes the next Render return false. Callers return at once, which keeps one fault
        // from flooding the log.
        return !testing::Test::HasFailure();
    }
};

// Each of the 256 values appears exactly once. The generator is taken by reference and moves on,
// so successive calls give different orders.
std::vector<std::uint8_t> everyNoteShuffled(std::mt19937& gen) {
    std::vector<std::uint8_t> notes(256);
    std::iota(notes.begin(), notes.end(), 0);
    std::shuffle(notes.begin(), notes.end(), gen);
    return notes;
}

TEST(EngineInput, EveryEightBitNoteInAnyOrderStaysFiniteBoundedAndAgreesAcrossPaths) {
    const engine::CarrierList all = allCarriers();
    std::vector<std::pair<std::string, engine::CarrierList>> cases;
    for (std::size_t i = 0; i < all.size(); ++i)
        cases.push_back({carrier::PresetNames()[i], {all[i]}});
    // After each preset alone, all of them together, where the bound of 1 must hold for the sum as
    // well.
    cases.push_back({"all six", all});
    std::mt19937 gen(7);
    for (const auto& [name, carriers] : cases) {
        Twins t(carriers);
        // Note-offs for notes that never sounded come first, and do nothing.
        for (std::uint8_t note : everyNoteShuffled(gen))
            t.NoteOff(note);
        EXPECT_TRUE(t.fast->ActiveVoices().empty()) << name;
        // Every note on, in a random order, at velocities from 0 to 255, rendered in between
        // in blocks of uneven size.
        std::uniform_int_distribution<int> velocity(0, 255), block(0, 300);
        for (std::uint8_t note : everyNoteShuffled(gen)) {
            t.NoteOn(note, std::uint8_t(velocity(gen)));
            // True for 16 of the 256 notes, so blocks fall at random points of the pass while the
            // number of held voices grows. A block length of 0 can be drawn too.
            if (note % 16 == 0 && !t.Render(block(gen), name + ", notes on"))
                return;
        }
        const auto voices = t.fast->ActiveVoices();
        // Each note has a voice of its own: nothing is stolen, and a note-on of velocity 0 would
        // count as a note, not as a note-off.
        ASSERT_EQ(voices.size(), 256u) << name;
        // Equal temperament around note 69 at 440 Hz: 81 gives 880. Note 255 gives 440 * 2^15.5,
        // about 20 MHz, far above half the sample rate, and its voice must still render within
        // bounds.
        for (const auto& v : voices)
            EXPECT_DOUBLE_EQ(v.Freq(), 440 * std::pow(2.0, (v.Note() - 69) / 12.0)) << name;
        if (!t.Render(2048, name + ", all held"))
            return;
        // Offs in another order, some notes struck again while they fade, some offs repeated.
        for (std::uint8_t note : everyNoteShuffled(gen)) {
            t.NoteOff(note);
            // Multiples of 5 sound again after their off. Those that are also multiples of 7, such
            // as 35, get off, on, off and end up releasing; for 7 itself the second off is a mere
            // repeat.
            if (note % 5 == 0)
                t.NoteOn(note, 100);
            if (note % 7 == 0)
                t.NoteOff(note);
            if (note % 32 == 0 && !t.Render(block(gen), name + ", notes off"))
                return;
        }
        // Releases the notes struck again above. The loop stops short of 255 because 255 + 5 wraps
        // to 4 in eight bits, so a condition that let 255 in would never end; 255 gets its own
        // call.
        for (std::uint8_t note = 0; note < 255; note += 5)
            t.NoteOff(note);
        t.NoteOff(255);
        // 2205 samples are 50 ms at this rate, and every release has to be over by then for the
        // voice lists below to be empty.
        if (!t.Render(2205, name + ", releases end"))
            return;
        EXPECT_TRUE(t.fast->ActiveVoices().empty()) << name;
        EXPECT_TRUE(t.plain->ActiveVoices().empty()) << name;
        const auto after = t.fast->GenerateCarrier(64);
        EXPECT_EQ(after, std::vector<double>(64, 0.0)) << name;
    }
}

// A loud modulator of noise and a buzz, and a full-scale carrier.
struct Signals {
    std::vector<double> mod, car;
    explicit Signals(std::size_t n) : mod(n), car(n) {
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> noise(-1, 1);
        for (std::size_t i = 0; i < n; ++i) {
            mod[i] = 0.5 * noise(gen) + 0.5 * std::sin(0.05 * double(i));
            // The tanh keeps the carrier inside -1..1 however far the sum in its argument goes.
            car[i] = std::tanh(3 * std::sin(0.02 * double(i)) + 0.3 * noise(gen));
        }
    }
};

TEST(EngineInput, SetBandsTakesAnyIntegerAndTheVocoderKeepsWorking) {
    const Signals s(4096);
    for (const engine::Path path : {engine::Path::Fast, engine::Path::Plain}) {
        for (const int n : {INT_MIN, -1000, -1, 0, 1, 2, 3, 5, 31, 33, 100, 1000, INT_MAX}) {
            const std::string where = std::to_string(n) + " bands, path " +
                                      (path == engine::Path::Fast ? "fast" : "plain");
            auto v = engine::NewVocoder(Rate, path);
            v->SetBands(n);
            const int bands = v->NumBands();
            EXPECT_GE(bands, 0) << where;
            // With the check above, this pins zero and negative requests to exactly 0 bands. A
            // positive request may give fewer bands than asked for, but not more.
            EXPECT_LE(bands, std::max(n, 0)) << where;
            const auto out = v->Process(s.mod, s.car);
            ASSERT_EQ(out.size(), s.mod.size()) << where;
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double x) {
                return std::isfinite(x);
            })) << where;
            if (bands == 0)
                EXPECT_EQ(out, std::vector<double>(out.size(), 0.0)) << where;
            else
                EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.0) << where;
            // Back to a count the panel offers: as good as new.
            v->SetBands(16);
            auto fresh = engine::NewVocoder(Rate, path);
            // Exact equality with an untouched vocoder shows two things: 16 is the count a new one
            // starts with, and changing the count leaves nothing of the signal processed before.
            EXPECT_EQ(v->Process(s.mod, s.car), fresh->Process(s.mod, s.car)) << where;
        }
    }
}

TEST(EngineInput, EmptyAndNegativeLengthsChangeNothing) {
    for (const engine::Path path : {engine::Path::Fast, engine::Path::Plain}) {
        auto voices = engine::NewVoiceManager(carrier::NewCarrier("sawlead"), Rate, path);
        auto twin = engine::NewVoiceManager(carrier::NewCarrier("sawlead"), Rate, path);
        voices->NoteOn(60, 100);
        twin->NoteOn(60, 100);
        voices->GenerateCarrier(100);
        twin->GenerateCarrier(100);
        voices->NoteOff(60);
        twin->NoteOff(60);
        // These calls fall in the middle of the release, where a wrongly advanced envelope or
        // phase would show in the next block.
        for (const int n : {0, -1, -2048, INT_MIN})
            EXPECT_TRUE(voices->GenerateCarrier(n).empty()) << n;
        // The release and the phase did not move: both managers go on alike.
        EXPECT_EQ(voices->GenerateCarrier(3000), twin->GenerateCarrier(3000));

        const Signals s(100);
        auto v = engine::NewVocoder(Rate, path);
        auto vt = engine::NewVocoder(Rate, path);
        // An empty view into real samples, paired with a carrier that is not empty. The calls
        // below leave out either input or both, and the result is empty each time.
        vt->Process(std::span(s.mod).first(0), s.car);
        EXPECT_TRUE(v->Process({}, {}).empty());
        EXPECT_TRUE(v->Process(s.mod, {}).empty());
        EXPECT_TRUE(v->Process({}, s.car).empty());
        EXPECT_EQ(v->Process(s.mod, s.car), vt->Process(s.mod, s.car));
    }
}

// Splits n into pieces: empty ones, single samples, odd lengths and ones longer than a block.
std::vector<int> unevenPieces(int n) {
    // One round adds up to 7173. For 12288 samples the second round is cut short at the 4097, of
    // which 2551 are left, so the lengths always sum to n. The positive entries make the loop end.
    const std::vector<int> pattern{0, 1, 255, 0, 257, 2048, 3, 4097, 1, 0, 511};
    std::vector<int> pieces;
    for (std::size_t k = 0; n > 0; ++k) {
        const int len = std::min(pattern[k % pattern.size()], n);
        pieces.push_back(len);
        n -= len;
    }
    return pieces;
}

TEST(EngineInput, UnevenBlocksGiveTheSameSoundAsOneBlock) {
    constexpr int total = 3 * 4096;
    const Signals s(total);
    for (const engine::Path path : {engine::Path::Fast, engine::Path::Plain}) {
        auto whole = engine::NewVoiceManager(nullptr, Rate, path);
        auto pieces = engine::NewVoiceManager(nullptr, Rate, path);
        whole->SetCarriers(allCarriers());
        pieces->SetCarriers(allCarriers());
        for (const std::uint8_t note : {36, 60, 67, 100, 140, 200}) {
            whole->NoteOn(note, 90);
            pieces->NoteOn(note, 90);
        }
        const auto carrier = whole->GenerateCarrier(total);
        std::vector<double> joined;
        for (int len : unevenPieces(total)) {
            const auto part = pieces->GenerateCarrier(len);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(Disagreement(joined, carrier), "");

        auto v = engine::NewVocoder(Rate, path);
        auto vp = engine::NewVocoder(Rate, path);
        // Both vocoders get the carrier rendered in one go, not the joined one, so a difference
        // here can come only from how the vocoder handles its own block edges.
        const auto vocoded = v->Process(s.mod, carrier);
        std::vector<double> vjoined;
        std::size_t pos = 0;
        for (int len : unevenPieces(total)) {
            const auto part = vp->Process(std::span(s.mod).subspan(pos, std::size_t(len)),
                                          std::span(carrier).subspan(pos, std::size_t(len)));
            vjoined.insert(vjoined.end(), part.begin(), part.end());
            pos += std::size_t(len);
        }
        EXPECT_EQ(Disagreement(vjoined, vocoded), "");
    }
}

} // namespace
