// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every plugin format shares: the real-time core, the control values a host block starts
// with turned into the core's events, MIDI at its frames, and the voice made safe. A format's
// own code only reads its host's buffers into these calls.

#include "engine/sound_options.h"
#include "engine/vocoder_core.h"
#include "plugin/ports.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace plugin {

// A value for every port index; only the control ports' are read. NaN: the host gave none, so
// the port's default.
using ControlValues = std::array<float, PortCount>;

// The values of a host that has not touched a control: every port at its default.
ControlValues DefaultControls();

class Performer {
public:
    // The longest piece handed to the core at once; longer host blocks are made in pieces.
    static constexpr std::size_t MaxBlock = 8192;
    // MIDI events taken from one block; more are dropped.
    static constexpr std::size_t MaxEvents = 4096;

    // Allocates everything a block needs. Not the audio thread.
    explicit Performer(double sampleRate);

    // The sound starts afresh, and the next block sends the band count and carriers again.
    void Reset();

    // The audio thread's calls for one host block, in this order; none allocates, locks or
    // waits. Begin sends whatever `controls` changed at the block's first sample, so a Render
    // of at least one frame must follow it (a change waits for a block that can apply it).
    void Begin(const ControlValues& controls);
    // One MIDI message at `frame` of a block of `frames`: kept in time order (an earlier frame
    // than the last one's is moved to it) and inside the block.
    void AddMidi(std::span<const std::uint8_t> message, std::int64_t frame, std::uint32_t frames);
    // Renders `frames` into `out` from `voice` (null: none; NaN and infinities read as 0); with
    // `right`, in stereo, `out` the left channel.
    void Render(float* out, const float* voice, std::uint32_t frames, float* right = nullptr);
    // The voices sounding after the latest Render, oldest first. Audio thread.
    std::span<const engine::Voice> Sounding() const { return core->SoundingVoices(); }

private:
    std::size_t controlEvents(const ControlValues& controls);
    std::span<const double> sanitizedVoice(const float* voice, std::size_t start, std::size_t len);

    std::unique_ptr<engine::VocoderCore> core;
    std::vector<double> modulator, rendered, renderedRight;
    std::vector<engine::CoreEvent> events;
    std::size_t count = 0;
    std::int64_t previous = 0;
    engine::CoreMix mix;
    int lastBands = -1;
    int lastMask = -1;
    bool lastFreeze = false;
    engine::SoundOptions lastSound; // what the core plays: it keeps its options across Reset
    engine::SoundOptions clarityBase = engine::SoundOptions::Clarity();
};

} // namespace plugin
