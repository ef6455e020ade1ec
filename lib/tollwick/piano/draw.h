// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of a piano keyboard, drawn from plain values alone.
#pragma once

#include <QImage>
#include <cstdint>
#include <set>

namespace tollwick::piano {

// A width × height pixel image (Format_RGBA8888, not premultiplied) of numOctaves octaves from
// baseOctave, with the notes in pressed lit, centred: the columns that whole white keys leave
// over stay transparent, half on each side. A zero or negative size gives an empty image. Any
// thread.
QImage RenderKeys(int width, int height, int numOctaves, int baseOctave,
                  const std::set<std::uint8_t>& pressed);

} // namespace tollwick::piano
