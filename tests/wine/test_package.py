"""The download as a user gets it: the zip of scripts/windows/package.py, unpacked into a new folder,
holds the two programs, the shader file beside them, the licence and README.txt; started from that folder
under Wine, rova.exe draws and shows its frame title, and rova-bench.exe measures on Wine's Direct3D 11
beside the raw Vulkan ladder on lavapipe (through Wine's Vulkan), checks the rungs' pixels against ROVA's
frame and writes CSV, JSON and SVG that the Linux rova-bench's --compare reads; without a Vulkan driver it
measures ROVA alone, saying so in one line; a second run on the same --out is refused while the first
holds it, and Ctrl-C keeps the rows measured; what only our Linux layer has is refused in one line.

Under Wine without a GPU, its Direct3D reports a guessed adapter and lavapipe no LUID, so no Vulkan device
is ROVA's by identity: the ladder's runs name lavapipe with ROVA_VULKAN_DEVICE, as a user would."""
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import unittest
import zipfile

from rovawine import Display, Program, parse_title, wait_until, wine_environment, wine_program

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("ROVA_WINDOWS_BUILD", SOURCE / "build-win"))
LINUX_BENCH = pathlib.Path(os.environ.get("ROVA_LINUX_BUILD", "")) / "bench" / "sweep" / "rova-bench"
# A short sweep of both modes and methods, with Burn CPU and a Deferred row that the mirror runs; T = 2
# where the processors this process may use (the Windows build's count) allow it.
SWEEP = ["--quick", "--n=4", "--threads=%d" % min(2, len(os.sched_getaffinity(0))), "--no-progress", "--no-score"]
NO_DRIVER = {"VK_ICD_FILENAMES": "/nonexistent/rova-no-driver.json", "VK_DRIVER_FILES": "/nonexistent/rova-no-driver.json"}


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.temp.cleanup)
        root = pathlib.Path(cls.temp.name)
        made = subprocess.run([sys.executable, str(SOURCE / "scripts/windows/package.py"), str(BUILD), str(root)],
                              capture_output=True, text=True)
        if made.returncode != 0:
            raise AssertionError(f"package.py failed:\n{made.stdout}{made.stderr}")
        cls.zip = pathlib.Path(made.stdout.strip())
        with zipfile.ZipFile(cls.zip) as archive:
            cls.names = archive.namelist()
            archive.extractall(root / "unpacked")
        cls.folder = root / "unpacked" / cls.zip.stem
        cls.display = Display().__enter__()
        cls.addClassCleanup(cls.display.__exit__, None, None, None)

    def bench(self, *arguments, extra_env=None):
        """rova-bench.exe from the unpacked folder, as a user starts it there; (exit code, stdout, stderr)."""
        env = wine_environment(self.display.name)
        env.update(extra_env or {})
        run = subprocess.run([wine_program(), str(self.folder / "rova-bench.exe"), *arguments], cwd=self.folder,
                             env=env, capture_output=True, text=True, timeout=120)
        return run.returncode, run.stdout, run.stderr

    def test_the_zip_holds_one_folder_of_the_five_files(self):
        self.assertRegex(self.zip.name, r"^rova-\d+\.\d+\.\d+-windows-x64\.zip$")
        self.assertEqual(sorted(self.names), sorted(f"{self.zip.stem}/{name}" for name in
                                                    ("rova.exe", "rova-bench.exe", "Tutorial05.fx", "LICENSE",
                                                     "README.txt")))
        self.assertEqual((self.folder / "Tutorial05.fx").read_bytes(), (SOURCE / "shaders/Tutorial05.fx").read_bytes())
        readme = (self.folder / "README.txt").read_bytes()
        self.assertIn(b"\r\n", readme)
        self.assertIn(b"rova-bench.exe --quick", readme)

    def test_rova_draws_its_frame_title_from_the_folder(self):
        with Program(self.display, exe=self.folder / "rova.exe", cwd=self.folder) as program:
            window = program.main_window()
            self.assertEqual(program.title(window)["cubes"], 4096)
            self.assertTrue(program.frames_drawn(window), "no frames are drawn")
            self.display.close_box(window)
            self.assertEqual(program.wait_exit(30), 0, program.output())

    def test_bench_measures_beside_the_ladder_and_checks_its_pixels(self):
        code, out, err = self.bench(*SWEEP, "--out=results/", extra_env={"ROVA_VULKAN_DEVICE": "llvmpipe"})
        self.assertEqual(code, 0, out + err)
        self.assertIn("\nD3D11:   ", out)
        self.assertRegex(out, r"\nRaw:     the references on device \d+, llvmpipe")
        self.assertRegex(out, r"\nPixels:  lean, push, instanced draw ROVA's frame \(N=4, [^)]*\): 0, 0, 0 of \d+ lit")
        results = self.folder / "results"
        for extension in ("csv", "json", "svg"):
            self.assertTrue((results / f"rova-bench.{extension}").is_file(), extension)
        document = json.loads((results / "rova-bench.json").read_text())
        self.assertTrue(document["rows"])
        for row in document["rows"]:
            self.assertEqual(row["target"], "window")
            self.assertIn("lean", row["subjects"], row)
        self.assertEqual(document["devices"]["rova"]["driver_name"], "Direct3D 11")
        self.assertIn("Wine", document["machine"]["os"])
        if not LINUX_BENCH.is_file():
            if os.environ.get("CI"):
                self.fail(f"no Linux rova-bench at {LINUX_BENCH}")
            self.skipTest(f"no Linux rova-bench at {LINUX_BENCH} to compare with")
        with tempfile.TemporaryDirectory() as linux:
            native = subprocess.run([str(LINUX_BENCH), *SWEEP, "--target=window", f"--out={linux}/linux"],
                                    env=dict(self.display.env), capture_output=True, text=True, timeout=120)
            self.assertEqual(native.returncode, 0, native.stdout + native.stderr)
            compared = subprocess.run([str(LINUX_BENCH), "--compare", f"{linux}/linux.json",
                                       str(results / "rova-bench.json")], capture_output=True, text=True)
        self.assertEqual(compared.returncode, 0, compared.stdout + compared.stderr)
        self.assertIn("different machines or devices", compared.stdout)
        self.assertIn("window", compared.stdout)

    def test_without_a_vulkan_driver_rova_is_measured_alone(self):
        code, out, err = self.bench("--quick", "--n=2", "--mode=immediate", "--method=update", "--burn=off",
                                    "--no-progress", "--no-score", "--out=alone", extra_env=NO_DRIVER)
        self.assertEqual(code, 0, out + err)
        lines = [line for line in out.splitlines() if line.startswith("Raw:")]
        self.assertEqual(len(lines), 1, out)
        self.assertIn("no Vulkan driver", lines[0])
        self.assertIn("ROVA is measured alone", lines[0])
        self.assertNotIn("Pixels:", out)
        document = json.loads((self.folder / "alone.json").read_text())
        self.assertTrue(document["rows"])
        for row in document["rows"]:
            self.assertEqual(list(row["subjects"]), ["rova"])

    def test_a_second_run_on_the_prefix_is_refused_and_ctrl_c_keeps_the_rows(self):
        # Rows of 3 s each (a precision none reaches); the lock is taken before the first, and the window's
        # title says which row is being measured.
        first = subprocess.Popen([wine_program(), str(self.folder / "rova-bench.exe"), "--n=2,3,4", "--mode=immediate",
                                  "--method=update", "--burn=off", "--size=128x128", "--no-reference", "--no-score",
                                  "--no-progress", "--max-seconds=3", "--precision=0.001", "--out=held"],
                                 cwd=self.folder, env=wine_environment(self.display.name), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        try:
            held = wait_until(lambda: (self.folder / "held.lock").exists() or first.poll() is not None, 60)
            self.assertTrue(held and first.poll() is None, "the first run took no lock")
            code, out, err = self.bench("--quick", "--no-reference", "--out=held")
            self.assertEqual(code, 1, out + err)
            self.assertIn("another rova-bench run is writing", err)

            def measuring_after_the_first_row():
                for window in self.display.windows("^FPS: "):
                    return parse_title(self.display.window_name(window))["cubes"] in (9, 16)
                return first.poll() is not None

            self.assertTrue(wait_until(measuring_after_the_first_row, 60) and first.poll() is None)
            first.send_signal(signal.SIGINT)  # Wine's console gives the program Ctrl-C
            out, err = first.communicate(timeout=60)
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
        self.assertEqual(first.returncode, 130, out + err)
        self.assertIn("partial", out)
        self.assertFalse((self.folder / "held.lock").exists(), "the lock file stays behind")
        document = json.loads((self.folder / "held.json").read_text())
        self.assertTrue(document["partial"])
        self.assertIn([row["n"] for row in document["rows"]], ([2], [2, 3]))

    def test_what_only_the_linux_layer_has_is_refused_in_one_line(self):
        for option in ("--target=offscreen", "--target=null", "--target=window,null"):
            with self.subTest(option=option):
                code, out, err = self.bench(option, "--quick")
                self.assertEqual(code, 2, out + err)
                self.assertEqual(out, "")
                first = err.splitlines()[0]
                self.assertTrue(first.startswith("rova-bench: --target="), first)
                self.assertIn("--target=window", first)


if __name__ == "__main__":
    unittest.main(verbosity=2)
