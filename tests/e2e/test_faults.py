#!/usr/bin/env python3
"""The program under faults of its environment, each case under its own X server: an unknown backend,
validation asked for without the layer, no Vulkan driver, displays that cannot be opened or are lost:
each must end the program with a non-zero exit code and one line that says what happened. And a limit
the program must run under: an address space below 4 GiB.
    test_faults.py --program PATH --shaders DIR CASE"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled files beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rovadriver import Program, Session, check, parse_title, run_case, wait_until  # noqa: E402

options = None
# The real backend and no validation unless a case asks for them.
BASE = {k: v for k, v in os.environ.items() if k not in ("ROVA_D3D11_BACKEND", "ROVA_VULKAN_VALIDATION")}


def run_program(env, arguments=(), timeout=120):
    """Runs the program to its end without input; (exit code, stderr)."""
    result = subprocess.run([options.program] + list(arguments), cwd=options.shaders, env=env,
                            capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stderr


def one_line(stderr, *parts):
    """The one line of stderr holding every part."""
    lines = [line for line in stderr.splitlines() if all(p in line for p in parts)]
    check(len(lines) == 1, "expected one line with %r, stderr:\n%s" % (parts, stderr))
    return lines[0]


def real_backend(session):
    """The session, its programs to run on the Vulkan backend without validation."""
    for name in ("ROVA_D3D11_BACKEND", "ROVA_VULKAN_VALIDATION"):
        session.env.pop(name, None)
    return session


def unused_display():
    return ":%d" % next(n for n in range(400, 500) if not os.path.exists("/tmp/.X11-unix/X%d" % n))


def case_environment_switches():
    """ROVA_D3D11_BACKEND=bogus names the accepted values; validation asked for where the layer is not
    installed, or with a value that is neither 1 nor 0, fails instead of running unchecked."""
    with Session() as session, tempfile.TemporaryDirectory() as no_layers:
        env = dict(BASE, DISPLAY=session.env["DISPLAY"], ROVA_D3D11_BACKEND="bogus")
        code, stderr = run_program(env)
        check(code != 0, "ROVA_D3D11_BACKEND=bogus: exit code 0")
        one_line(stderr, "ROVA_D3D11_BACKEND=bogus", "vulkan", "null")
        env = dict(BASE, DISPLAY=session.env["DISPLAY"], ROVA_VULKAN_VALIDATION="1", VK_LAYER_PATH=no_layers)
        env.pop("VK_ADD_LAYER_PATH", None)
        code, stderr = run_program(env)
        check(code != 0, "validation without the layer: exit code 0")
        one_line(stderr, "ROVA_VULKAN_VALIDATION=1", "VK_LAYER_KHRONOS_validation", "not installed")
        env = dict(BASE, DISPLAY=session.env["DISPLAY"], ROVA_VULKAN_VALIDATION="yes")
        code, stderr = run_program(env)
        check(code != 0, "ROVA_VULKAN_VALIDATION=yes: exit code 0")
        one_line(stderr, "ROVA_VULKAN_VALIDATION=yes is neither 1", "nor 0")


def case_no_vulkan_driver():
    """No Vulkan driver: the "Error" box says so (a user started from a menu sees no stderr), then the
    program ends non-zero."""
    env = dict(VK_ICD_FILENAMES="/nonexistent/icd.json", VK_DRIVER_FILES="/nonexistent/icd.json")
    with Session() as session, Program(real_backend(session), [options.program], cwd=options.shaders,
                                       env=env) as program:
        box = wait_until(lambda: session.windows(pid=program.process.pid, name=r"^Error$", visible=True), 90)
        check(box, "no \"Error\" box appeared:\n" + program.text())
        session.focus(box[0])
        session.key("ctrl+c")
        copied = wait_until(lambda: "No Vulkan driver" in session.clipboard() and session.clipboard(), 10)
        check(copied, "the box does not name the missing driver: %r" % session.clipboard())
        session.key("Return")
        code = program.wait_exit(60)
        check(code not in (None, 0), "exit code after the box: %r" % code)
        one_line(program.text(), "no Vulkan driver found")


def case_display_faults():
    """The message names the display actually tried, --display included, and the real cause."""
    with Session() as session:
        ours = session.env["DISPLAY"]
        absent = unused_display()
        without = {k: v for k, v in BASE.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        named = "cannot open display '%s': no X server" % absent
        for env, arguments, expected in (
                (dict(without, DISPLAY=ours), ["--display=" + absent], named),
                (dict(without, DISPLAY=ours), ["--display", absent], named),
                (dict(without, DISPLAY="nohost:0"), [], "cannot open display 'nohost:0': host 'nohost' not found"),
                (without, [], "cannot open display: DISPLAY is not set and no --display was given"),
                (dict(without, DISPLAY=ours), ["--display"], "--display was given no display name"),
                (dict(without, DISPLAY=ours), ["--display="], "--display was given no display name")):
            code, stderr = run_program(env, arguments)
            check(code != 0, "%r %r: exit code 0" % (env.get("DISPLAY"), arguments))
            one_line(stderr, expected)
        # --display without DISPLAY opens the named display.
        env = dict(without, ROVA_D3D11_BACKEND="null")
        program = subprocess.Popen([options.program, "--display=" + ours], cwd=options.shaders, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            window = wait_until(lambda: session.windows(pid=program.pid, name=r"^(ROVA|FPS: .*)$", visible=True),
                                90)
            check(window, "--display=%s without DISPLAY: no main window" % ours)
        finally:
            program.kill()
            program.wait()


def case_address_space_limit():
    """Under an address-space limit below the shader compiler's own 4 GiB (ulimit -v 3500000, common on
    shared machines) the program starts and draws: the compiler's process keeps the lower limit."""
    command = ["prlimit", "--as=%d" % (3500000 * 1024), "--", options.program]
    with Session() as session, Program(real_backend(session), command, cwd=options.shaders) as program:
        window = program.window(r"^FPS: ", visible=True, timeout=90)
        check(window, "no main window with a frame rate under ulimit -v 3500000:\n" + program.text())
        check(wait_until(lambda: (f := parse_title(session.title(window))) and f["fps"] > 0, 90),
              "no frame rate above 0")
        session.focus(window)
        session.key("alt+F4")
        code = program.wait_exit(60)
        check(code == 0, "exit code %r:\n%s" % (code, program.text()))
        check("error" not in program.text(), "stderr: " + program.text())


