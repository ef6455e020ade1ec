// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/render.h"

#include "audio/source.h"
#include "carrier/carrier.h"
#include "engine/vocoder.h"
#include "engine/voice.h"
#include "params/version.h"
#include "patch/factory.h"
#include "render/notes.h"
#include "support/block_processor.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace render {
namespace {

using test::MidiFile;
using test::MidiTrack;
using test::ScratchDir;

// The status starts at -1, which is none of the tool's exit statuses, so an outcome that was not
// filled in cannot pass for a real one.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the whole tool inside the test process with both streams captured. The console says that
// err is no terminal, so the progress bar stays off and err holds nothing but error and warning
// lines.
Outcome runMain(std::vector<std::string> args, const std::atomic<bool>* cancel = nullptr) {
    std::ostringstream out, err;
    Outcome r;
    r.status = Main(args, Console{out, err, false, cancel});
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A quarter second of voice: a 300 Hz tone burst, then a burst of (repeatable) noise.
std::vector<float> voiceBursts() {
    // 11025 samples are 0.25 s at 44100 Hz. The tone fills 900 to 5299 and the noise 6600 to 9699,
    // with silence before, between and after them.
    std::vector<float> v(11025, 0.0f);
    for (std::size_t i = 900; i < 5300; ++i)
        v[i] = float(0.6 * std::sin(2 * std::numbers::pi * 300 * double(i) / SampleRate));
    // Unsigned arithmetic wraps at 32 bits by definition, so a fixed seed gives the same noise on
    // every run. The upper 24 bits divided by 2^24 lie from 0 to just under 1, and taking off 0.5
    // centres them on zero.
    std::uint32_t seed = 12345;
    for (std::size_t i = 6600; i < 9700; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = float(double(seed >> 8) / double(1 << 24) - 0.5);
    }
    return v;
}

// The recorded voice handed to the block processor as it is, then zeros.
class ListMic : public audio::Microphone {
public:
    explicit ListMic(std::vector<float> s) : samples(std::move(s)) {}
    // Fills the whole span and reports its full length even past the end of the voice, so the
    // processor meets silence in the tail instead of a short read.
    std::size_t Read(std::span<double> out) override {
        for (double& v : out)
            v = pos < samples.size() ? double(samples[pos++]) : 0.0;
        return out.size();
    }

private:
    std::vector<float> samples;
    std::size_t pos = 0;
};

// The reference is built from the engine's own objects without the tool, and the samples are
// compared for exact equality, so the two set-ups must agree in every option, bound and
// conversion.
TEST(Render, EqualsTheBlockProcessorFedTheSameVoiceNotesAndSplitsUntilAReleaseEnds) {
    ScratchDir dir;
    const std::vector<float> voice = voiceBursts();
    test::WriteWav(dir.Path("voice.wav"), 44100, 1, voice);
    const Outcome r =
        runMain({"--voice", dir.Path("voice.wav"), "--notes", "0:48,52,55; 0.1:-; 0.12:50,53,57",
                 "-o", dir.Path("out.wav"), "--carriers", "organ,strings", "--bands", "8", "--mix",
                 "0.8", "--volume", "0.9", "--gain", "1.5", "--tail", "0.1"});
    ASSERT_EQ(r.status, ExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    const test::Wav got = test::ReadWav(dir.Path("out.wav"));
    EXPECT_EQ(got.info.samplerate, 44100);
    EXPECT_EQ(got.info.channels, 1);
    // A render this short stays far below the size at which CreateOutputFile changes to RF64.
    EXPECT_EQ(got.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    // The same objects driven by hand: blocks on the 2048 grid, split where a chord changes
    // (0.1 s is sample 4410, 0.12 s is 5292), 0.25 s of voice plus 0.1 s of tail.
    auto voices = engine::NewVoiceManager(carrier::NewCarrier("organ"), SampleRate);
    voices->SetCarriers({carrier::NewCarrier("organ"), carrier::NewCarrier("strings")});
    auto vocoder = engine::NewVocoder(SampleRate);
    vocoder->SetBands(8);
    // These repeat --volume 0.9, --mix 0.8 and --gain 1.5 from the command line above. A value
    // changed in one place must be changed in the other too.
    auto settings = std::make_shared<sound::Settings>();
    settings->volume = 0.9;
    settings->voiceMix = 0.8;
    settings->micGain = 1.5;
    sound::VocoderProcessor processor(voices, vocoder, settings, std::make_shared<ListMic>(voice));
    const std::int64_t total = 11025 + 4410;
    // The set sorts the bounds and drops duplicates, so the loop below meets 2048, 4096, 4410,
    // 5292, 6144 and so on up to 15435, and a block runs from one bound to the next.
    std::set<std::int64_t> bounds = {4410, 5292, total};
    for (std::int64_t b = 2048; b < total; b += 2048)
        bounds.insert(b);
    std::vector<float> expected;
    std::int64_t start = 0;
    // Notes change before the block that begins at their sample is processed, just as the tool
    // places an event at the offset where it falls. Velocity 100 is what the note list gives its
    // notes.
    for (const std::int64_t end : bounds) {
        if (start == 0)
            for (std::uint8_t n : {48, 52, 55})
                voices->NoteOn(n, 100);
        if (start == 4410)
            for (std::uint8_t n : {48, 52, 55})
                voices->NoteOff(n);
        if (start == 5292)
            for (std::uint8_t n : {50, 53, 57})
                voices->NoteOn(n, 100);
        // Converted with the same function that OutputFile::Write uses. Without it the floats in
        // the file could not be compared bit for bit.
        for (double s : processor.ProcessBlock(int(end - start)))
            expected.push_back(audio::OutputSample(s));
        start = end;
    }
    // Stops the test on a different length, since the loop below indexes both lists. Its limit of
    // 6144 is three blocks of 2048, the last grid bound before 6615.
    ASSERT_EQ(got.samples.size(), expected.size());
    // The block processor scales a whole block by the voice count after the voices whose release
    // ended in it have gone; the render scales each sample by the voices sounding then. The two
    // agree until the block in which the first chord's release ends (at 4410 + 2205 = 6615).
    for (std::size_t i = 0; i < 6144; ++i)
        ASSERT_EQ(got.samples[i], expected[i]) << "sample " << i;
    // Two silent renders would also be equal, so this makes sure that the comparison was about
    // sound.
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0.01f); // it is not silence
}

// Checks the timing inside a block: with --mix 0 the bare carrier is heard, whose first and last
// sounding samples can be worked out exactly.
TEST(Render, NotesStartAndStopAtTheirOwnSamples) {
    ScratchDir dir;
    test::WriteWav(dir.Path("voice.wav"), 44100, 1, std::vector<float>(4410, 0.1f));
    // 0.03 s is sample 1323 and 0.06 s sample 2646, both inside the first block.
    const Outcome r = runMain({"--voice", dir.Path("voice.wav"), "--notes", "0.03:69; 0.06:-", "-o",
                               dir.Path("out.wav"), "--carriers", "sawlead", "--mix", "0",
                               "--volume", "0.5", "--tail", "0.05"});
    ASSERT_EQ(r.status, ExitOk) << r.err;
    const std::vector<float> out = test::ReadWav(dir.Path("out.wav")).samples;
    // The voice gives 4410 samples and the tail of 0.05 s another 2205. At a mix of 0 the voice's
    // content does not matter, only its length.
    ASSERT_EQ(out.size(), 4410u + 2205u);
    // Exact zeros are expected here, so even a very quiet start one sample too early fails.
    for (std::size_t i = 0; i < 1323; ++i)
        ASSERT_EQ(out[i], 0.0f) << "before the note, at " << i;
    // The saw starts at -1 with the note list's velocity, 100/127.
    EXPECT_NEAR(out[1323], std::tanh(-100.0 / 127) * 0.5, 1e-6);
    // The release starts at 2646 and lasts 2205 samples: 4850 is its last audible sample.
    EXPECT_NE(out[4850], 0.0f);
    // The release covers 2646 to 2646 + 2205 - 1 = 4850, so silence must begin at 4851.
    for (std::size_t i = 4851; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "after the release, at " << i;
}

// A voice that speaks for 0.3 s and then falls silent: frozen at 0.25 s, the chord keeps its
// last vowel through the silence; thawed at 0.5 s, it falls silent with the voice.
TEST(Render, FreezeAtHoldsTheVoiceThroughItsSilence) {
    ScratchDir dir;
    // The voice lasts 0.8 s, of which the first 0.3 s hold two sines and the rest is zero.
    std::vector<float> voice(std::size_t(0.8 * 44100), 0.0f);
    for (std::size_t i = 0; i < std::size_t(0.3 * 44100); ++i)
        voice[i] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * double(i) / 44100) +
                         0.1 * std::sin(2 * std::numbers::pi * 1500 * double(i) / 44100));
    test::WriteWav(dir.Path("voice.wav"), 44100, 1, voice);
    // The mean power between two times in seconds, in decibels. The tiny addend keeps the
    // logarithm finite: pure silence gives -300 dB instead of minus infinity.
    auto level = [](const std::vector<float>& x, double from, double to) {
        double sum = 0;
        const auto a = std::size_t(from * 44100), b = std::size_t(to * 44100);
        for (std::size_t i = a; i < b; ++i)
            sum += double(x[i]) * x[i];
        return 10 * std::log10(sum / double(b - a) + 1e-30);
    };
    // One run with its extra flags, and whether the chord should still sound after the voice has
    // stopped.
    struct Case {
        std::vector<std::string> freeze;
        bool holds;
    };
    // The run without a freeze is the control: it shows that the chord does fall silent with the
    // voice, so the level held in the second run comes from the freeze. Both runs write to the
    // same name, and the second replaces the first.
    for (const Case& c : {Case{{}, false}, Case{{"--freeze-at", "0.25,0.5"}, true}}) {
        std::vector<std::string> args = {"--voice", dir.Path("voice.wav"), "--notes", "0:48",
                                         "-o",      dir.Path("out.wav"),   "--tail",  "0"};
        args.insert(args.end(), c.freeze.begin(), c.freeze.end());
        const Outcome r = runMain(args);
        ASSERT_EQ(r.status, ExitOk) << r.err;
        const std::vector<float> out = test::ReadWav(dir.Path("out.wav")).samples;
        // With a tail of 0 the output is exactly as long as the voice, so the times used below lie
        // inside it.
        ASSERT_EQ(out.size(), voice.size());
        // This window ends where the freeze begins and lies wholly inside the speaking part, so it
        // serves as the reference level in both runs.
        const double speaking = level(out, 0.1, 0.25);
        // The checks below compare against this level and would mean little if the chord were near
        // silence from the start.
        EXPECT_GT(speaking, -40);
        // The frozen window lies after the voice stops at 0.3 s and before the thaw at 0.5 s.
        // Without a freeze the window starts later, at 0.4 s, which leaves the sound 0.1 s to die
        // away.
        if (c.holds)
            EXPECT_NEAR(level(out, 0.35, 0.5), speaking, 3);
        else
            EXPECT_LT(level(out, 0.4, 0.5), speaking - 30);
        // Holds for both runs: by 0.7 s the voice has been silent for 0.4 s, and the frozen run
        // has been thawed for 0.2 s.
        EXPECT_LT(level(out, 0.7, 0.8), -80) << "after the thaw the silence is heard";
    }
}

// The list and the file describe the same two chords, so once both are turned into events on
// absolute samples the renders must be identical.
TEST(Render, MidiFileAndTheEquivalentNoteListSoundTheSame) {
    ScratchDir dir;
    test::WriteWav(dir.Path("voice.wav"), 44100, 1, voiceBursts());
    // 480 ticks a quarter: 0.5 s a quarter, then 0.25 s from tick 96 (0.1 s) on.
    const MidiTrack tempo = MidiTrack().Tempo(0, 500000).Tempo(96, 250000);
    // The first number counts ticks since the event before. After tick 96 a quarter lasts 0.25 s,
    // so 48 more ticks are 0.025 s, reaching 0.125 s, and another 144 are 0.075 s, reaching 0.2 s.
    // The first chord ends through both forms of note-off: status 0x80, and a note-on with
    // velocity 0.
    const MidiTrack notes = MidiTrack()
                                .Event(0, {0x90, 48, 100})
                                .Event(0, {0x90, 52, 100})
                                .Event(0, {0x90, 55, 100})
                                .Event(96, {0x80, 48, 0}) // 0.1 s
                                .Event(0, {0x90, 52, 0})
                                .Event(0, {0x80, 55, 64})
                                .Event(48, {0x93, 50, 100}) // 0.125 s, channel 4
                                .Event(0, {0x93, 53, 100})
                                .Event(0, {0x93, 57, 100})
                                .Event(144, {0x83, 50, 0}) // 0.2 s
                                .Event(0, {0x83, 53, 0})
                                .Event(0, {0x83, 57, 0});
    // The tempo changes stand in a track of their own, so the reader has to apply them to the
    // notes of the other track to get these times right.
    test::WriteBytes(dir.Path("chords.mid"), MidiFile(480, {tempo, notes}));
    const std::vector<std::string> common = {"--voice", dir.Path("voice.wav"), "--bands",
                                             "32",      "--carriers",          "pad,choir"};
    // Puts the shared options in front of the ones given, so the two runs differ only in where
    // their notes come from and in the output's name.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    const Outcome fromMidi =
        runMain(with({"--midi", dir.Path("chords.mid"), "-o", dir.Path("midi.wav")}));
    const Outcome fromList = runMain(
        with({"--notes", "0:48,52,55; 0.1:-; 0.125:50,53,57; 0.2:-", "-o", dir.Path("list.wav")}));
    ASSERT_EQ(fromMidi.status, ExitOk) << fromMidi.err;
    ASSERT_EQ(fromList.status, ExitOk) << fromList.err;
    const std::vector<float> a = test::ReadWav(dir.Path("midi.wav")).samples;
    const std::vector<float> b = test::ReadWav(dir.Path("list.wav")).samples;
    // No --tail is given, so this also pins the default of 0.5 s, 22050 samples, after the 0.25 s
    // of voice.
    ASSERT_EQ(a.size(), 11025u + 22050u);
    // Equal to the last bit: an event that came out one sample off in either run would show here.
    EXPECT_EQ(a, b);
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.01f);
}

// The frequency of a saw between two samples, from its rising zero crossings (one a period).
double sawHz(const std::vector<float>& x, std::size_t from, std::size_t to) {
    // A crossing is the first sample at or above zero after one below it. At 440 Hz they lie about
    // 100.2 samples apart, and measuring from the first to the last spreads the error of
    // whole-sample positions over many periods.
    std::vector<std::size_t> ups;
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            ups.push_back(i);
    // One crossing spans no period and would divide by zero. The 0 returned instead is far from
    // any expected pitch, so the caller's check fails plainly.
    if (ups.size() < 2)
        return 0;
    // Between n crossings lie n - 1 periods.
    return double(ups.size() - 1) * SampleRate / double(ups.back() - ups.front());
}

TEST(Render, MidiFileSustainPedalAndPitchBendPlayAsLive) {
    ScratchDir dir;
    // Silence is enough here, since --mix 0 leaves the voice out. It sets the length of 0.5 s.
    test::WriteWav(dir.Path("voice.wav"), 44100, 1, std::vector<float>(22050, 0.0f));
    // 480 ticks a quarter at 120 bpm: 96 ticks are 0.1 s.
    const MidiTrack track = MidiTrack()
                                .Event(0, {0x90, 69, 127})
                                .Event(48, {0xB0, 64, 100}) // 0.05 s: pedal down
                                .Event(48, {0x80, 69, 0})   // 0.1 s: held by the pedal
                                .Event(96, {0xE5, 0, 96})   // 0.2 s: bend up a semitone
                                .Event(96, {0xB0, 64, 0});  // 0.3 s: pedal up, release
    // The events fall on samples 0, 2205, 4410, 8820 and 13230. The bend's data bytes 0 and 96
    // make 96 * 128 = 12288, half way from the centre at 8192 to the top, and half of a
    // two-semitone range is one semitone. It is sent on another channel than the note and is still
    // expected to move it.
    test::WriteBytes(dir.Path("pedal.mid"), MidiFile(480, {track}));
    const Outcome r =
        runMain({"--voice", dir.Path("voice.wav"), "--midi", dir.Path("pedal.mid"), "-o",
                 dir.Path("out.wav"), "--carriers", "sawlead", "--mix", "0", "--tail", "0"});
    ASSERT_EQ(r.status, ExitOk) << r.err;
    const std::vector<float> out = test::ReadWav(dir.Path("out.wav")).samples;
    ASSERT_EQ(out.size(), 22050u);
    // From the start to the bend at 8820, across both the pedal press and the note-off, the pitch
    // must stay at 440 Hz.
    EXPECT_NEAR(sawHz(out, 0, 8820), 440, 2);
    // Past the note-off and a whole release later, the pedal still holds the note.
    EXPECT_NEAR(sawHz(out, 4410 + 2205, 8820), 440, 2);
    // One semitone up multiplies the frequency by 2^(1/12), so about 466.2 Hz is expected until
    // the pedal rises at 13230.
    EXPECT_NEAR(sawHz(out, 8820, 13230), 440 * std::exp2(1.0 / 12), 2);
    // The saw starts at -1 at full velocity.
    EXPECT_NEAR(out[0], std::tanh(-1.0) * 0.7, 1e-6);
    // The pedal's release at 13230 lasts 2205 samples.
    EXPECT_NE(out[13230 + 2204], 0.0f);
    // The note-off came at 4410, but the release counts from the moment the pedal lets go.
    for (std::size_t i = 13230 + 2205; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "after the release, at " << i;
}

// A voice with another rate and channel count must still give a mono file at 44100 Hz with the
// same duration.
TEST(Render, ResampledVoiceGivesTheRightLength) {
    ScratchDir dir;
    // Two interleaved channels of 12000 frames each, hence 24000 values.
    test::WriteWav(dir.Path("voice.wav"), 48000, 2, std::vector<float>(2 * 12000, 0.25f));
    const Outcome r = runMain({"--voice", dir.Path("voice.wav"), "--notes", "0:60", "-o",
                               dir.Path("out.wav"), "--tail", "0.2"});
    ASSERT_EQ(r.status, ExitOk) << r.err;
    const test::Wav out = test::ReadWav(dir.Path("out.wav"));
    EXPECT_EQ(out.info.samplerate, 44100);
    // The voice gives 12000 * 44100 / 48000 = 11025 frames and the tail 0.2 * 44100 = 8820.
    EXPECT_EQ(out.info.frames, 11025 + 8820); // 12000 frames at 48 kHz are 0.25 s
}

// The fixtures of the error cases: a good voice, an empty one, a text file and two bad MIDI files.
struct ErrorFixtures {
    // The directory belongs to the fixture, so each test that makes one starts with its own files.
    ScratchDir dir;
    // The good voice is 441 samples, 10 ms long. tempo.mid is well formed but carries a tempo and
    // no note, while text.mid is not MIDI at all, so the two reach different errors.
    ErrorFixtures() {
        test::WriteWav(dir.Path("voice.wav"), 44100, 1, std::vector<float>(441, 0.1f));
        test::WriteWav(dir.Path("empty.wav"), 44100, 1, {});
        test::WriteBytes(dir.Path("text.wav"), {'h', 'e', 'l', 'l', 'o', '\n'});
        test::WriteBytes(dir.Path("tempo.mid"), MidiFile(96, {MidiTrack().Tempo(0, 400000)}));
        test::WriteBytes(dir.Path("text.mid"), {'h', 'e', 'l', 'l', 'o', '\n'});
    }
    // The directory's listing. Tests compare it before and after a run to notice an output or a
    // temporary file left behind.
    std::vector<std::string> Files() const { return dir.Files(); }
};

TEST(Render, EachErrorExitsWithOneLineAndLeavesNoFile) {
    ErrorFixtures fx;
    // Taken once all fixtures exist. Every case must bring the directory back to this same
    // listing.
    const std::vector<std::string> before = fx.Files();
    const std::string v = fx.dir.Path("voice.wav"), out = fx.dir.Path("out.wav");
    // Each case gives the arguments, the exit status and a part of the error line. What ParseArgs
    // refuses is a usage error. What goes wrong inside Render is a failure, and that includes a
    // bad note list, which is parsed there: in 0:48,x the x is the sixth character, counted from
    // one.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--voice", fx.dir.Path("missing.wav"), "--notes", "0:60", "-o", out},
         ExitFailure,
         "cannot read voice file \"" + fx.dir.Path("missing.wav") + "\""},
        {{"--voice", fx.dir.Path("text.wav"), "--notes", "0:60", "-o", out},
         ExitFailure,
         "cannot read voice file"},
        {{"--voice", fx.dir.Path("empty.wav"), "--notes", "0:60", "-o", out},
         ExitFailure,
         "holds no audio"},
        {{"--voice", v, "--midi", fx.dir.Path("missing.mid"), "-o", out},
         ExitFailure,
         "cannot read MIDI file"},
        {{"--voice", v, "--midi", fx.dir.Path("text.mid"), "-o", out},
         ExitFailure,
         "not a standard MIDI file"},
        {{"--voice", v, "--midi", fx.dir.Path("tempo.mid"), "-o", out},
         ExitFailure,
         "holds no notes"},
        {{"--voice", v, "--notes", "0:48,x", "-o", out}, ExitFailure, "at character 6"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--carriers", "organ,flute"},
         ExitUsage,
         "unknown carrier \"flute\""},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--carriers", ""},
         ExitUsage,
         "unknown carrier \"\""},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--bands", "12"},
         ExitUsage,
         "--bands must be 4, 8, 16 or 32, not \"12\""},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--bands", "16.0"},
         ExitUsage,
         "--bands must be"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--mix", "1.5"},
         ExitUsage,
         "--mix must be a number from 0 to 1"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--mix", "-0.1"}, ExitUsage, "--mix must"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--mix", "nan"}, ExitUsage, "--mix must"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--volume", "-1"},
         ExitUsage,
         "--volume must be a finite number of 0 or more, not \"-1\""},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--volume", "nan"},
         ExitUsage,
         "--volume must"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--gain", "inf"}, ExitUsage, "--gain must"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--gain", "2x"}, ExitUsage, "--gain must"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--tail", "-0.5"}, ExitUsage, "--tail must"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--tail", "1e999"}, ExitUsage, "--tail must"},
        {{"--voice", v, "--notes", "0:60", "-o", fx.dir.Path("no/such/dir/out.wav")},
         ExitFailure,
         "cannot write"},
        {{"--voice", v, "--notes", "0:60", "-o", fx.dir.Path("")},
         ExitFailure,
         "it is a directory"},
        {{"--notes", "0:60", "-o", out}, ExitUsage, "missing --voice"},
        {{"--voice", v, "-o", out}, ExitUsage, "missing --midi"},
        {{"--voice", v, "--notes", "0:60", "--midi", "c.mid", "-o", out},
         ExitUsage,
         "either --midi or --notes"},
        {{"--voice", v, "--notes", "0:60"}, ExitUsage, "missing -o"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--tail"}, ExitUsage, "--tail needs a value"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--bands", "8", "--bands", "4"},
         ExitUsage,
         "--bands is given twice"},
        {{"--voice", v, "--notes", "0:60", "-o", out, "--speed", "2"},
         ExitUsage,
         "unknown option \"--speed\""},
        {{"--voice", v, "--notes", "0:60", "-o", out, "extra"},
         ExitUsage,
         "unexpected argument \"extra\""},
    };
    for (const auto& c : cases) {
        const Outcome r = runMain(c.args);
        // The arguments in one string, used in the failure messages to tell which case went wrong.
        std::string cmd;
        for (const std::string& a : c.args)
            cmd += " " + a;
        EXPECT_EQ(r.status, c.status) << cmd;
        EXPECT_TRUE(r.err.starts_with("brimvale-render: ")) << cmd << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << cmd << "\n" << r.err;
        // A single newline means a single line: no warning beside the error and no error reported
        // twice.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fx.Files(), before) << cmd; // no output, no temporary file
    }
}

