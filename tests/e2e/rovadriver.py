"""Drives a desktop program the way a person does, under its own X server: keys and clicks through
XTEST (xdotool), window titles and geometry (xprop, xwininfo), screenshots (ImageMagick), the
clipboard (xclip). Every session starts its own Xvfb on a free display number, optionally with a
window manager (openbox), so sessions run side by side. Standard library only; usable for any X11
program (the Linux build, or a Windows build under Wine)."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from xservers import start_openbox, start_xvfb  # noqa: E402

TITLE = re.compile(r"^FPS: (?P<fps>\d+) - \(-\) Cubes \(\+\) : (?P<cubes>\d+) - Threads \u2191 (?P<threads>\d+) "
                   r"\u2193 - Mode \(F1\) : (?P<mode>Immediate|Deferred) - Burn CPU \(F2\) : (?P<burn>True|False) "
                   r"- Method \(F3\): (?P<method>UpdateSubresource|Map/Unmap)$")


def parse_title(text):
    """The title's fields as a dict (fps, cubes, threads as ints), or None if the text is not the title."""
    match = TITLE.match(text or "")
    if not match:
        return None
    fields = match.groupdict()
    for name in ("fps", "cubes", "threads"):
        fields[name] = int(fields[name])
    return fields


def wait_until(predicate, timeout, interval=0.05):
    """Polls predicate until it returns something true; returns it, or None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


class Session:
    """An X server of our own (and a window manager when asked), torn down on exit."""

    def __init__(self, window_manager=False, width=1280, height=1100):
        self.window_manager = window_manager
        self.size = (width, height)
        self.processes = []
        self.env = None

    def _start_server(self):
        """An Xvfb on a free display, once a client can open it; None when it cannot be opened."""
        # A random display among many rather than the lowest free one: parallel tests rarely race for one.
        # Short auto-repeat delay and interval: held keys repeat quickly.
        server, name = start_xvfb(["-screen", "0", "%dx%dx24" % self.size, "-nolisten", "tcp", "-ardelay", "250",
                                   "-arinterval", "15"], default=(200, 30000))
        if not server:
            return None  # the number was taken
        env = dict(os.environ, DISPLAY=name)
        env.pop("WAYLAND_DISPLAY", None)
        if wait_until(lambda: subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL).returncode == 0, 10):
            return server, env
        server.terminate()
        server.wait()
        return None  # the number was taken, or the server never let a client in

    def __enter__(self):
        for _ in range(5):
            started = self._start_server()
            if started:
                break
        else:
            raise RuntimeError("Xvfb did not start")
        server, self.env = started
        self.processes.append(server)
        if self.window_manager:
            self._start_window_manager()
        return self

    def _start_window_manager(self):
        self.processes.append(start_openbox(self.env, ["--sm-disable"]))

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def run(self, *command, check=True):
        result = subprocess.run(command, env=dict(self.env, LC_ALL="C.UTF-8"), capture_output=True,
                                encoding="utf-8", errors="replace", timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr.strip()))
        return result.stdout

    # Windows
    def windows(self, pid=None, name=None, visible=False):
        command = ["xdotool", "search"] + (["--onlyvisible"] if visible else [])
        command += ["--pid", str(pid)] if pid else ["--name", name or "."]
        found = [int(w) for w in self.run(*command, check=False).split()]
        if pid and name:
            found = [w for w in found if re.search(name, self.title(w) or "")]
        return found

    def title(self, window):
        out = self.run("xprop", "-id", str(window), "_NET_WM_NAME", check=False)
        match = re.search(r'= "(.*)"$', out.strip())
        if not match:
            out = self.run("xprop", "-id", str(window), "WM_NAME", check=False)
            match = re.search(r'= "(.*)"$', out.strip())
        return re.sub(r'\\(.)', r'\1', match.group(1)) if match else None

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        out = self.run("xwininfo", "-id", str(window))
        value = {key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"])

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame, zeros without one."""
        out = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False)
        numbers = re.findall(r"\d+", out.split("=", 1)[1]) if "=" in out else []
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)

    def children(self, window):
        out = self.run("xwininfo", "-children", "-id", str(window))
        return [int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]

    def largest_child(self, window):
        """The child window with the largest area (a program's client area under its menu bar)."""
        sizes = [(g[2] * g[3], child) for child in self.children(window) for g in [self.geometry(child)]]
        return max(sizes)[1] if sizes else None

    def minimum_size(self, window):
        """(width, height) the program asks the window manager to keep the window at least (WM_NORMAL_HINTS)."""
        out = self.run("xprop", "-id", str(window), "WM_NORMAL_HINTS", check=False)
        match = re.search(r"minimum size: (\d+) by (\d+)", out)
        return (int(match.group(1)), int(match.group(2))) if match else (1, 1)

    def wm_state(self, window):
        """The ICCCM state the window manager gives the window: "Normal", "Iconic", "Withdrawn" or None."""
        match = re.search(r"window state: (\w+)", self.run("xprop", "-id", str(window), "WM_STATE", check=False))
        return match.group(1) if match else None

    # Window operations, through the window manager. Each returns once the manager has acted on the
    # request (--sync); what it made of it (e.g. a size clamped to the window's minimum) is for the caller.
    def resize(self, window, width, height):
        self.run("xdotool", "windowsize", "--sync", str(window), str(width), str(height), check=False)

    def move(self, window, x, y):
        self.run("xdotool", "windowmove", "--sync", str(window), str(x), str(y), check=False)

    def minimize(self, window):
        self.run("xdotool", "windowminimize", "--sync", str(window), check=False)

    def activate(self, window):
        """Maps (restores) the window if needed, raises and focuses it."""
        self.run("xdotool", "windowactivate", "--sync", str(window), check=False)

    # Input
    def focus(self, window):
        self.run("xdotool", "windowfocus", "--sync", str(window), check=False)

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "40", *keys)

    def key_down(self, key):
        self.run("xdotool", "keydown", key)

    def key_up(self, key):
        self.run("xdotool", "keyup", key)

    def click(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    # Output
    def screenshot(self, window=None):
        """An Image of the window (or the whole screen)."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "shot.ppm")
            self.run("import", "-window", str(window) if window else "root", "-depth", "8", path)
            return Image.load(path)

    def clipboard(self):
        return self.run("xclip", "-selection", "clipboard", "-o", check=False)


class Image:
    """An RGB picture read from a binary PPM."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def load(path):
        with open(path, "rb") as file:
            raw = file.read()
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", raw)
        width, height = int(match.group(1)), int(match.group(2))
        return Image(width, height, raw[match.end():])

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def lit_box(self, threshold=48, step=2):
        """(left, right, top, bottom) of the pixels brighter than threshold (sum of the channels), as
        shares of the width and height, and the share of the sampled pixels that are lit; None if none."""
        left, right, top, bottom, lit, sampled = self.width, -1, self.height, -1, 0, 0
        for y in range(0, self.height, step):
            row = self.data[y * self.width * 3:(y + 1) * self.width * 3]
            for x in range(0, self.width, step):
                sampled += 1
                if row[3 * x] + row[3 * x + 1] + row[3 * x + 2] > threshold:
                    lit += 1
                    left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
        if right < 0:
            return None
        return (left / self.width, (right + 1) / self.width, top / self.height, (bottom + 1) / self.height,
                lit / sampled)

    def count(self, predicate, box=None):
        """How many pixels in box (x, y, width, height) satisfy predicate((r, g, b))."""
        x0, y0, w, h = box or (0, 0, self.width, self.height)
        return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if predicate(self.pixel(x, y)))

    def save(self, path):
        with open(path, "wb") as file:
            file.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data)


