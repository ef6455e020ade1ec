// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The unvoiced path: the voice above 5 kHz (its hiss and consonants, which the bands' carrier
// cannot make), to be added to the vocoded part.

namespace engine {

// A 4th-order Butterworth high-pass at UnvoicedShaper::CornerHz (at most 0.45 of the rate), as
// two biquads in series. Its coefficients are made by Prepare, once per sample rate.
class UnvoicedShaper {
public:
    static constexpr double CornerHz = 5000;
    // The path's gain at amount 1, before the automatic level's makeup.
    static constexpr double Gain = 4;

    // Makes the coefficients for `sampleRate` and zeroes the states. Not on the audio thread
    // while Next runs.
    void Prepare(double sampleRate);
    // Zeroes the states. Audio thread; does not allocate.
    void Reset() {
        first.Reset();
        second.Reset();
    }
    // The high-passed voice at the next sample.
    double Next(double x) { return second.Next(first.Next(x)); }

private:
    // One biquad (RBJ's high-pass), transposed direct form II.
    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1 = 0, s2 = 0;
        void Set(double sampleRate, double q);
        void Reset() { s1 = s2 = 0; }
        double Next(double x) {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    Biquad first, second;
};

} // namespace engine
