// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vslider.h"

#include "support/test_pixels.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ui {
namespace {

using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_pixels::FirstMismatch;

// The slider keeps its palette in an unnamed namespace of its own source file, so the colours are
// written out again here. Changing one there without the other makes the picture tests fail.
constexpr Rgba Background{30, 30, 30, 255};
constexpr Rgba Track{60, 60, 60, 255};
constexpr Rgba Fill{0, 180, 0, 255};
constexpr Rgba Thumb{180, 180, 180, 255};

// A slider of 20 × h units whose reports land in `reports`.
std::unique_ptr<VSlider> makeSlider(double min, double max, double value, int h,
                                    std::vector<double>& reports) {
    // The callback holds `reports` by reference, so a caller declares the vector before the slider
    // and lets it outlive it.
    std::unique_ptr<VSlider> slider(
        NewVSlider(min, max, value, [&reports](double v) { reports.push_back(v); }));
    // `resize` is bound by the widget's minimum size, not by its size hint, so heights far below
    // the hinted 150, even 0, can be tested.
    slider->resize(20, h);
    return slider;
}

struct ClickCase {
    double min;
    double max;
    int y; // units below the top of a slider 100 units high
    double expected;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks for this name
void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << "range " << c.min << ".." << c.max << " y " << c.y;
}

class SliderClick : public ::testing::TestWithParam<ClickCase> {};

// A click reports twice: the press sets the value through MouseDown, and the release, with no move
// in between, counts as a tap and sets it again. The starting value 0.25 equals none of the
// expected results, so a click that did nothing would show.
TEST_P(SliderClick, SetsTheValueTwiceFromTheHeight) {
    const ClickCase c = GetParam();
    std::vector<double> reports;
    const auto slider = makeSlider(c.min, c.max, 0.25, 100, reports);
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, QPoint(10, c.y));
    EXPECT_THAT(reports, ElementsAre(DoubleEq(c.expected), DoubleEq(c.expected)));
    EXPECT_DOUBLE_EQ(slider->value, c.expected);
}

// The height counts from the top, so y 25 of 100 gives the fraction 0.75: over -1..3 that is -1 +
// 0.75 × 4 = 2, and over the reversed 2..0 it is 2 + 0.75 × (0 - 2) = 0.5.
INSTANTIATE_TEST_SUITE_P(Heights, SliderClick,
                         ::testing::Values(ClickCase{-1, 3, 0, 3},       // top edge: Max
                                           ClickCase{-1, 3, 100, -1},    // bottom edge: Min
                                           ClickCase{-1, 3, 50, 1},      // middle: the mean
                                           ClickCase{-1, 3, 25, 2},      //
                                           ClickCase{0.5, 0.5, 30, 0.5}, // Max equal to Min
                                           ClickCase{2, 0, 25, 0.5}));   // Min above Max

TEST(VSlider, DragFollowsThePointerAndPinsBeyondTheEnds) {
    std::vector<double> reports;
    const auto slider = makeSlider(-1, 3, 0.25, 100, reports);
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(10, 50));
    // Y -40 gives the fraction 1.4, held at 1, hence 3; y 140 gives -0.4, held at 0, hence -1.
    // Coming back to y 10 gives 0.9 and so 2.6, which shows that the drag goes on after leaving
    // the slider.
    QTest::mouseMove(slider.get(), QPoint(10, -40));
    QTest::mouseMove(slider.get(), QPoint(10, 140));
    QTest::mouseMove(slider.get(), QPoint(10, 10));
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(10, 10));
    // The release after a drag is no tap: nothing more is reported.
    EXPECT_THAT(reports, ElementsAre(DoubleEq(1), DoubleEq(3), DoubleEq(-1), DoubleEq(2.6)));
}

// UpdateFromY divides by the height, so at 0 it returns before it touches the value or reports.
// The exact comparison with 1.5 holds because nothing was computed.
TEST(VSlider, HeightZeroIgnoresThePointer) {
    std::vector<double> reports;
    const auto slider = makeSlider(0, 2, 1.5, 0, reports);
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, QPoint(10, 1));
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(10, 1));
    QTest::mouseMove(slider.get(), QPoint(10, 30));
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(10, 30));
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_EQ(slider->value, 1.5);
}

TEST(VSlider, TheWheelMovesATwentiethOrAHundredthWithShiftAndKeysDoNothing) {
    const struct {
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        double want; // from 1.5 over 0..2
    } cases[] = {
        {{0, 120}, Qt::NoModifier, 1.6},
        {{0, -240}, Qt::NoModifier, 1.3},
        {{0, 120}, Qt::ShiftModifier, 1.52},
        {{0, 1200}, Qt::NoModifier, 2},
    };
    // Each case gets a new slider, so it starts from 1.5 again. An angle of 120 is one notch: 2 /
    // 20 = 0.1, or 2 / 100 = 0.02 with Shift. Ten notches would reach 2.5 and stop at the maximum,
    // 2.
    for (const auto& c : cases) {
        std::vector<double> reports;
        const auto slider = makeSlider(0, 2, 1.5, 100, reports);
        QWheelEvent wheel(QPointF(10, 50), QPointF(10, 50), QPoint(), c.angle, Qt::NoButton,
                          c.modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider.get(), &wheel);
        EXPECT_DOUBLE_EQ(slider->value, c.want) << c.angle.y();
        // An assertion that ends the test here, because `front()` on an empty vector is undefined.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_DOUBLE_EQ(reports.front(), c.want);
    }
    std::vector<double> reports;
    const auto slider = makeSlider(0, 2, 1.5, 100, reports);
    // The keys are sent straight to the widget, so they would arrive even though it takes no
    // focus.
    QTest::keyClick(slider.get(), Qt::Key_Up);
    QTest::keyClick(slider.get(), Qt::Key_PageDown);
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_EQ(slider->value, 1.5);
    EXPECT_EQ(slider->focusPolicy(), Qt::NoFocus);
}

