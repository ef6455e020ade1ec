// SPDX-License-Identifier: GPL-3.0-or-later
#include "patch/patch.h"

#include "patch/sound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace patch {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A patch whose every row differs from Init, with text that needs care.
Patch unusual() {
    Patch p;
    // The name holds an equals sign, a hash, a double space and characters beyond ASCII, so it
    // survives only if Read splits a line at its first "=" and keeps the rest as it stands.
    p.name = "Ça = « voix »  # not a comment";
    p.author = "Zoë";
    p.description = "one line";
    for (const params::Parameter* row : SoundRows()) {
        double v = row->max;
        // Bands takes only the counts 4, 8, 16 and 32, so its value is picked by hand, and 4
        // differs from the default of 16.
        if (row == &params::Bands)
            v = 4;
        else if (row->max - row->min > 2 && row->step < 1)
            v = row->min + (row->max - row->min) / 3; // a value with many digits
        p.Set(*row, v);
    }
    return p;
}

TEST(Patch, WriteThenReadGivesThePatchBack) {
    for (const Patch& p : {Patch::Init(), unusual()}) {
        const Reading r = Read(Write(p), "x.bvpatch", "fallback");
        EXPECT_THAT(r.problems, IsEmpty());
        EXPECT_EQ(r.patch.name, p.name);
        EXPECT_EQ(r.patch.author, p.author);
        EXPECT_EQ(r.patch.description, p.description);
        EXPECT_THAT(r.patch.values, ElementsAreArray(p.values)); // bit for bit
    }
    // Guards the loop above: were unusual() the same sound as Init, a Read that dropped every
    // value would still pass.
    EXPECT_FALSE(unusual().SameSound(Patch::Init()));
}

TEST(Patch, HoldsTheSoundButNotThePlayersSetUp) {
    std::vector<std::string_view> ids;
    for (const params::Parameter* row : SoundRows())
        ids.push_back(row->id);
    for (std::string_view sound : {"volume", "voice_mix", "voice_gain", "bands", "presets",
                                   "attack", "follow_release", "formant", "envelope"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), sound), ids.end()) << sound;
    for (std::string_view setUp : {"mic_gain", "base_octave", "freeze"})
        EXPECT_EQ(std::find(ids.begin(), ids.end(), setUp), ids.end()) << setUp;
}

// Each case: the text, what the patch then holds, and the problem lines (none when empty).
struct Case {
    const char* what;
    std::string text;
    double volume; // the row the cases look at
    double bands;
    std::string name;
    // Compared whole and in order, so an extra, missing or reworded line fails the case.
    std::vector<std::string> problems;
};

