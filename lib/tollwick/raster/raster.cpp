// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/raster/raster.h"

#include <QColor>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tollwick::raster {

// Builds, edits, reads back and shows images pixel by pixel. Filling and line drawing both end in
// PutPixel, which alone checks bounds and picks between raw RGBA bytes and Qt's conversion, so
// neither has to care about image format. PixelAt makes the same choice when reading. For a sharp
// result, a widget's image is made at RasterSize and handed to PaintRaster.
QImage NewRaster(int w, int h, Rgba fill) {
    if (w < 1 || h < 1) {
        return {};
    }
    QImage image(w, h, QImage::Format_RGBA8888);
    FillRect(image, 0, 0, w, h, fill);
    return image;
}

void PutPixel(QImage& image, int x, int y, Rgba colour) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
        return;
    }
    // An image from elsewhere has its own byte layout: let Qt convert.
    if (image.format() != QImage::Format_RGBA8888) {
        image.setPixelColor(x, y, QColor(colour.r, colour.g, colour.b, colour.a));
        return;
    }
    // Four bytes a pixel; scanLine also detaches an image that shares its data, so other copies
    // keep their pixels.
    uchar* px = image.scanLine(y) + 4 * x;
    px[0] = colour.r;
    px[1] = colour.g;
    px[2] = colour.b;
    px[3] = colour.a;
}

void FillRect(QImage& image, int x, int y, int width, int height, Rgba colour) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // Clipped first, in a wider type, so that a huge rectangle costs only the pixels it covers.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    // The sum is taken in long long because x = 2 with width INT_MAX would overflow an int.
    const long long right = std::min<long long>(static_cast<long long>(x) + width, image.width());
    const long long bottom =
        std::min<long long>(static_cast<long long>(y) + height, image.height());
    for (long long row = top; row < bottom; ++row) {
        for (long long col = left; col < right; ++col) {
            PutPixel(image, static_cast<int>(col), static_cast<int>(row), colour);
        }
    }
}

void DrawLine(QImage& image, int x0, int y0, int x1, int y1, Rgba colour) {
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int sx = x1 < x0 ? -1 : 1;
    const int sy = y1 < y0 ? -1 : 1;
    // From (0, 0) to (4, 2), err starts at 4 - 2 = 2 and the walk visits (0, 0), (1, 0), (2, 1),
    // (3, 1), (4, 2).
    int err = dx - dy;
    for (;;) {
        PutPixel(image, x0, y0, colour);
        if (x0 == x1 && y0 == y1) {
            return;
        }
        // Both tests need the error from before either step; at e2 = 0 in that example both pass,
        // giving a diagonal move.
        const int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
}

Rgba PixelAt(const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
        return {};
    }
    if (image.format() != QImage::Format_RGBA8888) {
        const QColor c = image.pixelColor(x, y);
        return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.alpha())};
    }
    const uchar* px = image.constScanLine(y) + 4 * x;
    return {px[0], px[1], px[2], px[3]};
}

QSize RasterSize(const QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    return {static_cast<int>(std::lround(widget.width() * ratio)),
            static_cast<int>(std::lround(widget.height() * ratio))};
}

void PaintRaster(QWidget& widget, const QImage& image) {
    if (image.isNull()) {
        return;
    }
    QPainter painter(&widget);
    // drawImage stretches the image to the widget's rectangle, and smoothing would blend
    // neighbouring pixels whenever the sizes differ.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(widget.rect(), image);
}

} // namespace tollwick::raster
