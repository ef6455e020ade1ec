// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tollwick::knob {

DialColours DialColoursFor(bool dimmed) {
    if (dimmed) {
        return {QColor(30, 30, 30), QColor(70, 70, 70), QColor(50, 100, 128)};
    }
    return {QColor(60, 60, 60), QColor(140, 140, 140), QColor(100, 200, 255)};
}

double ValueFraction(double value, double min, double max) {
    if (max == min) {
        return 0;
    }
    return (value - min) / (max - min);
}

DialGeometry ComputeDial(double w, double h, double f) {
    DialGeometry g{};
    g.Radius = std::min(w / 2, h / 2) - 2;
    g.Centre = QPointF(w / 2, h / 2);
    g.Circle = QRectF(w / 2 - g.Radius, h / 2 - g.Radius, 2 * g.Radius, 2 * g.Radius);
    g.AngleRad = (225 - 270 * f) * std::numbers::pi / 180;
    const double length = 0.7 * g.Radius;
    g.PointerEnd =
        QPointF(w / 2 + std::cos(g.AngleRad) * length, h / 2 - std::sin(g.AngleRad) * length);
    return g;
}

KnobLayout ComputeLayout(double w, double captionWidth) {
    const double dialTop = captionHeight + captionGap;
    return {
        .Caption = QRectF((w - captionWidth) / 2, 0, captionWidth, captionHeight),
        .Bubble = QRectF(0, 0, w, captionHeight),
        .Dial = QRectF((w - dialSize) / 2, dialTop, dialSize, dialSize),
        .LfoText = QRectF(0, dialTop, w, dialSize),
    };
}

double KnobMinWidth(double captionWidth) {
    return std::max(knobMinWidth, std::ceil(captionWidth));
}

QPointF EntryBubblePos(QPointF knobTopLeft, double knobWidth, double entryHeight) {
    return QPointF(knobTopLeft.x() + (knobWidth - entryWidth) / 2,
                   knobTopLeft.y() - entryHeight - entryGap);
}

} // namespace tollwick::knob
