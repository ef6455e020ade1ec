// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/jack_server.h"

#include "audio/context.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace audio {
namespace {

// The JACK library that miniaudio loads by the same name (PipeWire's under pw-jack). The handle
// stays open, so that a setting made through it lasts.
void* jackLibrary() {
    // Loaded once, on the first call; a failure is remembered as well, so a missing library is not
    // looked for again.
    static void* const jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    return jack;
}

// Null when either the library or the symbol is missing, so callers test the pointer before
// calling. F must match the C signature, which nothing checks here.
template <typename F> F jackFunction(const char* name) {
    void* jack = jackLibrary();
    return jack ? reinterpret_cast<F>(dlsym(jack, name)) : nullptr;
}

} // namespace

std::optional<JackServer> ProbeJack() {
    using Open = void* (*)(const char*, int, int*, ...);
    using Close = int (*)(void*);
    using Get = std::uint32_t (*)(void*);
    const auto open = jackFunction<Open>("jack_client_open");
    const auto close = jackFunction<Close>("jack_client_close");
    const auto period = jackFunction<Get>("jack_get_buffer_size");
    const auto rate = jackFunction<Get>("jack_get_sample_rate");
    // All four functions are required before a client is opened, so one that is opened can also be
    // queried and closed.
    if (!open || !close || !period || !rate)
        return std::nullopt;
    constexpr int NoStartServer = 0x01; // JackNoStartServer
    int status = 0;
    void* client = open(JackClientName, NoStartServer, &status);
    if (!client)
        return std::nullopt;
    // Period and rate are read while the client is still open, as the handle is invalid after the
    // close.
    JackServer server{period(client), rate(client), false};
    close(client);
    // Asks the loader which file holds jack_client_open; a path containing "pipewire" marks
    // PipeWire's library.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(open), &info) && info.dli_fname)
        server.pipeWire = std::strstr(info.dli_fname, "pipewire") != nullptr;
    return server;
}

bool PipeWireRunning() {
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!dir || !*dir)
        dir = std::getenv("XDG_RUNTIME_DIR");
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    if (!dir || !*dir)
        return false;
    const std::string path =
        std::string(dir) + "/" + (remote && *remote && remote[0] != '/' ? remote : "pipewire-0");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so one exactly as long as sun_path is refused
    // too.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file that nobody listens on is a server that has gone.
    const bool answers =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

std::uint32_t PeriodAtRate(const JackServer& server, std::uint32_t rate) {
    // With no known rate there is nothing to divide by, and the largest block is returned.
    if (server.sampleRate == 0)
        return 2048;
    // Rounds up, in 64 bits so that the product cannot overflow: 128 frames at 48000 Hz are 117.6
    // at 44100, so 118, which becomes 128 below.
    const std::uint64_t frames =
        (std::uint64_t(server.periodFrames) * rate + server.sampleRate - 1) / server.sampleRate;
    // Both bounds are powers of two, so rounding after the clamp stays within 16 to 2048.
    return std::bit_ceil(std::uint32_t(std::clamp<std::uint64_t>(frames, 16, 2048)));
}

std::string QuantumRequest(const JackServer& server, std::uint32_t frames) {
    return std::to_string(frames) + "/" +
           std::to_string(server.sampleRate ? server.sampleRate : 48000);
}

void QuietJack() {
    using Printer = void (*)(const char*);
    using SetPrinter = void (*)(Printer);
    // The library keeps these pointers after the call, which works because a lambda without
    // captures converts to a plain function.
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = jackFunction<SetPrinter>(name))
            set([](const char*) {});
}

} // namespace audio
