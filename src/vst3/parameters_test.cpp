// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 parameters against the table: every control under its port's ID with the table's
// range and default, normalized values that come back exactly, and the strings a host shows
// and a player types.
#include "vst3/parameters.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace vst3;

// Checks the parameter table and its conversions through the public functions alone, with no host
// and no processor. The first test holds the rows against the control ports they are made from,
// the second takes values from plain to normalized and back, the third covers text in both
// directions, and the last the MIDI controllers. Expected numbers are written out by hand, so a
// change of a range, a step or the factory bank's order shows up here.
TEST(Vst3Parameters, EveryControlPortOnceWithItsTableRow) {
    std::set<ParamId> ids;
    for (const ParamRow& p : Params())
        EXPECT_TRUE(ids.insert(p.id).second) << "ID " << p.id << " twice";
    for (const plugin::ControlPort& c : plugin::ControlPorts) {
        const ParamRow* p = FindParam(c.index);
        // Stops the test on a missing row, since the lines below read through the pointer.
        ASSERT_NE(p, nullptr) << c.param->id;
        EXPECT_EQ(p->key, c.param->id);
        EXPECT_EQ(p->min, c.param->min);
        EXPECT_EQ(p->max, c.param->max);
        EXPECT_EQ(p->def, c.def);
        EXPECT_FALSE(p->hidden);
    }
    for (std::size_t i = 0; i < plugin::ToggleCount; ++i)
        EXPECT_NE(FindParam(ParamId(plugin::FirstToggle + i)), nullptr) << "toggle " << i;
    // The closing 5 and 1 are the hidden controllers and the program change; the sum fails if a
    // row is added that belongs to none of these groups.
    EXPECT_EQ(ids.size(), plugin::ControlPorts.size() + plugin::ToggleCount + 5 + 1);
}

TEST(Vst3Parameters, PlainValuesComeBackFromTheirNormalizedOnes) {
    struct Case {
        ParamId id;
        double plain, normalized;
        int steps;
    };
    // Each kind of parameter is here: continuous, evenly stepped, switch, and the band counts,
    // whose places 0 to 3 are spread evenly over 0 to 1, so that 8 sits at 1/3.
    const Case cases[] = {
        {plugin::Volume, 0.7, 0.7, 0},   {plugin::Bands, 4, 0, 3},
        {plugin::Bands, 8, 1.0 / 3, 3},  {plugin::Bands, 32, 1, 3},
        {plugin::BandStages, 2, 0.5, 2}, {plugin::Formant, -12, 0, 0},
        {plugin::Formant, 6, 0.75, 0},   {plugin::Level, 1, 1, 1},
        {plugin::FirstToggle, 0, 0, 1},  {plugin::Attack, 25, 0.25, 100},
    };
    for (const Case& c : cases) {
        const ParamRow& p = *FindParam(c.id);
        SCOPED_TRACE(std::string(p.key) + " " + std::to_string(c.plain));
        EXPECT_EQ(StepCount(p), c.steps);
        // Both directions are compared as doubles to within a few units in the last place, so a
        // rounding slip in either one fails.
        EXPECT_DOUBLE_EQ(ToNormalized(p, c.plain), c.normalized);
        EXPECT_DOUBLE_EQ(ToPlain(p, c.normalized), c.plain);
    }
    // Between the steps and outside the range: the nearest value the parameter takes.
    const ParamRow& bands = *FindParam(plugin::Bands);
    EXPECT_EQ(ToPlain(bands, 0.4), 8);
    // 13 is 5 away from 8 and 3 away from 16. Distance is measured in plain values, not in places.
    EXPECT_EQ(Snap(bands, 13), 16);
    EXPECT_EQ(ToPlain(*FindParam(plugin::Volume), 7), 1);
    EXPECT_EQ(ToPlain(*FindParam(plugin::Volume), NAN), 0);
    EXPECT_EQ(Snap(*FindParam(plugin::BandStages), 2.4), 2);
    // NaN gives the default, which is 0 for this parameter; a clamp to the lower end would give
    // -12.
    EXPECT_EQ(Snap(*FindParam(plugin::Formant), NAN), 0);
}

TEST(Vst3Parameters, StringsAHostShowsAndAPlayerTypes) {
    struct Case {
        ParamId id;
        double plain;
        const char* shown;
    };
    // The decimals follow the step, so 5 is shown as "5.0" where the step is a fraction and 30 as
    // "30" where it is whole. A program far past the end shows the last patch's name.
    const Case shown[] = {
        {plugin::Volume, 0.7, "0.70"},       {plugin::Attack, 30, "30"},
        {plugin::FollowAttack, 5, "5.0"},    {plugin::Formant, -3.5, "-3.5"},
        {plugin::Bands, 32, "32"},           {plugin::Level, 1, "On"},
        {plugin::FirstToggle + 1, 0, "Off"}, {ProgramParam, 0, "Init"},
        {ProgramParam, 2, "Robot"},          {ProgramParam, 1e9, "Half Voice"},
    };
    for (const Case& c : shown)
        EXPECT_EQ(Format(*FindParam(c.id), c.plain), c.shown) << c.shown;

    struct Typed {
        ParamId id;
        const char* text;
        std::optional<double> plain;
    };
    // Numbers out of range are pulled in (1e9 becomes 100) and those between steps are snapped (10
    // is nearer to 8 than to 16), while text that is no number, or has another parameter's unit,
    // gives nothing. Patch names match in either case.
    const Typed typed[] = {
        {plugin::Attack, "12", 12},   {plugin::Attack, " 12 ms", 12}, {plugin::Attack, "12 Hz", {}},
        {plugin::Attack, "loud", {}}, {plugin::Attack, "", {}},       {plugin::Attack, "1e9", 100},
        {plugin::Bands, "10", 8},     {plugin::Envelope, "On", 1},    {plugin::Envelope, "off", 0},
        {plugin::Volume, "nan", {}},  {ProgramParam, "robot", 2},     {ProgramParam, "ROBOT", 2},
        {ProgramParam, "3", 3},       {ProgramParam, "no such", {}},
    };
    for (const Typed& t : typed)
        EXPECT_EQ(Parse(*FindParam(t.id), t.text), t.plain) << '"' << t.text << '"';
}

TEST(Vst3Parameters, TheControllersTheInstrumentReadsAreMapped) {
    for (int controller : {64, 80, 120, 123, 129}) {
        const std::optional<ParamId> id = MidiParam(controller);
        ASSERT_TRUE(id) << controller;
        ASSERT_NE(FindParam(*id), nullptr);
        EXPECT_TRUE(FindParam(*id)->hidden);
    }
    // 65 and 128 are direct neighbours of mapped numbers, so a mapping by range instead of by
    // exact number would fail here.
    for (int controller : {0, 1, 7, 65, 128})
        EXPECT_FALSE(MidiParam(controller)) << controller;
}

} // namespace
