// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin as a host sees it: loaded by URI from the build tree through lilv, it sounds like
// the real-time core driven directly and like brimvale-render, at any host block size, at the
// host's sample rate, and gives a defined result for hostile input.
#include "engine/vocoder_core.h"
#include "plugin/host_script.h"
#include "plugin/lv2_host.h"
#include "plugin/speech_like.h"
#ifdef BRIMVALE_RENDER_BIN
#include "plugin/renderer_take.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

using engine::CoreEvent;
using engine::CoreMix;
using plugin::test::Lv2Host;
using plugin::test::MaxAbsDifference;
using plugin::test::MidiFor;
using plugin::test::Peak;
using plugin::test::Playing;
using plugin::test::SpeechLike;
using Type = CoreEvent::Type;

// Plays the same voice and event script through the plugin in its LV2 host and through a
// reference, then compares the two outputs, mostly for exact equality. renderPlugin cuts the
// script into host blocks, turning events into port values or MIDI, while renderCore hands the
// whole script to the core in one call. Scripts must be in time order, and control changes must
// fall on block starts, since a port holds one value for a whole run. Other tests check pitch,
// silence, stereo and out-of-range input, the last by rendering it beside the valid input it
// should equal.
constexpr const char* Uri = "https://brimvale.org/lv2/brimvale";
// The order is the bit order of a carriers mask: bit 0 is organ and bit 5 sawlead, so 0b010001
// turns on organ and choir.
constexpr const char* Toggles[] = {"organ", "strings", "pad", "brass", "choir", "sawlead"};

std::unique_ptr<Lv2Host> load(double rate, std::size_t maxFrames) {
    // Set before Load, which reads the path when the first host is made; the 1 overrides a value
    // from the environment.
    setenv("LV2_PATH", BRIMVALE_LV2_DIR, 1);
    std::string why;
    auto host = Lv2Host::Load(Uri, rate, maxFrames, &why);
    // Reports the reason here, but a null host is still returned, so callers must check it before
    // use.
    EXPECT_NE(host, nullptr) << why;
    return host;
}

// The control port of a sound option's or freeze's event, or null for any other event.
const char* soundPort(Type type) {
    switch (type) {
    case Type::Attack:
        return "attack";
    case Type::FollowAttack:
        return "follow_attack";
    case Type::FollowRelease:
        return "follow_release";
    case Type::Level:
        return "level";
    case Type::Unvoiced:
        return "unvoiced";
    case Type::Formant:
        return "formant";
    case Type::BandStages:
        return "band_stages";
    case Type::Envelope:
        return "envelope";
    case Type::Gate:
        return "gate";
    case Type::VoiceHighpass:
        return "voice_highpass";
    case Type::Freeze:
        return "freeze";
    // renderPlugin also uses this null to tell MIDI events from control changes. Bands and
    // Carriers land here too and are handled there by name.
    default:
        return nullptr;
    }
}

void setToggles(Lv2Host& host, int mask) {
    for (int i = 0; i < 6; ++i)
        host.SetControl(Toggles[i], (mask >> i) & 1 ? 1.0f : 0.0f);
}

