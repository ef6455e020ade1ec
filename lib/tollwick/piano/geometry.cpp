// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/geometry.h"

#include <array>
#include <cmath>

namespace tollwick::piano {

namespace {

constexpr std::array<bool, kSemitonesPerOctave> kBlack = {false, true,  false, true,  false, false,
                                                          true,  false, true,  false, true,  false};
constexpr std::array<int, kSemitonesPerOctave> kWhitesBefore = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
constexpr std::array<int, kWhitesPerOctave> kWhiteSemitones = {0, 2, 4, 5, 7, 9, 11};

int semitoneInOctave(int semitone) {
    const int s = semitone % kSemitonesPerOctave;
    return s < 0 ? s + kSemitonesPerOctave : s;
}

std::optional<std::uint8_t> blackKeyAt(float x, float y, float whiteW, float h, int numOctaves,
                                       int baseOctave) {
    const float blackW = static_cast<float>(kBlackKeyRatio) * whiteW;
    if (y > static_cast<float>(kBlackKeyRatio) * h) {
        return std::nullopt;
    }
    for (int octave = 0; octave < numOctaves; ++octave) {
        for (int s = 0; s < kSemitonesPerOctave; ++s) {
            if (!kBlack[s]) {
                continue;
            }
            const int whitesLeft = octave * kWhitesPerOctave + kWhitesBefore[s];
            const float left = (static_cast<float>(whitesLeft) - 0.3f) * whiteW;
            if (left <= x && x <= left + blackW) {
                return noteNumber(s, octave + baseOctave);
            }
        }
    }
    return std::nullopt;
}

} // namespace

bool isBlack(int semitone) {
    return kBlack[semitoneInOctave(semitone)];
}

int whitesBefore(int semitone) {
    return kWhitesBefore[semitoneInOctave(semitone)];
}

std::uint8_t noteNumber(int semitone, int octave) {
    return static_cast<std::uint8_t>(semitone + kSemitonesPerOctave * octave);
}

std::optional<std::uint8_t> noteAtPos(float x, float y, float w, float h, int numOctaves,
                                      int baseOctave) {
    const int totalWhites = kWhitesPerOctave * numOctaves;
    if (!(w > 0) || !(h > 0) || totalWhites <= 0 || !std::isfinite(x) || !std::isfinite(y)) {
        return std::nullopt;
    }
    const float whiteW = w / static_cast<float>(totalWhites);
    if (auto black = blackKeyAt(x, y, whiteW, h, numOctaves, baseOctave)) {
        return black;
    }
    // Floor, not truncation: a point just left of the keyboard is no key, not the first key.
    const float k = std::floor(x / whiteW);
    if (k < 0 || k >= static_cast<float>(totalWhites)) {
        return std::nullopt;
    }
    const int white = static_cast<int>(k);
    return noteNumber(kWhiteSemitones[white % kWhitesPerOctave],
                      white / kWhitesPerOctave + baseOctave);
}

} // namespace tollwick::piano
