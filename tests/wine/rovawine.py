"""Drives the Windows build of the program under Wine as a user would: its own X server (Xvfb) with a
small window manager (openbox, with no key bindings of its own so that Alt+F4 reaches the program),
keys through XTEST (xdotool), the title and windows read back from X, screenshots with ImageMagick.

Environment (set by CTest, see CMakeLists.txt): ROVA_EXE (the program), ROVA_SHADERS (the folder that
holds Tutorial05.fx), WINEPREFIX (a private prefix in the build tree), ROVA_ARTIFACTS (where
screenshots go), ROVA_FOREGROUND (the helper that waits for Wine's foreground window). Wine runs with WINEDEBUG=-all and WINEDLLOVERRIDES="mscoree,mshtml=" (no .NET or
browser engine is installed into the prefix).
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
# The title's format and the polling helper are shared with the Linux end-to-end tests.
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE.parent / "support"))
from rovadriver import parse_title, wait_until  # noqa: E402,F401
from xservers import start_openbox, start_xvfb  # noqa: E402


def wine_program():
    """wine64 itself where the distribution keeps it aside (no 32-bit Wine is needed)."""
    for candidate in (os.environ.get("ROVA_WINE"), "/usr/lib/wine/wine64", shutil.which("wine64"),
                      shutil.which("wine")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise RuntimeError("wine is not installed")


def wine_environment(display=None):
    env = dict(os.environ)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win64")
    if "WINEPREFIX" not in env:
        raise RuntimeError("WINEPREFIX is not set")
    env["WINEPREFIX"] = os.path.abspath(env["WINEPREFIX"])  # Wine takes absolute prefixes only
    if display:
        env["DISPLAY"] = display
    return env


class Display:
    """An Xvfb server on a free display number, with openbox on it."""

    def __init__(self, width=1280, height=1100):
        self.size = (width, height)

    def __enter__(self):
        arguments = ["-screen", "0", f"{self.size[0]}x{self.size[1]}x24", "-nolisten", "tcp",
                     "-ardelay", "250", "-arinterval", "15"]  # held keys repeat quickly
        for _ in range(5):  # on a number of ROVA_TEST_DISPLAYS that another server took, another one
            self.server, self.name = start_xvfb(arguments)
            if self.server:
                break
        else:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=self.name)
        try:
            self.manager = start_openbox(self.env, ["--config-file", str(HERE / "openbox-rc.xml")])
        except RuntimeError:
            self.server.terminate()
            self.server.wait()
            raise
        return self

    def __exit__(self, *exc):
        for process in (self.manager, self.server):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def run(self, *command, check=True):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, check=check)

    def windows(self, name_pattern="."):
        """Ids of the visible windows whose name matches (xdotool's regular expression)."""
        result = self.run("xdotool", "search", "--onlyvisible", "--name", name_pattern, check=False)
        return [int(w) for w in result.stdout.split()]

    def window_name(self, window):
        result = self.run("xdotool", "getwindowname", str(window), check=False)
        return result.stdout.rstrip("\n") if result.returncode == 0 else None

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        out = self.run("xwininfo", "-id", str(window)).stdout
        value = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")

    def children(self, window):
        """Ids of the window's child windows."""
        out = self.run("xwininfo", "-children", "-id", str(window)).stdout
        return [int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-f]+)", out, flags=re.M)]

    def largest_descendant(self, window):
        """(x, y, width, height) on the screen of the largest window inside window (or of window)."""
        out = self.run("xwininfo", "-tree", "-id", str(window)).stdout
        boxes = [(int(w) * int(h), (int(x), int(y), int(w), int(h))) for w, h, x, y in
                 re.findall(r"\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", out, flags=re.M)]
        return max(boxes)[1] if boxes else self.geometry(window)

    def activate(self, window):
        self.run("xdotool", "windowactivate", "--sync", str(window), check=False)

    def key(self, *keys, delay_ms=30):
        """Key presses through XTEST, to the focused window."""
        if keys:
            self.run("xdotool", "key", "--delay", str(delay_ms), *keys)

    def hold(self, key, until, timeout=60):
        """Holds key down (the server repeats it) until until() is true or timeout; returns until()."""
        self.run("xdotool", "keydown", key)
        try:
            return wait_until(until, timeout, 0.02)
        finally:
            self.run("xdotool", "keyup", key)

    def click(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def close_box(self, window):
        """What a close box does: the window manager asks the client to close (WM_DELETE_WINDOW)."""
        self.run("python3", str(HERE / "xclose.py"), str(window))

    def screenshot(self, path, box=None):
        """The screen (or box = (x, y, width, height) of it) as a PNG file; returns an Image."""
        command = ["import", "-window", "root"]
        if box:
            command += ["-crop", f"{box[2]}x{box[3]}+{box[0]}+{box[1]}", "+repage"]
        self.run(*command, str(path))
        return Image.load(path)

    def screenshots(self, path, box, count):
        """count shots of box, one straight after the other from one process (tens of milliseconds
        apart, where a process per shot takes a tenth of a second or more); files path-0, path-1, ..."""
        self.run("import", "-window", "root", "-snaps", str(count), "-pause", "0",
                 "-crop", f"{box[2]}x{box[3]}+{box[0]}+{box[1]}", "+repage", str(path))
        return [Image.load(path.with_name(f"{path.stem}-{i}{path.suffix}")) for i in range(count)]


class Image:
    """Raw 8-bit RGB pixels of a PNG file (read through ImageMagick)."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @staticmethod
    def load(path):
        size = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True,
                              check=True).stdout.split()
        data = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True,
                              check=True).stdout
        return Image(int(size[0]), int(size[1]), data)

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def crop(self, x, y, width, height):
        rows = [self.pixels[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + width)]
                for r in range(height)]
        return Image(width, height, b"".join(rows))

    def difference(self, other):
        """Fraction of pixels that differ between two images of the same size."""
        step = 3
        differing = sum(1 for i in range(0, len(self.pixels), step)
                        if self.pixels[i:i + step] != other.pixels[i:i + step])
        return differing / (self.width * self.height)


def wait_for_foreground(display, title_prefix, timeout=30):
    """Waits until Wine makes a window titled title_prefix... its foreground window, the one its keyboard
    input goes to. X gives a window the focus first; Wine takes it over only when it has handled that,
    and a key sent before then goes nowhere."""
    result = subprocess.run([wine_program(), os.environ["ROVA_FOREGROUND"], title_prefix, str(timeout)],
                            env=wine_environment(display.name), capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"Wine did not make the window its foreground one: {result.stdout}{result.stderr}")


class Program:
    """A Windows program under Wine on a Display (the build's rova.exe, or exe), started from a working
    directory; with command, any other program (the Linux build, for the comparison) in the same way."""

    def __init__(self, display, command=None, cwd=None, extra_env=None, exe=None):
        self.display = display
        self.command = [os.path.abspath(command[0]), *command[1:]] if command else None
        self.exe = os.path.abspath(exe or os.environ.get("ROVA_EXE", "rova.exe"))
        self.cwd = os.path.abspath(cwd or os.environ["ROVA_SHADERS"])
        self.extra_env = extra_env or {}
        self.process = None

    def __enter__(self):
        if self.command:
            command, env = self.command, dict(self.display.env)
        else:
            command = [wine_program(), self.exe]
            env = wine_environment(self.display.name)
        env.update(self.extra_env)
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, cwd=self.cwd, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()  # the process of this program, by its own id
            self.process.wait()
        self.log.close()

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def frame_window(self, timeout=60):
        """The main window as soon as it shows the frame title (the first frame has been drawn)."""
        def found():
            for window in self.display.windows("^FPS: "):
                return window
            return self.process.poll() is not None  # ended: no use waiting
        window = wait_until(found, timeout)
        if window is True or not window:
            raise AssertionError(f"no main window with the frame title (exit code {self.process.poll()});"
                                 f" program output:\n{self.output()}")
        return window

    def focus(self, window):
        """Gives the window the keyboard: the X focus, then (under Wine) Wine's foreground."""
        self.display.activate(window)
        if not self.command:
            wait_for_foreground(self.display, "FPS: ")

    def main_window(self, timeout=60):
        """The main window with the frame title, once keys typed reach it."""
        window = self.frame_window(timeout)
        self.focus(window)
        return window

    def title(self, window):
        return parse_title(self.display.window_name(window))

    def set_side(self, window, side, timeout=60):
        """Presses - or + until the grid has `side` cubes per side, one press at a time, each seen in the
        title before the next: a press that did not arrive is pressed again, and a late one is undone."""
        deadline = time.monotonic() + timeout
        while (now := int(self.title(window)["cubes"] ** 0.5)) != side:
            if time.monotonic() > deadline:
                raise AssertionError(f"the grid did not become {side} per side: {self.display.window_name(window)}")
            self.display.key("minus" if now > side else "plus", delay_ms=0)
            wait_until(lambda: int(self.title(window)["cubes"] ** 0.5) != now, 2, 0.005)

    def client_box(self, window):
        """(x, y, width, height) of the main window's client area: the largest window inside it (under
        Wine its client window below the menu bar, on Linux the render area), which the swap chain
        presents into."""
        return self.display.largest_descendant(window)

    def frames_drawn(self, window, seconds=1.0):
        """True when the picture in the client area changes (the cubes turn) within the time; the
        bottom rows are compared, clear of the About dialog."""
        box = self.client_box(window)
        strip = (box[0], box[1] + box[3] - 200, box[2], 200)
        with tempfile.TemporaryDirectory() as temp:
            first = self.display.screenshot(pathlib.Path(temp) / "a.png", strip)
            time.sleep(seconds)
            second = self.display.screenshot(pathlib.Path(temp) / "b.png", strip)
        return first.difference(second) > 0.001

    def wait_exit(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
