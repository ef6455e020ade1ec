// SPDX-License-Identifier: GPL-3.0-or-later
// The real-time core: the same events give the same samples at every block size, whichever way
// they arrive, and it sounds like the plain voice manager and vocoder wherever the block rule of
// those and the core's sample rule agree.
#include "engine/vocoder_core.h"

#include "carrier/carrier.h"
#include "engine/vocoder.h"
#include "engine/voice.h"
#include "support/agreement.h"
#include "support/speech_like.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <thread>

namespace {

using engine::CoreEvent;
using engine::CoreMix;
using engine::VocoderCore;
using engine::test::Correlation;
using engine::test::Disagreement;
using Type = CoreEvent::Type;

constexpr double Rate = 44100;

std::vector<double> speechLike(std::size_t n) {
    return engine::test::SpeechLike(n, Rate, {110, 30, 3e-4, 0.25, 3000, 5, 5});
}

CoreEvent bands(int n, std::int64_t t) {
    return CoreEvent::Make(Type::Bands, n, 0, t);
}
CoreEvent carriers(int mask, std::int64_t t) {
    return CoreEvent::Make(Type::Carriers, mask, 0, t);
}

// Notes that start and end anywhere, releases that end inside blocks while chords sound, a
// carrier and a band change, the pedal and a bend: times in samples from the start.
std::vector<CoreEvent> busyScript() {
    return {
        CoreEvent::NoteOn(48, 100, 0),
        CoreEvent::NoteOn(52, 90, 17),
        CoreEvent::NoteOn(55, 127, 1500),
        CoreEvent::NoteOff(52, 2100),
        carriers(0b100101, 3001),
        CoreEvent::NoteOn(60, 64, 3333),
        CoreEvent::Make(Type::Sustain, 1, 0, 4000),
        CoreEvent::NoteOff(48, 4100),
        CoreEvent::NoteOn(52, 70, 4500),
        bands(32, 5000),
        CoreEvent::Make(Type::PitchBend, 0, 1.5, 5500),
        CoreEvent::Make(Type::Sustain, 0, 0, 6000),
        CoreEvent::NoteOff(55, 7000),
        CoreEvent::Make(Type::PitchBend, 0, 0, 7100),
        CoreEvent::NoteOff(60, 7200),
        CoreEvent::Make(Type::ReleaseAll, 0, 0, 9000),
        CoreEvent::NoteOn(200, 100, 9500),
        CoreEvent::Make(Type::SoundOff, 0, 0, 11000),
        CoreEvent::NoteOn(36, 100, 11001),
    };
}

constexpr CoreMix TestMix{0.8, 0.6, 1.3};

// Renders the script in blocks of `block`, each block given its own events as offsets; in
// stereo, the left channel and then the right.
std::vector<double> renderWithLists(const std::vector<CoreEvent>& script,
                                    const std::vector<double>& mod, std::size_t block, int maxBlock,
                                    const engine::SoundOptions& sound = {}, bool stereo = false) {
    auto core = std::make_unique<VocoderCore>();
    core->Prepare(Rate, maxBlock, VocoderCore::PanelBandCounts, 16, sound);
    std::vector<double> out(mod.size() * (stereo ? 2 : 1));
    const std::span left = std::span(out).first(mod.size());
    const std::span right = std::span(out).last(mod.size());
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < mod.size(); pos += block) {
        const std::size_t len = std::min(block, mod.size() - pos);
        std::vector<CoreEvent> mine;
        for (; next < script.size() && script[next].time < std::int64_t(pos + len); ++next) {
            mine.push_back(script[next]);
            mine.back().time -= std::int64_t(pos);
        }
        if (stereo)
            core->ProcessStereo(left.subspan(pos, len), right.subspan(pos, len),
                                std::span(mod).subspan(pos, len), TestMix, mine);
        else
            core->Process(left.subspan(pos, len), std::span(mod).subspan(pos, len), TestMix, mine);
    }
    return out;
}

// The same script sent ahead of time through an inbox, stamped on the core's clock.
std::vector<double> renderWithInbox(const std::vector<CoreEvent>& script,
                                    const std::vector<double>& mod, std::size_t block) {
    auto core = std::make_unique<VocoderCore>();
    core->Prepare(Rate, int(block));
    for (const CoreEvent& e : script)
        EXPECT_TRUE(core->Send(VocoderCore::Producer::Midi, e));
    std::vector<double> out(mod.size());
    for (std::size_t pos = 0; pos < mod.size(); pos += block) {
        const std::size_t len = std::min(block, mod.size() - pos);
        core->Process(std::span(out).subspan(pos, len), std::span(mod).subspan(pos, len), TestMix);
    }
    return out;
}

TEST(VocoderCore, SoundDoesNotDependOnTheBlockSize) {
    const std::vector<double> mod = speechLike(3 * 4096 + 777);
    const std::vector<CoreEvent> script = busyScript();
    const std::vector<double> one = renderWithLists(script, mod, 1, 1);
    double peak = 0;
    for (double s : one)
        peak = std::max(peak, std::abs(s));
    ASSERT_GT(peak, 0.05) << "the script must sound";
    struct Case {
        std::size_t block;
        int maxBlock;
    };
    for (const Case c : {Case{16, 16}, Case{128, 128}, Case{1000, 1000}, Case{2048, 2048},
                         Case{4096, 4096}, Case{4096, 128}, Case{777, 2048}}) {
        EXPECT_EQ(Disagreement(renderWithLists(script, mod, c.block, c.maxBlock), one), "")
            << "blocks of " << c.block << ", prepared for " << c.maxBlock;
    }
    for (std::size_t block : {1u, 128u, 2048u})
        EXPECT_EQ(Disagreement(renderWithInbox(script, mod, block), one), "")
            << "inbox, blocks of " << block;
}

