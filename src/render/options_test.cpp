// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/options.h"

#include "patch/factory.h"
#include "patch/sound.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace render {
namespace {

// The smallest command line that complete() accepts; the other fields checked here must keep their
// defaults. The numbers are spelled out, so a change of a default shows up.
TEST(ParseArgs, DefaultsAreTheInstrumentsWithTheVoiceFullyMixed) {
    const std::vector<std::string> args = {"--voice", "v.wav", "--notes", "0:60", "-o", "o.wav"};
    const auto o = ParseArgs(args);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->voice, "v.wav");
    EXPECT_EQ(o->notes, "0:60");
    EXPECT_FALSE(o->midi);
    EXPECT_EQ(o->output, "o.wav");
    EXPECT_EQ(o->carriers, std::vector<std::string>{"organ"});
    EXPECT_EQ(o->bands, 16);
    EXPECT_EQ(o->mix, 1.0);
    EXPECT_EQ(o->volume, 0.7);
    EXPECT_EQ(o->gain, 1.0);
    EXPECT_EQ(o->tail, 0.5);
    EXPECT_FALSE(o->quiet);
    EXPECT_EQ(o->sound, engine::SoundOptions{});
}

// Fills the leading fields of SoundOptions in order for the table below; level is true for "auto".
// Fields after the envelope keep their defaults, so rows that change those write the braces out.
engine::SoundOptions sound(double attack, double followA, double followR, bool level,
                           double unvoiced, double formant, int stages = 1, bool smooth = false) {
    return {attack, followA, followR, level, unvoiced, formant, stages, smooth};
}

TEST(ParseArgs, SoundFlagsSetTheirOptionAndClarityIsTheBaseTheyChange) {
    const engine::SoundOptions clarity = engine::SoundOptions::Clarity();
    // If the two were equal, the rows with --clarity could not tell whether the flag did anything.
    ASSERT_NE(clarity, engine::SoundOptions{});
    struct Case {
        std::vector<std::string> flags;
        engine::SoundOptions want;
    };
    // Rows with several flags show how they combine. "--follow 1.5,40" sets attack and release
    // together, then "--follow-release 9" changes only the second, giving 1.5 and 9. With
    // --clarity the untouched fields come from Clarity(), even when a flag such as "--unvoiced 0"
    // stands before it.
    const Case cases[] = {
        {{"--attack", "5"}, sound(5, 5, 20, false, 0, 0)},
        {{"--attack=100"}, sound(100, 5, 20, false, 0, 0)},
        {{"--follow", "1.5,40"}, sound(0, 1.5, 40, false, 0, 0)},
        {{"--follow-attack", "2", "--follow-release=300"}, sound(0, 2, 300, false, 0, 0)},
        {{"--follow", "1.5,40", "--follow-release", "9"}, sound(0, 1.5, 9, false, 0, 0)},
        {{"--level", "auto"}, sound(0, 5, 20, true, 0, 0)},
        {{"--level=fixed"}, sound(0, 5, 20, false, 0, 0)},
        {{"--unvoiced", "0.25"}, sound(0, 5, 20, false, 0.25, 0)},
        {{"--formant", "-12"}, sound(0, 5, 20, false, 0, -12)},
        {{"--band-stages", "2"}, sound(0, 5, 20, false, 0, 0, 2)},
        {{"--envelope", "smooth"}, sound(0, 5, 20, false, 0, 0, 1, true)},
        {{"--gate", "-40"}, {0, 5, 20, false, 0, 0, 1, false, 0, 1, 50, -40}},
        {{"--decay", "200", "--sustain=0.5", "--release", "300"},
         {0, 5, 20, false, 0, 0, 1, false, 200, 0.5, 300}},
        {{"--voice-highpass=on"}, {0, 5, 20, false, 0, 0, 1, false, 0, 1, 50, -80, true}},
        {{"--clarity", "--envelope=rectified"},
         sound(clarity.attackMs, clarity.followAttackMs, clarity.followReleaseMs, true,
               clarity.unvoiced, clarity.formantSemitones, clarity.bandStages, false)},
        {{"--clarity"}, clarity},
        {{"--unvoiced", "0", "--clarity", "--level", "fixed"},
         sound(clarity.attackMs, clarity.followAttackMs, clarity.followReleaseMs, false, 0,
               clarity.formantSemitones, clarity.bandStages, clarity.smoothEnvelope)},
        {{"--clarity", "--band-stages=1"},
         sound(clarity.attackMs, clarity.followAttackMs, clarity.followReleaseMs, true,
               clarity.unvoiced, clarity.formantSemitones, 1, clarity.smoothEnvelope)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--voice", "v.wav", "--notes", "0:60", "-o", "o.wav"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto o = ParseArgs(args);
        ASSERT_TRUE(o) << o.error();
        EXPECT_EQ(o->sound, c.want) << c.flags.front();
    }
}

// Holds values just past a limit (100.5 where 100 is accepted), a pair with one part missing
// ("5"), words in place of numbers and freeze times that do not rise. Each must fail with the
// flag's name in the message, so that the user can tell which one to correct.
TEST(ParseArgs, SoundValuesOutOfRangeAreNamed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--attack", "100.5"},  {"--attack", "-1"},       {"--follow", "5"},
        {"--follow", "0,20"},   {"--follow", "5,x"},      {"--level", "loud"},
        {"--unvoiced", "1.1"},  {"--formant", "12.5"},    {"--formant", "nan"},
        {"--band-stages", "0"}, {"--band-stages", "4"},   {"--band-stages", "2.5"},
        {"--envelope", "soft"}, {"--follow-attack", "0"}, {"--follow-release", "1e4"},
        {"--gate", "1"},        {"--gate", "-81"},        {"--voice-highpass", "1"},
        {"--decay", "-1"},      {"--sustain", "1.5"},     {"--release", "0"},
        {"--freeze-at", "2,1"}, {"--freeze-at", "1,1"},   {"--freeze-at", "-1"},
        {"--freeze-at", "1,"},  {"--freeze-at", "inf"},
    };
    for (const auto& [flag, value] : cases) {
        const std::vector<std::string> args = {"--voice", "v.wav", "--notes", "0:60",
                                               "-o",      "o.wav", flag,      value};
        const auto o = ParseArgs(args);
        ASSERT_FALSE(o) << flag << " " << value;
        EXPECT_NE(o.error().find(flag), std::string::npos) << o.error();
    }
}

