#include "carrier/carrier.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* preset;
    double phase;
    double freq;
    double expected; // worked out by hand from the timbre's formula
};

// Phases where every sine term is 0 or ±1 and every sawtooth term is exact.
const Case cases[] = {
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
    for (const auto& c : cases) {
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

} // namespace
