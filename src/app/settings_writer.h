// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes what the instrument remembers: once a burst of changes has ended, and at once when
// asked (shutdown).

#include "app/settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace app {

// Where the instrument keeps what it remembers, and what it found there at start.
struct Memory {
    std::string path;
    Settings settings;
};

// Event thread only.
class SettingsWriter {
public:
    // A burst of changes (a knob's drag) is written once, this long after its last change.
    static constexpr int DelayMs = 250;

    // Without a memory it remembers nothing.
    explicit SettingsWriter(std::optional<Memory> memory);
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Applies `change` to what is remembered; the file is written after the burst, if it changed.
    void Remember(const std::function<void(Settings&)>& change);
    // Writes a change that is waiting for its moment now.
    void SaveNow();
    // Remembers nothing more: the changes that shutdown makes are not the player's.
    void Stop() { stopped = true; }
    // What is remembered, or null without a memory. Start-up reads it, and may drop an entry it
    // could not use without writing the file.
    Settings* Current() { return memory ? &memory->settings : nullptr; }
    const Settings* Current() const { return memory ? &memory->settings : nullptr; }

private:
    std::optional<Memory> memory;
    std::unique_ptr<QTimer> timer;
    bool pending = false;
    bool failed = false;
    bool stopped = false;
};

} // namespace app
