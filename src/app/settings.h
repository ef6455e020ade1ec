// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the instrument remembers between runs: the panel's values, the devices and the window,
// kept in an INI file under the XDG config directory.

#include "audio/devices.h"
#include "engine/sound_options.h"
#include "ui/panel_values.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace app {

struct Settings {
    ui::PanelValues panel;           // the device index there is unused: the microphone is by name
    std::string micName;             // empty: the default capture device
    int micPosition = 0;             // among the devices that bear micName, counted from 0
    audio::DeviceChoice output;      // an empty name: the backend's default output
    std::string backend = "default"; // as --audio names it
    std::uint32_t bufferFrames = 0;  // as --buffer takes it; 0: none
    std::string midi = "auto";       // as --midi names it
    bool connectJack = true;         // false: as --no-connect, JACK ports left unconnected
    std::string geometry;            // QWidget::saveGeometry's bytes; empty: the default size
    engine::SoundOptions sound;      // as the dialog last set them
    std::string patch;               // the name of the patch last picked; empty: none

    bool operator==(const Settings&) const = default;
};

// ~/.config/brimvale/brimvale.conf, or its place under XDG_CONFIG_HOME. Any thread.
std::string DefaultSettingsPath();

// The settings in the file at `path` (UTF-8, as are all paths here). A missing file gives the
// defaults silently; an unreadable or damaged file, or an entry that is missing, not a number or
// out of range, gives the default for each entry concerned and one line on `err` that names them.
// Unknown keys are ignored. Any thread.
Settings LoadSettings(const std::string& path, std::ostream& err);

// A window's size in device-independent pixels.
struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The window's size as QWidget::saveGeometry stored it in `geometry`, scaled by how much wider
// the screen is now (`screenWidth`, in device-independent pixels) than when it was saved: what
// a change of scale factor needs, which QWidget::restoreGeometry refuses. Nothing for bytes that
// are no saved geometry. Any thread.
std::optional<WindowSize> ScaledWindowSize(const std::string& geometry, int screenWidth);

// Writes `s` to a temporary file beside `path` and renames it into place, so that the file is
// always either the old one or the new one, whole. False when it could not. Any thread.
bool SaveSettings(const std::string& path, const Settings& s);

} // namespace app
