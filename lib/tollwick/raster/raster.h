// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing kit of the widgets that paint themselves pixel by pixel into RGBA images, so that
// their tests can pin every pixel.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>

class QWidget;

namespace tollwick::raster {

// One pixel's colour: red, green, blue, alpha, 0 to 255 each, not premultiplied.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A w × h image in QImage::Format_RGBA8888 with every pixel `fill`; a null image when w or h is
// below 1. Any thread.
QImage NewRaster(int w, int h, Rgba fill);

// Paints pixel (x, y) in `colour` when it lies inside the image; nothing otherwise. Any thread.
void PutPixel(QImage& image, int x, int y, Rgba colour);

// Paints columns x to x + width - 1 of rows y to y + height - 1 where they lie inside the image;
// nothing when width or height is not positive. Any thread.
void FillRect(QImage& image, int x, int y, int width, int height, Rgba colour);

// Paints the integer Bresenham line from (x0, y0) to (x1, y1), both ends included; points
// outside the image are skipped and the walk goes on. Any thread.
void DrawLine(QImage& image, int x0, int y0, int x1, int y1, Rgba colour);

// The pixel at (x, y); transparent black outside the image. Any thread.
Rgba PixelAt(const QImage& image, int x, int y);

// The widget's size in device pixels: its size times its device pixel ratio, rounded. Event
// thread.
QSize RasterSize(const QWidget& widget);

// Paints `image` over the whole widget without smoothing, so that its pixels stay sharp. Event
// thread, from the widget's paintEvent.
void PaintRaster(QWidget& widget, const QImage& image);

} // namespace tollwick::raster
