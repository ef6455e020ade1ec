// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JACK server as the program meets it: its period, whether it is PipeWire's, whether JACK
// devices connect their own ports, and the JACK library's own messages kept quiet.

#include <cstdint>
#include <optional>
#include <string>

namespace audio {

// Whether JACK devices opened from now on connect their ports to the server's first physical
// ports (the default); false leaves every connection to the player or a patchbay. Any thread.
void ConnectJackPorts(bool connect);
bool JackConnectsPorts();

// What a JACK client learns of the server it reaches.
struct JackServer {
    std::uint32_t periodFrames = 0; // frames per cycle, at the server's rate
    std::uint32_t sampleRate = 0;   // Hz
    bool pipeWire = false;          // the JACK library in use is PipeWire's (pw-jack)
};

// Opens a JACK client for a moment and reads the server's period and rate; nothing when no JACK
// library or server is there. Never starts a server. Event thread.
std::optional<JackServer> ProbeJack();

// Whether a PipeWire server answers on its socket in this session. Any thread.
bool PipeWireRunning();

// The frames of one period of `server` counted at `rate` Hz, rounded up to a power of two from
// 16 to 2048: the block size that renders one cycle in one go. Any thread.
std::uint32_t PeriodAtRate(const JackServer& server, std::uint32_t rate);

// The value of PIPEWIRE_QUANTUM that asks a PipeWire server at `server`'s rate for periods of
// `frames`. Any thread.
std::string QuantumRequest(const JackServer& server, std::uint32_t frames);

// Stops the JACK library, when it is there, from printing its own messages: a missing server
// is the program's to report, in one line. Any thread, before JACK is used.
void QuietJack();

} // namespace audio