// A pointer height that lands between two hundredths (0.3999999999999999 on 0..2 at 150 rows)
// gives the step's multiple, which a settings file then writes as "0.4".
TEST(VSlider, WithAStepThePointerSetsItsMultiples) {
    std::vector<double> reports;
    const auto slider = makeSlider(0, 2, 1, 150, reports);
    slider->step = 0.01;
    // Calling Tapped directly gives one report per call, unlike a click, and allows fractional
    // heights such as the 0.3 below, which a QPoint cannot carry.
    slider->Tapped(120);
    EXPECT_EQ(slider->value, 0.4);
    slider->Tapped(0.3f); // 1.996: the nearest multiple is the top
    EXPECT_EQ(slider->value, 2.0);
    EXPECT_EQ(reports, (std::vector<double>{0.4, 2.0}));
    slider->step = 0;
    slider->Tapped(120);
    EXPECT_NE(slider->value, 0.4) << "unquantised, the fault shows";
}

struct PictureCase {
    double min;
    double max;
    double value;
    // Per row of a 20 × 10 picture: '.' background, 'T' track, 'F' fill, 'H' thumb.
    std::string track; // columns 8 to 11
    // Both strings are indexed by row, so each needs ten characters.
    std::string sides; // columns 2 to 7 and 12 to 17; 0, 1, 18 and 19 are always background
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks for this name
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << "range " << c.min << ".." << c.max << " value " << c.value;
}

class SliderPicture : public ::testing::TestWithParam<PictureCase> {};

Rgba colourOf(char code) {
    switch (code) {
    case 'T':
        return Track;
    case 'F':
        return Fill;
    case 'H':
        return Thumb;
    default:
        return Background;
    }
}

TEST_P(SliderPicture, TrackFillAndThumb) {
    const PictureCase c = GetParam();
    std::vector<double> reports;
    const auto slider = makeSlider(c.min, c.max, c.value, 10, reports);
    // At width 20 the track starts at (20 - 4) / 2 = 8 and is 4 wide, while the thumb spans
    // columns 2 to 17.
    const auto expected = [&](int x, int y) {
        if (x < 2 || x > 17) {
            return Background;
        }
        return colourOf(x >= 8 && x <= 11 ? c.track[y] : c.sides[y]);
    };
    EXPECT_EQ(FirstMismatch(slider->Draw(20, 10), 20, 10, expected), "");
}

// The middle value puts the fill's top at row 5 and the six-row thumb on rows 2 to 7. At either
// end half the thumb is cut off, leaving three rows. Value 3 would give row -5, bounded to -4, so
// the thumb lies wholly above the picture and the fill covers every row; value -1 gives row 14,
// below it.
INSTANTIATE_TEST_SUITE_P(
    Values, SliderPicture,
    ::testing::Values(PictureCase{0, 2, 2, "HHHFFFFFFF", "HHH......."},    // Max
                      PictureCase{0, 2, 0, "TTTTTTTHHH", ".......HHH"},    // Min
                      PictureCase{0, 2, 1, "TTHHHHHHFF", "..HHHHHH.."},    // middle
                      PictureCase{1, 1, 1, "TTTTTTTHHH", ".......HHH"},    // Max equal to Min
                      PictureCase{0, 2, 3, "FFFFFFFFFF", ".........."},    // above Max
                      PictureCase{0, 2, -1, "TTTTTTTTTT", ".........."})); // below Min

TEST(VSlider, TrackSitsInTheMiddleOfAnyWidth) {
    struct Case {
        int w;
        int first; // track columns
        int last;
    };
    std::vector<double> reports;
    const auto slider = makeSlider(0, 1, 0, 10, reports);
    // Width 21 leaves an odd remainder, and 17 / 2 truncates to 8. Width 3 starts the track at -1
    // / 2 = 0 and width 2 at -1, so the image edges cut its four columns down to three and two.
    for (const Case& c : {Case{20, 8, 11}, Case{21, 8, 11}, Case{3, 0, 2}, Case{2, 0, 1}}) {
        SCOPED_TRACE(c.w);
        // Row 0 lies above the thumb at Min: track and background only.
        const QImage image = slider->Draw(c.w, 10);
        for (int x = 0; x < c.w; ++x) {
            EXPECT_EQ(PixelAt(image, x, 0), x >= c.first && x <= c.last ? Track : Background)
                << "column " << x;
        }
    }
}

TEST(VSlider, PaintsItsPicturePixelForPixel) {
    std::vector<double> reports;
    const auto slider = makeSlider(0, 2, 1.2, 40, reports);
    // Grabbing runs paintEvent, and the result is converted to the format Draw returns so that the
    // images can be equal. The sizes agree at a device pixel ratio of 1, where 20 × 40 units are
    // as many pixels.
    const QImage shown = slider->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(shown, slider->Draw(20, 40));
}

} // namespace
} // namespace ui
