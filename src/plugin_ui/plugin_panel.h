// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The standalone's panel as the LV2 plugin's own face. It knows the plugin only by its ports:
// what the player changes goes out as port writes and MIDI bytes, and what the host reports
// (control values, the display messages) comes in through ControlChanged and DisplayArrived.

#include "carrier/carrier.h"
#include "ui/layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QWidget;

namespace plugin_ui {

class DisplaySource;

// Where the panel's changes go. Both are called on the event thread and may be empty.
struct Outputs {
    std::function<void(std::uint32_t port, float value)> writeControl;
    std::function<void(std::span<const std::uint8_t> midi)> sendMidi; // one message
};

class PluginPanel {
public:
    // Builds the panel into `window` (which must have no layout yet). Nothing is written while it
    // builds: the plugin's values arrive from the host. Event thread.
    PluginPanel(QWidget* window, Outputs outputs);

    // The host reports control port `port` at `value`: the widget follows, nothing is written
    // back. Ports the panel does not show are ignored. Event thread.
    void ControlChanged(std::uint32_t port, float value);
    // One display message: the output's waveform, the sounding notes (oldest first) and the
    // voice's RMS level. Event thread.
    void DisplayArrived(std::span<const float> wave, std::span<const std::int32_t> notes,
                        float level);

    const ui::AppUI& Widgets() const { return widgets; }

private:
    void write(std::uint32_t port, float value) const;
    void sendNote(std::uint8_t status, std::uint8_t note) const;

    Outputs outputs;
    std::shared_ptr<DisplaySource> source;
    ui::AppUI widgets;
    std::array<bool, carrier::TimbreCount>
        toggles{}; // the preset toggles as the host last reported them
    bool building = true;
};

} // namespace plugin_ui