// Runs the host over `voice` in blocks of `block`: MIDI at its frames, band, carrier and sound
// option events as control changes before the block they fall on (followed by an empty run, if
// asked, as some hosts make). `out`, and `out_r` into `right` when given.
std::vector<float> renderPlugin(Lv2Host& host, const std::vector<float>& voice,
                                const std::vector<CoreEvent>& script, std::size_t block,
                                bool emptyRunAfterChanges = false,
                                std::vector<float>* right = nullptr) {
    std::vector<float> out;
    // Moves forward through the script and never back, so an event out of time order would be
    // delivered late or at a wrong frame.
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < voice.size(); pos += block) {
        // The last block may be short: 36000 frames in blocks of 128 end with one of 32.
        const std::size_t len = std::min(block, voice.size() - pos);
        // Takes the events before the block's end; one exactly at pos + len starts the next block.
        for (; next < script.size() && script[next].time < std::int64_t(pos + len); ++next) {
            const CoreEvent& e = script[next];
            // These become port values. Bands, Carriers, Level, BandStages, Envelope,
            // VoiceHighpass and Freeze carry theirs in number, the others in amount.
            if (e.type == Type::Bands || e.type == Type::Carriers || soundPort(e.type)) {
                // The port's value applies to the whole run, so a change in mid-block would act
                // too early and the comparison with the core would fail.
                EXPECT_EQ(e.time, std::int64_t(pos)) << "a control change must start a block";
                if (e.type == Type::Bands)
                    host.SetControl("bands", float(e.number));
                else if (e.type == Type::Carriers)
                    setToggles(host, e.number);
                else if (e.type == Type::Level || e.type == Type::BandStages ||
                         e.type == Type::Envelope || e.type == Type::VoiceHighpass ||
                         e.type == Type::Freeze)
                    host.SetControl(soundPort(e.type), float(e.number));
                else
                    host.SetControl(soundPort(e.type), float(e.amount));
                // Run(0) empties the MIDI queue as well, so messages queued earlier for this block
                // go to the plugin in the empty run.
                if (emptyRunAfterChanges)
                    host.Run(0);
            } else {
                // Frames count from the start of the block: an event at 12345 in blocks of 1000
                // goes to frame 345 of the block at 12000.
                host.AddMidi(std::uint32_t(e.time - std::int64_t(pos)), MidiFor(e));
            }
        }
        std::copy_n(voice.begin() + std::ptrdiff_t(pos), len, host.Audio("voice").begin());
        host.Run(std::uint32_t(len));
        const std::span<float> o = host.Audio("out");
        // The port buffer is as long as the host's maxFrames, so after a short last block just its
        // first len samples belong to this run.
        out.insert(out.end(), o.begin(), o.begin() + std::ptrdiff_t(len));
        if (right != nullptr) {
            const std::span<float> r = host.Audio("out_r");
            right->insert(right->end(), r.begin(), r.begin() + std::ptrdiff_t(len));
        }
    }
    return out;
}

// The core driven directly in one block with the same events, as the renderer drives it.
std::vector<float> renderCore(double rate, const std::vector<float>& voice,
                              const std::vector<CoreEvent>& script, const CoreMix& mix, int bands,
                              int carriers) {
    auto core = std::make_unique<engine::VocoderCore>();
    // The whole voice is one block here, so its length is the largest block the core has to be
    // ready for.
    core->Prepare(rate, int(voice.size()), engine::VocoderCore::PanelBandCounts, bands);
    // Carriers are set by an event, unlike the band count, and it goes ahead of the script so that
    // the first note already sounds with them.
    std::vector<CoreEvent> events = {CoreEvent::Make(Type::Carriers, carriers)};
    events.insert(events.end(), script.begin(), script.end());
    // The core works in doubles. Narrowing its output to float on return gives values that can be
    // compared bit for bit with the plugin's float ports.
    const std::vector<double> mod(voice.begin(), voice.end());
    std::vector<double> out(voice.size());
    core->Process(out, mod, mix, events);
    return {out.begin(), out.end()};
}

TEST(Plugin, SoundsLikeTheCoreAtEveryHostBlockSize) {
    struct Setting {
        const char* what;
        float volume, voiceMix, voiceGain; // as the host holds them: floats
        int bands, carriers;
        bool hostDefaults;
    };
    // The first row must repeat the plugin's own port defaults, since no control is set for it; a
    // changed default makes this test fail. The mask of the second row is organ, choir and
    // sawlead.
    const Setting settings[] = {
        {"the port defaults", 0.7f, 1.0f, 1.0f, 16, 0b000001, true},
        {"a mixed setting", 0.75f, 0.625f, 1.25f, 8, 0b110001, false},
    };
    const std::vector<float> voice = SpeechLike(36000, 44100);
    for (const Setting& s : settings) {
        const std::vector<float> expected = renderCore(
            44100, voice, Playing(), {s.volume, s.voiceMix, s.voiceGain}, s.bands, s.carriers);
        // Two silent outputs would also be equal, so the reference must be audible first.
        ASSERT_GT(Peak(expected), 0.05f) << s.what;
        for (std::size_t block : {1u, 128u, 1000u, 4096u}) {
            // maxFrames equals the block length, so full blocks use the whole of the size the
            // plugin was told to expect.
            auto host = load(44100, block);
            ASSERT_NE(host, nullptr);
            if (!s.hostDefaults) {
                host->SetControl("volume", s.volume);
                host->SetControl("voice_mix", s.voiceMix);
                host->SetControl("voice_gain", s.voiceGain);
                host->SetControl("bands", float(s.bands));
                setToggles(*host, s.carriers);
            }
            const std::vector<float> got = renderPlugin(*host, voice, Playing(), block);
            // No tolerance: splitting the sound into blocks must not change a single sample.
            EXPECT_EQ(MaxAbsDifference(got, expected), 0.0f)
                << s.what << ", host blocks of " << block;
        }
    }
}

