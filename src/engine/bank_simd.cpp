// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled once per instruction set by Highway's foreach_target; HWY_DYNAMIC_DISPATCH picks the
// best one that the CPU supports at the first call.
#include "engine/bank_simd.h"

#include "engine/envelope.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/bank_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace engine::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
static_assert(hn::MaxLanes(D()) <= BandLanes::LanePad);

// Samples per pass: the per-sample partial sums of one chunk stay in L1.
constexpr size_t Chunk = 256;
// Vectors of bands per pass: enough independent filters to hide each step's latency, few enough
// that their states mostly stay in registers (measured best at four from AVX2 on).
constexpr size_t WidestGroup = HWY_TARGET <= HWY_AVX2 ? 4 : 2;

// Advances G vectors of bands, starting at lane `first`, over n samples and adds each sample's
// products lane by lane into acc (one vector per sample; the first pass stores instead).
template <size_t G, bool FirstPass>
void RunPass(BandLanes& lanes, size_t first, const double* mod, const double* car, double* acc,
             size_t n) {
    const D d;
    const size_t N = hn::Lanes(d);
    auto row = [&](BandLanes::Row r, size_t g) { return lanes.RowData(r) + first + g * N; };
    V aLow[G], aBand[G], sLow[G], sBand[G], env[G];
    for (size_t g = 0; g < G; ++g) {
        aLow[g] = hn::Load(d, row(BandLanes::AnalysisLow, g));
        aBand[g] = hn::Load(d, row(BandLanes::AnalysisBand, g));
        sLow[g] = hn::Load(d, row(BandLanes::SynthesisLow, g));
        sBand[g] = hn::Load(d, row(BandLanes::SynthesisBand, g));
        env[g] = hn::Load(d, row(BandLanes::Envelope, g));
    }
    for (size_t i = 0; i < n; ++i) {
        const V x = hn::Set(d, mod[i]);
        const V y = hn::Set(d, car[i]);
        V sum = FirstPass ? hn::Zero(d) : hn::Load(d, acc + i * N);
        for (size_t g = 0; g < G; ++g) {
            const V fa = hn::Load(d, row(BandLanes::AnalysisF, g));
            aLow[g] = hn::MulAdd(fa, aBand[g], aLow[g]);
            const V ha = hn::Sub(
                hn::NegMulAdd(aBand[g], hn::Load(d, row(BandLanes::AnalysisInvQ, g)), x), aLow[g]);
            aBand[g] = hn::MulAdd(fa, ha, aBand[g]);

            const V m = hn::Abs(aBand[g]);
            const V c = hn::IfThenElse(hn::Gt(m, env[g]), hn::Load(d, row(BandLanes::Attack, g)),
                                       hn::Load(d, row(BandLanes::Release, g)));
            env[g] = hn::MulAdd(c, hn::Sub(env[g], m), m);

            const V fs = hn::Load(d, row(BandLanes::SynthesisF, g));
            sLow[g] = hn::MulAdd(fs, sBand[g], sLow[g]);
            const V hs = hn::Sub(
                hn::NegMulAdd(sBand[g], hn::Load(d, row(BandLanes::SynthesisInvQ, g)), y), sLow[g]);
            sBand[g] = hn::MulAdd(fs, hs, sBand[g]);

            sum = hn::MulAdd(env[g], sBand[g], sum);
        }
        hn::Store(sum, d, acc + i * N);
    }
    for (size_t g = 0; g < G; ++g) {
        hn::Store(aLow[g], d, row(BandLanes::AnalysisLow, g));
        hn::Store(aBand[g], d, row(BandLanes::AnalysisBand, g));
        hn::Store(sLow[g], d, row(BandLanes::SynthesisLow, g));
        hn::Store(sBand[g], d, row(BandLanes::SynthesisBand, g));
        hn::Store(env[g], d, row(BandLanes::Envelope, g));
    }
}

template <size_t G>
void RunPass(bool firstPass, BandLanes& lanes, size_t first, const double* mod, const double* car,
             double* acc, size_t n) {
    if (firstPass)
        RunPass<G, true>(lanes, first, mod, car, acc, n);
    else
        RunPass<G, false>(lanes, first, mod, car, acc, n);
}

void ProcessBandsImpl(BandLanes& lanes, const double* mod, const double* car, double* out,
                      size_t n) {
    const D d;
    const size_t N = hn::Lanes(d);
    const size_t vectors = (lanes.Count() + N - 1) / N;
    if (vectors == 0)
        return;
    HWY_ALIGN double acc[Chunk * hn::MaxLanes(D())];
    for (size_t start = 0; start < n; start += Chunk) {
        const size_t len = std::min(Chunk, n - start);
        for (size_t v = 0; v < vectors;) {
            const size_t left = vectors - v;
            const size_t first = v * N;
            const bool firstPass = v == 0;
            if (left >= 4 && WidestGroup >= 4) {
                RunPass<4>(firstPass, lanes, first, mod + start, car + start, acc, len);
                v += 4;
            } else if (left >= 2) {
                RunPass<2>(firstPass, lanes, first, mod + start, car + start, acc, len);
                v += 2;
            } else {
                RunPass<1>(firstPass, lanes, first, mod + start, car + start, acc, len);
                v += 1;
            }
        }
        for (size_t i = 0; i < len; ++i)
            out[start + i] += hn::GetLane(hn::SumOfLanes(d, hn::Load(d, acc + i * N)));
    }
}

} // namespace engine::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace engine::simd {

HWY_EXPORT(ProcessBandsImpl);

void BandLanes::Assign(std::span<const BandSpec> bands, double sampleRate, double attackSeconds,
                       double releaseSeconds) {
    count = bands.size();
    stride = (count + LanePad - 1) / LanePad * LanePad;
    data = hwy::AllocateAligned<double>(std::max<size_t>(stride * RowCount, 1));
    // Padding lanes: no coefficient, no state, so they stay at exactly zero.
    std::fill_n(data.get(), stride * RowCount, 0.0);
    for (size_t j = 0; j < count; ++j) {
        // The same coefficients as the scalar filters and followers.
        const BandPassFilter f = NewBandPassFilter(bands[j].Center, bands[j].Bandwidth, sampleRate);
        const EnvelopeFollower e = NewEnvelopeFollower(attackSeconds, releaseSeconds, sampleRate);
        RowData(AnalysisF)[j] = RowData(SynthesisF)[j] = f.F();
        RowData(AnalysisInvQ)[j] = RowData(SynthesisInvQ)[j] = 1 / f.Q();
        RowData(Attack)[j] = e.AttackCoeff();
        RowData(Release)[j] = e.ReleaseCoeff();
    }
}

void BandLanes::ResetStates() {
    for (const Row r : {AnalysisLow, AnalysisBand, SynthesisLow, SynthesisBand, Envelope})
        std::fill_n(RowData(r), stride, 0.0);
}

void ProcessBands(BandLanes& lanes, const double* modulator, const double* carrier, double* out,
                  size_t n) {
    HWY_DYNAMIC_DISPATCH(ProcessBandsImpl)(lanes, modulator, carrier, out, n);
}

} // namespace engine::simd
#endif
