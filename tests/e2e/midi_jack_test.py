# SPDX-License-Identifier: GPL-3.0-or-later
"""MIDI keyboard input end to end under JACK: a private JACK server (dummy backend, 128-frame
periods) started and stopped here, the real program on it with --audio jack --buffer 128, and
this test as a JACK client that plays MIDI into the program's midi_in port and records its
output on JACK's own frame clock. Checks a note's pitch and its onset from its own frame, a
chord, velocity, note-off, the sustain pedal, a note that MIDI and a letter key hold at once, a
sender that goes away, a storm of notes ended by all notes off, and a close with notes held; the
window's keys light for MIDI notes, and the window still answers after the storm.
"""

import argparse
import collections
import contextlib
import os
import random
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import performer as pf  # noqa: E402
from e2e_test import Checks, log  # noqa: E402

import jack  # noqa: E402
import numpy as np  # noqa: E402

# libjack's own lines while the server starts (the probe finds no server yet) say nothing new.
jack.set_error_function(lambda message: None)
jack.set_info_function(lambda message: None)

PERIOD = 128
RELEASE = 2205
# Sound above this (an organ note at velocity 100 peaks near 0.5) counts as sounding; the
# silence after a release is 0 exactly.
SOUNDING = 1e-3


class Player(contextlib.AbstractContextManager):
    """A JACK client that writes MIDI into the program's midi_in at chosen frames and records
    the program's output, both on JACK's frame clock."""

    def __init__(self, server, seconds=120):
        self.client = jack.Client("midi-test", servername=server.name, no_start_server=True)
        self.keys = self.client.midi_outports.register("keys")
        self.rec = self.client.inports.register("rec")
        self.audio = np.zeros(h.RATE * seconds, np.float32)
        self.first = None  # JACK frame of audio[0]
        self.pending = collections.deque()
        self.sent = []
        self.xruns = 0
        self.client.set_process_callback(self._process)
        self.client.set_xrun_callback(self._xrun)
        self.client.activate()

    def __exit__(self, *exc):
        self.client.deactivate()
        self.client.close()

    def _xrun(self, delay):
        self.xruns += 1

    def _process(self, frames):
        now = self.client.last_frame_time
        if self.first is None:
            self.first = now
        self.keys.clear_buffer()
        batch = []
        while self.pending:
            batch.append(self.pending.popleft())
        # JACK takes a cycle's events in frame order.
        for data, offset in sorted(batch, key=lambda m: m[1]):
            self.keys.write_midi_event(offset, data)
            self.sent.append(now + offset)
        i = now - self.first
        if 0 <= i and i + frames <= len(self.audio):
            self.audio[i:i + frames] = self.rec.get_array()

    def connect(self, timeout=20):
        """Joins the program's first output port to the recorder and the player to its midi_in,
        once the program's clients are active; returns the two port names."""
        def joined():
            outs = sorted(p.name for p in self.client.get_ports("brimvale", is_audio=True,
                                                                 is_output=True))
            ins = [p.name for p in self.client.get_ports("brimvale.*:midi_in", is_midi=True,
                                                         is_input=True)]
            if not outs or not ins:
                return None
            try:
                # A mono program plays the same on each port; one is enough.
                if not self.client.get_all_connections(self.rec):
                    self.client.connect(outs[0], self.rec)
                self.plug(ins[0])
            except jack.JackError:
                return None  # its client is not active yet
            return outs[0], ins[0]
        self.out_port, self.midi_in = h._wait_until(joined, timeout, "the program's JACK ports")
        return self.out_port, self.midi_in

    def plug(self, midi_in=None):
        """Connects the player to the program's midi_in (again)."""
        if not self.client.get_all_connections(self.keys):
            self.client.connect(self.keys, midi_in or self.midi_in)

    def unplug(self):
        """Takes the player away from midi_in, as an unplugged keyboard goes; returns the index of
        the cycle in which it went."""
        self.client.disconnect(self.keys, self.midi_in)
        return self.now()

    def send(self, *messages, offset=77):
        """Plays messages (bytes each) in one cycle at `offset`; returns their JACK frame as an
        index into the recording."""
        before = len(self.sent)
        for m in messages:
            self.pending.append((bytes(m), offset))
        h._wait_until(lambda: len(self.sent) >= before + len(messages), 5, "the cycle")
        return self.sent[before] - self.first

    def settle(self):
        """Waits until a release that began now has ended."""
        time.sleep(RELEASE / h.RATE + 0.05)

    def now(self):
        """The index into the recording of the latest cycle's start."""
        return self.client.last_frame_time - self.first

    def span(self, start, end):
        """The recording from index start to end, waiting until it is there."""
        h._wait_until(lambda: self.now() > end + PERIOD, 10, "the recording")
        return self.audio[start:end].astype(np.float64)


