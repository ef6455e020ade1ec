// SPDX-License-Identifier: GPL-3.0-or-later
// The fast path against the plain reference: same inputs, same block sizes, every sample within
// 1e-9 relative plus 1e-12 absolute, and every voice's phase bit for bit.
#include "carrier/timbre_simd.h"
#include "engine/vocoder.h"
#include "engine/voice.h"
#include "support/agreement.h"

#include <cmath>
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <map>
#include <random>

namespace {

constexpr double Rate = 44100;
constexpr size_t TwoSeconds = 2 * 44100;
constexpr size_t TenthSecond = 4410;

// Runs `body` with each instruction set compiled in and supported here (best first), then
// restores the normal choice.
template <class F> void forEachTarget(F body) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        body(std::string(carrier::simd::TargetName()));
    }
    hwy::SetSupportedTargetsForTest(0);
}

using engine::test::Disagreement;

// A voiced-sounding modulator: a buzz with a moving pitch plus noise, silent in a few stretches
// so that the followers attack and release.
std::vector<double> modulator(size_t n) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    std::vector<double> v(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        phase += (120 + 40 * std::sin(i * 2e-4)) / Rate;
        const bool silent = (i / 5000) % 4 == 3;
        v[i] = silent ? 0 : (2 * (phase - std::floor(phase)) - 1) * 0.6 + noise(gen);
    }
    return v;
}

// Feeds both inputs in blocks of `block` and joins the outputs.
std::vector<double> vocode(engine::Path path, int bands, const std::vector<double>& mod,
                           const std::vector<double>& car, size_t block) {
    auto v = engine::NewVocoder(Rate, path);
    v->SetBands(bands);
    std::vector<double> out;
    for (size_t pos = 0; pos < mod.size(); pos += block) {
        const size_t len = std::min(block, mod.size() - pos);
        auto part = v->Process(std::span(mod).subspan(pos, len), std::span(car).subspan(pos, len));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(FastPath, VocoderAgreesWithPlainForEveryBandCountAndBlockSize) {
    const auto mod = modulator(TwoSeconds);
    std::vector<double> car(TwoSeconds);
    for (size_t i = 0; i < car.size(); ++i)
        car[i] = 2 * std::fmod(i * 110.0 / Rate, 1.0) - 1 + 0.5 * std::sin(i * 0.3);
    struct Case {
        size_t block;
        size_t length;
    };
    for (const Case c : {Case{2048, TwoSeconds}, Case{7, TwoSeconds}, Case{1, TenthSecond}}) {
        const std::vector<double> m(mod.begin(), mod.begin() + c.length);
        const std::vector<double> k(car.begin(), car.begin() + c.length);
        // 5 and 13 leave part of a vector as padding.
        for (int bands : {4, 8, 16, 32, 5, 13}) {
            const auto plain = vocode(engine::Path::Plain, bands, m, k, c.block);
            EXPECT_EQ(Disagreement(vocode(engine::Path::Fast, bands, m, k, c.block), plain), "")
                << bands << " bands in blocks of " << c.block << " on "
                << carrier::simd::TargetName();
        }
    }
}

TEST(FastPath, VocoderAgreesOnEveryInstructionSet) {
    const auto mod = modulator(TenthSecond);
    std::vector<double> car(TenthSecond);
    for (size_t i = 0; i < car.size(); ++i)
        car[i] = std::sin(i * 0.05) + 0.3 * std::sin(i * 0.71);
    forEachTarget([&](const std::string& target) {
        for (int bands : {4, 8, 16, 32, 5, 13})
            for (size_t block : {2048, 7})
                EXPECT_EQ(Disagreement(vocode(engine::Path::Fast, bands, mod, car, block),
                                       vocode(engine::Path::Plain, bands, mod, car, block)),
                          "")
                    << bands << " bands in blocks of " << block << " on " << target;
    });
}

// What happens to the voices over a render: notes start, stop (some mid-release restarted)
// at sample times that fall inside blocks of any size.
struct NoteEvent {
    size_t at; // sample
    uint8_t note;
    uint8_t velocity; // 0: note off
};

std::vector<NoteEvent> score(int voices, size_t length) {
    std::vector<NoteEvent> events;
    for (int i = 0; i < voices; ++i) {
        // Lowest note 21 (27.5 Hz): the choir's formant arguments are largest at low notes.
        const auto note = static_cast<uint8_t>(21 + (i * 67) / std::max(voices - 1, 1));
        const size_t on = (i * 977) % (length / 4);
        events.push_back({on, note, static_cast<uint8_t>(40 + (i * 29) % 88)});
        if (i % 3 != 2)
            events.push_back({on + length / 3 + i * 1013 % 4000, note, 0});
        if (i % 3 == 1) // restarted while it fades out
            events.push_back({on + length / 3 + i * 1013 % 4000 + 1500, note, 90});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.at < b.at; });
    return events;
}

void apply(engine::VoiceManager& m, const NoteEvent& e) {
    if (e.velocity == 0)
        m.NoteOff(e.note);
    else
        m.NoteOn(e.note, e.velocity);
}

// Empty when both managers hold the same voices with bit-identical state, else the first
// difference.
std::string voiceDifference(const engine::VoiceManager& fast, const engine::VoiceManager& plain) {
    const auto f = fast.ActiveVoices();
    const auto p = plain.ActiveVoices();
    if (f.size() != p.size())
        return std::to_string(f.size()) + " voices against " + std::to_string(p.size());
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i].Note() != p[i].Note() || f[i].Phase() != p[i].Phase() ||
            f[i].ReleasePos() != p[i].ReleasePos() || f[i].Envelope() != p[i].Envelope() ||
            f[i].Releasing() != p[i].Releasing())
            return "voice of note " + std::to_string(p[i].Note());
    }
    return {};
}

