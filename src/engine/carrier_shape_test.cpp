// SPDX-License-Identifier: GPL-3.0-or-later
// The carrier's shape in the real-time core, measured on its output: the pitch the voices take
// under glide, bend and vibrato, the copies detune adds, what brightness and resonance leave of
// the spectrum, and a frozen sound that keeps its levels across a change of band count.
#include "engine/vocoder_core.h"

#include "engine/filter.h"
#include "engine/pitch_modulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>

namespace {

using engine::CoreEvent;
using engine::CoreMix;
using engine::SoundOptions;
using engine::VocoderCore;
using Type = CoreEvent::Type;

constexpr double Rate = 44100;
constexpr int SawLead = 1 << 5; // one bright timbre with a clear period

std::int64_t at(double seconds) {
    return std::int64_t(std::lround(seconds * Rate));
}

// The carrier alone, the saw lead, for `seconds`.
std::vector<double> play(std::vector<CoreEvent> events, double seconds, const SoundOptions& o) {
    auto core = std::make_unique<VocoderCore>();
    core->Prepare(Rate, 512, VocoderCore::PanelBandCounts, 16, o);
    events.insert(events.begin(), CoreEvent::Make(Type::Carriers, SawLead));
    std::vector<double> out(std::size_t(at(seconds)));
    core->Process(out, {}, CoreMix{1, 0, 1}, events);
    return out;
}

// The pitch around sample `centre`, as a MIDI note: the shortest lag whose autocorrelation over
// 10 ms comes within 10 % of the best between 60 Hz and 1100 Hz, refined between its neighbours.
double noteAt(std::span<const double> x, std::size_t centre) {
    const std::size_t window = std::size_t(Rate / 100);
    const std::size_t minLag = std::size_t(Rate / 1100), maxLag = std::size_t(Rate / 60);
    const std::size_t from = centre - window / 2;
    std::vector<double> r(maxLag + 2, 0.0);
    for (std::size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = from; i < from + window; ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        r[lag] = xy / std::sqrt(xx * yy + 1e-300);
    }
    const double best = *std::max_element(r.begin() + std::ptrdiff_t(minLag),
                                          r.begin() + std::ptrdiff_t(maxLag) + 1);
    std::size_t lag = minLag;
    while (!(r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]))
        ++lag;
    const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
    const double shift = (a - c) / (2 * (a - 2 * b + c));
    const double hz = Rate / (double(lag) + (std::isfinite(shift) ? shift : 0));
    return 69 + 12 * std::log2(hz / 440);
}

// From note 48 to 60, the pitch passes half the interval at half the glide time.
TEST(CarrierShape, GlidePassesHalfTheIntervalAtHalfItsTime) {
    struct Case {
        double glideMs, earliestMs, latestMs;
    };
    for (const Case c : {Case{100, 40, 60}, Case{300, 130, 170}, Case{0, 0, 8}}) {
        SoundOptions o;
        o.glideMs = c.glideMs;
        o.releaseMs = 1; // the old note gone at once, so that one pitch sounds
        const double change = 0.2;
        const auto out = play({CoreEvent::NoteOn(48, 100, 0), CoreEvent::NoteOff(48, at(change)),
                               CoreEvent::NoteOn(60, 100, at(change))},
                              change + 2 * c.glideMs / 1000 + 0.1, o);
        EXPECT_NEAR(noteAt(out, std::size_t(at(change - 0.02))), 48, 0.05) << c.glideMs;
        EXPECT_NEAR(noteAt(out, out.size() - std::size_t(at(0.03))), 60, 0.05) << c.glideMs;
        std::size_t half = std::size_t(at(change + 0.006));
        while (half + std::size_t(at(0.03)) < out.size() && noteAt(out, half) < 54)
            half += 22;
        const double halfMs = double(half - std::size_t(at(change))) / Rate * 1000;
        std::printf("glide %g ms: half the interval at %.1f ms\n", c.glideMs, halfMs);
        EXPECT_GE(halfMs, c.earliestMs) << c.glideMs;
        EXPECT_LE(halfMs, c.latestMs) << c.glideMs;
    }
}

