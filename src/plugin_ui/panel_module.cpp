// SPDX-License-Identifier: GPL-3.0-or-later
// The panel module that a plugin format without Qt of its own (VST3) opens beside itself.

#include "plugin_ui/panel_module.h"
#include "plugin_ui/host_window.h"

#include <QApplication>

#include <exception>

namespace plugin_ui {
namespace {

// Lets a module without Qt drive the panel through a table of plain C functions. open wraps the
// host's callbacks as the panel's outputs, builds a HostWindow, embeds it and returns it as an
// opaque pointer. The table's other calls, idle apart, cast that pointer back to reach the window.
// It stays valid until close deletes it.
void* open(std::uintptr_t parent, const BrimvalePanelHost* host, int* width, int* height) {
    if (host == nullptr || !EnsureApplication())
        return nullptr;
    // A copy, so the callbacks do not depend on the caller's struct once open has returned; its
    // context must stay usable until close.
    const BrimvalePanelHost h = *host;
    Outputs outputs;
    if (h.writeControl != nullptr)
        outputs.writeControl = [h](std::uint32_t port, float value) {
            h.writeControl(h.context, port, value);
        };
    if (h.sendMidi != nullptr)
        outputs.sendMidi = [h](std::span<const std::uint8_t> bytes) {
            h.sendMidi(h.context, bytes.data(), std::uint32_t(bytes.size()));
        };
    HostWindow* window = nullptr;
    try {
        window = new HostWindow(std::move(outputs));
    } catch (const std::exception&) {
        return nullptr;
    }
    window->Embed(parent);
    const QSize size = window->Wanted();
    if (width != nullptr)
        *width = size.width();
    if (height != nullptr)
        *height = size.height();
    return window;
}

HostWindow* self(void* panel) {
    return static_cast<HostWindow*>(panel);
}

// control and resize skip a null panel, and deleting null does nothing, so a failed open needs no
// special handling by the caller.
const BrimvalePanelCalls Calls = {
    open,
    [](void* panel, std::uint32_t port, float value) {
        if (panel != nullptr)
            self(panel)->Panel().ControlChanged(port, value);
    },
    [](void* panel, int width, int height) {
        if (panel != nullptr)
            self(panel)->Resize(width, height);
    },
    [] { QApplication::processEvents(); },
    [](void* panel) { delete self(panel); },
};

} // namespace
} // namespace plugin_ui

extern "C" __attribute__((visibility("default"))) const BrimvalePanelCalls* BrimvalePanelEntry() {
    return &plugin_ui::Calls;
}
