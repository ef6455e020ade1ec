// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/input.h"

#include "midi/alsa_ports.h"
#include "tollwick/ticker/ticker.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <cstdio>
#include <stop_token>
#include <thread>
#include <unistd.h>

namespace midi {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const AlsaClient = "Brimvale";
const char* const JackClient = "brimvale-midi";
const char* const PortName = "midi_in";
const char* const Fallback = "; the panel and the computer keyboard still play";

// The input's helper thread: passes key changes on about every 10 ms and calls `tick` about
// once a second; on stop, it passes the last changes and releases every key still shown.
class Helper {
public:
    void Start(Router& router, KeyListener onKey, ProgramListener onProgram,
               std::function<void()> tick) {
        thread = std::jthread([&router, onKey = std::move(onKey), onProgram = std::move(onProgram),
                               tick = std::move(tick)](std::stop_token stop) {
            tollwick::ticker::Waiter waiter;
            auto nextTick = Clock::now();
            while (!stop.stop_requested()) {
                router.ShowKeys(onKey, onProgram);
                if (tick && Clock::now() >= nextTick) {
                    tick();
                    nextTick = Clock::now() + 1s;
                }
                waiter.For(stop, 10ms);
            }
            router.ShowKeys(onKey, onProgram);
            router.HideKeys(onKey);
        });
    }
    void Stop() {
        if (thread.joinable()) {
            thread.request_stop();
            thread.join();
        }
    }

private:
    std::jthread thread;
};

// The ALSA sequencer through RtMidi: RtMidi's thread feeds the router; the helper connects
// hardware ports.
class AlsaInput final : public Input {
public:
    AlsaInput(engine::VocoderCore& core, const InputSetup& setup)
        : router(core, setup.clock, setup.delaySamples) {}
    ~AlsaInput() override { Close(); }

    // Opens the port; one line on `err` when it fails.
    bool Open(const InputSetup& setup, std::ostream& err) {
        // RtMidi and ALSA would print several lines of their own for a missing sequencer.
        if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
            err << "brimvale: no MIDI input: the ALSA sequencer is not available (no /dev/snd/seq)"
                << Fallback << '\n';
            return false;
        }
        try {
            rt = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, AlsaClient);
            rt->setErrorCallback(&AlsaInput::onError, this);
            rt->setCallback(&AlsaInput::onMessage, this);
            rt->openVirtualPort(PortName);
        } catch (const RtMidiError& e) {
            failure = e.getMessage();
        }
        if (!failure.empty()) {
            rt.reset();
            err << "brimvale: no MIDI input: " << failure << Fallback << '\n';
            return false;
        }
        ports = std::make_unique<AlsaPorts>();
        if (!ports->Open(AlsaClient, PortName))
            ports.reset();
        helper.Start(router, setup.onKey, setup.onProgram, [this] {
            if (ports)
                ports->Poll();
        });
        return true;
    }

    void Close() override {
        if (!rt)
            return;
        // Deleting RtMidi's input joins its thread: from here on this thread alone feeds the core.
        rt.reset();
        router.ReleaseAll();
        helper.Stop();
        ports.reset();
    }

private:
    // RtMidi's thread: parse and queue, nothing else.
    static void onMessage(double, std::vector<unsigned char>* message, void* self) {
        static_cast<AlsaInput*>(self)->router.Feed(*message, Clock::now());
    }
    static void onError(RtMidiError::Type, const std::string& text, void* self) {
        auto* input = static_cast<AlsaInput*>(self);
        if (input->failure.empty())
            input->failure = text;
    }

    Router router;
    std::unique_ptr<RtMidiIn> rt;
    std::string failure; // set during Open only
    std::unique_ptr<AlsaPorts> ports;
    Helper helper;
};

// JACK MIDI on a client of its own: each event keeps its frame within the cycle.
class JackInput final : public Input {
public:
    JackInput(engine::VocoderCore& core, const InputSetup& setup)
        : router(core, setup.clock, setup.delaySamples) {}
    ~JackInput() override { Close(); }

