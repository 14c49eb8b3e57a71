#!/usr/bin/env python3
"""End-to-end checks of the program as a user drives it, each case under its own X server:
    test_rova.py --program PATH --shaders DIR CASE
The graphics backend is the environment's choice (ROVA_D3D11_BACKEND, unset: the real one)."""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no compiled files beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rovadriver import Program, Session, check, parse_title, run_case, wait_until  # noqa: E402

MAIN = r"^(ROVA|FPS: .*)$"
ERROR_TEXT = ("The FX file cannot be compiled.  Please run this executable from the directory that contains "
              "the FX file.")
START = {"cubes": 4096, "threads": 4, "mode": "Immediate", "burn": "False", "method": "UpdateSubresource"}
options = None


class Run:
    """The program running in a session, with helpers that read its title."""

    def __init__(self, session, cwd=None, env=None):
        self.session = session
        self.program = Program(session, [options.program], cwd=cwd or options.shaders,
                               env=dict(sanitizer_options(), **(env or {})))
        self.window = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if exc[0]:
            print("--- program output ---\n" + self.program.text(), file=sys.stderr)
        self.program.__exit__(*exc)

    def start(self):
        self.window = self.program.window(MAIN, visible=True)
        check(self.window, "no main window appeared")
        self.check_profile()
        fields = wait_until(lambda: (f := self.fields()) and f["fps"] > 0 and f, 90)
        check(fields, "the title never showed a frame rate above 0: %r" % self.title())
        check(self.settings(fields) == START, "start settings: %r" % fields)
        self.session.focus(self.window)
        return fields

    def output_lines(self):
        """The program's output, line by line, without the loader's notes that the environment added the
        device-profile layer (printed on profile runs, not by the program)."""
        lines = self.program.text().splitlines()
        return [line for line in lines if not line.startswith("rova: Vulkan loader note: ")]

    def check_profile(self):
        """On a device profile (ROVA_DEVICE_PROFILE), its layer must be in the program by the time the window
        shows (the device is made before): a run that silently fell back to the plain driver proves nothing."""
        profile = os.environ.get("ROVA_DEVICE_PROFILE")
        if profile:
            with open("/proc/%d/maps" % self.program.process.pid) as maps:
                check("VkLayer_rova_device_profile" in maps.read(), "the %s profile's layer is not loaded" % profile)

    def title(self):
        return self.session.title(self.window)

    def fields(self):
        return parse_title(self.title())

    @staticmethod
    def settings(fields):
        return {k: v for k, v in fields.items() if k != "fps"}

    def keys_then(self, keys, expected, timeout=60):
        """Sends keys, then a marker key twice (F2, or F3 when the keys hold F2): once the marker's first
        press shows, every key before it was handled (messages are handled in order before each frame).
        The settings must then be exactly expected."""
        before = self.settings(self.fields())
        marker, field = ("F3", "method") if "F2" in keys else ("F2", "burn")
        flips = {"False": "True", "True": "False", "UpdateSubresource": "Map/Unmap", "Map/Unmap": "UpdateSubresource"}
        expected_value = expected[field]
        self.session.key(*keys, marker)
        check(wait_until(lambda: (f := self.fields()) and f[field] == flips[expected_value], timeout),
              "keys %r not handled, or %s not %s: %r" % (keys, field, expected_value, self.title()))
        self.session.key(marker)
        got = wait_until(lambda: (f := self.fields()) and f[field] == expected_value and self.settings(f), timeout)
        check(got == expected, "after %r: %r, expected %r (from %r)" % (keys, got, expected, before))
        return got

    def menu_opened(self, action, timeout=30):
        """Does action, then waits until a menu of the program shows (a window of its own, new since)."""
        shown = lambda: set(self.session.windows(pid=self.program.process.pid, visible=True))  # noqa: E731
        before = shown()
        action()
        check(wait_until(lambda: shown() - before, timeout), "no menu opened")

    def cpu_over(self, seconds):
        start = self.program.cpu_seconds()
        time.sleep(seconds)
        return self.program.cpu_seconds() - start

    def exits_with(self, code, what):
        result = self.program.wait_exit(60)
        check(result == code, "%s: exit code %r, expected %r" % (what, result, code))


