#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Plays Brimvale as a person would, on a private X display and sound server: finds its window,
plays a note and a chord from the computer keyboard, turns the voice mix up with the mouse,
speaks into the virtual microphone while a chord is held, watches the level meter, and closes
the window. What the virtual speaker played is recorded and measured afterwards.

Exit status 0 when every check passes. With --measure it also reports the program's CPU use at
rest and while it vocodes a chord with 32 bands (about 25 s more; figures, not checks).
"""

import argparse
import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

CHORD = ("a", "d", "t")  # C, E and G at base octave 4
CHORD_NOTES = (48, 52, 55)
SILENCE = 10 ** (-60 / 20)  # RMS below -60 dBFS
SOUND = 10 * SILENCE
LIT_KEY = (180, 220, 255)
SPEECH = ["Hello, I am your voice.", "Now play me a chord, and I will sing it."]


class Checks:
    """Prints each check as it is made and counts the outcomes."""

    def __init__(self):
        self.passed = 0
        self.failed = []

    def __call__(self, name, ok, detail=""):
        print(f"{'PASS' if ok else 'FAIL'} {name}" + (f": {detail}" if detail else ""),
              flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed.append(name)
        return ok


def log(text):
    print(f"     {text}", flush=True)


class Panel:
    """The program's window on the screen, and where its parts are, found from its pixels."""

    def __init__(self, env, screen, wid):
        self.env, self.screen, self.wid = env, screen, wid
        self.geometry = h.window_geometry(env, wid)

    def picture(self):
        return self.screen.grab(*self.geometry)

    def to_screen(self, px, py):
        return int(round(self.geometry[0] + px)), int(round(self.geometry[1] + py))

    def locate(self, check):
        """Finds the two knobs, the level meter and the switches, and checks the start state
        that the picture shows. False when the parts are not all there."""
        img = self.picture()
        height, width = img.shape[:2]
        dials = [d for d in h.find_dials(img) if d["cx"] > width / 2 and d["cy"] < height / 2]
        self.meter = h.find_meter(img)
        self.switches = h.preset_and_band_switches(img)
        if not check("the window shows two knobs at the top right, a level meter and ten "
                     "switches", len(dials) == 2 and self.meter and len(self.switches) == 10,
                     f"{len(dials)} knobs, meter {self.meter}, {len(self.switches)} switches"):
            return False
        self.volume, self.voice_mix = dials
        check("the level meter stands in the microphone section at the top left",
              self.meter[2] < self.volume["x0"] and self.meter[3] < height / 2,
              f"meter box {self.meter}")
        angles = [h.pointer_angle(img, d) for d in dials]
        check("the knobs start at volume 0.7 and voice mix 0",
              None not in angles and h.angle_apart(angles[0], 225 - 270 * 0.7) < 12
              and h.angle_apart(angles[1], 225) < 12,
              f"pointers at {angles} degrees (0.7 points at 36, 0 at 225)")
        on = [s["on"] for s in self.switches]
        check("\"Organ\" and \"16\" are the switches on at start",
              on == [True] + [False] * 5 + [False, False, True, False], f"switches on: {on}")
        return True

    def meter_fill(self):
        x0, y0, x1, y1 = self.meter
        strip = self.screen.grab(*self.to_screen(x0, y0), x1 - x0 + 1, y1 - y0 + 1)
        return h.meter_fill(strip, (0, 0, x1 - x0, y1 - y0))

    def lit_keys(self):
        return int(h.colour_mask(self.picture(), LIT_KEY).sum())


