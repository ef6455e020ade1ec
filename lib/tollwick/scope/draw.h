// SPDX-License-Identifier: GPL-3.0-or-later
// The scope's small bitmap font, for the note names over its bars.
#pragma once

#include "tollwick/raster/raster.h"

#include <QImage>
#include <string_view>

namespace tollwick::scope {

// Writes UTF-8 text with the 5-row bitmap font, left edge x and top edge y in pixels, each of
// the font's pixels a square of `scale` pixels (1 below 1); every character advances 5 font
// pixels, with or without a glyph. Any thread.
void DrawSmallText(QImage& image, int x, int y, std::string_view text, raster::Rgba colour,
                   int scale = 1);

} // namespace tollwick::scope
