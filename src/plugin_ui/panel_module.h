// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The panel module's entry points, for a plugin format whose own module must not hold Qt (VST3):
// it opens brimvale_panel.so beside itself and finds these by name. Plain C types only, so
// neither side needs the other's headers. Every call on the host's event thread.

#include <cstdint>

extern "C" {

struct BrimvalePanelHost {
    void* context;
    // A control port's new value, as the player set it on the panel.
    void (*writeControl)(void* context, std::uint32_t port, float value);
    // One MIDI message the panel's piano or letter keys play.
    void (*sendMidi)(void* context, const std::uint8_t* bytes, std::uint32_t size);
};

struct BrimvalePanelCalls {
    // Opens the panel inside the X11 window `parent`; its size in *width and *height. Null when
    // the process cannot show it (a Qt application without widgets).
    void* (*open)(std::uintptr_t parent, const BrimvalePanelHost* host, int* width, int* height);
    void (*control)(void* panel, std::uint32_t port, float value);
    void (*resize)(void* panel, int width, int height);
    // Lets Qt do its work; the host's timer calls it.
    void (*idle)();
    void (*close)(void* panel);
};

// The one exported symbol.
const BrimvalePanelCalls* BrimvalePanelEntry();
}

inline constexpr const char* PanelModuleName = "brimvale_panel.so";
inline constexpr const char* PanelCallsSymbol = "BrimvalePanelEntry";
