"""The Linux build and the Windows build under Wine, at the same settings and about the same animation
time, show the grid in the same place: the same number of cubes, at the same centres, of the same
sizes and colours within what rotation at slightly different times allows. Both pictures are kept
(ROVA_ARTIFACTS) with a side-by-side image.

The animation time is the frames' summed steps, each clamped to 0.1 s, so on a busy machine two programs
can be a few tenths of a second apart at the same wall time: the Linux build is photographed in a quick
burst around that moment and the shot nearest in rotation to the Wine picture is compared."""
import os
import pathlib
import subprocess
import sys
import time
import unittest

from picture import cubes
from rovawine import Display, Program, wait_until

SIDE = 3  # cubes per side: the centre cube and its eight neighbours
AT_SECONDS = 3.0  # after the first frame, when the picture is taken
SHOTS = 20  # Linux pictures, one straight after the other, from BURST_LEAD seconds before AT_SECONDS on
BURST_LEAD = 0.6


def pictures(display, program, path, shots=1):
    """Reduces the grid to SIDE per side, then takes the client area AT_SECONDS after the first frame
    (with several shots, a burst from BURST_LEAD seconds before it)."""
    window = wait_until(lambda: display.windows("^FPS: ") or program.process.poll() is not None, 120)
    first_frame = time.monotonic()
    if not isinstance(window, list):
        raise AssertionError(f"no frame title; exit code {program.process.poll()}, output:\n{program.output()}")
    window = window[0]
    display.activate(window)
    side = int(program.title(window)["cubes"] ** 0.5)
    display.key(*["minus"] * (side - SIDE), delay_ms=5)
    if not wait_until(lambda: program.title(window)["cubes"] == SIDE * SIDE, 30):
        raise AssertionError(f"the grid did not become {SIDE} x {SIDE}: {display.window_name(window)}")
    start = AT_SECONDS - (BURST_LEAD if shots > 1 else 0.0)
    time.sleep(max(0.0, first_frame + start - time.monotonic()))
    box = program.client_box(window)
    images = display.screenshots(path, box, shots) if shots > 1 else [display.screenshot(path, box)]
    display.close_box(window)
    program.wait_exit(30)
    return images


def colour_distance(ours, theirs):
    if len(ours) != len(theirs):
        return float("inf")
    return sum(abs(a.colour[c] - b.colour[c]) for a, b in zip(ours, theirs) for c in range(3))


def linux_program():
    return pathlib.Path(os.environ.get("ROVA_LINUX_BUILD", "")) / "app" / "rova"


class CompareTest(unittest.TestCase):
    def test_linux_and_wine_show_the_grid_alike(self):
        linux = linux_program()
        artifacts = pathlib.Path(os.environ.get("ROVA_ARTIFACTS", "/tmp"))
        artifacts.mkdir(parents=True, exist_ok=True)
        with Display() as display:
            with Program(display) as program:
                wine = pictures(display, program, artifacts / "compare-wine.png")[0]
            with Program(display, command=[str(linux)]) as program:
                natives = pictures(display, program, artifacts / "compare-linux.png", SHOTS)
        theirs = cubes(wine)
        shot, ours = min(enumerate(cubes(native) for native in natives),
                         key=lambda candidate: colour_distance(candidate[1], theirs))
        subprocess.run(["convert", str(artifacts / f"compare-linux-{shot}.png"), str(artifacts / "compare-wine.png"),
                        "+append", str(artifacts / "compare-linux-wine.png")], check=False)

        self.assertEqual(len(theirs), SIDE * SIDE, f"Wine: {theirs}")
        self.assertEqual(len(ours), SIDE * SIDE, f"Linux: {ours}")
        for index, (a, b) in enumerate(zip(ours, theirs)):
            with self.subTest(cube=index):
                self.assertAlmostEqual(a.x, b.x, delta=0.02, msg=f"centre x: {a} vs {b}")
                self.assertAlmostEqual(a.y, b.y, delta=0.02, msg=f"centre y: {a} vs {b}")
                # A cube's outline covers between one and about 1.7 times a face as it turns.
                self.assertTrue(0.6 < a.area / b.area < 1.67, f"size: {a} vs {b}")
                # Turning by a tenth of a second moves a mean channel by up to ~20; red and blue
                # exchanged (a swizzled back buffer) moves red minus blue by twice its ~25.
                for channel in range(3):
                    self.assertAlmostEqual(a.colour[channel], b.colour[channel], delta=30,
                                           msg=f"colour: {a} vs {b}")
                self.assertAlmostEqual(a.colour[0] - a.colour[2], b.colour[0] - b.colour[2], delta=25,
                                       msg=f"red against blue: {a} vs {b}")


if __name__ == "__main__":
    if not linux_program().is_file():
        print(f"no Linux build at {linux_program()}")
        sys.exit(1 if os.environ.get("CI") else 77)  # in CI a missing build fails, never skips
    unittest.main(verbosity=2)
