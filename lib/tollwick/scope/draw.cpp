// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/scope/draw.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>

namespace tollwick::scope {

namespace {

// One character of the small font: five rows, top to bottom; bit value 8 is the leftmost column.
struct Glyph {
    char32_t Char;
    std::array<std::uint8_t, 5> Rows;
};

constexpr std::array<Glyph, 21> smallFont{{
    {U'0', {0x0E, 0x0A, 0x0A, 0x0A, 0x0E}}, {U'1', {0x04, 0x0C, 0x04, 0x04, 0x0E}},
    {U'2', {0x0E, 0x02, 0x0E, 0x08, 0x0E}}, {U'3', {0x0E, 0x02, 0x06, 0x02, 0x0E}},
    {U'4', {0x0A, 0x0A, 0x0E, 0x02, 0x02}}, {U'5', {0x0E, 0x08, 0x0E, 0x02, 0x0E}},
    {U'6', {0x0E, 0x08, 0x0E, 0x0A, 0x0E}}, {U'7', {0x0E, 0x02, 0x04, 0x08, 0x08}},
    {U'8', {0x0E, 0x0A, 0x0E, 0x0A, 0x0E}}, {U'9', {0x0E, 0x0A, 0x0E, 0x02, 0x0E}},
    {U'A', {0x06, 0x0A, 0x0E, 0x0A, 0x0A}}, {U'B', {0x0C, 0x0A, 0x0C, 0x0A, 0x0C}},
    {U'C', {0x06, 0x08, 0x08, 0x08, 0x06}}, {U'D', {0x0C, 0x0A, 0x0A, 0x0A, 0x0C}},
    {U'E', {0x0E, 0x08, 0x0E, 0x08, 0x0E}}, {U'F', {0x0E, 0x08, 0x0E, 0x08, 0x08}},
    {U'G', {0x06, 0x08, 0x0A, 0x0A, 0x06}}, {U'H', {0x0A, 0x0A, 0x0E, 0x0A, 0x0A}},
    {U'#', {0x0A, 0x0E, 0x0A, 0x0E, 0x0A}}, {U'-', {0x00, 0x00, 0x0E, 0x00, 0x00}},
    {U' ', {0x00, 0x00, 0x00, 0x00, 0x00}},
}};

const Glyph* findGlyph(char32_t ch) {
    for (const Glyph& g : smallFont) {
        if (g.Char == ch) {
            return &g;
        }
    }
    return nullptr;
}

void drawGlyph(QImage& img, int x, int y, const Glyph& g, Color c) {
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 4; ++col) {
            if ((g.Rows[row] & (0x08 >> col)) != 0) {
                putPixel(img, x + col, y + row, c);
            }
        }
    }
}

} // namespace

QImage newImage(int w, int h, Color bg) {
    if (w < 1 || h < 1) {
        return QImage();
    }
    QImage img(w, h, QImage::Format_RGBA8888);
    fillRect(img, 0, 0, w, h, bg);
    return img;
}

void putPixel(QImage& img, int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
        return;
    }
    if (img.format() != QImage::Format_RGBA8888) {
        img.setPixelColor(x, y, QColor(c.R, c.G, c.B, c.A));
        return;
    }
    uchar* p = img.scanLine(y) + 4 * x;
    p[0] = c.R;
    p[1] = c.G;
    p[2] = c.B;
    p[3] = c.A;
}

void drawLine(QImage& img, int x0, int y0, int x1, int y1, Color c) {
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int sx = x1 < x0 ? -1 : 1;
    const int sy = y1 < y0 ? -1 : 1;
    int err = dx - dy;
    for (;;) {
        putPixel(img, x0, y0, c);
        if (x0 == x1 && y0 == y1) {
            return;
        }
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

void fillRect(QImage& img, int x, int y, int width, int height, Color c) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // Clip first so that a huge rectangle costs only the pixels it covers.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, img.width());
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, img.height());
    for (long long row = top; row < bottom; ++row) {
        for (long long col = left; col < right; ++col) {
            putPixel(img, static_cast<int>(col), static_cast<int>(row), c);
        }
    }
}

void drawSmallText(QImage& img, int x, int y, std::string_view text, Color c) {
    const QList<uint> chars =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    for (uint ch : chars) {
        if (const Glyph* g = findGlyph(static_cast<char32_t>(ch))) {
            drawGlyph(img, x, y, *g, c);
        }
        x += 5;
    }
}

} // namespace tollwick::scope
