// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/alsa_ports.h"

#include <cstdint>
#include <unistd.h>

namespace midi {
namespace {

// Keeps this process's MIDI input port wired to the hardware ports, from a second sequencer
// client. Open makes that client and finds the input port's address, `target`, which the later
// steps all aim at. Each Poll compares fresh snapshots with the last ones: new hardware outputs
// are subscribed to `target`, and a vanished sender triggers an all notes off. Poll checks only
// that the sequencer is open, not that `target` was found, so an object whose Open returned false
// must not be polled.
constexpr unsigned OutputCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

// Calls fn(client info, port info) for every port of every client.
template <class Fn> void eachPort(snd_seq_t* seq, Fn&& fn) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The queries look for the next id above the one held, so -1 starts before client 0.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        // Starts again for each client; otherwise the search would go on from the previous
        // client's last port.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0)
            fn(client, port);
    }
}

} // namespace

AlsaPorts::~AlsaPorts() {
    if (seq)
        snd_seq_close(seq);
}

bool AlsaPorts::Open(const std::string& client, const std::string& port) {
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        seq = nullptr;
        return false;
    }
    snd_seq_set_client_name(seq, (client + " connections").c_str());
    // No capabilities: others cannot subscribe to this port, which only serves as the source
    // address in sendAllNotesOff.
    ownPort = snd_seq_create_simple_port(seq, "release", 0, SND_SEQ_PORT_TYPE_APPLICATION);
    bool found = false;
    // Another instance may have a client of the same name: ours is the one of this process.
    eachPort(seq, [&](snd_seq_client_info_t* c, snd_seq_port_info_t* p) {
        if (!found && snd_seq_client_info_get_pid(c) == getpid() &&
            client == snd_seq_client_info_get_name(c) && port == snd_seq_port_info_get_name(p)) {
            target = *snd_seq_port_info_get_addr(p);
            found = true;
        }
    });
    return found && ownPort >= 0;
}

std::set<AlsaPorts::Address> AlsaPorts::hardwareOutputs() const {
    std::set<Address> out;
    eachPort(seq, [&](snd_seq_client_info_t*, snd_seq_port_info_t* p) {
        const unsigned caps = snd_seq_port_info_get_capability(p);
        const unsigned type = snd_seq_port_info_get_type(p);
        // Both bits of OutputCaps are required: readable, and open to subscriptions.
        if ((caps & OutputCaps) == OutputCaps && !(caps & SND_SEQ_PORT_CAP_NO_EXPORT) &&
            (type & SND_SEQ_PORT_TYPE_HARDWARE) && (type & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) {
            const snd_seq_addr_t* a = snd_seq_port_info_get_addr(p);
            out.insert({a->client, a->port});
        }
    });
    return out;
}

std::set<AlsaPorts::Address> AlsaPorts::senders() const {
    std::set<Address> out;
    snd_seq_query_subscribe_t* query;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_query_subscribe_set_root(query, &target);
    // WRITE lists the ports that send into the root port; READ would list those it sends to.
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
    snd_seq_query_subscribe_set_index(query, 0);
    while (snd_seq_query_port_subscribers(seq, query) >= 0) {
        const snd_seq_addr_t* a = snd_seq_query_subscribe_get_addr(query);
        out.insert({a->client, a->port});
        snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
    }
    return out;
}

void AlsaPorts::Poll() {
    if (!seq)
        return;
    const std::set<Address> now = hardwareOutputs();
    for (const Address& a : now)
        if (!known.contains(a))
            connect(a);
    // Replaced, not merged: a port that went away is forgotten and connected again on return,
    // while one the user disconnected stays known and is left alone.
    known = now;
    // Read after connecting, so that new connections already count as senders for the next Poll.
    const std::set<Address> current = senders();
    for (const Address& a : lastSenders)
        if (!current.contains(a)) {
            // One message is enough however many senders went.
            sendAllNotesOff();
            break;
        }
    lastSenders = current;
}

// Subscribes our input port to `from`, as aconnect does. A port already connected (by the user,
// say) refuses a second connection, which is harmless.
void AlsaPorts::connect(const Address& from) {
    snd_seq_port_subscribe_t* sub;
    snd_seq_port_subscribe_alloca(&sub);
    const snd_seq_addr_t sender{std::uint8_t(from.first), std::uint8_t(from.second)};
    snd_seq_port_subscribe_set_sender(sub, &sender);
    snd_seq_port_subscribe_set_dest(sub, &target);
    snd_seq_subscribe_port(seq, sub);
}

void AlsaPorts::sendAllNotesOff() {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_controller(&ev, 0, 123, 0);
    snd_seq_ev_set_source(&ev, ownPort);
    snd_seq_ev_set_dest(&ev, target.client, target.port);
    // Delivered at once, without a queue's schedule.
    snd_seq_ev_set_direct(&ev);
    snd_seq_event_output_direct(seq, &ev);
}

} // namespace midi
