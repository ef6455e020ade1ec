// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/raster/raster.h"
#include "tollwick/raster/test_picture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace tollwick::raster {
namespace {

// Pins the drawing functions by comparing whole small images, written as rows of letters, with the
// expected picture. Each table case starts on a fresh black image and draws once in white, so a
// stray pixel shows as well as a missing one. Reading back goes through Picture and thus PixelAt,
// so a fault there can fail the drawing tests too.
constexpr Rgba black{0, 0, 0, 255};
constexpr Rgba ink{255, 255, 255, 255};

// Any colour but these two comes out as '?', which no expected picture contains.
std::vector<std::string> Ascii(const QImage& image) {
    return Picture(image, {{'.', black}, {'#', ink}});
}

struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    std::vector<std::string> want;
};

// Reversing a line may move its middle points: row 0 has two pixels from (0, 0) to (4, 2) but one
// the other way, as ties step from the starting end.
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
        QImage image = NewRaster(5, 5, black);
        DrawLine(image, c.x0, c.y0, c.x1, c.y1, ink);
        EXPECT_EQ(Ascii(image), c.want) << c.name;
    }
}

struct RectCase {
    const char* name;
    int x, y, w, h;
    std::vector<std::string> want;
};

// In the top left case columns -1 to 1 and rows -1 to 0 are asked for, leaving two pixels of row
// 0.
TEST(FillRect, PaintsOnlyInsideAndNothingWhenEmpty) {
    const std::vector<RectCase> cases = {
        {"inside", 1, 1, 2, 2, {".....", ".##..", ".##..", "....."}},
        {"cut at top left", -1, -1, 3, 2, {"##...", ".....", ".....", "....."}},
        {"cut at bottom right", 3, 2, 10, 10, {".....", ".....", "...##", "...##"}},
        {"zero width", 1, 1, 0, 3, {".....", ".....", ".....", "....."}},
        {"negative height", 1, 1, 3, -1, {".....", ".....", ".....", "....."}},
        {"wider than int allows", 2, 3, INT_MAX, INT_MAX, {".....", ".....", ".....", "..###"}},
    };
    for (const RectCase& c : cases) {
        QImage image = NewRaster(5, 4, black);
        FillRect(image, c.x, c.y, c.w, c.h, ink);
        EXPECT_EQ(Ascii(image), c.want) << c.name;
    }
}

// Grayscale8 holds one byte a pixel, so writing four would spill into neighbours. It has no alpha,
// so its zero bytes read back as opaque black.
TEST(FillRect, KeepsToTheBytesOfAnImageInAnotherFormat) {
    QImage image(3, 2, QImage::Format_Grayscale8);
    image.fill(0);
    FillRect(image, 1, 0, 5, 5, ink);
    EXPECT_EQ(Ascii(image), (std::vector<std::string>{".##", ".##"}));
}

// Four different channel values reveal a swap between writing and reading.
TEST(NewRaster, IsRgba8888PaintedWithTheFillOrNull) {
    const QImage image = NewRaster(3, 2, Rgba{1, 2, 3, 4});
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(Picture(image, {{'x', Rgba{1, 2, 3, 4}}}), (std::vector<std::string>{"xxx", "xxx"}));
    EXPECT_TRUE(NewRaster(0, 5, black).isNull());
    EXPECT_TRUE(NewRaster(5, -1, black).isNull());
}

TEST(PixelAt, IsTransparentBlackOutsideTheImage) {
    const QImage image = NewRaster(2, 2, ink);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        EXPECT_EQ(PixelAt(image, x, y), Rgba{}) << x << ", " << y;
    }
    // A null image has width and height 0, so the bounds check returns before any pixel data is
    // touched.
    EXPECT_EQ(PixelAt(QImage(), 0, 0), Rgba{});
}

} // namespace
} // namespace tollwick::raster
