#pragma once
// A state-variable band-pass filter, one per vocoder band and signal.

namespace engine {

// One band of the vocoder's layout.
struct BandSpec {
    double Center;    // Hz, geometric mean of the band's edges
    double Bandwidth; // Hz, upper edge minus lower edge
};

// Chamberlin state-variable filter whose band-pass output peaks at gain q at its centre.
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
