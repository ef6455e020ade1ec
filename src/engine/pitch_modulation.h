// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What moves a voice's pitch besides its note: glide from the previous note, vibrato with the
// mod wheel adding depth, and the detuned copies' offsets. Each gives a frequency ratio.

#include "engine/glide.h"

#include <span>

namespace engine {

// Frequency ratio of an interval in cents.
double CentsRatio(double cents);

// One voice's portamento: its pitch moves in a straight line, in semitones, from the note it
// glides from to its own, so that half the interval is passed at half the time.
// Real-time safe; not thread-safe.
class Portamento {
public:
    // Glides from `fromNote` to `toNote` (fractional notes allowed) over `samples` (none: at once).
    void Start(double fromNote, double toNote, int samples) {
        semitones.now = fromNote - toNote;
        semitones.Set(0, samples);
    }
    void Reset() { semitones = Glide{0, 0}; }
    bool Steady() const { return semitones.Steady(); }
    // The ratio to the target note's frequency at the next sample.
    double Next() { return CentsRatio(100 * semitones.Next()); }

private:
    Glide semitones{0, 0};
};

// A sine vibrato shared by the voices. The depth is in cents either way; the mod wheel (0..1)
// adds up to ModWheelCents. Real-time safe; not thread-safe.
class Vibrato {
public:
    static constexpr double ModWheelCents = 50;

    void Set(double rateHz, double depthCents, double sampleRate);
    void SetModWheel(double amount);
    void Reset() { phase = 0; }
    // Off: no depth from the knob nor the wheel, so the voices keep their plain pitch.
    bool Off() const { return depth == 0 && wheel == 0; }
    double Next();
    // Multiplies each ratio by the vibrato's at that sample.
    void Process(std::span<double> ratios) {
        for (double& r : ratios)
            r *= Next();
    }

private:
    double step = 0;  // cycles per sample
    double depth = 0; // cents
    double wheel = 0; // 0..1
    double phase = 0; // cycles
};

// The two detuned copies that join each voice, `cents` below and above it, and the gain of each
// of the three so that their sum keeps the voice's level for uncorrelated phases.
struct Detune {
    double down = 1;
    double up = 1;
    double gain = 1;
};
Detune MakeDetune(double cents);

} // namespace engine
