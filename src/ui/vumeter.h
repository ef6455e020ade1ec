// SPDX-License-Identifier: GPL-3.0-or-later
// A vertical level meter that polls its source every 33 ms on a thread of its own.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ui {

// A vertical bar meter: green, then yellow, then red towards the top, over three faint tick
// lines. Its refresh task polls the source every 33 ms and queues a repaint on the event thread.
// No VU ballistics: it shows the level as polled, on the panel each capture period's RMS.
class VUMeter : public QWidget {
    Q_OBJECT

public:
    // Where the level comes from: linear, 0 silence, 1 full. Called on the refresh task's
    // thread, without any lock of the meter's held.
    using Source = std::function<double()>;

    // Makes the meter and starts its refresh task; an empty source reads 0. Event thread.
    explicit VUMeter(Source source, QWidget* parent = nullptr);
    // Stops the refresh task and waits for it to end. Event thread.
    ~VUMeter() override;

    // Asks the refresh task to end at its next wait and returns at once; no poll starts after
    // it. The meter keeps the last level. Any thread.
    void Stop();

    // The picture of the last polled level at w × h device pixels, RGBA8888. Any thread.
    QImage draw(int w, int h) const;
    // The meter's picture for `level` at w × h device pixels, RGBA8888: a level above 1 fills
    // the meter, one of 0 or below (or NaN) shows no bar. Any thread.
    static QImage drawLevel(int w, int h, double level);

    // The smallest useful size: 20 × 150 units, also the preferred size.
    QSize minimumSizeHint() const override { return {20, 150}; }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void run(std::stop_token stop);
    void poll();

    mutable std::mutex mu; // guards level
    double level = 0.0;
    Source source;
    std::jthread task; // last, so that it ends before the members it reads go
};

// Makes a level meter over `source` and starts its 33 ms refresh task; returns without
// waiting. Event thread.
VUMeter* NewVUMeter(VUMeter::Source source, QWidget* parent = nullptr);

} // namespace ui
