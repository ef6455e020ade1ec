# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop for driving Brimvale end to end: an X server, a sound server with a virtual
speaker and microphone, recorders on both, the mouse and keyboard, and the measurements that
turn recordings and screen pixels into checks.

Everything runs in a temporary folder with its own runtime, home and configuration folders, so
that nothing of the user's desktop or sound server is touched or heard.
"""

import contextlib
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import wave

import numpy as np

RATE = 44100
SPEAKER = "speaker"
MICROPHONE = "mic"


class HarnessError(RuntimeError):
    """A piece of the desktop could not be set up; not a fault of the program under test."""


def note_hz(note):
    """The frequency of a MIDI note number in Hz (69 is A at 440 Hz)."""
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


# ---------------------------------------------------------------------------------------------
# Processes


def _wait_until(condition, timeout, what, interval=0.05):
    """Polls condition() until it returns something true and returns that; raises on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def _stop(proc, sig=signal.SIGTERM, timeout=5.0):
    """Ends one child that this harness started, by its own id, and reaps it."""
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(sig)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def _forget_dead_jack_servers():
    """jackd keeps its servers in a table of eight places in shared memory, and a server that is
    killed before it can leave keeps its place for ever: after eight such, every jackd says "Too
    many servers already active". With no JACK server running, every place left is such a one,
    and the table goes, as after a reboot."""
    if not any(_running_jack_servers()):
        with contextlib.suppress(OSError):
            os.remove("/dev/shm/jack-shm-registry")


def _running_jack_servers():
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() in ("jackd", "jackdbus"):
                    yield int(pid)
        except OSError:
            continue


class JackServer(contextlib.ExitStack):
    """jackd on the dummy driver under a private name; `env` is what reaches it."""

    def __init__(self, logdir, label, period, rate=RATE, driver_args=()):
        super().__init__()
        self.name = f"brimvale-{label}-{os.getpid()}"
        self.env = {"JACK_DEFAULT_SERVER": self.name, "JACK_NO_START_SERVER": "1",
                    "JACK_NO_AUDIO_RESERVATION": "1"}
        self.log_path = os.path.join(logdir, "jackd.log")
        self.command = ["jackd", "-n", self.name, "-d", "dummy", "-r", str(rate), "-p",
                        str(period), *driver_args]

    def __enter__(self):
        super().__enter__()
        import jack  # only the JACK tests need the client module
        _forget_dead_jack_servers()
        log = self.enter_context(open(self.log_path, "w"))
        proc = subprocess.Popen(self.command, env=dict(os.environ, **self.env), stdout=log,
                                stderr=subprocess.STDOUT)
        self.callback(_stop, proc, timeout=15.0)
        jack.set_error_function(lambda message: None)  # "cannot connect" while it starts

        def up():
            if proc.poll() is not None:
                raise HarnessError("jackd exited")
            try:
                jack.Client("probe", servername=self.name, no_start_server=True).close()
                return True
            except jack.JackError:
                return False
        try:
            _wait_until(up, 15, "the JACK server", interval=0.2)
        except HarnessError as e:
            self.close()
            raise HarnessError(f"{e}; jackd printed: {self._last_words()}") from None
        return self

    def stop(self):
        self.close()

    def _last_words(self):
        with open(self.log_path) as f:
            return " / ".join(line.strip() for line in f.readlines()[-4:])


