#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Device faults: while Brimvale captures and plays on the end-to-end test's private sound server
(which loads no module that moves streams to another device), a device goes away and comes back:

  1. the microphone: its sink is unloaded, then loaded again;
  2. the output device: the speaker's sink is unloaded, then loaded again;
  3. the whole sound server: stopped, then started again;
  4. a new microphone: a sink loaded after the start, whose monitor must appear in the drop-down,
     be picked there and be heard (the level meter rises with speech played into it).

After each fault the program must still run, its window answer, the keyboard light and play,
the knobs turn, a device picked again in the drop-down capture once it exists, and closing the
window end it with status 0. When the output went away, sound must return within 2 s of the
device's return (the time is measured with a key held throughout, from the sink's load to the
first sound on its monitor), and the program may say once on stderr that the output stopped;
otherwise it prints nothing of its own.

One line per case; exit status 1 when a case fails.

  tests/e2e/device_faults.py --brimvale PATH [--out DIR] [--case N ...]
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import performer as pf  # noqa: E402

SOUND = 10 ** (-50 / 20)  # RMS above -50 dBFS
SPEECH = ["Testing the microphone, one two three."]
OUTPUT_STOPPED = "brimvale: the sound output has stopped"


class Run:
    """One desktop, one program, one fault."""

    def __init__(self, args, desktop):
        self.args, self.d = args, desktop
        self.results = []  # (what, ok or None for a report, detail)

    def note(self, what, ok, detail=""):
        self.results.append((what, ok, detail))
        return ok

    # -- setting up

    def start(self):
        self.speech = self.d.path("speech.wav")
        h.make_speech(self.speech, SPEECH)
        self.speaker = self.d.record(f"{h.SPEAKER}.monitor")
        self.speaker.wait_flowing()
        self.app = self.d.start([self.args.brimvale], "brimvale.log")
        self.wid = h.find_window(self.d.env, "Brimvale")
        h.xdotool(self.d.env, "windowmove", "--sync", self.wid, 40, 300)
        self.screen = h.Screen(self.d.display)
        time.sleep(0.5)
        self.panel = pf.Panel(self.d.env, self.screen, self.wid)
        self.perf = pf.Performer(self.d.env, self.panel, random.Random(1))
        self.perf.focus()
        self.perf.rest_pointer()
        if not pf.until(lambda: self.capturing(), 10):
            raise h.HarnessError("the program did not start capturing from the microphone")
        self.log_lines = len(self.lines())

    def lines(self):
        return pf.program_lines(os.path.join(self.d.logdir, "brimvale.log"))

    def capturing(self):
        return any(o["pid"] == self.app.pid and o["source"] == f"{h.MICROPHONE}.monitor"
                   for o in self.d.source_outputs())

    # -- what is checked after a fault

    def still_running(self):
        return self.note("still running", self.app.poll() is None,
                         "" if self.app.poll() is None else f"ended with {self.app.returncode}")

    def window_answers(self):
        t = self.perf.answers()
        return self.note("window answers, a held key lights", t is not None,
                         "no answer in 3 s" if t is None else f"in {t:.2f} s")

    def knob_turns(self):
        dial = self.panel.voice_mix
        before = self.panel.dial_angle(dial)
        self.perf.drag_knob(dial, -60 if self.perf.mix < 0.5 else 60)
        self.perf.mix += 0.3 if self.perf.mix < 0.5 else -0.3
        ok = pf.until(lambda: h.angle_apart(self.panel.dial_angle(dial) or 0, before or 0) > 20, 3)
        after = self.panel.dial_angle(dial)
        return self.note("the voice-mix knob turns", ok, f"pointer {before:.0f} -> {after:.0f} deg"
                         if before is not None and after is not None else "no pointer found")

    def sound_of_key(self):
        """Holds a key and tells whether the speaker plays: (ok, level in dBFS)."""
        self.perf.keys_down(["t"])
        t0 = time.monotonic()
        time.sleep(0.8)
        t1 = time.monotonic()
        self.perf.keys_up(["t"])
        time.sleep(0.3)
        out = self.speaker.samples()
        part = out[max(self.speaker.index_at(t0 + 0.3), 0): max(self.speaker.index_at(t1), 0)]
        level = h.rms(part)
        return level > SOUND, float(h.db(level))

    def keyboard_plays(self, required=True):
        ok, level = self.sound_of_key()
        return self.note("a held key sounds" if required else "sound from a held key",
                         ok if required else None, f"{'yes' if ok else 'no'}, {level:.0f} dBFS")

    def repick_captures(self):
        """Picks the microphone again in the drop-down and waits for the program's capture on it,
        then plays speech into it and reads the level meter."""
        # The program lists the devices once a second and reopens a returned microphone itself
        # once listed: the pick is from a list that already holds it, as a player sees it.
        pf.until(self.capturing, 5)
        self.perf.pick_device(steps=0)
        if not pf.until(self.capturing, 5):
            return self.note("the device picked again captures", False,
                             "no capture stream from the program on the microphone")
        fill = self.meter_with_speech(h.MICROPHONE)
        return self.note("the device picked again captures", fill > 0,
                         f"capture stream open; meter up to {fill:.2f} of its height")

    def meter_with_speech(self, sink):
        """Plays speech into `sink` and returns the highest fill of the level meter meanwhile."""
        speech = self.d.play(self.speech, sink=sink)
        fills = []
        until = time.monotonic() + 2.5
        while time.monotonic() < until:
            fills.append(self.meter_fill())
            time.sleep(0.05)
        speech.wait(10)
        return max(fills)

    def meter_fill(self):
        x0, y0, x1, y1 = self.panel.meter
        strip = self.screen.grab(*self.panel.to_screen(x0, y0), x1 - x0 + 1, y1 - y0 + 1)
        return h.meter_fill(strip, (0, 0, x1 - x0, y1 - y0))

    def printed_nothing(self, output_lost=False):
        new = self.lines()[self.log_lines:]
        said = [line for line in new if line.startswith(OUTPUT_STOPPED)]
        other = [line for line in new if not line.startswith(OUTPUT_STOPPED)]
        if output_lost:
            # Zero times when the server moved the stream to another sink, which it may.
            self.note("said at most once that the output stopped", len(said) <= 1,
                      f"{len(said)} times")
        return self.note("printed nothing else" if output_lost else "printed nothing",
                         not other and (output_lost or not said), " / ".join(new[:3]))

    def title_says(self, words, shown):
        """Whether the window's title shows `words` (or no longer does) within 3 s."""
        def title():
            return h.xdotool(self.d.env, "getwindowname", self.wid).strip()
        ok = pf.until(lambda: (words in title()) == shown, 3)
        return self.note(f"the title {'says' if shown else 'no longer says'} '{words}'", ok,
                         f"'{title()}'")

    def sound_returns(self, back, limit=2.0):
        """With a key held since before the output's return at monotonic time `back`, waits for
        its sound on the speaker and notes how long after `back` it began."""
        found, deadline, win = None, time.monotonic() + 5, int(0.02 * h.RATE)
        while found is None and time.monotonic() < deadline:
            time.sleep(0.1)
            out = self.speaker.samples()
            found = next((i for i in range(0, len(out) - win, win)
                          if h.rms(out[i:i + win]) > SOUND), None)
        self.perf.keys_up(["t"])
        if found is None:
            return self.note("sound returns", False, "no sound within 5 s of the recording")
        now = time.monotonic()
        began = now - (self.speaker.index_at(now) - found) / h.RATE
        # Sound already there when the recording began: the time is an upper bound.
        bound = "at most " if found < win else ""
        # An upper bound above the limit says only that the recording started late.
        ok = began - back <= limit or (None if bound else False)
        return self.note(f"sound returns within {limit:.0f} s", ok,
                         f"{bound}{began - back:.2f} s after the device came back")

    def closes(self):
        self.screen.ask_to_close(self.wid)
        try:
            status = self.app.wait(5)
        except subprocess.TimeoutExpired:
            status = None
        return self.note("closing exits with 0", status == 0, f"status {status}")

    # -- the sound server's devices

    def module_of(self, sink):
        for line in self.d.pactl("list", "short", "modules").splitlines():
            fields = line.split("\t")
            if len(fields) > 2 and f"sink_name={sink}" in fields[2].split():
                return fields[0]
        raise h.HarnessError(f"no module for the sink {sink}")

    def remove_sink(self, sink):
        self.d.pactl("unload-module", self.module_of(sink))

    def add_sink(self, sink, description):
        self.d.pactl("load-module", "module-null-sink", f"sink_name={sink}",
                     f"sink_properties=device.description={description}", f"rate={h.RATE}")
        # A steady stream into it, as the desktop keeps one in each of its sinks.
        self.d.enter_context(h._silence_into(sink, self.d.env))

    def restore_defaults(self):
        self.d.pactl("set-default-sink", h.SPEAKER)
        self.d.pactl("set-default-source", f"{h.MICROPHONE}.monitor")

    def record_speaker_again(self):
        """A fresh recorder on the speaker: the server moves streams that follow the default
        devices when those change, the old recorder included."""
        self.speaker.stop()
        self.speaker = self.d.record(f"{h.SPEAKER}.monitor")
        self.speaker.wait_flowing()

    def sound_server_pid(self):
        """The sound server that this desktop started, found by the script it was given."""
        script = self.d.path("default.pa").encode()
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/cmdline", "rb") as f:
                        argv = f.read().split(b"\0")
                except OSError:
                    continue
                if argv and argv[0].endswith(b"pulseaudio") and script in argv:
                    return int(entry)
        raise h.HarnessError("the desktop's sound server is not running")


