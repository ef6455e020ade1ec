// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/raster/test_picture.h"
#include "tollwick/scope/scope.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tollwick::scope {
namespace {

using namespace std::chrono_literals;

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Each colour of the two views gets its own letter, so a test can tell trace from grid and name
// from bar.
std::vector<std::string> ascii(const QImage& img) {
    return raster::Picture(img, {{'.', BackgroundColor},
                                 {'g', GridColor},
                                 {'T', TraceColor},
                                 {'B', BarColor},
                                 {'N', NameColor}});
}

std::vector<std::string> blank(int w, int h) {
    return std::vector<std::string>(h, std::string(w, '.'));
}

// The count is two periods cut to a whole number: 2 / 440 × 44100 = 200.45 gives 200.
TEST(SnapshotLength, CoversTwoPeriodsWithinTwoTo44100) {
    struct Case {
        double f2, rate;
        int want;
    };
    // Zero, negative and NaN frequencies fall back to 440 Hz. An infinite one gives a length of 0
    // and a NaN rate gives NaN; both fail the "at least 2" check and yield 2. The pair 2 and
    // 2.00002 Hz sits at the upper limit: 44100 exactly, then 44099.56 cut to 44099.
    const std::vector<Case> cases = {
        {440, 44100, 200},   {1000, 44100, 88}, {1000, 22050, 44},       {0, 44100, 200},
        {-5, 44100, 200},    {Nan, 44100, 200}, {1e9, 44100, 2},         {Inf, 44100, 2},
        {0.5, 44100, 44100}, {1, 44100, 44100}, {440, Nan, 2},           {440, -44100, 2},
        {440, Inf, 44100},   {2, 44100, 44100}, {2.00002, 44100, 44099},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotLength(c.f2, c.rate), c.want) << c.f2 << " Hz at " << c.rate << " Hz";
    }
}

// The octave is note / 12 - 1 in whole numbers, so 61 gives 5 - 1 = 4 and 0 gives -1. For 255, the
// top of the note's type, 255 % 12 = 3 picks D# and 21 - 1 gives octave 20.
TEST(MidiNoteName, GivesPitchAndOctave) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "C-1"}, {11, "B-1"}, {12, "C0"}, {60, "C4"}, {61, "C#4"}, {69, "A4"}, {255, "D#20"},
    };
    for (const auto& [note, want] : cases) {
        EXPECT_EQ(MidiNoteName(static_cast<std::uint8_t>(note)), want);
    }
}

// Vertical lines stand at 16 × i / 8, the even columns 2 to 14; horizontal ones at a quarter, half
// and three quarters of 8, rows 2, 4 and 6.
const std::vector<std::string> Grid16x8 = {
    "..g.g.g.g.g.g.g.", "..g.g.g.g.g.g.g.", "gggggggggggggggg", "..g.g.g.g.g.g.g.",
    "gggggggggggggggg", "..g.g.g.g.g.g.g.", "gggggggggggggggg", "..g.g.g.g.g.g.g.",
};

TEST(WaveformImage, WithoutSamplesShowsTheGrid) {
    EXPECT_EQ(ascii(WaveformImage(16, 8, {})), Grid16x8);
}

// Three samples over 16 pixels are 8 apart, and the middle row is 4, so the line runs through (0,
// 0), (8, 4) and (16, 8). The last point lies just outside the image, which leaves the trace's
// visible end at the bottom right corner.
TEST(WaveformImage, DrawsTheTraceFromTopRowToBottomEdge) {
    const std::vector<double> samples = {1, 0, -1};
    EXPECT_EQ(ascii(WaveformImage(16, 8, samples)), (std::vector<std::string>{
                                                        "TTg.g.g.g.g.g.g.",
                                                        "..TTg.g.g.g.g.g.",
                                                        "ggggTTgggggggggg",
                                                        "..g.g.TTg.g.g.g.",
                                                        "ggggggggTTgggggg",
                                                        "..g.g.g.g.TTg.g.",
                                                        "ggggggggggggTTgg",
                                                        "..g.g.g.g.g.g.TT",
                                                    }));
}

// Collects only the trace pixels, as (x, y), so that an expected line can be written without the
// grid around it.
std::set<std::pair<int, int>> tracePoints(const QImage& img) {
    std::set<std::pair<int, int>> points;
    const std::vector<std::string> rows = ascii(img);
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
            if (rows[y][x] == 'T') {
                points.insert({x, y});
            }
        }
    }
    return points;
}