def first_sound(x, start):
    above = np.flatnonzero(np.abs(x[start:]) > SOUNDING)
    return None if len(above) == 0 else start + int(above[0])


def last_sound(x, start):
    above = np.flatnonzero(np.abs(x[start:]) > SOUNDING)
    return None if len(above) == 0 else start + int(above[-1])


def note_on(n, v):
    return (0x90, n, v)


def note_off(n):
    return (0x80, n, 0)


ALL_NOTES_OFF = (0xB0, 123, 0)


class Trials:
    """Runs each measurement again when an xrun of the virtual machine hit it (up to 3 times)."""

    def __init__(self, player):
        self.player = player

    def __call__(self, measure):
        for _ in range(3):
            xruns = self.player.xruns
            result = measure()
            if self.player.xruns == xruns:
                return result
            log("an xrun hit the trial; once more")
        return result


def measure_note(p, note=48, velocity=100, hold=0.5):
    """One note held `hold` seconds: (onset in frames after the event, recording while held,
    the frame of the note-off, the recording after it)."""
    at = p.send(note_on(note, velocity))
    time.sleep(hold)
    off = p.send(note_off(note))
    time.sleep(0.3)
    x = p.span(at, off + h.RATE // 4)
    start = first_sound(x, 0)
    held = x[4 * PERIOD: off - at]
    after = x[off - at:]
    return (None if start is None else start), held, after


def last_sound_after(p, at, seconds=0.5):
    """Frames from index `at` to the last sound in the `seconds` that follow; None for none."""
    x = p.span(at, at + int(h.RATE * seconds))
    return last_sound(x, 0)


def quiet_enough(end, limit=RELEASE + 2 * PERIOD):
    return end is None or end <= limit


def check_note(p, check, trial):
    onset, held, after = trial(lambda: measure_note(p))
    hz, above = h.strongest_peak(held, 60, 1000) if len(held) else (0, 0)
    check("note 48 velocity 100 sounds at 130.81 Hz within 2 Hz",
          abs(hz - h.note_hz(48)) <= 2, f"{hz:.2f} Hz, {above:.0f} dB above the rest")
    check("its onset is at most 2 periods after the event's frame",
          onset is not None and 0 <= onset <= 2 * PERIOD,
          f"{onset} frames ({onset / h.RATE * 1000:.2f} ms)" if onset is not None
          else "no sound")
    end = last_sound(after, 0)
    check("note-off ends the note within its 2205-sample release (plus 2 periods)",
          end is not None and end <= RELEASE + 2 * PERIOD, f"last sound {end} frames after")
    # An event sounds from its own frame within its cycle. Each must start within two periods;
    # how far the onsets spread is reported rather than checked: the program places a frame from
    # the steady-clock start of its output's callback, so where JACK runs that client within the
    # cycle can move an onset by up to about half a period on these machines (were the frame
    # lost, the onsets would spread by the offsets' own 122 frames).
    onsets = {}
    for offset in (3, 64, 125):
        onsets[offset] = trial(lambda: measure_onset(p, offset))
    known = [o for o in onsets.values() if o is not None]
    detail = ", ".join(f"offset {k}: {v}" for k, v in onsets.items())
    if len(known) == 3:
        detail += f"; spread {max(known) - min(known)} frames"
    check("events at frames 3, 64 and 125 of a cycle each sound within 2 periods of their own "
          "frame", len(known) == 3 and max(known) <= 2 * PERIOD, detail)


def measure_onset(p, offset):
    at = p.send(note_on(60, 100), offset=offset)
    time.sleep(0.1)
    off = p.send(note_off(60))
    time.sleep(0.1)
    x = p.span(at, off)
    p.settle()
    return first_sound(x, 0)


def check_chord(p, check, panel):
    base = panel.lit_keys()
    at = p.send(note_on(48, 100), note_on(52, 100), note_on(55, 100))
    lit = pf.until(lambda: panel.lit_keys() > base + 50, 3)
    time.sleep(0.5)
    off = p.send(note_off(48), note_off(52), note_off(55))
    dark = pf.until(lambda: panel.lit_keys() <= base + 10, 3)
    chord = p.span(at + 4 * PERIOD, off)
    levels = [h.peak_level_db(chord, h.note_hz(n)) for n in (48, 52, 55)]
    check("the chord 48/52/55 gives its three pitches, each within 12 dB of the strongest",
          min(levels) > -12, ", ".join(f"{lv:.1f} dB" for lv in levels))
    check("MIDI notes light the on-screen keys and release them", lit and dark,
          f"lit {lit}, dark again {dark}")
    p.settle()


def check_velocity_and_pedal(p, check, trial):
    soft = trial(lambda: h.rms(measure_note(p, 48, 30, 0.3)[1]))
    loud = trial(lambda: h.rms(measure_note(p, 48, 120, 0.3)[1]))
    check("velocity 30 is quieter than velocity 120", 0 < soft < loud,
          f"RMS {soft:.4f} against {loud:.4f}")

    def sustain():
        p.send((0xB0, 64, 127))
        at = p.send(note_on(50, 100))
        time.sleep(0.2)
        off = p.send(note_off(50))
        time.sleep(0.4)
        up = p.send((0xB0, 64, 0))
        time.sleep(0.3)
        x = p.span(at, up + h.RATE // 4)
        held = x[off - at + RELEASE + PERIOD: up - at]
        end = last_sound(x, up - at)
        return h.rms(held), None if end is None else end - (up - at)
    held_rms, end = trial(sustain)
    check("the sustain pedal holds a released note", held_rms > 0.01, f"RMS {held_rms:.4f}")
    check("and the pedal's release ends it within its release",
          end is not None and end <= RELEASE + 2 * PERIOD, f"last sound {end} frames after")


def check_shared_note(p, check, panel, performer, trial):
    """A note that MIDI and the letter key Q (note 48) hold at once ends when either lets go,
    and nothing stays lit or sounding when both have."""
    base = panel.lit_keys()
    performer.focus()

    def midi_lets_go():
        performer.keys_down(["a"])
        time.sleep(0.3)
        p.send(note_on(48, 100))
        time.sleep(0.3)
        off = p.send(note_off(48))
        time.sleep(0.3)
        end = last_sound_after(p, off, 0.2)
        performer.keys_up(["a"])
        p.settle()
        return end
    end = trial(midi_lets_go)
    check("a note held by a letter key and by MIDI ends with MIDI's note-off",
          end is not None and end <= RELEASE + 2 * PERIOD, f"last sound {end} frames after")

    def key_lets_go():
        p.send(note_on(48, 100))
        time.sleep(0.3)
        performer.keys_down(["a"])
        time.sleep(0.3)
        performer.keys_up(["a"])
        time.sleep(0.4)
        quiet_from = p.now()
        off = p.send(note_off(48))
        return last_sound(p.span(quiet_from - h.RATE // 10, off + h.RATE // 4), 0) is None
    silent = trial(key_lets_go)
    dark = pf.until(lambda: panel.lit_keys() <= base + 10, 3)
    check("and with the letter key's release when that comes first; MIDI's later note-off "
          "changes nothing and no key stays lit", silent and dark,
          f"silent {silent}, keys dark {dark}")
    p.settle()


def check_unplug(p, check, panel):
    """A sender that goes away with notes held leaves nothing sounding or lit."""
    base = panel.lit_keys()
    p.send(note_on(50, 100), note_on(53, 100))
    lit = pf.until(lambda: panel.lit_keys() > base + 50, 3)
    time.sleep(0.2)
    gone = p.unplug()
    time.sleep(0.5)
    end = last_sound_after(p, gone, 0.4)
    dark = pf.until(lambda: panel.lit_keys() <= base + 10, 3)
    p.plug()
    check("unplugging the keyboard with two notes held ends them within their release and "
          "darkens their keys", lit and quiet_enough(end, RELEASE + 4 * PERIOD) and dark,
          f"lit {lit}; last sound {end} frames after; dark {dark}")
    p.settle()


def check_storm(p, check, app, panel, rng):
    rss_before = pf.rss_mb(app.pid)
    began = time.monotonic()
    for _ in range(2000 // 8):
        p.pending.extend(
            (bytes((rng.choice((0x80, 0x90)) | rng.randrange(16), rng.randrange(128),
                    rng.randrange(128))), rng.randrange(PERIOD)) for _ in range(8))
        time.sleep(0.9 / 250)
    stop = p.send(ALL_NOTES_OFF)
    spent = time.monotonic() - began
    time.sleep(1.0)
    end = last_sound_after(p, stop, 1.0)
    check("2,000 note messages then all notes off leave silence within 0.5 s",
          spent <= 1.2 and quiet_enough(end, h.RATE // 2),
          f"sent in {spent:.2f} s; last sound {end} frames after all notes off")
    answered = pf.Performer(panel.env, panel, rng).answers()
    check("the window answers after the storm", answered is not None,
          f"a letter key lit and went dark in {answered:.2f} s" if answered else "no answer")
    time.sleep(1.0)
    rss_after = pf.rss_mb(app.pid)
    check("memory unchanged by the storm (within 2 MB)", rss_after - rss_before < 2,
          f"{rss_before:.1f} MB, then {rss_after:.1f} MB")


def check_close(p, check, app, screen, wid):
    """Closing the window with notes held ends the program promptly and takes its MIDI port."""
    p.send(note_on(48, 100), note_on(55, 100))
    time.sleep(0.3)
    screen.ask_to_close(wid)
    asked = time.monotonic()
    try:
        status = app.wait(3.0)
    except subprocess.TimeoutExpired:
        status = None
    left = [q.name for q in p.client.get_ports("brimvale")]
    check("closing the window with MIDI notes held ends the program within 3 s with status 0 "
          "and takes its JACK ports", status == 0 and not left,
          f"status {status} after {time.monotonic() - asked:.2f} s; ports left {left}")


def run_checks(args, check):
    with contextlib.ExitStack() as stack:
        server = stack.enter_context(h.JackServer(args.out, "midi-test", PERIOD))
        d = stack.enter_context(h.Desktop(logdir=args.out))
        d.env.update(server.env)
        app = d.start([args.brimvale, "--audio", "jack", "--buffer", str(PERIOD)],
                      "brimvale.log")
        wid = h.find_window(d.env, "Brimvale")
        p = stack.enter_context(Player(server))
        out, midi_in = p.connect()
        log(f"JACK server {server.name}; recording {out}; playing into {midi_in}")
        check("the MIDI port's client name starts with brimvale",
              midi_in.startswith("brimvale"), midi_in)
        screen = h.Screen(d.display)
        stack.callback(screen.close)
        panel = pf.Panel(d.env, screen, wid)
        rng = random.Random(17)
        performer = pf.Performer(d.env, panel, rng)
        trial = Trials(p)
        time.sleep(0.5)

        check_note(p, check, trial)
        check_chord(p, check, panel)
        check_velocity_and_pedal(p, check, trial)
        check_shared_note(p, check, panel, performer, trial)
        check_unplug(p, check, panel)
        check_storm(p, check, app, panel, rng)
        check("the program still runs", app.poll() is None)
        check_close(p, check, app, screen, wid)
        log(f"{p.xruns} xruns during the run")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--brimvale", required=True, help="the program to test")
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "midi-jack-out"),
                        help="folder for the logs")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    check = Checks()
    began = time.monotonic()
    try:
        run_checks(args, check)
    except (h.HarnessError, subprocess.SubprocessError, OSError, jack.JackError) as e:
        check("the run completes", False, f"{type(e).__name__}: {e}")
    print(f"midi-jack: {check.passed} passed, {len(check.failed)} failed "
          f"in {time.monotonic() - began:.0f} s", flush=True)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
