#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How well the vocoded output follows the voice, and how loud it is, for sound options.

Speech from espeak-ng (English and German, scaled to peak at -6 dBFS) is vocoded by
brimvale-render on a held organ chord (the instrument's default timbre). The speech score is the
mean over the 1/3-octave bands from 250 Hz to 8 kHz of the Pearson r between the voice's and the
output's band levels, at the one lag from 0 to 100 ms that suits all bands best.

A band's level is the mean power, in dB, of the signal through that band's filter (a
third-order Butterworth band-pass, the usual 1/3-octave filter, applied without phase in the
frequency domain) over consecutive 10 ms frames, floored 60 dB below the band's peak. Frames
start at whole multiples of 10 ms of time, not of a rounded hop, because the voice (22050 Hz)
and the output (44100 Hz) have different rates: a hop of 220 samples against 441 drifts by
15 ms over the recording, and then even the voice scores only 0.93 against itself. The first row
of the score table is that check: the voice itself, resampled to the output's rate.

The patches table renders every factory patch (brimvale-render --patch, at voice mix 1) on a
held three-note chord and gives its RMS against Init's plain carrier on the same chord, its
peak and its speech score, both voices taken together.

usage: bench/speech_score.py BUILD_DIR [--table score|level|patches] [-- extra render flags]
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

TEXTS = {
    "en": "She sells sea shells by the sea shore. The quick brown fox jumps over the lazy dog, "
          "six stiff thistle sticks.",
    "de": "Zwischen zwei Zwetschgenzweigen sitzen zwei zwitschernde Schwalben. "
          "Fischers Fritz fischt frische Fische.",
}
CHORD = "0:48,52,55,60"
TRIAD = "0:48,52,55"


def read_wav(path):
    """Mono 16-bit PCM or 32-bit float (what the renderer writes); the chunks read by hand, as
    Python's wave module reads no float."""
    data = open(path, "rb").read()
    pos, fmt, rate, body = 12, None, 0, b""
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        chunk = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = int.from_bytes(chunk[0:2], "little")
            rate = int.from_bytes(chunk[4:8], "little")
            bits = int.from_bytes(chunk[14:16], "little")
        elif tag == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    if fmt == 3 and bits == 32:
        return rate, np.frombuffer(body, "<f4").astype(float)
    if bits == 16:
        return rate, np.frombuffer(body, "<i2").astype(float) / 32768
    raise ValueError(f"{path}: format {fmt}, {bits} bits")


def write_wav16(path, rate, x):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((np.clip(x, -1, 1) * 32767).astype("<i2").tobytes())


def speech(tmp, lang):
    raw = os.path.join(tmp, f"{lang}_raw.wav")
    subprocess.run(["espeak-ng", "-v", lang, "-w", raw, TEXTS[lang]], check=True)
    rate, x = read_wav(raw)
    x = x * (10 ** (-6 / 20) / np.max(np.abs(x)))
    path = os.path.join(tmp, f"{lang}.wav")
    write_wav16(path, rate, x)
    return path, rate, x


CENTRES = 1000 * 2.0 ** (np.arange(-6, 10) / 3)  # 250 Hz .. 8 kHz
FRAME_SECONDS = 0.01


def band_levels(rate, x):
    """dB levels (frames x bands) of the 1/3-octave bands 250 Hz..8 kHz over 10 ms frames."""
    spectrum = np.fft.rfft(x)
    freqs = np.maximum(np.fft.rfftfreq(len(x), 1 / rate), 1e-9)
    edges = np.round(np.arange(int(len(x) / rate / FRAME_SECONDS) + 1) * rate * FRAME_SECONDS)
    edges = edges.astype(int)
    levels = []
    for c in CENTRES:
        q = 1 / (2 ** (1 / 6) - 2 ** (-1 / 6))
        gain = 1 / np.sqrt(1 + (q * (freqs / c - c / freqs)) ** 6)
        power = np.fft.irfft(spectrum * gain, len(x)) ** 2
        sums = np.add.reduceat(power, edges[:-1])
        db = 10 * np.log10(sums / np.diff(edges) + 1e-20)
        levels.append(np.maximum(db, db.max() - 60))
    return np.array(levels).T


def score(mod_rate, mod, out_rate, out):
    a, b = band_levels(mod_rate, mod), band_levels(out_rate, out)
    best = -2.0
    for lag in range(0, 11):  # frames of 10 ms
        n = min(len(a), len(b) - lag)
        rs = []
        for j in range(a.shape[1]):
            x, y = a[:n, j], b[lag:lag + n, j]
            rs.append(0.0 if x.std() == 0 or y.std() == 0 else np.corrcoef(x, y)[0, 1])
        best = max(best, float(np.mean(rs)))
    return best


def resample(x, rate, to_rate):
    """x at to_rate, band-limited through the FFT."""
    n = int(round(len(x) * to_rate / rate))
    spectrum = np.fft.rfft(x)
    out = np.zeros(n // 2 + 1, complex)
    m = min(len(spectrum), len(out))
    out[:m] = spectrum[:m]
    return np.fft.irfft(out, n) * (n / len(x))


def render(build, voice, out, flags, chord=CHORD):
    cmd = [os.path.join(build, "src/render/brimvale-render"), "--voice", voice, "--notes", chord,
           "-o", out, "-q", "--tail", "0"] + flags
    subprocess.run(cmd, check=True)
    return read_wav(out)


def rms_db(x):
    return 20 * np.log10(np.sqrt(np.mean(x ** 2)) + 1e-20)


def factory_patches(build):
    """(slug, name) of each factory patch, in the bank's order."""
    listing = subprocess.run([os.path.join(build, "src/render/brimvale-render"),
                              "--list-patches"], check=True, capture_output=True, text=True)
    rows = []
    for line in listing.stdout.splitlines():
        _, slug, rest = line.split("  ", 2)
        rows.append((slug, rest.split(": ", 1)[0]))
    return rows


def patches_table(build, voices, out, extra):
    def measure(flags):
        ys = [(rate, x, render(build, path, out, flags + extra, TRIAD)[1])
              for path, rate, x in voices.values()]
        level = rms_db(np.concatenate([y for _, _, y in ys]))
        peak = max(np.max(np.abs(y)) for _, _, y in ys)
        return level, peak, np.mean([score(rate, x, 44100, y) for rate, x, y in ys])

    carrier, _, _ = measure(["--patch", "init", "--mix", "0"])
    clarity = measure(["--clarity"])[2]
    print(f"Init's plain carrier: {carrier:.1f} dB RMS; the Clarity set scores {clarity:.3f}")
    print()
    print("| patch | RMS | against Init's carrier | peak | speech score |")
    print("|---|---|---|---|---|")
    for slug, name in factory_patches(build):
        level, peak, sc = measure(["--patch", slug, "--mix", "1"])
        print(f"| {name} | {level:.1f} dB | {level - carrier:+.1f} dB | {peak:.2f} | {sc:.3f} |")


def main():
    args = sys.argv[1:]
    extra = args[args.index("--") + 1:] if "--" in args else []
    args = args[:args.index("--")] if "--" in args else args
    build = args[0]
    table = args[args.index("--table") + 1] if "--table" in args else "score"
    with tempfile.TemporaryDirectory() as tmp:
        voices = {lang: speech(tmp, lang) for lang in TEXTS}
        out = os.path.join(tmp, "out.wav")
        if table == "patches":
            patches_table(build, voices, out, extra)
        elif table == "score":
            print("| bands | " + " | ".join(voices) + " | mean |")
            print("|---|" + "---|" * (len(voices) + 1))
            row = [score(rate, x, 44100, resample(x, rate, 44100))
                   for path, rate, x in voices.values()]
            print("| voice itself | " + " | ".join(f"{r:.3f}" for r in row) +
                  f" | {np.mean(row):.3f} |")
            for bands in (8, 16):
                row = []
                for lang, (path, rate, x) in voices.items():
                    orate, y = render(build, path, out, ["--bands", str(bands)] + extra)
                    row.append(score(rate, x, orate, y))
                print(f"| {bands} | " + " | ".join(f"{r:.3f}" for r in row) +
                      f" | {np.mean(row):.3f} |")
        else:
            print("| bands | " + " | ".join(f"{lang} RMS dB | {lang} peak" for lang in voices) +
                  " |")
            print("|---|" + "---|---|" * len(voices))
            for name, flags in [(str(b), ["--bands", str(b)]) for b in (4, 8, 16, 32)] + \
                    [("mix 0", ["--mix", "0"])]:
                cells = []
                for path, rate, x in voices.values():
                    _, y = render(build, path, out, flags + extra)
                    cells.append(f"{rms_db(y):.1f} | {np.max(np.abs(y)):.3f}")
                print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