// A sample of 2 maps to row 4 - 2 × 4 = -4, and the line falls to row 4 at x = 16. It therefore
// enters the image at x = 8: the slope is kept and the part above the top is cut, rather than the
// sample being flattened to full scale.
TEST(WaveformImage, CutsOffSamplesBeyondFullScale) {
    const std::vector<double> samples = {2, 0};
    const std::set<std::pair<int, int>> want = {{8, 0},  {9, 0},  {10, 1}, {11, 1},
                                                {12, 2}, {13, 2}, {14, 3}, {15, 3}};
    EXPECT_EQ(tracePoints(WaveformImage(16, 8, samples)), want);
    // A wild value is drawn as four full scales instead of walking a line of millions of points.
    EXPECT_EQ(ascii(WaveformImage(16, 8, std::vector<double>{1e300, 0})),
              ascii(WaveformImage(16, 8, std::vector<double>{4, 0})));
}

TEST(WaveformImage, DrawsTheGridOnlyWhenThereIsNoLineToDraw) {
    struct Case {
        const char* name;
        int w, h;
        std::vector<double> samples;
    };
    // In the last case each pair of neighbours has a value that is not finite, so every segment is
    // skipped. The sizes of one pixel return before any line is drawn, though the grid is already
    // there.
    const std::vector<Case> cases = {
        {"no sample", 16, 8, {}},
        {"one sample", 16, 8, {0.5}},
        {"one pixel wide", 1, 8, {1, -1, 1}},
        {"one pixel high", 16, 1, {1, -1, 1}},
        {"not finite", 16, 8, {Nan, Inf, -Inf}},
    };
    for (const Case& c : cases) {
        // The expected picture is the same size drawn without samples, so the cases need no grid
        // written out for each size.
        EXPECT_EQ(ascii(WaveformImage(c.w, c.h, c.samples)), ascii(WaveformImage(c.w, c.h, {})))
            << c.name;
    }
    // Without any column the result is a null image. The grid is drawn before the size check, so
    // this also runs the grid code on such an image.
    EXPECT_TRUE(WaveformImage(0, 8, std::vector<double>{1, -1}).isNull());
}

// Two notes share 20 pixels, 10 each. A bar starts 1 pixel into its share and is 8 wide; its name
// starts 2 pixels in and 2 down. Ten rows are kept for names, so velocity 1 fills 20 - 10 = 10
// rows and 0.5 fills 5.
TEST(FrequencyImage, DrawsOneBarAndOneNamePerNote) {
    const std::vector<NoteInfo> notes = {{60, 1.0}, {69, 0.5}};
    std::vector<std::string> want = {
        "....................", "....................", "...NN..N.N...NN..N.N",
        "..N....N.N..N.N..N.N", "..N....NNN..NNN..NNN", "..N......N..N.N....N",
        "...NN....N..N.N....N", "....................", "....................",
        "....................",
    };
    // Rows 10 to 14 hold only the louder note's bar; rows 15 to 19 hold both.
    want.insert(want.end(), 5, ".BBBBBBBB...........");
    want.insert(want.end(), 5, ".BBBBBBBB..BBBBBBBB.");
    EXPECT_EQ(ascii(FrequencyImage(20, 20, notes)), want);
}

// At a device pixel ratio of 2 the view is the one at 1, each pixel a 2 × 2 square: the names
// keep their size on the screen and stay clear of the bars.
TEST(FrequencyImage, AtScaleTwoIsTheViewAtOneDoubled) {
    const std::vector<NoteInfo> notes = {{60, 1.0}, {69, 0.5}};
    std::vector<std::string> doubled;
    for (const std::string& row : ascii(FrequencyImage(20, 20, notes))) {
        std::string wide;
        for (char c : row)
            wide.append(2, c);
        doubled.insert(doubled.end(), 2, wide);
    }
    // The room for names doubles too: velocity 0.5 gives (40 - 20) × 0.5 = 10 rows, twice the 5 at
    // scale 1. If that room stayed at 10 rows, the bar would be 15 high and the pictures would
    // differ.
    EXPECT_EQ(ascii(FrequencyImage(40, 40, notes, 2)), doubled);
}

