// SPDX-License-Identifier: GPL-3.0-or-later
// The component's state text: a round trip keeps every value exactly, and bad text loses only
// the lines it spoils.
#include "vst3/state.h"

#include "vst3/parameters.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using plugin::ControlValues;
using plugin::DefaultControls;
using namespace std::string_literals;

// The comparison is exact, with no tolerance. 0.1f and -7.3f have no short binary form, so they
// show that the text carries enough digits to give back the same float.
TEST(Vst3State, ARoundTripKeepsEveryValue) {
    ControlValues changed = DefaultControls();
    changed[plugin::Volume] = 0.25f;
    changed[plugin::VoiceMix] = 0.625f;
    changed[plugin::Bands] = 4;
    changed[plugin::FirstToggle] = 0;
    changed[plugin::FirstToggle + 5] = 1;
    changed[plugin::FollowAttack] = 0.1f;
    changed[plugin::Formant] = -7.3f;
    changed[plugin::BandStages] = 3;
    // Clarity is written after the sound rows as an extra, so this line covers that separate path.
    changed[plugin::Clarity] = 1;
    for (const ControlValues& values : {DefaultControls(), changed}) {
        const ControlValues back = vst3::ReadState(vst3::WriteState(values));
        for (const vst3::ParamRow& p : vst3::Params()) {
            if (vst3::IsPort(p)) {
                EXPECT_EQ(back[p.id], values[p.id]) << p.key;
            }
        }
    }
}

// Every case reads two keys, so a spoiled line shows up as a default while its neighbour keeps its
// value.
TEST(Vst3State, BadTextLosesOnlyItsOwnLines) {
    struct Case {
        const char* what;
        std::string text;
        float volume, attack; // what the two keys read as
    };
    // An out-of-range number isn't clamped: volume = 9 reads as the default 0.7. The last text
    // needs the s suffix, because a plain literal would end at its zero byte and drop the attack
    // line.
    const Case cases[] = {
        {"empty", "", 0.7f, 0},
        {"comments and blank lines", "# a patch\n\nvolume = 0.5\n  # quiet\n  attack=20\r\n", 0.5f,
         20},
        {"a comment after a value spoils it", "volume = 0.5 # quiet\nattack = 20\n", 0.7f, 20},
        {"a missing key keeps its default", "attack = 20\n", 0.7f, 20},
        {"an unknown key", "loudness = 9\nvolume = 0.5\nattack = 20", 0.5f, 20},
        {"a bad value", "volume = loud\nattack = 20\n", 0.7f, 20},
        {"a value with trailing text", "volume = 0.5x\nattack = 20\n", 0.7f, 20},
        {"out of range", "volume = 9\nattack = -5\n", 0.7f, 0},
        {"not a number", "volume = nan\nattack = inf\n", 0.7f, 0},
        {"no equals sign", "volume 0.5\nattack = 20\n", 0.7f, 20},
        {"bytes that are not UTF-8", "\xff\xfe\0volume = 0.5\n\x80\nattack = 20\n"s, 0.7f, 20},
    };
    for (const Case& c : cases) {
        const ControlValues v = vst3::ReadState(c.text);
        EXPECT_EQ(v[plugin::Volume], c.volume) << c.what;
        EXPECT_EQ(v[plugin::Attack], c.attack) << c.what;
        // No case names Bands, so it must still hold its default of 16 whatever happens to the
        // other lines.
        EXPECT_EQ(v[plugin::Bands], 16) << c.what;
    }
}

} // namespace
