// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/mic.h"
#include "support/mic_probe.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <type_traits>

namespace {

using audio::MicCapture;
using audio::MicCaptureProbe;

// A capture is what the block processors read their voice from.
static_assert(
    std::is_convertible_v<std::shared_ptr<MicCapture>, std::shared_ptr<audio::Microphone>>);
using namespace std::chrono_literals;
constexpr std::int64_t P = MicCapture::PeriodFrames;

// The captured stream: sample k has the value k + 1, so that a zero means "nothing captured".
struct Writer {
    std::int64_t next = 0;
    std::vector<float> period;
    void Write(MicCapture& mic, std::int64_t n) {
        period.resize(static_cast<std::size_t>(n));
        for (float& v : period)
            v = float(next++ % 1000000 + 1);
        MicCaptureProbe::Feed(mic, period);
    }
    void WriteInPeriods(MicCapture& mic, std::int64_t n) {
        for (std::int64_t done = 0; done < n; done += P)
            Write(mic, std::min(P, n - done));
    }
};

// Index of the sample with value v, given that `written` samples exist and it is one of the
// latest million.
std::int64_t indexOf(float v, std::int64_t written) {
    const std::int64_t mod = std::int64_t(v) - 1;
    return written - 1 - ((written - 1 - mod) % 1000000);
}

TEST(MicCapture, SampleKLivesInSlotKModuloTheRing) {
    auto mic = MicCaptureProbe::Detached();
    Writer w;
    for (std::int64_t size : {2048, 1000, 1, 333})
        w.Write(*mic, size);
    while (w.next < 44101)
        w.Write(*mic, std::min<std::int64_t>(2048, 44101 - w.next));
    EXPECT_EQ(mic->CapturedSamples(), 44101);
    EXPECT_EQ(MicCaptureProbe::Slot(*mic, 0), 44101.0); // sample 44100
    EXPECT_EQ(MicCaptureProbe::Slot(*mic, 1), 2.0);     // sample 1
    EXPECT_EQ(MicCaptureProbe::Slot(*mic, 44099), 44100.0);
}

// One read after `written` samples, then one more period arrives and a second read follows.
TEST(MicCapture, ReadsFollowTheWriterCloselyAndUnderrunToZeros) {
    struct Case {
        const char* what;
        std::int64_t written, n;
        std::int64_t first, real; // index of the block's first sample, samples before the zeros
        std::int64_t skipped, missing;
        std::int64_t nextFirst; // where the second read starts
    };
    const std::vector<Case> cases{
        {"short", 1000, 2048, 0, 1000, 0, 1048, 1000},
        {"nothing", 0, 2048, 0, 0, 0, 2048, 0},
        {"exactly a block", 2048, 2048, 0, 2048, 0, 0, 2048},
        {"a block and a period", 4096, 2048, 0, 2048, 0, 0, 2048},
        {"jitter: one period more", 6144, 2048, 0, 2048, 0, 0, 2048},
        {"drift: just over", 8192, 2048, 2048, 2048, 2048, 0, 4096},
        {"paused five seconds", 220500, 2048, 216404, 2048, 216404, 0, 218452},
        {"small block", 10000, 100, 7852, 100, 7852, 0, 7952},
        {"block over a ring", 50000, 44100, 5900, 44100, 5900, 0, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mic = MicCaptureProbe::Detached();
        Writer w;
        w.WriteInPeriods(*mic, c.written);
        std::vector<double> out(std::size_t(c.n), -1.0);
        EXPECT_EQ(mic->Read(out), out.size());
        for (std::int64_t i = 0; i < c.n; ++i)
            ASSERT_EQ(out[std::size_t(i)], i < c.real ? double((c.first + i) % 1000000 + 1) : 0.0)
                << "sample " << i;
        EXPECT_EQ(mic->SkippedSamples(), c.skipped);
        EXPECT_EQ(mic->MissingSamples(), c.missing);

        w.Write(*mic, P);
        mic->Read(out);
        EXPECT_EQ(out[0], double(c.nextFirst % 1000000 + 1)) << "second read";
    }
}

TEST(MicCapture, LevelIsTheRmsOfTheLatestPeriodAndNonFiniteSamplesAreSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> sine(2048);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2 * std::numbers::pi * 16 * double(i) / 2048));
    struct Case {
        const char* what;
        std::vector<std::vector<float>> periods;
        double level;
        double peak;
    };
    const std::vector<Case> cases{
        {"constant", {std::vector<float>(2048, 0.5f)}, 0.5, 0.5},
        {"full-scale sine", {sine}, std::sqrt(0.5), 1},
        {"latest period alone",
         {std::vector<float>(2048, 0.9f), {0.1f, -0.3f}},
         std::sqrt(0.05),
         0.3},
        {"non-finite", {{nan, 1, inf, 1, -inf, 1}}, std::sqrt(0.5), 1},
        {"past full scale", {{0.2f, -1.5f}}, std::sqrt((0.04 + 2.25) / 2), 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mic = MicCaptureProbe::Detached();
        for (const auto& p : c.periods)
            MicCaptureProbe::Feed(*mic, p);
        EXPECT_NEAR(mic->Level(), c.level, 1e-6);
        EXPECT_NEAR(mic->Peak(), c.peak, 1e-6);
        MicCaptureProbe::FeedNothing(*mic);
        EXPECT_NEAR(mic->Level(), c.level, 1e-6) << "an empty callback keeps the level";
        EXPECT_NEAR(mic->Peak(), c.peak, 1e-6);
    }
    auto mic = MicCaptureProbe::Detached();
    MicCaptureProbe::Feed(*mic, std::vector<float>{nan, 1, inf, 1, -inf, 1});
    std::vector<double> out(6);
    mic->Read(out);
    EXPECT_EQ(out, (std::vector<double>{0, 1, 0, 1, 0, 1}));
}

// Capture and output run at the same nominal rate, each with its own jitter; the capture clock
// may drift. Events are simulated in time order; no real time passes.
struct SimResult {
    std::int64_t skipped = 0, missing = 0; // after the first block
    std::int64_t minDelay = 1 << 30, maxDelay = 0;
    std::int64_t imbalance = 0; // captured minus read over the reads
    std::int64_t jumped = 0;    // samples between one block's end and the next block's start
    bool ordered = true;
};

SimResult simulate(double drift, double phaseMs, unsigned seed) {
    const double T = 2048.0 / 44100.0 * 1000.0; // ms
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> wj(-10, 10), rj(-20, 20);
    std::vector<std::pair<double, bool>> events; // (time, is a read)
    const double start = 2000 + phaseMs;         // the capture runs alone for two seconds
    const int reads = int(10 * 60 * 1000 / T);
    for (int k = 0; k * T * (1 - drift) < start + (reads + 10) * T; ++k)
        events.emplace_back(k * T * (1 - drift) + wj(gen), false);
    for (int j = 0; j < reads; ++j)
        events.emplace_back(start + j * T + rj(gen), true);
    std::sort(events.begin(), events.end());

    auto mic = MicCaptureProbe::Detached();
    Writer w;
    SimResult r;
    std::vector<double> out(2048);
    std::int64_t expectNext = -1, skip0 = 0, miss0 = 0, captured0 = 0, capturedLast = 0;
    for (const auto& [t, isRead] : events) {
        if (!isRead) {
            w.Write(*mic, P);
            continue;
        }
        mic->Read(out);
        capturedLast = w.next;
        if (expectNext < 0) {
            skip0 = mic->SkippedSamples();
            miss0 = mic->MissingSamples();
            captured0 = w.next;
        } else if (out[0] != 0) {
            const std::int64_t first = indexOf(float(out[0]), w.next);
            r.minDelay = std::min(r.minDelay, w.next - first);
            r.maxDelay = std::max(r.maxDelay, w.next - first);
            r.ordered = r.ordered && first >= expectNext;
            r.jumped += first - expectNext;
        }
        expectNext = out[0] != 0 ? indexOf(float(out[2047]), w.next) + 1 : w.next;
    }
    r.skipped = mic->SkippedSamples() - skip0;
    r.missing = mic->MissingSamples() - miss0;
    r.imbalance = (capturedLast - captured0) - std::int64_t(reads - 1) * 2048;
    return r;
}

TEST(MicCapture, StaysCloseBehindAJitteryDriftingWriterWithoutDroppingBlocks) {
    const std::vector<std::pair<double, double>> runs{
        {0.0, 0.0}, {0.0, 12.0}, {0.0, 23.0}, {0.001, 0.0}, {-0.001, 0.0}};
    for (const auto& [drift, phase] : runs) {
        SCOPED_TRACE(testing::Message() << "drift " << drift << " phase " << phase);
        const SimResult r = simulate(drift, phase, unsigned(phase * 10 + drift * 1e6 + 7));
        EXPECT_TRUE(r.ordered);
        EXPECT_EQ(r.jumped, r.skipped) << "every gap in the stream is a counted skip";
        // Every block was whole when read, and the delay stays under a block and two periods.
        EXPECT_GE(r.minDelay, 2048);
        EXPECT_LE(r.maxDelay, 2048 + 2 * P);
        // What the drift forces: skipping the surplus, or zeros for the shortfall. At most
        // one period more while the reader settles after the first block.
        EXPECT_LE(r.skipped, std::max<std::int64_t>(0, r.imbalance) + P);
        EXPECT_LE(r.missing, std::max<std::int64_t>(0, -r.imbalance) + P);
        if (drift == 0) {
            EXPECT_LE(r.skipped + r.missing, P);
        }
    }
}

// A short-period capture whose writer and reader run in step (as JACK calls them): the period of
// slack that waits at every read is dropped after half a second, down to a quarter period, and
// nothing is ever missing. At the default period, and while reads come up short, none is.
TEST(MicCapture, InStepAtShortPeriodsTheUnusedSlackIsDropped) {
    struct Case {
        std::int64_t period, aheadOfReads; // samples the writer stays ahead of each read
        std::int64_t slackAfter;
    };
    const Case cases[] = {{128, 128, 32}, {64, 64, 16}, {128, 0, 0}, {P, P, P}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " ahead " << c.aheadOfReads);
        std::shared_ptr<MicCapture> mic = audio::MicCaptureProbe::Detached(c.period);
        Writer w;
        w.Write(*mic, c.aheadOfReads);
        std::vector<double> block(static_cast<std::size_t>(c.period));
        std::int64_t read = 0;
        for (int i = 0; i < 44100 / c.period; ++i) {
            w.Write(*mic, c.period);
            mic->Read(block);
            read += c.period;
        }
        EXPECT_EQ(mic->MissingSamples(), 0);
        EXPECT_EQ(w.next - (read + mic->SkippedSamples()), c.slackAfter);
    }
}

