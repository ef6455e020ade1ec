// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled once per instruction set by Highway's foreach_target; HWY_DYNAMIC_DISPATCH picks the
// best one that the CPU supports at the first call.
#include "carrier/timbre_simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "carrier/timbre_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace carrier::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using DU = hn::RebindToUnsigned<D>;

// Adding this to a whole number below 2^51 in magnitude leaves it, as an integer, in the low
// mantissa bits.
constexpr double IntMagic = 6755399441055744.0; // 1.5 * 2^52

// Horner evaluation of c[0] + c[1] x + ... for a fixed list of coefficients.
template <size_t N> HWY_INLINE V Horner(D d, V x, const double (&c)[N]) {
    V y = hn::Set(d, c[N - 1]);
    for (size_t i = N - 1; i-- > 0;)
        y = hn::MulAdd(y, x, hn::Set(d, c[i]));
    return y;
}

// Taylor coefficients, in powers of r^2, of sin(2 pi r) / r and cos(2 pi r) for |r| <= 1/8,
// and of sin(2 pi r) / r for |r| <= 1/4.
constexpr double SinQuarterTurn[] = {
    6.283185307179586,  -41.34170224039976,  81.60524927607506,
    -76.70585975306139, 42.058693944897655,  -15.09464257682299,
    3.819952584848282,  -0.7181223017785006, 0.10422916220813984,
};
constexpr double CosQuarterTurn[] = {
    1.0,
    -19.739208802178716,
    64.9393940226683,
    -85.45681720669373,
    60.24464137187666,
    -26.4262567833744,
    7.903536371318469,
    -1.714390711088672,
    0.28200596845579123,
};
constexpr double SinHalfTurn[] = {
    6.283185307179586,   -41.34170224039976,    81.60524927607506,     -76.70585975306139,
    42.058693944897655,  -15.09464257682299,    3.819952584848282,     -0.7181223017785006,
    0.10422916220813984, -0.012031585942120627, 0.0011309237482517963,
};
// The sign bit wherever the whole number k is odd.
HWY_INLINE V OddSign(D d, V k) {
    const DU du;
    return hn::BitCast(d, hn::ShiftLeft<63>(hn::BitCast(du, hn::Add(k, hn::Set(d, IntMagic)))));
}

// sin(2 pi p). The phase is reduced exactly to the nearest half turn, so no argument is rounded.
HWY_INLINE V Sin2Pi(D d, V p) {
    const V k = hn::Round(hn::Add(p, p));
    const V r = hn::NegMulAdd(k, hn::Set(d, 0.5), p); // |r| <= 1/4, exact
    return hn::Xor(hn::Mul(r, Horner(d, hn::Mul(r, r), SinHalfTurn)), OddSign(d, k));
}

// sin(2 pi p) and cos(2 pi p) from one exact reduction to the nearest quarter turn.
HWY_INLINE void SinCos2Pi(D d, V p, V& sinOut, V& cosOut) {
    const DU du;
    const V k = hn::Round(hn::Mul(p, hn::Set(d, 4.0)));
    const V r = hn::NegMulAdd(k, hn::Set(d, 0.25), p); // |r| <= 1/8, exact
    const V r2 = hn::Mul(r, r);
    const V s = hn::Mul(r, Horner(d, r2, SinQuarterTurn));
    const V c = Horner(d, r2, CosQuarterTurn);
    const auto q = hn::BitCast(du, hn::Add(k, hn::Set(d, IntMagic)));
    const auto one = hn::Set(du, 1);
    const auto two = hn::Set(du, 2);
    const auto swap = hn::RebindMask(d, hn::TestBit(q, one));
    const V sinSign = hn::BitCast(d, hn::ShiftLeft<62>(hn::And(q, two)));
    const V cosSign = hn::BitCast(d, hn::ShiftLeft<62>(hn::And(hn::Add(q, one), two)));
    sinOut = hn::Xor(hn::IfThenElse(swap, c, s), sinSign);
    cosOut = hn::Xor(hn::IfThenElse(swap, s, c), cosSign);
}

// Fractional part of a non-negative value; exact, like fmod(x, 1).
HWY_INLINE V Frac(V x) {
    return hn::Sub(x, hn::Floor(x));
}

// 2 frac(x) - 1
HWY_INLINE V Saw(D d, V x) {
    return hn::MulSub(hn::Set(d, 2.0), Frac(x), hn::Set(d, 1.0));
}

