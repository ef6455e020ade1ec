// SPDX-License-Identifier: GPL-3.0-or-later
// The factory patches as a host's preset menu shows them: lilv finds one preset per patch in the
// bundle, and restoring each sets every port it names to the patch's value on a running plugin.
#include "carrier/carrier.h"
#include "patch/factory.h"
#include "patch/sound.h"
#include "plugin/lv2_host.h"
#include "plugin/speech_like.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using plugin::test::Lv2Host;

constexpr const char* Uri = "https://brimvale.org/lv2/brimvale";

// What a patch asks of each control port.
std::map<std::string, float> portsOf(const patch::Patch& p) {
    std::map<std::string, float> want;
    const std::vector<std::string> on = patch::CarriersOf(p);
    for (const params::Parameter* row : patch::SoundRows())
        if (row != &params::Presets)
            want[std::string(row->id)] = float(p.Get(*row));
    for (const std::string& name : carrier::PresetNames())
        want[name] = std::find(on.begin(), on.end(), name) != on.end() ? 1.0f : 0.0f;
    want[std::string(params::Clarity.id)] = 0;
    return want;
}

struct Applied {
    Lv2Host* host;
    LV2_URID floatType;
    std::map<std::string, float> values;
};

TEST(PluginPresets, EveryFactoryPatchIsAPresetThatSetsItsPorts) {
    setenv("LV2_PATH", BRIMVALE_LV2_DIR, 1);
    constexpr double Rate = 48000;
    constexpr std::uint32_t Frames = 4800;
    std::string why;
    auto host = Lv2Host::Load(Uri, Rate, Frames, &why);
    ASSERT_NE(host, nullptr) << why;

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, Uri);
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_NE(plugin, nullptr);
    LV2_URID_Map* urids = host->UridMap();

    std::map<std::string, std::string> byName; // label -> preset URI
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world, preset);
        LilvNode* name = lilv_world_get(world, preset, label, nullptr);
        ASSERT_NE(name, nullptr) << lilv_node_as_uri(preset);
        byName[lilv_node_as_string(name)] = lilv_node_as_uri(preset);
        lilv_node_free(name);
    }
    lilv_nodes_free(presets);
    EXPECT_EQ(byName.size(), patch::Factory().size());

    const std::vector<float> voice = plugin::test::SpeechLike(Frames, Rate);
    for (const patch::FactoryPatch& f : patch::Factory()) {
        SCOPED_TRACE(f.patch.name);
        ASSERT_TRUE(byName.contains(f.patch.name));
        LilvNode* presetUri = lilv_new_uri(world, byName[f.patch.name].c_str());
        LilvState* state = lilv_state_new_from_world(world, urids, presetUri);
        ASSERT_NE(state, nullptr);
        Applied applied{host.get(), urids->map(urids->handle, LV2_ATOM__Float), {}};
        lilv_state_restore(
            state, nullptr,
            [](const char* symbol, void* data, const void* value, std::uint32_t size,
               std::uint32_t type) {
                auto* a = static_cast<Applied*>(data);
                // A control port takes a float; a host may not convert anything else.
                if (type != a->floatType || size != sizeof(float)) {
                    ADD_FAILURE() << symbol << " is not given as a float";
                    return;
                }
                const float v = *static_cast<const float*>(value);
                a->values[symbol] = v;
                a->host->SetControl(symbol, v); // throws for a port the plugin lacks
            },
            &applied, 0, nullptr);
        lilv_state_free(state);
        lilv_node_free(presetUri);
        EXPECT_EQ(applied.values, portsOf(f.patch));

        // The plugin plays the preset: a chord on the voice gives a sound, finite and in range.
        std::copy(voice.begin(), voice.end(), host->Audio("voice").begin());
        for (std::uint8_t note : {48, 52, 55})
            host->AddMidi(0, std::vector<std::uint8_t>{0x90, note, 100});
        host->Run(Frames);
        const auto out = host->Audio("out").first(Frames);
        double energy = 0;
        for (float s : out) {
            ASSERT_TRUE(std::isfinite(s));
            energy += double(s) * s;
        }
        EXPECT_GT(energy, 0);
        host->AddMidi(0, std::vector<std::uint8_t>{0xB0, 120, 0});
        host->Run(1);
    }
    lilv_node_free(label);
    lilv_node_free(presetClass);
    lilv_node_free(uri);
    lilv_world_free(world);
}

} // namespace
