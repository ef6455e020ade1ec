// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_host.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The test's own connection, kept open for the process's life.
Display* connection() {
    // Opened on the first call and kept even when null, so StartXvfb must have set DISPLAY before
    // anything here asks for the connection.
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

bool StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        // The signal setting survives the exec, so the server ends with the test and needs no
        // teardown.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a child that fails to exec gives end of file below
    // instead of a read that blocks forever.
    close(fds[1]);
    std::string number;
    char c = 0;
    // Xvfb writes its display number and a newline once it accepts connections: "99" becomes
    // DISPLAY ":99".
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

std::uintptr_t NewParentWindow(int w, int h) {
    Display* d = connection();
    if (d == nullptr)
        return 0;
    const Window window =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(w), unsigned(h), 0, 0, 0);
    XMapWindow(d, window);
    // The server must have the window before the panel, on another connection, uses its id.
    XSync(d, False);
    return window;
}

std::uintptr_t ParentWindowOf(std::uintptr_t window) {
    Display* d = connection();
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (d == nullptr)
        return 0;
    XSync(d, False);
    if (XQueryTree(d, Window(window), &root, &up, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree(children);
    return up;
}
