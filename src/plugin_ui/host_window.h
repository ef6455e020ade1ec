// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The panel as a plugin format's host shows it: a top-level widget that the host's X11 window
// takes in, on a QApplication that is the host's if it has one, else ours, made once and never
// destroyed (Qt cannot be started twice in a process). Event thread.

#include "plugin_ui/plugin_panel.h"

#include <QSize>

#include <cstdint>
#include <memory>

class QWidget;
class QWindow;

namespace plugin_ui {

// False when the process has a Qt application without widgets, which the panel cannot use.
bool EnsureApplication();

class HostWindow {
public:
    explicit HostWindow(Outputs outputs);
    ~HostWindow();

    // Puts the panel inside the host's X11 window `parent` (0: a window of its own); a platform
    // that cannot (the offscreen one) leaves it a window of its own. Shows it.
    void Embed(std::uintptr_t parent);
    // The size the panel asks for, which is at least its minimum.
    QSize Wanted() const;
    void Resize(int width, int height);
    std::uintptr_t WindowId() const;

    QWidget& Window() { return *window; }
    PluginPanel& Panel() { return panel; }

private:
    std::unique_ptr<QWindow> hostWindow; // outlives the panel's window, its child
    std::unique_ptr<QWidget> window;
    PluginPanel panel;
};

} // namespace plugin_ui