// What the timbres of one voice's block share, per vector of phases.
struct Basis {
    V p;    // phase, cycles
    V sinA; // sin(2 pi p)
    V cosA; // cos(2 pi p)
};

HWY_INLINE V Organ(D d, const Basis& b, double) {
    // sin 3a, sin 5a and sin 7a as polynomials in sin a, with the outer 0.4 folded in.
    const double c[] = {1.44, -4.32, 5.76, -2.56};
    return hn::Mul(b.sinA, Horner(d, hn::Mul(b.sinA, b.sinA), c));
}

HWY_INLINE V Strings(D d, const Basis& b, double) {
    const V lo = Saw(d, hn::Mul(hn::Set(d, 0.997), b.p));
    const V hi = Saw(d, hn::Mul(hn::Set(d, 1.003), b.p));
    return hn::Mul(hn::Set(d, 0.4), hn::Add(lo, hi));
}

HWY_INLINE V Pad(D d, const Basis& b, double) {
    const V s = b.sinA;
    const V sq = hn::Mul(s, s);
    const V s2a = hn::Mul(hn::Set(d, 2.0), hn::Mul(s, b.cosA));
    const V s3a = hn::Mul(s, hn::NegMulAdd(hn::Set(d, 4.0), sq, hn::Set(d, 3.0)));
    const V c2a = hn::NegMulAdd(hn::Set(d, 2.0), sq, hn::Set(d, 1.0));
    const V s4a = hn::Mul(hn::Set(d, 2.0), hn::Mul(s2a, c2a));
    V sum = hn::MulAdd(hn::Set(d, 0.5), s2a, s);
    sum = hn::MulAdd(hn::Set(d, 0.3), s3a, sum);
    sum = hn::MulAdd(hn::Set(d, 0.2), s4a, sum);
    return hn::Mul(hn::Set(d, 0.3), sum);
}

HWY_INLINE V Brass(D d, const Basis& b, double) {
    const V s = b.sinA;
    const V s2a = hn::Mul(hn::Set(d, 2.0), hn::Mul(s, b.cosA));
    const V s3a = hn::Mul(s, hn::NegMulAdd(hn::Set(d, 4.0), hn::Mul(s, s), hn::Set(d, 3.0)));
    V sum = hn::Mul(hn::Set(d, 0.6), Saw(d, b.p));
    sum = hn::MulAdd(hn::Set(d, 0.3), s2a, sum);
    sum = hn::MulAdd(hn::Set(d, 0.1), s3a, sum);
    return hn::Mul(hn::Set(d, 0.4), sum);
}

// The formants' phases k p / freq are formed in cycles as p (k / freq), within one unit in the
// last place of the scalar formula's radians k a / freq (a few 1e-14 radians at the lowest notes),
// and reduced exactly to the nearest half turn: fewer multiplies than a reduction by pi.
HWY_INLINE V Choir(D d, const Basis& b, double freq) {
    V sum = hn::MulAdd(hn::Set(d, 0.7), Sin2Pi(d, hn::Mul(b.p, hn::Set(d, 1090 / freq))),
                       Sin2Pi(d, hn::Mul(b.p, hn::Set(d, 730 / freq))));
    sum = hn::MulAdd(hn::Set(d, 0.4), Sin2Pi(d, hn::Mul(b.p, hn::Set(d, 2440 / freq))), sum);
    const V shape = hn::MulAdd(hn::Set(d, 0.5), b.sinA, hn::Set(d, 0.5));
    return hn::Mul(hn::Mul(hn::Set(d, 0.3), sum), shape);
}

HWY_INLINE V SawLead(D d, const Basis& b, double) {
    return Saw(d, b.p);
}

// Phases per pass: the shared sines stay in L1 between the timbres' passes.
constexpr size_t Chunk = 256;

// Scratch of one pass: phases, sines and cosines, one vector after another.
struct BasisRows {
    HWY_ALIGN double p[Chunk];
    HWY_ALIGN double sinA[Chunk];
    HWY_ALIGN double cosA[Chunk];
};

// Adds `timbre` of every vector of the rows to out.
template <class F> void AddPass(const BasisRows& rows, size_t vectors, double* out, F timbre) {
    const D d;
    const size_t N = hn::Lanes(d);
    for (size_t v = 0; v < vectors; ++v) {
        const size_t i = v * N;
        const Basis b{hn::Load(d, rows.p + i), hn::Load(d, rows.sinA + i),
                      hn::Load(d, rows.cosA + i)};
        hn::StoreU(hn::Add(hn::LoadU(d, out + i), timbre(d, b)), d, out + i);
    }
}

