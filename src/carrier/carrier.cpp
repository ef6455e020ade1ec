// SPDX-License-Identifier: GPL-3.0-or-later
#include "carrier/carrier.h"

#include "carrier/timbre_simd.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace carrier {

void Carrier::AddBlock(double freq, std::span<const double> phases, std::span<double> out) const {
    const size_t n = std::min(phases.size(), out.size());
    for (size_t i = 0; i < n; ++i)
        out[i] += GenerateSample(freq, phases[i]);
}

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// Fractional part of a non-negative phase.
double frac(double x) {
    return std::fmod(x, 1.0);
}

// A built-in timbre, whose block operation runs the vectorised formula of `Kind()`.
class BuiltIn : public Carrier {
public:
    virtual simd::Timbre Kind() const = 0;
    void AddBlock(double freq, std::span<const double> phases,
                  std::span<double> out) const override {
        const simd::Timbre kind = Kind();
        const Carrier* self = this;
        simd::AddTimbres({&kind, 1}, {&self, 1}, freq, phases.data(), out.data(),
                         std::min(phases.size(), out.size()));
    }
};

template <simd::Timbre kind> class Timbre : public BuiltIn {
public:
    simd::Timbre Kind() const final { return kind; }
};

class organ final : public Timbre<simd::Timbre::Organ> {
public:
    double GenerateSample(double, double p) const override {
        const double a = twoPi * p;
        return 0.4 * (std::sin(a) + 0.3 * std::sin(3 * a) + 0.2 * std::sin(5 * a) +
                      0.1 * std::sin(7 * a));
    }
};

class strings_ final : public Timbre<simd::Timbre::Strings> {
public:
    double GenerateSample(double, double p) const override {
        return 0.4 * ((2 * frac(0.997 * p) - 1) + (2 * frac(1.003 * p) - 1));
    }
};

class pad final : public Timbre<simd::Timbre::Pad> {
public:
    double GenerateSample(double, double p) const override {
        const double a = twoPi * p;
        return 0.3 * (std::sin(a) + 0.5 * std::sin(2 * a) + 0.3 * std::sin(3 * a) +
                      0.2 * std::sin(4 * a));
    }
};

class brass final : public Timbre<simd::Timbre::Brass> {
public:
    double GenerateSample(double, double p) const override {
        const double a = twoPi * p;
        return 0.4 * (0.6 * (2 * frac(p) - 1) + 0.3 * std::sin(2 * a) + 0.1 * std::sin(3 * a));
    }
};

// Three formant sinusoids that restart every period, shaped by a raised sine.
class choir final : public Timbre<simd::Timbre::Choir> {
public:
    double GenerateSample(double freq, double p) const override {
        const double a = twoPi * p;
        return 0.3 *
               (std::sin(730 * a / freq) + 0.7 * std::sin(1090 * a / freq) +
                0.4 * std::sin(2440 * a / freq)) *
               (0.5 * std::sin(a) + 0.5);
    }
};

class sawLead final : public Timbre<simd::Timbre::SawLead> {
public:
    double GenerateSample(double, double p) const override { return 2 * frac(p) - 1; }
};

} // namespace

std::shared_ptr<const Carrier> NewCarrier(std::string_view name) {
    if (name == "organ")
        return std::make_shared<organ>();
    if (name == "strings")
        return std::make_shared<strings_>();
    if (name == "pad")
        return std::make_shared<pad>();
    if (name == "brass")
        return std::make_shared<brass>();
    if (name == "choir")
        return std::make_shared<choir>();
    if (name == "sawlead")
        return std::make_shared<sawLead>();
    return nullptr;
}

std::vector<std::string> PresetNames() {
    return {"organ", "strings", "pad", "brass", "choir", "sawlead"};
}

std::optional<simd::Timbre> simd::KindOf(const Carrier& c) {
    if (const auto* builtIn = dynamic_cast<const BuiltIn*>(&c))
        return builtIn->Kind();
    return std::nullopt;
}

} // namespace carrier
