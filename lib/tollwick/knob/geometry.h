// SPDX-License-Identifier: GPL-3.0-or-later
// Where a knob's parts sit and how its dial looks, as plain functions of its state.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

namespace tollwick::knob {

// Size of the dial in units.
inline constexpr double DialSize = 50;
// Pixel size of the caption's font.
inline constexpr int CaptionPixelSize = 10;
// Height of the caption strip (shared with the value bubble), in units.
inline constexpr double CaptionHeight = 16;
// Gap between the caption strip and the dial, in units.
inline constexpr double CaptionGap = 2;
// Smallest size of a whole knob, in units.
inline constexpr double MinKnobWidth = 60;
inline constexpr double MinKnobHeight = 68;
// Width of the entry bubble and its gap above the knob, in units.
inline constexpr double EntryWidth = 80;
inline constexpr double EntryGap = 4;

// The three opaque colours of a dial.
struct DialColours {
    QColor body;
    QColor rim;
    QColor pointer;
};

// The dial's colours, dim while a modulation caption is shown. Any thread.
DialColours DialColoursFor(bool dimmed);

// Where value lies between min and max (0 at min, 1 at max), not clamped; 0 when max equals
// min. Any thread.
double ValueFraction(double value, double min, double max);

// A dial of a given size: its circle and the pointer from the centre, in units, y downwards.
struct DialGeometry {
    QRectF circle;      // bounding box of the body circle
    QPointF centre;     // where the pointer starts
    QPointF pointerEnd; // where the pointer ends
    double radius;      // of the body circle
    double angleRad;    // of the pointer, counter-clockwise from the positive x axis
};

// The dial drawn in a box of w by h units for a value fraction f: the pointer sweeps 270°
// clockwise from 225° (f = 0) to -45° (f = 1), 0.7 radii long. Any thread.
DialGeometry ComputeDial(double w, double h, double f);

// Boxes of a knob's parts inside the knob, in units; the knob's height does not matter.
struct KnobLayout {
    QRectF caption;
    QRectF bubble;
    QRectF dial;
    QRectF lfoText;
};

// The parts of a knob of width w units whose caption text is captionWidth units wide: the
// caption as wide as its text and centred over the dial (beyond the knob's edges when wider),
// the bubble across the top, the dial centred below, the modulation caption over the dial.
// Any thread.
KnobLayout ComputeLayout(double w, double captionWidth, double dialSize = DialSize);

// Smallest width of a knob whose caption text is captionWidth units wide: wide enough for the
// dial's strip and for the whole caption, so that a layout never cuts a translated caption.
// A smaller dial needs less width than the strip of a full one. Any thread.
double KnobMinWidth(double captionWidth, double dialSize = DialSize);

// Top-left corner, in global units, of an entry bubble entryHeight units high over a knob
// whose top-left corner is knobTopLeft and whose width is knobWidth: centred, 4 units above.
// Any thread.
QPointF EntryBubblePos(QPointF knobTopLeft, double knobWidth, double entryHeight);

} // namespace tollwick::knob
