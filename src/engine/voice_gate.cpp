// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voice_gate.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Follows the input's level as a smoothed mean square, opens or closes on it, and ramps the gain
// linearly towards that state. Prepare derives the per-sample constants and clears the running
// state, but leaves the threshold alone.
void VoiceGate::Prepare(double sampleRate) {
    detectCoeff = std::exp(-1 / (DetectMs * 1e-3 * sampleRate));
    openStep = 1 / (OpenMs * 1e-3 * sampleRate);
    closeStep = 1 / (CloseMs * 1e-3 * sampleRate);
    holdSamples = int(HoldMs * 1e-3 * sampleRate);
    Reset();
}

void VoiceGate::SetThreshold(double dbfs) {
    // Divided by 10, not 20, because the level is a power: -40 dBFS gives 1e-4.
    openMeanSquare = std::pow(10.0, dbfs / 10);
    closeMeanSquare = std::pow(10.0, (dbfs - HysteresisDb) / 10);
}

void VoiceGate::Reset() {
    meanSquare = 0;
    gain = 0;
    open = false;
    holdLeft = 0;
}

double VoiceGate::Process(double x) {
    meanSquare = (1 - detectCoeff) * x * x + detectCoeff * meanSquare;
    if (meanSquare > openMeanSquare) {
        open = true;
        // The hold refills only above the open level; between the two levels it neither refills
        // nor counts down.
        holdLeft = holdSamples;
    } else if (open && meanSquare < closeMeanSquare && --holdLeft <= 0) {
        open = false;
    }
    gain = open ? std::min(gain + openStep, 1.0) : std::max(gain - closeStep, 0.0);
    return x * gain;
}

} // namespace engine
