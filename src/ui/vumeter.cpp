// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vumeter.h"

#include "tollwick/raster/raster.h"

#include <QMetaObject>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <utility>

namespace ui {

namespace {

// The pixel-exact widgets draw with the raster kit throughout.
using namespace tollwick::raster;

constexpr std::chrono::milliseconds Tick{33};

constexpr Rgba Background{0, 0, 0, 255};
constexpr Rgba TickLine{40, 40, 40, 255};
constexpr Rgba Low{0, 200, 0, 255};
constexpr Rgba Middle{220, 220, 0, 255};
constexpr Rgba Top{220, 0, 0, 255};

// The zone colour of row i of h: by the row's height, not by the level.
Rgba zoneColour(int i, int h) {
    const double d = static_cast<double>(h - i) / h;
    if (d >= 0.85) {
        return Top;
    }
    return d >= 0.6 ? Middle : Low;
}

} // namespace

VUMeter::VUMeter(Source source, QWidget* parent)
    : QWidget(parent), source(source ? std::move(source) : [] { return 0.0; }) {
    setFocusPolicy(Qt::NoFocus);
    task = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

VUMeter::~VUMeter() {
    task.request_stop();
    if (task.joinable()) {
        task.join();
    }
}

void VUMeter::Stop() {
    task.request_stop();
}

QImage VUMeter::Draw(int w, int h) const {
    double current = 0.0;
    {
        std::lock_guard lock(mu);
        current = level;
    }
    return DrawLevel(w, h, current);
}

QImage VUMeter::DrawLevel(int requestedW, int requestedH, double level) {
    QImage image = NewRaster(requestedW, requestedH, Background);
    const int w = image.width();
    const int h = image.height();
    for (const double q : {0.25, 0.5, 0.75}) {
        const int r = h - static_cast<int>(h * q);
        FillRect(image, 0, r, w, 1, TickLine);
    }
    if (!(level > 0.0)) {
        return image; // silence, a negative level and NaN show no bar
    }
    const int top = h - static_cast<int>(std::min(level, 1.0) * h);
    for (int i = top; i < h; ++i) {
        FillRect(image, 2, i, w - 4, 1, zoneColour(i, h));
    }
    return image;
}

void VUMeter::paintEvent(QPaintEvent*) {
    const QSize size = RasterSize(*this);
    PaintRaster(*this, Draw(size.width(), size.height()));
}

void VUMeter::run(std::stop_token stop) {
    std::mutex waitMu;
    std::condition_variable_any wake;
    auto next = std::chrono::steady_clock::now() + Tick;
    for (;;) {
        {
            std::unique_lock lock(waitMu);
            wake.wait_until(lock, stop, next, [] { return false; });
        }
        if (stop.stop_requested()) {
            return;
        }
        poll();
        // Like a ticker, a late tick is dropped rather than caught up in a burst.
        next += Tick;
        const auto now = std::chrono::steady_clock::now();
        if (next <= now) {
            next = now + Tick;
        }
    }
}

void VUMeter::poll() {
    const double value = source();
    {
        std::lock_guard lock(mu);
        if (value == level)
            return; // the same picture: not painted again
        level = value;
    }
    // Queued with the meter as context, so that Qt drops it if the meter is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

VUMeter* NewVUMeter(VUMeter::Source source, QWidget* parent) {
    return new VUMeter(std::move(source), parent);
}

} // namespace ui
