// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers for checking RGBA pictures pixel by pixel.
#pragma once

#include "tollwick/raster/raster.h"
#include "tollwick/raster/test_picture.h"

#include <QImage>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ui {

using tollwick::raster::PixelAt;
using tollwick::raster::Rgba;

namespace testing_pixels {

// A column of row codes built from runs: Rows({{'.', 3}, {'T', 1}}) is "...T".
inline std::string Rows(const std::vector<std::pair<char, int>>& runs) {
    std::string rows;
    for (const auto& [code, count] : runs) {
        rows.append(count, code);
    }
    return rows;
}

// The first pixel that differs from what expected(x, y) says, as "(x, y): got ... want ...",
// or an empty string when the image is w × h RGBA8888 and matches everywhere.
template <typename Expected>
std::string FirstMismatch(const QImage& image, int w, int h, Expected expected) {
    if (image.format() != QImage::Format_RGBA8888 || image.width() != w || image.height() != h) {
        return "image is not " + std::to_string(w) + " x " + std::to_string(h) + " RGBA8888";
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba got = PixelAt(image, x, y);
            const Rgba want = expected(x, y);
            if (got != want) {
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
                       ::testing::PrintToString(got) + " want " + ::testing::PrintToString(want);
            }
        }
    }
    return {};
}

} // namespace testing_pixels
} // namespace ui