def microphone_removed(run):
    run.remove_sink(h.MICROPHONE)
    time.sleep(1.0)
    run.still_running() and run.window_answers()
    run.knob_turns()
    run.keyboard_plays()
    run.add_sink(h.MICROPHONE, "Microphone")
    run.restore_defaults()
    run.record_speaker_again()
    run.repick_captures()
    run.keyboard_plays()


def output_removed(run):
    run.remove_sink(h.SPEAKER)
    run.speaker.stop()
    time.sleep(1.0)
    run.still_running() and run.window_answers()
    run.knob_turns()
    run.perf.keys_down(["t"])
    run.add_sink(h.SPEAKER, "Speaker")
    back = time.monotonic()
    run.restore_defaults()
    run.record_speaker_again()
    run.sound_returns(back)
    run.keyboard_plays()
    run.repick_captures()


def server_restarted(run):
    pid = run.sound_server_pid()
    os.kill(pid, signal.SIGTERM)
    pf.until(lambda: not os.path.exists(f"/proc/{pid}"), 10)
    run.speaker.stop()
    time.sleep(1.0)
    run.still_running() and run.window_answers()
    run.knob_turns()
    run.title_says("No sound output", True)
    run.perf.keys_down(["t"])
    run.d._start_sound()  # the desktop's own start: the same sinks, defaults and streams
    back = time.monotonic()
    run.record_speaker_again()
    run.sound_returns(back)
    run.still_running() and run.window_answers()
    run.keyboard_plays()
    run.title_says("No sound output", False)
    run.repick_captures()


