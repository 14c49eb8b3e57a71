"""The X servers (Xvfb) the tests start, and the window manager on them. Every server takes its display
number from ROVA_TEST_DISPLAYS (FIRST-LAST, e.g. 300-399) when that is set, so that the tests can share a
machine with other X servers; otherwise from the range its caller names, or the lowest free one (Xvfb's
own choice)."""
import os
import random
import re
import subprocess
import tempfile
import time

VARIABLE = "ROVA_TEST_DISPLAYS"


def display_range(default=None):
    """(first, last) of the numbers a test's X server may take, or default (None: Xvfb chooses)."""
    text = os.environ.get(VARIABLE, "").strip()
    if not text:
        return default
    match = re.fullmatch(r"(\d+)-(\d+)", text)
    if not match or int(match.group(1)) > int(match.group(2)):
        raise SystemExit("%s=%r: give the display numbers as FIRST-LAST, e.g. 300-399" % (VARIABLE, text))
    return int(match.group(1)), int(match.group(2))


def start_xvfb(arguments, default=None):
    """Starts Xvfb with arguments on a number of the range (a random one: parallel tests rarely race for
    it); returns (process, ":N"), or (None, None) when the server did not start on the number tried."""
    numbers = display_range(default)
    display = [":%d" % random.randint(*numbers)] if numbers else []
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb"] + display + ["-displayfd", str(write)] + arguments, pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        server.wait()
        return None, None
    return server, ":" + number


def _window_manager_up(env):
    checked = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=dict(env, LC_ALL="C.UTF-8"),
                             capture_output=True, encoding="utf-8", errors="replace", timeout=30)
    return "window id" in checked.stdout


def start_openbox(env, arguments=(), timeout=30, tries=3):
    """openbox on env's display, once it has taken the screen; tried again if it ended before (under load
    it may lose its first connection). Returns the process; raises with what it said when it never came
    up."""
    said = ""
    for _ in range(tries):
        with tempfile.TemporaryFile() as log:
            manager = subprocess.Popen(["openbox", *arguments], env=env, stdout=subprocess.DEVNULL, stderr=log)
            deadline = time.monotonic() + timeout
            while manager.poll() is None and not _window_manager_up(env) and time.monotonic() < deadline:
                time.sleep(0.1)
            if manager.poll() is None and _window_manager_up(env):
                return manager
            manager.kill()
            manager.wait()
            log.seek(0)
            said = log.read().decode("utf-8", "replace").strip()
    raise RuntimeError("the window manager did not start" + (": " + said if said else ""))