TEST(Render, FailureLeavesAnExistingOutputAsItWas) {
    ErrorFixtures fx;
    const std::string out = fx.dir.Path("out.wav");
    // Three bytes that are no WAV, so a target that was replaced or cut short shows up in its
    // size.
    test::WriteBytes(out, {'o', 'l', 'd'});
    const Outcome bad = runMain(
        {"--voice", fx.dir.Path("voice.wav"), "--midi", fx.dir.Path("tempo.mid"), "-o", out});
    // The MIDI file without notes stops Render before it creates an output, so the old file is not
    // touched.
    EXPECT_EQ(bad.status, ExitFailure);
    EXPECT_EQ(std::filesystem::file_size(out), 3u);

    // The same name with good input: Commit's rename must replace the old file, not fail because
    // it exists.
    const Outcome good =
        runMain({"--voice", fx.dir.Path("voice.wav"), "--notes", "0:60", "-o", out, "--tail", "0"});
    ASSERT_EQ(good.status, ExitOk) << good.err;
    // With a tail of 0 the length is that of the voice alone.
    EXPECT_EQ(test::ReadWav(out).info.frames, 441);
}

TEST(Render, InterruptedRenderRemovesItsTemporaryFile) {
    ErrorFixtures fx;
    const std::vector<std::string> before = fx.Files();
    // Set before the run begins. The loop looks at the flag after a block, so one block does reach
    // the temporary file, and the test covers removing a file that already holds data.
    const std::atomic<bool> cancel{true};
    const Outcome r = runMain(
        {"--voice", fx.dir.Path("voice.wav"), "--notes", "0:60", "-o", fx.dir.Path("out.wav")},
        &cancel);
    // The flag turns the failure into the status for an interrupted run, not the general one.
    EXPECT_EQ(r.status, ExitInterrupted);
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    // Neither the target nor the temporary file may remain.
    EXPECT_EQ(fx.Files(), before);
}