def case_display_lost():
    """The connection to the X server is lost mid-run: the server killed (also with the About dialog open,
    whose modal loop then waits), or the connection closed by the server while it goes on running
    (XKillClient, as xkill does). One line says which, and the exit code is non-zero."""
    gone = "the X server went away"
    killed = "the X server closed it and is still running"
    for how, about, expected in (("server", False, gone), ("server", True, gone), ("client", False, killed)):
        what = "%s%s" % ("the server killed" if how == "server" else "XKillClient", ", About open" if about else "")
        with Session() as session, Program(session, [options.program], cwd=options.shaders) as program:
            window = program.window(r"^FPS: ", visible=True, timeout=90)
            check(window, "%s: no main window:\n%s" % (what, program.text()))
            check(wait_until(lambda: (f := parse_title(session.title(window))) and f["fps"] > 0, 90),
                  "%s: no frame rate above 0" % what)
            if about:
                session.focus(window)
                session.key("alt+question")
                check(program.window(r"^About ROVA$", visible=True, timeout=30), "%s: no About dialog" % what)
            if how == "server":
                server = session.processes[0]
                server.kill()
                server.wait()
            else:
                session.run("xdotool", "windowkill", str(window))
            code = program.wait_exit(60)
            check(code not in (None, 0), "%s: exit code %r" % (what, code))
            line = one_line(program.text(), "lost the connection to display '%s'" % session.env["DISPLAY"])
            check(line.startswith("rova: ") and expected in line, "%s: %r does not say %r" % (what, line, expected))


if __name__ == "__main__":
    sys.exit(run_case(globals(), "Xvfb", "xdotool", "xprop", "xwininfo", "xclip"))
