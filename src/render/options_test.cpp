#include "render/options.h"

#include <gtest/gtest.h>

namespace render {
namespace {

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
}

TEST(ParseArgs, TakesEveryOptionInBothSpellings) {
    const std::vector<std::string> args = {
        "--voice=v.flac", "--midi", "c.mid", "--output=o.wav", "--carriers", "choir,organ,choir",
        "--bands=32",     "--mix",  "0",     "--volume",       "1.5",        "--gain=0",
        "--tail",         "2.25",   "-q"};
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
}

TEST(ParseArgs, HelpNeedsNothingElse) {
    const std::vector<std::string> args = {"--bands", "16", "--help"};
    const auto o = ParseArgs(args);
    ASSERT_TRUE(o) << o.error();
    EXPECT_TRUE(o->help);
    EXPECT_NE(Usage().find("--notes"), std::string::npos);
}

} // namespace
} // namespace render
