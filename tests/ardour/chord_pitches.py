#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that a 16-bit WAV export holds the chord's pitches: each of the notes given (MIDI
numbers) stands at least MARGIN dB above every other semitone between them, measured at their
fundamentals. Exits 1, with the levels, when it does not."""
import math
import struct
import sys
import wave

MARGIN_DB = 20


def samples(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2:
            sys.exit(f"{path}: not 16-bit")
        channels, rate = w.getnchannels(), w.getframerate()
        data = w.readframes(w.getnframes())
    values = struct.unpack(f"<{len(data) // 2}h", data)
    mono = [sum(values[i:i + channels]) / channels / 32768 for i in range(0, len(values), channels)]
    return mono, rate


def level_db(x, rate, freq):
    """Goertzel power at freq over a Hann window, in dB."""
    w = 2 * math.pi * freq / rate
    coeff = 2 * math.cos(w)
    s1 = s2 = 0.0
    n = len(x)
    for i, v in enumerate(x):
        s0 = v * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) + coeff * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return 10 * math.log10(max(power, 1e-30))


def main():
    path, notes = sys.argv[1], [int(n) for n in sys.argv[2:]]
    x, rate = samples(path)
    # The middle of the export: past the attack, before the release.
    x = x[len(x) // 4: len(x) * 3 // 4]
    if max(abs(v) for v in x) < 1e-3:
        sys.exit(f"{path}: silent")
    freq = lambda n: 440 * 2 ** ((n - 69) / 12)
    levels = {n: level_db(x, rate, freq(n)) for n in range(min(notes), max(notes) + 1)}
    weakest = min(levels[n] for n in notes)
    others = max(levels[n] for n in levels if n not in notes)
    for n, db in levels.items():
        print(f"note {n} ({freq(n):.1f} Hz): {db:.1f} dB{' (chord)' if n in notes else ''}")
    if weakest - others < MARGIN_DB:
        sys.exit(f"the chord stands {weakest - others:.1f} dB above the other semitones, "
                 f"less than {MARGIN_DB}")
    print(f"the chord stands {weakest - others:.1f} dB above the other semitones")


main()
