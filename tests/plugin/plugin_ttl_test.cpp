// SPDX-License-Identifier: GPL-3.0-or-later
// brimvale.ttl is written by hand: every control port's symbol, kind, unit, range and default must
// be the parameter table's, and its toggles the presets', in the order the plugin reads them.
#include "carrier/carrier.h"
#include "plugin/ports.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <set>
#include <string>

namespace {

const std::string Units = "http://lv2plug.in/ns/extensions/units#";

struct World {
    World() {
        setenv("LV2_PATH", BRIMVALE_LV2_DIR, 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, "https://brimvale.org/lv2/brimvale");
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    ~World() { lilv_world_free(world); }
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

struct Range {
    std::string symbol;
    float def = NAN, min = NAN, max = NAN;
    bool toggled = false, integer = false;
    std::string unit; // the units: URI, empty for none
};

Range rangeOf(const World& w, std::uint32_t index) {
    const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, index);
    if (port == nullptr)
        return {};
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(w.plugin, port, &def, &min, &max);
    auto value = [](LilvNode* n) {
        const float v = n ? lilv_node_as_float(n) : NAN;
        lilv_node_free(n);
        return v;
    };
    Range r;
    r.symbol = lilv_node_as_string(lilv_port_get_symbol(w.plugin, port));
    r.def = value(def);
    r.min = value(min);
    r.max = value(max);
    auto has = [&](const char* property) {
        LilvNode* uri = lilv_new_uri(w.world, property);
        const bool yes = lilv_port_has_property(w.plugin, port, uri);
        lilv_node_free(uri);
        return yes;
    };
    r.toggled = has(LV2_CORE__toggled);
    r.integer = has(LV2_CORE__integer);
    LilvNode* unitKey = lilv_new_uri(w.world, (Units + "unit").c_str());
    if (LilvNode* unit = lilv_port_get(w.plugin, port, unitKey)) {
        r.unit = lilv_node_as_uri(unit);
        lilv_node_free(unit);
    }
    lilv_node_free(unitKey);
    return r;
}

TEST(PluginTtl, ControlPortsMatchTheParameterTable) {
    const World w;
    ASSERT_NE(w.plugin, nullptr) << "no brimvale.lv2 under " << BRIMVALE_LV2_DIR;
    ASSERT_EQ(lilv_plugin_get_num_ports(w.plugin), std::uint32_t(plugin::AllPortCount));
    std::set<std::uint32_t> checked;
    for (const plugin::ControlPort& c : plugin::ControlPorts) {
        const Range r = rangeOf(w, c.index);
        SCOPED_TRACE(std::string(c.param->id));
        EXPECT_EQ(r.symbol, c.param->id);
        EXPECT_FLOAT_EQ(r.min, float(c.param->min));
        EXPECT_FLOAT_EQ(r.max, float(c.param->max));
        EXPECT_FLOAT_EQ(r.def, float(c.def));
        // Two choices are a switch to a host; more are whole numbers.
        const bool twoWay = c.param->Discrete() && c.param->max - c.param->min == 1;
        EXPECT_EQ(r.toggled, twoWay);
        EXPECT_EQ(r.integer, c.param->Discrete() && !twoWay);
        EXPECT_EQ(r.unit, c.param->unit == "ms"          ? Units + "ms"
                          : c.param->unit == "semitones" ? Units + "semitone12TET"
                          : c.param->unit == "cents"     ? Units + "cent"
                          : c.param->unit == "Hz"        ? Units + "hz"
                                                         : std::string());
        checked.insert(c.index);
    }
    const auto presets = carrier::PresetNames();
    ASSERT_EQ(presets.size(), plugin::ToggleCount);
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto index = std::uint32_t(plugin::FirstToggle + i);
        const Range r = rangeOf(w, index);
        SCOPED_TRACE(presets[i]);
        EXPECT_EQ(r.symbol, presets[i]);
        EXPECT_FLOAT_EQ(r.min, 0);
        EXPECT_FLOAT_EQ(r.max, 1);
        EXPECT_FLOAT_EQ(r.def, (int(params::Presets.def) >> i) & 1);
        EXPECT_TRUE(r.toggled);
        checked.insert(index);
    }
    // Every control input is one of the two kinds above; the display is the one atom output and
    // the right channel an audio output after it, so that the mono layout keeps its indices.
    LilvNode* atomPort = lilv_new_uri(w.world, LV2_ATOM__AtomPort);
    LilvNode* audioPort = lilv_new_uri(w.world, LV2_CORE__AudioPort);
    LilvNode* output = lilv_new_uri(w.world, LV2_CORE__OutputPort);
    for (std::uint32_t i = plugin::Out; i < plugin::AllPortCount; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, i);
        const bool out = lilv_port_is_a(w.plugin, port, output);
        const bool display = out && lilv_port_is_a(w.plugin, port, atomPort);
        const bool audio = out && lilv_port_is_a(w.plugin, port, audioPort);
        EXPECT_EQ(display, i == plugin::Notify) << "port " << i;
        EXPECT_EQ(audio, i == plugin::Out || i == plugin::OutRight) << "port " << i;
        if (i == plugin::Out || i == plugin::OutRight) {
            EXPECT_EQ(rangeOf(w, i).symbol, i == plugin::Out ? "out" : "out_r");
        } else if (i != plugin::Notify) {
            EXPECT_TRUE(checked.contains(i)) << "port " << i << " is in no table";
        }
    }
    lilv_node_free(atomPort);
    lilv_node_free(audioPort);
    lilv_node_free(output);
}

// Hosts route a track's audio to an instrument's second input by themselves only when the port
// says it is a side-chain.
TEST(PluginTtl, OnlyTheVoiceIsASideChain) {
    const World w;
    ASSERT_NE(w.plugin, nullptr);
    LilvNode* sideChain = lilv_new_uri(w.world, LV2_CORE_PREFIX "isSideChain");
    for (std::uint32_t i = 0; i < plugin::AllPortCount; ++i)
        EXPECT_EQ(
            lilv_port_has_property(w.plugin, lilv_plugin_get_port_by_index(w.plugin, i), sideChain),
            i == plugin::VoiceIn)
            << "port " << i;
    lilv_node_free(sideChain);
}

} // namespace