#ifdef BRIMVALE_RENDER_BIN
TEST(Plugin, SoundsLikeTheRendererAtEveryHostBlockSize) {
    const plugin::test::RendererTake take = plugin::test::RenderTake(BRIMVALE_RENDER_BIN, "lv2");
    ASSERT_FALSE(take.rendered.empty());
    // The renderer's file stops at full scale; a plugin's output does not, so the comparison
    // stays below it.
    ASSERT_GT(Peak(take.rendered), 0.05f);
    // A sample cut off at full scale in the file would differ from the plugin's output without
    // either being wrong.
    ASSERT_LT(Peak(take.rendered), 1.0f);
    for (std::size_t block : {1u, 128u, 1000u, 4096u}) {
        auto host = load(44100, block);
        ASSERT_NE(host, nullptr);
        // These controls must match the settings the take was rendered with. 0.25, 0.625 and 0.5
        // are exact in binary, so float and double hold the same value.
        host->SetControl("volume", 0.25f);
        host->SetControl("voice_mix", 0.625f);
        host->SetControl("voice_gain", 0.5f);
        host->SetControl("bands", 32);
        setToggles(*host, 0b010001);
        std::vector<float> right;
        EXPECT_EQ(
            MaxAbsDifference(renderPlugin(*host, take.input, take.script, block, false, &right),
                             take.rendered),
            0.0f)
            << "host blocks of " << block;
        // Width is left at its default, where the right channel must equal the same mono file.
        EXPECT_EQ(MaxAbsDifference(right, take.rendered), 0.0f) << "out_r, blocks of " << block;
    }
}
#endif

// The right channel joins after every other port; at width 0 it carries the mono sound, and
// above it the channels part while their mean stays the mono sound.
TEST(Plugin, OutRightCarriesTheStereoField) {
    const std::vector<float> voice = SpeechLike(20000, 44100);
    const std::vector<CoreEvent> all = Playing();
    // Needs at least eight events in Playing(); the rest of the script is left out.
    const std::vector<CoreEvent> notes(all.begin(), all.begin() + 8);
    // The volume is written 0.7f because the port holds a float; the double 0.7 is a slightly
    // different number and would change the samples.
    const std::vector<float> mono = renderCore(44100, voice, notes, {0.7f, 1, 1}, 16, 1);
    for (const float width : {0.0f, 1.0f}) {
        auto host = load(44100, 1000);
        ASSERT_NE(host, nullptr);
        host->SetControl("width", width);
        // On at both widths, so the run at width 0 also shows that the ensemble leaves the mono
        // sound alone.
        host->SetControl("ensemble", 1);
        std::vector<float> right;
        const std::vector<float> left = renderPlugin(*host, voice, notes, 1000, false, &right);
        ASSERT_EQ(right.size(), left.size());
        std::vector<float> mean(left.size());
        for (std::size_t i = 0; i < left.size(); ++i)
            mean[i] = (left[i] + right[i]) / 2;
        // A small tolerance here, as each channel is rounded to float before the mean is taken.
        EXPECT_LT(MaxAbsDifference(mean, mono), 1e-6f) << "width " << width;
        if (width == 0) {
            EXPECT_EQ(MaxAbsDifference(left, right), 0.0f);
        } else {
            // Without this, a plugin that ignored the width would pass, because two equal channels
            // have the right mean too.
            EXPECT_GT(MaxAbsDifference(left, right), 0.01f);
        }
    }
}

