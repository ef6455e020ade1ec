// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A state-variable band-pass filter, one per vocoder band and signal.

namespace engine {

// One band of the vocoder's layout.
// Its field names belong to the engine's fixed interface.
struct BandSpec {
    // NOLINTBEGIN(readability-identifier-naming)
    double Center;    // Hz, geometric mean of the band's edges
    double Bandwidth; // Hz, upper edge minus lower edge
    // NOLINTEND(readability-identifier-naming)
};

// Chamberlin state-variable filter whose band-pass output peaks at gain q at its centre
// (H. Chamberlin, "Musical Applications of Microprocessors", 2nd ed., 1985, ch. 14: f = 2 sin(pi
// fc / fs), one low-pass and one band-pass integrator per sample). Its limits: the centre and
// the bandwidth drift from their design values as fc nears fs / 6, and the loop turns unstable
// as f nears 2 - 1/q. The vocoder's top band (12 kHz at 44.1 kHz, f about 1.5) stays inside;
// the real-time core scales the top edge down with the sample rate below 44.1 kHz.
// Not thread-safe: its owner serialises calls.
class BandPassFilter {
public:
    BandPassFilter(double center, double bandwidth, double sampleRate);

    // Filters one sample and returns the band-pass output.
    double Process(double x) {
        low = low + f * band;
        high = x - low - band / q;
        band = band + f * high;
        return band;
    }
    // Recomputes the coefficients (Hz) and keeps the filter's state.
    void Reconfigure(double center, double bandwidth, double sampleRate);
    // Clears the low, band and high states.
    void Reset();

    double F() const { return f; }
    // The low-pass state after the latest sample: near the centre, in quadrature with the
    // band-pass output and of the same amplitude.
    double Low() const { return low; }
    double Q() const { return q; }

private:
    double f = 0;
    double q = 1;
    double low = 0;
    double band = 0;
    double high = 0;
};

// A filter with zero state for a band (Hz) at a sample rate (Hz).
BandPassFilter NewBandPassFilter(double center, double bandwidth, double sampleRate);

} // namespace engine
