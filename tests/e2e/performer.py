# SPDX-License-Identifier: GPL-3.0-or-later
"""A performer at Brimvale's window for long and rough runs: finds the panel's parts in the
window's pixels and plays them through the X server (letter keys, mouse on the keyboard, knob
drags, wheel turns and double-clicks, switches, the gain slider, the device drop-down, taps on
the scope), and tells whether the window still answers. Builds on the end-to-end harness.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

# The letter keys in note order from the base octave's C; "ù" is left out (no plain keysym).
LETTERS = "awsedrftgyhujikolp"
LIT_KEY = (180, 220, 255)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


class PanelError(h.HarnessError):
    """The window does not show the parts that the performer looks for."""


class Panel:
    """Where the parts of the window are, on the screen, found once from its pixels."""

    def __init__(self, env, screen, wid):
        self.env, self.screen, self.wid = env, screen, wid
        self.geometry = h.window_geometry(env, wid)
        img = self.picture()
        height, width = img.shape[:2]
        dials = [d for d in h.find_dials(img) if d["cx"] > width / 2 and d["cy"] < height / 2]
        self.meter = h.find_meter(img)
        switches = h.preset_and_band_switches(img)
        if len(dials) != 2 or self.meter is None or len(switches) != 10:
            raise PanelError(f"{len(dials)} knobs, meter {self.meter}, {len(switches)} switches")
        self.volume, self.voice_mix = dials
        self.presets, self.bands = switches[:6], switches[6:]
        keys = [c for c in h.components(h.colour_mask(img[height // 2:], WHITE), 500)]
        if not keys:
            raise PanelError("no white keys in the lower half")
        top = height // 2
        self.piano = (min(c["x0"] for c in keys), top + min(c["y0"] for c in keys),
                      max(c["x1"] for c in keys), top + max(c["y1"] for c in keys))
        # The scope: the black cells of its grid (or its whole black face) right of the meter.
        cells = [c for c in h.components(h.colour_mask(img[: height // 2], BLACK), 1000)
                 if c["x0"] > self.meter[2]]
        if not cells:
            raise PanelError("no scope in the upper half")
        self.scope = (min(c["x0"] for c in cells), min(c["y0"] for c in cells),
                      max(c["x1"] for c in cells), max(c["y1"] for c in cells))
        # The slider stands just left of the meter, as tall; the drop-down lies under both.
        x0, y0, x1, y1 = self.meter
        self.slider = (x0 - 16, y0, y1)
        self.combo = (x0 - 4, y1 + 18)
        py = (self.piano[1] + self.piano[3]) / 2
        self.octave_down, self.octave_up = (20, py), (width - 20, py)

    def picture(self):
        return self.screen.grab(*self.geometry)

    def to_screen(self, px, py):
        return int(round(self.geometry[0] + px)), int(round(self.geometry[1] + py))

    def lit_keys(self):
        x0, y0, x1, y1 = self.piano
        strip = self.screen.grab(*self.to_screen(x0, y0), x1 - x0 + 1, y1 - y0 + 1)
        return int(h.colour_mask(strip, LIT_KEY).sum())

    def dial_angle(self, dial):
        return h.pointer_angle(self.picture(), dial)


class Performer:
    """Plays the panel. Keeps its own estimate of the knobs' values so that a long run can keep
    the sound from falling silent (volume 0.35..0.95, voice mix 0..0.5)."""

    def __init__(self, env, panel, rng):
        self.env, self.p, self.rng = env, panel, rng
        self.volume, self.mix = 0.7, 0.0
        self.octave = 4
        self.pointer = None

    def x(self, *args):
        h.xdotool(self.env, *args)

    def focus(self):
        self.x("windowfocus", self.p.wid)

    def move_to(self, sx, sy):
        """Moves the pointer to a screen position and waits until it is there. (xdotool's wait
        never ends when the pointer is there already.)"""
        if (sx, sy) != self.pointer:
            self.x("mousemove", "--sync", sx, sy)
            self.pointer = (sx, sy)

    def rest_pointer(self):
        gx, gy, gw, gh = self.p.geometry
        self.move_to(gx + gw // 2, gy + gh // 3)  # between the scope and the switches

    def click(self, px, py, button=1, repeat=1):
        self.move_to(*self.p.to_screen(px, py))
        self.x("click", "--repeat", repeat, "--delay", 60, button)

    # -- keys

    def keys_down(self, keys):
        self.x("keydown", *keys)

    def keys_up(self, keys):
        self.x("keyup", *keys)

    def chord(self, avoid=""):
        keys = self.rng.sample([k for k in LETTERS if k not in avoid], self.rng.randint(1, 4))
        self.keys_down(keys)
        time.sleep(self.rng.uniform(0.15, 0.9))
        self.keys_up(keys)

    def arpeggio(self, avoid=""):
        for k in self.rng.sample([k for k in LETTERS if k not in avoid], 5):
            self.x("key", "--delay", 40, k)

    # -- mouse on the keyboard

    def mouse_drag_on_keys(self):
        """Presses a key, drags across the keys and out of the keyboard, then releases."""
        x0, y0, x1, y1 = self.p.piano
        y = y1 - 8
        start = self.rng.uniform(x0 + 5, (x0 + x1) / 2)
        self.move_to(*self.p.to_screen(start, y))
        self.x("mousedown", 1)
        for i in range(1, 9):
            self.x("mousemove", *self.p.to_screen(start + i * 22, y))
            time.sleep(0.03)
        self.x("mousemove", *self.p.to_screen(start + 200, y0 - 30))  # out of the keyboard
        self.pointer = None
        time.sleep(0.05)
        self.x("mouseup", 1)
        self.rest_pointer()

    def mouse_tap_key(self):
        x0, y0, x1, y1 = self.p.piano
        self.click(self.rng.uniform(x0 + 3, x1 - 3), self.rng.uniform(y0 + 5, y1 - 5))
        self.rest_pointer()

    def octave_step(self, lowest=2, highest=4):
        """One octave up or down at random, staying within lowest..highest."""
        up = self.octave <= lowest or (self.octave < highest and self.rng.random() < 0.5)
        self.set_octave(self.octave + (1 if up else -1))

    def set_octave(self, octave):
        while self.octave != octave:
            up = octave > self.octave
            self.click(*(self.p.octave_up if up else self.p.octave_down))
            self.octave += 1 if up else -1
        self.rest_pointer()

    # -- knobs

    def drag_knob(self, dial, dy):
        """Drags a dial by dy pixels (up is negative; 200 sweep the range) in small steps."""
        cx, cy = self.p.to_screen(dial["cx"], dial["cy"])
        self.move_to(cx, cy)
        self.x("mousedown", 1)
        steps = max(1, abs(dy) // 10)
        for i in range(1, steps + 1):
            self.x("mousemove", cx, cy + dy * i // steps)
            time.sleep(0.01)
        self.pointer = None
        self.x("mouseup", 1)
        self.rest_pointer()

    def turn_volume(self):
        target = self.rng.uniform(0.35, 0.95)
        self.drag_knob(self.p.volume, int(round((self.volume - target) * 200)))
        self.volume = target

    def turn_voice_mix(self):
        target = self.rng.uniform(0.0, 0.5)
        self.drag_knob(self.p.voice_mix, int(round((self.mix - target) * 200)))
        self.mix = target

    def wheel_volume(self):
        """One notch (a quarter of the range) towards the middle of the allowed range."""
        down = self.volume > 0.65
        self.click(self.p.volume["cx"], self.p.volume["cy"], button=5 if down else 4)
        self.volume += -0.25 if down else 0.25
        self.rest_pointer()

    def double_click_knob(self):
        dial = self.rng.choice([self.p.volume, self.p.voice_mix])
        self.click(dial["cx"], dial["cy"], repeat=2)
        if dial is self.p.volume:
            self.volume = 0.7
        else:
            self.mix = 0.0
        self.rest_pointer()

    # -- switches, slider, drop-down, scope

    def flip_switch(self):
        s = self.rng.choice(self.p.presets + self.p.bands)
        self.click(s["cx"], s["cy"])
        self.rest_pointer()

    def set_gain(self):
        x, y0, y1 = self.p.slider
        self.click(x, self.rng.uniform(y0 + 2, y1 - 2))
        self.rest_pointer()

    def pick_device(self, steps=None):
        """Opens the drop-down and picks an entry `steps` away from the current one (random
        when None; 0 picks the current one again); focus returns to the window."""
        self.click(*self.p.combo)
        time.sleep(0.3)
        steps = self.rng.choice([-1, 0, 1]) if steps is None else steps
        for _ in range(abs(steps)):
            self.x("key", "Down" if steps > 0 else "Up")
        self.x("key", "Return")
        time.sleep(0.2)
        self.focus()
        self.rest_pointer()

    def tap_scope(self):
        x0, y0, x1, y1 = self.p.scope
        self.click(self.rng.uniform(x0 + 5, x1 - 5), self.rng.uniform(y0 + 5, y1 - 5))
        self.rest_pointer()

    # -- is anybody there

    def answers(self, key="a", timeout=3.0):
        """Holds a key and waits for the keyboard to light it, then releases it and waits for it
        to go dark: the seconds that took, or None when the window did not answer in time."""
        began = time.monotonic()
        base = self.p.lit_keys()
        self.keys_down([key])
        lit = until(lambda: self.p.lit_keys() > base + 50, timeout)
        self.keys_up([key])
        if not lit or not until(lambda: self.p.lit_keys() <= base + 10, timeout):
            return None
        return time.monotonic() - began


def until(condition, timeout, interval=0.02):
    """Polls condition() until it holds (True) or timeout seconds pass (False)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(interval)
    return True


def rss_mb(pid):
    """A process's resident memory in MB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def program_lines(log_path):
    """The lines the program wrote to its log so far."""
    try:
        with open(log_path, errors="replace") as f:
            return [line.rstrip("\n") for line in f if line.strip()]
    except FileNotFoundError:
        return []
