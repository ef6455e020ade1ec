#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Records a take the way a person would, on a private X display and sound server: Ctrl+R, a
note and a chord from the computer keyboard, Ctrl+R again, then Ctrl+Q with a second take
running, which must still leave a whole file. The first take must equal what the virtual
speaker received, allowing for the sound server's delay; the remembered settings file must
exist afterwards.

Exit status 0 when every check passes.
"""

import argparse
import glob
import os
import struct
import sys
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import numpy as np  # noqa: E402


def read_float_wav(path):
    """The samples of a mono 32-bit float WAV, and whether its chunk lengths are the file's."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None, False
    whole = struct.unpack_from("<I", data, 4)[0] == len(data) - 8
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8: pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            whole = whole and size == len(data) - pos - 8
            samples = np.frombuffer(body[: len(body) // 4 * 4], dtype="<f4").astype(np.float64)
        pos += 8 + size + (size & 1)
    if fmt is None or fmt[0] != 3 or fmt[1] != 1 or fmt[2] != h.RATE:
        return None, False
    return samples, whole


def delay_of(part, whole):
    """The offset in `whole` at which `part` fits best, by cross-correlation."""
    n = 1 << int(np.ceil(np.log2(len(whole) + len(part))))
    c = np.fft.irfft(np.fft.rfft(whole, n) * np.conj(np.fft.rfft(part, n)), n)
    return int(np.argmax(c[: len(whole)]))


def run(args, failures):
    def check(name, ok, detail=""):
        print(f"{'PASS' if ok else 'FAIL'} {name}" + (f": {detail}" if detail else ""),
              flush=True)
        if not ok:
            failures.append(name)

    os.makedirs(args.out, exist_ok=True)
    with h.Desktop(logdir=args.out) as d:
        speaker = d.record(f"{h.SPEAKER}.monitor")
        speaker.wait_flowing()
        app = d.start([args.brimvale], "brimvale.log")
        wid = h.find_window(d.env, "Brimvale")
        h.xdotool(d.env, "windowfocus", "--sync", wid)
        time.sleep(1.0)
        music = os.path.join(d.path("home"), "Music")

        h.xdotool(d.env, "key", "ctrl+r")
        time.sleep(0.3)
        for keys in (["a"], ["d", "t", "g"]):
            h.xdotool(d.env, "keydown", *keys)
            time.sleep(0.8)
            h.xdotool(d.env, "keyup", *keys)
            time.sleep(0.3)
        h.xdotool(d.env, "key", "ctrl+r")
        time.sleep(0.5)
        takes = sorted(glob.glob(os.path.join(music, "Brimvale *.wav")))
        check("Ctrl+R twice leaves one take in ~/Music, named by date and time",
              len(takes) == 1, f"{takes}")

        time.sleep(1.1)  # the next take's name is a second later
        h.xdotool(d.env, "key", "ctrl+r")
        time.sleep(0.5)
        h.xdotool(d.env, "key", "ctrl+q")
        try:
            status = app.wait(5.0)
        except Exception:
            status = None
        check("Ctrl+Q ends the program with status 0 while it records", status == 0,
              f"status {status}")
        time.sleep(0.3)
        speaker.stop()
        heard = speaker.samples()
        all_takes = sorted(glob.glob(os.path.join(music, "Brimvale *.wav")))
        check("quitting finished the second take", len(all_takes) == 2, f"{all_takes}")
        for path in all_takes:
            samples, whole = read_float_wav(path)
            check(f"{os.path.basename(path)} is a whole 32-bit float mono WAV at 44100 Hz",
                  samples is not None and whole and len(samples) > 0)
        check("the settings are remembered in ~/.config/brimvale/brimvale.conf",
              os.path.isfile(os.path.join(d.path("config"), "brimvale", "brimvale.conf")))
        if not takes:
            return
        take, _ = read_float_wav(takes[0])
        if take is None or len(take) < h.RATE:
            got = 0 if take is None else len(take)
            check("the first take holds over a second", False, f"{got} samples")
            return
        at = delay_of(take, heard)
        part = heard[at: at + len(take)]
        if len(part) < len(take):
            check("the speaker received the whole take", False, f"{len(part)} of {len(take)}")
            return
        loud = np.sqrt(np.mean(take ** 2))
        diff = np.sqrt(np.mean((part - take) ** 2))
        check("the take holds sound", loud > 0.01, f"RMS {loud:.4f}")
        # The sound server passes float samples through at the same rate: what differs is its
        # own rounding, far below the sound.
        check("the take equals what the speaker received, after its delay",
              diff < 0.01 * loud, f"RMS difference {diff:.2e} against {loud:.4f}, delay {at}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--brimvale", required=True, help="the program to test")
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "e2e-record-out"),
                        help="folder for the logs")
    args = parser.parse_args()
    failures = []
    run(args, failures)
    print(f"{len(failures)} failed" if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
