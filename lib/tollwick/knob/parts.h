// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces a knob is built from: text, the bubble's background, the tappable caption and
// the dial. Each is a child widget of the knob; all of them run on the event thread.
#pragma once

#include "tollwick/knob/motion.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace tollwick::knob {

class Knob;

// A line of text centred in its box; paints nothing when empty. Lets the pointer through.
class TextItem : public QWidget {
public:
    // Text of the given colour, pixel size (units) and weight. Event thread.
    TextItem(QColor colour, int pixelSize, bool bold, QWidget* parent);

    // Replaces the text; shows on the next repaint. Event thread.
    void SetText(const QString& text) { txt = text; }
    // The text as last set. Event thread.
    const QString& Text() const { return txt; }
    // The colour it paints the text in. Event thread.
    QColor Colour() const { return colour; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString txt;
    QColor colour;
};

// A filled rectangle with rounded corners. Lets the pointer through.
class RoundedRect : public QWidget {
public:
    // A rectangle filled with fill (alpha honoured), corner radius in units. Event thread.
    RoundedRect(QColor fill, double radius, QWidget* parent);
    // Its fill colour. Event thread.
    QColor Fill() const { return fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill;
    double radius;
};

// A caption that calls onTapped when clicked (press and release inside it).
class TappableLabel : public TextItem {
public:
    // Shows text in colour, size 10; onTapped may be empty. Event thread.
    TappableLabel(const QString& text, QColor colour, std::function<void()> onTapped,
                  QWidget* parent);

    // The caption's text, kept from creation.
    QString text;
    // Called on a tap; may be empty.
    std::function<void()> onTapped;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed = false;
};

// The round dial: draws the knob's value and turns pointer drags, wheel turns and taps into
// changes of the knob. Takes no keyboard focus.
class KnobDial : public QWidget {
public:
    // The dial of k (not owned; k is its parent). Event thread.
    KnobDial(Knob* k);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    // One drag event, the pointer now dy units below where the drag was pressed. Event thread.
    void Dragged(double dy);
    // One scroll event of `notches` wheel notches, positive away from the user; fine with
    // Shift. Event thread.
    void Scrolled(double notches, bool fine);
    // One tap (click without drag). Event thread.
    void Tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    Knob* knob;
    DragGesture drag;
    QPointF lastPos;
    bool pressed = false;
    bool dragging = false;
};

} // namespace tollwick::knob
