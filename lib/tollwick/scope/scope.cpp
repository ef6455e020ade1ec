// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/scope/scope.h"

#include "tollwick/ticker/ticker.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace tollwick::scope {

namespace {

constexpr std::array<const char*, 12> PitchNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                 "F#", "G",  "G#", "A",  "A#", "B"};

// Samples beyond this many full scales are drawn at it, so that one wild value cannot make the
// line walk stall the event thread.
constexpr double MaxTraceScale = 4.0;

void drawGrid(QImage& img, int w, int h) {
    for (double q : {0.25, 0.5, 0.75}) {
        raster::FillRect(img, 0, static_cast<int>(h * q), w, 1, GridColor);
    }
    for (int i = 1; i <= 7; ++i) {
        raster::FillRect(img, w * i / 8, 0, 1, h, GridColor);
    }
}

// The bar's height in pixels for h pixels of view; anything taller than the view is cut to it.
// The room above the loudest bar holds the note names, `scale` device pixels to the font's.
int barHeight(int h, double velocity, int scale) {
    const double b = (h - 10 * scale) * std::abs(velocity);
    if (!(b > 0)) {
        return 0;
    }
    return b >= h ? h : static_cast<int>(b);
}

} // namespace

std::string MidiNoteName(std::uint8_t note) {
    return std::string(PitchNames[note % 12]) + std::to_string(note / 12 - 1);
}

int SnapshotLength(double f2, double sampleRate) {
    if (!(f2 > 0)) {
        f2 = 440;
    }
    const double n = (1 / f2 + 1 / f2) * sampleRate;
    if (!(n >= 2)) {
        return 2;
    }
    return n >= 44100 ? 44100 : static_cast<int>(n);
}

QImage WaveformImage(int w, int h, std::span<const double> samples) {
    QImage img = raster::NewRaster(w, h, BackgroundColor);
    drawGrid(img, w, h);
    const std::size_t n = samples.size();
    if (n < 2 || w < 2 || h < 2) {
        return img;
    }
    const double step = static_cast<double>(w) / static_cast<double>(n - 1);
    const double mid = 0.5 * h;
    auto row = [mid](double s) {
        return static_cast<int>(mid - std::clamp(s, -MaxTraceScale, MaxTraceScale) * mid);
    };
    for (std::size_t i = 1; i < n; ++i) {
        if (!std::isfinite(samples[i - 1]) || !std::isfinite(samples[i])) {
            continue;
        }
        raster::DrawLine(img, static_cast<int>(static_cast<double>(i - 1) * step),
                         row(samples[i - 1]), static_cast<int>(static_cast<double>(i) * step),
                         row(samples[i]), TraceColor);
    }
    return img;
}

QImage FrequencyImage(int w, int h, std::span<const NoteInfo> notes, int scale) {
    scale = std::max(scale, 1);
    QImage img = raster::NewRaster(w, h, BackgroundColor);
    if (notes.empty() || w < 2 || h < 2) {
        return img;
    }
    const std::size_t width = static_cast<std::size_t>(w);
    const int p = std::max(static_cast<int>(width / notes.size()), 1);
    // Notes that start past the right edge would paint nothing.
    for (std::size_t i = 0; i < notes.size() && i * p < width; ++i) {
        const int x = static_cast<int>(i) * p;
        const int b = barHeight(h, notes[i].velocity, scale);
        raster::FillRect(img, x + scale, h - b, p - 2 * scale, b, BarColor);
        DrawSmallText(img, x + 2 * scale, 2 * scale, MidiNoteName(notes[i].midiNote), NameColor,
                      scale);
    }
    return img;
}

Scope::Scope(std::shared_ptr<DataSource> source, QWidget* parent)
    : QWidget(parent), source(std::move(source)) {
    // Started last: the task reads every field and queues repaints to this widget.
    task = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

Scope::~Scope() {
    task.request_stop();
    if (task.joinable()) {
        task.join();
    }
}

void Scope::Stop() {
    task.request_stop();
}

void Scope::ToggleMode() {
    std::lock_guard lock(mu);
    mode = mode == ModeFrequency ? ModeWaveform : ModeFrequency;
}

scope::Mode Scope::Mode() const {
    std::lock_guard lock(mu);
    return mode;
}

std::vector<double> Scope::Samples() const {
    std::lock_guard lock(mu);
    return samples;
}

void Scope::Tapped() {
    ToggleMode();
}

QImage Scope::Draw(int w, int h, int scale) const {
    return Mode() == ModeFrequency ? DrawFrequency(w, h, scale) : DrawWaveform(w, h);
}

QImage Scope::DrawWaveform(int w, int h) const {
    return WaveformImage(w, h, Samples());
}

QImage Scope::DrawFrequency(int w, int h, int scale) const {
    std::vector<NoteInfo> copy;
    {
        std::lock_guard lock(mu);
        copy = notes;
    }
    return FrequencyImage(w, h, copy, scale);
}

void Scope::paintEvent(QPaintEvent*) {
    const QSize size = raster::RasterSize(*this);
    // Whole device pixels to the font's pixel keep the names sharp at any ratio.
    const int scale = std::max(1, static_cast<int>(std::lround(devicePixelRatioF())));
    raster::PaintRaster(*this, Draw(size.width(), size.height(), scale));
}

void Scope::mousePressEvent(QMouseEvent* event) {
    pressed = event->button() == Qt::LeftButton;
}

void Scope::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    pressed = false;
    if (tap) {
        Tapped();
    }
}

void Scope::run(std::stop_token stop) {
    ticker::Every(stop, RefreshPeriod, [this] { fetch(); });
}

void Scope::fetch() {
    if (!source) {
        return;
    }
    // A picture that would not change is not painted again: an idle instrument costs nothing.
    const scope::Mode view = Mode();
    bool changed = view != fetchedMode;
    fetchedMode = view;
    if (view == ModeFrequency) {
        std::vector<NoteInfo> fetched = source->ActiveNotes();
        std::lock_guard lock(mu);
        changed = changed || fetched != notes;
        notes = std::move(fetched);
    } else {
        const auto [f1, f2] = source->ScopeFreqs();
        const int n = SnapshotLength(f2, source->SampleRate());
        std::vector<double> fetched = source->RenderSnapshot(n, f1);
        std::lock_guard lock(mu);
        changed = changed || fetched != samples;
        samples = std::move(fetched);
    }
    if (!changed) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

Scope* NewScope(std::shared_ptr<DataSource> source, QWidget* parent) {
    return new Scope(std::move(source), parent);
}

} // namespace tollwick::scope