def sanitizer_options():
    """For a sanitizer build: the options given to the test plus the suppressions of the desktop
    libraries' own allocations and thread synchronisation (not our code)."""
    here = os.path.dirname(os.path.abspath(__file__))
    env = {}
    for name, supp in (("LSAN_OPTIONS", "lsan.supp"), ("TSAN_OPTIONS", "tsan.supp")):
        given = os.environ.get(name, "")
        env[name] = (given + ":" if given else "") + "suppressions=" + os.path.join(here, supp)
    env["LSAN_OPTIONS"] += ":print_suppressions=0"  # stderr is the program's: cases compare it line by line
    return env


def settings_with(base, **changes):
    return dict(base, **changes)


# --- cases -------------------------------------------------------------------------------------------

def case_keys():
    """F1, F2, F3, Up, Down, '+', '-' (typed and keypad) change exactly their field, bounds held; then
    Alt+F4 ends the program through the window's default handling (no window manager here)."""
    with Session() as session, Run(session) as run:
        run.start()
        s = dict(START)
        steps = [
            (["F1"], {"mode": "Deferred"}), (["F1"], {"mode": "Immediate"}),
            (["F3"], {"method": "Map/Unmap"}), (["F3"], {"method": "UpdateSubresource"}),
            (["plus"], {"cubes": 65 * 65}), (["minus"], {"cubes": 64 * 64}),
            (["KP_Add"], {"cubes": 65 * 65}), (["KP_Subtract"], {"cubes": 64 * 64}),
            (["KP_Subtract", "KP_Subtract"], {"cubes": 62 * 62}), (["plus", "plus"], {"cubes": 64 * 64}),
            (["F1"], {"mode": "Deferred"}),
        ]
        for keys, change in steps:
            s = run.keys_then(keys, settings_with(s, **change))
        s = run.keys_then(["F2"], settings_with(s, burn="True"))  # the marker itself toggles too
        s = run.keys_then(["F2"], settings_with(s, burn="False"))
        hardware = os.cpu_count()
        top = max(4, hardware)  # starts at 4 even with fewer hardware threads; Up never passes the count
        s = run.keys_then(["Up"] * (hardware + 2), settings_with(s, threads=top))
        s = run.keys_then(["Down"] * (top + 2), settings_with(s, threads=1))
        if hardware >= 2:
            s = run.keys_then(["Up"], settings_with(s, threads=2))
        s = run.keys_then(["a", "F5", "space", "Left"], s)  # keys without an action change nothing
        session.key("alt+F4")
        run.exits_with(0, "Alt+F4")


def case_hold():
    """Holding '+' repeats it from 64 up to 256 per side and no further; holding keypad '-' down to 1;
    File > Exit through the keyboard (Alt+F, X) ends the program with 0."""
    with Session() as session, Run(session) as run:
        run.start()
        for key, bound, name in (("plus", 256, "typed '+'"), ("KP_Subtract", 1, "keypad '-'")):
            seen = set()
            session.key_down(key)
            try:
                reached = wait_until(lambda: (f := run.fields()) and (seen.add(f["cubes"]) or f["cubes"] == bound * bound),
                                     120, interval=0.02)
                time.sleep(1.0)  # still held past the bound
            finally:
                session.key_up(key)
            check(reached, "holding %s never reached %d cubes: %r" % (name, bound * bound, run.title()))
            check(len(seen) >= 5, "holding %s did not repeat step by step: %r" % (name, sorted(seen)))
            run.keys_then([], settings_with(START, cubes=bound * bound))
        run.menu_opened(lambda: session.key("alt+f"))
        session.key("x")
        run.exits_with(0, "File > Exit from the keyboard")


def about_window(session, run, timeout=30):
    found = wait_until(lambda: session.windows(pid=run.program.process.pid, name=r"^About ROVA$", visible=True), timeout)
    return found[0] if found else None


