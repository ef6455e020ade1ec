// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers: an image as rows of letters, one letter per pixel, for pixel-exact comparisons.
#pragma once

#include "tollwick/raster/raster.h"

#include <QImage>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tollwick::raster {

// Lets GoogleTest print a colour in a failure message.
inline void PrintTo(const Rgba& c, std::ostream* os) {
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// Each pixel of the image as the letter of the first legend colour it matches, '?' when none
// does.
inline std::vector<std::string> Picture(const QImage& image,
                                        const std::vector<std::pair<char, Rgba>>& legend) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const Rgba px = PixelAt(image, x, y);
            char letter = '?';
            for (const auto& [l, c] : legend) {
                if (px == c) {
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

} // namespace tollwick::raster