struct Render {
    std::vector<double> fast, plain;
    std::string voices; // the first block after which the voices differed
};

// Renders `length` samples from both managers in blocks, applying each event before the block
// in which it falls, and compares their voices after every block.
Render playBoth(engine::VoiceManager& fast, engine::VoiceManager& plain,
                const std::vector<NoteEvent>& events, size_t length, size_t block) {
    Render r;
    size_t next = 0;
    for (size_t pos = 0; pos < length; pos += block) {
        const size_t len = std::min(block, length - pos);
        for (; next < events.size() && events[next].at < pos + len; ++next) {
            apply(fast, events[next]);
            apply(plain, events[next]);
        }
        auto f = fast.GenerateCarrier(static_cast<int>(len));
        auto p = plain.GenerateCarrier(static_cast<int>(len));
        r.fast.insert(r.fast.end(), f.begin(), f.end());
        r.plain.insert(r.plain.end(), p.begin(), p.end());
        if (r.voices.empty()) {
            const std::string diff = voiceDifference(fast, plain);
            if (!diff.empty())
                r.voices = diff + " after the block at " + std::to_string(pos);
        }
    }
    return r;
}

engine::CarrierList carriers(const std::vector<std::string>& names) {
    engine::CarrierList list;
    for (const auto& name : names)
        list.push_back(carrier::NewCarrier(name));
    return list;
}

// Every timbre alone at 4 voices, all six at 1, 8 and 32, rendered by both paths in blocks of
// `block` over `length` samples of the score.
void expectCarriersAgree(size_t block, size_t length) {
    struct Case {
        std::vector<std::string> timbres;
        int voices;
    };
    std::vector<Case> cases;
    for (const auto& name : carrier::PresetNames())
        cases.push_back({{name}, 4});
    for (int voices : {1, 8, 32})
        cases.push_back({carrier::PresetNames(), voices});
    for (const auto& c : cases) {
        auto fast = engine::NewVoiceManager(nullptr, Rate, engine::Path::Fast);
        auto plain = engine::NewVoiceManager(nullptr, Rate, engine::Path::Plain);
        fast->SetCarriers(carriers(c.timbres));
        plain->SetCarriers(carriers(c.timbres));
        const Render r = playBoth(*fast, *plain, score(c.voices, length), length, block);
        const std::string where = (c.timbres.size() == 1 ? c.timbres[0] : "all six") + ", " +
                                  std::to_string(c.voices) + " voices on " +
                                  std::string(carrier::simd::TargetName());
        EXPECT_EQ(Disagreement(r.fast, r.plain), "") << where;
        EXPECT_EQ(r.voices, "") << where;
    }
}

