#!/usr/bin/env python3
"""The real program on the Vulkan layer under an X server of its own with a window manager (openbox), so
that no other test's window takes the focus: its window shows cubes, in Immediate and (after F1) in
Deferred mode, its title's frame rate rises above 0, and Alt+F4 ends it with exit code 0, which under
ROVA_VULKAN_VALIDATION=1 also means no validation message appeared.
    program_on_x11.py --program PATH --shaders DIR
Fails when Xvfb, openbox, xdotool, xprop or ImageMagick's import is missing."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 3, "support"))
from xservers import start_openbox, start_xvfb  # noqa: E402

env = dict(os.environ)


def run(*args, timeout=60):
    """The command's output; empty when it fails or takes longer than timeout (a busy machine)."""
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=env).stdout
    except subprocess.TimeoutExpired:
        return ""


def start_server():
    """Xvfb on a free display number and openbox on it; returns the processes."""
    for _ in range(5):  # on a number of ROVA_TEST_DISPLAYS that another server took, another one
        server, name = start_xvfb(["-screen", "0", "1280x1100x24", "-nolisten", "tcp"])
        if server:
            break
    else:
        raise SystemExit("FAILED: Xvfb did not start")
    env["DISPLAY"] = name
    env.pop("WAYLAND_DISPLAY", None)
    try:
        manager = start_openbox(env, ["--sm-disable"])
    except RuntimeError as error:
        server.terminate()
        raise SystemExit("FAILED: %s" % error)
    return [manager, server]


def activate(window):
    """Gives the window the focus through the window manager, and waits until it has it."""
    for _ in range(10):
        run("xdotool", "windowactivate", "--sync", window, timeout=10)
        run("xdotool", "windowfocus", "--sync", window, timeout=10)
        if run("xdotool", "getactivewindow", timeout=10).strip() == window:
            return True
        time.sleep(0.5)
    return False


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


def main_window(pid):
    """The program's main window once its title shows a frame rate above 0."""
    for window in run("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^FPS: ").split():
        if re.match(r"^FPS: [1-9]", run("xdotool", "getwindowname", window)):
            return window
    return None


def colourful_share(window):
    """Share of the window's pixels that are neither black nor grey-ish (the cubes' corner colours)."""
    try:
        data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], capture_output=True,
                              timeout=60, env=env).stdout
    except subprocess.TimeoutExpired:
        return 0.0  # asked again by the caller's wait
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if not match:
        return 0.0
    width, height = int(match.group(1)), int(match.group(2))
    pixels = data[match.end():]
    colourful = 0
    for i in range(0, width * height * 3, 3 * 7):  # every 7th pixel is plenty
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        colourful += max(r, g, b) - min(r, g, b) > 60
    return colourful / (width * height / 7)


def fail(message, program):
    program.kill()
    output = program.communicate()[0]
    print("FAILED: " + message + "\n--- program output ---\n" + output, file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shaders", required=True)
    args = parser.parse_args()
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "xprop", "import") if not shutil.which(t)]
    if missing:
        print("FAILED: missing tools: " + " ".join(missing), file=sys.stderr)
        return 1
    processes = start_server()
    try:
        return check_program(args)
    finally:
        for process in processes:
            process.terminate()
            process.wait()


def shows_cubes(window, mode):
    """Waits until cube colours cover more than 5 % of the window; says how much, in `mode`."""
    share = wait_for(lambda: (s := colourful_share(window)) > 0.05 and s, 30)
    if share:
        print("%s: %.0f%% of the window shows cube colours" % (mode, share * 100))
    return bool(share)


def check_program(args):
    env.pop("ROVA_D3D11_BACKEND", None)  # the real backend
    here = os.path.dirname(os.path.abspath(__file__))
    env["LSAN_OPTIONS"] = (env.get("LSAN_OPTIONS", "") + ":suppressions=" +
                           os.path.join(here, "program-lsan.supp")).lstrip(":")
    program = subprocess.Popen([args.program], cwd=args.shaders, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    window = wait_for(lambda: main_window(program.pid), 90)
    if not window:
        return fail("no main window with a frame rate above 0", program)
    if not shows_cubes(window, "Immediate"):
        return fail("the window shows no cubes (Immediate)", program)
    # XTEST keys go to the focused window.
    if not activate(window):
        return fail("the window never had the focus", program)
    run("xdotool", "key", "--delay", "40", "F1")
    deferred = wait_for(lambda: re.search(r"^FPS: [1-9].*Deferred", run("xdotool", "getwindowname", window)), 60)
    if not deferred:
        return fail("F1 did not switch to Deferred frames: " + run("xdotool", "getwindowname", window), program)
    if not shows_cubes(window, "Deferred"):
        return fail("the window shows no cubes (Deferred)", program)
    if not activate(window):
        return fail("the window never had the focus", program)
    run("xdotool", "key", "--delay", "40", "alt+F4")
    try:
        output = program.communicate(timeout=60)[0]
    except subprocess.TimeoutExpired:
        return fail("Alt+F4 did not end the program", program)
    if program.returncode != 0:
        print("FAILED: exit code %d\n%s" % (program.returncode, output), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