// Each factory patch, on a voice under a held triad at voice mix 1, stays within 6 dB of Init's
// plain carrier and peaks below 0.9; Init itself is the instrument's defined sound, whatever it
// measures.
TEST(Render, FactoryPatchesKeepTheirLevelAndPeakBounds) {
    ScratchDir dir;
    // Real speech, as the bank was measured on, peaking at -6 dBFS.
    const std::string raw = dir.Path("raw.wav");
    // The speech is made by an outside program, so this test needs it installed. A missing program
    // gives a non-zero status, which stops the test here with the hint below.
    ASSERT_EQ(std::system(("espeak-ng -v en -w '" + raw +
                           "' 'She sells sea shells by the sea shore. The quick brown fox jumps "
                           "over the lazy dog, six stiff thistle sticks.'")
                              .c_str()),
              0)
        << "espeak-ng is missing (scripts/install-deps installs it)";
    test::Wav speech = test::ReadWav(raw);
    // Stops here when nothing was spoken, because the scaling below divides by the loudest sample.
    ASSERT_FALSE(speech.samples.empty());
    float top = 0;
    for (float x : speech.samples)
        top = std::max(top, std::abs(x));
    // Scales the loudest sample to 0.5, which is about -6 dBFS: a peak of 0.8 means multiplying by
    // 0.625.
    for (float& x : speech.samples)
        x *= 0.5f / top;
    // Keeps the rate the speech came with and leaves it to the tool to resample.
    test::WriteWav(dir.Path("v.wav"), speech.info.samplerate, 1, speech.samples);
    // Renders the triad with the given flags and returns the mean level in decibels and the
    // highest absolute sample. The voice, the notes and the tail stay the same, so two results
    // differ only through the flags.
    auto measure = [&](std::vector<std::string> flags) {
        std::vector<std::string> args = {"--voice", dir.Path("v.wav"), "--notes", "0:48,52,55",
                                         "-o",      dir.Path("o.wav"), "-q",      "--tail",
                                         "0"};
        args.insert(args.end(), flags.begin(), flags.end());
        EXPECT_EQ(runMain(args).status, ExitOk);
        const test::Wav w = test::ReadWav(dir.Path("o.wav"));
        double sum = 0, peak = 0;
        for (float x : w.samples) {
            sum += double(x) * x;
            peak = std::max(peak, double(std::abs(x)));
        }
        // The size is taken as at least 1, so an empty file does not divide by zero.
        return std::pair{10 * std::log10(sum / double(std::max<std::size_t>(w.samples.size(), 1))),
                         peak};
    };
    // The yardstick: Init with a mix of 0, which is the carrier without the voice.
    const double carrierDb = measure({"--patch", "init", "--mix", "0"}).first;
    for (const patch::FactoryPatch& f : patch::Factory()) {
        if (f.patch.name == patch::InitName)
            continue;
        const auto [db, peak] = measure({"--patch", f.slug, "--mix", "1"});
        // Six decibels either way is about four times the mean power, or a quarter of it.
        EXPECT_NEAR(db, carrierDb, 6) << f.patch.name;
        EXPECT_LT(peak, 0.9) << f.patch.name;
    }
}