// The options' glides, filters and coefficients advance sample by sample too, changed while
// notes sound.
TEST(VocoderCore, SoundOptionsDoNotDependOnTheBlockSize) {
    const std::vector<double> mod = speechLike(3 * 4096 + 777);
    std::vector<CoreEvent> script = busyScript();
    engine::SoundOptions changed{30, 1, 60, false, 1, -7};
    changed.decayMs = 40;
    changed.sustain = 0.6;
    changed.releaseMs = 120;
    changed.brightness = 0.4;
    changed.resonance = 0.6;
    changed.detuneCents = 12;
    changed.glideMs = 30;
    changed.vibratoHz = 6.5;
    changed.vibratoCents = 20;
    changed.bendRange = 7;
    for (const CoreEvent& e : CoreEvent::Sound(changed, 2500))
        script.push_back(e);
    script.push_back(CoreEvent::Make(Type::Level, 1, 0, 6100));
    script.push_back(CoreEvent::Make(Type::Unvoiced, 0, 0, 8000));
    script.push_back(CoreEvent::Make(Type::BandStages, 2, 0, 9000));
    script.push_back(CoreEvent::Make(Type::Envelope, 0, 0, 10000));
    script.push_back(CoreEvent::Make(Type::Gate, 0, -45, 1200));
    script.push_back(CoreEvent::Make(Type::VoiceHighpass, 1, 0, 2000));
    script.push_back(CoreEvent::Make(Type::Freeze, 1, 0, 3500));
    script.push_back(CoreEvent::Make(Type::Freeze, 0, 0, 7777));
    script.push_back(CoreEvent::Make(Type::Gate, 0, -20, 9100));
    script.push_back(CoreEvent::Make(Type::VoiceHighpass, 0, 0, 11000));
    script.push_back(CoreEvent::Make(Type::ModWheel, 0, 0.8, 3100));
    script.push_back(CoreEvent::Make(Type::Bands, 8, 0, 3900)); // while frozen
    script.push_back(CoreEvent::Make(Type::Brightness, 0, 1, 6500));
    script.push_back(CoreEvent::Make(Type::Resonance, 0, 0.9, 6600));
    script.push_back(CoreEvent::Make(Type::Brightness, 0, 0.2, 7300));
    script.push_back(CoreEvent::Make(Type::Detune, 0, 0, 8300));
    script.push_back(CoreEvent::Make(Type::GlideTime, 0, 0, 9400));
    script.push_back(CoreEvent::Make(Type::VibratoRate, 0, 3, 9600));
    script.push_back(CoreEvent::Make(Type::VibratoDepth, 0, 0, 10500));
    script.push_back(CoreEvent::Make(Type::ModWheel, 0, 0, 10600));
    script.push_back(CoreEvent::Make(Type::BendRange, 12, 0, 10700));
    std::stable_sort(script.begin(), script.end(),
                     [](const CoreEvent& a, const CoreEvent& b) { return a.time < b.time; });
    const engine::SoundOptions start = engine::SoundOptions::Clarity();
    const std::vector<double> one = renderWithLists(script, mod, 1, 1, start);
    ASSERT_NE(Disagreement(one, renderWithLists(busyScript(), mod, 1, 1)), "");
    for (std::size_t block : {7u, 128u, 1000u, 4096u})
        EXPECT_EQ(Disagreement(renderWithLists(script, mod, block, int(block), start), one), "")
            << "blocks of " << block;
}

// The stereo field's width and ensemble move sample by sample, while the side's bank follows
// band count and stage changes.
TEST(VocoderCore, StereoDoesNotDependOnTheBlockSize) {
    const std::vector<double> mod = speechLike(3 * 4096 + 777);
    std::vector<CoreEvent> script = busyScript();
    const CoreEvent field[] = {
        CoreEvent::Make(Type::Width, 0, 0.7, 900), CoreEvent::Make(Type::Ensemble, 0, 1, 2600),
        CoreEvent::Make(Type::Level, 1, 0, 4200),  CoreEvent::Make(Type::BandStages, 3, 0, 6500),
        CoreEvent::Make(Type::Width, 0, 0, 8000),  CoreEvent::Make(Type::Width, 0, 1, 10500),
    };
    script.insert(script.end(), std::begin(field), std::end(field));
    std::stable_sort(script.begin(), script.end(),
                     [](const CoreEvent& a, const CoreEvent& b) { return a.time < b.time; });
    const std::vector<double> one = renderWithLists(script, mod, 1, 1, {}, true);
    const std::vector<double> left(one.begin(), one.begin() + std::ptrdiff_t(mod.size()));
    const std::vector<double> right(one.end() - std::ptrdiff_t(mod.size()), one.end());
    ASSERT_NE(Disagreement(left, right), "") << "the script must spread";
    for (std::size_t block : {7u, 128u, 1000u, 4096u})
        EXPECT_EQ(Disagreement(renderWithLists(script, mod, block, int(block), {}, true), one), "")
            << "blocks of " << block;
}

