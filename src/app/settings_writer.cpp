// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_writer.h"

#include <QTimer>
#include <iostream>
#include <utility>

namespace app {

// A change reaches the settings in memory at once and the file through a single-shot timer that
// each further change restarts, so changes 20 ms apart end in one write.
SettingsWriter::SettingsWriter(std::optional<Memory> mem) : memory(std::move(mem)) {
    if (!memory)
        return;
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(DelayMs);
    QObject::connect(timer.get(), &QTimer::timeout, [this] { SaveNow(); });
}

SettingsWriter::~SettingsWriter() = default;

void SettingsWriter::Remember(const std::function<void(Settings&)>& change) {
    if (!memory || stopped)
        return;
    const Settings before = memory->settings;
    change(memory->settings);
    if (memory->settings != before) {
        pending = true;
        timer->start();
    }
}

void SettingsWriter::SaveNow() {
    // The flag is cleared before the attempt, so a failed write is not tried again until another
    // change arrives.
    if (!memory || !std::exchange(pending, false))
        return;
    timer->stop();
    // `failed` is set only after a failed save, which limits the message to one per run.
    if (!SaveSettings(memory->path, memory->settings) && !std::exchange(failed, true))
        std::cerr << "brimvale: cannot write the settings file " << memory->path
                  << "; changes are not remembered\n";
}

} // namespace app
