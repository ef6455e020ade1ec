# SPDX-License-Identifier: GPL-3.0-or-later
"""The LV2 plugin's own panel inside a real host: jalv.gtk3 (or jalv.qt5, a host on Qt 5 that
wraps the Qt 6 panel's X window) loads the plugin and its UI from the build tree on a private
JACK server (dummy backend) under a private Xvfb. Checks that the panel is embedded in jalv's
window, that a knob dragged in the panel changes the port's value (read back from jalv.gtk3's
saved state, and heard: a note silent before the drag sounds after it), that a click on a piano
key of the panel sounds at that key's pitch on the plugin's output and ends on release, and that
the plugin still plays a MIDI note afterwards. jalv 1.6.6 has no way to close and reopen a
plugin's UI within one run, so that is not tried here.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from e2e_test import Checks, log  # noqa: E402
from midi_jack_test import PERIOD, Player, note_off, note_on  # noqa: E402

import numpy as np  # noqa: E402

URI = "https://brimvale.org/lv2/brimvale"
WHITE = (255, 255, 255)
# Semitones above C of the white keys of one octave.
WHITE_STEPS = (0, 2, 4, 5, 7, 9, 11)
LOWEST_NOTE = 48  # the panel's lowest key at start, C3
SOUNDING = 1e-3
# Each host's options: jalv.gtk3 names its JACK client as asked and prints its controls;
# jalv.qt5 1.6.6 reads no options, names its client after the plugin and prints them anyway.
HOSTS = {
    "jalv.gtk3": ["--jack-name", "brimvale", "--exact-jack-name", "--print-controls"],
    "jalv.qt5": [],
}


class XOnly(h.Desktop):
    """The desktop's X server without its sound server: the sound goes through JACK."""

    def _start_sound(self):
        pass


class Jalv:
    """jalv.gtk3 with the plugin, printing its control values to a log that is read as it grows."""

    def __init__(self, desktop, server, lv2_path, host):
        self.desktop, self.folder = desktop, desktop.logdir
        self.log_path = os.path.join(desktop.logdir, "jalv.log")
        env = dict(desktop.env, **server.env, LV2_PATH=os.path.abspath(lv2_path))
        self.log = open(self.log_path, "w")
        desktop.callback(self.log.close)
        self.proc = subprocess.Popen(
            [host, *HOSTS[host], URI], env=env, cwd=self.folder, stdout=self.log, stderr=subprocess.STDOUT)
        desktop.callback(h._stop, self.proc)

    def text(self):
        with open(self.log_path) as f:
            return f.read()

    def printed(self, symbol):
        """The values jalv has printed for a port (its start value first), in order."""
        return [float(v) for v in re.findall(rf"^{symbol} = (\S+)$", self.text(), re.M)]

    def alive(self):
        return self.proc.poll() is None

    def saved_values(self, screen, top, name):
        """Saves the plugin's state with jalv's File > Save into a folder `name` beside the log
        and returns the control values that jalv wrote there, by port symbol."""
        env = self.desktop.env
        x, y, _, _ = h.window_geometry(env, top)

        def menu_open():
            # The open File menu: its white rows over the panel's grey, below the menu bar.
            strip = screen.grab(x + 4, y + 30, 100, 30)
            return int(np.all(strip == WHITE, axis=2).sum()) > 1000

        def open_menu():
            if not menu_open():
                h.xdotool(env, "mousemove", "--sync", x + 18, y + 11)  # "File"
                h.xdotool(env, "click", 1)
            try:
                h._wait_until(menu_open, 3, "jalv's File menu", 0.1)
            except h.HarnessError:
                return False
            return True
        h._wait_until(open_menu, 20, "jalv's File menu", 0.1)
        h.xdotool(env, "mousemove", "--sync", x + 46, y + 37)  # "Save"
        h.xdotool(env, "click", 1)
        dialog = find_window(env, "Save State")
        # Typed as a person does (XTEST), which the dialog takes once it has the focus.
        h.xdotool(env, "windowfocus", "--sync", dialog)
        h.xdotool(env, "type", name)
        state = os.path.join(self.folder, name, "state.ttl")
        shutil.rmtree(os.path.dirname(state), ignore_errors=True)  # an earlier run's

        def written():
            # Return may first take the name's completion; press it until the dialog saves.
            if not os.path.exists(state):
                if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Save State"],
                                  env=env, capture_output=True).returncode == 0:
                    h.xdotool(env, "key", "Return")
                return None
            with open(state) as f:
                text = f.read()
            ports = re.findall(r'lv2:symbol "(\w+)"\s*;\s*pset:value (\S+?)\s*\]', text)
            return {symbol: float(value) for symbol, value in ports} or None
        values = h._wait_until(written, 15, f"jalv's {state}", 0.5)
        # jalv saves before it closes the dialog, which lies over the panel until then.
        h._wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "Save State"], env=env,
            capture_output=True).returncode != 0, 10, "the Save State dialog to close", 0.1)
        return values


