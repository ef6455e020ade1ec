// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel helpers shared by the panel widgets that draw themselves into RGBA images.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>

class QWidget;

namespace ui {

/// One pixel's colour: red, green, blue, alpha, 8 bits each, not premultiplied.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

/// A new w × h image in QImage::Format_RGBA8888 with every pixel `fill`; a size below 0 counts
/// as 0 (a null image). Any thread.
QImage NewRaster(int w, int h, Rgba fill);

/// Paints columns x0..x1 of rows y0..y1 (both inclusive, in pixels) in `colour`; whatever lies
/// outside the image is skipped. Any thread.
void FillRect(QImage& image, int x0, int y0, int x1, int y1, Rgba colour);

/// The pixel at (x, y) of an RGBA8888 image; transparent black outside it. Any thread.
Rgba PixelAt(const QImage& image, int x, int y);

/// The widget's size in device pixels: its size in units times its device pixel ratio, rounded.
/// Event thread.
QSize RasterSize(const QWidget& widget);

/// Paints `image` over the whole widget, scaled without smoothing so that pixels stay sharp.
/// Event thread, from the widget's paintEvent.
void PaintRaster(QWidget& widget, const QImage& image);

} // namespace ui
