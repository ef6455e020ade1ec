// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/draw.h"

#include "tollwick/piano/geometry.h"
#include "tollwick/raster/raster.h"

#include <algorithm>

namespace tollwick::piano {

namespace {

using raster::FillRect;
using raster::Rgba;

// Paints a piano keyboard into a new image. RenderKeys derives a Layout in whole pixels from the
// image size and hands it to two passes. The white keys must come first at full height, because
// the black keys are painted over their upper parts. Both passes walk octaves and semitones alike
// and light a key when its note number is in the pressed set.
constexpr Rgba Outline = {100, 100, 100, 255};
constexpr Rgba WhiteFace = {255, 255, 255, 255};
constexpr Rgba WhiteLit = {180, 220, 255, 255};
constexpr Rgba BlackFace = {30, 30, 30, 255};
constexpr Rgba BlackLit = {60, 100, 160, 255};

struct Layout {
    int left; // the first white key's left edge
    int whiteW;
    int blackW;
    int blackH;
};

void drawWhiteKeys(QImage& image, const Layout& layout, int numOctaves, int baseOctave,
                   const std::set<std::uint8_t>& pressed) {
    const int h = image.height();
    // Counts white keys across octaves, so that they join without gaps.
    int k = 0;
    for (int octave = 0; octave < numOctaves; ++octave) {
        for (int s = 0; s < SemitonesPerOctave; ++s) {
            if (IsBlack(s)) {
                continue;
            }
            const int x = layout.left + k * layout.whiteW;
            const bool lit = pressed.contains(NoteNumber(s, octave + baseOctave));
            FillRect(image, x, 0, layout.whiteW, h, Outline);
            // The face leaves a pixel of outline at left, right and bottom. A 19-pixel key has a
            // 17-pixel face, and the line between two neighbours is 2 pixels wide.
            FillRect(image, x + 1, 0, layout.whiteW - 2, h - 1, lit ? WhiteLit : WhiteFace);
            ++k;
        }
    }
}

void drawBlackKeys(QImage& image, const Layout& layout, int numOctaves, int baseOctave,
                   const std::set<std::uint8_t>& pressed) {
    if (layout.blackW <= 0 || layout.blackH <= 0) {
        return;
    }
    for (int octave = 0; octave < numOctaves; ++octave) {
        for (int s = 0; s < SemitonesPerOctave; ++s) {
            if (!IsBlack(s)) {
                continue;
            }
            const int whitesLeft = octave * WhitesPerOctave + WhitesBefore(s);
            // Centres the key on the boundary between two white keys. With left 0, whiteW 19 and
            // blackW 11, the second octave's C sharp has 8 whites before it and starts at 152 - 5
            // = 147.
            const int x = layout.left + whitesLeft * layout.whiteW - layout.blackW / 2;
            const bool lit = pressed.contains(NoteNumber(s, octave + baseOctave));
            FillRect(image, x, 0, layout.blackW, layout.blackH, lit ? BlackLit : BlackFace);
        }
    }
}

} // namespace

QImage RenderKeys(int width, int height, int numOctaves, int baseOctave,
                  const std::set<std::uint8_t>& pressed) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage image = raster::NewRaster(width, height, Rgba{});
    if (image.isNull()) {
        return image;
    }
    const int totalWhites = WhitesPerOctave * numOctaves;
    // Without octaves the image stays transparent; returning here also avoids dividing by zero
    // below.
    if (totalWhites <= 0) {
        return image;
    }
    Layout layout{};
    // At least one pixel, so with too little width the last keys fall beyond the right edge.
    layout.whiteW = std::max(width / totalWhites, 1);
    // 430 pixels for 21 keys give width 20 and left 5. The limit keeps the first key at column 0
    // when the keys do not fit.
    layout.left = std::max((width - layout.whiteW * totalWhites) / 2, 0);
    layout.blackW = static_cast<int>(BlackKeyRatio * layout.whiteW);
    layout.blackH = static_cast<int>(BlackKeyRatio * height);
    drawWhiteKeys(image, layout, numOctaves, baseOctave, pressed);
    drawBlackKeys(image, layout, numOctaves, baseOctave, pressed);
    return image;
}

} // namespace tollwick::piano