def find_window(env, name, timeout=10):
    out = h._wait_until(lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", name], env=env, text=True,
        capture_output=True).stdout.split(), timeout, f"the window {name}", 0.1)
    return int(out[0])


def descendants(window):
    found = []
    for child in window.query_tree().children:
        found.append(child)
        found.extend(descendants(child))
    return found


def find_panel_window(display, jalv, timeout=30):
    """jalv's top-level window and the mapped panel window inside it: a descendant of another
    program class than jalv's, at least as large as the panel's smallest size."""
    from Xlib import X, display as xdisplay
    d = xdisplay.Display(display)
    pid_atom = d.intern_atom("_NET_WM_PID")

    def find():
        if not jalv.alive():
            raise h.HarnessError("jalv exited")
        for top in d.screen().root.query_tree().children:
            pid = top.get_full_property(pid_atom, X.AnyPropertyType)
            if pid is None or pid.value[0] != jalv.proc.pid:
                continue
            if top.get_attributes().map_state != X.IsViewable:
                continue
            for w in descendants(top):
                cls = w.get_wm_class()
                geo = w.get_geometry()
                if (cls and not cls[1].lower().startswith("jalv")
                        and w.get_attributes().map_state == X.IsViewable
                        and geo.width >= 300 and geo.height >= 200):
                    return top.id, w.id, cls
        return None

    try:
        return h._wait_until(find, timeout, "the plugin's panel inside jalv's window", 0.2)
    finally:
        d.close()