TEST(Plugin, ControlChangesActAtTheStartOfTheirBlock) {
    std::vector<CoreEvent> script = Playing();
    // In the order the plugin sends a block's control changes: bands, carriers, sound options.
    const CoreEvent changes[] = {
        CoreEvent::Make(Type::Bands, 32, 0, 16000),
        CoreEvent::Make(Type::Carriers, 0b001010, 0, 16000),
        CoreEvent::Make(Type::Attack, 0, 20, 16000),
        CoreEvent::Make(Type::Level, 1, 0, 16000),
        CoreEvent::Make(Type::Unvoiced, 0, 0.75, 16000),
        CoreEvent::Make(Type::Gate, 0, -45, 16000),
        CoreEvent::Make(Type::Freeze, 1, 0, 16000),
        CoreEvent::Make(Type::Bands, 4, 0, 32000),
        CoreEvent::Make(Type::FollowAttack, 0, 1, 32000),
        CoreEvent::Make(Type::FollowRelease, 0, 80, 32000),
        CoreEvent::Make(Type::Formant, 0, -5, 32000),
        CoreEvent::Make(Type::BandStages, 2, 0, 32000),
        CoreEvent::Make(Type::Envelope, 1, 0, 32000),
        CoreEvent::Make(Type::VoiceHighpass, 1, 0, 32000),
        CoreEvent::Make(Type::Freeze, 0, 0, 32000),
    };
    // upper_bound inserts after events of equal time, so changes at the same frame keep the order
    // of the list; lower_bound would reverse them. The script also stays sorted, as renderPlugin
    // needs.
    for (const CoreEvent& c : changes)
        script.insert(std::upper_bound(
                          script.begin(), script.end(), c,
                          [](const CoreEvent& a, const CoreEvent& b) { return a.time < b.time; }),
                      c);
    const std::vector<float> voice = SpeechLike(36000, 44100);
    const std::vector<float> expected = renderCore(44100, voice, script, {0.7f, 1, 1}, 16, 1);
    // 16000 and 32000 are multiples of both 128 and 1000, so every change starts a block at either
    // size. The third pair shows that an empty run after a change alters nothing.
    for (const auto& [block, emptyRun] : {std::pair{128u, false}, {1000u, false}, {1000u, true}}) {
        auto host = load(44100, block);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(MaxAbsDifference(renderPlugin(*host, voice, script, block, emptyRun), expected),
                  0.0f)
            << "host blocks of " << block << (emptyRun ? ", an empty run after each change" : "");
    }
}

