// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/scope/draw.h"
#include "tollwick/scope/test_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollwick::scope {
namespace {

constexpr Color black{0, 0, 0, 255};
constexpr Color ink{255, 255, 255, 255};

std::vector<std::string> ascii(const QImage& img) {
    return picture(img, {{'.', black}, {'#', ink}});
}

struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    std::vector<std::string> want;
};

TEST(DrawLine, WalksBresenhamAndSkipsPointsOutside) {
    const std::vector<LineCase> cases = {
        {"shallow", 0, 0, 4, 2, {"##...", "..##.", "....#", ".....", "....."}},
        {"shallow reversed", 4, 2, 0, 0, {"#....", ".##..", "...##", ".....", "....."}},
        {"steep", 1, 0, 2, 4, {".#...", ".#...", ".#...", "..#..", "..#.."}},
        {"single point", 3, 1, 3, 1, {".....", "...#.", ".....", ".....", "....."}},
        {"both ends outside", -2, -2, 6, 6, {"#....", ".#...", "..#..", "...#.", "....#"}},
        {"across the image", -3, 2, 8, 2, {".....", ".....", "#####", ".....", "....."}},
        {"wholly outside", -5, -1, 10, -1, {".....", ".....", ".....", ".....", "....."}},
    };
    for (const LineCase& c : cases) {
        QImage img = newImage(5, 5, black);
        drawLine(img, c.x0, c.y0, c.x1, c.y1, ink);
        EXPECT_EQ(ascii(img), c.want) << c.name;
    }
}

struct RectCase {
    const char* name;
    int x, y, w, h;
    std::vector<std::string> want;
};

TEST(FillRect, PaintsOnlyInsideAndNothingWhenEmpty) {
    const std::vector<RectCase> cases = {
        {"inside", 1, 1, 2, 2, {".....", ".##..", ".##..", "....."}},
        {"cut at top left", -1, -1, 3, 2, {"##...", ".....", ".....", "....."}},
        {"cut at bottom right", 3, 2, 10, 10, {".....", ".....", "...##", "...##"}},
        {"zero width", 1, 1, 0, 3, {".....", ".....", ".....", "....."}},
        {"negative height", 1, 1, 3, -1, {".....", ".....", ".....", "....."}},
    };
    for (const RectCase& c : cases) {
        QImage img = newImage(5, 4, black);
        fillRect(img, c.x, c.y, c.w, c.h, ink);
        EXPECT_EQ(ascii(img), c.want) << c.name;
    }
}

TEST(NewImage, IsRgba8888PaintedWithTheBackgroundOrEmpty) {
    const QImage img = newImage(3, 2, Color{1, 2, 3, 255});
    EXPECT_EQ(img.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(picture(img, {{'x', Color{1, 2, 3, 255}}}), (std::vector<std::string>{"xxx", "xxx"}));
    EXPECT_TRUE(newImage(0, 5, black).isNull());
    EXPECT_TRUE(newImage(5, -1, black).isNull());
}

TEST(DrawSmallText, WritesGlyphsFiveColumnsApart) {
    QImage img = newImage(15, 5, black);
    drawSmallText(img, 0, 0, "C#4", ink);
    EXPECT_EQ(ascii(img), (std::vector<std::string>{
                              ".##..#.#..#.#..",
                              "#....###..#.#..",
                              "#....#.#..###..",
                              "#....###....#..",
                              ".##..#.#....#..",
                          }));
}

TEST(DrawSmallText, CutsGlyphsAtTheImageEdges) {
    QImage img = newImage(14, 7, black);
    drawSmallText(img, -1, 1, "G-1", ink);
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

TEST(DrawSmallText, FontHasExactlyItsTwentyOneCharacters) {
    for (char ch : std::string("0123456789ABCDEFGH#-")) {
        QImage img = newImage(5, 5, black);
        drawSmallText(img, 0, 0, std::string(1, ch), ink);
        const std::vector<std::string> rows = ascii(img);
        bool inked = false;
        for (const std::string& row : rows) {
            inked = inked || row.find('#') != std::string::npos;
            EXPECT_EQ(row.substr(3), "..") << "glyph " << ch << " leaves its three columns";
        }
        EXPECT_TRUE(inked) << "no glyph for " << ch;
    }
    for (const char* text : {" ", "I", "a", "?", "\xC3\xA9", "\xFF"}) {
        QImage img = newImage(5, 5, black);
        drawSmallText(img, 0, 0, text, ink);
        EXPECT_EQ(ascii(img), ascii(newImage(5, 5, black)))
            << "'" << text << "' should paint nothing";
    }
}

TEST(DrawSmallText, EveryCharacterAdvancesFiveWithOrWithoutGlyph) {
    QImage want = newImage(10, 5, black);
    drawSmallText(want, 5, 0, "1", ink);
    for (const char* text : {"?1", " 1", "I1",
                             "\xC3\xA9"
                             "1",
                             "01"}) {
        QImage img = newImage(10, 5, black);
        drawSmallText(img, 0, 0, text, ink);
        const std::vector<std::string> got = ascii(img);
        for (std::size_t row = 0; row < got.size(); ++row) {
            EXPECT_EQ(got[row].substr(5), ascii(want)[row].substr(5)) << text;
        }
    }
}

} // namespace
} // namespace tollwick::scope
