// SPDX-License-Identifier: GPL-3.0-or-later
// A vertical fader: its value follows the pointer's height, top edge Max, bottom edge Min.
#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QWidget>
#include <functional>

namespace ui {

// A vertical fader. Pressing, tapping or dragging sets Value from the pointer's height, a wheel
// notch moves it a twentieth of the range (a hundredth with Shift), and each reports it through
// OnChanged; it ignores the keyboard and takes no focus.
class VSlider : public QWidget {
    Q_OBJECT

public:
    // Makes a slider over Min..Max at `value`, reporting to `onChanged` (may be empty).
    // Event thread.
    VSlider(double min, double max, double value, std::function<void(double)> onChanged,
            QWidget* parent = nullptr);

    // The value at the bottom edge.
    double min;
    // The value at the top edge.
    double max;
    // The current value; the pointer keeps it within Min..Max, `draw` accepts any.
    double value;
    // Above 0, the pointer sets multiples of it (from zero), so that a value reads as it looks.
    double step = 0;
    // Called with Value after every setting by the pointer, also when it did not change.
    std::function<void(double)> onChanged;

    // The slider's picture at w × h device pixels, RGBA8888: track, fill up to Value, thumb.
    // Event thread.
    QImage Draw(int w, int h) const;

    // Sets Value from y, the pointer's height in units below the top edge (clamped to the
    // slider), reports it and repaints; does nothing while the height is 0. Event thread.
    void UpdateFromY(float y);
    // A tap at height y (units from the top): sets the value. Event thread.
    void Tapped(float y);
    // A drag event at height y (units from the top, may lie outside): sets the value.
    // Event thread.
    void Dragged(float y);
    // A button press at height y (units from the top): starts dragging and sets the value.
    // Event thread.
    void MouseDown(float y);
    // A button release: dragging ends. Event thread.
    void MouseUp();

    // The smallest useful size: 20 × 150 units, also the preferred size.
    QSize minimumSizeHint() const override { return {20, 150}; }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool dragging = false;
    // Tap or drag: set by a left press, cleared by its release.
    bool leftHeld = false;
    bool moved = false;
    QPointF pressPos;
};

// Makes a slider over min..max (bottom to top) at `value`, reporting each setting to
// `onChanged` (may be empty). Event thread.
VSlider* NewVSlider(double min, double max, double value, std::function<void(double)> onChanged,
                    QWidget* parent = nullptr);

} // namespace ui
