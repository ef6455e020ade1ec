// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: an image as rows of letters, one letter per pixel, for pixel-exact comparisons.
#pragma once

#include "tollwick/scope/draw.h"

#include <QImage>
#include <string>
#include <utility>
#include <vector>

namespace tollwick::scope {

// Each pixel of img as the letter of the first legend colour it matches, '?' when none does.
inline std::vector<std::string> picture(const QImage& img,
                                        const std::vector<std::pair<char, Color>>& legend) {
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); ++y) {
        std::string row;
        for (int x = 0; x < img.width(); ++x) {
            const QColor px = img.pixelColor(x, y);
            char letter = '?';
            for (const auto& [l, c] : legend) {
                if (px == QColor(c.R, c.G, c.B, c.A)) {
                    letter = l;
                    break;
                }
            }
            row += letter;
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace tollwick::scope