// The vector kernels, in the order of carrier::Timbres().
constexpr V (*Kernels[])(D, const Basis&, double) = {Organ, Strings, Pad, Brass, Choir, SawLead};
static_assert(std::size(Kernels) == TimbreCount, "one kernel per timbre");

// A pass of kernel K, compiled with the kernel inlined.
template <size_t K>
void AddKernelPass(const BasisRows& rows, size_t vectors, double freq, double* out) {
    AddPass(rows, vectors, out, [freq](D d, const Basis& b) { return Kernels[K](d, b, freq); });
}

template <size_t... K> constexpr auto PassTable(std::index_sequence<K...>) {
    return std::array{&AddKernelPass<K>...};
}
constexpr auto Passes = PassTable(std::make_index_sequence<TimbreCount>());

void AddTimbrePass(Timbre kind, const BasisRows& rows, size_t vectors, double freq, double* out) {
    Passes[kind](rows, vectors, freq, out);
}

// Fills the rows for whole vectors of phases from `phases`; false if a phase lies outside 0..1,
// where the exact reductions part from the scalar formulas' rounding.
bool FillBasis(const double* phases, size_t vectors, bool needSin, bool needCos, BasisRows& rows) {
    const D d;
    const size_t N = hn::Lanes(d);
    const V zero = hn::Zero(d);
    const V one = hn::Set(d, 1.0);
    for (size_t v = 0; v < vectors; ++v) {
        const size_t i = v * N;
        const V p = hn::LoadU(d, phases + i);
        if (!hn::AllTrue(d, hn::And(hn::Ge(p, zero), hn::Le(p, one))))
            return false;
        V s = zero, c = zero;
        if (needCos)
            SinCos2Pi(d, p, s, c);
        else if (needSin)
            s = Sin2Pi(d, p);
        hn::Store(p, d, rows.p + i);
        hn::Store(s, d, rows.sinA + i);
        hn::Store(c, d, rows.cosA + i);
    }
    return true;
}

void AddScalar(const Carrier* const* scalar, size_t count, double freq, const double* phases,
               double* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        for (size_t t = 0; t < count; ++t)
            out[i] += scalar[t]->GenerateSample(freq, phases[i]);
}

// Whole vectors of each chunk go through the timbres' vector passes, one timbre after another
// (so each sample still sums them in list order); the last n % lanes phases, and any chunk with
// a phase outside 0..1, take the scalar formulas.
void AddTimbresImpl(const Timbre* kinds, const Carrier* const* scalar, size_t count, double freq,
                    const double* phases, double* out, size_t n) {
    const D d;
    const size_t N = hn::Lanes(d);
    bool needSin = false, needCos = false, vectorFits = true;
    for (size_t t = 0; t < count; ++t) {
        const TimbreEntry& timbre = Timbres()[kinds[t]];
        needSin |= timbre.needsSin;
        needCos |= timbre.needsCos;
        if (timbre.vectorMinFreq > 0 && !(std::abs(freq) >= timbre.vectorMinFreq))
            vectorFits = false; // NaN included
    }
    if (!vectorFits)
        return AddScalar(scalar, count, freq, phases, out, n);
    BasisRows rows;
    size_t start = 0;
    while (n - start >= N) {
        const size_t vectors = std::min(Chunk, n - start) / N;
        if (FillBasis(phases + start, vectors, needSin, needCos, rows)) {
            for (size_t t = 0; t < count; ++t)
                AddTimbrePass(kinds[t], rows, vectors, freq, out + start);
        } else {
            AddScalar(scalar, count, freq, phases + start, out + start, vectors * N);
        }
        start += vectors * N;
    }
    AddScalar(scalar, count, freq, phases + start, out + start, n - start);
}

const char* TargetNameImpl() {
    return hwy::TargetName(HWY_TARGET);
}

} // namespace carrier::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace carrier::simd {

HWY_EXPORT(AddTimbresImpl);
HWY_EXPORT(TargetNameImpl);

void AddTimbres(std::span<const Timbre> kinds, std::span<const Carrier* const> scalar, double freq,
                const double* phases, double* out, size_t n) {
    HWY_DYNAMIC_DISPATCH(AddTimbresImpl)
    (kinds.data(), scalar.data(), std::min(kinds.size(), scalar.size()), freq, phases, out, n);
}

std::string_view TargetName() {
    return HWY_DYNAMIC_DISPATCH(TargetNameImpl)();
}

} // namespace carrier::simd
#endif