// Sets ports on the plugin and gives the core the same options as events at time 0, then asks for
// equal output. The clarity cases show how the two combine: a port moved from its default replaces
// the set's value, and the options not moved keep theirs.
TEST(Plugin, SoundOptionPortsReachTheCore) {
    using engine::SoundOptions;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> ports;
        SoundOptions expected;
        int bands = 16;
    };
    SoundOptions clarityChanged = SoundOptions::Clarity();
    clarityChanged.unvoiced = 0.25;
    clarityChanged.formantSemitones = -3;
    clarityChanged.bandStages = 2;
    // For options that are easier to name than to reach by position; the rest of the struct keeps
    // its defaults.
    auto with = [](auto set) {
        SoundOptions o;
        set(o);
        return o;
    };
    // By position the values are attack, follow attack, follow release, automatic level, unvoiced,
    // formant, band stages and smooth envelope. The neutral start is 0, 5, 20, false, 0, 0, so
    // each row differs from it where its port does.
    const Case cases[] = {
        {"attack", {{"attack", 30}}, {30, 5, 20, false, 0, 0}},
        {"decay and sustain", {{"decay", 100}, {"sustain", 0.25f}}, with([](SoundOptions& o) {
             o.decayMs = 100;
             o.sustain = 0.25;
         })},
        {"release", {{"release", 400}}, with([](SoundOptions& o) { o.releaseMs = 400; })},
        {"gate", {{"gate", -30}}, with([](SoundOptions& o) { o.gateDb = -30; })},
        {"voice high-pass", {{"voice_highpass", 1}}, with([](SoundOptions& o) {
             o.voiceHighpass = true;
         })},
        {"follow attack", {{"follow_attack", 40}}, {0, 40, 20, false, 0, 0}},
        {"follow release", {{"follow_release", 250}}, {0, 5, 250, false, 0, 0}},
        {"automatic level at 4 bands", {{"level", 1}, {"bands", 4}}, {0, 5, 20, true, 0, 0}, 4},
        {"unvoiced", {{"unvoiced", 1}}, {0, 5, 20, false, 1, 0}},
        {"formant", {{"formant", 7}}, {0, 5, 20, false, 0, 7}},
        {"band stages", {{"band_stages", 3}}, {0, 5, 20, false, 0, 0, 3}},
        {"smooth envelope", {{"envelope", 1}}, {0, 5, 20, false, 0, 0, 1, true}},
        {"clarity", {{"clarity", 1}}, SoundOptions::Clarity()},
        {"clarity with ports moved from their defaults",
         {{"clarity", 1}, {"unvoiced", 0.25f}, {"formant", -3}, {"band_stages", 2}},
         clarityChanged},
    };
    const std::vector<float> voice = SpeechLike(20000, 44100);
    const std::vector<CoreEvent> all = Playing();
    const std::vector<CoreEvent> notes(all.begin(), all.begin() + 8);
    for (const Case& c : cases) {
        // The same notes with no option set, used below to show that the option is audible.
        const std::vector<float> neutral =
            renderCore(44100, voice, notes, {0.7f, 1, 1}, c.bands, 1);
        std::vector<CoreEvent> script;
        // The option events go in ahead of the notes, so the options already hold when the first
        // note starts.
        for (const CoreEvent& e : CoreEvent::Sound(c.expected, 0))
            script.push_back(e);
        script.insert(script.end(), notes.begin(), notes.end());
        const std::vector<float> expected =
            renderCore(44100, voice, script, {0.7f, 1, 1}, c.bands, 1);
        // If the option made no difference to the core, a plugin that dropped the port would pass
        // unnoticed.
        ASSERT_GT(MaxAbsDifference(expected, neutral), 1e-3f) << c.what << " changes nothing";
        auto host = load(44100, 1000);
        ASSERT_NE(host, nullptr);
        for (const auto& [symbol, value] : c.ports)
            host->SetControl(symbol, value);
        EXPECT_EQ(MaxAbsDifference(renderPlugin(*host, voice, notes, 1000), expected), 0.0f)
            << c.what;
    }
}

// The strongest frequency between lowHz and highHz, by a Hann-windowed DFT searched on a grid
// and then narrowed.
double strongestFrequency(std::span<const float> x, double rate, double lowHz, double highHz) {
    // Correlates the windowed signal with a cosine and a sine at f and adds the squares, so the
    // result does not depend on the phase of the tone. f need not fall on a DFT bin.
    auto power = [&](double f) {
        double re = 0, im = 0;
        const double w = 2 * std::numbers::pi * f / rate;
        const double n = double(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Fades both ends to zero, which keeps the other partials from leaking into the search
            // range and shifting the peak.
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / n);
            re += x[i] * hann * std::cos(w * double(i));
            im += x[i] * hann * std::sin(w * double(i));
        }
        return re * re + im * im;
    };
    double best = lowHz;
    // Over one second of sound the window's main lobe is about 4 Hz wide, so steps of 0.25 Hz
    // cannot miss the peak.
    for (double f = lowHz; f <= highHz; f += 0.25)
        if (power(f) > power(best))
            best = f;
    // The true peak lies within one grid step of the best grid point.
    double lo = best - 0.25, hi = best + 0.25;
    // Each round compares two inner points and drops the outer third beside the weaker one, which
    // is valid because the power has a single peak here. The range shrinks from 0.5 Hz to below
    // 0.0001 Hz in 22 rounds.
    while (hi - lo > 1e-4) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        (power(a) < power(b) ? lo : hi) = (power(a) < power(b) ? a : b);
    }
    return (lo + hi) / 2;
}

