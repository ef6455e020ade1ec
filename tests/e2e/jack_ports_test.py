#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's JACK ports and what it holds while it runs, on a server with no physical
capture port, under either of the two JACK servers a player meets:

- `--server jackd`: a private jackd on its dummy driver with two playback ports and no capture
  port;
- `--server pipewire`: a private PipeWire (no systemd: a session dbus-daemon, `pipewire -c` with
  this script's own configuration, wireplumber) whose dummy driver's group holds a null speaker
  sink and a null virtual microphone; the program and this script reach it through pw-jack, the
  program at --buffer 128.

Checked on both: open file descriptors and threads stay flat over 30 s; a capture port exists
for the player to patch; the output is connected to the speaker's ports only, never to another
client's input; --no-connect leaves every port unconnected. Under PipeWire also: the server runs
the quantum the program asked for, a key press reaches the speaker sink, and a noise burst from a
JACK client whose port is flagged physical, which the program's microphone connects to by
itself, comes out vocoded.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from e2e_test import Checks, log  # noqa: E402

RATE = 48000
PERIOD = 128
WATCH_S = 30
FD_SLACK = 20

PIPEWIRE_CONF = """
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.quantum = 1024
    default.clock.min-quantum = 16
    default.clock.max-quantum = 2048
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = speaker
            node.description = Speaker
            media.class = Audio/Sink
            audio.position = [ FL FR ]
            node.group = pipewire.dummy
            priority.session = 2000
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = PW-Mic
            node.description = "Virtual microphone"
            media.class = Audio/Source/Virtual
            audio.position = [ MONO ]
            node.group = pipewire.dummy
            priority.session = 1000
        }
    }
]
"""


class Jackd(h.JackServer):
    """A private jackd on the dummy driver: two playback ports, no capture port."""

    def __init__(self, root, logdir):
        super().__init__(logdir, "ports", PERIOD, 44100, ["-C", "0", "-P", "2"])
        self.wrap = []
        self.speaker = "system:"
        self.__enter__()


class PipeWire:
    """A private PipeWire with wireplumber and a session bus, in its own runtime folder."""

    def __init__(self, root, logdir):
        self.name = None
        runtime = os.path.join(root, "pw")
        os.makedirs(runtime, mode=0o700)
        conf = os.path.join(root, "pipewire.conf")
        with open(conf, "w") as f:
            f.write(PIPEWIRE_CONF)
        self.log = open(os.path.join(logdir, "pipewire.log"), "w")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PIPEWIRE_", "JACK_", "DBUS_", "XDG_"))}
        env.update({"XDG_RUNTIME_DIR": runtime, "PIPEWIRE_RUNTIME_DIR": runtime,
                    "HOME": root, "XDG_CONFIG_HOME": os.path.join(root, "config"),
                    "XDG_STATE_HOME": os.path.join(root, "state"), "DISABLE_RTKIT": "1"})
        bus = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
             "--nosyslog"], env=env, capture_output=True, text=True, check=True)
        address, pid = bus.stdout.split()[:2]
        self.bus_pid = int(pid)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.procs = [subprocess.Popen(["pipewire", "-c", conf], env=env, stdout=self.log,
                                       stderr=subprocess.STDOUT)]
        self.env = {"PIPEWIRE_RUNTIME_DIR": runtime, "DBUS_SESSION_BUS_ADDRESS": address}
        self.wrap = ["pw-jack"]
        self.speaker = "Speaker:"
        try:
            self._start_session(env, runtime)
        except BaseException:
            self.stop()
            raise

    def _start_session(self, env, runtime):
        socket = os.path.join(runtime, "pipewire-0")
        h._wait_until(lambda: os.path.exists(socket), 15, "PipeWire's socket")
        self.procs.append(subprocess.Popen(["wireplumber"], env=env, stdout=self.log,
                                           stderr=subprocess.STDOUT))

        # A client that starts the graph before wireplumber has set the nodes up can bring
        # PipeWire 0.3.65 down: wait for the default sink that wireplumber chooses last.
        def settled():
            return "default.audio.sink" in subprocess.run(
                ["pw-metadata", "-n", "default", "0"], env=env, capture_output=True,
                text=True).stdout
        h._wait_until(settled, 20, "wireplumber's default sink")

    def stop(self):
        for p in reversed(self.procs):
            h._stop(p)
        try:
            os.kill(self.bus_pid, 15)
        except ProcessLookupError:
            pass
        self.log.close()


def held(pid):
    """Open file descriptors and threads of a process."""
    return len(os.listdir(f"/proc/{pid}/fd")), len(os.listdir(f"/proc/{pid}/task"))