// Mixes "--name=value" with separate values. Zero for the mix and the gain shows that the lower
// limit itself is accepted, and the numbers differ from the defaults so that a dropped option
// cannot go unnoticed.
TEST(ParseArgs, TakesEveryOptionInBothSpellings) {
    const std::vector<std::string> args = {
        "--voice=v.flac", "--midi", "c.mid", "--output=o.wav", "--carriers", "choir,organ,choir",
        "--bands=32",     "--mix",  "0",     "--volume",       "1.5",        "--gain=0",
        "--tail",         "2.25",   "-q",    "--freeze-at",    "0.5,1.25,3"};
    const auto o = ParseArgs(args);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->voice, "v.flac");
    EXPECT_EQ(o->midi, "c.mid");
    EXPECT_FALSE(o->notes);
    EXPECT_EQ(o->output, "o.wav");
    EXPECT_EQ(o->carriers, (std::vector<std::string>{"choir", "organ"})); // repeats dropped
    EXPECT_EQ(o->bands, 32);
    EXPECT_EQ(o->mix, 0.0);
    EXPECT_EQ(o->volume, 1.5);
    EXPECT_EQ(o->gain, 0.0);
    EXPECT_EQ(o->tail, 2.25);
    EXPECT_TRUE(o->quiet);
    EXPECT_EQ(o->freezeAt, (std::vector<double>{0.5, 1.25, 3}));
}

// A valid option stands before --help, and the voice, the notes and the output are missing: the
// early return has to skip the check for them.
TEST(ParseArgs, HelpNeedsNothingElse) {
    const std::vector<std::string> args = {"--bands", "16", "--help"};
    const auto o = ParseArgs(args);
    ASSERT_TRUE(o) << o.error();
    EXPECT_TRUE(o->help);
    EXPECT_NE(Usage().find("--notes"), std::string::npos);
}