class Program:
    """A program started in a session, with its exit code and its output."""

    def __init__(self, session, command, cwd=None, env=None):
        self.session = session
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, cwd=cwd, env=dict(session.env, **(env or {})),
                                        stdout=self.output, stderr=subprocess.STDOUT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()

    def text(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def window(self, name, timeout=60, visible=False):
        """The program's first window whose title matches the regular expression name."""
        found = wait_until(lambda: self.session.windows(pid=self.process.pid, name=name, visible=visible), timeout)
        return found[0] if found else None

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def cpu_seconds(self):
        """User and system time the process has used so far."""
        with open("/proc/%d/stat" % self.process.pid) as file:
            fields = file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_case(script_globals, *tools):
    """The command line of a script of cases: `--program PATH --shaders DIR CASE` runs the script's
    function case_CASE, with the parsed options as the script's `options`. Exit code 0 when it passes."""
    cases = {name[5:]: function for name, function in script_globals.items() if name.startswith("case_")}
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shaders", required=True)
    parser.add_argument("case", choices=sorted(cases))
    options = script_globals["options"] = parser.parse_args()
    require_tools(*tools)
    try:
        cases[options.case]()
    except Failure as failure:
        print("FAILED: %s: %s" % (options.case, failure), file=sys.stderr)
        return 1
    print("passed: %s" % options.case)
    return 0


def require_tools(*tools):
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        raise SystemExit("missing tools: " + " ".join(missing))
