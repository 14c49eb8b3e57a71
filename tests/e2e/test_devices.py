#!/usr/bin/env python3
"""The program and its Vulkan devices, each case under its own X server where it needs one: --version and
--list-devices without a display, a ROVA_VULKAN_DEVICE that names no device, a GPU the layer refuses
(the gpu-no-feature profile beside a second copy of lavapipe's manifest), and the loader's notes about
driver manifests: a stale one beside a working driver runs with validation on and only notes, a file
that is not JSON is the "no driver" box.
    test_devices.py --program PATH --shaders DIR CASE
The two-driver environment comes from CTest: ROVA_TEST_TWO_DRIVERS (VK_DRIVER_FILES's value) and
ROVA_TEST_LAVAPIPE (lavapipe's manifest)."""
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled files beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rovadriver import Program, Session, check, parse_title, run_case, wait_until  # noqa: E402

options = None
HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = r"^(ROVA|FPS: .*)$"
NOTE = "rova: Vulkan loader note: "
# The real backend, no validation and the system's drivers unless a case asks otherwise.
BASE = {k: v for k, v in os.environ.items()
        if k not in ("ROVA_D3D11_BACKEND", "ROVA_VULKAN_VALIDATION", "ROVA_VULKAN_DEVICE", "VK_DRIVER_FILES",
                     "VK_ICD_FILENAMES")}
# Under AddressSanitizer: the libraries' allocations kept for the process's life (the driver's included).
BASE["LSAN_OPTIONS"] = ":".join(filter(None, (os.environ.get("LSAN_OPTIONS"), "print_suppressions=0", "suppressions=" +
                                               os.path.join(HERE, "..", "platform", "d3d11", "vulkan",
                                                            "program-lsan.supp"))))


def two_drivers(**more):
    return dict(BASE, VK_DRIVER_FILES=os.environ["ROVA_TEST_TWO_DRIVERS"], **more)


