// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vslider.h"

#include "tollwick/knob/motion.h"
#include "tollwick/raster/raster.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

// The pixel-exact widgets draw with the raster kit throughout.
using namespace tollwick::raster;

constexpr Rgba Background{30, 30, 30, 255};
constexpr Rgba Track{60, 60, 60, 255};
constexpr Rgba Fill{0, 180, 0, 255};
constexpr Rgba Thumb{180, 180, 180, 255};

// The row of the value, h × (1 − f) truncated toward zero. Rows a few pixels beyond the image
// look the same as any farther row, so the result is bounded there; NaN draws as at Min.
int valueRow(double f, int h) {
    double row = h * (1.0 - f);
    if (std::isnan(row)) {
        row = h;
    }
    return static_cast<int>(std::clamp(row, -4.0, h + 4.0));
}

} // namespace

VSlider::VSlider(double min, double max, double value, std::function<void(double)> onChanged,
                 QWidget* parent)
    : QWidget(parent), min(min), max(max), value(value), onChanged(std::move(onChanged)) {
    setFocusPolicy(Qt::NoFocus);
}

QImage VSlider::Draw(int requestedW, int requestedH) const {
    QImage image = NewRaster(requestedW, requestedH, Background);
    const int w = image.width();
    const int h = image.height();
    const int a = (w - 4) / 2;
    FillRect(image, a, 0, 4, h, Track);

    const double f = max == min ? 0.0 : (value - min) / (max - min);
    const int t = valueRow(f, h);
    FillRect(image, a, t, 4, h - t, Fill);
    FillRect(image, 2, t - 3, w - 4, 6, Thumb);
    return image;
}

void VSlider::UpdateFromY(float y) {
    const int h = height();
    if (h <= 0 || std::isnan(y)) {
        return;
    }
    const double f = std::clamp(1.0 - static_cast<double>(y) / h, 0.0, 1.0);
    value = min + f * (max - min);
    if (step > 0) {
        value = std::clamp(std::round(value / step) * step, std::min(min, max), std::max(min, max));
    }
    if (onChanged) {
        onChanged(value);
    }
    update();
}

void VSlider::wheelEvent(QWheelEvent* event) {
    const QPoint a = event->angleDelta();
    if (a.isNull()) {
        event->ignore();
        return;
    }
    event->accept();
    // The knobs' rule, so that every control on the panel turns alike.
    const bool fine = event->modifiers().testFlag(Qt::ShiftModifier);
    value = tollwick::knob::ScrollValue(value, tollwick::knob::WheelNotches(a.x(), a.y(), fine),
                                        min, max, fine);
    if (onChanged) {
        onChanged(value);
    }
    update();
}

void VSlider::Tapped(float y) {
    UpdateFromY(y);
}

void VSlider::Dragged(float y) {
    UpdateFromY(y);
}

void VSlider::MouseDown(float y) {
    dragging = true;
    UpdateFromY(y);
}

void VSlider::MouseUp() {
    dragging = false;
}

void VSlider::paintEvent(QPaintEvent*) {
    const QSize size = RasterSize(*this);
    PaintRaster(*this, Draw(size.width(), size.height()));
}

void VSlider::mousePressEvent(QMouseEvent* event) {
    MouseDown(static_cast<float>(event->position().y()));
    if (event->button() == Qt::LeftButton) {
        leftHeld = true;
        moved = false;
        pressPos = event->position();
    }
}

void VSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!leftHeld || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // A move that has not left the press position yet keeps the click a tap.
    if (!moved && event->position() == pressPos) {
        return;
    }
    moved = true;
    Dragged(static_cast<float>(event->position().y()));
}

void VSlider::mouseReleaseEvent(QMouseEvent* event) {
    MouseUp();
    if (event->button() != Qt::LeftButton || !std::exchange(leftHeld, false)) {
        return;
    }
    if (!moved) {
        Tapped(static_cast<float>(event->position().y()));
    }
}

VSlider* NewVSlider(double min, double max, double value, std::function<void(double)> onChanged,
                    QWidget* parent) {
    return new VSlider(min, max, value, std::move(onChanged), parent);
}

} // namespace ui
