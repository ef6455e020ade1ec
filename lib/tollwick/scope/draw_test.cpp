// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/raster/test_picture.h"
#include "tollwick/scope/draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollwick::scope {
namespace {

constexpr raster::Rgba Black{0, 0, 0, 255};
constexpr raster::Rgba Ink{255, 255, 255, 255};

// Gives one string per pixel row, top first, so that a failed comparison shows the picture itself.
std::vector<std::string> ascii(const QImage& img) {
    return raster::Picture(img, {{'.', Black}, {'#', Ink}});
}

// The glyphs start at x = 0, 5 and 10. Each has three columns of its own and two blank ones after
// it, which makes the 15 pixels of width.
TEST(DrawSmallText, WritesGlyphsFiveColumnsApart) {
    QImage img = raster::NewRaster(15, 5, Black);
    DrawSmallText(img, 0, 0, "C#4", Ink);
    EXPECT_EQ(ascii(img), (std::vector<std::string>{
                              ".##..#.#..#.#..",
                              "#....###..#.#..",
                              "#....#.#..###..",
                              "#....###....#..",
                              ".##..#.#....#..",
                          }));
}

// The advance is 5 × 2 = 10, so "1" starts at x = 10. Its top row, 0x04, inks font column 1, which
// lands on x = 12 and 13.
TEST(DrawSmallText, AtScaleTwoEachFontPixelIsASquareAndTheAdvanceDoubles) {
    QImage img = raster::NewRaster(20, 10, Black);
    DrawSmallText(img, 0, 0, "C1", Ink, 2);
    EXPECT_EQ(ascii(img), (std::vector<std::string>{
                              "..####......##......",
                              "..####......##......",
                              "##........####......",
                              "##........####......",
                              "##..........##......",
                              "##..........##......",
                              "##..........##......",
                              "##..........##......",
                              "..####....######....",
                              "..####....######....",
                          }));
}

// Starting at x = -1 puts the left column of "G" outside the image, while the later glyphs still
// start at 4 and 9. With y = 1 the font's rows fall on image rows 1 to 5.
TEST(DrawSmallText, CutsGlyphsAtTheImageEdges) {
    QImage img = raster::NewRaster(14, 7, Black);
    DrawSmallText(img, -1, 1, "G-1", Ink);
    EXPECT_EQ(ascii(img), (std::vector<std::string>{
                              "..............",
                              "##........#...",
                              ".........##...",
                              ".#..###...#...",
                              ".#........#...",
                              "##.......###..",
                              "..............",
                          }));
}

// The loop below covers the 20 characters that leave ink; the space, the twenty-first, has an
// empty glyph and is checked with the texts that paint nothing.
TEST(DrawSmallText, FontHasExactlyItsTwentyOneCharacters) {
    for (char ch : std::string("0123456789ABCDEFGH#-")) {
        QImage img = raster::NewRaster(5, 5, Black);
        DrawSmallText(img, 0, 0, std::string(1, ch), Ink);
        const std::vector<std::string> rows = ascii(img);
        bool inked = false;
        for (const std::string& row : rows) {
            inked = inked || row.find('#') != std::string::npos;
            // Columns 3 and 4 of the cell must stay background, or neighbouring characters would
            // lose the gap between them.
            EXPECT_EQ(row.substr(3), "..") << "glyph " << ch << " leaves its three columns";
        }
        EXPECT_TRUE(inked) << "no glyph for " << ch;
    }
    // The last two texts are a valid two-byte character without a glyph and a byte that is not
    // valid UTF-8.
    for (const char* text : {" ", "I", "a", "?", "\xC3\xA9", "\xFF"}) {
        QImage img = raster::NewRaster(5, 5, Black);
        DrawSmallText(img, 0, 0, text, Ink);
        EXPECT_EQ(ascii(img), ascii(raster::NewRaster(5, 5, Black)))
            << "'" << text << "' should paint nothing";
    }
}

TEST(DrawSmallText, EveryCharacterAdvancesFiveWithOrWithoutGlyph) {
    QImage want = raster::NewRaster(10, 5, Black);
    DrawSmallText(want, 5, 0, "1", Ink);
    // The accented text is split before its "1" because a hex escape takes in all hex digits that
    // follow it. Only columns from 5 on are compared, as "01" also inks the first cell.
    for (const char* text : {"?1", " 1", "I1",
                             "\xC3\xA9"
                             "1",
                             "01"}) {
        QImage img = raster::NewRaster(10, 5, Black);
        DrawSmallText(img, 0, 0, text, Ink);
        const std::vector<std::string> got = ascii(img);
        for (std::size_t row = 0; row < got.size(); ++row) {
            EXPECT_EQ(got[row].substr(5), ascii(want)[row].substr(5)) << text;
        }
    }
}

} // namespace
} // namespace tollwick::scope
