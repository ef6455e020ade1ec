// SPDX-License-Identifier: GPL-3.0-or-later
// miniaudio's implementation, in a translation unit of its own.
#define MINIAUDIO_IMPLEMENTATION
#include <miniaudio.h>
