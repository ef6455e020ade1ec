// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/voice_file.h"

#include "render/notes.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace render {
namespace {

// The tests write small WAV files into a scratch directory, open them as voices and compare the
// samples or the error text with values worked out by hand or by formula. This helper makes the
// input tone, at half of full scale, and readAll drains a voice past its end so that the padding
// is checked as well.
std::vector<float> sine(double hz, int rate, int frames) {
    std::vector<float> s(std::size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        s[std::size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
    return s;
}

// Reads the whole stream in uneven pieces, as the split blocks of a render do.
std::vector<double> readAll(VoiceFile& v, std::int64_t extra) {
    // The fill of -9 lies outside the range of audio, so a sample that Read left unwritten shows
    // up in the comparisons.
    std::vector<double> all(std::size_t(v.Length() + extra), -9.0);
    std::span<double> rest(all);
    // The sizes run 1, 4, 13, 40, 121, 364, 1093, 1232 and so on; the + 1 keeps them from reaching
    // 0, which would never finish.
    for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 % 2048 + 1) {
        const std::size_t n = std::min(piece, rest.size());
        EXPECT_EQ(v.Read(rest.first(n)), n);
        rest = rest.subspan(n);
    }
    return all;
}

TEST(VoiceFile, ResamplesToTheInstrumentsRate) {
    for (const int rate : {48000, 22050, 96000}) {
        test::ScratchDir dir;
        const int frames = rate / 2; // half a second
        test::WriteWav(dir.Path("v.wav"), rate, 1, sine(440, rate, frames));
        auto v = OpenVoiceFile(dir.Path("v.wav"));
        ASSERT_TRUE(v) << v.error();
        EXPECT_EQ((*v)->SourceRate(), rate);
        // Half a second is 22050 samples at each of these rates, for example 11025 * 44100 /
        // 22050.
        ASSERT_EQ((*v)->Length(), std::llround(frames * SampleRate / rate)) << rate;

        const std::vector<double> got = readAll(**v, 100);
        // Away from the edges, where the converter's filter starts and stops, it is the same
        // sine sampled at 44100 Hz.
        double worst = 0;
        // Adding 2000 to `i` rather than taking it from the length avoids unsigned wraparound on a
        // short voice.
        for (std::size_t i = 2000; i + 2000 < std::size_t((*v)->Length()); ++i)
            worst = std::max(worst, std::abs(got[i] - 0.5 * std::sin(2 * std::numbers::pi * 440 *
                                                                     double(i) / SampleRate)));
        EXPECT_LT(worst, 1e-3) << rate;
        for (std::size_t i = std::size_t((*v)->Length()); i < got.size(); ++i)
            ASSERT_EQ(got[i], 0.0) << "past the end, at " << i;
        EXPECT_EQ((*v)->Error(), "");
    }
}

TEST(VoiceFile, MixesChannelsDownToTheirMean) {
    test::ScratchDir dir;
    // The file is already at 44100 Hz, so no converter alters the samples, and these fractions are
    // exact in binary, which allows an exact comparison of the means: (0.5 + 0.25) / 2 = 0.375.
    const std::vector<float> stereo = {0.5f, 0.25f, -1.0f, 0.0f, 0.125f, 0.125f};
    test::WriteWav(dir.Path("v.wav"), 44100, 2, stereo);
    auto v = OpenVoiceFile(dir.Path("v.wav"));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ((*v)->Length(), 3);
    EXPECT_EQ(readAll(**v, 2), (std::vector<double>{0.375, -0.5, 0.125, 0, 0}));
}

TEST(VoiceFile, RefusesWhatItCannotRead) {
    test::ScratchDir dir;
    test::WriteWav(dir.Path("empty.wav"), 44100, 1, {});
    test::WriteBytes(dir.Path("text.wav"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    // From 100 Hz the ratio is 441, beyond the factor of 256 that libsamplerate accepts.
    test::WriteWav(dir.Path("slow.wav"), 100, 1, sine(10, 100, 100));
    const struct {
        std::string file;
        const char* message;
    } cases[] = {
        {"missing.wav", "cannot read voice file"},
        {"empty.wav", "holds no audio"},
        {"text.wav", "cannot read voice file"},
        {"slow.wav", "sample rate of 100 Hz"},
    };
    for (const auto& c : cases) {
        const auto v = OpenVoiceFile(dir.Path(c.file));
        ASSERT_FALSE(v) << c.file;
        EXPECT_NE(v.error().find(c.message), std::string::npos) << v.error();
        EXPECT_NE(v.error().find(c.file), std::string::npos) << v.error();
    }
}

} // namespace
} // namespace render
