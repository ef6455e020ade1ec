// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adsr.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

struct AdsrCase {
    const char* name;
    int attack, decay;
    double sustain;
    int release;
    int offAt;                                  // the sample before which NoteOff comes
    std::vector<std::pair<int, double>> expect; // sample, gain
    int doneAt; // the first sample at which the envelope is idle again
};

TEST(Adsr, StagesAsStraightLines) {
    const std::vector<AdsrCase> cases = {
        // No attack, full sustain: the voice's plain linear release.
        {"plain release",
         0,
         0,
         1,
         2205,
         1,
         {{0, 1}, {1, 1}, {2, 1 - 1.0 / 2205}, {2205, 1 - 2204.0 / 2205}, {2206, 0}},
         2206},
        {"attack ramp", 4, 0, 1, 2, 6, {{0, 0}, {1, 0.25}, {3, 0.75}, {4, 1}, {6, 1}, {7, 0.5}}, 8},
        {"decay to sustain",
         2,
         4,
         0.5,
         1,
         10,
         {{0, 0}, {1, 0.5}, {2, 1}, {3, 0.875}, {5, 0.625}, {6, 0.5}, {9, 0.5}, {10, 0.5}},
         11},
        // Let go during the attack: the release falls from where the attack stood.
        {"release mid-attack",
         10,
         0,
         1,
         4,
         5,
         {{3, 0.3}, {4, 0.4}, {5, 0.4}, {6, 0.3}, {8, 0.1}, {9, 0}},
         9},
        {"no release", 0, 0, 0.8, 0, 3, {{0, 0.8}, {2, 0.8}, {3, 0}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Adsr env;
        env.Set(c.attack, c.decay, c.sustain, c.release);
        env.NoteOn();
        std::vector<double> g;
        int doneAt = -1;
        for (int i = 0; i < c.offAt + c.release + c.attack + c.decay + 4; ++i) {
            if (i == c.offAt)
                env.NoteOff();
            g.push_back(env.Next());
            if (doneAt < 0 && env.Done())
                doneAt = i;
        }
        for (auto [at, want] : c.expect)
            EXPECT_NEAR(g[std::size_t(at)], want, 1e-12) << "sample " << at;
        EXPECT_EQ(doneAt, c.doneAt);
    }
}

TEST(Adsr, ARestartRisesFromWhereTheReleaseStood) {
    engine::Adsr env;
    env.Set(100, 0, 1, 100);
    env.NoteOn();
    std::vector<double> g(150);
    env.Process(std::span(g).first(120));
    env.NoteOff();
    env.Process(std::span(g).subspan(120, 20)); // down to 0.81
    const double before = g[139];
    env.NoteOn();
    env.Process(std::span(g).subspan(140, 10));
    EXPECT_DOUBLE_EQ(g[140], before); // no jump to 0 nor to 1
    EXPECT_GT(g[149], g[140]);
    EXPECT_EQ(env.CurrentStage(), engine::Adsr::Stage::Attack);
    env.Reset();
    EXPECT_TRUE(env.Done());
    EXPECT_EQ(env.Next(), 0);
}

} // namespace