    // Opens the client and its port; one line on `err` when it fails.
    bool Open(const InputSetup& setup, std::ostream& err) {
        // libjack prints several lines of its own when no server runs.
        jack_set_error_function(quiet);
        jack_status_t status{};
        client = jack_client_open(JackClient, JackNoStartServer, &status);
        jack_set_error_function(toStderr);
        if (!client) {
            err << "brimvale: no MIDI input: no JACK server is running" << Fallback << '\n';
            return false;
        }
        port = jack_port_register(client, PortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!port || jack_set_process_callback(client, &JackInput::process, this) != 0 ||
            jack_set_port_connect_callback(client, &JackInput::onConnect, this) != 0) {
            err << "brimvale: no MIDI input: cannot make the JACK MIDI port" << Fallback << '\n';
            closeClient();
            return false;
        }
        jack_on_shutdown(client, &JackInput::onShutdown, this);
        helper.Start(router, setup.onKey, setup.onProgram, [this] {
            // The server went away: its process thread no longer runs, so this thread may
            // release what it held.
            if (serverGone.exchange(false))
                router.ReleaseAll();
        });
        if (jack_activate(client) != 0) {
            err << "brimvale: no MIDI input: cannot start the JACK MIDI client" << Fallback << '\n';
            helper.Stop();
            closeClient();
            return false;
        }
        return true;
    }

    void Close() override {
        if (!client)
            return;
        // Closing the client stops its process thread: from here on this thread alone feeds
        // the core.
        closeClient();
        router.ReleaseAll();
        helper.Stop();
    }

private:
    void closeClient() {
        jack_client_close(client);
        client = nullptr;
        port = nullptr;
    }

    // JACK's process thread: parse and queue, nothing else.
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackInput*>(arg);
        if (self->released.exchange(false, std::memory_order_acq_rel))
            self->router.ReleaseAll();
        void* buffer = jack_port_get_buffer(self->port, frames);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        if (count == 0)
            return 0;
        // JACK's clock is not the steady clock: carry each event's frame over as a distance
        // from now, taken on both clocks at once.
        const jack_time_t jackNow = jack_get_time();
        const Clock::time_point now = Clock::now();
        const jack_nframes_t cycleStart = jack_last_frame_time(self->client);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0)
                continue;
            const jack_time_t at = jack_frames_to_time(self->client, cycleStart + e.time);
            const auto ahead = std::chrono::microseconds(std::int64_t(at) - std::int64_t(jackNow));
            self->router.Feed(std::span(e.buffer, e.size),
                              now + std::chrono::duration_cast<Clock::duration>(ahead));
        }
        return 0;
    }
    // JACK's notification thread: a source unplugged from our port may leave notes held.
    static void onConnect(jack_port_id_t a, jack_port_id_t b, int connected, void* arg) {
        auto* self = static_cast<JackInput*>(arg);
        if (connected)
            return;
        if (jack_port_by_id(self->client, a) == self->port ||
            jack_port_by_id(self->client, b) == self->port)
            self->released.store(true, std::memory_order_release);
    }
    static void onShutdown(void* arg) {
        static_cast<JackInput*>(arg)->serverGone.store(true, std::memory_order_release);
    }
    static void quiet(const char*) {}
    static void toStderr(const char* text) { std::fprintf(stderr, "%s\n", text); }

    Router router;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::atomic<bool> released{false};
    std::atomic<bool> serverGone{false};
    Helper helper;
};

} // namespace

std::optional<System> ParseSystem(std::string_view name) {
    if (name == "auto")
        return System::Auto;
    if (name == "alsa")
        return System::Alsa;
    if (name == "jack")
        return System::Jack;
    if (name == "none")
        return System::None;
    return std::nullopt;
}

System Resolve(System asked, bool audioOnJack) {
    if (asked != System::Auto)
        return asked;
    return audioOnJack ? System::Jack : System::Alsa;
}

std::unique_ptr<Input> OpenInput(const InputSetup& setup, engine::VocoderCore& core,
                                 std::ostream& err) {
    switch (Resolve(setup.system, setup.audioOnJack)) {
    case System::Alsa: {
        auto in = std::make_unique<AlsaInput>(core, setup);
        return in->Open(setup, err) ? std::move(in) : nullptr;
    }
    case System::Jack: {
        auto in = std::make_unique<JackInput>(core, setup);
        return in->Open(setup, err) ? std::move(in) : nullptr;
    }
    default:
        return nullptr;
    }
}

} // namespace midi
