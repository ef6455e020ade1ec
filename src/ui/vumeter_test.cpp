// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vumeter.h"

#include "support/test_pixels.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing_pixels::FirstMismatch;
using testing_pixels::Rows;

constexpr Rgba Background{0, 0, 0, 255};
constexpr Rgba TickLine{40, 40, 40, 255};
constexpr Rgba Low{0, 200, 0, 255};
constexpr Rgba Middle{220, 220, 0, 255};
constexpr Rgba Top{220, 0, 0, 255};
constexpr Rgba ClipOff{70, 0, 0, 255};
constexpr Rgba ClipOn{255, 40, 40, 255};

struct LevelCase {
    int w;
    int h;
    double level;
    bool clipped;
    // Per row: '.' background, 'T' tick line, 'G' green, 'Y' yellow, 'R' red, 'C' the clip
    // light off, 'L' on.
    std::string bar;    // columns 2 to w − 3
    std::string margin; // columns 0, 1, w − 2 and w − 1
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks for this name
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h << " level " << c.level << (c.clipped ? " clipped" : "");
}

Rgba colourOf(char code) {
    switch (code) {
    case 'T':
        return TickLine;
    case 'G':
        return Low;
    case 'Y':
        return Middle;
    case 'R':
        return Top;
    case 'C':
        return ClipOff;
    case 'L':
        return ClipOn;
    default:
        return Background;
    }
}

class MeterPicture : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MeterPicture, ClipLightTicksAndZones) {
    const LevelCase c = GetParam();
    const auto expected = [&](int x, int y) {
        return colourOf(x >= 2 && x <= c.w - 3 ? c.bar[y] : c.margin[y]);
    };
    EXPECT_EQ(FirstMismatch(VUMeter::DrawLevel(c.w, c.h, c.level, c.clipped), c.w, c.h, expected),
              "");
}

// At 150 rows: the clip light is rows 0 to 5, the bar rows 7 to 149 (143 rows), 60 dB deep;
// the tick lines every 12 dB are rows 36, 64, 93 and 121; red above -6 dB (rows 7 to 21),
// yellow above -18 dB (rows 22 to 49).
const std::string Ticks150 = Rows({{'.', 36},
                                   {'T', 1},
                                   {'.', 27},
                                   {'T', 1},
                                   {'.', 28},
                                   {'T', 1},
                                   {'.', 27},
                                   {'T', 1},
                                   {'.', 28}});
const std::string Off150 = Rows({{'C', 6}}) + Ticks150.substr(6);
const std::string Full150 = Rows({{'C', 6}, {'.', 1}, {'R', 15}, {'Y', 28}, {'G', 100}});
const std::string FullClipped150 = Rows({{'L', 6}, {'.', 1}, {'R', 15}, {'Y', 28}, {'G', 100}});
// Speech whose level is -2 dBFS nearly fills the bar; -36 dB fills a little under half.
const std::string Minus2dB150 =
    Rows({{'C', 6}, {'.', 1}, {'.', 5}, {'R', 10}, {'Y', 28}, {'G', 100}});
const std::string Minus36dB150 =
    Rows({{'C', 6}, {'.', 30}, {'T', 1}, {'.', 27}, {'T', 1}, {'.', 28}, {'G', 57}});

INSTANTIATE_TEST_SUITE_P(
    Levels, MeterPicture,
    ::testing::Values(LevelCase{7, 150, 1.0, false, Full150, Ticks150},
                      LevelCase{7, 150, 3.5, true, FullClipped150, Ticks150},
                      LevelCase{7, 150, std::pow(10, -2 / 20.0), false, Minus2dB150, Ticks150},
                      LevelCase{7, 150, std::pow(10, -36 / 20.0), false, Minus36dB150, Ticks150},
                      LevelCase{7, 150, 0.001, false, Off150, Ticks150},
                      LevelCase{7, 150, 0.0, false, Off150, Ticks150},
                      LevelCase{7, 150, -0.5, false, Off150, Ticks150},
                      LevelCase{7, 150, std::numeric_limits<double>::quiet_NaN(), true,
                                Rows({{'L', 6}}) + Ticks150.substr(6), Ticks150},
                      LevelCase{5, 4, 1.0, false, "C.RG", "..TT"}));

// A level source that counts its calls and can hold one of them until released.
class CountingSource {
public:
    CountingSource(double value, int holdCall = 0) : value(value), holdCall(holdCall) {}