double rmsDb(std::span<const double> x) {
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return 10 * std::log10(sum / double(x.size()) + 1e-30);
}

std::vector<double> renderNotes(const std::vector<CoreEvent>& events, std::size_t n,
                                const engine::SoundOptions& sound, std::span<const double> mod = {},
                                CoreMix mix = CoreMix{1, 0, 1}, int bands = 16) {
    // Only the band count it plays, as the renderer prepares it.
    auto core = std::make_unique<VocoderCore>();
    const int only[] = {bands};
    core->Prepare(Rate, 4096, only, bands, sound);
    std::vector<double> out(n);
    core->Process(out, mod.empty() ? mod : mod.first(n), mix, events);
    return out;
}

double largestStep(std::span<const double> x) {
    double step = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

// RMS levels, in dB, of `x` through band-passes at a few centres, over consecutive windows.
std::vector<std::vector<double>> bandLevels(std::span<const double> x, std::size_t window) {
    std::vector<std::vector<double>> levels;
    for (double centre : {300.0, 1000.0, 3000.0}) {
        auto f = engine::NewBandPassFilter(centre, centre / 2, Rate);
        std::vector<double> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = f.Process(x[i]);
        auto& row = levels.emplace_back();
        for (std::size_t at = window; at + window <= y.size(); at += window)
            row.push_back(rmsDb(std::span(y).subspan(at, window)));
    }
    return levels;
}

double spreadDb(const std::vector<std::vector<double>>& levels) {
    double spread = 0;
    for (const auto& row : levels)
        spread = std::max(spread, *std::max_element(row.begin(), row.end()) -
                                      *std::min_element(row.begin(), row.end()));
    return spread;
}

// Frozen, a held chord keeps saying the last vowel whatever the voice does; thawed, it follows
// again without a step.
TEST(VocoderCore, FreezeHoldsTheBandLevelsAndThawsWithoutAStep) {
    const std::size_t n = 3 * std::size_t(Rate);
    const std::vector<double> mod = speechLike(n);
    const std::int64_t on = std::int64_t(Rate / 2), off = std::int64_t(2 * Rate);
    // Octaves, whose harmonics coincide: a tempered chord's near-unisons beat by themselves.
    const std::vector<CoreEvent> chord = {CoreEvent::NoteOn(36, 100, 0),
                                          CoreEvent::NoteOn(48, 100, 0),
                                          CoreEvent::NoteOn(60, 100, 0)};
    std::vector<CoreEvent> frozen = chord;
    frozen.push_back(CoreEvent::Make(Type::Freeze, 1, 0, on));
    frozen.push_back(CoreEvent::Make(Type::Freeze, 0, 0, off));
    const CoreMix vocoded{1, 1, 1};
    const auto live = renderNotes(chord, n, {}, mod, vocoded);
    const auto held = renderNotes(frozen, n, {}, mod, vocoded);
    const std::size_t window = 2048;
    const auto during = [&](const std::vector<double>& x) {
        return std::span(x).subspan(std::size_t(on), std::size_t(off - on));
    };
    EXPECT_GT(spreadDb(bandLevels(during(live), window)), 6) << "the voice must move the bands";
    EXPECT_LT(spreadDb(bandLevels(during(held), window)), 1);
    const auto part = [](const std::vector<double>& x, std::size_t from, std::size_t len) {
        return std::vector<double>(x.begin() + std::ptrdiff_t(from),
                                   x.begin() + std::ptrdiff_t(std::min(from + len, x.size())));
    };
    EXPECT_EQ(Disagreement(part(held, 0, std::size_t(on)), part(live, 0, std::size_t(on))), "");
    // The largest step around the thaw is no larger than the live sound's own.
    const auto thaw = std::span(held).subspan(std::size_t(off) - 64, 4096);
    EXPECT_LE(largestStep(thaw), largestStep(live));
    EXPECT_GT(spreadDb(bandLevels(std::span(held).subspan(std::size_t(off)), window)), 6)
        << "thawed, the bands follow the voice again";
}

// Phrases with room noise at -50 dBFS between them: with the gate at -40 dBFS the vocoded sound
// between phrases falls below -70 dBFS; without it the noise keeps the bands open.
TEST(VocoderCore, GateLeavesTheBandsClosedBetweenPhrases) {
    const std::size_t phrase = std::size_t(Rate / 2), gap = std::size_t(Rate);
    std::vector<double> mod =
        engine::test::SpeechLike(2 * phrase + gap, Rate, {140, 30, 3e-4, 0.1, phrase, 1000, 3});
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0, std::pow(10.0, -50 / 20.0));
    for (std::size_t i = phrase; i < phrase + gap; ++i)
        mod[i] = noise(gen);
    const std::vector<CoreEvent> chord = {CoreEvent::NoteOn(48, 100, 0),
                                          CoreEvent::NoteOn(55, 100, 0)};
    struct Case {
        double gateDb;
        bool quiet;
    };
    for (const Case c : {Case{-40, true}, Case{engine::SoundOptions::GateOffDb, false}}) {
        engine::SoundOptions o;
        o.gateDb = c.gateDb;
        const auto out = renderNotes(chord, mod.size(), o, mod, CoreMix{1, 1, 1});
        const double during = rmsDb(std::span(out).first(phrase).subspan(phrase / 2));
        const double between = rmsDb(std::span(out).subspan(phrase + gap / 2, gap / 2));
        EXPECT_GT(during, -30) << c.gateDb;
        if (c.quiet)
            EXPECT_LT(between, -70) << c.gateDb;
        else
            EXPECT_GT(between, -70) << c.gateDb;
    }
}

