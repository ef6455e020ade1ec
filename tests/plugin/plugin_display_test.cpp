// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's display output: once per refresh period an object with the output's decimated
// waveform, the sounding notes and the voice's level, and nothing harmful when the host gives
// the port too little room.
#include "plugin/display_feed.h"
#include "plugin/lv2_host.h"
#include "plugin/ports.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <numbers>
#include <vector>

namespace {

using plugin::DisplayFeed;
using plugin::test::Lv2Host;

// Runs the plugin in a small LV2 host and checks what it writes to its "notify" port against the
// sound of the same run. Each test makes a fresh host, sets controls and queues MIDI, then calls
// Run and parses the sequence it left with reports. That sequence belongs to the latest run alone,
// so it has to be read before the next Run. The tests cover the content of a report, how often one
// comes at several block lengths, and a port with too little room.
constexpr double Rate = 48000;
// One frame of the feed: 6 samples a point at this rate.
constexpr std::uint32_t FrameLength = 6 * DisplayFeed::Points;

struct Report {
    std::vector<float> wave;
    std::vector<int> notes;
    // Stays NaN when a property is missing or the level has another type, and then the EXPECT_NEAR
    // on it fails.
    float level = NAN;
};

std::unique_ptr<Lv2Host> load() {
    // Must come before Load, because the path is read when the first host is made; the 1 replaces
    // a value already in the environment.
    setenv("LV2_PATH", BRIMVALE_LV2_DIR, 1);
    std::string why;
    auto host = Lv2Host::Load("https://brimvale.org/lv2/brimvale", Rate, 8192, &why);
    // An ASSERT cannot be used in a function that returns a value, so callers check for null
    // themselves.
    EXPECT_NE(host, nullptr) << why;
    return host;
}

// The display objects the latest run wrote.
std::vector<Report> reports(Lv2Host& host) {
    // URIDs are plain numbers that mean something within one map, so they must come from the map
    // the plugin was given.
    LV2_URID_Map* map = host.UridMap();
    auto urid = [&](const char* uri) { return map->map(map->handle, uri); };
    const LV2_URID object = urid(LV2_ATOM__Object), display = urid(plugin::DisplayUri);
    const LV2_URID floatType = urid(LV2_ATOM__Float), intType = urid(LV2_ATOM__Int);
    std::vector<Report> out;
    const LV2_Atom_Sequence& seq = host.Sequence("notify");
    EXPECT_EQ(seq.atom.type, urid(LV2_ATOM__Sequence));
    LV2_ATOM_SEQUENCE_FOREACH(&seq, ev) {
        if (ev->body.type != object)
            continue;
        const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
        if (obj->body.otype != display)
            continue;
        // They start as null because the lookup writes just the pointers whose keys it finds; the
        // 0 ends its argument list.
        const LV2_Atom *wave = nullptr, *notes = nullptr, *level = nullptr;
        lv2_atom_object_get(obj, urid(plugin::WaveformUri), &wave, urid(plugin::NotesUri), &notes,
                            urid(plugin::LevelUri), &level, 0);
        Report r;
        if (wave != nullptr && notes != nullptr && level != nullptr && level->type == floatType) {
            const auto* w = reinterpret_cast<const LV2_Atom_Vector*>(wave);
            const auto* n = reinterpret_cast<const LV2_Atom_Vector*>(notes);
            EXPECT_EQ(w->body.child_type, floatType);
            EXPECT_EQ(n->body.child_type, intType);
            const auto* wf = reinterpret_cast<const float*>(w + 1);
            // atom.size includes the 8-byte vector header: 3 floats give 8 + 12 = 20 bytes, and
            // (20 - 8) / 4 = 3.
            r.wave.assign(wf, wf + (w->atom.size - sizeof(LV2_Atom_Vector_Body)) / sizeof(float));
            const auto* ni = reinterpret_cast<const std::int32_t*>(n + 1);
            r.notes.assign(ni, ni + (n->atom.size - sizeof(LV2_Atom_Vector_Body)) / 4);
            r.level = reinterpret_cast<const LV2_Atom_Float*>(level)->body;
        }
        // An object with missing properties is still added, so the count of reports stays right.
        out.push_back(r);
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> midi; // at the first frame
    float voice;                                 // sine amplitude
    std::vector<int> notes;
};

TEST(PluginDisplay, ReportsTheWaveformTheNotesAndTheVoiceLevel) {
    const Case cases[] = {
        {"silence", {}, 0, {}},
        {"a chord and a voice",
         {{0x90, 60, 100}, {0x90, 64, 90}, {0x90, 67, 80}},
         0.5f,
         {60, 64, 67}},
        {"a released note has ended", {{0x90, 72, 100}, {0x80, 72, 0}}, 0.25f, {}},
        {"oldest first", {{0x90, 67, 100}, {0x90, 48, 100}}, 0, {67, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = load();
        ASSERT_NE(host, nullptr);
        host->SetControl("voice_mix", 0); // the carrier plainly, whatever the voice
        // Queued once, ahead of the first run: held notes must still be reported seven runs later.
        for (const auto& m : c.midi)
            host->AddMidi(0, m);
        std::vector<Report> last;
        std::vector<float> out;
        std::size_t t = 0;
        for (int run = 0; run < 8; ++run) {
            const std::span<float> voice = host->Audio("voice");
            // t runs on across the blocks, so the sine (128 samples a period) has no jump where
            // they meet.
            for (std::uint32_t f = 0; f < FrameLength; ++f, ++t)
                voice[f] = c.voice * float(std::sin(2 * std::numbers::pi * 375 * double(t) / Rate));
            host->Run(FrameLength);
            last = reports(*host);
            ASSERT_EQ(last.size(), 1u) << "run " << run; // a run of one frame completes one
            const std::span<float> o = host->Audio("out");
            out.assign(o.begin(), o.begin() + FrameLength);
        }
        const Report& r = last.front();
        EXPECT_EQ(r.notes, c.notes);
        // The level is the RMS of the sine: amplitude 0.5 gives about 0.354. The added 1e-6 leaves
        // some tolerance when the voice is silent.
        EXPECT_NEAR(r.level, c.voice / std::numbers::sqrt2, 0.01 * c.voice + 1e-6);
        ASSERT_EQ(r.wave.size(), DisplayFeed::Points);
        for (std::size_t k = 0; k < DisplayFeed::Points; ++k) {
            // Each point is the sample of largest magnitude among its six, sign kept: 0.1, -0.4,
            // 0.3 would give -0.4. It is a copied sample, hence the exact comparison.
            const auto step = out.begin() + std::ptrdiff_t(6 * k);
            const float peak = *std::max_element(
                step, step + 6, [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            ASSERT_EQ(r.wave[k], peak) << "point " << k;
        }
        // With voice_mix at 0 the voice alone must not sound, as in the released note's case,
        // where it has amplitude 0.25.
        const bool sounding = !c.notes.empty();
        EXPECT_EQ(std::any_of(out.begin(), out.end(), [](float x) { return x != 0; }), sounding);
    }
}

// At the panel's refresh rate, whatever the host's block length.
TEST(PluginDisplay, OneReportPerRefreshPeriod) {
    for (const std::uint32_t block : {1u, 64u, 1000u, 4096u}) {
        SCOPED_TRACE(block);
        auto host = load();
        ASSERT_NE(host, nullptr);
        // A block that completes frames reports the latest of them, once.
        std::size_t count = 0, expected = 0;
        for (std::uint32_t done = 0; done < std::uint32_t(Rate); done += block) {
            // The last block is cut to end at one second: 4096 leaves 2944 frames for it.
            const std::uint32_t n = std::min(block, std::uint32_t(Rate) - done);
            host->Run(n);
            count += reports(*host).size();
            // The whole frames finished before and after the block are compared; a rise adds 1,
            // even if the block finished several.
            expected += (done + n) / FrameLength > done / FrameLength;
        }
        EXPECT_EQ(count, expected);
        if (block <= FrameLength) {
            // Such a block can finish at most one frame, so no frame goes unreported.
            EXPECT_EQ(count, std::size_t(Rate) / FrameLength);
        }
    }
}

// A port with too little room gets an empty sequence; the sound goes on.
TEST(PluginDisplay, TooLittleRoomLeavesAnEmptySequence) {
    auto host = load();
    ASSERT_NE(host, nullptr);
    host->LimitAtomOutput("notify", 256);
    host->SetControl("voice_mix", 0);
    host->AddMidi(0, std::vector<std::uint8_t>{0x90, 60, 100});
    host->Run(FrameLength);
    host->Run(FrameLength);
    const LV2_Atom_Sequence& seq = host->Sequence("notify");
    // An empty sequence still carries its body header, so its size is not 0.
    EXPECT_EQ(seq.atom.size, sizeof(LV2_Atom_Sequence_Body));
    EXPECT_TRUE(reports(*host).empty());
    const std::span<float> o = host->Audio("out");
    EXPECT_TRUE(std::any_of(o.begin(), o.begin() + FrameLength, [](float x) { return x != 0; }));
}

} // namespace