    VUMeter::Source Fn(const std::shared_ptr<CountingSource>& self) {
        return [self] { return MeterLevel{self->call(), self->peak.load()}; };
    }
    void SetPeak(double p) { peak = p; }
    // Whether the source has been called at least n times within the timeout.
    bool WaitForCalls(int n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, timeout, [&] { return calls >= n; });
    }
    void Release() {
        std::lock_guard lock(mu);
        released = true;
        changed.notify_all();
    }
    void Set(double v) { value = v; }
    int CallCount() {
        std::lock_guard lock(mu);
        return calls;
    }

private:
    double call() {
        std::unique_lock lock(mu);
        ++calls;
        changed.notify_all();
        if (calls == holdCall) {
            changed.wait_for(lock, 5s, [&] { return released; });
        }
        return value.load();
    }

    std::mutex mu;
    std::condition_variable changed;
    int calls = 0;
    bool released = false;
    std::atomic<double> value;
    std::atomic<double> peak{0};
    const int holdCall;
};

std::shared_ptr<CountingSource> makeSource(double value, int holdCall = 0) {
    return std::make_shared<CountingSource>(value, holdCall);
}

TEST(VUMeter, ShowsTheLastPolledLevelAndRepaintsItselfWhenItChanges) {
    auto source = makeSource(0.5);
    const std::unique_ptr<VUMeter> meter(NewVUMeter(source->Fn(source)));
    EXPECT_EQ(meter->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(meter->sizeHint(), QSize(20, 150));

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    meter->installEventFilter(&counter);
    meter->resize(20, 150);
    meter->show();
    ASSERT_TRUE(source->WaitForCalls(2, 2s));
    QTest::qWait(100); // the queued repaints land
    EXPECT_EQ(meter->Draw(20, 150), VUMeter::DrawLevel(20, 150, 0.5));

    // Polls that find the same level paint nothing; a new level is painted by the task alone.
    const int paints = counter.paints;
    ASSERT_TRUE(source->WaitForCalls(source->CallCount() + 4, 2s));
    QTest::qWait(100);
    EXPECT_EQ(counter.paints, paints);
    source->Set(0.25);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > paints; }, 2000));
    EXPECT_EQ(meter->grab().toImage().convertToFormat(QImage::Format_RGBA8888),
              VUMeter::DrawLevel(20, 150, 0.25));
    meter->Stop();
}

// A peak at full scale lights the clip light, which stays lit for a second after the last one.
TEST(VUMeter, TheClipLightHoldsForASecondAfterTheLastFullScalePeak) {
    auto source = makeSource(0.25);
    const std::unique_ptr<VUMeter> meter(NewVUMeter(source->Fn(source)));
    const QImage dark = VUMeter::DrawLevel(20, 150, 0.25, false);
    const QImage lit = VUMeter::DrawLevel(20, 150, 0.25, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->Draw(20, 150) == dark; }, 2000));
    source->SetPeak(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->Draw(20, 150) == lit; }, 2000));
    source->SetPeak(0.5);
    const auto dropped = std::chrono::steady_clock::now();
    QTest::qWait(300);
    EXPECT_EQ(meter->Draw(20, 150), lit) << "held";
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->Draw(20, 150) == dark; }, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - dropped, 700ms);
    meter->Stop();
}

TEST(VUMeter, StopReturnsAtOnceAndNoPollFollows) {
    auto source = makeSource(0.5, 2);
    const std::unique_ptr<VUMeter> meter(NewVUMeter(source->Fn(source)));
    ASSERT_TRUE(source->WaitForCalls(2, 2s)); // the second poll is under way, held

    std::promise<void> stopped;
    std::thread stopper([&] {
        meter->Stop();
        stopped.set_value();
    });
    const bool returned = stopped.get_future().wait_for(2s) == std::future_status::ready;
    source->Release();
    stopper.join();
    EXPECT_TRUE(returned) << "Stop waited for the poll under way";
    EXPECT_FALSE(source->WaitForCalls(3, 200ms)) << "the source was polled after Stop";
}

TEST(VUMeter, RepaintQueuedForADestroyedMeterIsDropped) {
    auto source = makeSource(1.0);
    auto* meter = NewVUMeter(source->Fn(source));
    // By the second poll the first one has queued its repaint; no event has run since.
    ASSERT_TRUE(source->WaitForCalls(2, 2s));
    delete meter;
    QCoreApplication::processEvents();
}

} // namespace
} // namespace ui