// Rumble below the lowest band still opens it; the voice's high-pass takes most of it away.
TEST(VocoderCore, VoiceHighpassCutsRumble) {
    std::vector<double> mod(std::size_t(Rate), 0.0);
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = 0.5 * std::sin(2 * std::numbers::pi * 40 * double(i) / Rate);
    const std::vector<CoreEvent> chord = {CoreEvent::NoteOn(36, 100, 0)};
    engine::SoundOptions on;
    on.voiceHighpass = true;
    const auto plain = renderNotes(chord, mod.size(), {}, mod, CoreMix{1, 1, 1});
    const auto cut = renderNotes(chord, mod.size(), on, mod, CoreMix{1, 1, 1});
    const auto tail = [](const std::vector<double>& x) {
        return std::span(x).subspan(x.size() / 2);
    };
    EXPECT_LT(rmsDb(tail(cut)), rmsDb(tail(plain)) - 12);
}

// A held note rises, decays to its sustain level and, released, falls to silence over the
// release time, ending on its last sample; the default shape is the plain attack and release.
TEST(VocoderCore, VoicesFollowTheirEnvelope) {
    struct Case {
        double attackMs, decayMs, sustain, releaseMs;
    };
    for (const Case c : {Case{0, 0, 1, 50}, Case{10, 100, 0.5, 200}, Case{0, 0, 0.25, 10},
                         Case{5, 20, 1, 500}, Case{0, 40, 0, 50}}) {
        engine::SoundOptions o;
        o.attackMs = c.attackMs;
        o.decayMs = c.decayMs;
        o.sustain = c.sustain;
        o.releaseMs = c.releaseMs;
        auto core = std::make_unique<VocoderCore>();
        const int only[] = {16};
        core->Prepare(Rate, 4096, only, 16, o);
        const std::int64_t off = std::int64_t(0.3 * Rate);
        const std::int64_t release = std::lround(c.releaseMs / 1000 * Rate);
        const std::vector<CoreEvent> events = {CoreEvent::NoteOn(60, 127, 0),
                                               CoreEvent::NoteOff(60, off)};
        std::int64_t done = 0;
        std::vector<double> out(std::size_t(off + release) + 10);
        // Renders up to (not including) sample `until` and returns the voices then.
        auto upTo = [&](std::int64_t until) {
            std::vector<CoreEvent> due;
            for (CoreEvent e : events)
                if (e.time >= done && e.time < until) {
                    e.time -= done;
                    due.push_back(e);
                }
            core->Process(std::span(out).subspan(std::size_t(done), std::size_t(until - done)), {},
                          CoreMix{1, 0, 1}, due);
            done = until;
            return core->ActiveVoices();
        };
        const std::string name = std::to_string(c.decayMs) + " ms to " + std::to_string(c.sustain);
        auto held = upTo(off);
        ASSERT_EQ(held.size(), 1u) << name;
        EXPECT_DOUBLE_EQ(held[0].Envelope(), c.sustain) << name;
        auto half = upTo(off + release / 2 + 1);
        ASSERT_EQ(half.size(), 1u) << name;
        EXPECT_NEAR(half[0].Envelope(), c.sustain * (1 - double(release / 2) / double(release)),
                    1e-12)
            << name;
        EXPECT_EQ(upTo(off + release - 1).size(), 1u) << name;
        EXPECT_TRUE(upTo(off + release).empty()) << name;
    }
}

TEST(VocoderCore, AttackStartsEveryTimbreFromSilenceWithoutAStep) {
    const engine::SoundOptions attack{5, 5, 20, false, 0, 0};
    const std::size_t rise = 5 * 44; // 5 ms
    const std::vector<std::string> names = carrier::PresetNames();
    for (std::size_t t = 0; t < names.size(); ++t) {
        const std::vector<CoreEvent> events = {carriers(1 << t, 0), CoreEvent::NoteOn(60, 127, 0)};
        const std::vector<double> soft = renderNotes(events, 8192, attack);
        const std::vector<double> hard = renderNotes(events, 8192, {});
        const double steady = largestStep(std::span(soft).subspan(4096));
        EXPECT_LE(std::abs(soft[0]), 0.01) << names[t];
        EXPECT_LE(largestStep(std::span(soft).first(rise)), steady) << names[t];
        // Without the option a note starts at full gain; with it, it ends up there.
        EXPECT_EQ(
            Disagreement({soft.begin() + 4096, soft.end()}, {hard.begin() + 4096, hard.end()}), "")
            << names[t];
    }
}

