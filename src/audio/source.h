// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What sound passes through without a device: the source an output pulls blocks from, the
// microphone a block is vocoded with, and the encoding of one output sample. The offline renderer
// needs only these, so it links no device code.

#include <cstddef>
#include <span>

namespace audio {

// The source that an output pulls its sound from.
class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    // Writes the next mono samples at 44100 Hz to the start of `out` and returns how many: all of
    // it normally; fewer are played as they are, none means nothing to play yet. Player thread,
    // or the device's own thread at a set buffer size; must not allocate, lock or wait.
    virtual std::size_t ProcessBlock(std::span<double> out) = 0;
};

// A source of captured mono samples at 44100 Hz.
class Microphone {
public:
    virtual ~Microphone() = default;
    // Fills `out` entirely with the next captured samples, zeros where there are none, and
    // returns its length. Player thread.
    virtual std::size_t Read(std::span<double> out) = 0;
};

// The byte encoding of one output sample: clamped to -1..1, NaN and infinities as silence.
// Any thread.
float OutputSample(double v);

} // namespace audio
