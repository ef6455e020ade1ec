// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled once per instruction set by Highway's foreach_target; HWY_DYNAMIC_DISPATCH picks the
// best one that the CPU supports at the first call.
#include "engine/bank_simd.h"

#include "engine/envelope.h"

#include <algorithm>
#include <numbers>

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

// One step of a Chamberlin state-variable filter on a vector of bands; returns the band-pass
// output (gain 1 / invQ at the centre).
HWY_INLINE V SvfStep(V f, V invQ, V in, V& low, V& band) {
    low = hn::MulAdd(f, band, low);
    const V high = hn::Sub(hn::NegMulAdd(band, invQ, in), low);
    band = hn::MulAdd(f, high, band);
    return band;
}

// Advances G vectors of bands, starting at lane `first`, over n samples and adds each sample's
// products lane by lane into acc (one vector per sample; the first pass stores instead). Each
// band's filters run `Stages` times in series; a stage's input is the one before it scaled to
// unit gain at the centre, so the last stage's gain matches a single filter's. With Smooth, the
// followers hear the last stage's quadrature amplitude instead of its rectified output.
template <size_t G, bool FirstPass, size_t Stages, bool Smooth>
void RunPass(BandLanes& lanes, size_t first, const double* mod, const double* car, double* acc,
             size_t n) {
    using Row = BandLanes::Row;
    const D d;
    const size_t N = hn::Lanes(d);
    auto row = [&](Row r, size_t g) { return lanes.RowData(r) + first + g * N; };
    constexpr Row low[2][3] = {
        {BandLanes::AnalysisLow, BandLanes::AnalysisLow2, BandLanes::AnalysisLow3},
        {BandLanes::SynthesisLow, BandLanes::SynthesisLow2, BandLanes::SynthesisLow3}};
    constexpr Row band[2][3] = {
        {BandLanes::AnalysisBand, BandLanes::AnalysisBand2, BandLanes::AnalysisBand3},
        {BandLanes::SynthesisBand, BandLanes::SynthesisBand2, BandLanes::SynthesisBand3}};
    // [analysis 0 / synthesis 1][stage][group]
    V lowState[2][Stages][G], bandState[2][Stages][G], env[G];
    for (size_t g = 0; g < G; ++g) {
        for (size_t side = 0; side < 2; ++side) {
            for (size_t k = 0; k < Stages; ++k) {
                lowState[side][k][g] = hn::Load(d, row(low[side][k], g));
                bandState[side][k][g] = hn::Load(d, row(band[side][k], g));
            }
        }
        env[g] = hn::Load(d, row(BandLanes::Envelope, g));
    }
    const V twoOverPi = hn::Set(d, 2 / std::numbers::pi);
    for (size_t i = 0; i < n; ++i) {
        const V x = hn::Set(d, mod[i]);
        const V y = hn::Set(d, car[i]);
        V sum = FirstPass ? hn::Zero(d) : hn::Load(d, acc + i * N);
        for (size_t g = 0; g < G; ++g) {
            const V fa = hn::Load(d, row(BandLanes::AnalysisF, g));
            const V qa = hn::Load(d, row(BandLanes::AnalysisInvQ, g));
            V a = SvfStep(fa, qa, x, lowState[0][0][g], bandState[0][0][g]);
            for (size_t k = 1; k < Stages; ++k)
                a = SvfStep(fa, qa, hn::Mul(a, qa), lowState[0][k][g], bandState[0][k][g]);

            V m;
            if constexpr (Smooth) {
                const V low = lowState[0][Stages - 1][g];
                m = hn::Mul(hn::Sqrt(hn::MulAdd(a, a, hn::Mul(low, low))), twoOverPi);
            } else {
                m = hn::Abs(a);
            }
            const V c = hn::IfThenElse(hn::Gt(m, env[g]), hn::Load(d, row(BandLanes::Attack, g)),
                                       hn::Load(d, row(BandLanes::Release, g)));
            env[g] = hn::MulAdd(c, hn::Sub(env[g], m), m);

            const V fs = hn::Load(d, row(BandLanes::SynthesisF, g));
            const V qs = hn::Load(d, row(BandLanes::SynthesisInvQ, g));
            V s = SvfStep(fs, qs, y, lowState[1][0][g], bandState[1][0][g]);
            for (size_t k = 1; k < Stages; ++k)
                s = SvfStep(fs, qs, hn::Mul(s, qs), lowState[1][k][g], bandState[1][k][g]);

            sum = hn::MulAdd(env[g], s, sum);
        }
        hn::Store(sum, d, acc + i * N);
    }
    for (size_t g = 0; g < G; ++g) {
        for (size_t side = 0; side < 2; ++side) {
            for (size_t k = 0; k < Stages; ++k) {
                hn::Store(lowState[side][k][g], d, row(low[side][k], g));
                hn::Store(bandState[side][k][g], d, row(band[side][k], g));
            }
        }
        hn::Store(env[g], d, row(BandLanes::Envelope, g));
    }
}

