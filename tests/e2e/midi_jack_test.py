"""MIDI keyboard input end to end under JACK: a private JACK server (dummy backend, 128-frame
periods) started and stopped here, the real program on it with --audio jack --buffer 128, and
this test as a JACK client that plays MIDI into the program's midi_in port and records its
output on JACK's own frame clock. Checks a note's pitch and onset, a chord, velocity, note-off,
the sustain pedal, and a storm of notes ended by all notes off; the window's keys light for MIDI
notes, and the window still answers after the storm.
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

PERIOD = 128
RELEASE = 2205
# Sound above this (an organ note at velocity 100 peaks near 0.5) counts as sounding; the
# silence after a release is 0 exactly.
SOUNDING = 1e-3


class JackServer(contextlib.ExitStack):
    """jackd on the dummy backend under a private name; the environment that reaches it."""

    def __init__(self, logdir):
        super().__init__()
        self.name = f"brimvale-midi-test-{os.getpid()}"
        self.env = {"JACK_DEFAULT_SERVER": self.name, "JACK_NO_START_SERVER": "1",
                    "JACK_NO_AUDIO_RESERVATION": "1"}
        self.logdir = logdir

    def __enter__(self):
        super().__enter__()
        env = dict(os.environ, **self.env)
        log_file = self.enter_context(open(os.path.join(self.logdir, "jackd.log"), "w"))
        proc = subprocess.Popen(["jackd", "-n", self.name, "-d", "dummy", "-r", str(h.RATE),
                                 "-p", str(PERIOD)], env=env, stdout=log_file,
                                stderr=subprocess.STDOUT)
        self.callback(h._stop, proc)

        def up():
            if proc.poll() is not None:
                raise h.HarnessError("jackd exited; see jackd.log")
            try:
                jack.Client("probe", servername=self.name, no_start_server=True).close()
                return True
            except jack.JackError:
                return False
        h._wait_until(up, 15, "the JACK server")
        return self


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
        """Joins the program's output to the recorder and the player to its midi_in."""
        def ports():
            outs = [p for p in self.client.get_ports("brimvale", is_audio=True, is_output=True)]
            ins = [p for p in self.client.get_ports("brimvale.*:midi_in", is_midi=True,
                                                    is_input=True)]
            return (outs, ins) if outs and ins else None
        outs, ins = h._wait_until(ports, timeout, "the program's JACK ports")
        for p in outs:
            self.client.connect(p, self.rec)
        self.client.connect(self.keys, ins[0])
        return [p.name for p in outs], ins[0].name

    def send(self, *messages, offset=77):
        """Plays messages (bytes each) in one cycle at `offset`; returns their JACK frame as an
        index into the recording."""
        before = len(self.sent)
        for m in messages:
            self.pending.append((bytes(m), offset))
        h._wait_until(lambda: len(self.sent) >= before + len(messages), 5, "the cycle")
        return self.sent[before] - self.first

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


def run_checks(args, check):
    with contextlib.ExitStack() as stack:
        server = stack.enter_context(JackServer(args.out))
        d = stack.enter_context(h.Desktop(logdir=args.out))
        d.env.update(server.env)
        app = d.start([args.brimvale, "--audio", "jack", "--buffer", str(PERIOD)],
                      "brimvale.log")
        wid = h.find_window(d.env, "Brimvale")
        p = stack.enter_context(Player(server))
        outs, midi_in = p.connect()
        log(f"JACK server {server.name}; recording {', '.join(outs)}; playing into {midi_in}")
        check("the MIDI port's client name starts with brimvale",
              midi_in.startswith("brimvale"), midi_in)
        screen = h.Screen(d.display)
        stack.callback(screen.close)
        panel = pf.Panel(d.env, screen, wid)
        trial = Trials(p)
        time.sleep(0.5)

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

        rss_before = pf.rss_mb(app.pid)
        rng = random.Random(17)
        began = time.monotonic()
        for _ in range(2000 // 8):
            p.pending.extend(
                (bytes((rng.choice((0x80, 0x90)) | rng.randrange(16), rng.randrange(128),
                        rng.randrange(128))), rng.randrange(PERIOD)) for _ in range(8))
            time.sleep(0.9 / 250)
        stop = p.send(ALL_NOTES_OFF)
        spent = time.monotonic() - began
        time.sleep(1.0)
        x = p.span(stop, stop + h.RATE)
        end = last_sound(x, 0)
        check("2,000 note messages then all notes off leave silence within 0.5 s",
              end is not None and end <= h.RATE // 2,
              f"sent in {spent:.2f} s; last sound {end} frames after all notes off")
        check("the window answers after the storm",
              pf.Performer(d.env, panel, rng).answers() is not None)
        rss_after = pf.rss_mb(app.pid)
        check("memory unchanged by the storm (within 2 MB)", rss_after - rss_before < 2,
              f"{rss_before:.1f} MB, then {rss_after:.1f} MB")
        check("the program still runs", app.poll() is None)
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
