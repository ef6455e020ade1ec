// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an X11 host does for a plugin's panel, apart from Xlib's macro-laden header: a private X
// server and a window to put the panel in.

#include <cstdint>

// Starts Xvfb on a free display, tied to this process so that it ends with it (Qt, never shut
// down, keeps its connection to the end), and points DISPLAY at it.
bool StartXvfb();
// A mapped top-level window of w × h on DISPLAY, or 0.
std::uintptr_t NewParentWindow(int w, int h);
// The window's parent in the X tree, or 0.
std::uintptr_t ParentWindowOf(std::uintptr_t window);