TEST(Plugin, Note48IsTheSamePitchAtEveryHostRate) {
    for (double rate : {22050.0, 48000.0, 96000.0, 192000.0}) {
        const std::size_t frames = std::size_t(rate); // one second
        auto host = load(rate, 4096);
        ASSERT_NE(host, nullptr);
        // The voice is silent in this test, so the carrier has to be heard directly.
        host->SetControl("voice_mix", 0);
        std::vector<CoreEvent> script = {CoreEvent::NoteOn(48, 100, 0)};
        const std::vector<float> out =
            renderPlugin(*host, std::vector<float>(frames, 0.0f), script, 4096);
        ASSERT_GT(Peak(out), 0.05f) << rate;
        // Note 48 is 440 * 2^((48 - 69) / 12) = 130.81 Hz. The range of 60 to 200 Hz holds this
        // fundamental but not its second harmonic at 261.6 Hz.
        EXPECT_NEAR(strongestFrequency(out, rate, 60, 200), 130.81, 0.01) << "at " << rate << " Hz";
    }
}

TEST(Plugin, EveryToggleOffIsSilence) {
    const std::vector<float> voice = SpeechLike(20000, 44100);
    for (float mix : {0.0f, 0.5f, 1.0f}) {
        // From the first frame, with notes held: not a single sample sounds.
        auto host = load(44100, 1000);
        ASSERT_NE(host, nullptr);
        host->SetControl("voice_mix", mix);
        // The change at time 0 stands first, so the toggles are off before the first block runs
        // and not even its first samples may sound.
        std::vector<CoreEvent> script = {
            CoreEvent::Make(Type::Carriers, 0, 0, 0), CoreEvent::NoteOn(48, 100, 0),
            CoreEvent::NoteOn(55, 100, 10), CoreEvent::NoteOn(60, 100, 12345)};
        EXPECT_EQ(Peak(renderPlugin(*host, voice, script, 1000)), 0.0f) << "voice mix " << mix;

        // Switched off while sounding: the bands ring out and the output falls below -100 dB
        // within 100 ms.
        host = load(44100, 1000);
        ASSERT_NE(host, nullptr);
        host->SetControl("voice_mix", mix);
        script = {CoreEvent::NoteOn(48, 100, 0), CoreEvent::NoteOn(55, 100, 10),
                  CoreEvent::Make(Type::Carriers, 0, 0, 10000), CoreEvent::NoteOn(60, 100, 12345)};
        const std::vector<float> out = renderPlugin(*host, voice, script, 1000);
        // Shows that the notes did sound before the switch at 10000; otherwise the silence after
        // it would prove nothing.
        EXPECT_GT(Peak(std::span(out).first(10000)), 0.01f) << "voice mix " << mix;
        // 4410 frames are 100 ms at 44100 Hz, and 1e-5 is -100 dB. The tail checked starts at
        // 14410, after the note at 12345, so a new note must stay silent too.
        EXPECT_LT(Peak(std::span(out).subspan(10000 + 4410)), 1e-5f) << "voice mix " << mix;
    }
}

// Renders a chord over the speech with `prepare` applied to the host and its voice input.
std::vector<float> renderChord(const std::function<void(Lv2Host&, std::vector<float>&)>& prepare,
                               bool malformedMidi = false) {
    auto host = load(44100, 512);
    // The empty result stands for a failed load; the caller asserts that the defined rendering is
    // not empty.
    if (!host)
        return {};
    // A whole number of blocks, so the loop below can copy 512 samples each time without running
    // past the end.
    std::vector<float> voice = SpeechLike(24 * 512, 44100);
    // Runs before the first block, so its controls and voice changes hold for the entire
    // rendering.
    prepare(*host, voice);
    std::vector<float> out;
    for (std::size_t pos = 0; pos < voice.size(); pos += 512) {
        if (pos == 0) {
            host->AddMidi(0, std::vector<std::uint8_t>{0x90, 48, 100});
            // In turn: a note-on with no velocity, a note number above 127, a message that starts
            // with a data byte, a note-off one byte too long, and an empty message. Were the
            // note-off obeyed, note 48 would end and the output would differ.
            if (malformedMidi) {
                host->AddMidi(3, std::vector<std::uint8_t>{0x90, 52});
                host->AddMidi(4, std::vector<std::uint8_t>{0x90, 0x85, 100});
                host->AddMidi(5, std::vector<std::uint8_t>{0x40, 60, 100});
                host->AddMidi(6, std::vector<std::uint8_t>{0x80, 48, 0, 0});
                host->AddMidi(7, std::vector<std::uint8_t>{});
            }
            host->AddMidi(200, std::vector<std::uint8_t>{0x90, 55, 90});
        }
        std::copy_n(voice.begin() + std::ptrdiff_t(pos), 512, host->Audio("voice").begin());
        host->Run(512);
        out.insert(out.end(), host->Audio("out").begin(), host->Audio("out").begin() + 512);
    }
    return out;
}

