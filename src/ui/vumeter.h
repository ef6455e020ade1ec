// SPDX-License-Identifier: GPL-3.0-or-later
// A vertical level meter that polls its source every 33 ms on a thread of its own.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>
#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ui {

// A reading of the level: linear, 0 silence, 1 full scale.
struct MeterLevel {
    double rms = 0;  // what the bar shows
    double peak = 0; // the largest sample's magnitude; at ClipPeak or above the clip light goes on
};

// A vertical bar meter on a decibel scale from FloorDb to 0 dBFS: green, then yellow above
// -18 dB, red above -6 dB, over faint tick lines every 12 dB, under a clip light that holds for
// ClipHold after the last peak that reached full scale. Its refresh task polls the source every
// 33 ms and queues a repaint on the event thread. No VU ballistics: it shows the level as polled,
// on the panel each capture period's RMS.
class VUMeter : public QWidget {
    Q_OBJECT

public:
    // Where the level comes from. Called on the refresh task's thread, without any lock of the
    // meter's held.
    using Source = std::function<MeterLevel()>;

    static constexpr double FloorDb = -60;
    static constexpr double ClipPeak = 0.999;
    static constexpr std::chrono::milliseconds ClipHold{1000};

    // Makes the meter and starts its refresh task; an empty source reads 0. Event thread.
    explicit VUMeter(Source source, QWidget* parent = nullptr);
    // Stops the refresh task and waits for it to end. Event thread.
    ~VUMeter() override;

    // Asks the refresh task to end at its next wait and returns at once; no poll starts after
    // it. The meter keeps the last level. Any thread.
    void Stop();

    // The picture of the last polled level at w × h device pixels, RGBA8888. Any thread.
    QImage Draw(int w, int h) const;
    // The meter's picture for RMS `level` at w × h device pixels, RGBA8888: a level of 1 or
    // above fills the bar, one at FloorDb or below (0, negative, NaN) shows none; the clip light
    // lit when `clipped`. Any thread.
    static QImage DrawLevel(int w, int h, double level, bool clipped = false);
    // Rows of the clip light at the top of a meter h pixels high; a row of background follows.
    static int ClipRows(int h);

    // The smallest useful size: 20 × 150 units, also the preferred size.
    QSize minimumSizeHint() const override { return {20, 150}; }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void run(std::stop_token stop);
    void poll();

    mutable std::mutex mu; // guards level and clipped
    double level = 0.0;
    bool clipped = false;
    std::chrono::steady_clock::time_point clipUntil{}; // refresh task's
    Source source;
    std::jthread task; // last, so that it ends before the members it reads go
};

// Makes a level meter over `source` and starts its 33 ms refresh task; returns without
// waiting. Event thread.
VUMeter* NewVUMeter(VUMeter::Source source, QWidget* parent = nullptr);

} // namespace ui
