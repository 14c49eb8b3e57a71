#!/usr/bin/env python3
"""Prints the frame rates the program's title reports for a few settings, for the Windows build under
Wine (Wine's Direct3D 11) and, when given, the Linux build (our Direct3D 11 layer on Vulkan), on the
same machine and the same kind of display (Xvfb). A benchmark that prints, not a test.
Usage, from the repository root:
  ROVA_EXE=build-win/bin/rova.exe ROVA_SHADERS=shaders WINEPREFIX=build-win/wineprefix \
      python3 tests/wine/fps_table.py [--linux build/app/rova] [--seconds S]
(the prefix must exist: ctest --test-dir build-win makes it)"""
import argparse
import statistics
import time

from rovawine import Display, Program, wait_until

# (cubes per side, Deferred?, Map/Unmap?)
SETTINGS = [(64, False, False), (64, True, False), (64, True, True), (128, False, False), (128, True, False)]


def set_side(display, program, window, side):
    now = int(program.title(window)["cubes"] ** 0.5)
    if now == side:
        return
    display.key(*(["plus"] * (side - now) if side > now else ["minus"] * (now - side)), delay_ms=5)
    wait_until(lambda: program.title(window)["cubes"] == side * side, 60)


def toggle_to(display, program, window, key, field, wanted):
    if program.title(window)[field] != wanted:
        display.key(key)
        wait_until(lambda: program.title(window)[field] == wanted, 30)


def measure(command, seconds):
    rates = {}
    with Display() as display, Program(display, command=command) as program:
        window = program.main_window(120)
        for side, deferred, map_unmap in SETTINGS:
            set_side(display, program, window, side)
            toggle_to(display, program, window, "F1", "mode", "Deferred" if deferred else "Immediate")
            toggle_to(display, program, window, "F3", "method", "Map/Unmap" if map_unmap else "UpdateSubresource")
            time.sleep(2.2)  # a whole second measured at this setting
            samples = []
            for _ in range(max(1, int(seconds))):
                samples.append(program.title(window)["fps"])
                time.sleep(1.0)
            rates[(side, deferred, map_unmap)] = statistics.median(samples)
        display.close_box(window)
        program.wait_exit(30)
    return rates


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", help="the Linux build's program, to measure beside Wine")
    parser.add_argument("--seconds", type=float, default=3)
    args = parser.parse_args()
    columns = [("Wine d3d11", measure(None, args.seconds))]
    if args.linux:
        columns.append(("ROVA layer (Vulkan)", measure([args.linux], args.seconds)))
    print("| Cubes | Mode | Method | " + " | ".join(name + " fps" for name, _ in columns) + " |")
    print("|---|---|---|" + "---|" * len(columns))
    for side, deferred, map_unmap in SETTINGS:
        mode = "Deferred, 4 threads" if deferred else "Immediate"
        method = "Map/Unmap" if map_unmap else "UpdateSubresource"
        cells = " | ".join(f"{rates[(side, deferred, map_unmap)]:g}" for _, rates in columns)
        print(f"| {side * side} | {mode} | {method} | {cells} |")


if __name__ == "__main__":
    main()
