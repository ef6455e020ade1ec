// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tollwick::knob {

// Plain arithmetic for a knob's look and layout, with no state kept between calls. ComputeDial
// turns a fraction, such as ValueFraction gives, into a pointer; the other functions place boxes
// with y growing downwards.
DialColours DialColoursFor(bool dimmed) {
    if (dimmed) {
        return {QColor(30, 30, 30), QColor(70, 70, 70), QColor(50, 100, 128)};
    }
    return {QColor(60, 60, 60), QColor(140, 140, 140), QColor(100, 200, 255)};
}

double ValueFraction(double value, double min, double max) {
    // Without this an empty range would divide by zero.
    if (max == min) {
        return 0;
    }
    return (value - min) / (max - min);
}

DialGeometry ComputeDial(double w, double h, double f) {
    DialGeometry g{};
    // Two units stay free around the circle: a 50 by 50 box gives radius 23.
    g.radius = std::min(w / 2, h / 2) - 2;
    g.centre = QPointF(w / 2, h / 2);
    g.circle = QRectF(w / 2 - g.radius, h / 2 - g.radius, 2 * g.radius, 2 * g.radius);
    g.angleRad = (225 - 270 * f) * std::numbers::pi / 180;
    const double length = 0.7 * g.radius;
    // The sine is subtracted because the angle runs counter-clockwise while y grows downwards.
    g.pointerEnd =
        QPointF(w / 2 + std::cos(g.angleRad) * length, h / 2 - std::sin(g.angleRad) * length);
    return g;
}

KnobLayout ComputeLayout(double w, double captionWidth, double dialSize) {
    const double dialTop = CaptionHeight + CaptionGap;
    return {
        .caption = QRectF((w - captionWidth) / 2, 0, captionWidth, CaptionHeight),
        .bubble = QRectF(0, 0, w, CaptionHeight),
        .dial = QRectF((w - dialSize) / 2, dialTop, dialSize, dialSize),
        .lfoText = QRectF(0, dialTop, w, dialSize),
    };
}

double KnobMinWidth(double captionWidth, double dialSize) {
    // The 10 units beside the dial stay whatever its size: a 16-unit dial needs 60 - 50 + 16 = 26.
    return std::max(MinKnobWidth - DialSize + dialSize, std::ceil(captionWidth));
}

QPointF EntryBubblePos(QPointF knobTopLeft, double knobWidth, double entryHeight) {
    return QPointF(knobTopLeft.x() + (knobWidth - EntryWidth) / 2,
                   knobTopLeft.y() - entryHeight - EntryGap);
}

} // namespace tollwick::knob