def white_keys(img):
    """The white keys of the panel's piano, left to right, as (x centre, y near the bottom) in
    the picture: the runs of pure white in a row a little above the piano's bottom edge."""
    height = img.shape[0]
    for y in range(height - 1, height // 2, -1):
        row = np.all(img[y] == WHITE, axis=1)
        if row.sum() > img.shape[1] // 3:
            break
    else:
        return []
    y -= 6
    row = np.all(img[y] == WHITE, axis=1).astype(np.int8)
    edges = np.flatnonzero(np.diff(np.concatenate(([0], row, [0]))))
    runs = [(a, b) for a, b in zip(edges[::2], edges[1::2]) if b - a >= 8]
    return [((a + b - 1) / 2, y) for a, b in runs]


def pitch_while(player, action, seconds=0.6, wait=10):
    """Does `action`, waits for the output to sound, records `seconds` of it and returns its
    strongest frequency and peak; (None, 0) when it stays silent."""
    start = player.now()
    action()
    try:
        h._wait_until(lambda: np.abs(player.audio[start:player.now()]).max(initial=0) > SOUNDING,
                      wait, "sound")
    except h.HarnessError:
        return None, 0.0
    # Past the attack, then a steady stretch.
    begin = player.now() + int(0.1 * h.RATE)
    end = begin + int(seconds * h.RATE)
    h._wait_until(lambda: player.now() > end, 10, "the recording")
    held = player.audio[begin:end]
    freq, _ = h.strongest_peak(held, 40, 4000)
    return freq, float(np.abs(held).max())


def run(args, check):
    os.makedirs(args.out, exist_ok=True)
    with XOnly(logdir=args.out) as desktop, h.JackServer(args.out, "jalv", PERIOD) as server:
        jalv = Jalv(desktop, server, args.lv2_path, args.host)
        try:
            top, panel_wid, cls = find_panel_window(desktop.display, jalv)
        except h.HarnessError as e:
            check("the plugin's panel is embedded in jalv's window", False,
                  f"{e}; jalv says: {jalv.text()[-600:]!r}")
            return
        check("the plugin's panel is embedded in jalv's window", top != panel_wid,
              f"panel window 0x{panel_wid:x} of class {cls[1]} inside jalv's 0x{top:x}")
        screen = h.Screen(desktop.display)
        desktop.callback(screen.close)
        geometry = h.window_geometry(desktop.env, panel_wid)
        to_screen = lambda px, py: (int(geometry[0] + px), int(geometry[1] + py))  # noqa: E731

        # The panel draws after it is mapped; wait for its knobs and piano to show.
        def parts():
            img = screen.grab(*geometry)
            dials = [d for d in h.find_dials(img) if d["cx"] > img.shape[1] / 2]
            keys = white_keys(img)
            return (dials, keys) if len(dials) == 2 and len(keys) >= 14 else None
        try:
            dials, keys = h._wait_until(parts, 20, "the panel's knobs and piano", 0.2)
        except h.HarnessError as e:
            check("jalv shows the panel's two knobs and its piano", False, str(e))
            return
        check("jalv shows the panel's two knobs and its piano", True,
              f"{len(dials)} knobs, {len(keys)} white keys")

        player = Player(server)
        desktop.callback(player.__exit__)
        client = player.client

        def joined():
            outs, ins = (client.get_ports(f"[Bb]rimvale:{p}") for p in ("out", "midi_in"))
            if not outs or not ins:
                return False
            client.connect(outs[0], player.rec)
            client.connect(player.keys, ins[0])
            return True
        h._wait_until(joined, 20, "the plugin's JACK ports", 0.2)

        # Fully vocoded with no voice, a note is silent until the voice mix comes down.
        freq, peak = pitch_while(player, lambda: player.send(note_on(57, 100)), wait=1.5)
        player.send(note_off(57))
        check("a MIDI note is silent at the start (voice mix 1, no voice)", freq is None,
              f"strongest at {freq} Hz, peak {peak:.3f}")

        # The voice mix starts at 1, which with no voice plays nothing: dragging its knob all the
        # way down (200 pixels sweep its range) must reach the plugin's port as jalv sees it.
        voice_mix = sorted(dials, key=lambda d: d["cx"])[1]
        x, y = to_screen(voice_mix["cx"], voice_mix["cy"])
        h.xdotool(desktop.env, "mousemove", "--sync", x, y)
        h.xdotool(desktop.env, "mousedown", 1)
        for step in range(1, 13):
            h.xdotool(desktop.env, "mousemove", x, y + 20 * step)
            time.sleep(0.02)
        h.xdotool(desktop.env, "mouseup", 1)
        start = jalv.printed("voice_mix")[:1]
        if args.host != "jalv.gtk3":
            log(f"{args.host}: the ports' values are not read back; the notes below show it")
        else:
            saved = jalv.saved_values(screen, top, "state-after-drag")
            check("a knob dragged down in the panel takes the plugin's voice_mix port from 1 to "
                  "0, as jalv's saved state reports, and leaves the volume at 0.7",
                  start == [1.0] and saved.get("voice_mix") == 0.0
                  and abs(saved.get("volume", 0) - 0.7) < 1e-6,
                  f"voice_mix {start} then {saved.get('voice_mix')}, volume "
                  f"{saved.get('volume')}")

        # Clicks on white keys: the lowest C, and the G and the C an octave above it.
        for index in (0, 4, 7):
            note = LOWEST_NOTE + 12 * (index // 7) + WHITE_STEPS[index % 7]
            kx, ky = to_screen(*keys[index])

            def click():
                h.xdotool(desktop.env, "mousemove", "--sync", kx, ky)
                h.xdotool(desktop.env, "mousedown", 1)
            freq, peak = pitch_while(player, click)
            h.xdotool(desktop.env, "mouseup", 1)
            released = player.now()
            try:
                # The note's release is 50 ms: the output falls silent soon after the key.
                h._wait_until(lambda: player.now() > released + 4410 and np.abs(
                    player.audio[player.now() - 4410:player.now()]).max() < SOUNDING, 5, "")
                silent = True
            except h.HarnessError:
                silent = False
            check(f"a click on white key {index} of the panel sounds note {note} "
                  f"({h.note_hz(note):.1f} Hz) on the plugin's output, "
                  "and letting go of it ends the note",
                  freq is not None and abs(freq - h.note_hz(note)) < 3.0 and silent,
                  f"strongest at {freq} Hz, peak {peak:.3f}, silent after release: {silent}")

        # Still running after the panel's work: a MIDI note from JACK sounds at its pitch.
        h.xdotool(desktop.env, "mousemove", *to_screen(geometry[2] // 2, 5))
        freq, peak = pitch_while(player, lambda: player.send(note_on(57, 100)))
        if args.screenshot:
            # With the note held, so that the scope and the piano show it.
            h.screenshot(desktop.env, args.screenshot, h.window_geometry(desktop.env, top))
            log(f"jalv's window saved as {args.screenshot}")
        player.send(note_off(57))
        check("jalv is still running and the plugin plays a MIDI note (57) at its pitch",
              jalv.alive() and freq is not None and abs(freq - h.note_hz(57)) < 3.0,
              f"alive {jalv.alive()}, strongest at {freq} Hz, peak {peak:.3f}")
        # A shared machine misses cycles now and then; reported, not judged.
        log(f"{player.xruns} JACK cycles missed during the run")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--lv2-path", required=True, help="the folder that holds brimvale.lv2")
    parser.add_argument("--out", required=True, help="folder for logs")
    parser.add_argument("--host", choices=sorted(HOSTS), default="jalv.gtk3")
    parser.add_argument("--screenshot", help="save a PNG of jalv's window with the panel here")
    args = parser.parse_args()
    check = Checks()
    try:
        run(args, check)
    except h.HarnessError as e:
        print(f"ERROR {e}", flush=True)
        return 2
    print(f"{check.passed} passed, {len(check.failed)} failed", flush=True)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
