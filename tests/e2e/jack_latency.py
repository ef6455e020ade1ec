#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Latency of the instrument played live under JACK: a private JACK server on its dummy driver
(128-frame periods at 44100 Hz, no real-time rights needed), the real program on it with
--audio jack --buffer 128 under Xvfb, and this script as a JACK client that feeds the program's
capture ports and records its output ports. Every time is a frame on JACK's own clock.

- key to sound: a letter key pressed through XTest to the first output frame above -40 dBFS;
- microphone to speaker: with a chord held and the voice mix at 1, a noise burst's first frame
  on the capture port to the first output frame above -40 dBFS (and, reported beside it, above
  a tenth of the vocoded burst's peak, which adds the filters' and followers' own rise).

With --pipewire the server is a private PipeWire (jack_ports_test.py's, 48000 Hz) reached through
pw-jack, at the program's own quantum request (--buffer 128) or, with --buffer 0, at PipeWire's
default quantum.

Exit status 0 when the medians meet 20 ms and 10 ms and the program behaves (its JACK clients
are named brimvale, it exits with status 0 when its window is closed).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from e2e_test import Checks, Panel, log  # noqa: E402

import jack  # noqa: E402
import numpy as np  # noqa: E402

RATE = 44100
PERIOD = 128
KEY_TARGET_MS = 20
MIC_TARGET_MS = 10
TRIALS = 5
RISE = 0.01  # -40 dBFS: the output leaves silence


def open_client(name, server_name):
    jack.set_error_function(lambda message: None)  # "cannot connect" while the server starts
    deadline = time.monotonic() + 15
    while True:
        try:
            return jack.Client(name, servername=server_name, no_start_server=True)
        except jack.JackError:
            if time.monotonic() > deadline:
                raise h.HarnessError("the JACK server did not come up")
            time.sleep(0.2)


class Probe:
    """This script's two JACK clients: one whose `voice` plays into the program's capture ports,
    one whose `listen` records its output, indexed by JACK frame. Two clients rather than one,
    so that the graph has no loop: JACK runs the feeder before the program and the recorder
    after it within each cycle, and no period of delay is added by the measurement itself."""

    def __init__(self, server_name, seconds=120):
        self.feeder = open_client("latency-feeder", server_name)
        self.recorder = open_client("latency-recorder", server_name)
        self.client = self.recorder
        self.voice = self.feeder.outports.register("voice")
        self.listen = self.recorder.inports.register("listen")
        self.recording = np.zeros(RATE * seconds, np.float32)
        self.first = None  # JACK frame of recording[0]
        self.burst = None  # (first frame, samples)
        self.xruns = 0
        self.feeder.set_process_callback(self._feed)
        self.recorder.set_process_callback(self._record)
        self.recorder.set_xrun_callback(self._xrun)
        self.feeder.activate()
        self.recorder.activate()

    def _xrun(self, delay):
        self.xruns += 1

    def _record(self, frames):
        t0 = self.recorder.last_frame_time
        if self.first is None:
            self.first = t0
        at = t0 - self.first
        if at + frames <= len(self.recording):
            self.recording[at:at + frames] = self.listen.get_array()

    def _feed(self, frames):
        t0 = self.feeder.last_frame_time
        out = self.voice.get_array()
        out.fill(0)
        if self.burst is not None:
            start, samples = self.burst
            lo, hi = max(t0, start), min(t0 + frames, start + len(samples))
            if lo < hi:
                out[lo - t0:hi - t0] = samples[lo - start:hi - start]

    def now(self):
        return self.recorder.frame_time

    def wait_past(self, frame):
        while self.recorder.last_frame_time < frame + 2 * PERIOD:
            time.sleep(0.005)

    def rise(self, from_frame, to_frame, threshold):
        """The first frame in [from_frame, to_frame) whose sample exceeds the threshold."""
        a, b = from_frame - self.first, to_frame - self.first
        above = np.flatnonzero(np.abs(self.recording[a:b]) > threshold)
        return from_frame + int(above[0]) if above.size else None

    def peak(self, from_frame, to_frame):
        return float(np.abs(self.recording[from_frame - self.first:to_frame - self.first]).max())

    def close(self):
        for c in (self.feeder, self.recorder):
            c.deactivate()
            c.close()


def ports_of_program(client):
    """The program's capture and output ports, by the names miniaudio gives them."""
    names = [p.name for p in client.get_ports(is_audio=True)]
    capture = [n for n in names if n.startswith("brimvale") and ":capture" in n]
    output = [n for n in names if n.startswith("brimvale") and ":playback" in n]
    return capture, output


class KeyPresser:
    """Letter keys through XTest on one X connection, so that a press leaves at a known time."""

    def __init__(self, display):
        from Xlib import X, XK, display as xdisplay
        from Xlib.ext import xtest
        self._X, self._xtest = X, xtest
        self._d = xdisplay.Display(display)
        self._code = lambda key: self._d.keysym_to_keycode(XK.string_to_keysym(key))

    def send(self, key, down):
        self._xtest.fake_input(self._d, self._X.KeyPress if down else self._X.KeyRelease,
                               self._code(key))
        self._d.sync()

    def close(self):
        try:
            self._d.close()
        except Exception:  # the display may have gone first
            pass


def trials(measure, probe, count):
    """Runs measure() until `count` trials untouched by an xrun gave a figure; returns them."""
    found = []
    for _ in range(3 * count):
        xruns = probe.xruns
        ms = measure()
        if probe.xruns == xruns and ms is not None:
            found.append(ms)
        if len(found) == count:
            break
    return found


def key_to_sound(probe, keys):
    start = probe.now()
    keys.send("a", True)
    time.sleep(0.15)
    keys.send("a", False)
    probe.wait_past(probe.now())
    rise = probe.rise(start, start + int(0.15 * RATE), RISE)
    time.sleep(0.25)  # the release ends
    return None if rise is None else (rise - start) / RATE * 1000


def mic_to_speaker(probe, tenth_of_peak=False):
    noise = (np.random.default_rng(7).uniform(-1, 1, int(0.2 * RATE)) * 0.25).astype(np.float32)
    start = probe.now() + 4 * PERIOD
    probe.burst = (start, noise)
    probe.wait_past(start + len(noise))
    threshold = 0.1 * probe.peak(start, start + len(noise)) if tenth_of_peak else RISE
    rise = probe.rise(start - PERIOD, start + len(noise), max(threshold, 1e-3))
    time.sleep(0.4)  # the bands fall silent again
    return None if rise is None or rise < start else (rise - start) / RATE * 1000


def summary(figures):
    return (f"median {statistics.median(figures):.1f} ms, from {min(figures):.1f} to "
            f"{max(figures):.1f} ms over {len(figures)} trials")


def run(args, check):
    global RATE
    os.makedirs(args.out, exist_ok=True)
    if args.pipewire:
        import tempfile
        from jack_ports_test import PipeWire
        server = PipeWire(tempfile.mkdtemp(prefix="brimvale-latency-"), args.out)
        os.environ.update(server.env)
        RATE = 48000
        # PipeWire keeps the quantum of the JACK clients already running: this script's own
        # clients, which start first, ask for the program's.
        if args.buffer:
            os.environ["PIPEWIRE_QUANTUM"] = f"{args.buffer}/{RATE}"
    else:
        server = h.JackServer(args.out, "test", PERIOD, RATE).__enter__()
    probe = keys = screen = None
    try:
        probe = Probe(server.name)
        with h.Desktop(logdir=args.out) as d:
            d.env.update(server.env)
            buffer = ["--buffer", str(args.buffer)] if args.buffer else []
            app = d.start(getattr(server, "wrap", []) + [args.brimvale, "--audio", "jack"] + buffer,
                          "brimvale.log")
            wid = h.find_window(d.env, "Brimvale")
            h.xdotool(d.env, "windowmove", "--sync", wid, 40, 300)
            h.xdotool(d.env, "windowfocus", wid)
            deadline = time.monotonic() + 10
            capture, output = ports_of_program(probe.client)
            while (not capture or not output) and time.monotonic() < deadline:
                time.sleep(0.1)
                capture, output = ports_of_program(probe.client)
            clients = sorted({p.split(":")[0] for p in capture + output})
            if not check("the program's JACK clients are named brimvale and offer capture and "
                         "output ports", bool(capture) and bool(output)
                         and all(c.startswith("brimvale") for c in clients),
                         f"clients {clients}"):
                return
            for port in capture:
                for other in probe.client.get_all_connections(port):
                    probe.client.disconnect(other, port)
                probe.client.connect(probe.voice, port)
            for port in output:
                probe.client.connect(port, probe.listen)

            keys = KeyPresser(d.display)
            time.sleep(0.5)
            key = trials(lambda: key_to_sound(probe, keys), probe, TRIALS)
            if check("a key press sounds", bool(key)):
                log(f"key to sound: {summary(key)}")
                check(f"key to sound: median at most {KEY_TARGET_MS} ms",
                      statistics.median(key) <= KEY_TARGET_MS, summary(key))

            screen = h.Screen(d.display)
            panel = Panel(d.env, screen, wid)
            if not panel.locate(check):
                return
            # The voice mix to 1: 260 pixels upwards, in small steps.
            h.drag_dial(d.env, panel, panel.voice_mix, [20] * 13, 0.02)
            for k in ("a", "d", "t"):
                keys.send(k, True)
            time.sleep(0.5)
            mic = trials(lambda: mic_to_speaker(probe), probe, TRIALS)
            full = trials(lambda: mic_to_speaker(probe, tenth_of_peak=True), probe, TRIALS)
            for k in ("a", "d", "t"):
                keys.send(k, False)
            if check("a noise burst on the capture port comes out vocoded", bool(mic)):
                log(f"microphone to speaker: {summary(mic)}")
                check(f"microphone to speaker: median at most {MIC_TARGET_MS} ms",
                      statistics.median(mic) <= MIC_TARGET_MS, summary(mic))
            if full:
                log(f"microphone to speaker, to a tenth of the burst's peak: {summary(full)}")
            log(f"xruns during the run: {probe.xruns}")

            asked = time.monotonic()
            status = None
            # Once in a few runs on these machines the first request is not acted on (the event
            # loop stays idle, the window open); a person would click again, and so does this.
            for attempt in range(2):
                screen.ask_to_close(wid)
                try:
                    status = app.wait(timeout=5)
                    break
                except subprocess.TimeoutExpired:
                    log(f"close request {attempt + 1} not acted on within 5 s")
            screen.close()
            screen = None
            if status is None:
                with open(os.path.join(args.out, "hang-stacks.txt"), "w") as f:
                    subprocess.run(["gdb", "-p", str(app.pid), "-batch", "-ex",
                                    "thread apply all bt 30"], stdout=f,
                                   stderr=subprocess.STDOUT, timeout=60)
            check("closing the window ends the program with status 0", status == 0,
                  f"status {status} after {time.monotonic() - asked:.2f} s")
            with open(os.path.join(args.out, "brimvale.log")) as f:
                printed = [line for line in f if "XDG_RUNTIME_DIR" not in line]
            check("the program prints nothing", not printed, "".join(printed[:5]).strip())
    finally:
        for thing in (keys, screen, probe):
            if thing is not None:
                thing.close()
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--brimvale", required=True, help="the program to test")
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "jack-latency-out"),
                        help="folder for the logs")
    parser.add_argument("--pipewire", action="store_true",
                        help="a private PipeWire through pw-jack instead of jackd")
    parser.add_argument("--buffer", type=int, default=PERIOD, help="--buffer for the program; 0: none")
    args = parser.parse_args()
    if args.pipewire and "BRIMVALE_UNDER_PW_JACK" not in os.environ:
        os.environ["BRIMVALE_UNDER_PW_JACK"] = "1"
        os.execvp("pw-jack", ["pw-jack", sys.executable] + sys.argv)
    check = Checks()
    began = time.monotonic()
    try:
        run(args, check)
    except (h.HarnessError, jack.JackError, subprocess.SubprocessError, OSError) as e:
        check("the run completes", False, f"{type(e).__name__}: {e}")
    print(f"jack_latency: {check.passed} passed, {len(check.failed)} failed "
          f"in {time.monotonic() - began:.0f} s", flush=True)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