// The bend wheel's ends reach the bend range; a bend event is in semitones at the default range.
TEST(CarrierShape, BendRangeSetsTheWheelsReach) {
    struct Case {
        int range;
        double bend, semitones;
    };
    for (const Case c :
         {Case{2, 2, 2}, Case{12, 2, 12}, Case{12, -1, -6}, Case{24, 2, 24}, Case{0, 2, 0}}) {
        SoundOptions o;
        o.bendRange = c.range;
        const auto out =
            play({CoreEvent::NoteOn(48, 100, 0), CoreEvent::Make(Type::PitchBend, 0, c.bend, 0)},
                 0.2, o);
        EXPECT_NEAR(noteAt(out, std::size_t(at(0.1))), 48 + c.semitones, 0.05)
            << "range " << c.range << ", bend " << c.bend;
    }
}

// The vibrato swings the pitch by its depth either way; the mod wheel adds up to 50 cents.
TEST(CarrierShape, VibratoSwingsByItsDepthAndTheModWheelAddsToIt) {
    struct Case {
        double depthCents, wheel, swingCents;
    };
    for (const Case c : {Case{0, 0, 0}, Case{30, 0, 30}, Case{0, 1, 50}, Case{20, 0.5, 45}}) {
        SoundOptions o;
        o.vibratoCents = c.depthCents;
        o.vibratoHz = 5;
        const auto out = play(
            {CoreEvent::NoteOn(57, 100, 0), CoreEvent::Make(Type::ModWheel, 0, c.wheel, at(0.1))},
            1.2, o);
        double swing = 0;
        for (std::size_t i = std::size_t(at(0.2)); i < std::size_t(at(1.1)); i += 220)
            swing = std::max(swing, std::abs(noteAt(out, i) - 57) * 100);
        EXPECT_NEAR(swing, c.swingCents, 5 + 0.05 * c.swingCents)
            << c.depthCents << " cents, wheel " << c.wheel;
    }
}

// Power in dB at `hz` over the second half of x, under a Hann window.
double powerAt(std::span<const double> x, double hz) {
    const std::size_t n = x.size() / 2;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
        const double phase = 2 * std::numbers::pi * hz * double(i) / Rate;
        re += w * x[n + i] * std::cos(phase);
        im += w * x[n + i] * std::sin(phase);
    }
    return 10 * std::log10(re * re + im * im + 1e-30);
}

// Full brightness leaves the voices as they are, whatever the resonance; lower, the top of the
// spectrum goes as a two-pole low-pass takes it; resonance lifts the harmonic at the cutoff.
TEST(CarrierShape, BrightnessDarkensAndResonancePeaksAtTheCutoff) {
    // Quiet, so that the soft limit adds no harmonics of its own; A2, whose 9th harmonic (990 Hz)
    // sits at the cutoff of brightness 0.5 and whose 36th (3960 Hz) two octaves above it.
    const std::vector<CoreEvent> note = {CoreEvent::NoteOn(45, 10, 0)};
    const auto open = play(note, 0.5, {});
    SoundOptions o;
    o.resonance = 0.8;
    EXPECT_EQ(play(note, 0.5, o), open) << "open, with resonance";
    // Against the open sound, in dB: the most at the 36th harmonic, the range at the 9th.
    // Brightness 0.3 puts the cutoff near 300 Hz.
    struct Case {
        double brightness, resonance, most36, least9, most9;
    };
    for (const Case c :
         {Case{0.3, 0, -40, -25, -15}, Case{0.5, 0, -20, -5, -1}, Case{0.5, 1, -20, 18, 30}}) {
        o.brightness = c.brightness;
        o.resonance = c.resonance;
        const auto shaped = play(note, 0.5, o);
        const std::string name =
            std::to_string(c.brightness) + ", resonance " + std::to_string(c.resonance);
        const double ninth = powerAt(shaped, 990) - powerAt(open, 990);
        EXPECT_LT(powerAt(shaped, 3960) - powerAt(open, 3960), c.most36) << name;
        EXPECT_GE(ninth, c.least9) << name;
        EXPECT_LE(ninth, c.most9) << name;
    }
}