class Desktop(contextlib.ExitStack):
    """An Xvfb display and a PulseAudio server with two null sinks: "speaker", the default
    output, and "mic", whose monitor is the default source (the virtual microphone). A silent
    stream plays into each sink so that their monitors deliver steadily rather than in bursts.
    Use as a context manager; everything it started ends on exit."""

    def __init__(self, logdir=None, screen_size="1280x1024x24"):
        super().__init__()
        self.screen_size = screen_size
        self.root = tempfile.mkdtemp(prefix="brimvale-e2e-")
        self.callback(shutil.rmtree, self.root, ignore_errors=True)
        self.logdir = logdir or self.root
        self.env = None
        self.display = None

    def __enter__(self):
        super().__enter__()
        try:
            self._make_env()
            self._start_x()
            self._start_sound()
        except BaseException:
            self.close()
            raise
        return self

    def path(self, *parts):
        """A path inside the desktop's temporary folder."""
        return os.path.join(self.root, *parts)

    def _make_env(self):
        for d in ("xdg", "home", "config"):
            os.makedirs(self.path(d), mode=0o700, exist_ok=True)
        with open(self.path("client.conf"), "w") as f:
            f.write("autospawn = no\n")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "LC_", "QT_", "XDG_", "WAYLAND", "DBUS_"))
               and k not in ("DISPLAY", "LANGUAGE", "XAUTHORITY")}
        env.update({
            "HOME": self.path("home"),
            "XDG_RUNTIME_DIR": self.path("xdg"),
            "XDG_CONFIG_HOME": self.path("config"),
            "PULSE_CLIENTCONFIG": self.path("client.conf"),
            "PULSE_SERVER": "unix:" + self.path("xdg", "native"),
            "QT_QPA_PLATFORM": "xcb",
            "LANG": "C.UTF-8",
        })
        self.env = env

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen_size, "-noreset",
             "-r", "-nolisten", "tcp"],
            pass_fds=(write_fd,), env=self.env, stdout=subprocess.DEVNULL,
            stderr=self._log("xvfb.log"))
        os.close(write_fd)
        self.callback(_stop, proc)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_fd, 64) if ready else b""
            if not chunk:
                os.close(read_fd)
                raise HarnessError("Xvfb did not report its display number")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def _start_sound(self):
        script = self.path("default.pa")
        with open(script, "w") as f:
            f.write(
                f"load-module module-native-protocol-unix auth-anonymous=1 "
                f"socket={self.path('xdg', 'native')}\n"
                # The speaker comes first, so that its monitor is the first capture device that
                # a sound library lists: a program that simply takes the first one is caught.
                f"load-module module-null-sink sink_name={SPEAKER} "
                f"sink_properties=device.description=Speaker rate={RATE}\n"
                f"load-module module-null-sink sink_name={MICROPHONE} "
                f"sink_properties=device.description=Microphone rate={RATE}\n"
                f"set-default-sink {SPEAKER}\n"
                f"set-default-source {MICROPHONE}.monitor\n")
        # As root, PulseAudio wants --system=no to run as an ordinary per-user server.
        proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=no",
             "--disallow-exit", "--use-pid-file=no", "--log-target=stderr", "-F", script],
            env=self.env, stdout=subprocess.DEVNULL, stderr=self._log("pulse.log"))
        self.callback(_stop, proc)
        _wait_until(lambda: proc.poll() is not None or self.pactl_ok("info"), 15,
                    "the sound server")
        if proc.poll() is not None:
            raise HarnessError(f"PulseAudio exited; see {self.logdir}/pulse.log")
        for sink in (SPEAKER, MICROPHONE):
            self.enter_context(_silence_into(sink, self.env))

    def pactl_ok(self, *args):
        """Whether `pactl args` succeeds."""
        return subprocess.run(["pactl", *args], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def pactl(self, *args):
        """The output of `pactl args`."""
        return subprocess.run(["pactl", *args], env=self.env, check=True, text=True,
                              capture_output=True).stdout

    def record(self, device):
        """Starts a Recorder on a capture device of this desktop (e.g. "speaker.monitor")."""
        return self.enter_context(Recorder(device, self.env))

    def play(self, wav_path, sink=MICROPHONE):
        """Starts playing a WAV file into a sink with a short latency; returns the process."""
        proc = subprocess.Popen(["paplay", "--latency-msec=20", f"--device={sink}", wav_path],
                                env=self.env)
        self.callback(_stop, proc)
        return proc

    def _log(self, name):
        log = open(os.path.join(self.logdir, name), "w")
        self.callback(log.close)
        return log

    def start(self, argv, log_name):
        """Starts a program on this desktop, its output going to a log file in the log folder;
        returns it."""
        proc = subprocess.Popen(argv, env=self.env, stdout=self._log(log_name),
                                stderr=subprocess.STDOUT)
        self.callback(_stop, proc, signal.SIGKILL)
        return proc

    def source_outputs(self):
        """Capture streams of the sound server as dicts: "source" (its name), "pid" (the
        client's process id, None when unknown) and "props"."""
        sources = {}
        for line in self.pactl("list", "short", "sources").splitlines():
            fields = line.split("\t")
            sources[fields[0]] = fields[1]
        clients = _pactl_blocks(self.pactl("list", "clients"))
        pid_of = {c["index"]: c["props"].get("application.process.id") for c in clients}
        outputs = []
        for block in _pactl_blocks(self.pactl("list", "source-outputs")):
            client = block["fields"].get("Client")
            pid = block["props"].get("application.process.id") or pid_of.get(client)
            outputs.append({"source": sources.get(block["fields"].get("Source")),
                            "pid": int(pid) if pid else None, "props": block["props"]})
        return outputs


class ServerEvents:
    """The sound server's events from now on (`pactl subscribe`), as its log of lines."""

    def __init__(self, desktop):
        # Line-buffered, so that the file holds every event that has happened when it is read.
        desktop.start(["stdbuf", "-oL", "pactl", "subscribe"], "server-events.log")
        self.path = os.path.join(desktop.logdir, "server-events.log")
        # Connected when the server lists two pactl clients: it and the one that asks.
        _wait_until(lambda: desktop.pactl("list", "short", "clients").count("pactl") >= 2, 5,
                    "pactl subscribe to connect")
        time.sleep(0.1)  # the subscription follows the connection

    def count(self, facility):
        """How many objects of a kind ("source-output", "sink-input", ...) were made and
        removed so far: (new, remove)."""
        with open(self.path, errors="replace") as f:
            lines = f.read().splitlines()
        return tuple(sum(1 for line in lines if line.startswith(f"Event '{kind}' on {facility} "))
                     for kind in ("new", "remove"))


def _pactl_blocks(text):
    """Splits `pactl list` output into blocks with "index", "fields" and "props"."""
    blocks = []
    for chunk in text.split("\n\n"):
        lines = chunk.strip().splitlines()
        if not lines:
            continue
        block = {"index": lines[0].split("#")[-1].strip(), "fields": {}, "props": {}}
        for line in lines[1:]:
            key, sep, value = line.strip().partition(" = ")
            if sep and line.startswith("\t\t"):
                block["props"][key] = value.strip('"')
                continue
            key, sep, value = line.strip().partition(": ")
            if sep:
                block["fields"][key] = value
        blocks.append(block)
    return blocks


@contextlib.contextmanager
def _silence_into(sink, env):
    zeros = open("/dev/zero", "rb")
    proc = subprocess.Popen(
        ["pacat", "--playback", "--raw", f"--device={sink}", "--format=s16le", f"--rate={RATE}",
         "--channels=1", "--latency-msec=20", "--client-name=silence"],
        stdin=zeros, env=env)
    try:
        yield proc
    finally:
        _stop(proc)
        zeros.close()


# ---------------------------------------------------------------------------------------------
# Recording


class Recorder(contextlib.AbstractContextManager):
    """Records a capture device as mono float samples at RATE, with the arrival time of each
    chunk, so that a moment of the monotonic clock maps to a sample position."""

    def __init__(self, device, env):
        self.device = device
        self._proc = subprocess.Popen(
            ["parec", "--raw", f"--device={device}", "--format=float32le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=10", "--client-name=recorder"],
            stdout=subprocess.PIPE, env=env)
        self._data = bytearray()
        self._marks = []  # (arrival time, frames received so far)
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        fd = self._proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 16384)
            now = time.monotonic()
            if not chunk:
                return
            with self._lock:
                self._data += chunk
                self._marks.append((now, len(self._data) // 4))

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        """Ends the recording; the samples stay available."""
        _stop(self._proc, signal.SIGINT)
        self._reader.join(5)
        self._proc.stdout.close()

    def wait_flowing(self, timeout=15.0, span=0.5):
        """Waits until the device has delivered at least 80 % of real time over the last
        `span` seconds: a fresh sound server delivers nothing for a while, then in bursts."""
        def flowing():
            with self._lock:
                marks = list(self._marks)
            if not marks or time.monotonic() - marks[0][0] < span:
                return False
            now = time.monotonic()
            old = [f for t, f in marks if t <= now - span]
            before = old[-1] if old else 0
            return marks[-1][1] - before >= 0.8 * span * RATE and now - marks[-1][0] < 0.1
        _wait_until(flowing, timeout, f"{self.device} to deliver audio")

    def samples(self):
        """Everything recorded so far, as a float64 array."""
        with self._lock:
            raw = bytes(self._data[: len(self._data) // 4 * 4])
        return np.frombuffer(raw, dtype="<f4").astype(np.float64)

    def index_at(self, t):
        """The sample position recorded at monotonic time t. A chunk can arrive late but never
        early, so the earliest arrival (relative to its position) near t gives the mapping."""
        with self._lock:
            marks = [(mt, f) for mt, f in self._marks if abs(mt - t) < 3.0] or list(self._marks)
        if not marks:
            raise HarnessError(f"{self.device} recorded nothing")
        start = min(mt - f / RATE for mt, f in marks)
        return int(round((t - start) * RATE))

    def save(self, path):
        """Writes the recording to a 16-bit WAV file, for a person to listen to."""
        save_wav(path, self.samples())


def save_wav(path, samples, rate=RATE):
    """Writes mono samples in -1..1 to a 16-bit WAV file."""
    pcm = (np.clip(samples, -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def read_wav(path):
    """Reads a 16-bit PCM WAV file as (mono float64 samples in -1..1, rate); channels are
    averaged."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise HarnessError(f"{path}: only 16-bit WAV files are read")
        channels, rate = w.getnchannels(), w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    return data.reshape(-1, channels).mean(axis=1) / 32768.0, rate


def make_speech(path, phrases, gap_s=0.6):
    """Speaks the phrases with espeak-ng into a mono 16-bit WAV file at RATE: silence of gap_s
    seconds, then each phrase normalised to -3 dBFS peak and followed by gap_s of silence.
    Returns its duration in seconds."""
    workdir = os.path.dirname(path)
    parts = []
    for i, text in enumerate(phrases):
        spoken, part = (os.path.join(workdir, f"phrase{i}{s}.wav") for s in ("", "n"))
        subprocess.run(["espeak-ng", "-s", "150", "-w", spoken, text], check=True)
        subprocess.run(["sox", spoken, "-r", str(RATE), "-c", "1", "-b", "16", part, "gain",
                        "-n", "-3", "pad", "0", str(gap_s)], check=True)
        parts.append(part)
    subprocess.run(["sox", *parts, path, "pad", str(gap_s), "0"], check=True)
    samples, rate = read_wav(path)
    return len(samples) / rate


# ---------------------------------------------------------------------------------------------
# Signal measurements


def rms(x):
    """Root mean square of a block; 0 for an empty one."""
    return float(np.sqrt(np.mean(np.square(x)))) if len(x) else 0.0


def db(x, floor=1e-10):
    """A linear amplitude in decibels."""
    return 20.0 * np.log10(np.maximum(x, floor))


def spectrum(x, rate=RATE):
    """Magnitude spectrum of a Hann-windowed block, zero-padded to at least 2^18 points for a
    fine frequency grid; returns (frequencies in Hz, magnitudes)."""
    n = max(1 << 18, 1 << int(np.ceil(np.log2(len(x)))))
    mag = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))
    return np.fft.rfftfreq(n, 1.0 / rate), mag


def strongest_peak(x, lo_hz, hi_hz, rate=RATE):
    """The frequency (Hz) of the strongest spectral component between lo_hz and hi_hz, and how
    far it stands above the median magnitude of that range, in dB."""
    freqs, mag = spectrum(x, rate)
    band = (freqs >= lo_hz) & (freqs <= hi_hz)
    f, m = freqs[band], mag[band]
    i = int(np.argmax(m))
    return float(f[i]), float(db(m[i]) - db(np.median(m)))


def peak_level_db(x, hz, rate=RATE, width_hz=3.0):
    """The spectrum's strongest magnitude within width_hz of hz, in dB relative to the strongest
    magnitude of the whole spectrum (0 dB: it is the strongest component)."""
    freqs, mag = spectrum(x, rate)
    near = np.abs(freqs - hz) <= width_hz
    return float(db(mag[near].max()) - db(mag.max()))


def loudest_period(x, n=2048, hop=256):
    """The highest RMS over windows of n samples, stepped by hop: what a level meter that shows
    each captured period's RMS reads at most."""
    if len(x) < n:
        return rms(x)
    squares = np.concatenate(([0.0], np.cumsum(np.square(x))))
    starts = np.arange(0, len(x) - n + 1, hop)
    return float(np.sqrt(np.max(squares[starts + n] - squares[starts]) / n))


def envelope(x, rate=RATE, frame_s=0.01):
    """RMS per frame of frame_s seconds (the loudness contour), one value per frame."""
    n = int(rate * frame_s)
    frames = len(x) // n
    return np.sqrt(np.mean(np.square(x[: frames * n].reshape(frames, n)), axis=1))


def best_lag(reference, delayed, max_lag):
    """The lag (in frames, 0..max_lag) at which `delayed` best follows `reference`, and the
    correlation coefficient there. Both are envelopes of the same length."""
    best = (0, -1.0)
    for lag in range(max_lag + 1):
        a = reference[: len(reference) - lag]
        b = delayed[lag:]
        if np.std(a) == 0 or np.std(b) == 0:
            continue
        r = float(np.corrcoef(a, b)[0, 1])
        if r > best[1]:
            best = (lag, r)
    return best


def gaps(x, rate=RATE, min_s=0.002, threshold=1e-4):
    """Runs of near-silence at least min_s long inside a block that should sound throughout
    (dropouts): a list of (start sample, length in samples)."""
    quiet = np.abs(x) < threshold
    edges = np.diff(np.concatenate(([0], quiet.astype(np.int8), [0])))
    starts, ends = np.flatnonzero(edges == 1), np.flatnonzero(edges == -1)
    n = int(min_s * rate)
    return [(int(s), int(e - s)) for s, e in zip(starts, ends) if e - s >= n]


def onset(x, start, threshold, rate=RATE, frame_s=0.001):
    """The first sample at or after `start` whose 1 ms frame has an RMS above threshold, or
    None."""
    env = envelope(x[start:], rate, frame_s)
    above = np.flatnonzero(env > threshold)
    return None if len(above) == 0 else start + int(above[0]) * int(rate * frame_s)


# ---------------------------------------------------------------------------------------------
# Screen, mouse and keyboard


def xdotool(env, *args, timeout=20):
    """Runs xdotool on the desktop's display and returns its output."""
    return subprocess.run(["xdotool", *map(str, args)], env=env, check=True, text=True,
                          capture_output=True, timeout=timeout).stdout


def drag_dial(env, panel, dial, moves, pause=0.0):
    """Presses on a dial of `panel`, drags it upwards by the given pixel moves (negative:
    downwards; 200 sweep its range), waiting `pause` seconds after each, and lets go."""
    x, y = panel.to_screen(dial["cx"], dial["cy"])
    xdotool(env, "mousemove", "--sync", x, y)
    xdotool(env, "mousedown", 1)
    up = 0
    for move in moves:
        up += move
        xdotool(env, "mousemove", x, y - up)
        time.sleep(pause)
    xdotool(env, "mouseup", 1)


def find_window(env, name, timeout=20):
    """The id of the first visible window whose title matches `name`, waiting for it to be
    mapped."""
    out = xdotool(env, "search", "--sync", "--onlyvisible", "--name", name, timeout=timeout)
    return int(out.split()[0])


def window_geometry(env, wid):
    """(x, y, width, height) of a window on the screen, in pixels."""
    values = {}
    for line in xdotool(env, "getwindowgeometry", "--shell", wid).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]


class Screen:
    """Reads screen pixels and sends window messages over one X connection."""

    def __init__(self, display):
        from Xlib import X, display as xdisplay
        self._X = X
        self._d = xdisplay.Display(display)
        self._root = self._d.screen().root

    def close(self):
        self._d.close()

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle as an (h, w, 3) uint8 RGB array."""
        raw = self._root.get_image(x, y, w, h, self._X.ZPixmap, 0xFFFFFFFF)
        data = np.frombuffer(raw.data, dtype=np.uint8).reshape(h, w, 4)
        return data[:, :, 2::-1].copy()  # BGRX to RGB

    def ask_to_close(self, wid):
        """Sends WM_DELETE_WINDOW to a window, as a window manager's close button does."""
        from Xlib.protocol import event
        window = self._d.create_resource_object("window", wid)
        protocols = self._d.intern_atom("WM_PROTOCOLS")
        delete = self._d.intern_atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [delete, self._X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=0)
        self._d.flush()


def screenshot(env, path, geometry):
    """Saves the screen's rectangle (x, y, w, h) as a PNG file with ImageMagick's import."""
    x, y, w, h = geometry
    subprocess.run(["/usr/bin/import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                    "+repage", path], env=env, check=True, timeout=30)


# ---------------------------------------------------------------------------------------------
# Finding the panel's parts in a picture


def components(mask, min_pixels=1):
    """Connected regions (4-neighbour) of a boolean image, as dicts with the bounding box
    x0, y0, x1, y1 (inclusive), "n" (pixel count) and "cx", "cy" (centroid)."""
    h, w = mask.shape
    seen = np.zeros_like(mask, dtype=bool)
    found = []
    for y0, x0 in zip(*np.nonzero(mask)):
        if seen[y0, x0]:
            continue
        stack, pixels = [(y0, x0)], []
        seen[y0, x0] = True
        while stack:
            y, x = stack.pop()
            pixels.append((y, x))
            for ny, nx in ((y - 1, x), (y + 1, x), (y, x - 1), (y, x + 1)):
                if 0 <= ny < h and 0 <= nx < w and mask[ny, nx] and not seen[ny, nx]:
                    seen[ny, nx] = True
                    stack.append((ny, nx))
        if len(pixels) >= min_pixels:
            ys, xs = np.array(pixels).T
            found.append({"x0": int(xs.min()), "y0": int(ys.min()), "x1": int(xs.max()),
                          "y1": int(ys.max()), "n": len(pixels), "cx": float(xs.mean()),
                          "cy": float(ys.mean())})
    return found


def colour_mask(img, rgb, tolerance=0):
    """Where an RGB image has the colour rgb (each channel within tolerance)."""
    return np.all(np.abs(img.astype(np.int16) - np.array(rgb, dtype=np.int16)) <= tolerance,
                  axis=2)


def find_dials(img, body=(60, 60, 60)):
    """Round knob dials: filled discs of the body colour 30 to 80 pixels across, left to
    right."""
    dials = []
    for c in components(colour_mask(img, body), min_pixels=300):
        w, h = c["x1"] - c["x0"] + 1, c["y1"] - c["y0"] + 1
        disc = np.pi / 4 * w * h
        if 30 <= w <= 80 and abs(w - h) <= 3 and 0.8 * disc <= c["n"] <= 1.1 * disc:
            dials.append(c)
    return sorted(dials, key=lambda c: c["cx"])


def pointer_angle(img, dial, pointer=(100, 200, 255)):
    """The direction of a dial's pointer in degrees, counter-clockwise from the positive x axis
    (y up), from the centroid of the pointer-coloured pixels inside the dial's box; None when
    the box holds no such pixels."""
    box = img[dial["y0"]: dial["y1"] + 1, dial["x0"]: dial["x1"] + 1]
    ys, xs = np.nonzero(colour_mask(box, pointer, tolerance=30))
    if len(xs) == 0:
        return None
    cx = (dial["x1"] - dial["x0"]) / 2.0
    cy = (dial["y1"] - dial["y0"]) / 2.0
    return float(np.degrees(np.arctan2(-(ys.mean() - cy), xs.mean() - cx)))


def angle_apart(a, b):
    """How far apart two directions are, in degrees (0..180)."""
    return abs((a - b + 180.0) % 360.0 - 180.0)


METER_FLOOR_DB = -60.0  # the meter's scale runs from here to 0 dBFS


def find_meter(img, tick=(40, 40, 40), background=(0, 0, 0)):
    """The level meter's bar while it shows no level: a dark bar on a decibel scale with four
    faint tick lines at -12, -24, -36 and -48 dBFS, evenly spaced, under its clip light. Returns
    the bar's box (x0, y0, x1, y1, inclusive) or None."""
    lines = [c for c in components(colour_mask(img, tick), min_pixels=8)
             if c["y0"] == c["y1"] and 8 <= c["x1"] - c["x0"] + 1 <= 200]
    by_columns = {}
    for c in lines:
        by_columns.setdefault((c["x0"], c["x1"]), []).append(c["y0"])
    for (x0, x1), rows in sorted(by_columns.items()):
        if len(rows) != 4:
            continue
        rows = sorted(rows)  # -12, -24, -36 and -48 dBFS, top to bottom
        gaps = [b - a for a, b in zip(rows, rows[1:])]
        step = sum(gaps) / 3.0  # a fifth of the bar
        if step < 15 or max(gaps) - min(gaps) > 2:
            continue
        y0 = int(round(rows[0] - step))
        y1 = int(rows[-1] + step)
        inside = img[max(y0, 0): y1 + 1, x0: x1 + 1]
        dark = colour_mask(inside, background).mean()
        if dark > 0.8:  # a silent meter is all background apart from the ticks
            return (x0, max(y0, 0), x1, y1)
    return None


def meter_db(fill):
    """The level in dBFS that a fill of the meter's bar shows (None for an empty bar)."""
    return None if fill <= 0 else METER_FLOOR_DB * (1.0 - fill)


METER_COLOURS = ((0, 200, 0), (220, 220, 0), (220, 0, 0))


def meter_fill(img, meter):
    """How much of the meter's height is lit, 0..1, read in its middle column from the bottom
    up."""
    x0, y0, x1, y1 = meter
    column = img[y0: y1 + 1, (x0 + x1) // 2]
    lit = np.zeros(len(column), dtype=bool)
    for colour in METER_COLOURS:
        lit |= np.all(column == np.array(colour, dtype=np.uint8), axis=1)
    return float(lit.sum()) / len(column)


def find_switches(img, slot=(50, 50, 50)):
    """Slide switches: slots of the slot colour at least 24 pixels wide and 8 high, left to
    right, each with an "on" flag (its knob is green)."""
    found = []
    for c in components(colour_mask(img, slot), min_pixels=100):
        w, h = c["x1"] - c["x0"] + 1, c["y1"] - c["y0"] + 1
        if w >= 24 and 8 <= h < w:
            box = img[c["y0"] - 4: c["y1"] + 5, c["x0"]: c["x1"] + 1]
            c["on"] = bool(colour_mask(box, (100, 220, 100)).sum() > 10)
            found.append(c)
    return sorted(found, key=lambda c: (c["cx"]))


def preset_and_band_switches(img):
    """The window's presets and bands: the lowest row of switches, left to right (Freeze and
    Hold stand in a row above it)."""
    found = find_switches(img)
    if not found:
        return []
    lowest = max(c["cy"] for c in found)
    return [c for c in found if c["cy"] > lowest - 12]


# ---------------------------------------------------------------------------------------------
# Processes under test


def cpu_seconds(pid):
    """User plus system CPU time that a process has used, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the line; the split above starts at field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_percent(pid, seconds):
    """A process's CPU use over the next `seconds`, as % of one core."""
    t0, c0 = time.monotonic(), cpu_seconds(pid)
    time.sleep(seconds)
    t1, c1 = time.monotonic(), cpu_seconds(pid)
    return 100.0 * (c1 - c0) / (t1 - t0)
