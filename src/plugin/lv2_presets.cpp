// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the bundle's manifest.ttl (the hand-written one with every factory patch added as a
// preset) and presets.ttl (each patch's port values), so that a host's preset menu offers the
// same bank as the standalone and the renderer.
//
//   brimvale-lv2-presets MANIFEST_IN OUT_DIR

#include "carrier/carrier.h"
#include "params/number_text.h"
#include "patch/factory.h"
#include "patch/sound.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr std::string_view PluginUri = "https://brimvale.org/lv2/brimvale";

// A Turtle string literal.
std::string literal(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string presetUri(const patch::FactoryPatch& f) {
    return "<" + std::string(PluginUri) + "/presets/" + f.slug + ">";
}

// A control port's value as a decimal, which hosts read as a float; "1" would be an integer.
std::string decimal(double v) {
    std::string text = params::ShortestText(v);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string portValue(std::string_view symbol, double value) {
    return "[\n        lv2:symbol " + literal(symbol) + " ;\n        pset:value " + decimal(value) +
           " ;\n    ]";
}

std::string presetText(const patch::FactoryPatch& f) {
    std::string ports;
    auto add = [&](std::string_view symbol, double value) {
        ports += std::string(ports.empty() ? "" : " , ") + portValue(symbol, value);
    };
    for (const params::Parameter* row : patch::SoundRows()) {
        if (row == &params::Presets) {
            const std::vector<std::string> on = patch::CarriersOf(f.patch);
            for (const std::string& name : carrier::PresetNames())
                add(name, std::find(on.begin(), on.end(), name) != on.end() ? 1 : 0);
        } else {
            add(row->id, f.patch.Get(*row));
        }
    }
    // The set that stands for other rows stays off: the patch gives each row itself.
    add(params::Clarity.id, 0);
    std::string out = presetUri(f) + "\n    a pset:Preset ;\n    lv2:appliesTo <" +
                      std::string(PluginUri) + "> ;\n    rdfs:label " + literal(f.patch.name) +
                      " ;\n";
    if (!f.patch.description.empty())
        out += "    rdfs:comment " + literal(f.patch.description) + " ;\n";
    return out + "    lv2:port " + ports + " .\n";
}

bool write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: brimvale-lv2-presets MANIFEST_IN OUT_DIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream manifest;
    manifest << in.rdbuf();
    if (!in) {
        std::cerr << "brimvale-lv2-presets: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string prefixes = "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    std::string presets = "# Generated from the factory patch files.\n" + prefixes;
    std::string entries = "\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
    for (const patch::FactoryPatch& f : patch::Factory()) {
        presets += "\n" + presetText(f);
        entries += "\n" + presetUri(f) + "\n    a pset:Preset ;\n    lv2:appliesTo <" +
                   std::string(PluginUri) + "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
    }
    const std::string dir = argv[2];
    if (!write(dir + "/presets.ttl", presets) ||
        !write(dir + "/manifest.ttl", manifest.str() + entries)) {
        std::cerr << "brimvale-lv2-presets: cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
