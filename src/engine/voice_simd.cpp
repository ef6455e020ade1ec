// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled once per instruction set by Highway's foreach_target; HWY_DYNAMIC_DISPATCH picks the
// best one that the CPU supports at the first call.
#include "engine/voice_simd.h"

#include <cmath>

#undef HWY_TARGET_INCLUDE
// Does the per-sample arithmetic of a block of voices: phase tracing, weighted sums and the final
// tanh. Each Impl function works in vectors as far as whole ones fit and finishes with a scalar
// loop, so any block length works. The functions at the end are the entry points and only forward
// to the chosen Impl. Loads and stores are unaligned, so callers owe no alignment.
#define HWY_TARGET_INCLUDE "engine/voice_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace engine::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;

// One step of the phase: add the step, and subtract 1 where the sum is above 1 (strictly).
template <class DT, class VT> VT Advance(DT d, VT p, VT s) {
    const VT next = hn::Add(p, s);
    // A phase of exactly 1 stays, as in the scalar loop below. A single subtraction keeps the
    // phase at or below 1 only while the step is at most 1.
    return hn::IfThenElse(hn::Gt(next, hn::Set(d, 1.0)), hn::Sub(next, hn::Set(d, 1.0)), next);
}

#if HWY_TARGET <= HWY_AVX2
// G vectors of four voices, four samples at a time: each vector of voices steps four times and
// a 4x4 transpose turns the four sample vectors into four voices' rows.
template <size_t G, class D4>
size_t traceVectors(D4 d, double* phase, const double* step, size_t len, double* rows,
                    size_t stride) {
    using V4 = hn::Vec<D4>;
    V4 p[G], s[G];
    // Reads whole groups of four, so phase and step need 4 * G entries even when fewer voices are
    // in use.
    for (size_t g = 0; g < G; ++g) {
        p[g] = hn::LoadU(d, phase + 4 * g);
        s[g] = hn::LoadU(d, step + 4 * g);
    }
    size_t j = 0;
    for (; j + 4 <= len; j += 4) {
        for (size_t g = 0; g < G; ++g) {
            // a, b, c and e are the phases at four successive samples; the fourth step gives the
            // phase where the next round starts.
            const V4 a = p[g];
            const V4 b = Advance(d, a, s[g]);
            const V4 c = Advance(d, b, s[g]);
            const V4 e = Advance(d, c, s[g]);
            p[g] = Advance(d, e, s[g]);
            const V4 ab0 = hn::InterleaveLower(d, a, b); // a0 b0 a2 b2
            const V4 ab1 = hn::InterleaveUpper(d, a, b); // a1 b1 a3 b3
            const V4 ce0 = hn::InterleaveLower(d, c, e);
            const V4 ce1 = hn::InterleaveUpper(d, c, e);
            double* row = rows + 4 * g * stride + j;
            // ab0 and ce0 join to a0 b0 c0 e0, the first voice's four samples. Lower halves serve
            // voices 0 and 1, upper halves voices 2 and 3.
            hn::StoreU(hn::ConcatLowerLower(d, ce0, ab0), d, row);
            hn::StoreU(hn::ConcatLowerLower(d, ce1, ab1), d, row + stride);
            hn::StoreU(hn::ConcatUpperUpper(d, ce0, ab0), d, row + 2 * stride);
            hn::StoreU(hn::ConcatUpperUpper(d, ce1, ab1), d, row + 3 * stride);
        }
    }
    for (size_t g = 0; g < G; ++g)
        hn::StoreU(p[g], d, phase + 4 * g);
    // The number of samples written per row, a multiple of four: for len 130 it is 128, and the
    // caller traces the last two.
    return j;
}
#endif

void TracePhasesImpl(double* phase, const double* step, size_t count, size_t len, double* rows,
                     size_t stride) {
    size_t done = 0;
#if HWY_TARGET <= HWY_AVX2
    // Capped at four lanes, because the transpose only works on vectors of four even where the CPU
    // has wider ones.
    const hn::CappedTag<double, 4> d4;
    // Rounds up to groups of four: 5 voices take two groups, and the three spare rows are written
    // as well, which is why rows needs room beyond count.
    switch ((count + 3) / 4) {
    case 0:
        return;
    case 1:
        done = traceVectors<1>(d4, phase, step, len, rows, stride);
        break;
    case 2:
        done = traceVectors<2>(d4, phase, step, len, rows, stride);
        break;
    case 3:
        done = traceVectors<3>(d4, phase, step, len, rows, stride);
        break;
    default:
        done = traceVectors<4>(d4, phase, step, len, rows, stride);
        break;
    }
#endif
    // Finishes what the vectors left, or the whole block where done is still 0. It resumes from
    // the phases that traceVectors stored back.
    for (size_t k = 0; k < count; ++k) {
        double p = phase[k];
        for (size_t j = done; j < len; ++j) {
            rows[k * stride + j] = p;
            p += step[k];
            if (p > 1)
                p -= 1;
        }
        phase[k] = p;
    }
}

void AddWeightedImpl(const double* samples, const double* gains, double* out, size_t n) {
    const D d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        // Where MulAdd is fused it rounds once, so a sample's last bit can depend on whether it
        // falls in a vector or in the tail.
        const auto sum =
            hn::MulAdd(hn::LoadU(d, samples + i), hn::LoadU(d, gains + i), hn::LoadU(d, out + i));
        hn::StoreU(sum, d, out + i);
    }
    for (; i < n; ++i)
        out[i] += samples[i] * gains[i];
}

void AddScaledImpl(const double* samples, double gain, double* out, size_t n) {
    const D d;
    const size_t N = hn::Lanes(d);
    const auto g = hn::Set(d, gain);
    size_t i = 0;
    for (; i + N <= n; i += N)
        hn::StoreU(hn::MulAdd(hn::LoadU(d, samples + i), g, hn::LoadU(d, out + i)), d, out + i);
    for (; i < n; ++i)
        out[i] += samples[i] * gain;
}

void ScaleTanhImpl(double* out, size_t n, double scale) {
    const D d;
    const size_t N = hn::Lanes(d);
    const auto s = hn::Set(d, scale);
    size_t i = 0;
    for (; i + N <= n; i += N)
        hn::StoreU(hn::Tanh(d, hn::Mul(hn::LoadU(d, out + i), s)), d, out + i);
    // hn::Tanh is an approximation, so the tail may differ from the vector part in the last bits.
    for (; i < n; ++i)
        out[i] = std::tanh(out[i] * scale);
}

} // namespace engine::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace engine::simd {

// Builds the table of variants that HWY_DYNAMIC_DISPATCH looks up; each Impl called that way needs
// its own entry.
HWY_EXPORT(TracePhasesImpl);
HWY_EXPORT(AddWeightedImpl);
HWY_EXPORT(AddScaledImpl);
HWY_EXPORT(ScaleTanhImpl);

void TracePhases(double* phase, const double* step, size_t count, size_t len, double* rows,
                 size_t stride) {
    HWY_DYNAMIC_DISPATCH(TracePhasesImpl)(phase, step, count, len, rows, stride);
}

void AddWeighted(const double* samples, const double* gains, double* out, size_t n) {
    HWY_DYNAMIC_DISPATCH(AddWeightedImpl)(samples, gains, out, n);
}

void AddScaled(const double* samples, double gain, double* out, size_t n) {
    HWY_DYNAMIC_DISPATCH(AddScaledImpl)(samples, gain, out, n);
}

void ScaleTanh(double* out, size_t n, double scale) {
    HWY_DYNAMIC_DISPATCH(ScaleTanhImpl)(out, n, scale);
}

} // namespace engine::simd
#endif