// Each note joins two copies that far below and above it, each about as loud as the note itself.
TEST(CarrierShape, DetuneAddsCopiesBelowAndAbove) {
    const double harmonic = 10 * engine::MidiNoteToFreq(57); // 2200 Hz, where 20 cents are 25 Hz
    for (double cents : {0.0, 20.0, 40.0}) {
        SoundOptions o;
        o.detuneCents = cents;
        const auto out = play({CoreEvent::NoteOn(57, 100, 0)}, 2, o);
        const double centre = powerAt(out, harmonic);
        const double shift = cents == 0 ? 20 : cents;
        for (double copy :
             {harmonic * engine::CentsRatio(-shift), harmonic * engine::CentsRatio(shift)}) {
            if (cents == 0)
                EXPECT_LT(powerAt(out, copy), centre - 30) << "no copies at " << copy;
            else
                EXPECT_NEAR(powerAt(out, copy), centre, 3) << cents << " cents, at " << copy;
        }
    }
}

// A steady vowel: a buzz at 110 Hz, each harmonic a little weaker.
std::vector<double> buzz(std::size_t n) {
    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (int h = 1; h * 110 < 8000; ++h)
            x[i] += 0.3 / h * std::sin(2 * std::numbers::pi * 110 * h * double(i) / Rate);
    return x;
}

// Frozen, a change of band count carries the held levels over to the new bank: the chord keeps
// sounding, near the level the live voice gives at the new count, and keeps holding.
TEST(CarrierShape, FreezeHoldsAcrossABandCountChange) {
    const std::size_t n = std::size_t(at(1.6));
    const std::vector<double> mod = buzz(n);
    auto render = [&](int from, int to, bool freeze) {
        auto core = std::make_unique<VocoderCore>();
        core->Prepare(Rate, 512, VocoderCore::PanelBandCounts, from);
        std::vector<CoreEvent> events = {CoreEvent::NoteOn(36, 100, 0),
                                         CoreEvent::NoteOn(48, 100, 0),
                                         CoreEvent::NoteOn(60, 100, 0)};
        if (freeze)
            events.push_back(CoreEvent::Make(Type::Freeze, 1, 0, at(0.5)));
        events.push_back(CoreEvent::Make(Type::Bands, to, 0, at(0.8)));
        std::vector<double> out(n);
        core->Process(out, mod, CoreMix{1, 1, 1}, events);
        return out;
    };
    auto rms = [](const std::vector<double>& x, double start, double seconds) {
        double sum = 0;
        for (std::size_t i = std::size_t(at(start)); i < std::size_t(at(start + seconds)); ++i)
            sum += x[i] * x[i];
        return 10 * std::log10(sum / double(at(seconds)) + 1e-30);
    };
    for (const auto& [from, to] :
         {std::pair{16, 32}, std::pair{16, 4}, std::pair{32, 8}, std::pair{4, 32}}) {
        const auto frozen = render(from, to, true), live = render(from, to, false);
        const double after = rms(frozen, 0.9, 0.3), later = rms(frozen, 1.2, 0.3);
        const std::string name = std::to_string(from) + " to " + std::to_string(to);
        std::printf("%s: frozen %.2f dB, live %.2f dB\n", name.c_str(), after, rms(live, 0.9, 0.3));
        EXPECT_NEAR(after, rms(live, 0.9, 0.3), 2.5) << name;
        EXPECT_NEAR(later, after, 0.5) << name << ": still held";
    }
}

} // namespace
