// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/scope/draw.h"

#include <QString>
#include <algorithm>
#include <array>

namespace tollwick::scope {

namespace {

// One character of the small font: five rows, top to bottom; bit value 8 is the leftmost column.
struct Glyph {
    char32_t character;
    std::array<std::uint8_t, 5> rows;
};

// Each row leaves bit value 1 clear, so glyphs ink at most three columns, and the advance of 5
// leaves two blank ones between neighbours. The array size counts the entries: raise it with each
// glyph added.
constexpr std::array<Glyph, 21> SmallFont{{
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

// The result points into the static table and stays valid; null means the font has no such
// character.
const Glyph* findGlyph(char32_t ch) {
    for (const Glyph& g : SmallFont) {
        if (g.character == ch) {
            return &g;
        }
    }
    return nullptr;
}

void drawGlyph(QImage& image, int x, int y, const Glyph& g, raster::Rgba colour, int scale) {
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 4; ++col) {
            // For example, row 0x0C has bits 8 and 4 set, so it paints columns 0 and 1.
            if ((g.rows[row] & (0x08 >> col)) != 0) {
                raster::FillRect(image, x + col * scale, y + row * scale, scale, scale, colour);
            }
        }
    }
}

} // namespace

void DrawSmallText(QImage& image, int x, int y, std::string_view text, raster::Rgba colour,
                   int scale) {
    scale = std::max(scale, 1);
    // Decoding to code points first makes a multi-byte character one step: two-byte "é" advances 5
    // font pixels, not 10.
    const QList<uint> chars =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    for (uint ch : chars) {
        if (const Glyph* g = findGlyph(static_cast<char32_t>(ch))) {
            drawGlyph(image, x, y, *g, colour, scale);
        }
        // This stands outside the glyph check so that an unknown character leaves a gap and later
        // ones keep their places.
        x += 5 * scale;
    }
}

} // namespace tollwick::scope