class Performance:
    """One run of the program: what is played and when, then what the recordings show."""

    def __init__(self, args, check, desktop, app, panel, speaker, mic):
        self.args, self.check, self.d, self.env = args, check, desktop, desktop.env
        self.app, self.panel, self.speaker, self.mic = app, panel, speaker, mic
        self.t = {}  # monotonic times of the moments that the analysis needs
        self.picture_saved = "not taken"

    def keys(self, action, names, moment=None):
        h.xdotool(self.env, action, *names)
        if moment:
            self.t[moment] = time.monotonic()

    def rest_pointer(self):
        x, y, w, hh = self.panel.geometry
        h.xdotool(self.env, "mousemove", x + w // 2, y + hh // 2)  # on the window, off controls

    def sample_meter(self, seconds, period=0.03):
        until, readings = time.monotonic() + seconds, []
        while time.monotonic() < until:
            readings.append((time.monotonic(), self.panel.meter_fill()))
            time.sleep(period)
        return readings

    def play_note(self):
        self.t["quiet"] = time.monotonic()
        time.sleep(0.8)
        self.keys("keydown", ["a"], "note down")
        time.sleep(0.5)
        lit_held = self.panel.lit_keys()
        time.sleep(0.5)
        self.keys("keyup", ["a"], "note up")
        time.sleep(0.4)
        lit_after = self.panel.lit_keys()
        self.check("the keyboard lights the held key and clears it on release",
                   lit_held > 50 and lit_after == 0,
                   f"{lit_held} lit pixels while held, {lit_after} after")

    def play_chord(self):
        self.keys("keydown", CHORD, "chord down")
        self.meter_chord = self.sample_meter(1.5)  # nothing in the microphone meanwhile
        self.keys("keyup", CHORD)
        time.sleep(0.3)

    def drag_dial(self, dial, moves, pause=0.0):
        """Drags a dial upwards by the given pixel moves (negative: downwards), waiting `pause`
        seconds after each move, and returns the pointer's angle afterwards."""
        h.drag_dial(self.env, self.panel, dial, moves, pause)
        self.rest_pointer()
        time.sleep(0.2)
        return h.pointer_angle(self.panel.picture(), dial)

    def slow_and_fast_drags(self):
        """A slow hand (40 moves of one pixel, each seen on its own) turns the voice mix as far
        as one fast move of 40 pixels, and a slow drag back brings it back to 0."""
        dial, want = self.panel.voice_mix, 225 - 270 * 0.2
        slow = self.drag_dial(dial, [1] * 40, pause=0.02)
        back = self.drag_dial(dial, [-1] * 40, pause=0.02)
        fast = self.drag_dial(dial, [40])
        self.drag_dial(dial, [-40])
        self.check("a slow drag of 40 one-pixel steps turns the voice mix as far as one 40-pixel "
                   "move, and a slow drag back returns it to 0",
                   None not in (slow, back, fast) and h.angle_apart(slow, want) < 8
                   and h.angle_apart(fast, want) < 8 and h.angle_apart(slow, fast) < 4
                   and h.angle_apart(back, 225) < 8,
                   f"slow {slow}, back {back}, fast {fast} degrees (0.2 points at {want:.0f}, "
                   f"0 at 225)")

    def raise_voice_mix(self):
        """Drags the voice-mix knob 260 pixels upwards (200 sweep its range) in small steps."""
        dial = self.panel.voice_mix
        h.drag_dial(self.env, self.panel, dial, [20] * 13, 0.02)
        self.rest_pointer()
        time.sleep(0.2)
        angle = h.pointer_angle(self.panel.picture(), dial)
        self.check("dragging the voice-mix knob upwards turns it to 1",
                   angle is not None and h.angle_apart(angle, -45) < 12,
                   f"pointer at {angle} degrees (1 points at -45)")

    def speak_over_chord(self, speech_path, speech_s):
        self.keys("keydown", CHORD)
        time.sleep(0.3)
        self.t["speech start"] = time.monotonic()
        speech = self.d.play(speech_path)
        # Late in the second phrase: keys lit, meter up, and the knob's value bubble gone.
        shot = threading.Timer(speech_s * 0.75, self.save_picture)
        shot.start()
        self.meter_speech = self.sample_meter(speech_s + 0.3)
        speech.wait(10)
        self.t["speech end"] = time.monotonic()
        self.meter_after = self.sample_meter(1.2)
        self.keys("keyup", CHORD)
        shot.join()
        self.check("the window's picture is saved", self.picture_saved.startswith("saved"),
                   self.picture_saved)
        time.sleep(0.3)

    def save_picture(self):
        try:
            h.screenshot(self.env, self.args.screenshot, self.panel.geometry)
            self.picture_saved = "saved to " + self.args.screenshot
        except (subprocess.SubprocessError, OSError) as e:
            self.picture_saved = f"{type(e).__name__}: {e}"

    def close(self, screen):
        screen.ask_to_close(self.panel.wid)
        asked = time.monotonic()
        try:
            status = self.app.wait(2.0)
        except subprocess.TimeoutExpired:
            status = None
        self.check("closing the window ends the program within 2 s with status 0", status == 0,
                   f"status {status} after {time.monotonic() - asked:.2f} s")

    # -- analysis, once the recordings have stopped

    def part(self, recorder, samples, t0, t1):
        return samples[max(recorder.index_at(t0), 0): max(recorder.index_at(t1), 0)]

    def analyse(self):
        out = self.speaker.samples()
        self.analyse_note(out)
        self.analyse_chord(out)
        self.analyse_speech(out)
        self.analyse_meter()

    def analyse_note(self, out):
        t = self.t
        before = self.part(self.speaker, out, t["quiet"], t["note down"])
        self.check("silence before the first key press", h.rms(before) < SILENCE,
                   f"{h.db(h.rms(before)):.1f} dBFS over {len(before) / h.RATE:.2f} s")
        pressed = self.speaker.index_at(t["note down"])
        sound = h.onset(out, pressed, SOUND)
        if not self.check("holding \"q\" sounds",
                          sound is not None and sound < self.speaker.index_at(t["note up"])):
            return
        log(f"key press to sound: {(sound - pressed) / h.RATE * 1000:.0f} ms")
        held = out[sound + int(0.05 * h.RATE): sound + int(0.85 * h.RATE)]
        freq, prominence = h.strongest_peak(held, 40, 4000)
        self.check("\"q\" plays note 48: the strongest component is at 130.81 Hz",
                   abs(freq - h.note_hz(48)) < 1.0 and prominence > 30,
                   f"peak at {freq:.2f} Hz, {prominence:.0f} dB above the median, level "
                   f"{h.db(h.rms(held)):.1f} dBFS")
        self.check_gaps("note", held)

    def analyse_chord(self, out):
        start = h.onset(out, self.speaker.index_at(self.t["chord down"]), SOUND)
        if not self.check("the chord sounds", start is not None):
            return
        held = out[start + int(0.05 * h.RATE): start + int(1.3 * h.RATE)]
        levels = [h.peak_level_db(held, h.note_hz(n)) for n in CHORD_NOTES]
        self.check("the chord plays its three notes: 130.81, 164.81 and 196.00 Hz each within "
                   "6 dB of the strongest component", min(levels) > -6,
                   "at " + ", ".join(f"{v:.1f} dB" for v in levels))
        self.check_gaps("chord", held)

    def check_gaps(self, what, held):
        found = h.gaps(held)
        where = ", ".join(f"{n / h.RATE * 1000:.1f} ms at {s / h.RATE:.3f} s" for s, n in found)
        self.check(f"no dropout while the {what} is held", not found,
                   f"{len(found)} silent gaps of 2 ms or more in {len(held) / h.RATE:.2f} s"
                   + (f" ({where})" if found else ""))

    def analyse_speech(self, out):
        t0, t1 = self.t["speech start"], self.t["speech end"]
        heard = self.part(self.mic, self.mic.samples(), t0, t1)
        played = self.part(self.speaker, out, t0, t1)
        n = min(len(heard), len(played))
        if not self.check("the speech reached the microphone", h.rms(heard) > SOUND,
                          f"{n / h.RATE:.2f} s at {h.db(h.rms(heard)):.1f} dBFS"):
            return
        lag, r = h.best_lag(h.envelope(heard[:n]), h.envelope(played[:n]), 60)
        if self.check("the output's loudness follows the speech: envelope correlation above "
                      "0.6", r > 0.6, f"r = {r:.2f} at a lag of {lag * 10} ms, output at "
                      f"{h.db(h.rms(played)):.1f} dBFS"):
            log(f"microphone to speaker: {lag * 10} ms")

    def analyse_meter(self):
        quiet = [f for _, f in self.meter_chord]
        self.check("the level meter stays down while only the speaker sounds",
                   bool(quiet) and max(quiet) == 0, f"highest fill {max(quiet, default=None)}")
        t0, t1 = self.t["speech start"], self.t["speech end"]
        loudest = h.loudest_period(self.part(self.mic, self.mic.samples(), t0, t1))
        fills = [f for _, f in self.meter_speech]
        highest = max(fills, default=0)
        shown = h.meter_db(highest)
        self.check("the level meter shows the microphone's level while speech plays",
                   loudest > 0.03 and shown is not None
                   and h.db(0.6 * loudest) <= shown <= h.db(1.2 * loudest) + 0.5,
                   f"highest fill {highest:.3f} of its height ({shown} dBFS), loudest microphone "
                   f"period {loudest:.3f} RMS ({h.db(loudest):.1f} dBFS); "
                   f"{sum(f > 0 for f in fills)} of {len(fills)} readings lit")
        tail = [f for t, f in self.meter_after if t > t1 + 0.7]
        self.check("the level meter falls back to nothing in silence",
                   bool(tail) and max(tail) == 0,
                   f"highest fill {max(tail, default=None)} from 0.7 s after the speech")

    def measure(self, speech_path):
        """CPU use at rest and while a chord is vocoded with 32 bands; printed, not checked."""
        pid = self.app.pid
        log(f"CPU at rest (no note, voice mix 1): {h.cpu_percent(pid, 10):.1f} % of one core")
        band32 = self.panel.switches[-1]
        h.xdotool(self.env, "mousemove", "--sync", *self.panel.to_screen(band32["cx"],
                                                                         band32["cy"]))
        h.xdotool(self.env, "click", 1)
        self.rest_pointer()
        time.sleep(0.3)
        bands_on = [s["on"] for s in h.preset_and_band_switches(self.panel.picture())[6:]]
        log(f"band switches 4, 8, 16, 32 on after clicking \"32\": {bands_on}")
        self.keys("keydown", CHORD)
        stop = threading.Event()

        def talk():
            while not stop.is_set():
                self.d.play(speech_path).wait()
        talker = threading.Thread(target=talk)
        talker.start()
        time.sleep(0.5)
        busy = h.cpu_percent(pid, 10)
        stop.set()
        talker.join()
        self.keys("keyup", CHORD)
        log(f"CPU with a chord at voice mix 1, 32 bands, speech in: {busy:.1f} % of one core")


def perform(args, check, d, app, events, screen, wid, speaker, mic, speech_path, speech_s):
    # No window manager: the window opens at the top-left corner. Move it down so that a knob
    # can be dragged upwards.
    h.xdotool(d.env, "windowmove", "--sync", wid, 40, 300)
    panel = Panel(d.env, screen, wid)
    w, hh = panel.geometry[2:]
    check("the window is at least 800 x 500", w >= 800 and hh >= 500, f"{w} x {hh}")

    deadline, captures = time.monotonic() + 10, []
    while not captures and time.monotonic() < deadline:
        captures = [o["source"] for o in d.source_outputs() if o["pid"] == app.pid]
        time.sleep(0.1)
    check("the program listens to the virtual microphone, not to the speaker's monitor",
          captures == [f"{h.MICROPHONE}.monitor"], f"its capture streams read {captures}")
    time.sleep(0.5)
    opened, closed = events.count("source-output")
    check("start-up opens the microphone once and does not close it again",
          (opened, closed) == (1, 0), f"{opened} capture streams opened, {closed} closed")

    if not panel.locate(check):
        h.screenshot(d.env, os.path.join(args.out, "window.png"), panel.geometry)
        return
    p = Performance(args, check, d, app, panel, speaker, mic)
    h.xdotool(d.env, "windowfocus", wid)  # letter keys go to the focused window
    p.rest_pointer()
    time.sleep(0.3)
    p.play_note()
    p.play_chord()
    p.slow_and_fast_drags()
    p.raise_voice_mix()
    p.speak_over_chord(speech_path, speech_s)
    if args.measure:
        p.measure(speech_path)
    p.close(screen)
    time.sleep(0.2)
    speaker.stop()
    mic.stop()
    p.analyse()


def run(args, check):
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
    with h.Desktop(logdir=args.out) as d:
        speaker = d.record(f"{h.SPEAKER}.monitor")
        mic = d.record(f"{h.MICROPHONE}.monitor")
        speech_path = d.path("speech.wav")
        speech_s = h.make_speech(speech_path, SPEECH)
        speaker.wait_flowing()
        mic.wait_flowing()
        log(f"display {d.display}; sound server up, both monitors delivering")

        events = h.ServerEvents(d)
        started = time.monotonic()
        app = d.start([args.brimvale] + (["--buffer", str(args.buffer)] if args.buffer else []),
                      "brimvale.log")
        wid = h.find_window(d.env, "Brimvale")
        log(f"window visible {time.monotonic() - started:.2f} s after the start")
        screen = h.Screen(d.display)
        try:
            perform(args, check, d, app, events, screen, wid, speaker, mic, speech_path,
                    speech_s)
        finally:
            screen.close()
            speaker.save(os.path.join(args.out, "speaker.wav"))
            mic.save(os.path.join(args.out, "microphone.wav"))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--brimvale", required=True, help="the program to test")
    parser.add_argument("--screenshot", default=os.path.join(here, "screenshot.png"),
                        help="where to save the window's picture (PNG)")
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "e2e-out"),
                        help="folder for the recordings and logs")
    parser.add_argument("--buffer", type=int, default=0,
                        help="run the program with --buffer FRAMES (default: none)")
    parser.add_argument("--measure", action="store_true",
                        help="also report CPU use at rest and while vocoding with 32 bands")
    args = parser.parse_args()
    check = Checks()
    began = time.monotonic()
    try:
        run(args, check)
    except (h.HarnessError, subprocess.SubprocessError, OSError) as e:
        check("the run completes", False, f"{type(e).__name__}: {e}")
    if check.failed:
        log(f"recordings, pictures and logs are in {args.out}")
    print(f"e2e: {check.passed} passed, {len(check.failed)} failed "
          f"in {time.monotonic() - began:.0f} s", flush=True)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
