#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the end-to-end harness itself: its measurements on signals and pictures whose answer is
known, and its private sound server, whose virtual microphone and speaker must carry sound to
their own monitors only."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402


def organ(hz, seconds, rate=h.RATE):
    """A tone with odd harmonics, like the default carrier."""
    t = np.arange(int(seconds * rate)) / rate
    a = 2 * np.pi * hz * t
    return 0.4 * (np.sin(a) + 0.3 * np.sin(3 * a) + 0.2 * np.sin(5 * a) + 0.1 * np.sin(7 * a))


class SignalMeasurements(unittest.TestCase):
    def test_strongest_peak_tells_neighbouring_notes_apart(self):
        for note in (48, 49, 60):
            freq, prominence = h.strongest_peak(organ(h.note_hz(note), 0.8), 40, 4000)
            self.assertAlmostEqual(freq, h.note_hz(note), delta=0.5, msg=f"note {note}")
            self.assertGreater(prominence, 30)
        noise = np.random.default_rng(1).normal(0, 0.1, h.RATE)
        self.assertLess(h.strongest_peak(noise, 40, 4000)[1], 30)

    def test_peak_level_finds_each_note_of_a_chord_and_not_a_missing_one(self):
        chord = sum(organ(h.note_hz(n), 1.0) for n in (48, 52, 55)) / np.sqrt(3)
        for n in (48, 52, 55):
            self.assertGreater(h.peak_level_db(chord, h.note_hz(n)), -3, f"note {n}")
        self.assertLess(h.peak_level_db(chord, h.note_hz(50)), -40)

    def test_gaps_are_found_with_their_length_and_a_whole_tone_has_none(self):
        tone = organ(h.note_hz(48), 1.0)
        self.assertEqual(h.gaps(tone), [])
        broken = tone.copy()
        broken[10000:10000 + 441] = 0  # a 10 ms dropout
        broken[30000:30000 + 40] = 0  # shorter than 2 ms: not counted
        self.assertEqual(h.gaps(broken), [(10000, 441)])

    def test_loudest_period_is_the_rms_of_the_loudest_stretch(self):
        x = np.concatenate([np.full(10000, 0.1), np.full(4096, -0.5), np.zeros(10000)])
        self.assertAlmostEqual(h.loudest_period(x), 0.5)
        self.assertAlmostEqual(h.loudest_period(organ(300, 0.5)), h.rms(organ(300, 0.5)),
                               delta=0.01)

    def test_onset_and_silence(self):
        x = np.concatenate([np.zeros(5000), organ(200, 0.2)])
        self.assertAlmostEqual(h.onset(x, 0, 0.01), 5000, delta=44)
        self.assertIsNone(h.onset(np.zeros(5000), 0, 0.01))
        self.assertEqual(h.rms(np.zeros(100)), 0)

    def test_best_lag_finds_a_delayed_copy_of_an_envelope_and_not_an_unrelated_one(self):
        rng = np.random.default_rng(2)
        contour = np.repeat(rng.uniform(0, 1, 60), 441 * 5)  # steps every 50 ms
        speech = contour * rng.normal(0, 0.3, len(contour))
        delayed = np.concatenate([np.zeros(int(0.12 * h.RATE)), speech])[: len(speech)]
        lag, r = h.best_lag(h.envelope(speech), h.envelope(delayed), 50)
        self.assertEqual(lag, 12)
        self.assertGreater(r, 0.9)
        other = np.repeat(rng.uniform(0, 1, 60), 441 * 5) * rng.normal(0, 0.3, len(contour))
        self.assertLess(h.best_lag(h.envelope(speech), h.envelope(other), 50)[1], 0.6)


def meter_share(level):
    """The share of the bar that an RMS level fills on the meter's decibel scale."""
    if level <= 0:
        return 0.0
    return min(max((20 * np.log10(level) - h.METER_FLOOR_DB) / -h.METER_FLOOR_DB, 0.0), 1.0)


