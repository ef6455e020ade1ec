// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/draw.h"

#include "tollwick/piano/geometry.h"

#include <algorithm>
#include <array>

namespace tollwick::piano {

namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kOutline = {100, 100, 100, 255};
constexpr Rgba kWhiteFace = {255, 255, 255, 255};
constexpr Rgba kWhiteLit = {180, 220, 255, 255};
constexpr Rgba kBlackFace = {30, 30, 30, 255};
constexpr Rgba kBlackLit = {60, 100, 160, 255};

// Fills columns x0..x1 and rows y0..y1 (inclusive), skipping what falls outside the image.
void fillRect(QImage& image, int x0, int y0, int x1, int y1, const Rgba& colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width() - 1);
    y1 = std::min(y1, image.height() - 1);
    for (int y = y0; y <= y1; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = x0; x <= x1; ++x) {
            std::copy(colour.begin(), colour.end(), row + 4 * x);
        }
    }
}

struct Layout {
    int whiteW;
    int blackW;
    int blackH;
};

void drawWhiteKeys(QImage& image, const Layout& layout, int numOctaves, int baseOctave,
                   const std::set<std::uint8_t>& pressed) {
    const int h = image.height();
    int k = 0;
    for (int octave = 0; octave < numOctaves; ++octave) {
        for (int s = 0; s < kSemitonesPerOctave; ++s) {
            if (isBlack(s)) {
                continue;
            }
            const int x0 = k * layout.whiteW;
            const int x1 = x0 + layout.whiteW - 1;
            const bool lit = pressed.contains(noteNumber(s, octave + baseOctave));
            fillRect(image, x0, 0, x1, h - 1, kOutline);
            fillRect(image, x0 + 1, 0, x1 - 1, h - 2, lit ? kWhiteLit : kWhiteFace);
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
        for (int s = 0; s < kSemitonesPerOctave; ++s) {
            if (!isBlack(s)) {
                continue;
            }
            const int whitesLeft = octave * kWhitesPerOctave + whitesBefore(s);
            const int x0 = whitesLeft * layout.whiteW - layout.blackW / 2;
            const bool lit = pressed.contains(noteNumber(s, octave + baseOctave));
            fillRect(image, x0, 0, x0 + layout.blackW - 1, layout.blackH - 1,
                     lit ? kBlackLit : kBlackFace);
        }
    }
}

} // namespace

QImage renderKeys(int width, int height, int numOctaves, int baseOctave,
                  const std::set<std::uint8_t>& pressed) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull()) {
        return image;
    }
    image.fill(Qt::transparent);
    const int totalWhites = kWhitesPerOctave * numOctaves;
    if (totalWhites <= 0) {
        return image;
    }
    Layout layout{};
    layout.whiteW = std::max(width / totalWhites, 1);
    layout.blackW = static_cast<int>(kBlackKeyRatio * layout.whiteW);
    layout.blackH = static_cast<int>(kBlackKeyRatio * height);
    drawWhiteKeys(image, layout, numOctaves, baseOctave, pressed);
    drawBlackKeys(image, layout, numOctaves, baseOctave, pressed);
    return image;
}

} // namespace tollwick::piano
