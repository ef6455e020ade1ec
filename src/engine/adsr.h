// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A voice's amplitude envelope: attack, decay, sustain, release, each stage a straight line.

#include <span>

namespace engine {

// Times are in samples. A release falls from wherever the envelope stands, so that a note let go
// during its attack does not jump; with sustain 1 and no decay it is the voice's plain linear
// release. Real-time safe; not thread-safe: its owner serialises calls.
class Adsr {
public:
    enum class Stage { Idle, Attack, Decay, Sustain, Release };

    // Takes effect for the stages that start from now on.
    void Set(int attack, int decay, double sustain, int release);
    // Starts the attack from the current level (a restarted note rises from where it is).
    void NoteOn();
    // Starts the release from the current level; nothing when idle or already releasing.
    void NoteOff();
    void Reset();

    // The gain of the next sample.
    double Next();
    // Writes the gains of the next gains.size() samples.
    void Process(std::span<double> gains) {
        for (double& g : gains)
            g = Next();
    }

    Stage CurrentStage() const { return stage; }
    double Level() const { return level; }
    bool Done() const { return stage == Stage::Idle; }

private:
    int attackSamples = 0;
    int decaySamples = 0;
    double sustainLevel = 1;
    int releaseSamples = 0;

    Stage stage = Stage::Idle;
    double level = 0;
    double from = 0; // the level the current stage started at
    int pos = 0;     // samples into the current stage
};

} // namespace engine