TEST(VocoderCore, ScaleGlidesWhenAThirdVoiceJoins) {
    struct Case {
        double attackMs;
        int leastSamples; // the first two voices' scale moves over at least this many samples
        int mostSamples;
    };
    for (const Case c : {Case{0, 1, 1}, Case{5, 88, 221}, Case{20, 800, 883}}) {
        auto core = std::make_unique<VocoderCore>();
        core->Prepare(Rate, 64, VocoderCore::PanelBandCounts, 16, {c.attackMs, 5, 20, false, 0, 0});
        std::vector<double> out(64);
        const std::vector<CoreEvent> two = {CoreEvent::NoteOn(48, 100, 0),
                                            CoreEvent::NoteOn(55, 100, 0)};
        core->Process(out, {}, CoreMix{}, two);
        EXPECT_DOUBLE_EQ(core->Snapshot().scale.now, 1 / std::sqrt(2.0)) << c.attackMs;
        const std::vector<CoreEvent> third = {CoreEvent::NoteOn(60, 100, 0)};
        std::vector<double> one(1);
        int moving = 0;
        for (int i = 0; i < 2000; ++i) {
            core->Process(one, {}, CoreMix{}, i == 0 ? third : std::vector<CoreEvent>{});
            if (core->Snapshot().scale.now != 1 / std::sqrt(3.0))
                moving = i + 1;
        }
        EXPECT_GE(moving + 1, c.leastSamples) << c.attackMs;
        EXPECT_LE(moving + 1, c.mostSamples) << c.attackMs;
    }
}

TEST(VocoderCore, AutomaticLevelHoldsLoudnessAcrossBandCountsAndVoiceMix) {
    // A voice near -25 dBFS RMS on a held chord: band counts and the plain carrier within 3 dB.
    std::vector<double> mod = speechLike(44100);
    const double scale = 0.056 / std::pow(10, rmsDb(mod) / 20);
    for (double& m : mod)
        m *= scale;
    const std::vector<CoreEvent> chord = {CoreEvent::NoteOn(48, 100, 0),
                                          CoreEvent::NoteOn(52, 100, 0),
                                          CoreEvent::NoteOn(55, 100, 0)};
    // Alone, within 3 dB of the plain carrier; with the unvoiced path at full (a voice this noisy
    // is louder then), still within 3 dB of its own level at 16 bands at every band count.
    for (const engine::SoundOptions& level :
         {engine::SoundOptions{0, 5, 20, true, 0, 0}, engine::SoundOptions{0, 5, 20, true, 1, 0}}) {
        const double plain = rmsDb(renderNotes(chord, mod.size(), level, mod, CoreMix{1, 0, 1}));
        const double at16 = rmsDb(renderNotes(chord, mod.size(), level, mod, CoreMix{1, 1, 1}));
        for (int bands : {4, 8, 16, 32}) {
            const std::vector<double> out =
                renderNotes(chord, mod.size(), level, mod, CoreMix{1, 1, 1}, bands);
            EXPECT_NEAR(rmsDb(out), level.unvoiced == 0 ? plain : at16, 3)
                << bands << " bands, unvoiced " << level.unvoiced;
            EXPECT_LT(*std::max_element(out.begin(), out.end()), 1) << bands;
            const std::vector<double> fixed =
                renderNotes(chord, mod.size(), {}, mod, CoreMix{1, 1, 1}, bands);
            if (bands == 4) {
                EXPECT_LT(rmsDb(fixed), plain - 10) << "without it, 4 bands are far quieter";
            }
        }
    }
}

