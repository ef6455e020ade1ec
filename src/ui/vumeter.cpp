// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vumeter.h"

#include "tollwick/raster/raster.h"
#include "tollwick/ticker/ticker.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cmath>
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
constexpr Rgba ClipOff{70, 0, 0, 255};
constexpr Rgba ClipOn{255, 40, 40, 255};

// The share of the bar that `db` fills, 0 at the floor, 1 at full scale.
double barShare(double db) {
    return std::clamp((db - VUMeter::FloorDb) / -VUMeter::FloorDb, 0.0, 1.0);
}

// The zone colour of a row at `share` of the bar's height: by the row's height, not the level.
Rgba zoneColour(double share) {
    if (share > barShare(-6)) {
        return Top;
    }
    return share > barShare(-18) ? Middle : Low;
}

} // namespace

VUMeter::VUMeter(Source source, QWidget* parent)
    : QWidget(parent), source(source ? std::move(source) : [] { return MeterLevel{}; }) {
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
    bool clip = false;
    {
        std::lock_guard lock(mu);
        current = level;
        clip = clipped;
    }
    return DrawLevel(w, h, current, clip);
}

int VUMeter::ClipRows(int h) {
    return std::max(1, h / 25);
}

QImage VUMeter::DrawLevel(int requestedW, int requestedH, double level, bool clipped) {
    QImage image = NewRaster(requestedW, requestedH, Background);
    const int w = image.width();
    const int h = image.height();
    const int light = std::min(ClipRows(h), h);
    FillRect(image, 2, 0, w - 4, light, clipped ? ClipOn : ClipOff);
    // The bar's rows lie below the light and its gap.
    const int barTop = std::min(light + 1, h);
    const int barRows = h - barTop;
    const auto rowAt = [&](double share) {
        return h - static_cast<int>(std::lround(share * barRows));
    };
    for (double db = -12; db > FloorDb; db -= 12) {
        FillRect(image, 0, rowAt(barShare(db)), w, 1, TickLine);
    }
    if (!(level > 0.0)) {
        return image; // silence, a negative level and NaN show no bar
    }
    const int top = rowAt(barShare(20 * std::log10(level)));
    for (int i = top; i < h; ++i) {
        FillRect(image, 2, i, w - 4, 1, zoneColour(static_cast<double>(h - i) / barRows));
    }
    return image;
}

void VUMeter::paintEvent(QPaintEvent*) {
    const QSize size = RasterSize(*this);
    PaintRaster(*this, Draw(size.width(), size.height()));
}

void VUMeter::run(std::stop_token stop) {
    tollwick::ticker::Every(stop, Tick, [this] { poll(); });
}

void VUMeter::poll() {
    const MeterLevel reading = source();
    const auto now = std::chrono::steady_clock::now();
    if (reading.peak >= ClipPeak) {
        clipUntil = now + ClipHold;
    }
    const bool clip = now < clipUntil;
    {
        std::lock_guard lock(mu);
        if (reading.rms == level && clip == clipped)
            return; // the same picture: not painted again
        level = reading.rms;
        clipped = clip;
    }
    // Queued with the meter as context, so that Qt drops it if the meter is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

VUMeter* NewVUMeter(VUMeter::Source source, QWidget* parent) {
    return new VUMeter(std::move(source), parent);
}

} // namespace ui
