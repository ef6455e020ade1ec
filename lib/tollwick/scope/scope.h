// SPDX-License-Identifier: GPL-3.0-or-later
// The scope: a black box that shows either the carrier's waveform or one bar per sounding note,
// from data that its refresh task fetches every 33 ms from a data source.
#pragma once

#include "tollwick/scope/draw.h"

#include <QImage>
#include <QSize>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tollwick::scope {

// One sounding note as the frequency view shows it.
struct NoteInfo {
    std::uint8_t midiNote = 0; // MIDI note number, 60 is middle C
    double velocity = 0;       // loudness 0 to 1: the fraction of the height that its bar fills

    friend bool operator==(const NoteInfo&, const NoteInfo&) = default;
};

// What the scope shows, supplied by its owner. Every operation is called on the scope's refresh
// task and must be safe there.
class DataSource {
public:
    virtual ~DataSource() = default;
    // The notes to show in the frequency view, drawn left to right in this order.
    virtual std::vector<NoteInfo> ActiveNotes() = 0;
    // n samples of the signal for the waveform view, full scale -1 to +1; freq (Hz) is the first
    // value of ScopeFreqs.
    virtual std::vector<double> RenderSnapshot(int n, double freq) = 0;
    // The snapshot's sample rate in Hz.
    virtual double SampleRate() = 0;
    // (frequency handed to RenderSnapshot, frequency whose period sets the snapshot's length),
    // both in Hz.
    virtual std::pair<double, double> ScopeFreqs() = 0;
};

// The view that a scope shows. ModeFrequency is no spectrum: it shows one bar per sounding note,
// as high as the note's velocity.
enum Mode : int { ModeWaveform = 0, ModeFrequency = 1 };

// Colours of the two views.
inline constexpr raster::Rgba BackgroundColor{0, 0, 0, 255};
inline constexpr raster::Rgba GridColor{60, 60, 60, 255};
inline constexpr raster::Rgba TraceColor{0, 255, 0, 255};
inline constexpr raster::Rgba BarColor{0, 200, 255, 255};
inline constexpr raster::Rgba NameColor{220, 220, 220, 255};

// The refresh task's period.
inline constexpr std::chrono::milliseconds RefreshPeriod{33};

// The note's pitch name and octave: 60 gives "C4", 61 "C#4", 69 "A4", 0 "C-1". Any thread.
std::string MidiNoteName(std::uint8_t note);

// Samples to fetch for two periods of f2 (Hz) at sampleRate (Hz): f2 not above 0 counts as
// 440 Hz, and the count is kept within 2 to 44100. Any thread.
int SnapshotLength(double f2, double sampleRate);

// The waveform view of samples at w × h device pixels: background, grid and trace. Any thread.
QImage WaveformImage(int w, int h, std::span<const double> samples);

// The frequency view of notes at w × h device pixels: one bar and one name per note, drawn at
// `scale` device pixels to a pixel of the view at scale 1 (names, margins and the room above
// the bars). Any thread.
QImage FrequencyImage(int w, int h, std::span<const NoteInfo> notes, int scale = 1);

// The scope widget. It lives on the event thread; its refresh task runs from construction until
// Stop or destruction.
class Scope final : public QWidget {
    Q_OBJECT

public:
    // Makes a scope over source (shared with the owner; null shows nothing) and starts its
    // refresh task without waiting. Event thread.
    explicit Scope(std::shared_ptr<DataSource> source, QWidget* parent = nullptr);
    // Stops the refresh task and waits for it to end. Event thread.
    ~Scope() override;

    // Raises the stop signal and returns at once; the task ends at its next wait. Any thread.
    void Stop();
    // Switches between the waveform and the frequency view; the next cycle fetches and redraws.
    // Any thread.
    void ToggleMode();
    // The view shown. Any thread.
    scope::Mode Mode() const;
    // A copy of the last snapshot fetched in the waveform view. Any thread.
    std::vector<double> Samples() const;
    // A tap or primary click: toggles the view. Event thread.
    void Tapped();

    // The current view at w × h device pixels, from the last fetched data, its text `scale`
    // device pixels to the font's pixel. Any thread.
    QImage Draw(int w, int h, int scale = 1) const;
    // The waveform view of the last snapshot at w × h device pixels. Any thread.
    QImage DrawWaveform(int w, int h) const;
    // The frequency view of the last notes at w × h device pixels. Any thread.
    QImage DrawFrequency(int w, int h, int scale = 1) const;

    // The smallest size, also the preferred one: 300 × 150 device-independent pixels.
    QSize minimumSizeHint() const override { return {300, 150}; }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void run(std::stop_token stop);
    void fetch();

    mutable std::mutex mu;
    std::vector<double> samples;
    std::vector<NoteInfo> notes;
    scope::Mode mode = ModeWaveform;
    const std::shared_ptr<DataSource> source;
    bool pressed = false; // event thread only
    // The view the last fetch filled; the refresh task's own.
    std::optional<scope::Mode> fetchedMode;
    std::jthread task; // started last in the constructor, joined first in the destructor
};

// Makes a scope over source (see Scope) as a child of parent. Event thread.
Scope* NewScope(std::shared_ptr<DataSource> source, QWidget* parent = nullptr);

} // namespace tollwick::scope