// An output that is an input, by any spelling or link, would destroy the recording to vocode.
TEST(Render, RefusesAnOutputThatIsAnInputAndLeavesTheInputAsItWas) {
    ErrorFixtures fx;
    const std::string v = fx.dir.Path("voice.wav"), mid = fx.dir.Path("chords.mid");
    test::WriteBytes(
        mid, MidiFile(96, {MidiTrack().Event(0, {0x90, 60, 100}).Event(48, {0x80, 60, 0})}));
    // Both links lead to the same inode as the voice, so SameFile recognises them although their
    // names differ. The directory made next lets a case spell the voice as sub/../voice.wav.
    std::filesystem::create_symlink(v, fx.dir.Path("link.wav"));
    std::filesystem::create_hard_link(v, fx.dir.Path("hard.wav"));
    std::filesystem::create_directory(fx.dir.Path("sub"));
    // Reads a whole file as raw bytes, so that a change of content is noticed even where the size
    // stays the same.
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string voiceBefore = bytes(v), midiBefore = bytes(mid);
    const std::vector<std::string> before = fx.Files();
    // In every case the output's name is the last argument, which the check of the message below
    // relies on. The last case names a file that does not exist: no inodes can be compared there,
    // so SameFile has to match the resolved paths.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--voice", v, "--notes", "0:60", "-o", v}, "is the voice file"},
        {{"--voice", v, "--notes", "0:60", "-o", fx.dir.Path("sub/../voice.wav")},
         "is the voice file"},
        {{"--voice", v, "--notes", "0:60", "-o", fx.dir.Path("link.wav")}, "is the voice file"},
        {{"--voice", fx.dir.Path("link.wav"), "--notes", "0:60", "-o", v}, "is the voice file"},
        {{"--voice", v, "--notes", "0:60", "-o", fx.dir.Path("hard.wav")}, "is the voice file"},
        {{"--voice", v, "--midi", mid, "-o", mid}, "is the MIDI file"},
        {{"--voice", fx.dir.Path("gone.wav"), "--notes", "0:60", "-o", fx.dir.Path("./gone.wav")},
         "is the voice file"},
    };
    for (const auto& c : cases) {
        const Outcome r = runMain(c.args);
        // Main refuses before it calls Render, so this is a usage error, and the missing voice of
        // the last case is not reported as unreadable.
        EXPECT_EQ(r.status, ExitUsage) << c.args.back();
        // The message must quote the output as it was typed, not the path it resolves to.
        EXPECT_TRUE(
            r.err.starts_with("brimvale-render: the output \"" + c.args.back() + "\" " + c.message))
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The inputs are compared byte for byte and the listing as well, so neither a changed
        // recording nor a stray temporary file gets through.
        EXPECT_EQ(bytes(v), voiceBefore);
        EXPECT_EQ(bytes(mid), midiBefore);
        EXPECT_EQ(fx.Files(), before) << c.args.back();
    }
    // A name beside the input is another file and renders.
    const Outcome ok = runMain({"--voice", v, "--midi", mid, "-o", fx.dir.Path("voice2.wav")});
    // Shows that the refusal goes by the file and not by its directory.
    EXPECT_EQ(ok.status, ExitOk) << ok.err;
}

