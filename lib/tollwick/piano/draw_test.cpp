// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/draw.h"

#include <array>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace tollwick::piano {
namespace {

using Rgba = std::array<int, 4>;

// Renders small keyboards and checks them pixel by pixel. The expected colours are written out
// here, apart from the drawing code, so a changed shade fails a test. One helper reads a pixel,
// and the other two build on it: colour totals show how much area is lit, and runs along a row
// show where keys begin and end. Expected positions are worked out from the image size and the
// number of keys.
const Rgba Clear = {0, 0, 0, 0};
const Rgba Outline = {100, 100, 100, 255};
const Rgba White = {255, 255, 255, 255};
const Rgba WhiteLit = {180, 220, 255, 255};
const Rgba Black = {30, 30, 30, 255};
const Rgba BlackLit = {60, 100, 160, 255};

Rgba at(const QImage& image, int x, int y) {
    // Format_RGBA8888 stores four bytes a pixel in the order red, green, blue, alpha on any
    // platform. Rows may be padded, so the row start comes from the image. x and y must lie inside
    // it.
    const std::uint8_t* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

std::map<Rgba, int> colourCounts(const QImage& image) {
    std::map<Rgba, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[at(image, x, y)];
        }
    }
    return counts;
}

// Runs of a colour along a row, as (first column, length).
std::vector<std::pair<int, int>> runsInRow(const QImage& image, int y, const Rgba& colour) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        if (at(image, x, y) != colour) {
            continue;
        }
        // A pixel extends the last run only when it directly follows it; after a gap a new run
        // starts. Columns 14 to 24 become (14, 11).
        if (!runs.empty() && runs.back().first + runs.back().second == x) {
            ++runs.back().second;
        } else {
            runs.emplace_back(x, 1);
        }
    }
    return runs;
}

// 3 octaves on 400 × 100 pixels: white keys 19 wide over columns 0..398, black keys 11 × 60.
TEST(RenderKeys, LaysOutThreeOctavesOn400By100) {
    const QImage image = RenderKeys(400, 100, 3, 4, {});
    ASSERT_EQ(image.format(), QImage::Format_RGBA8888);
    ASSERT_EQ(image.size(), QSize(400, 100));
    for (int y = 0; y < 100; ++y) {
        // 400 - 21 × 19 leaves one column. Half of one rounds down to 0, so the spare column ends
        // up on the right.
        ASSERT_EQ(at(image, 399, y), Clear) << "row " << y;
    }
    for (int k = 0; k < 21; ++k) {
        // Row 80 lies below the black keys, which end at row 59, so both outlines show there.
        // Column 9 of a key is clear of black keys even in row 0, since they reach at most 6
        // columns into a white key.
        const int x0 = 19 * k;
        EXPECT_EQ(at(image, x0, 80), Outline) << "left outline of white key " << k;
        EXPECT_EQ(at(image, x0 + 18, 80), Outline) << "right outline of white key " << k;
        EXPECT_EQ(at(image, x0 + 9, 99), Outline) << "bottom outline of white key " << k;
        EXPECT_EQ(at(image, x0 + 9, 98), White) << "face of white key " << k;
        EXPECT_EQ(at(image, x0 + 9, 0), White) << "no top outline on white key " << k;
    }
    // Each black key is centred on the boundary after 1, 2, 4, 5 and 6 white keys of its octave.
    std::vector<std::pair<int, int>> blacks;
    for (int octave = 0; octave < 3; ++octave) {
        for (int whitesLeft : {1, 2, 4, 5, 6}) {
            // 11 / 2 rounds down to 5, so the first key starts at 19 - 5 = 14.
            blacks.emplace_back(19 * (7 * octave + whitesLeft) - 5, 11);
        }
    }
    EXPECT_EQ(blacks.front(), std::make_pair(14, 11));
    EXPECT_EQ(runsInRow(image, 0, Black), blacks);
    EXPECT_EQ(runsInRow(image, 59, Black), blacks);
    EXPECT_TRUE(runsInRow(image, 60, Black).empty());
}