def meter_picture(level, height=150, width=20):
    """A meter as the panel draws it (clip light, a gap, then the bar with a tick every 12 dB),
    on a light window with a dark scope-like box beside."""
    img = np.full((height + 40, 120, 3), 239, dtype=np.uint8)
    img[10: 10 + height, 60:110] = 0  # a dark box without ticks
    box = np.zeros((height, width, 3), dtype=np.uint8)
    light = max(1, height // 25)
    box[:light, 2: width - 2] = (70, 0, 0)
    rows = height - light - 1

    def row_at(share):
        return height - int(round(share * rows))
    for db in (-12, -24, -36, -48):
        box[row_at(meter_share(10 ** (db / 20)))] = 40
    top = row_at(meter_share(level))
    for i in range(top, height):
        d = (height - i) / rows
        colour = (220, 0, 0) if d > 0.9 else (220, 220, 0) if d > 0.7 else (0, 200, 0)
        box[i, 2: width - 2] = colour
    img[20: 20 + height, 30: 30 + width] = box
    return img


class PictureMeasurements(unittest.TestCase):
    def test_silent_meter_is_found_and_its_fill_read_at_several_levels(self):
        meter = h.find_meter(meter_picture(0.0))
        self.assertIsNotNone(meter)
        self.assertEqual((meter[0], meter[2], meter[3]), (30, 49, 169))
        for level in (0.0, 0.01, 0.1, 0.5, 0.9, 1.5):
            self.assertAlmostEqual(h.meter_fill(meter_picture(level), meter), meter_share(level),
                                   delta=0.015, msg=f"level {level}")
        self.assertIsNone(h.find_meter(np.full((100, 100, 3), 239, dtype=np.uint8)))

    def test_dials_and_pointer_angles(self):
        img = np.full((100, 200, 3), 239, dtype=np.uint8)
        yy, xx = np.mgrid[0:100, 0:200]
        for cx, angle in ((50, 225.0), (140, -45.0)):
            img[(xx - cx) ** 2 + (yy - 50) ** 2 <= 23 ** 2] = 60
            for r in np.linspace(0, 16, 40):
                a = np.radians(angle)
                img[int(round(50 - r * np.sin(a))), int(round(cx + r * np.cos(a)))] = (
                    100, 200, 255)
        img[10:90, 95:99] = 60  # a slider's track: not a dial
        dials = h.find_dials(img)
        self.assertEqual([round(d["cx"]) for d in dials], [50, 140])
        self.assertLess(h.angle_apart(h.pointer_angle(img, dials[0]), 225), 5)
        self.assertLess(h.angle_apart(h.pointer_angle(img, dials[1]), -45), 5)
        self.assertAlmostEqual(h.angle_apart(350, 10), 20)


class SoundServer(unittest.TestCase):
    """The virtual microphone and speaker, with stand-in players for the program."""

    def test_each_sink_reaches_its_own_monitor_and_the_clock_maps_to_positions(self):
        with h.Desktop() as d:
            speaker = d.record(f"{h.SPEAKER}.monitor")
            mic = d.record(f"{h.MICROPHONE}.monitor")
            speaker.wait_flowing()
            mic.wait_flowing()
            self.assertEqual(sorted(o["source"] for o in d.source_outputs()),
                             ["mic.monitor", "speaker.monitor"])
            self.assertIn("Default Source: mic.monitor", d.pactl("info"))

            speech = d.path("speech.wav")
            seconds = h.make_speech(speech, ["one two three"], gap_s=0.3)
            tone = d.path("tone.wav")
            h.save_wav(tone, organ(h.note_hz(57), 0.5))
            t_speech = time.monotonic()
            d.play(speech).wait(10)
            t_tone = time.monotonic()
            d.play(tone, sink=h.SPEAKER).wait(10)
            t_tone_end = time.monotonic()
            time.sleep(0.3)
            speaker.stop()
            mic.stop()

            heard = mic.samples()
            played = speaker.samples()
            during_speech = slice(mic.index_at(t_speech), mic.index_at(t_speech + seconds))
            self.assertGreater(h.rms(heard[during_speech]), 0.01)
            self.assertEqual(h.rms(played[speaker.index_at(t_speech):
                                          speaker.index_at(t_tone)]), 0.0)
            # The clock maps the tone between the start and the end of its player.
            start = speaker.index_at(t_tone)
            begins = h.onset(played, start, 0.01)
            self.assertIsNotNone(begins)
            self.assertLess(begins, speaker.index_at(t_tone_end))
            self.assertGreater(h.rms(played[begins: speaker.index_at(t_tone_end)]), 0.1)
            tone_part = played[begins + 2000: begins + 20000]
            self.assertAlmostEqual(h.strongest_peak(tone_part, 40, 4000)[0], 220.0, delta=0.5)
            self.assertEqual(h.gaps(tone_part), [])
            self.assertEqual(h.rms(heard[mic.index_at(t_tone) + 2000:]), 0.0)


class PrivateJackServer(unittest.TestCase):
    def test_comes_up_after_eight_servers_were_killed(self):
        """Killed servers keep their places in JACK's table of eight; a run that killed eight
        (a test stopped by its time limit, say) must not keep every later one from starting."""
        if any(h._running_jack_servers()):
            self.skipTest("a JACK server runs here; its table is not the harness's to clear")
        with tempfile.TemporaryDirectory() as logdir:
            # Each killed in a process of its own: a client library that saw its server die
            # does not reach the next one.
            for i in range(8):
                name = f"brimvale-killed{i}-{os.getpid()}"
                env = dict(os.environ, JACK_NO_AUDIO_RESERVATION="1")
                server = subprocess.Popen(["jackd", "-n", name, "-d", "dummy", "-p", "128"],
                                          env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                subprocess.run(["jack_wait", "-s", name, "-w", "-t", "10"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                server.kill()
                server.wait()
            with h.JackServer(logdir, "after", 128) as server:
                import jack
                client = jack.Client("check", servername=server.name, no_start_server=True)
                self.assertEqual(client.samplerate, h.RATE)
                client.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