TEST(Render, HelpAndVersionPrintAndDoNothingElse) {
    // The second and fourth cases lack a voice and an output, which would otherwise be usage
    // errors: asking for help or the version has to win over that.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, Usage()},
        {{"--bands", "16", "-h"}, Usage()},
        {{"--version"}, "brimvale-render " + std::string(params::AppVersion) + "\n"},
        {{"--notes", "0:60", "--version"},
         "brimvale-render " + std::string(params::AppVersion) + "\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = runMain(c.args);
        EXPECT_EQ(r.status, ExitOk);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    // The synopsis names every option the parser takes.
    std::string synopsis = " " + Usage().substr(0, Usage().find("\n\n")) + " ";
    // Brackets, bars and line ends become spaces, and the search below wants a space on both sides
    // of a flag. So --voice must appear by itself and is not satisfied by --voice-highpass.
    std::replace_if(
        synopsis.begin(), synopsis.end(), [](char c) { return std::strchr("[]()|\n", c); }, ' ');
    // Kept by hand: an option added to the parser is checked here only once its name is added to
    // this list.
    for (const char* flag : {"--voice",          "--midi",        "--notes",    "-o",
                             "--carriers",       "--bands",       "--mix",      "--volume",
                             "--gain",           "--tail",        "--quiet",    "--clarity",
                             "--attack",         "--follow",      "--level",    "--unvoiced",
                             "--formant",        "--band-stages", "--envelope", "--gate",
                             "--voice-highpass", "--freeze-at",   "--patch",    "--list-patches",
                             "--help",           "--version"})
        EXPECT_NE(synopsis.find(" " + std::string(flag) + " "), std::string::npos) << flag;
}

// The real program, as a shell runs it: its exit status, its file and its one error line.
TEST(RenderProgram, RendersAndFailsAsAUserSeesIt) {
    ErrorFixtures fx;
    // The path of the built program comes from a macro that the build defines.
    const std::string bin = BRIMVALE_RENDER_BIN;
    // The single quotes keep the shell from splitting the paths or reading the note list as
    // syntax.
    const std::string ok = "'" + bin + "' --voice '" + fx.dir.Path("voice.wav") +
                           "' --notes '0:60,64' -o '" + fx.dir.Path("out.wav") + "' --tail 0.01";
    int status = std::system(ok.c_str());
    // std::system returns a wait status, not the exit status itself. WEXITSTATUS means something
    // only when the program ended normally, so that is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The voice has 441 frames and a tail of 0.01 s adds another 441.
    EXPECT_EQ(test::ReadWav(fx.dir.Path("out.wav")).info.frames, 441 + 441);

    // Sends the error stream to a file, because the child's output does not pass through the
    // test's string streams.
    const std::string bad = "'" + bin + "' --voice '" + fx.dir.Path("voice.wav") +
                            "' --notes '0:60' --bands 5 -o '" + fx.dir.Path("bad.wav") + "' 2>'" +
                            fx.dir.Path("err.txt") + "'";
    status = std::system(bad.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ExitUsage);
    std::ifstream err(fx.dir.Path("err.txt"));
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    // The full text is compared, so an extra line or a different prefix fails as well.
    EXPECT_EQ(text, "brimvale-render: --bands must be 4, 8, 16 or 32, not \"5\"\n");
    // The band count is refused while the options are parsed, before an output is created.
    EXPECT_FALSE(std::filesystem::exists(fx.dir.Path("bad.wav")));
}

} // namespace
} // namespace render
