// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A two-pole state-variable filter in its trapezoidal form, as the voices' brightness (low-pass
// with resonance) and the voice's rumble filter (high-pass).

#include <span>

namespace engine {

// The trapezoidal (zero-delay feedback) state-variable filter stays stable and in tune at any
// cutoff below Nyquist and under fast changes of it, where the bands' Chamberlin form does not
// (A. Simper, "Linear Trapezoidal Integrated SVF", Cytomic, 2013).
// Real-time safe; not thread-safe: its owner serialises calls.
class ToneFilter {
public:
    enum class Mode { LowPass, HighPass };

    // Cutoff in Hz (kept between 1 Hz and 0.45 of the rate), q > 0 (0.7071: Butterworth).
    // Keeps the state, so that a cutoff may move while the filter runs.
    void Set(Mode mode, double cutoffHz, double q, double sampleRate);
    void Reset() { ic1 = ic2 = 0; }

    double Process(double x) {
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        return mode == Mode::LowPass ? v2 : x - k * v1 - v2;
    }
    void Process(std::span<double> io) {
        for (double& x : io)
            x = Process(x);
    }

private:
    Mode mode = Mode::LowPass;
    double k = 1.4142135623730951;
    double a1 = 1, a2 = 0, a3 = 0;
    double ic1 = 0, ic2 = 0;
};

// The voices' low-pass: brightness 0..1 sweeps the cutoff exponentially from 50 Hz to 20 kHz;
// 1 leaves the voices unfiltered.
double BrightnessCutoffHz(double brightness);
// Resonance 0..1 raises q from Butterworth's 0.7071 to 20.
double ResonanceQ(double resonance);
// The voice's rumble and plosive filter.
inline constexpr double VoiceHighPassHz = 80;

} // namespace engine
