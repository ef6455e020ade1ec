// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/raster.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ui {

// Builds, fills and reads images that hold four bytes per pixel, and at paint time stretches such
// an image over a widget measured in device pixels.
QImage NewRaster(int w, int h, Rgba fill) {
    QImage image(std::max(w, 0), std::max(h, 0), QImage::Format_RGBA8888);
    FillRect(image, 0, 0, image.width() - 1, image.height() - 1, fill);
    return image;
}

void FillRect(QImage& image, int x0, int y0, int x1, int y1, Rgba colour) {
    // Clipping comes first because the writes below go through raw line pointers; column 5 in a
    // 4-wide image becomes the range 5..3 and nothing is painted.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width() - 1);
    y1 = std::min(y1, image.height() - 1);
    for (int y = y0; y <= y1; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = x0; x <= x1; ++x) {
            uchar* px = line + 4 * x;
            px[0] = colour.r;
            px[1] = colour.g;
            px[2] = colour.b;
            px[3] = colour.a;
        }
    }
}

Rgba PixelAt(const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
        return {};
    }
    const uchar* px = image.constScanLine(y) + 4 * x;
    return {px[0], px[1], px[2], px[3]};
}

QSize RasterSize(const QWidget& widget) {
    // 41 units at ratio 1.5 make 61.5, which lround takes to 62.
    const qreal ratio = widget.devicePixelRatioF();
    return {static_cast<int>(std::lround(widget.width() * ratio)),
            static_cast<int>(std::lround(widget.height() * ratio))};
}

void PaintRaster(QWidget& widget, const QImage& image) {
    QPainter painter(&widget);
    // Without smoothing, scaling repeats or drops pixels instead of blending neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(widget.rect(), image);
}

} // namespace ui