// What whole white keys leave over is split on both sides, so that the keys sit in the middle.
TEST(RenderKeys, CentresTheKeysInTheColumnsLeftOver) {
    const QImage image = RenderKeys(430, 100, 3, 4, {}); // 21 keys of 20: 10 columns over
    for (int y = 0; y < 100; ++y) {
        for (int x : {0, 4, 425, 429}) {
            ASSERT_EQ(at(image, x, y), Clear) << x << "," << y;
        }
    }
    EXPECT_EQ(at(image, 5, 80), Outline);
    EXPECT_EQ(at(image, 424, 80), Outline);
    // The first white key spans columns 5 to 24. A black key is 12 wide here and starts 6 before
    // the boundary at 25.
    EXPECT_EQ(runsInRow(image, 0, Black).front(), std::make_pair(5 + 20 - 6, 12));
}

TEST(RenderKeys, LightsPressedNotesOfTheKeysShown) {
    // 47 and 84 lie just outside the keys shown and light nothing.
    const QImage image = RenderKeys(400, 100, 3, 4, {47, 48, 49, 60, 84});
    // The two lit white keys are the Cs, 48 and 60. A C's face covers columns 1 to 17 and its C
    // sharp starts at 14, which hides 4 columns.
    const auto counts = colourCounts(image);
    // A C's face is 17 × 99 pixels less the 4 × 60 that its C sharp covers.
    EXPECT_EQ(counts.at(WhiteLit), 2 * (17 * 99 - 4 * 60));
    // Only 49 is lit among the black keys, and nothing covers it.
    EXPECT_EQ(counts.at(BlackLit), 11 * 60);
    EXPECT_EQ(at(image, 5, 50), WhiteLit);
    EXPECT_EQ(at(image, 20, 30), BlackLit);
    EXPECT_EQ(at(image, 7 * 19 + 5, 50), WhiteLit);
    EXPECT_EQ(at(image, 19 + 9, 50), White) << "D stays unlit";

    // Note 48 is now below the first key, so one C is lit instead of two.
    const QImage shifted = RenderKeys(400, 100, 3, 5, {48, 60});
    EXPECT_EQ(at(shifted, 5, 50), WhiteLit) << "at base octave 5 the first key is 60";
    EXPECT_EQ(colourCounts(shifted).at(WhiteLit), 17 * 99 - 4 * 60);
}

TEST(RenderKeys, NarrowRasterDrawsOnePixelOutlinedWhiteKeysOnly) {
    // All these widths give white keys one pixel wide: no room is left for a face, and the black
    // key's width truncates to 0. Width 20 holds fewer pixels than the 21 keys, and the last one
    // is cut off.
    for (int width : {1, 7, 20, 21}) {
        const QImage image = RenderKeys(width, 10, 3, 4, {48, 49});
        const auto counts = colourCounts(image);
        EXPECT_EQ(counts.size(), 1u) << "width " << width;
        EXPECT_EQ(counts.begin()->first, Outline) << "width " << width;
    }
}

TEST(RenderKeys, EmptyOrKeylessRasters) {
    EXPECT_TRUE(RenderKeys(0, 100, 3, 4, {}).isNull());
    EXPECT_TRUE(RenderKeys(400, 0, 3, 4, {}).isNull());
    EXPECT_TRUE(RenderKeys(-3, -3, 3, 4, {}).isNull());
    // Zero octaves still give an image of the requested size, unlike a zero width or height, which
    // gives a null image.
    const QImage none = RenderKeys(30, 20, 0, 4, {});
    ASSERT_EQ(none.size(), QSize(30, 20));
    const auto counts = colourCounts(none);
    EXPECT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.begin()->first, Clear);
}

} // namespace
} // namespace tollwick::piano