TEST(MicCapture, NullBackendDeviceOpensCapturesAndCloses) {
    const std::array<ma_backend, 1> nullBackend{ma_backend_null};
    auto ctx = audio::InitAudio(nullBackend);
    ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
    const auto devices = audio::ListInputDevices(*ctx);
    ASSERT_FALSE(devices.empty());
    auto mic = audio::NewMicCaptureDevice(*ctx, devices[0].id);
    ASSERT_TRUE(mic.has_value()) << mic.error().message;
    auto& capture = **mic;

    const auto until = std::chrono::steady_clock::now() + 2s;
    std::vector<double> block(2048);
    while (capture.CapturedSamples() < 2 * P && std::chrono::steady_clock::now() < until) {
        capture.Read(block); // reads and level race the capture thread here
        capture.Level();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(capture.CapturedSamples(), 2 * P);

    capture.Close();
    const std::int64_t captured = capture.CapturedSamples();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(capture.CapturedSamples(), captured) << "captured after Close";
    capture.Close();
    EXPECT_EQ(capture.Read(block), block.size());
    EXPECT_EQ(capture.Read(block), block.size());
    EXPECT_EQ(block, std::vector<double>(2048, 0.0)) << "a closed capture ends in silence";
}

TEST(MicCapture, NoContextMeansNoDevicesAndNoCapture) {
    EXPECT_TRUE(audio::ListInputDevices(nullptr).empty());
    const auto mic = audio::NewMicCaptureDevice(nullptr, audio::DeviceID{});
    ASSERT_FALSE(mic.has_value());
    EXPECT_NE(mic.error().code, 0);
}

} // namespace