// Velocities above 1 are not cut to 1: the bar grows into the room for names and stops at the full
// height of the view.
TEST(FrequencyImage, BarHeightFollowsTheVelocityMagnitude) {
    struct Case {
        double velocity;
        int want; // bar rows, counted up from the bottom edge
    };
    // With 10 rows for velocity 1, 1.5 gives 15 and 2 reaches all 20. Huge and infinite values are
    // cut to the height before the conversion to int, which could not hold them; NaN fails the
    // "above 0" check and gives no bar.
    const std::vector<Case> cases = {
        {0, 0}, {0.5, 5}, {-0.5, 5}, {1, 10}, {1.5, 15}, {2, 20}, {1e300, 20}, {Inf, 20}, {Nan, 0},
    };
    for (const Case& c : cases) {
        const std::vector<NoteInfo> notes = {{60, c.velocity}};
        const std::vector<std::string> rows = ascii(FrequencyImage(20, 20, notes));
        std::string column; // the bar's left column, where no name pixel falls
        for (const std::string& row : rows) {
            column += row[1];
        }
        EXPECT_EQ(column, std::string(20 - c.want, '.') + std::string(c.want, 'B'))
            << "velocity " << c.velocity;
    }
}

// Six notes on 4 pixels would get 0 pixels each, so the share is raised to 1. The bar width is
// then 1 - 2 = -1, which paints nothing. Drawing ends after the fourth note, since the fifth would
// start at the right edge.
TEST(FrequencyImage, MoreNotesThanPixelsGiveNoBarsButOverlappingNames) {
    const std::vector<NoteInfo> notes(6, NoteInfo{60, 1.0});
    const std::vector<std::string> rows = ascii(FrequencyImage(4, 12, notes));
    // "C" at x = 2 and again at x = 3 (bar pitch 1): their pixels merge.
    EXPECT_EQ(rows[2], "...N");
    EXPECT_EQ(rows[3], "..NN");
    EXPECT_EQ(rows[6], "...N");
    for (const std::string& row : rows) {
        EXPECT_EQ(row.find('B'), std::string::npos);
    }
}

// Unlike the waveform view, this one has no grid, so what remains without bars is plain
// background.
TEST(FrequencyImage, IsBlackWithoutNotesOrUnderTwoPixels) {
    const std::vector<NoteInfo> notes = {{60, 1.0}, {64, 0.8}};
    EXPECT_EQ(ascii(FrequencyImage(20, 20, {})), blank(20, 20));
    EXPECT_EQ(ascii(FrequencyImage(1, 20, notes)), blank(1, 20));
    EXPECT_EQ(ascii(FrequencyImage(20, 1, notes)), blank(20, 1));
}

// A data source that counts its calls, can hold the task inside ScopeFreqs and lets a test wait.
class FakeSource : public DataSource {
public:
    // The two frequencies differ so that a test can tell which one set the length and which one
    // was handed to RenderSnapshot.
    std::pair<double, double> freqs{123, 1000};
    double rate = 44100;
    std::vector<double> snapshot = {1, 0, -1};
    std::vector<NoteInfo> notes = {{60, 1.0}, {69, 0.5}};

    // Runs on the scope's refresh task. The count changes under the lock and waiters are woken, so
    // WaitFor sees each call without polling.
    std::vector<NoteInfo> ActiveNotes() override {
        std::lock_guard lock(m);
        ++noteCalls;
        cv.notify_all();
        return notes;
    }
    // Returns the stored samples whatever n is; the arguments are only recorded for the test to
    // check.
    std::vector<double> RenderSnapshot(int n, double freq) override {
        std::lock_guard lock(m);
        ++snapshotCalls;
        lastN = n;
        lastFreq = freq;
        cv.notify_all();
        return snapshot;
    }
    // Read without the lock, so a test sets the rate before it makes the scope.
    double SampleRate() override { return rate; }
    std::pair<double, double> ScopeFreqs() override {
        std::unique_lock lock(m);
        ++freqCalls;
        cv.notify_all();
        // Waiting gives up the lock, so the test thread can still call WaitFor and SetOpen while
        // the refresh task is held here.
        cv.wait(lock, [this] { return open; });
        return freqs;
    }

    // Takes the lock because the refresh task may be copying the snapshot at the same moment.
    void SetSnapshot(std::vector<double> value) {
        std::lock_guard lock(m);
        snapshot = std::move(value);
    }
    void SetOpen(bool value) {
        std::lock_guard lock(m);
        open = value;
        cv.notify_all();
    }
    // Waits until pred holds (under the source's lock) or the timeout passes; returns pred.
    template <class Pred> bool WaitFor(std::chrono::milliseconds timeout, Pred pred) {
        // The predicate runs with the source's lock held, so it may read the counters directly but
        // must not call a method that takes the lock again.
        std::unique_lock lock(m);
        return cv.wait_for(lock, timeout, [&] { return pred(*this); });
    }

