// SPDX-License-Identifier: GPL-3.0-or-later
#include "carrier/carrier.h"
#include "carrier/carrier_sum.h"
#include "carrier/timbre_simd.h"

#include <cmath>
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <random>

namespace {

struct Case {
    const char* preset;
    double phase;
    double freq;
    double expected; // worked out by hand from the timbre's formula
};

// Phases where every sine term is 0 or ±1 and every sawtooth term is exact.
const Case Cases[] = {
    {"organ", 0.0, 440, 0.0},
    {"organ", 0.25, 440, 0.4 * (1 - 0.3 + 0.2 - 0.1)},
    {"strings", 0.0, 440, -0.8},
    {"strings", 0.25, 440, 0.4 * ((2 * 0.24925 - 1) + (2 * 0.25075 - 1))},
    {"strings", 0.5, 440, 0.0},
    {"pad", 0.25, 440, 0.3 * (1 + 0 - 0.3 + 0)},
    {"pad", 0.75, 440, 0.3 * (-1 + 0 + 0.3 + 0)},
    {"brass", 0.0, 440, -0.24},
    {"brass", 0.25, 440, 0.4 * (0.6 * -0.5 + 0 - 0.1)},
    // freq 10 puts the formants at 36.5, 54.5 and 122 half-turns: sines 1, 1, 0.
    {"choir", 0.25, 10, 0.3 * (1 + 0.7 + 0) * 1.0},
    {"choir", 0.75, 10, 0.0},
    {"sawlead", 0.0, 440, -1.0},
    {"sawlead", 0.75, 440, 0.5},
    {"sawlead", 1.0, 440, -1.0},
};

TEST(Carrier, FormulasMatchHandWorkedValues) {
    for (const auto& c : Cases) {
        auto carrier = carrier::NewCarrier(c.preset);
        ASSERT_NE(carrier, nullptr) << c.preset;
        EXPECT_NEAR(carrier->GenerateSample(c.freq, c.phase), c.expected, 1e-12)
            << c.preset << " at phase " << c.phase;
    }
}

TEST(Carrier, PresetNamesInPanelOrderAndAllConstructible) {
    const std::vector<std::string> expected{"organ", "strings", "pad", "brass", "choir", "sawlead"};
    EXPECT_EQ(carrier::PresetNames(), expected);
    for (const auto& name : expected) {
        EXPECT_NE(carrier::NewCarrier(name), nullptr) << name;
    }
}

TEST(Carrier, UnknownNamesGiveNothing) {
    for (const char* name : {"Organ", "", "saw lead", "strings_", "sawLead"}) {
        EXPECT_EQ(carrier::NewCarrier(name), nullptr) << name;
    }
}

// Runs `body` once with each instruction set compiled in and supported here, then restores the
// normal choice.
template <class F> void forEachTarget(F body) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        body(carrier::simd::TargetName());
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(Carrier, BlockOperationAddsTheFormulasSamples) {
    // Quarter turns and both ends, where the reductions change quadrant; then random phases, a
    // few outside 0..1 (the scalar fallback), and an odd length so that a tail is left over.
    std::vector<double> phases{0.0, 0.25, 0.5, 0.75, 1.0, 0.125, 0.375, 1e-300, 0.9999999999999999};
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> unit(0, 1);
    while (phases.size() < 997)
        phases.push_back(unit(gen));
    phases[500] = 1.5;
    phases[601] = -0.25;
    phases[702] = 37.3;
    forEachTarget([&](std::string_view target) {
        for (const auto& name : carrier::PresetNames()) {
            auto timbre = carrier::NewCarrier(name);
            // Note 0, A2, A4 and the top of the piano: the choir's formants depend on freq.
            for (double freq : {8.175798915643707, 110.0, 440.0, 4186.009044809578}) {
                std::vector<double> out(phases.size(), 0.5);
                timbre->AddBlock(freq, phases, out);
                double worst = 0;
                size_t at = 0;
                for (size_t i = 0; i < phases.size(); ++i) {
                    const double err =
                        std::abs(out[i] - (0.5 + timbre->GenerateSample(freq, phases[i])));
                    if (err > worst) {
                        worst = err;
                        at = i;
                    }
                }
                // The choir's formant arguments, up to 2440 * 2 pi / freq radians, are rounded
                // in another order than in the formula: allow a few ulp of the largest.
                const double argument = name == "choir" ? 2440 * 2 * 3.14159 / freq : 0;
                EXPECT_LT(worst, 1e-14 + 1e-16 * argument)
                    << name << " at " << freq << " Hz on " << target << ", phase " << phases[at];
            }
        }
    });
}

// A carrier of our own: its block operation is the default one.
struct Ramp final : carrier::Carrier {
    double GenerateSample(double freq, double phase) const override { return phase * freq; }
};

TEST(Carrier, SumAddsEveryCarrierInListOrder) {
    // Built-in runs on both sides of a carrier of our own, a null entry, a repeated timbre.
    const std::vector<std::shared_ptr<const carrier::Carrier>> list{
        carrier::NewCarrier("organ"),   carrier::NewCarrier("choir"),
        std::make_shared<Ramp>(),       nullptr,
        carrier::NewCarrier("sawlead"), carrier::NewCarrier("organ")};
    const carrier::CarrierSum sum(list);
    std::vector<double> phases;
    for (int i = 0; i <= 200; ++i)
        phases.push_back(i / 200.0);
    std::vector<double> out(phases.size() + 3, 0.25);
    sum.AddBlock(220, phases, out);
    for (size_t i = 0; i < phases.size(); ++i) {
        double expected = 0.25;
        for (const auto& c : list)
            if (c)
                expected += c->GenerateSample(220, phases[i]);
        EXPECT_NEAR(out[i], expected, 1e-13) << "phase " << phases[i];
    }
    // Past the phases, nothing is added.
    EXPECT_EQ(out[phases.size()], 0.25);
    EXPECT_EQ(out.back(), 0.25);
}

} // namespace
