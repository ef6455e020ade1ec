// SPDX-License-Identifier: GPL-3.0-or-later
// The shipping core under hostile events: every field at its extremes, notes beyond MIDI's
// range, times out of order and far away, through a block's own list and through the inboxes.
// Each block must come out finite and within full scale (and, under the sanitizers, clean).
#include "engine/vocoder_core.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using engine::CoreEvent;
using Type = CoreEvent::Type;

constexpr double Rate = 44100;

// Every kind of event, one past the last and the largest the field holds, with each integer and
// each real number that a careless producer could send.
std::vector<CoreEvent> hostileEvents() {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    const std::int32_t numbers[] = {INT_MIN, INT_MIN + 1, -1, 0, 2, 64, INT_MAX};
    const double amounts[] = {std::nan(""), Inf, -Inf, 1e308, -1e308, -1, 0, 5e-324};
    std::vector<CoreEvent> events;
    for (int t = 0; t <= int(Type::Freeze) + 1; ++t) {
        for (std::int32_t n : numbers)
            events.push_back(CoreEvent::Make(Type(t), n, 0));
        for (double a : amounts)
            events.push_back(CoreEvent::Make(Type(t), 1, a));
    }
    events.push_back(CoreEvent::Make(Type(255), INT_MAX, std::nan("")));
    for (int note = 0; note < 256; note += 5) {
        events.push_back(CoreEvent::NoteOn(std::uint8_t(note), std::uint8_t(255 - note)));
        events.push_back(CoreEvent::NoteOff(std::uint8_t(255 - note)));
    }
    return events;
}

// Times for those events: mostly within the run, some out of order, some far before its start
// and some far beyond its end. An inbox is read in order, so one far-future event there holds
// back every event behind it: the inbox's events go sorted.
void scatter(std::vector<CoreEvent>& events, std::int64_t length, bool sorted) {
    std::mt19937 random(7);
    const std::int64_t far[] = {INT64_MIN, INT64_MIN + 1, -1, INT64_MAX, INT64_MAX - 1};
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].time =
            i % 11 == 0 ? far[i / 11 % 5] : std::int64_t(random() % std::uint64_t(length));
    if (sorted)
        std::stable_sort(events.begin(), events.end(),
                         [](const CoreEvent& a, const CoreEvent& b) { return a.time < b.time; });
}

std::string outOfBounds(const std::vector<double>& out, std::int64_t at) {
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(std::abs(out[i]) <= 1.0))
            return "sample " + std::to_string(at + std::int64_t(i)) + " is " +
                   std::to_string(out[i]);
    return {};
}

TEST(HostileEvents, TheCoreStaysFiniteAndWithinFullScale) {
    constexpr std::int64_t Length = 6000;
    std::vector<double> voice(Length);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 0.1);
    for (double& v : voice)
        v = noise(random);
    const engine::CoreMix mix{0.7, 1, 1};
    struct Route {
        const char* name;
        bool inbox;
        bool sorted;
    };
    for (const Route route :
         {Route{"own list, in order", false, true}, Route{"own list, out of order", false, false},
          Route{"panel inbox", true, true}}) {
        for (const int block : {1, 64, 1000, 4096}) {
            SCOPED_TRACE(std::string(route.name) + ", blocks of " + std::to_string(block));
            engine::VocoderCore core;
            core.Prepare(Rate, 512);
            std::vector<CoreEvent> events = hostileEvents();
            scatter(events, Length, route.sorted);
            std::vector<double> out;
            for (std::int64_t at = 0; at < Length; at += block) {
                const std::int64_t n = std::min<std::int64_t>(block, Length - at);
                out.assign(std::size_t(n), 0.0);
                // The far-away times come with the last block, when the clock is past zero.
                const bool last = at + n == Length;
                std::vector<CoreEvent> own;
                for (CoreEvent e : events) {
                    const bool far = e.time < 0 || e.time >= Length;
                    if (far ? !last : (e.time < at || e.time >= at + n))
                        continue;
                    if (route.inbox) {
                        core.Send(engine::VocoderCore::Producer::Panel, e); // on the core's clock
                        continue;
                    }
                    if (!far)
                        e.time -= at; // a block's own list holds offsets within it
                    own.push_back(e);
                }
                core.Process(out, std::span(voice).subspan(std::size_t(at), std::size_t(n)), mix,
                             own);
                const std::string bad = outOfBounds(out, at);
                ASSERT_TRUE(bad.empty()) << bad;
            }
        }
    }
}

} // namespace