template <size_t G>
void RunPass(bool firstPass, BandLanes& lanes, size_t first, const double* mod, const double* car,
             double* acc, size_t n) {
    auto run = [&]<size_t Stages>() {
        if (firstPass)
            lanes.SmoothEnvelope()
                ? RunPass<G, true, Stages, true>(lanes, first, mod, car, acc, n)
                : RunPass<G, true, Stages, false>(lanes, first, mod, car, acc, n);
        else
            lanes.SmoothEnvelope()
                ? RunPass<G, false, Stages, true>(lanes, first, mod, car, acc, n)
                : RunPass<G, false, Stages, false>(lanes, first, mod, car, acc, n);
    };
    static_assert(BandLanes::MaxStages == 3);
    switch (lanes.Stages()) {
    case 3:
        run.template operator()<3>();
        break;
    case 2:
        run.template operator()<2>();
        break;
    default:
        run.template operator()<1>();
        break;
    }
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
    stages = 1;
    smooth = false;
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
    for (const Row r : {AnalysisLow, AnalysisBand, SynthesisLow, SynthesisBand, Envelope,
                        AnalysisLow2, AnalysisBand2, SynthesisLow2, SynthesisBand2, AnalysisLow3,
                        AnalysisBand3, SynthesisLow3, SynthesisBand3})
        std::fill_n(RowData(r), stride, 0.0);
}

void BandLanes::Follow(const BandLanes& from, bool fresh) {
    constexpr Row synthesisStates[] = {SynthesisLow,   SynthesisBand, SynthesisLow2,
                                       SynthesisBand2, SynthesisLow3, SynthesisBand3};
    const bool restart = fresh || stages != from.stages;
    for (int r = 0; r < RowCount; ++r) {
        const bool own = std::find(std::begin(synthesisStates), std::end(synthesisStates),
                                   Row(r)) != std::end(synthesisStates);
        if (!own)
            std::copy_n(from.data.get() + r * stride, stride, RowData(Row(r)));
        else if (restart)
            std::fill_n(RowData(Row(r)), stride, 0.0);
    }
    stages = from.stages;
    smooth = from.smooth;
}

void BandLanes::SetStages(size_t n) {
    n = std::clamp<size_t>(n, 1, MaxStages);
    // The rows of a stage that joins hold whatever it left when it last ran.
    for (size_t k = stages + 1; k <= n; ++k) {
        const Row first = k == 2 ? AnalysisLow2 : AnalysisLow3;
        std::fill_n(RowData(first), 4 * stride, 0.0);
    }
    stages = n;
}

void ProcessBands(BandLanes& lanes, const double* modulator, const double* carrier, double* out,
                  size_t n) {
    HWY_DYNAMIC_DISPATCH(ProcessBandsImpl)(lanes, modulator, carrier, out, n);
}

} // namespace engine::simd
#endif