TEST(FastPath, CarrierAgreesWithPlainInBlocksOf2048) {
    expectCarriersAgree(2048, TwoSeconds);
}

TEST(FastPath, CarrierAgreesWithPlainInBlocksOf7) {
    expectCarriersAgree(7, TwoSeconds);
}

TEST(FastPath, CarrierAgreesWithPlainSampleBySample) {
    expectCarriersAgree(1, TenthSecond);
}

// Records every phase it is asked for, per note frequency, and sounds nothing.
struct PhaseRecorder final : carrier::Carrier {
    mutable std::map<double, std::vector<double>> phases;
    double GenerateSample(double freq, double phase) const override {
        phases[freq].push_back(phase);
        return 0;
    }
};

TEST(FastPath, PhasesAreTheSequentialSumsBitForBit) {
    // At four times A4's frequency, A4 steps exactly a quarter cycle and lands on 1.0 exactly,
    // where it must stay for one sample; the other notes wrap at inexact sums. Five voices: one
    // more than a vector of four.
    const double quarterRate = 4 * engine::MidiNoteToFreq(69);
    const std::vector<uint8_t> notes{69, 70, 45, 81, 30};
    forEachTarget([&](const std::string& target) {
        for (size_t block : {7, 2048}) {
            auto recorder = std::make_shared<PhaseRecorder>();
            auto m = engine::NewVoiceManager(recorder, quarterRate, engine::Path::Fast);
            for (uint8_t note : notes)
                m->NoteOn(note, 100);
            for (size_t done = 0; done < 3000; done += block)
                m->GenerateCarrier(static_cast<int>(block));
            for (uint8_t note : notes) {
                const double freq = engine::MidiNoteToFreq(note);
                const auto& got = recorder->phases[freq];
                std::vector<double> expected;
                double phase = 0;
                while (expected.size() < (3000 + block - 1) / block * block) {
                    expected.push_back(phase);
                    phase += freq / quarterRate;
                    if (phase > 1)
                        phase -= 1;
                }
                EXPECT_EQ(got, expected) << "note " << int(note) << " on " << target;
            }
            EXPECT_EQ(recorder->phases[engine::MidiNoteToFreq(69)][4], 1.0);
        }
    });
}

TEST(FastPath, CarrierAgreesOnEveryInstructionSet) {
    const auto events = score(8, TenthSecond);
    forEachTarget([&](const std::string& target) {
        for (size_t block : {2048, 7}) {
            auto fast = engine::NewVoiceManager(nullptr, Rate, engine::Path::Fast);
            auto plain = engine::NewVoiceManager(nullptr, Rate, engine::Path::Plain);
            fast->SetCarriers(carriers(carrier::PresetNames()));
            plain->SetCarriers(carriers(carrier::PresetNames()));
            const Render r = playBoth(*fast, *plain, events, TenthSecond, block);
            EXPECT_EQ(Disagreement(r.fast, r.plain), "")
                << "blocks of " << block << " on " << target;
            EXPECT_EQ(r.voices, "") << "blocks of " << block << " on " << target;
        }
    });
}

TEST(FastPath, PreviewIsExactlyTheNextBlock) {
    auto m = engine::NewVoiceManager(nullptr, Rate, engine::Path::Fast);
    m->SetCarriers(carriers(carrier::PresetNames()));
    for (uint8_t note : {40, 52, 59, 64, 71})
        m->NoteOn(note, 100);
    m->GenerateCarrier(500);
    m->NoteOff(52);
    m->GenerateCarrier(1000);
    for (int n : {2048, 7, 300}) {
        const auto preview = m->PreviewCarrier(n);
        EXPECT_EQ(preview, m->GenerateCarrier(n)) << n;
    }
}

} // namespace