// Each case renders a hostile input and the valid input it should be read as, and the two must
// match exactly. This pins down the clamping, rounding and defaults of the ports without looking
// inside the plugin.
TEST(Plugin, HostileInputSoundsLikeItsDefinedReading) {
    using Prepare = std::function<void(Lv2Host&, std::vector<float>&)>;
    auto control = [](const char* symbol, float v) -> Prepare {
        // Captures by copy, because the returned function is called after control has returned.
        // The symbol is kept as a pointer, so it must outlive the case, as a string literal does.
        return [=](Lv2Host& h, std::vector<float>&) { h.SetControl(symbol, v); };
    };
    auto corruptVoice = [](float zeroOrBad) -> Prepare {
        return [=](Lv2Host&, std::vector<float>& v) {
            const float bad[] = {NAN, INFINITY, -INFINITY};
            // Both versions touch the same 13 samples, one with 0 and one with bad values. As 997
            // % 3 is 1, the bad ones cycle: infinity at 100, minus infinity at 1097, NaN at 2094.
            for (std::size_t i = 100; i < v.size(); i += 997)
                v[i] = zeroOrBad == 0 ? 0.0f : bad[i % 3];
        };
    };
    struct Case {
        const char* what;
        Prepare hostile, defined;
        bool malformedMidi = false;
    };
    // Band counts go to a nearby allowed one: 13 lies above 12, the middle of 8 and 16, and reads
    // as 16, while 11.9 reads as 8. In the last row both sides set the same volume, so the
    // malformed MIDI is the one difference.
    const Case cases[] = {
        {"NaN and infinite voice samples count as 0", corruptVoice(1), corruptVoice(0)},
        {"volume above 1", control("volume", 7), control("volume", 1)},
        {"negative voice gain", control("voice_gain", -2), control("voice_gain", 0)},
        {"voice gain above 4", control("voice_gain", 100), control("voice_gain", 4)},
        {"voice mix above 1", control("voice_mix", 1.5f), control("voice_mix", 1)},
        {"NaN voice gain reads as its default", control("voice_gain", NAN),
         control("voice_gain", 1)},
        {"bands 13", control("bands", 13), control("bands", 16)},
        {"bands 11.9", control("bands", 11.9f), control("bands", 8)},
        {"bands 1000", control("bands", 1000), control("bands", 32)},
        {"bands -5", control("bands", -5), control("bands", 4)},
        {"a toggle at 0.3 is on", control("organ", 0.3f), control("organ", 1)},
        {"attack above 100 ms", control("attack", 500), control("attack", 100)},
        {"follow release above 1000 ms", control("follow_release", 5000),
         control("follow_release", 1000)},
        {"unvoiced above 1", control("unvoiced", 3), control("unvoiced", 1)},
        {"formant below -12", control("formant", -40), control("formant", -12)},
        {"NaN formant reads as its default", control("formant", NAN), control("formant", 0)},
        {"a level toggle at 0.3 is on", control("level", 0.3f), control("level", 1)},
        {"band stages 7", control("band_stages", 7), control("band_stages", 3)},
        {"band stages 2.4", control("band_stages", 2.4f), control("band_stages", 2)},
        {"NaN band stages reads as its default", control("band_stages", NAN),
         control("band_stages", 1)},
        {"malformed MIDI is skipped", control("volume", 0.7f), control("volume", 0.7f), true},
    };
    for (const Case& c : cases) {
        const std::vector<float> hostile = renderChord(c.hostile, c.malformedMidi);
        const std::vector<float> defined = renderChord(c.defined);
        ASSERT_FALSE(defined.empty());
        // Checked apart from the difference below, because comparisons with NaN are false and a
        // search for the largest difference can pass over one.
        EXPECT_TRUE(std::all_of(hostile.begin(), hostile.end(), [](float s) {
            return std::isfinite(s);
        })) << c.what;
        EXPECT_EQ(MaxAbsDifference(hostile, defined), 0.0f) << c.what;
    }
}

} // namespace
