// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a plugin's own panel draws, gathered on the audio thread from the blocks it renders: a
// decimated picture of the output for the scope and the voice's level for the meter, one frame
// per refresh period of the panel.

#include <array>
#include <cstddef>
#include <cstdint>

namespace plugin {

class DisplayFeed {
public:
    static constexpr std::size_t Points = 256; // waveform points per frame
    static constexpr double RefreshHz = 30;    // frames per second, the panel's refresh rate

    // The latest complete frame.
    struct Frame {
        std::array<float, Points> wave{}; // per point, the output sample of largest magnitude
        float level = 0;                  // the voice's RMS over the frame, linear
    };

    explicit DisplayFeed(double sampleRate);

    // Starts a frame afresh (after the host resets the sound).
    void Reset();
    // Takes `frames` of output and voice (null: silence; NaN and infinities read as 0); true
    // when a frame was completed, then Latest() holds it. Audio thread; does not allocate.
    bool Add(const float* out, const float* voice, std::uint32_t frames);
    const Frame& Latest() const { return latest; }

private:
    std::uint32_t step; // samples per waveform point
    Frame building, latest;
    std::size_t point = 0;    // the point being filled
    std::uint32_t inStep = 0; // samples of it so far
    double voiceSquares = 0;
};

} // namespace plugin
