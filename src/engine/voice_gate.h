// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A noise gate on the voice, so that room noise between phrases leaves the bands closed.

#include <span>

namespace engine {

// Opens when the voice's short-term RMS level rises above the threshold and closes, after a
// short hold, once it falls 6 dB below it; closed, it lets nothing through. The level is a
// mean square (not a peak) so that noise, whose peaks stand 10 dB above its RMS, reads as the
// level a meter shows. Real-time safe; not thread-safe: its owner serialises calls.
class VoiceGate {
public:
    static constexpr double HysteresisDb = 6;
    static constexpr double DetectMs = 5;
    static constexpr double OpenMs = 1;
    static constexpr double HoldMs = 30;
    static constexpr double CloseMs = 30;

    void Prepare(double sampleRate);
    // dBFS: an RMS level against full scale (1.0).
    void SetThreshold(double dbfs);
    // Closed, silent detector, gain 0.
    void Reset();

    double Process(double x);
    void Process(std::span<double> io) {
        for (double& x : io)
            x = Process(x);
    }
    double Gain() const { return gain; }
    bool Open() const { return open; }

private:
    double detectCoeff = 0;
    double openStep = 1, closeStep = 1; // gain change per sample
    int holdSamples = 0;
    double openMeanSquare = 0;  // the threshold, as a mean square
    double closeMeanSquare = 0; // HysteresisDb below it

    double meanSquare = 0;
    double gain = 0;
    bool open = false;
    int holdLeft = 0;
};

} // namespace engine
