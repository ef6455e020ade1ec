// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ALSA sequencer's side of the input's connections: hardware ports connected to our input
// port as they appear, and a release of every note when a sender goes away.

#include <alsa/asoundlib.h>

#include <set>
#include <string>
#include <utility>

namespace midi {

// A small sequencer client of its own, beside the one RtMidi opens for the input port. Helper
// thread only.
class AlsaPorts {
public:
    AlsaPorts() = default;
    ~AlsaPorts();
    AlsaPorts(const AlsaPorts&) = delete;
    AlsaPorts& operator=(const AlsaPorts&) = delete;

    // Opens the client and finds this process's port `port` on the client named `client`; false
    // when either fails.
    bool Open(const std::string& client, const std::string& port);
    // Connects every hardware MIDI output port not seen before to our port; when a port that sent
    // to ours has gone, sends our port an all notes off so that nothing it held stays stuck.
    void Poll();

private:
    using Address = std::pair<int, int>;
    std::set<Address> hardwareOutputs() const;
    std::set<Address> senders() const;
    void connect(const Address& from);
    void sendAllNotesOff();

    snd_seq_t* seq = nullptr;
    int ownPort = -1;
    snd_seq_addr_t target{};
    std::set<Address> known;
    std::set<Address> lastSenders;
};

} // namespace midi