TEST(VocoderCore, TheVoiceItselfPassesOnlyThroughTheUnvoicedPath) {
    // No note: the vocoded part is silent, so whatever sounds is the voice's own waveform.
    const std::vector<double> mod = speechLike(8192);
    struct Case {
        engine::SoundOptions sound;
        bool heard;
    };
    const Case cases[] = {
        {{}, false},
        {{5, 1, 100, true, 0, 7}, false},
        {{0, 5, 20, false, 0.5, 0}, true},
        {engine::SoundOptions::Clarity(), true},
    };
    for (const Case& c : cases) {
        const std::vector<double> out = renderNotes({}, mod.size(), c.sound, mod, CoreMix{1, 1, 1});
        const double loudest = std::abs(*std::max_element(
            out.begin(), out.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
        EXPECT_EQ(loudest > 1e-4, c.heard) << c.sound.unvoiced << " " << loudest;
        // And none of it at voice mix 0.
        const std::vector<double> dry = renderNotes({}, mod.size(), c.sound, mod, CoreMix{1, 0, 1});
        EXPECT_EQ(*std::max_element(dry.begin(), dry.end()), 0.0);
    }
}

TEST(VocoderCore, BandStagesChangeWhileTheVoiceSoundsWithoutAClick) {
    // A steady voice of three tones on a held chord; the stages change at three times. Around
    // each change no step between samples may exceed the largest step of the steady sound on
    // either side of it by more than the envelopes' settling adds (some 5%); a stage that joined
    // from silence at once stepped 2 to 4 times as far.
    std::vector<double> mod(44100);
    for (std::size_t i = 0; i < mod.size(); ++i)
        for (const double hz : {300.0, 1000.0, 3000.0})
            mod[i] += 0.1 * std::sin(2 * std::numbers::pi * hz * double(i) / Rate);
    const std::int64_t changes[] = {12000, 24000, 36000};
    const std::vector<CoreEvent> events = {
        CoreEvent::NoteOn(48, 100, 0),
        CoreEvent::NoteOn(52, 100, 0),
        CoreEvent::NoteOn(55, 100, 0),
        CoreEvent::Make(Type::BandStages, 3, 0, changes[0]),
        CoreEvent::Make(Type::BandStages, 2, 0, changes[1]),
        CoreEvent::Make(Type::BandStages, 1, 0, changes[2]),
    };
    for (const bool levelAuto : {false, true}) {
        const std::vector<double> out =
            renderNotes(events, mod.size(), {0, 5, 20, levelAuto, 0, 0}, mod, CoreMix{1, 1, 1});
        for (const std::int64_t at : changes) {
            const std::size_t t = std::size_t(at);
            const double before = largestStep(std::span(out).subspan(t - 4000, 4000));
            const double after = largestStep(std::span(out).subspan(t + 3000, 4000));
            EXPECT_LE(largestStep(std::span(out).subspan(t - 1, 3001)),
                      1.25 * std::max(before, after))
                << "stages changed at " << at << ", level auto " << levelAuto;
        }
    }
}

// Power of x at hz, by correlation with a complex tone.
double powerAt(std::span<const double> x, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * hz * double(i) / Rate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return re * re + im * im;
}

TEST(VocoderCore, FormantShiftMovesTheVoicesPeakByItsInterval) {
    // A voice that is a 1 kHz tone on a broad chord: against the unshifted output, 1 kHz loses
    // and the place that gains the most is the shifted one.
    std::vector<double> mod(16384);
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = 0.3 * std::sin(2 * std::numbers::pi * 1000 * double(i) / Rate);
    const std::vector<CoreEvent> chord = {carriers(0b111111, 0), CoreEvent::NoteOn(36, 100, 0),
                                          CoreEvent::NoteOn(43, 100, 0)};
    // Hann-windowed power over sixths of an octave, centred 1/72 octave apart from 2 octaves
    // below 1 kHz to 2 above, so that the chord's harmonics count wherever they fall and the
    // window's leakage does not reach from one place to the next.
    constexpr int steps = 144, sixth = 6;
    auto regions = [](std::span<const double> x) {
        std::vector<double> hann(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            hann[i] =
                x[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(x.size())));
        std::vector<double> power, sums;
        for (int k = -steps; k <= steps; ++k)
            power.push_back(powerAt(hann, 1000 * std::exp2(k / 72.0)));
        for (std::size_t k = sixth; k + sixth < power.size(); ++k)
            sums.push_back(std::accumulate(power.begin() + std::ptrdiff_t(k - sixth),
                                           power.begin() + std::ptrdiff_t(k + sixth + 1), 0.0));
        return sums; // sums[i] is centred at (i + sixth - steps) / 72 octaves
    };
    const std::vector<double> unshifted =
        renderNotes(chord, mod.size(), {}, mod, CoreMix{1, 1, 1}, 32);
    const std::vector<double> plain = regions(std::span(unshifted).subspan(8192));
    for (const double shift : {-12.0, -7.0, -3.0, 3.0, 7.0, 12.0}) {
        const std::vector<double> out =
            renderNotes(chord, mod.size(), {0, 5, 20, false, 0, shift}, mod, CoreMix{1, 1, 1}, 32);
        const std::vector<double> shifted = regions(std::span(out).subspan(8192));
        std::size_t gains = 0;
        for (std::size_t i = 1; i < shifted.size(); ++i)
            if (shifted[i] / plain[i] > shifted[gains] / plain[gains])
                gains = i;
        // The bands' skirts are broad, so the unshifted output falls off past the moved place
        // and the gain peaks a little beyond it: at most a quarter of an octave, never short.
        const double beyond =
            (double(int(gains) + sixth - steps) / 72 - shift / 12) * (shift > 0 ? 1 : -1);
        EXPECT_GE(beyond, 0) << shift;
        EXPECT_LE(beyond, 0.25) << shift;
        const std::size_t home = steps - sixth;
        EXPECT_LT(shifted[home], plain[home] / 1.2) << shift << ": 1 kHz loses";
    }
}

TEST(VocoderCore, FollowTimesSetHowFastTheVocodedSoundDies) {
    // The voice stops at 4096: a faster release leaves less sound 20 ms later.
    std::vector<double> mod = speechLike(8192);
    std::fill(mod.begin() + 4096, mod.end(), 0.0);
    const std::vector<CoreEvent> chord = {CoreEvent::NoteOn(48, 100, 0),
                                          CoreEvent::NoteOn(55, 100, 0)};
    double previous = -1e9;
    for (const double releaseMs : {2.0, 20.0, 200.0}) {
        const std::vector<double> out =
            renderNotes(chord, mod.size(), {0, 5, releaseMs, false, 0, 0}, mod, CoreMix{1, 1, 1});
        const double tail = rmsDb(std::span(out).subspan(4096 + 882, 441));
        EXPECT_GT(tail, previous + 6) << releaseMs;
        previous = tail;
    }
}

// The plain manager and vocoder, driven as the block processor drives them: each event applied
// before the block that starts at its sample, blocks of 2048 split at events.
std::vector<double> renderReference(const std::vector<CoreEvent>& script,
                                    const std::vector<double>& mod) {
    auto vm = engine::NewVoiceManager(carrier::NewCarrier("organ"), Rate, engine::Path::Plain);
    auto vocoder = engine::NewVocoder(Rate, engine::Path::Plain);
    const std::vector<std::string> names = carrier::PresetNames();
    std::vector<double> out;
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < mod.size();) {
        for (; next < script.size() && script[next].time <= std::int64_t(pos); ++next) {
            const CoreEvent& e = script[next];
            if (e.type == Type::NoteOn)
                vm->NoteOn(e.note, e.velocity);
            else if (e.type == Type::NoteOff)
                vm->NoteOff(e.note);
            else if (e.type == Type::SoundOff)
                vm->AllNotesOff();
            else if (e.type == Type::Bands)
                vocoder->SetBands(e.number);
            else if (e.type == Type::Carriers) {
                engine::CarrierList list;
                for (std::size_t i = 0; i < names.size(); ++i)
                    if (e.number & (1 << i))
                        list.push_back(carrier::NewCarrier(names[i]));
                vm->SetCarriers(list);
            }
        }
        std::size_t end = std::min(mod.size(), (pos / 2048 + 1) * 2048);
        if (next < script.size())
            end = std::min(end, std::size_t(script[next].time));
        const std::vector<double> car = vm->GenerateCarrier(int(end - pos));
        std::vector<double> m(mod.begin() + std::ptrdiff_t(pos), mod.begin() + std::ptrdiff_t(end));
        for (double& s : m)
            s *= TestMix.micGain;
        const std::vector<double> voc = vocoder->Process(m, car);
        for (std::size_t i = 0; i < car.size(); ++i)
            out.push_back(((1 - TestMix.voiceMix) * car[i] + voc[i] * TestMix.voiceMix) *
                          TestMix.volume);
        pos = end;
    }
    return out;
}

TEST(VocoderCore, SoundsLikeThePlainEngineWhereTheirRulesAgree) {
    // No release ends while another voice sounds: the block rule's scale, counted after a
    // finished voice leaves, is then the sample rule's.
    const std::vector<CoreEvent> script = {
        CoreEvent::NoteOn(48, 100, 0),
        CoreEvent::NoteOn(52, 100, 0),
        CoreEvent::NoteOn(55, 80, 0),
        CoreEvent::NoteOn(60, 120, 1000),
        carriers(0b010011, 6144),
        bands(8, 8192),
        CoreEvent::NoteOff(52, 9000),
        CoreEvent::NoteOn(52, 60, 9100),
        CoreEvent::Make(Type::SoundOff, 0, 0, 10000),
        CoreEvent::NoteOn(50, 100, 12000),
        CoreEvent::NoteOff(50, 13000),
        bands(32, 16000),
        CoreEvent::NoteOn(67, 100, 16000),
    };
    const std::vector<double> mod = speechLike(20000);
    const std::vector<double> reference = renderReference(script, mod);
    for (std::size_t block : {1u, 128u, 2048u})
        EXPECT_EQ(Disagreement(renderWithLists(script, mod, block, int(block)), reference), "")
            << "blocks of " << block;
}

TEST(VocoderCore, ScaleFollowsTheVoiceCountSampleBySample) {
    // Two voices; one is released so that its release ends in the middle of a block. From the
    // next sample on the survivor sounds alone, at full scale, as it would had it always been
    // alone.
    auto core = std::make_unique<VocoderCore>();
    core->Prepare(Rate, 4096);
    auto alone = std::make_unique<VocoderCore>();
    alone->Prepare(Rate, 4096);
    std::vector<double> both(4096), single(4096);
    const std::vector<CoreEvent> two = {CoreEvent::NoteOn(48, 100, 0),
                                        CoreEvent::NoteOn(60, 100, 0), CoreEvent::NoteOff(60, 100)};
    const std::vector<CoreEvent> one = {CoreEvent::NoteOn(48, 100, 0)};
    core->Process(both, {}, CoreMix{1, 0, 1}, two);
    alone->Process(single, {}, CoreMix{1, 0, 1}, one);
    const std::size_t released = 100 + 2205;
    EXPECT_NE(both[released - 1], single[released - 1]);
    EXPECT_EQ(Disagreement({both.begin() + released, both.end()},
                           {single.begin() + released, single.end()}),
              "");
    EXPECT_EQ(core->ActiveVoices().size(), 1u);
}

TEST(VocoderCore, PedalHoldsReleasedNotesUntilItRises) {
    auto core = std::make_unique<VocoderCore>();
    core->Prepare(Rate, 256);
    std::vector<double> out(256);
    const std::vector<CoreEvent> down = {CoreEvent::NoteOn(48, 100, 0),
                                         CoreEvent::Make(Type::Sustain, 1, 0, 1),
                                         CoreEvent::NoteOff(48, 2)};
    core->Process(out, {}, CoreMix{}, down);
    ASSERT_EQ(core->ActiveVoices().size(), 1u);
    EXPECT_FALSE(core->ActiveVoices()[0].Releasing());
    const std::vector<CoreEvent> up = {CoreEvent::Make(Type::Sustain, 0, 0, 0)};
    core->Process(out, {}, CoreMix{}, up);
    ASSERT_EQ(core->ActiveVoices().size(), 1u);
    EXPECT_TRUE(core->ActiveVoices()[0].Releasing());
}

TEST(VocoderCore, BandCountsRoundToThePreparedOnes) {
    auto core = std::make_unique<VocoderCore>();
    core->Prepare(Rate, 64);
    EXPECT_EQ(core->NumBands(), 16);
    std::vector<double> out(64);
    const std::map<int, int> cases = {{4, 4},        {7, 8},   {31, 32},     {-5, 4},
                                      {1000000, 32}, {17, 16}, {INT_MIN, 4}, {INT_MAX, 32}};
    for (const auto& [asked, got] : cases) {
        const std::vector<CoreEvent> e = {bands(asked, 0)};
        core->Process(out, {}, CoreMix{}, e);
        EXPECT_EQ(core->NumBands(), got) << asked;
    }
}

TEST(VocoderCore, PreviewShowsTheNextSamplesWithoutTakingThem) {
    auto core = std::make_unique<VocoderCore>();
    core->Prepare(Rate, 512);
    std::vector<double> out(512);
    const std::vector<CoreEvent> chord = {CoreEvent::NoteOn(48, 100, 0),
                                          CoreEvent::NoteOn(55, 100, 0)};
    core->Process(out, {}, CoreMix{1, 0, 1}, chord);
    const std::vector<double> preview = core->PreviewCarrier(512);
    core->Process(out, {}, CoreMix{1, 0, 1});
    EXPECT_EQ(preview, out);
}

struct StereoTake {
    std::vector<double> mono, left, right;
};

// A held chord (C3, E3, G3) with the voice, in mono and in stereo from two cores alike.
StereoTake stereoChord(double width, double ensemble, double voiceMix,
                       engine::SoundOptions sound = {}) {
    const std::size_t n = std::size_t(Rate);
    const std::vector<double> mod = speechLike(n);
    sound.width = width;
    sound.ensemble = ensemble;
    const std::vector<CoreEvent> chord{CoreEvent::NoteOn(48, 100), CoreEvent::NoteOn(52, 100),
                                       CoreEvent::NoteOn(55, 100)};
    StereoTake t{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    const CoreMix mix{0.8, voiceMix, 1};
    auto mono = std::make_unique<VocoderCore>();
    mono->Prepare(Rate, 512, VocoderCore::PanelBandCounts, 16, sound);
    auto stereo = std::make_unique<VocoderCore>();
    stereo->Prepare(Rate, 512, VocoderCore::PanelBandCounts, 16, sound);
    mono->Process(t.mono, mod, mix, chord);
    stereo->ProcessStereo(t.left, t.right, mod, mix, chord);
    return t;
}

TEST(VocoderCore, WidthZeroGivesTheMonoSoundInBothChannels) {
    struct Case {
        double ensemble, voiceMix;
        bool clarity;
    };
    for (const Case c : {Case{0, 0, false}, Case{1, 0.6, false}, Case{0, 1, true}}) {
        const StereoTake t =
            stereoChord(0, c.ensemble, c.voiceMix,
                        c.clarity ? engine::SoundOptions::Clarity() : engine::SoundOptions{});
        // Exactly, not within the fast path's tolerance.
        EXPECT_EQ(t.left, t.mono) << c.ensemble << ", " << c.voiceMix;
        EXPECT_EQ(t.right, t.mono) << c.ensemble << ", " << c.voiceMix;
    }
}

// Spread, the channels differ, and their sum keeps the mono level: a mono listener hears the
// same loudness at any width. The last half second, after the field's glide and the attack.
TEST(VocoderCore, WidthSpreadsTheChordAndKeepsTheMonoLevel) {
    const std::size_t from = std::size_t(Rate / 2);
    for (const double voiceMix : {0.0, 1.0}) {
        const StereoTake flat = stereoChord(0, 0, voiceMix);
        const double monoDb = rmsDb(std::span(flat.mono).subspan(from));
        for (const double ensemble : {0.0, 1.0}) {
            for (const double width : {0.0, 0.5, 1.0}) {
                const StereoTake t = stereoChord(width, ensemble, voiceMix);
                std::vector<double> half(t.left.size());
                for (std::size_t i = 0; i < half.size(); ++i)
                    half[i] = (t.left[i] + t.right[i]) / 2;
                EXPECT_NEAR(rmsDb(std::span(half).subspan(from)), monoDb, 1)
                    << "width " << width << ", ensemble " << ensemble << ", mix " << voiceMix;
                if (width == 1) {
                    EXPECT_LT(Correlation(std::span(t.left).subspan(from),
                                          std::span(t.right).subspan(from)),
                              0.8)
                        << "ensemble " << ensemble << ", mix " << voiceMix;
                }
            }
        }
    }
}

// Producers hammer both inboxes and the mix while the audio thread renders; under ThreadSanitizer
// this shows any race between them.
TEST(VocoderCore, ProducersAndTheAudioThreadShareNothingUnguarded) {
    auto core = std::make_unique<VocoderCore>();
    core->Prepare(Rate, 128);
    std::atomic<bool> done{false};
    std::jthread audio([&] {
        std::vector<double> out(128), mod(128, 0.1);
        while (!done.load())
            core->Process(out, mod, core->Mix());
    });
    std::jthread midi([&] {
        for (int i = 0; i < 20000; ++i)
            core->Send(VocoderCore::Producer::Midi,
                       CoreEvent::NoteOn(std::uint8_t(i % 128), std::uint8_t(i % 3 ? 100 : 0)));
    });
    for (int i = 0; i < 20000; ++i) {
        core->Send(VocoderCore::Producer::Panel, bands(4 << (i % 4), 0));
        core->Send(VocoderCore::Producer::Panel, carriers(1 + i % 63, 0));
        core->SetVoiceMix((i % 10) / 10.0);
        if (i % 100 == 0) {
            (void)core->ActiveVoices();
            (void)core->PreviewCarrier(64);
        }
    }
    midi.join();
    done = true;
}

} // namespace