def microphone_added(run):
    run.add_sink("headset", "Headset")
    time.sleep(1.5)  # the lists are looked at again every second
    # The server lists the default source first, then the others by age: the new one is last,
    # two below the current one.
    run.perf.pick_device(steps=2)
    ok = pf.until(lambda: any(o["pid"] == run.app.pid and o["source"] == "headset.monitor"
                              for o in run.d.source_outputs()), 5)
    if not run.note("the new microphone can be picked", ok, "" if ok else "no capture on it"):
        return
    fill = run.meter_with_speech("headset")
    run.note("the new microphone is heard", fill > 0, f"meter up to {fill:.2f} of its height")
    run.keyboard_plays()


CASES = [
    ("the microphone removed, then back", microphone_removed),
    ("the output device removed, then back", output_removed),
    ("the sound server stopped, then started", server_restarted),
    ("a microphone added after the start", microphone_added),
]
OUTPUT_LOST = {output_removed, server_restarted}


def run_case(args, number, name, fault):
    out = os.path.join(args.out, f"case{number}")
    os.makedirs(out, exist_ok=True)
    with h.Desktop(logdir=out) as d:
        run = Run(args, d)
        run.start()
        try:
            fault(run)
            run.printed_nothing(output_lost=fault in OUTPUT_LOST)
            if run.app.poll() is None:
                run.closes()
        finally:
            run.screen.close()
    failed = [w for w, ok, _ in run.results if ok is False]
    parts = "; ".join(f"{w}: {'ok' if ok else ('FAILED' if ok is False else 'report')}"
                      + (f" ({detail})" if detail else "") for w, ok, detail in run.results)
    print(f"{'PASS' if not failed else 'FAIL'} {number}. {name}: {parts}", flush=True)
    return not failed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--brimvale", default=os.path.join(root, "build", "src", "app",
                                                           "brimvale"))
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "device-faults-out"),
                        help="folder for the logs, one per case")
    parser.add_argument("--case", type=int, action="append",
                        help="run only this case (1 to 4); may be repeated")
    args = parser.parse_args()
    chosen = args.case or range(1, len(CASES) + 1)
    ok = True
    for number in chosen:
        name, fault = CASES[number - 1]
        try:
            ok = run_case(args, number, name, fault) and ok
        except (h.HarnessError, subprocess.SubprocessError, OSError) as e:
            print(f"FAIL {number}. {name}: the run could not complete: {type(e).__name__}: {e}",
                  flush=True)
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
