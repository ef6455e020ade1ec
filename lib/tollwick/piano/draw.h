// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of a piano keyboard, drawn from plain values alone.
#pragma once

#include <QImage>
#include <cstdint>
#include <set>

namespace tollwick::piano {

// A width × height pixel image (Format_RGBA8888, not premultiplied) of numOctaves octaves from
// baseOctave, with the notes in pressed lit; columns right of the last whole white key stay
// transparent. A zero or negative size gives an empty image. Any thread.
QImage RenderKeys(int width, int height, int numOctaves, int baseOctave,
                  const std::set<std::uint8_t>& pressed);

} // namespace tollwick::piano
