// SPDX-License-Identifier: GPL-3.0-or-later
#include "carrier/carrier.h"

#include "carrier/timbre_simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace carrier {

void Carrier::AddBlock(double freq, std::span<const double> phases, std::span<double> out) const {
    const size_t n = std::min(phases.size(), out.size());
    for (size_t i = 0; i < n; ++i)
        out[i] += GenerateSample(freq, phases[i]);
}

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

// Fractional part of a non-negative phase.
double frac(double x) {
    return std::fmod(x, 1.0);
}

double organ(double, double p) {
    const double a = TwoPi * p;
    return 0.4 *
           (std::sin(a) + 0.3 * std::sin(3 * a) + 0.2 * std::sin(5 * a) + 0.1 * std::sin(7 * a));
}

double strings(double, double p) {
    return 0.4 * ((2 * frac(0.997 * p) - 1) + (2 * frac(1.003 * p) - 1));
}

double pad(double, double p) {
    const double a = TwoPi * p;
    return 0.3 *
           (std::sin(a) + 0.5 * std::sin(2 * a) + 0.3 * std::sin(3 * a) + 0.2 * std::sin(4 * a));
}

double brass(double, double p) {
    const double a = TwoPi * p;
    return 0.4 * (0.6 * (2 * frac(p) - 1) + 0.3 * std::sin(2 * a) + 0.1 * std::sin(3 * a));
}

// Three formant sinusoids that restart every period, shaped by a raised sine.
double choir(double freq, double p) {
    const double a = TwoPi * p;
    return 0.3 *
           (std::sin(730 * a / freq) + 0.7 * std::sin(1090 * a / freq) +
            0.4 * std::sin(2440 * a / freq)) *
           (0.5 * std::sin(a) + 0.5);
}

double sawLead(double, double p) {
    return 2 * frac(p) - 1;
}

// Below 1 Hz the choir's formant arguments pass 15000 radians, where the rounding of the
// argument alone would part from the formula.
constexpr std::array<TimbreEntry, TimbreCount> TimbreTable{{
    {TimbreNames[0].id, TimbreNames[0].msgid, organ, true, false},
    {TimbreNames[1].id, TimbreNames[1].msgid, strings, false, false},
    {TimbreNames[2].id, TimbreNames[2].msgid, pad, true, true},
    {TimbreNames[3].id, TimbreNames[3].msgid, brass, true, true},
    {TimbreNames[4].id, TimbreNames[4].msgid, choir, true, false, 1},
    {TimbreNames[5].id, TimbreNames[5].msgid, sawLead, false, false},
}};

// Built-in timbre I: its formula one sample at a time (a constant index, so that the formula is
// inlined as it was in a class of its own), its vector kernel a block at a time.
template <std::size_t I> class BuiltIn final : public Carrier {
public:
    double GenerateSample(double freq, double phase) const override {
        return TimbreTable[I].sample(freq, phase);
    }
    void AddBlock(double freq, std::span<const double> phases,
                  std::span<double> out) const override {
        const simd::Timbre kind = I;
        const Carrier* self = this;
        simd::AddTimbres({&kind, 1}, {&self, 1}, freq, phases.data(), out.data(),
                         std::min(phases.size(), out.size()));
    }
    std::optional<std::size_t> BuiltInIndex() const override { return I; }
};

template <std::size_t... I>
std::shared_ptr<const Carrier> makeBuiltIn(std::size_t index, std::index_sequence<I...>) {
    std::shared_ptr<const Carrier> made;
    ((index == I ? void(made = std::make_shared<BuiltIn<I>>()) : void()), ...);
    return made;
}

} // namespace

std::span<const TimbreEntry, TimbreCount> Timbres() {
    return TimbreTable;
}

std::shared_ptr<const Carrier> NewCarrier(std::string_view name) {
    for (std::size_t i = 0; i < TimbreTable.size(); ++i)
        if (TimbreTable[i].id == name)
            return makeBuiltIn(i, std::make_index_sequence<TimbreCount>());
    return nullptr;
}

} // namespace carrier