TEST(Patch, ReadsStrictlyAndLosesNothingElse) {
    // The expected values follow the parameter table, but the messages below spell out 0.7, 16 and
    // 1, so a changed default needs those strings changed too.
    const double v0 = params::Volume.def;
    const double b0 = params::Bands.def;
    const Case cases[] = {
        {"empty", "", v0, b0, "f", {}},
        {"a missing key takes Init's value", "name = A\nvolume = 0.25\n", 0.25, b0, "A", {}},
        {"comments, blanks, CRLF, a BOM and spaces",
         "\xEF\xBB\xBF# c\r\n\r\n  name  =  B  \r\n\tbands=8\r\n",
         v0,
         8,
         "B",
         {}},
        {"an unknown key",
         "volume = 0.5\nwobble = 3\nbands = 32\n",
         0.5,
         32,
         "f",
         {"p.bvpatch:2: unknown key \"wobble\", ignored"}},
        {"a value out of range",
         "volume = 2\nbands = 4\n",
         v0,
         4,
         "f",
         {"p.bvpatch:1: volume must be a number from 0 to 1, not \"2\"; 0.7 is kept"}},
        {"a band count the core lacks",
         "bands = 12\n",
         v0,
         b0,
         "f",
         {"p.bvpatch:1: bands must be 4, 8, 16 or 32, not \"12\"; 16 is kept"}},
        {"not a number",
         "volume = loud\nvolume2\n",
         v0,
         b0,
         "f",
         {"p.bvpatch:1: volume must be a number from 0 to 1, not \"loud\"; 0.7 is kept",
          "p.bvpatch:2: not \"key = value\", ignored"}},
        {"not finite",
         "volume = nan\nbands = inf\n",
         v0,
         b0,
         "f",
         {"p.bvpatch:1: volume must be a number from 0 to 1, not \"nan\"; 0.7 is kept",
          "p.bvpatch:2: bands must be 4, 8, 16 or 32, not \"inf\"; 16 is kept"}},
        {"a fraction where a row counts",
         "presets = 1.5\n",
         v0,
         b0,
         "f",
         {"p.bvpatch:1: presets must be a whole number from 1 to 63, not \"1.5\"; 1 is kept"}},
        {"given twice",
         "volume = 0.1\nvolume = 0.9\n",
         0.1,
         b0,
         "f",
         {"p.bvpatch:2: volume is given twice; the first is kept"}},
        {"a line that is not UTF-8",
         "name = \xC3\x28\nvolume = 0.3\nname = \xF0\x9F\x8E\xB9\n",
         0.3,
         b0,
         "\xF0\x9F\x8E\xB9",
         {"p.bvpatch:1: not UTF-8 text, ignored"}},
        {"an overlong form is not UTF-8",
         "name = \xC0\xAF\n",
         v0,
         b0,
         "f",
         {"p.bvpatch:1: not UTF-8 text, ignored"}},
        {"an empty name keeps the fallback",
         "name =\n",
         v0,
         b0,
         "f",
         {"p.bvpatch:1: the name is empty; \"f\" is kept"}},
        {"a set that stands for other rows is not a patch's",
         "clarity = 1\nmic_gain = 2\n",
         v0,
         b0,
         "f",
         {"p.bvpatch:1: unknown key \"clarity\", ignored",
          "p.bvpatch:2: unknown key \"mic_gain\", ignored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading r = Read(c.text, "p.bvpatch", "f");
        EXPECT_EQ(r.patch.Get(params::Volume), c.volume);
        EXPECT_EQ(r.patch.Get(params::Bands), c.bands);
        EXPECT_EQ(r.patch.name, c.name);
        EXPECT_THAT(r.problems, ElementsAreArray(c.problems));
        // Rows the text did not set keep Init's.
        EXPECT_EQ(r.patch.Get(params::Formant), params::Formant.def);
    }
}

TEST(Patch, CarriesTheSoundOptionsAndTimbres) {
    Patch p;
    const engine::SoundOptions clarity = engine::SoundOptions::Clarity();
    SetSound(p, clarity);
    EXPECT_EQ(SoundOf(p), clarity);
    // Init's rows must give the same options as a default-constructed SoundOptions, so neither set
    // of defaults may change alone.
    EXPECT_EQ(SoundOf(Patch::Init()), engine::SoundOptions{});
    const std::vector<std::string> carriers{"strings", "sawlead"};
    // The names are given out of order and with one that is no timbre: PresetsOf drops "kazoo",
    // and CarriersOf returns the other two in the order of carrier::PresetNames().
    p.Set(params::Presets, PresetsOf({"sawlead", "strings", "kazoo"}));
    EXPECT_EQ(CarriersOf(p), carriers);
    // Init's presets value is 1, so only bit 0 is set and the first preset name, "organ", comes
    // back.
    EXPECT_EQ(CarriersOf(Patch::Init()), std::vector<std::string>{"organ"});
}

// Gives each test process its own folder, keyed by process id, so that runs side by side do not
// collide. The fixture does not create it; the test's first Save does. TearDown also runs after a
// failed ASSERT, and remove_all accepts a missing folder.
class PatchFiles : public ::testing::Test {
protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("patch_test_" + std::to_string(::getpid()));
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(PatchFiles, SaveThenLoadAndFilesThatAreNotPatches) {
    const Patch p = unusual();
    const auto file = dir / "sub" / "Mine.bvpatch";
    // An empty string means success; this is an ASSERT because the steps below need the file and
    // the folders that Save makes.
    ASSERT_EQ(Save(p, file), "");
    const Reading back = Load(file);
    EXPECT_THAT(back.problems, IsEmpty());
    EXPECT_TRUE(back.patch.SameSound(p));
    EXPECT_EQ(back.patch.name, p.name);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    // Not patches: each gives Init's sound named after the file, and one line naming it.
    std::filesystem::create_directories(dir / "Folder.bvpatch");
    // These 2 MiB of "#" would otherwise read as one comment line, so the problem expected below
    // comes from the size limit. The temporary stream closes at the end of the statement, before
    // Load opens the file.
    std::ofstream(dir / "Big.bvpatch") << std::string(2 << 20, '#');
    for (const char* name : {"Folder.bvpatch", "Missing.bvpatch", "Big.bvpatch"}) {
        const Reading r = Load(dir / name);
        EXPECT_TRUE(r.patch.SameSound(Patch::Init())) << name;
        EXPECT_EQ(r.patch.name, std::filesystem::path(name).stem().string());
        // Stops the test when the list is empty, as the next line indexes its first entry.
        ASSERT_EQ(r.problems.size(), 1u) << name;
        EXPECT_THAT(r.problems[0], HasSubstr((dir / name).string() + ": "));
    }

    // Saving where a folder cannot be made says so and leaves nothing behind.
    std::ofstream(dir / "plain") << "x";
    EXPECT_THAT(Save(p, dir / "plain" / "x.bvpatch"), HasSubstr("cannot"));
}

} // namespace
} // namespace patch
