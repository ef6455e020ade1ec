// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/geometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using namespace tollwick::knob;

// Checks the knob's geometry functions against numbers worked out by hand, without making a
// widget. Angles and pointer ends pass through pi, sine and cosine and are compared within 1e-9;
// the boxes and radii are compared directly. The expected values build on the constants in
// geometry.h, such as the 50-unit dial and the 16-unit caption strip, so a change there means
// working them out again.
TEST(ValueFraction, LinearUnclampedAndZeroForAnEmptyRange) {
    EXPECT_DOUBLE_EQ(ValueFraction(0.25, 0, 1), 0.25);
    EXPECT_DOUBLE_EQ(ValueFraction(5, 0, 10), 0.5);
    EXPECT_DOUBLE_EQ(ValueFraction(-3, -4, -2), 0.5);
    // Limiting is left to the caller: a value twice as far as max gives 2.
    EXPECT_DOUBLE_EQ(ValueFraction(2, 0, 1), 2);
    EXPECT_DOUBLE_EQ(ValueFraction(3, 3, 3), 0);
}

TEST(ComputeDial, PointerSweepsClockwiseWithTheGapAtTheBottom) {
    // The 50 by 50 box gives radius 25 - 2 = 23, so the pointer is 16.1 units long.
    const double l = 0.7 * 23;
    const double d = l * std::numbers::sqrt2 / 2; // a 45° leg
    struct Case {
        double f;
        double angleDeg;
        QPointF end;
    };
    // At a third of the range the pointer has turned 90° from its start: 225 - 270 / 3 = 135,
    // up-left.
    const Case cases[] = {
        {0, 225, {25 - d, 25 + d}}, // down-left
        {0.5, 90, {25, 25 - l}},    // straight up
        {1, -45, {25 + d, 25 + d}}, // down-right
        {1.0 / 3, 135, {25 - d, 25 - d}},
    };
    for (const Case& c : cases) {
        const DialGeometry g = ComputeDial(50, 50, c.f);
        EXPECT_DOUBLE_EQ(g.radius, 23);
        EXPECT_EQ(g.circle, QRectF(2, 2, 46, 46));
        EXPECT_EQ(g.centre, QPointF(25, 25));
        EXPECT_NEAR(g.angleRad * 180 / std::numbers::pi, c.angleDeg, 1e-9) << c.f;
        EXPECT_NEAR(g.pointerEnd.x(), c.end.x(), 1e-9) << c.f;
        EXPECT_NEAR(g.pointerEnd.y(), c.end.y(), 1e-9) << c.f;
    }
}

TEST(ComputeDial, NonSquareBoxUsesTheShorterSide) {
    const DialGeometry g = ComputeDial(60, 40, 0.5);
    // The height decides: 40 / 2 - 2 = 18. The circle stays centred across the width, so its left
    // edge is at 30 - 18 = 12.
    EXPECT_DOUBLE_EQ(g.radius, 18);
    EXPECT_EQ(g.circle, QRectF(12, 2, 36, 36));
    EXPECT_NEAR(g.pointerEnd.x(), 30, 1e-9);
    EXPECT_NEAR(g.pointerEnd.y(), 20 - 0.7 * 18, 1e-9);
}

TEST(DialColoursFor, NormalAndDimmed) {
    const DialColours normal = DialColoursFor(false);
    // Alpha is spelled out to pin the colours as opaque.
    EXPECT_EQ(normal.body, QColor(60, 60, 60, 255));
    EXPECT_EQ(normal.rim, QColor(140, 140, 140, 255));
    EXPECT_EQ(normal.pointer, QColor(100, 200, 255, 255));
    const DialColours dim = DialColoursFor(true);
    EXPECT_EQ(dim.body, QColor(30, 30, 30, 255));
    EXPECT_EQ(dim.rim, QColor(70, 70, 70, 255));
    EXPECT_EQ(dim.pointer, QColor(50, 100, 128, 255));
}

TEST(ComputeLayout, CaptionStripThenCentredDial) {
    struct Case {
        double w;
        double captionWidth;
        double dialX;
        double captionX; // the caption's centre is the dial's
    };
    // The last two cases overhang the knob: a dial wider than the knob starts at (40 - 50) / 2 =
    // -5 and a wide caption at (60 - 80) / 2 = -10, equally far on both sides.
    for (const Case c :
         {Case{60, 30, 5, 15}, Case{120, 30, 35, 45}, Case{40, 30, -5, 5}, Case{60, 80, 5, -10}}) {
        const KnobLayout l = ComputeLayout(c.w, c.captionWidth);
        EXPECT_EQ(l.caption, QRectF(c.captionX, 0, c.captionWidth, 16)) << c.w;
        EXPECT_EQ(l.bubble, QRectF(0, 0, c.w, 16)) << c.w;
        EXPECT_EQ(l.dial, QRectF(c.dialX, 18, 50, 50)) << c.w;
        EXPECT_EQ(l.lfoText, QRectF(0, 18, c.w, 50)) << c.w;
    }
    // A small dial: the same caption strip, the dial centred below at its own size.
    const KnobLayout small = ComputeLayout(40, 30, 16);
    EXPECT_EQ(small.dial, QRectF(12, 18, 16, 16));
    EXPECT_EQ(small.lfoText, QRectF(0, 18, 40, 16));
}

TEST(KnobMinWidth, SixtyOrTheWholeCaption) {
    EXPECT_EQ(KnobMinWidth(0), 60);
    EXPECT_EQ(KnobMinWidth(59.5), 60);
    // Rounded up, since 70 would cut the caption.
    EXPECT_EQ(KnobMinWidth(70.2), 71);
    // A small dial needs as much less of the strip as it is smaller.
    EXPECT_EQ(KnobMinWidth(0, 16), 26);
    // The strip needs 26 here, so the caption decides.
    EXPECT_EQ(KnobMinWidth(40.5, 16), 41);
}

TEST(EntryBubblePos, CentredOverTheKnobFourUnitsAbove) {
    // x is 100 + (60 - 80) / 2 = 90, left of the narrower knob; y is 200 - 20 - 4 = 176.
    EXPECT_EQ(EntryBubblePos(QPointF(100, 200), 60, 20), QPointF(90, 176));
    EXPECT_EQ(EntryBubblePos(QPointF(0, 30), 120, 22), QPointF(20, 4));
}

} // namespace