def program_ports(client):
    while True:
        try:
            names = [p.name for p in client.get_ports()]
            break
        except sys.modules["jack"].JackError:
            # A port that goes between the library's list and its lookup ("Port ... not
            # available"), as the program's do when it ends: the next look is without it.
            time.sleep(0.05)
    return ([n for n in names if n.startswith("brimvale") and ":capture" in n],
            [n for n in names if n.startswith("brimvale") and ":playback" in n])


def wait_ports(client, timeout=15):
    deadline = time.monotonic() + timeout
    capture, output = program_ports(client)
    while (not capture or not output) and time.monotonic() < deadline:
        time.sleep(0.2)
        capture, output = program_ports(client)
    return capture, output


def start_program(d, server, args, extra, log_name):
    return d.start(server.wrap + [args.brimvale, "--audio", "jack", "--midi", "none"] + extra,
                   log_name)


def watch_growth(check, app):
    time.sleep(3)
    if not check("the program runs", app.poll() is None, f"status {app.poll()}"):
        return
    first = held(app.pid)
    samples = [first]
    for _ in range(WATCH_S // 5):
        time.sleep(5)
        samples.append(held(app.pid))
    check(f"the program runs {WATCH_S} s", app.poll() is None, f"status {app.poll()}")
    log("descriptors and threads every 5 s: " + ", ".join(f"{f}/{t}" for f, t in samples))
    fds = max(f for f, _ in samples) - first[0]
    threads = max(t for _, t in samples) - first[1]
    check(f"open descriptors stay flat over {WATCH_S} s (within {FD_SLACK})", fds <= FD_SLACK,
          f"grew by {fds}")
    check(f"threads stay flat over {WATCH_S} s", threads <= 2, f"grew by {threads}")


def settle_links(client, ports, timeout=5):
    """The ports' connections, once the program has made them (its ports exist a moment before
    it connects them, one after another): the first look where every port has one, or what
    there is after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        links = {p: [c.name for c in client.get_all_connections(p)] for p in ports}
        if all(links.values()) or time.monotonic() > deadline:
            return links
        time.sleep(0.2)


def check_ports(check, client, server, capture, output):
    check("a capture port exists without a physical capture port", bool(capture),
          f"ports {capture}")
    check("the microphone's port is left for the player with nothing to connect it to",
          all(not client.get_all_connections(p) for p in capture))
    links = settle_links(client, output)
    log(f"output connections: {links}")
    targets = [t for ts in links.values() for t in ts]
    check("the output reaches the speaker's ports, each output port one, and nothing else",
          bool(output) and len(targets) == len(output) and len(set(targets)) == len(targets)
          and all(t.startswith(server.speaker) and not t.startswith(server.speaker + "monitor")
                  for t in targets), f"{links}")


def close_program(check, app, what, client):
    app.terminate()
    try:
        status = app.wait(timeout=10)
    except subprocess.TimeoutExpired:
        status = None
    check(f"{what}: the program ends on SIGTERM", status is not None, f"status {status}")
    # The server lets a killed client's ports go a moment later; the next run must not see them.
    h._wait_until(lambda: not any(program_ports(client)), 15, "the program's ports to go")


def run_jackd_or_pipewire(args, check, jack):
    os.makedirs(args.out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="brimvale-ports-")
    server = (PipeWire if args.server == "pipewire" else Jackd)(root, args.out)
    os.environ.update(server.env)
    clients = []
    try:
        jack.set_error_function(lambda message: None)
        deadline = time.monotonic() + 15
        while True:
            try:
                client = jack.Client("ports-probe", servername=server.name, no_start_server=True)
                break
            except jack.JackError:
                if time.monotonic() > deadline:
                    raise h.HarnessError("the JACK server did not come up")
                time.sleep(0.2)
        clients.append(client)
        with h.Desktop(logdir=args.out) as d:
            d.env.update(server.env)
            extra = ["--buffer", str(PERIOD)] if args.server == "pipewire" else []
            app = start_program(d, server, args, extra, "brimvale.log")
            capture, output = wait_ports(client)
            check_ports(check, client, server, capture, output)
            if args.server == "pipewire":
                quantum = running_quantum(jack)
                check(f"the server runs the quantum of --buffer {PERIOD}", quantum == PERIOD,
                      f"{quantum} frames")
            watch_growth(check, app)
            if args.server == "pipewire":
                play(check, d, client, jack)
            close_program(check, app, "without a physical capture port", client)

            app = start_program(d, server, args, ["--no-connect"], "brimvale-no-connect.log")
            capture, output = wait_ports(client)
            links = settle_links(client, capture + output, timeout=3)
            check("--no-connect leaves every port of the program unconnected",
                  bool(links) and not any(links.values()), f"{links}")
            close_program(check, app, "--no-connect", client)

            if args.server == "pipewire":
                vocode(check, d, server, args, client, jack)
    finally:
        for c in clients:
            c.close()
        server.stop()
        shutil.rmtree(root, ignore_errors=True)


def running_quantum(jack):
    """The period of the running graph, as a client that has joined it sees it."""
    c = jack.Client("ports-quantum", no_start_server=True)
    c.activate()
    time.sleep(0.5)
    frames = c.blocksize
    c.deactivate()
    c.close()
    return frames


def focus(d):
    wid = h.find_window(d.env, "Brimvale")
    h.xdotool(d.env, "windowfocus", wid)
    time.sleep(0.3)


def play(check, d, client, jack):
    """A key press reaches the speaker sink: its monitor, recorded by a second client."""
    import numpy as np
    got = []
    rec = jack.Client("ports-recorder", no_start_server=True)
    inp = rec.inports.register("in")

    @rec.set_process_callback
    def process(frames):
        got.append(np.max(np.abs(inp.get_array())))

    rec.activate()
    try:
        for p in client.get_ports(name_pattern="Speaker:monitor", is_output=True):
            rec.connect(p, inp)
        focus(d)
        time.sleep(0.5)
        quiet = len(got)
        h.xdotool(d.env, "keydown", "a")
        time.sleep(0.6)
        h.xdotool(d.env, "keyup", "a")
        peak = max(got[quiet:], default=0.0)
        check("a key press reaches the speaker sink", peak > 0.01, f"peak {peak:.3f}")
    finally:
        rec.deactivate()
        rec.close()


def vocode(check, d, server, args, client, jack):
    """With a physical capture port from a JACK client, the program's microphone connects to
    it by itself and a noise burst comes out vocoded under a held chord."""
    import numpy as np
    feeder = jack.Client("ports-feeder", no_start_server=True)
    voice = feeder.outports.register("voice", is_physical=True)
    recorder = jack.Client("ports-listener", no_start_server=True)
    listen = recorder.inports.register("in")
    state = {"burst": False, "levels": []}
    noise = np.random.default_rng(1).uniform(-0.5, 0.5, 1 << 16).astype(np.float32)

    @feeder.set_process_callback
    def feed(frames):
        out = voice.get_array()
        out[:] = noise[:frames] if state["burst"] else 0.0

    @recorder.set_process_callback
    def record(frames):
        state["levels"].append((state["burst"], float(np.sqrt(np.mean(listen.get_array() ** 2)))))

    feeder.activate()
    recorder.activate()
    os.makedirs(os.path.join(d.env["XDG_CONFIG_HOME"], "brimvale"), exist_ok=True)
    with open(os.path.join(d.env["XDG_CONFIG_HOME"], "brimvale", "brimvale.conf"), "w") as f:
        f.write("[panel]\nvoice_mix=1\n")
    try:
        app = start_program(d, server, args, ["--buffer", str(PERIOD)], "brimvale-vocode.log")
        capture, output = wait_ports(client)
        mic_links = [t for ts in settle_links(client, capture).values() for t in ts]
        check("the microphone connects to the first physical capture port by itself",
              mic_links == ["ports-feeder:voice"], f"{mic_links}")
        for p in output:
            recorder.connect(p, listen)
        focus(d)
        h.xdotool(d.env, "keydown", "a", "keydown", "t")
        time.sleep(1)
        state["levels"].clear()
        time.sleep(0.5)
        state["burst"] = True
        time.sleep(1)
        state["burst"] = False
        h.xdotool(d.env, "keyup", "a", "keyup", "t")
        quiet = [lv for burst, lv in state["levels"] if not burst]
        loud = [lv for burst, lv in state["levels"] if burst]
        before, during = max(quiet[:20], default=1.0), max(loud, default=0.0)
        check("a noise burst on the microphone comes out vocoded",
              during > 0.01 and during > 10 * before, f"{h.db(before):.0f} dBFS before, "
              f"{h.db(during):.0f} dBFS during the burst")
        close_program(check, app, "with a physical capture port", client)
    finally:
        for c in (feeder, recorder):
            c.deactivate()
            c.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--brimvale", required=True, help="the program to test")
    parser.add_argument("--server", choices=("jackd", "pipewire"), required=True)
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "jack-ports-out"),
                        help="folder for the logs")
    args = parser.parse_args()
    # The JACK library this script loads must be the server's own: PipeWire's, under pw-jack.
    if args.server == "pipewire" and "BRIMVALE_UNDER_PW_JACK" not in os.environ:
        os.environ["BRIMVALE_UNDER_PW_JACK"] = "1"
        os.execvp("pw-jack", ["pw-jack", sys.executable] + sys.argv)
    import jack
    check = Checks()
    began = time.monotonic()
    try:
        run_jackd_or_pipewire(args, check, jack)
    except (h.HarnessError, jack.JackError, subprocess.SubprocessError, OSError) as e:
        check("the run completes", False, f"{type(e).__name__}: {e}")
    print(f"jack_ports ({args.server}): {check.passed} passed, {len(check.failed)} failed "
          f"in {time.monotonic() - began:.0f} s", flush=True)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
