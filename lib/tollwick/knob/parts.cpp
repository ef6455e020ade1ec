// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/parts.h"

#include "tollwick/knob/geometry.h"
#include "tollwick/knob/knob.h"
#include "tollwick/knob/motion.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace tollwick::knob {

// Implements the child widgets of a knob: plain text, a rounded background, a clickable caption
// and the dial. The dial's event handlers reduce mouse and wheel events to Dragged, Scrolled and
// Tapped, which act on the Knob. The dial keeps only the state of the gesture; the value stays in
// the knob and is read from there for painting. A press arms a gesture, moves turn it into a drag,
// and a release without movement counts as a tap.
TextItem::TextItem(QColor colour, int pixelSize, bool bold, QWidget* parent)
    : QWidget(parent), colour(colour) {
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    setFont(f);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TextItem::minimumSizeHint() const {
    return fontMetrics().size(Qt::TextSingleLine, txt);
}

void TextItem::paintEvent(QPaintEvent*) {
    if (txt.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setPen(colour);
    p.drawText(rect(), Qt::AlignCenter, txt);
}

RoundedRect::RoundedRect(QColor fill, double radius, QWidget* parent)
    : QWidget(parent), fill(fill), radius(radius) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RoundedRect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without this the painter's default pen would draw an outline round the fill.
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

TappableLabel::TappableLabel(const QString& text, QColor colour, std::function<void()> onTapped,
                             QWidget* parent)
    : TextItem(colour, CaptionPixelSize, false, parent), text(text), onTapped(std::move(onTapped)) {
    // TextItem's constructor lets the pointer through; unless that is undone, no press or release
    // arrives here.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Painting uses the base class's txt, so assigning to the text member later does not change
    // what is shown.
    SetText(text);
}

void TappableLabel::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is held clears the flag, and the left release
    // then is no tap.
    pressed = event->button() == Qt::LeftButton;
}

void TappableLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    pressed = false;
    if (tap && onTapped) {
        onTapped();
    }
}

KnobDial::KnobDial(Knob* k) : QWidget(k), knob(k) {
    setFocusPolicy(Qt::NoFocus);
}

QSize KnobDial::minimumSizeHint() const {
    return QSize(static_cast<int>(knob->dialSize), static_cast<int>(knob->dialSize));
}

namespace {

double sweepFor(Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(Qt::ShiftModifier) ? FineDragSweep : DragSweep;
}

} // namespace

// dy counts from the start of the gesture, not from the last event. Many moves each smaller than
// half a step therefore still add up instead of being rounded away one by one.
void KnobDial::Dragged(double dy) {
    knob->SetValue(drag.ValueAfter(dy, knob->min, knob->max, knob->step));
    // Runs on each drag event, even if the value came out the same, and passes the value as the
    // knob holds it after SetValue.
    if (knob->onChanged) {
        knob->onChanged(knob->value);
    }
    knob->showValueBubble();
}

// Starts from the current value and passes no step, so scrolling can leave the value between
// steps.
void KnobDial::Scrolled(double notches, bool fine) {
    knob->SetValue(ScrollValue(knob->value, notches, knob->min, knob->max, fine));
    if (knob->onChanged) {
        knob->onChanged(knob->value);
    }
    knob->showValueBubble();
}

void KnobDial::Tapped() {
    switch (knob->taps.Tap(knob->tapClock())) {
    case TapAction::Reset:
        // A third tap may follow: the reset waits for the burst to end, so that a triple-click
        // leaves the sound as it was.
        knob->resetTimer->Start(TapInterval, [k = knob] { k->reset(); });
        break;
    case TapAction::OpenEntry:
        knob->resetTimer->Stop();
        knob->showEntryBubble();
        break;
    case TapAction::None:
        break;
    }
}

void KnobDial::paintEvent(QPaintEvent*) {
    const DialGeometry g =
        ComputeDial(width(), height(), ValueFraction(knob->value, knob->min, knob->max));
    const DialColours c = DialColoursFor(knob->IsDimmed());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.rim, 2));
    p.setBrush(c.body);
    p.drawEllipse(g.circle);
    p.setPen(QPen(c.pointer, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(g.centre, g.pointerEnd);
}

void KnobDial::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    pressed = true;
    dragging = false;
    lastPos = event->position();
    drag = DragGesture{
        .startValue = knob->value, .startY = lastPos.y(), .sweep = sweepFor(event->modifiers())};
}

void KnobDial::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is always NoButton; the held buttons are in buttons().
    if (!pressed || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPointF delta = event->position() - lastPos;
    // A move event without movement must not set dragging, or the release would no longer count as
    // a tap.
    if (delta.isNull()) {
        return;
    }
    // Shift pressed or let go mid-drag: the drag goes on from here at the new rate, no jump.
    if (const double sweep = sweepFor(event->modifiers()); sweep != drag.sweep) {
        // lastPos is still the previous event's position, so this event's movement already counts
        // at the new rate. On 0..1 without steps, a drag from 0.5 up 20 units reaches 0.6; with
        // Shift, 10 more units add 0.01.
        drag = DragGesture{.startValue = knob->value, .startY = lastPos.y(), .sweep = sweep};
    }
    lastPos = event->position();
    dragging = true;
    Dragged(lastPos.y() - drag.startY);
}

void KnobDial::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed) {
        return;
    }
    // Must be read before the flags are cleared. There is no distance threshold: the slightest
    // movement makes the gesture a drag.
    const bool tap = !dragging && rect().contains(event->position().toPoint());
    pressed = false;
    dragging = false;
    if (tap) {
        Tapped();
    }
}

void KnobDial::wheelEvent(QWheelEvent* event) {
    const QPoint a = event->angleDelta();
    if (a.isNull()) {
        event->ignore(); // a touchpad's scroll phase markers carry no movement
        return;
    }
    event->accept();
    const bool fine = event->modifiers().testFlag(Qt::ShiftModifier);
    Scrolled(WheelNotches(a.x(), a.y(), fine), fine);
}

} // namespace tollwick::knob
