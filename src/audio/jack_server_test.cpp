// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/jack_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Checks the period arithmetic against a table of servers, and the PipeWire probe against a real
// Unix socket in a temporary directory. The socket test steers the probe through environment
// variables, which are process-wide. It takes one socket from absent to listening to closed, so
// the order of its steps matters.
TEST(JackServer, ACycleIsRenderedInOneBlockOfAPowerOfTwo) {
    struct Case {
        audio::JackServer server;
        std::uint32_t frames; // at 44100 Hz
        std::string quantum;  // asking for 128 frames
    };
    const Case cases[] = {
        {{128, 44100, false}, 128, "128/44100"},
        {{128, 48000, true}, 128, "128/48000"}, // 117.6 frames
        {{1024, 48000, true}, 1024, "128/48000"},
        {{256, 96000, false}, 128, "128/96000"},
        {{8192, 44100, false}, 2048, "128/44100"}, // at most the core's block
        {{4, 48000, false}, 16, "128/48000"},
        {{0, 0, false}, 2048, "128/48000"}, // nothing known: the safe block
    };
    for (const Case& c : cases) {
        // For example, 256 frames at 96000 Hz come to 117.6, so 118 and then 128, while 4 frames
        // at 48000 Hz are raised to the minimum of 16.
        EXPECT_EQ(audio::PeriodAtRate(c.server, 44100), c.frames) << c.server.periodFrames;
        EXPECT_EQ(audio::QuantumRequest(c.server, 128), c.quantum);
    }
}

// PipeWire counts as running only while something listens on its socket.
TEST(JackServer, PipeWireRunsWhileItsSocketAnswers) {
    // The process id keeps test runs at the same time out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("brimvale-pw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("PIPEWIRE_RUNTIME_DIR", dir.c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    EXPECT_FALSE(audio::PipeWireRunning()) << "no socket";

    const std::string path = (dir / "pipewire-0").string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Nothing accepts the connections: the kernel completes them from the backlog, which is enough
    // for the probe.
    ASSERT_EQ(listen(fd, 4), 0);
    EXPECT_TRUE(audio::PipeWireRunning());
    ::setenv("PIPEWIRE_REMOTE", "pipewire-1", 1);
    EXPECT_FALSE(audio::PipeWireRunning()) << "another server's name";
    ::unsetenv("PIPEWIRE_REMOTE");

    ::close(fd); // the file stays, nobody listens
    EXPECT_FALSE(audio::PipeWireRunning()) << "a stale socket";
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    std::filesystem::remove_all(dir);
}

} // namespace