def without_display(env):
    return {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def run_program(env, arguments=(), timeout=120):
    """Runs the program to its end without input; (exit code, stdout, stderr)."""
    result = subprocess.run([options.program] + list(arguments), cwd=options.shaders, env=env,
                            capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout, result.stderr


def own_lines(text):
    """The lines of the program and its layer, without the loader's notes on the layers the environment
    adds (the profile runs)."""
    return [line for line in text.splitlines() if not line.startswith(NOTE + "env var 'VK_INSTANCE_LAYERS'")]


def devices_of(listing):
    """{index: the device's line} of a --list-devices listing."""
    return {int(m.group(1)): m.group(0) for m in re.finditer(r"^  (\d+): .*$", listing, re.M)}


def case_layer_options():
    """--version and --list-devices answer on stdout and exit 0 with no display at all; the listing shows
    both devices of two manifests and marks the chosen one; a choice that names nothing lists the devices,
    then one line, exit 1."""
    code, out, err = run_program(without_display(BASE), ["--version"])
    check((code, err) == (0, ""), "--version: exit %r, stderr %r" % (code, err))
    check(re.fullmatch(r"rova \d+\.\d+\.\d+( \([0-9a-z.-]+\))?\n", out), "--version printed %r" % out)

    code, out, err = run_program(without_display(two_drivers()), ["--list-devices"])
    check((code, err) == (0, ""), "--list-devices: exit %r, stderr %r" % (code, err))
    devices = devices_of(out)
    check(sorted(devices) == [0, 1], "two devices expected:\n" + out)
    check(devices[0].endswith("CPU  [WARP]") and devices[1].endswith(", CPU"), "marks:\n" + out)
    check(len(re.findall(r"^     driver .*, Vulkan 1\.\d+\.\d+, UUID [0-9a-f-]{36}$", out, re.M)) == 2,
          "each device's driver, Vulkan version and UUID:\n" + out)
    check(out.endswith("Direct3D 11 HARDWARE: none (no usable GPU); WARP: device 0\n"), "the choice:\n" + out)

    code, out, err = run_program(without_display(two_drivers(ROVA_VULKAN_DEVICE="1")), ["--list-devices"])
    check(code == 0 and devices_of(out)[1].endswith("CPU  [HARDWARE, WARP]"), "ROVA_VULKAN_DEVICE=1:\n" + out)
    check(out.endswith("HARDWARE: device 1, by ROVA_VULKAN_DEVICE=1; WARP: device 1\n"), out)

    code, out, err = run_program(without_display(two_drivers(ROVA_VULKAN_DEVICE="nvidia")), ["--list-devices"])
    check(code == 1 and len(devices_of(out)) == 2, "ROVA_VULKAN_DEVICE=nvidia: exit %r\n%s" % (code, out))
    check(re.fullmatch(r"rova: ROVA_VULKAN_DEVICE=nvidia names no Vulkan device \(the devices are 0: .*, CPU; "
                       r"1: .*, CPU\); give an index, a UUID or part of a name\n", err), "stderr: %r" % err)


def case_unknown_device():
    """ROVA_VULKAN_DEVICE naming no device (an index past the last): our one line naming the devices, then
    the program's own line that no device could be made, and exit 1."""
    with Session() as session:
        code, _, err = run_program(two_drivers(DISPLAY=session.env["DISPLAY"], ROVA_VULKAN_DEVICE="7"))
        lines = err.splitlines()
        check(code == 1, "exit code %r" % code)
        check(len(lines) == 2 and lines[0].startswith("rova: ROVA_VULKAN_DEVICE=7 is not a device index: the "
                                                      "indices are 0 to 1 (the devices are 0: ") and
              lines[1] == "rova: no Direct3D 11 device (hardware, WARP or reference) could be created",
              "stderr:\n" + err)


def run_until_closed(session, env):
    """Starts the program, waits for a frame rate above 0, closes it with Alt+F4; its exit code and output."""
    with Program(session, [options.program], cwd=options.shaders, env=env) as program:
        window = program.window(MAIN, visible=True, timeout=90)
        check(window, "no main window:\n" + program.text())
        check(wait_until(lambda: (f := parse_title(session.title(window))) and f["fps"] > 0, 90),
              "no frame rate above 0:\n" + program.text())
        session.focus(window)
        session.key("alt+F4")
        return program.wait_exit(60), program.text()


def case_refused_gpu():
    """On the gpu-no-feature profile beside a second copy of the driver, one line says which GPU is not used,
    why and which device draws instead; the program draws there, validation silent, and exits 0."""
    check(os.environ.get("ROVA_DEVICE_PROFILE") == "gpu-no-feature" and
          os.environ.get("ROVA_VULKAN_VALIDATION") == "1", "run on the gpu-no-feature profile (CMakeLists.txt)")
    with Session(window_manager=True) as session:
        env = dict(VK_DRIVER_FILES=os.environ["ROVA_TEST_TWO_DRIVERS"], LSAN_OPTIONS=BASE["LSAN_OPTIONS"])
        code, text = run_until_closed(session, env)
        lines = own_lines(text)
        check(code == 0, "exit code %r:\n%s" % (code, text))
        check(len(lines) == 1 and re.fullmatch(
            r"rova: Vulkan device \d \(.*, discrete GPU\) is not used: it binds 12 constant buffers per shader "
            r"stage, Direct3D 11 needs 14; drawing on device \d \(.*, CPU\) instead", lines[0]), "output:\n" + text)


def case_stale_manifest():
    """A working driver beside a manifest whose library is gone, validation on: the loader's words are
    printed once each as notes, nothing counts as a validation message, and Alt+F4 ends with 0."""
    with Session(window_manager=True) as session, tempfile.TemporaryDirectory() as folder:
        stale = os.path.join(folder, "stale.json")
        with open(stale, "w") as file:
            file.write('{"file_format_version": "1.0.0", "ICD": {"library_path": "%s/libvulkan_gone.so", '
                       '"api_version": "1.1.0"}}' % folder)
        env = dict(BASE, DISPLAY=session.env["DISPLAY"], ROVA_VULKAN_VALIDATION="1",
                   VK_ICD_FILENAMES=os.environ["ROVA_TEST_LAVAPIPE"] + ":" + stale)
        code, text = run_until_closed(session, env)
        lines = text.splitlines()
        check(code == 0, "exit code %r:\n%s" % (code, text))
        check(lines and all(line.startswith(NOTE) for line in lines), "only the loader's notes:\n" + text)
        check(len(set(lines)) == len(lines), "a note printed twice:\n" + text)
        check(any("libvulkan_gone.so" in line for line in lines), "no note names the missing library:\n" + text)


def case_garbage_manifest():
    """A driver manifest that is not JSON, beside a good one: the loader gives up with its own code. One line
    says no usable driver was found and names the manifests tried; with a display, the "Error" box that no
    driver at all gives, and a non-zero exit."""
    with Session() as session, tempfile.TemporaryDirectory() as folder:
        garbage = os.path.join(folder, "garbage.json")
        with open(garbage, "w") as file:
            file.write("this is { not json")
        env = dict(BASE, VK_ICD_FILENAMES=garbage + ":" + os.environ["ROVA_TEST_LAVAPIPE"], ROVA_VULKAN_VALIDATION="1")
        expected = (r"rova: no Vulkan driver found that the loader could use \(vkCreateInstance: "
                    r"ErrorOutOfHostMemory\); driver manifests tried: %s, %s; the loader said: .*%s.*"
                    % (re.escape(garbage), re.escape(os.environ["ROVA_TEST_LAVAPIPE"]), re.escape(garbage)))
        code, _, err = run_program(without_display(env), ["--list-devices"])
        check(code == 1 and re.fullmatch(expected + "\n", err), "--list-devices: exit %r, stderr %r" % (code, err))
        with Program(session, [options.program], cwd=options.shaders, env=without_display(env)) as program:
            box = wait_until(lambda: session.windows(pid=program.process.pid, name=r"^Error$", visible=True), 90)
            check(box, "no \"Error\" box appeared:\n" + program.text())
            session.focus(box[0])
            session.key("ctrl+c")  # message boxes copy their caption and text
            check(wait_until(lambda: "No Vulkan driver" in session.clipboard(), 10),
                  "the box does not name the missing driver: %r" % session.clipboard())
            session.key("Return")
            code = program.wait_exit(60)
            check(code not in (None, 0), "exit code after the box: %r" % code)
            check(re.fullmatch(expected, program.text().splitlines()[0]), "output:\n" + program.text())


if __name__ == "__main__":
    sys.exit(run_case(globals(), "Xvfb", "xdotool", "xprop", "xclip"))
