// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel helpers for the scope's raster views: lines, filled rectangles and a small bitmap font.
#pragma once

#include <QImage>
#include <cstdint>
#include <string_view>

namespace tollwick::scope {

// A colour as red, green, blue, alpha, 0 to 255 each, not premultiplied.
struct Color {
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
    std::uint8_t A;
};

// Returns a w × h image (QImage::Format_RGBA8888) painted with bg; an empty image for w or h < 1.
// Any thread.
QImage newImage(int w, int h, Color bg);

// Paints pixel (x, y) in c when it lies inside img; does nothing otherwise. Any thread.
void putPixel(QImage& img, int x, int y, Color c);

// Paints the integer Bresenham line from (x0, y0) to (x1, y1), both ends included, in pixels;
// points outside img are skipped and the walk goes on. Any thread.
void drawLine(QImage& img, int x0, int y0, int x1, int y1, Color c);

// Paints columns x to x + width - 1 and rows y to y + height - 1 where inside img; nothing when
// width or height is not positive. Any thread.
void fillRect(QImage& img, int x, int y, int width, int height, Color c);

// Writes UTF-8 text with the 5-row bitmap font, left edge x and top edge y in pixels; every
// character advances 5 pixels, with or without a glyph. Any thread.
void drawSmallText(QImage& img, int x, int y, std::string_view text, Color c);

} // namespace tollwick::scope