// A patch whose every setting differs from the command line's defaults.
patch::Patch odd() {
    // Against the defaults in the first test: 8 bands for 16, mix 0.5 for 1, volume 0.25 for 0.7,
    // gain 2 for 1. With equal values the test could not tell the patch from the defaults.
    patch::Patch p;
    p.name = "Odd";
    p.Set(params::Presets, patch::PresetsOf({"strings", "choir"}));
    p.Set(params::Bands, 8);
    p.Set(params::VoiceMix, 0.5);
    p.Set(params::Volume, 0.25);
    p.Set(params::VoiceGain, 2);
    p.Set(params::Formant, -3);
    p.Set(params::Attack, 12);
    return p;
}

TEST(ParseArgs, APatchSetsTheSoundAndTheFlagsAfterItChangeIt) {
    // The process id keeps test runs that go on at the same time from sharing a file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("render_patch_" + std::to_string(::getpid()) + ".bvpatch");
    // The stream is a temporary, so it is flushed and closed by the end of this statement, before
    // ParseArgs() opens the file. The added line is not a setting the patch reader knows; it
    // accounts for the one warning each row expects.
    std::ofstream(file) << patch::Write(odd()) << "wobble = 1\n";
    struct Case {
        std::vector<std::string> flags;
        int bands;
        double mix;
        double formant;
        std::size_t warnings;
    };
    const std::string f = file.string();
    // In the second row the flags before --patch lose to it, giving 8 bands and formant -3; in the
    // third, 32 bands and formant 5 win because they come after it. With --clarity after the
    // patch, the formant goes from -3 to 0 as the sound is replaced, but bands and mix stay.
    const Case cases[] = {
        {{"--patch", f}, 8, 0.5, -3, 1},
        {{"--bands", "32", "--formant", "5", "--patch", f}, 8, 0.5, -3, 1},
        {{"--patch", f, "--bands", "32", "--mix=1", "--formant", "5"}, 32, 1, 5, 1},
        {{"--patch", f, "--clarity"}, 8, 0.5, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--voice", "v.wav", "--notes", "0:60", "-o", "o.wav"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto o = ParseArgs(args);
        ASSERT_TRUE(o) << o.error();
        EXPECT_EQ(o->bands, c.bands);
        EXPECT_EQ(o->mix, c.mix);
        EXPECT_EQ(o->sound.formantSemitones, c.formant);
        // No row changes the carriers, volume or gain, so they must come from the patch each time.
        EXPECT_EQ(o->carriers, (std::vector<std::string>{"strings", "choir"}));
        EXPECT_EQ(o->volume, 0.25);
        EXPECT_EQ(o->gain, 2.0);
        EXPECT_EQ(o->warnings.size(), c.warnings);
    }
    std::filesystem::remove(file);

    // A factory patch by its slug or its name; an unknown one is named.
    for (const patch::FactoryPatch& fp : patch::Factory())
        for (const std::string& name : {fp.slug, fp.patch.name}) {
            // The arguments live only for this call; the Options returned holds its own strings,
            // so o can be used afterwards.
            const auto o = ParseArgs(std::vector<std::string>{"--voice", "v", "--notes", "0:60",
                                                              "-o", "o", "--patch", name});
            ASSERT_TRUE(o) << o.error();
            EXPECT_EQ(o->sound, patch::SoundOf(fp.patch)) << name;
            EXPECT_EQ(o->carriers, patch::CarriersOf(fp.patch)) << name;
            EXPECT_EQ(o->bands, fp.patch.Get(params::Bands)) << name;
        }
    // With no file and no factory patch of that name, findPatch() reaches its last return, which
    // quotes the name.
    const auto missing = ParseArgs(
        std::vector<std::string>{"--voice", "v", "--notes", "0:60", "-o", "o", "--patch", "nope"});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("\"nope\""), std::string::npos);
    const auto list = ParseArgs(std::vector<std::string>{"--list-patches"});
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE(list->listPatches);
    // Finding the name of the last patch shows that the list runs to its end.
    EXPECT_NE(PatchList().find(patch::Factory().back().patch.name), std::string::npos);
}

} // namespace
} // namespace render
