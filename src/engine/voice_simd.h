// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Vectorised steps of rendering the voices: tracing their phases, weighting each voice's block
// by its gains, and the final scaling and soft limit.

#include <cstddef>

namespace engine::simd {

// Most voices that one TracePhases call takes.
inline constexpr size_t TraceVoices = 16;

// For count <= TraceVoices voices, writes the phase before each of the next len samples to
// rows[k * stride + j] and advances phase[k] by step[k] per sample, subtracting 1 whenever the
// sum is above 1: bit for bit the scalar additions. phase and step hold TraceVoices entries
// (zeros past count) and rows TraceVoices rows. Audio thread; does not allocate.
void TracePhases(double* phase, const double* step, size_t count, size_t len, double* rows,
                 size_t stride);

// out[i] += samples[i] * gains[i] for i < n. Audio thread; does not allocate.
void AddWeighted(const double* samples, const double* gains, double* out, size_t n);

// out[i] += samples[i] * gain for i < n. Audio thread; does not allocate.
void AddScaled(const double* samples, double gain, double* out, size_t n);

// out[i] = tanh(out[i] * scale) for i < n. Audio thread; does not allocate.
void ScaleTanh(double* out, size_t n, double scale);

} // namespace engine::simd