def check_about_picture(session, dialog):
    image = session.screenshot(dialog)
    image.save("about-dialog.ppm")  # in the working directory (the build tree under CTest), to look at
    w, h = image.width, image.height
    check(w > 150 and h > 60, "the About dialog is %dx%d" % (w, h))
    # The icon: its orange faces, left of the texts. The texts: dark pixels right of it, upper half.
    # The OK button: its label's dark pixels, lower right.
    orange = image.count(lambda p: p[0] > 180 and 60 < p[1] < 230 and p[2] < 120, (0, 0, w // 4, h))
    text = image.count(lambda p: sum(p) < 300, (w // 7, 0, w * 6 // 7 - w // 7, h // 2))
    button = image.count(lambda p: sum(p) < 300, (w // 2, h * 5 // 8, w // 2, h * 3 // 8))
    check(orange > 80, "no icon in the About dialog (%d icon pixels)" % orange)
    check(text > 150, "no texts in the About dialog (%d dark pixels)" % text)
    check(button > 15, "no OK button label in the About dialog (%d dark pixels)" % button)


def check_frozen_while_open(run):
    """No frame while the dialog is open: the title stands still and the loop's thread sleeps."""
    title = run.title()
    cpu = run.cpu_over(1.5)
    check(run.title() == title, "the title changed while the About dialog was open")
    check(cpu < 0.4, "the program kept running (%.2f s of processor time in 1.5 s) with the dialog open" % cpu)


def check_running(run, timeout=30):
    """Frames are being drawn: the program gathers processor time (polled, so a busy machine only slows it)."""
    start = run.program.cpu_seconds()
    check(wait_until(lambda: run.program.cpu_seconds() - start > 0.2, timeout),
          "frames are not being drawn (%.2f s of processor time in %d s)" % (run.program.cpu_seconds() - start, timeout))


def case_about():
    """Alt+?, Alt+/, Help > About (by mouse) and F10 into the menu open "About ROVA"; no frame is drawn
    while it is open; Enter and Esc close it; its picture shows the icon, texts and OK button; File >
    Exit by mouse ends with 0."""
    with Session() as session, Run(session) as run:
        run.start()
        check_running(run)
        x, y, _, _ = session.geometry(run.window)
        ways = (("alt+question", "Return"), ("alt+slash", "Escape"), ("menu", "Return"), ("F10", "Escape"))
        for open_with, close_with in ways:
            session.focus(run.window)
            if open_with == "menu":
                run.menu_opened(lambda: session.click(x + 60, y + 12))  # Help
                session.click(x + 70, y + 42)  # About ...
            elif open_with == "F10":  # the menu bar from the keyboard: File, then Help, its item
                run.menu_opened(lambda: session.key("F10"))
                run.menu_opened(lambda: session.key("Right"))
                session.key("Down", "Return")
            else:
                session.key(open_with)
            dialog = about_window(session, run)
            check(dialog, "%s did not open the About dialog" % open_with)
            check_frozen_while_open(run)
            if open_with == "alt+question":
                check_about_picture(session, dialog)
            session.focus(dialog)
            session.key(close_with)
            check(wait_until(lambda: not about_window(session, run, 0), 10), "%s did not close it" % close_with)
            check_running(run)
        session.focus(run.window)
        run.menu_opened(lambda: session.click(x + 20, y + 12))  # File
        session.click(x + 30, y + 42)  # Exit
        run.exits_with(0, "File > Exit")


def save_window_picture(session, window, name):
    """The window as a user sees it, the manager's frame and title included, as a PNG in the working
    directory (the build tree). The README's docs/images/rova-window.png is the one of e2e.window_manager:
    `ctest --test-dir build -R '^e2e.window_manager$'`, then copy build/tests/e2e/rova-window.png there."""
    left, right, top, bottom = session.frame_extents(window)
    x, y, width, height = session.geometry(window)
    session.run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width + left + right, height + top + bottom,
                                                                      x - left, y - top), "+repage", name)


def case_window_manager():
    """Under a window manager: the outer size is 1024 x 1024 with the frame; the About dialog's close box
    closes it; the main window's close box ends the program with 0."""
    with Session(window_manager=True) as session, Run(session) as run:
        run.start()
        left, right, top, bottom = session.frame_extents(run.window)
        _, _, width, height = session.geometry(run.window)
        check((width + left + right, height + top + bottom) == (1024, 1024),
              "outer size %dx%d (frame %r)" % (width + left + right, height + top + bottom, (left, right, top, bottom)))
        check(top > 0, "the window manager gave no frame")
        profile = os.environ.get("ROVA_DEVICE_PROFILE")
        save_window_picture(session, run.window, "rova-window%s.png" % ("-" + profile if profile else ""))
        session.key("alt+question")
        dialog = about_window(session, run)
        check(dialog, "Alt+? did not open the About dialog")
        click_close_box(session, dialog)
        check(wait_until(lambda: not about_window(session, run, 0), 10), "the dialog's close box did not close it")
        check_running(run)
        click_close_box(session, run.window)
        run.exits_with(0, "the close box")


def click_close_box(session, window):
    """Clicks the close button at the right end of the window manager's title bar."""
    left, right, top, _ = session.frame_extents(window)
    x, y, width, _ = session.geometry(window)
    session.click(x + width + right - top // 2 - 2, y - top // 2)


def case_alt_f4():
    """Alt+F4 under a window manager ends the program with 0."""
    with Session(window_manager=True) as session, Run(session) as run:
        run.start()
        session.key("alt+F4")
        run.exits_with(0, "Alt+F4")


def check_trace_file(path):
    """ROVA_TRACE's file: JSON a trace viewer opens, one process per burst of frames named by its settings,
    every thread named, and in each Deferred frame four bands on worker threads, inside the frame. Which
    workers is the pool's to choose: at N = 64 a band lasts less than a sleeping worker takes to wake, so
    one worker often records several (bench.rova-bench-trace checks four distinct ones with long bands)."""
    with open(path, encoding="utf-8") as file:
        trace = json.load(file)
    check(trace.get("displayTimeUnit") == "ms", "no displayTimeUnit: %r" % list(trace))
    events = trace["traceEvents"]
    names = {(e["pid"], e["tid"]): e["args"]["name"] for e in events if e["ph"] == "M" and e["name"] == "thread_name"}
    processes = {e["pid"]: e["args"]["name"] for e in events if e["ph"] == "M" and e["name"] == "process_name"}
    spans = [e for e in events if e["ph"] == "X"]
    check(spans, "no spans in the trace")
    for e in spans:
        check((e["pid"], e["tid"]) in names, "a span on an unnamed thread: %r" % e)
        check(e["ts"] >= 0 and e["dur"] >= 0 and "frame" in e["args"], "a span without its times or frame: %r" % e)
    check(processes.get(1) == "ROVA Immediate N=64 UpdateSubresource", "the first burst: %r" % processes.get(1))
    deferred = [pid for pid, name in processes.items() if name.startswith("ROVA Deferred T=4 N=64")]
    check(deferred, "no Deferred burst among %r" % sorted(processes.values()))
    check(any(e["name"] == "device" and names[(e["pid"], e["tid"])] == "device" for e in spans),
          "no device span on the device thread")
    for pid in deferred:
        frames = {e["args"]["frame"] for e in spans if e["pid"] == pid}
        for frame in frames:
            of_frame = [e for e in spans if e["pid"] == pid and e["args"]["frame"] == frame]
            whole = [e for e in of_frame if e["name"] == "frame"]
            bands = [e for e in of_frame if e["name"] == "band"]
            check(len(whole) == 1 and len(bands) == 4, "frame %d of %r: %d frame, %d band spans" %
                  (frame, processes[pid], len(whole), len(bands)))
            check(sorted(b["args"]["task"] for b in bands) == [0, 1, 2, 3], "tasks of frame %d: %r" % (frame, bands))
            for b in bands:
                check(names[(pid, b["tid"])].startswith("worker "), "a band on %r" % names[(pid, b["tid"])])
                check(whole[0]["ts"] <= b["ts"] and b["ts"] + b["dur"] <= whole[0]["ts"] + whole[0]["dur"] + 0.002,
                      "a band outside its frame: %r, %r" % (b, whole[0]))


def case_trace():
    """ROVA_TRACE=FILE: the first frames and those after F1 (Deferred), F2 and '+' are written to FILE when
    the close box ends the program, which exits with 0 and says nothing; a file that cannot be written
    is one line on stderr, and the exit code stays 0."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "trace.json")
        with Session(window_manager=True) as session, Run(session, env={"ROVA_TRACE": path}) as run:
            run.start()
            s = run.keys_then(["F1"], settings_with(START, mode="Deferred"))
            s = run.keys_then(["plus"], settings_with(s, cubes=65 * 65))
            time.sleep(0.5)  # the last burst's frames
            check(not os.path.exists(path), "the trace was written before the end")
            click_close_box(session, run.window)
            run.exits_with(0, "the close box, tracing")
            check(run.output_lines() == [], "the program said: %r" % run.output_lines())
        check(os.listdir(folder) == ["trace.json"], "beside the trace: %r" % os.listdir(folder))
        check_trace_file(path)
        unwritable = os.path.join(folder, "missing", "trace.json")
        with Session(window_manager=True) as session, Run(session, env={"ROVA_TRACE": unwritable}) as run:
            run.start()
            session.key("alt+F4")
            run.exits_with(0, "Alt+F4, with a trace that cannot be written")
            lines = run.output_lines()
            check(len(lines) == 1 and lines[0].startswith("rova: cannot write trace file %s: " % unwritable),
                  "the program said: %r" % lines)


def case_missing_shader():
    """Started where there is no shader file: the "Error" box with the exact text; until then no frame,
    so the title is still the resource string "ROVA"."""
    with tempfile.TemporaryDirectory() as empty, Session() as session, Run(session, cwd=empty) as run:
        box = wait_until(lambda: session.windows(pid=run.program.process.pid, name=r"^Error$", visible=True), 90)
        check(box, "no \"Error\" box appeared")
        main = run.program.window(MAIN, timeout=5)
        check(main and session.title(main) == "ROVA", "the main window's title before any frame: %r" %
              (main and session.title(main)))
        session.focus(box[0])
        session.key("ctrl+c")  # message boxes copy their caption and text
        copied = wait_until(lambda: ERROR_TEXT in session.clipboard() and session.clipboard(), 10)
        check(copied, "the box's text is not the expected one: %r" % session.clipboard())
        check("\nError\n" in copied, "the box's caption is not \"Error\": %r" % copied)
        session.key("Return")
        check(wait_until(lambda: not session.windows(pid=run.program.process.pid, name=r"^Error$", visible=True), 10),
              "Enter did not close the box")


def case_no_display():
    """No display: one clear line on stderr and a non-zero exit code."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    unused = next(n for n in range(400, 500) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
    for display, expected in ((None, "cannot open display: DISPLAY is not set"),
                              (":%d" % unused, "cannot open display ':%d'" % unused)):
        run_env = dict(env, **({"DISPLAY": display} if display else {}))
        result = subprocess.run([options.program], cwd=options.shaders, env=run_env, capture_output=True,
                                text=True, timeout=60)
        lines = [line[len("rova: "):] for line in result.stderr.splitlines()
                 if line.startswith("rova: cannot open display")]
        check(result.returncode != 0, "DISPLAY=%r: exit code 0" % display)
        check(len(lines) == 1 and lines[0].startswith(expected), "DISPLAY=%r: stderr %r" % (display, result.stderr))
        check(len(lines[0]) > len(expected) + 2, "no reason given: %r" % lines[0])


def grid_box(session, client):
    """The lit box of the client area's picture (see Image.lit_box), and the picture."""
    image = session.screenshot(client)
    return image.lit_box(), image


def stretched_alike(box, reference, tolerance=0.02):
    """True when the grid covers the same shares of the client area as in the reference picture (within
    tolerance per edge) and is not mostly dark: the same back buffer, stretched to another size."""
    return bool(box) and all(abs(a - b) <= tolerance for a, b in zip(box[:4], reference[:4])) and \
        box[4] > reference[4] / 2


def wait_for_stretched(session, client, reference, keep_as, timeout=60):
    """Polls the client area's picture until it is the reference stretched (a new swap chain may take a
    few frames): None then; else the last grid box, with the last picture kept under the name keep_as."""
    last = {}

    def stretched():
        last["box"], last["image"] = grid_box(session, client)
        return stretched_alike(last["box"], reference)

    if wait_until(stretched, timeout, interval=0.5):
        return None
    last["image"].save(keep_as)
    return last["box"] or "nothing lit"


def case_window_operations():
    """Under a window manager, with Deferred frames at N = 256: the window made smaller, larger, 1 x 1 (the
    manager holds it at the program's minimum size), minimised and restored. After every step frames
    are still drawn (a key shows in the title), and wherever the client area can be seen it shows the
    back buffer stretched to it, as a windowed swap chain that is never resized does: the grid covers
    the same shares of its width and height as at the start. Nothing is printed (no layer message, no
    validation message) and Alt+F4 ends the program with 0. The null device (ROVA_D3D11_BACKEND=null)
    shows no picture: there only the frames and the output are checked."""
    pictures = os.environ.get("ROVA_D3D11_BACKEND") != "null"
    with Session(window_manager=True) as session, Run(session) as run:
        run.start()
        session.move(run.window, 0, 0)  # room to grow on the screen, where the screenshots are taken
        s = run.keys_then(["plus"] * 192 + ["F1"], settings_with(START, cubes=256 * 256, mode="Deferred"), 120)
        client = session.largest_child(run.window)
        check(client, "the main window has no client area")
        reference, image = grid_box(session, client)
        image.save("window-operations-start.ppm")
        check(not pictures or (reference and reference[4] > 0.1),
              "no cubes in the client area at the start: %r" % (reference,))
        _, _, width, height = session.geometry(run.window)

        def frames_go_on(s, what):
            check(run.fields()["fps"] > 0, "%s: the title shows no frame rate: %r" % (what, run.title()))
            return run.keys_then([], s, 120)

        for size, name in (((400, 300), "smaller"), ((1250, 1050), "larger"), ((width, height), "back")):
            session.resize(run.window, *size)
            check(wait_until(lambda: session.geometry(run.window)[2:] == size, 30),
                  "%s: the window is %r, not %r" % (name, session.geometry(run.window)[2:], size))
            s = frames_go_on(s, name)
            if not pictures:
                continue
            box = wait_for_stretched(session, client, reference, "window-operations-%s.ppm" % name)
            check(box is None, "%s (%r): the client area does not show the back buffer stretched: grid box %r, "
                  "at the start %r" % (name, size, box, reference))

        session.resize(run.window, 1, 1)
        least = session.minimum_size(run.window)
        check(wait_until(lambda: session.geometry(run.window)[2:] == least, 30),
              "1 x 1: the window is %r, not its minimum %r" % (session.geometry(run.window)[2:], least))
        s = frames_go_on(s, "1 x 1 (client %dx%d)" % session.geometry(client)[2:])
        session.resize(run.window, width, height)
        check(wait_until(lambda: session.geometry(run.window)[2:] == (width, height), 30), "not restored from 1 x 1")
        s = frames_go_on(s, "after 1 x 1")

        session.minimize(run.window)
        check(wait_until(lambda: session.wm_state(run.window) == "Iconic", 30), "the window was not minimised")
        # No key reaches a minimised window: frames show as processor time (a blocked Present uses none).
        start = run.program.cpu_seconds()
        check(wait_until(lambda: run.program.cpu_seconds() - start >= 2.0, 60),
              "minimised: the program stopped working (%.2f s of processor time in 60 s)" %
              (run.program.cpu_seconds() - start))
        session.activate(run.window)
        check(wait_until(lambda: session.wm_state(run.window) == "Normal", 30), "the window was not restored")
        session.focus(run.window)
        s = frames_go_on(s, "restored")
        box, image = grid_box(session, client)
        check(not pictures or stretched_alike(box, reference),
              "restored: grid box %r, at the start %r" % (box, reference))

        output = run.output_lines()
        check(output == [], "the program printed during the window operations:\n" + "\n".join(output))
        session.key("alt+F4")
        run.exits_with(0, "Alt+F4 after the window operations")


DESTROYED_LINE = "rova: the window was destroyed by another X client (X window 0x%x); it is closed"


def case_window_destroyed():
    """Another X client destroys the main window (xdotool windowclose: no close request, the X window is
    simply gone): in Immediate frames, in Deferred frames under a window manager, and with the About dialog
    open, the program ends by itself as after a close (WM_DESTROY reaches it): exit code 0 and stderr
    exactly one line naming the window. A spin or a hang would never end; a validation message would show.
    The About dialog destroyed alone closes as its close box closes it, and frames go on; the "Error" box
    destroyed closes as its OK button closes it."""
    for mode, window_manager, about in (("Immediate", False, False), ("Deferred", True, False),
                                        ("Immediate", False, True)):
        what = "%s%s%s" % (mode, ", window manager" if window_manager else "", ", About open" if about else "")
        with Session(window_manager=window_manager) as session, Run(session) as run:
            run.start()
            if mode == "Deferred":
                run.keys_then(["F1"], settings_with(START, mode="Deferred"))
            if about:
                session.key("alt+question")
                check(about_window(session, run), "%s: Alt+? did not open the About dialog" % what)
            session.run("xdotool", "windowclose", str(run.window))
            check(run.program.wait_exit(60) is not None, "%s: the program did not end" % what)
            lines = run.output_lines()
            check(lines == [DESTROYED_LINE % run.window], "%s: stderr is not the one line: %r" % (what, lines))
            run.exits_with(0, what)
    with Session() as session, Run(session) as run:
        run.start()
        session.key("alt+question")
        dialog = about_window(session, run)
        check(dialog, "Alt+? did not open the About dialog")
        session.run("xdotool", "windowclose", str(dialog))
        check(wait_until(lambda: not about_window(session, run, 0), 10), "the destroyed dialog is still listed")
        check_running(run)
        lines = run.output_lines()
        expected = "rova: the dialog 'About ROVA' was destroyed by another X client (X window 0x%x); it is closed"
        check(lines == [expected % dialog], "the About dialog destroyed: stderr %r" % lines)
        session.focus(run.window)
        session.key("alt+F4")
        run.exits_with(0, "Alt+F4 after the About dialog was destroyed")
    with tempfile.TemporaryDirectory() as empty, Session() as session, Run(session, cwd=empty) as run:
        box = wait_until(lambda: session.windows(pid=run.program.process.pid, name=r"^Error$", visible=True), 90)
        check(box, "no \"Error\" box appeared")
        session.run("xdotool", "windowclose", str(box[0]))
        check(run.program.wait_exit(60) is not None, "the program did not go on after its box was destroyed")
        expected = "rova: the message box 'Error' was destroyed by another X client (X window 0x%x); it is closed"
        check((expected % box[0]) in run.output_lines(), "the Error box destroyed: stderr %r" % run.output_lines())


def read_counters(path):
    """The device-profile layer's counters, written at the program's exit (ROVA_DEVICE_PROFILE_COUNTERS)."""
    check(os.path.exists(path), "the profile layer wrote no counters at exit")
    with open(path) as file:
        return {name: value for name, value in (line.split() for line in file)}


def case_surface_lost():
    """On the surface-lost profile (the window's Vulkan surface is lost a few hundred frames in): in
    Immediate frames with an acquire the first to report it, and in Deferred frames with a present, the
    program ends by itself as after a close: exit code 0 and stderr exactly the layer's line naming the
    call. A frame that waited on a semaphore nothing signals, a spin or a hang would never end."""
    check(os.environ.get("ROVA_DEVICE_PROFILE") == "surface-lost", "needs ROVA_DEVICE_PROFILE=surface-lost")
    for mode, seen_by, call, lost_after in (("Immediate", "acquire", "vkAcquireNextImageKHR", 200),
                                            ("Deferred", "present", "vkQueuePresentKHR", 800)):
        with tempfile.TemporaryDirectory() as folder, Session() as session:
            counters = os.path.join(folder, "counters")
            env = {"ROVA_DEVICE_PROFILE_SURFACE_LOST_SEEN_BY": seen_by, "ROVA_DEVICE_PROFILE_COUNTERS": counters,
                   "ROVA_DEVICE_PROFILE_SURFACE_LOST_AFTER": str(lost_after)}
            with Run(session, env=env) as run:
                run.window = run.program.window(MAIN, visible=True)
                check(run.window, "no main window appeared")
                run.check_profile()
                if mode == "Deferred":
                    check(wait_until(lambda: (f := run.fields()) and f["fps"] > 0, 60), "no frame: %r" % run.title())
                    session.focus(run.window)
                    session.key("F1")
                seen = set()

                def ended():
                    fields = run.fields()
                    if fields and fields["fps"] > 0:
                        seen.add(fields["mode"])
                    return run.program.process.poll() is not None

                check(wait_until(ended, 120), "%s: the program did not end after the surface was lost" % mode)
                check(mode in seen, "%s: no %s frame before the loss (modes seen: %r)" % (mode, mode, sorted(seen)))
                lines = run.output_lines()
                expected = ("rova: the window can no longer be shown (%s returned VK_ERROR_SURFACE_LOST_KHR); it "
                            "is closed" % call)
                check(lines == [expected], "%s: stderr is not the one line naming the call: %r" % (mode, lines))
                run.exits_with(0, "%s: the lost surface" % mode)
            got = read_counters(counters)
            check(got["surfaceLostInjected"] == "1", "%s: the loss was reported %s times, not once: the layer asked "
                  "again after it" % (mode, got["surfaceLostInjected"]))


def about_frames(run, count, timeout=120):
    """Waits until about count frames were drawn, as the title's rate tells (a slow machine waits longer)."""
    frames, last = 0.0, time.monotonic()

    def counted():
        nonlocal frames, last
        now = time.monotonic()
        frames += (run.fields() or {"fps": 0})["fps"] * (now - last)
        last = now
        return frames >= count

    return wait_until(counted, timeout, interval=0.25)


def case_acquire_not_ready():
    """On the acquire-not-ready profile (every 30th acquire returns VK_NOT_READY and every 30th from the
    15th VK_TIMEOUT, without an image, on surfaces that frames render into directly): frames go on in both
    modes, keys are handled, nothing is printed (a frame that waited on the unsignalled semaphore would be a
    validation message) and Alt+F4 ends with 0; the layer's counters show that both results were given and
    that no frame was blitted (a frame without an image goes on in the swap chain's own, unshown)."""
    check(os.environ.get("ROVA_DEVICE_PROFILE") == "acquire-not-ready", "needs ROVA_DEVICE_PROFILE=acquire-not-ready")
    with tempfile.TemporaryDirectory() as folder, Session() as session:
        counters = os.path.join(folder, "counters")
        with Run(session, env={"ROVA_DEVICE_PROFILE_COUNTERS": counters}) as run:
            run.start()
            s = dict(START)
            for keys, change in ((["F3"], {"method": "Map/Unmap"}), (["F1"], {"mode": "Deferred"})):
                s = run.keys_then(keys, settings_with(s, **change))
                check(about_frames(run, 120), "%s: frames stopped: %r" % (s["mode"], run.title()))
            lines = run.output_lines()
            check(lines == [], "the program printed: %r" % lines)
            session.key("alt+F4")
            run.exits_with(0, "Alt+F4")
        got = read_counters(counters)
        check(int(got["notReadyInjected"]) >= 2 and int(got["timeoutInjected"]) >= 2,
              "too few acquires without an image to prove anything: %r" % got)
        check(got["blits"] == "0", "frames were blitted: the direct path, left mid-frame, did not run: %r" % got)


LOST_LINE = ("rova: the graphics device stopped responding (DXGI_ERROR_DEVICE_HUNG; Present returned "
             "DXGI_ERROR_DEVICE_REMOVED); the program ends")


def case_device_lost():
    """On the device-lost profile (a queue submission reports VK_ERROR_DEVICE_LOST after a few hundred
    frames), in Immediate and in Deferred frames: the program ends by itself with exit code 2 and exactly
    one line on stderr, naming the cause. A spin or a hang would never end."""
    check(os.environ.get("ROVA_DEVICE_PROFILE") == "device-lost", "needs ROVA_DEVICE_PROFILE=device-lost")
    for mode, lost_after in (("Immediate", None), ("Deferred", 800)):
        env = {"ROVA_DEVICE_PROFILE_LOST_AFTER": str(lost_after)} if lost_after else {}
        with Session() as session, Run(session, env=env) as run:
            run.window = run.program.window(MAIN, visible=True)
            check(run.window, "no main window appeared")
            run.check_profile()
            if mode == "Deferred":
                check(wait_until(lambda: (f := run.fields()) and f["fps"] > 0, 60), "no frame: %r" % run.title())
                session.focus(run.window)
                session.key("F1")
            seen = set()

            def ended():
                fields = run.fields()
                if fields and fields["fps"] > 0:
                    seen.add(fields["mode"])
                return run.program.process.poll() is not None

            check(wait_until(ended, 120), "%s: the program did not end after the device was lost" % mode)
            check(mode in seen, "%s: no %s frame before the loss (modes seen: %r)" % (mode, mode, sorted(seen)))
            lines = run.output_lines()
            check(lines == [LOST_LINE], "%s: stderr is not the one line naming the cause: %r" % (mode, lines))
            run.exits_with(2, "%s: the lost device" % mode)


def case_surface_fails():
    """On the surface-fails profile (the window's Vulkan surface cannot be made): the program ends at
    start with exit code 1; stderr is the layer's line naming the failed call and the program's own."""
    check(os.environ.get("ROVA_DEVICE_PROFILE") == "surface-fails", "needs ROVA_DEVICE_PROFILE=surface-fails")
    with Session() as session, Run(session) as run:
        run.exits_with(1, "no surface")
        lines = run.output_lines()
        check(len(lines) == 2 and "vkCreateXlibSurfaceKHR failed" in lines[0] and
              lines[1] == "rova: no swap chain could be created on the main window",
              "stderr is not the failed call and the program's line: %r" % lines)


if __name__ == "__main__":
    sys.exit(run_case(globals(), "Xvfb", "xdotool", "xprop", "xwininfo", "import", "xclip", "openbox"))