    std::mutex m;
    std::condition_variable cv;
    // While this is false the refresh task stays inside ScopeFreqs; a test that clears it must set
    // it again before the scope is destroyed.
    bool open = true;
    int freqCalls = 0;
    int snapshotCalls = 0;
    int noteCalls = 0;
    int lastN = 0;
    double lastFreq = 0;
};

constexpr auto Patience = 5s; // for what must happen within a few ticks

// With a null source each fetch returns at once, so the widget can be tested without data.
TEST(Scope, SizeHintsAre300By150) {
    std::unique_ptr<Scope> scope(NewScope(nullptr));
    EXPECT_EQ(scope->minimumSizeHint(), QSize(300, 150));
    EXPECT_EQ(scope->sizeHint(), QSize(300, 150));
}

// Covers the pairing of press and release: a toggle needs the left button both times and a release
// within the widget.
TEST(Scope, EachTapTogglesTheViewOnce) {
    std::unique_ptr<Scope> scope(NewScope(nullptr));
    scope->resize(300, 150);
    EXPECT_EQ(scope->Mode(), ModeWaveform);
    QTest::mouseClick(scope.get(), Qt::LeftButton);
    EXPECT_EQ(scope->Mode(), ModeFrequency);
    QTest::mouseClick(scope.get(), Qt::LeftButton);
    EXPECT_EQ(scope->Mode(), ModeWaveform);
    QTest::mouseClick(scope.get(), Qt::RightButton);
    QTest::mousePress(scope.get(), Qt::LeftButton);
    EXPECT_EQ(scope->Mode(), ModeWaveform) << "only a whole primary click is a tap";
    // The widget is 300 wide, so x = 400 is outside. The release still ends the press made above,
    // without toggling.
    QTest::mouseRelease(scope.get(), Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_EQ(scope->Mode(), ModeWaveform) << "a release outside the scope is no tap";
}

TEST(Scope, BothViewsAreEmptyBeforeTheFirstFetch) {
    auto source = std::make_shared<FakeSource>();
    source->open = false;
    std::unique_ptr<Scope> scope(NewScope(source));
    // Once this holds, the task is stuck in its first cycle and has stored nothing, so the checks
    // below cannot race with a result.
    ASSERT_TRUE(source->WaitFor(Patience, [](FakeSource& s) { return s.freqCalls > 0; }));
    EXPECT_EQ(ascii(scope->Draw(16, 8)), Grid16x8);
    EXPECT_TRUE(scope->Samples().empty());
    // This does not block although a fetch is under way, because the scope calls its source
    // without holding its own lock.
    scope->ToggleMode();
    EXPECT_EQ(ascii(scope->Draw(16, 8)), blank(16, 8));
    // The scope's destructor joins the refresh task, which would never return from ScopeFreqs if
    // the source stayed closed.
    source->SetOpen(true);
}

TEST(Scope, WaveformViewFetchesTwoPeriodsAndShowsThem) {
    auto source = std::make_shared<FakeSource>();
    source->freqs = {123, 1000};
    source->rate = 22050;
    std::unique_ptr<Scope> scope(NewScope(source));
    // After the second call the first result has been stored.
    ASSERT_TRUE(source->WaitFor(Patience, [](FakeSource& s) { return s.snapshotCalls >= 2; }));
    // The second frequency sets the length: 2 / 1000 × 22050 = 44.1, cut to 44. The first, 123, is
    // only passed on.
    EXPECT_EQ(source->lastN, 44);
    EXPECT_EQ(source->lastFreq, 123);
    EXPECT_EQ(scope->Samples(), source->snapshot);
    EXPECT_EQ(ascii(scope->Draw(16, 8)), ascii(WaveformImage(16, 8, source->snapshot)));
}

// The scope starts in the waveform view, so some snapshots may be fetched before the toggle takes
// effect; the test must not assume there were none.
TEST(Scope, FrequencyViewFetchesNotesInsteadOfSnapshots) {
    auto source = std::make_shared<FakeSource>();
    std::unique_ptr<Scope> scope(NewScope(source));
    scope->ToggleMode();
    int snapshots = 0;
    // The snapshot count is read under the same lock that shows the first notes call. One task
    // makes all the calls, so no snapshot can still be under way then, and the number must stay
    // fixed.
    ASSERT_TRUE(source->WaitFor(Patience, [&](FakeSource& s) {
        snapshots = s.snapshotCalls;
        return s.noteCalls >= 1;
    }));
    // A third call proves that earlier cycles have ended and stored their notes, which Draw needs
    // below.
    ASSERT_TRUE(source->WaitFor(Patience, [](FakeSource& s) { return s.noteCalls >= 3; }));
    EXPECT_EQ(source->snapshotCalls, snapshots);
    EXPECT_EQ(ascii(scope->Draw(20, 20)), ascii(FrequencyImage(20, 20, source->notes)));
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false lets each event go on to the widget, so counting does not keep it from
    // painting.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A fetch that changes the picture repaints the widget on the event thread; one that finds the
// same samples again paints nothing, so that an idle scope costs nothing.
TEST(Scope, AFetchThatChangesThePictureRepaintsIt) {
    auto source = std::make_shared<FakeSource>();
    // Holding the first fetch keeps its repaint from mixing with the paints caused by showing the
    // window.
    source->open = false;
    std::unique_ptr<Scope> scope(NewScope(source));
    scope->resize(300, 150);
    scope->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
    // Handles events still pending from the show before the counter is installed.
    QCoreApplication::processEvents();
    PaintCounter counter;
    scope->installEventFilter(&counter);
    source->SetOpen(true);
    // This wait runs the event loop, which the queued repaint needs; the source's own WaitFor
    // blocks the event thread and would deliver none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));

    int calls = 0;
    source->WaitFor(Patience, [&](FakeSource& s) { return (calls = s.snapshotCalls) > 0; });
    // Several cycles with equal samples pass here, so the repaint for the first result has been
    // queued well before the count is taken.
    ASSERT_TRUE(
        source->WaitFor(Patience, [&](FakeSource& s) { return s.snapshotCalls >= calls + 4; }));
    // Lets the event loop deliver the repaints queued while WaitFor blocked this thread; otherwise
    // they would be counted later as new ones.
    QTest::qWait(100);
    const int paints = counter.paints;
    ASSERT_TRUE(
        source->WaitFor(Patience, [&](FakeSource& s) { return s.snapshotCalls >= calls + 8; }));
    QTest::qWait(100);
    EXPECT_EQ(counter.paints, paints);

    source->SetSnapshot({0.5, -0.5});
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > paints; }, 5000));

    // Back in a view whose data has not changed, the view itself has.
    scope->ToggleMode();
    // The second notes call shows that the first notes cycle has finished and queued its repaint;
    // the wait below then lets it be painted.
    ASSERT_TRUE(source->WaitFor(Patience, [](FakeSource& s) { return s.noteCalls >= 2; }));
    QTest::qWait(100);
    const int inFrequencyView = counter.paints;
    scope->ToggleMode();
    // The samples are the same as before the switch, but the view differs from the one last
    // fetched, and that alone must cause a repaint.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > inFrequencyView; }, 5000));
    scope->removeEventFilter(&counter);
    const QImage shown = scope->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    // The grabbed image is in device pixels, so it matches a 300 × 150 drawing only at a device
    // pixel ratio of 1.
    EXPECT_EQ(shown, scope->Draw(300, 150));
    EXPECT_EQ(scope->Samples(), (std::vector<double>{0.5, -0.5}));
}

// Stop only raises the signal: a cycle that has begun runs to its end, and no further one may
// start.
TEST(Scope, AfterStopTheSourceIsNotCalledAgain) {
    auto source = std::make_shared<FakeSource>();
    source->open = false;
    std::unique_ptr<Scope> scope(NewScope(source));
    ASSERT_TRUE(source->WaitFor(Patience, [](FakeSource& s) { return s.freqCalls == 1; }));
    // The task is held inside the source; Stop must not wait for it.
    scope->Stop();
    source->SetOpen(true);
    // The released cycle goes on from ScopeFreqs to RenderSnapshot even though stop was requested
    // in between.
    ASSERT_TRUE(source->WaitFor(Patience, [](FakeSource& s) { return s.snapshotCalls == 1; }));
    // About ten ticks' time: a task that kept running would call again.
    EXPECT_FALSE(source->WaitFor(330ms, [](FakeSource& s) { return s.freqCalls > 1; }));
    // The call count alone does not show that the samples were stored; the wait above leaves time
    // for that.
    EXPECT_EQ(scope->Samples(), source->snapshot) << "the cycle under way still completes";
}

} // namespace
} // namespace tollwick::scope
