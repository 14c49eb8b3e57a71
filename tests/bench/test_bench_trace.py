"""rova-bench --trace end to end: a Deferred T = 4 row's file parses as JSON with what the viewer needs
(ph, ts, dur, pid, tid, name; process and thread names), one process per subject of each row, ROVA's and
the mirror's four bands on four distinct worker threads inside their frame, the device's spans; the
plot's timelines render with rsvg-convert, every lane labelled; and a trace path that cannot be written
is refused before anything is measured.
Usage: test_bench_trace.py ROVA_BENCH OUTPUT_DIRECTORY"""
import collections
import json
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

BENCH = sys.argv[1] if len(sys.argv) > 2 else ""
OUTPUT = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else pathlib.Path("/tmp")
# Bands long enough (Burn CPU, 32 rows each) that each of ROVA's woken workers is still busy when the next
# task comes; a small target, so that the rasterizer adds little.
ROWS = ["--target=offscreen", "--n=128", "--size=256x256", "--mode=immediate,deferred", "--threads=1,4",
        "--method=update", "--burn=on", "--frames=3", "--no-score", "--no-progress"]
SETTINGS = "N=128 UpdateSubresource Burn CPU"


class TraceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OUTPUT, ignore_errors=True)
        OUTPUT.mkdir(parents=True)
        cls.trace_path = OUTPUT / "trace.json"
        cls.done = subprocess.run([BENCH, *ROWS, f"--out={OUTPUT}/run", f"--trace={cls.trace_path}"],
                                  capture_output=True, text=True, timeout=240)
        cls.trace = json.loads(cls.trace_path.read_text()) if cls.trace_path.exists() else None

    def test_the_run_says_where_the_trace_went(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)
        self.assertIn(f"Wrote {self.trace_path}: 3 rows", self.done.stdout)
        self.assertFalse(pathlib.Path(str(self.trace_path) + ".tmp").exists())

    def test_every_event_has_what_the_viewer_needs(self):
        self.assertIsNotNone(self.trace)
        self.assertEqual(self.trace["displayTimeUnit"], "ms")
        events = self.trace["traceEvents"]
        processes = {e["pid"]: e["args"]["name"] for e in events if e["ph"] == "M" and e["name"] == "process_name"}
        threads = {(e["pid"], e["tid"]): e["args"]["name"] for e in events
                   if e["ph"] == "M" and e["name"] == "thread_name"}
        spans = [e for e in events if e["ph"] == "X"]
        self.assertTrue(spans)
        for span in spans:
            for field in ("ph", "ts", "dur", "pid", "tid", "name"):
                self.assertIn(field, span)
            self.assertGreaterEqual(span["dur"], 0, span)
            self.assertIn((span["pid"], span["tid"]), threads, "every thread named")
        # One process per subject and row: ROVA and lean in every row, the mirror in the Deferred ones.
        names = sorted(processes.values())
        for row in ("offscreen Immediate", "offscreen Deferred T=1", "offscreen Deferred T=4"):
            self.assertIn(f"ROVA {row} {SETTINGS}", names)
            self.assertIn(f"lean, row {row} {SETTINGS}", names)
        self.assertIn(f"mirror, row offscreen Deferred T=4 {SETTINGS}", names)
        for pid, name in processes.items():
            lanes = {threads[(p, t)] for (p, t) in threads if p == pid}
            self.assertIn("main", lanes, name)
            self.assertIn("device", lanes, name + ": the device's spans from its timestamps")
            frames = {s["args"]["frame"] for s in spans if s["pid"] == pid and s["name"] == "frame"}
            self.assertEqual(frames, {0, 1, 2}, name + ": the first 3 frames of its first turn")

    def test_four_bands_on_four_workers_inside_the_frame(self):
        """Every frame's four bands inside it, each on a worker's thread; the mirror's on its four band
        threads always, ROVA's pool on four in one frame at least (a worker given no core in time lets
        another take two tasks)."""
        events = self.trace["traceEvents"]
        processes = {e["args"]["name"]: e["pid"] for e in events if e["ph"] == "M" and e["name"] == "process_name"}
        threads = {(e["pid"], e["tid"]): e["args"]["name"] for e in events
                   if e["ph"] == "M" and e["name"] == "thread_name"}
        for name in (f"ROVA offscreen Deferred T=4 {SETTINGS}", f"mirror, row offscreen Deferred T=4 {SETTINGS}"):
            pid = processes[name]
            most = 0
            spans = [e for e in events if e["ph"] == "X" and e["pid"] == pid]
            frames = {s["args"]["frame"]: s for s in spans if s["name"] == "frame"}
            bands = collections.defaultdict(list)
            for s in spans:
                if s["name"] == "band":
                    bands[s["args"]["frame"]].append(s)
            for frame, whole in frames.items():
                self.assertEqual(len(bands[frame]), 4, f"{name} frame {frame}")
                workers = {threads[(pid, b["tid"])] for b in bands[frame]}
                most = max(most, len(workers))
                if name.startswith("mirror"):
                    self.assertEqual(len(workers), 4, f"{name} frame {frame}: band i on thread i")
                self.assertTrue(all(re.fullmatch(r"worker \d+", w) for w in workers), workers)
                self.assertEqual(sorted(b["args"]["task"] for b in bands[frame]), [0, 1, 2, 3])
                self.assertEqual(sum(b["args"]["rows"] for b in bands[frame]), 128, "the bands cover the rows")
                for band in bands[frame]:
                    self.assertGreaterEqual(band["ts"], whole["ts"] - 1e-3, f"{name}: inside the frame")
                    self.assertLessEqual(band["ts"] + band["dur"], whole["ts"] + whole["dur"] + 1e-3, name)
            self.assertEqual(most, 4, f"{name}: four bands on four distinct workers")

    def test_the_plot_draws_the_timelines_and_renders(self):
        svg = (OUTPUT / "run.svg").read_text()
        titles = re.findall(r'<g class="timeline" data-title="([^"]*)"', svg)
        self.assertEqual(titles, [f"ROVA offscreen Deferred T=1 {SETTINGS}", f"ROVA offscreen Deferred T=4 {SETTINGS}"])
        last = svg[svg.index('data-title="' + titles[1]):]
        labels = set(re.findall(r'class="lane-label"[^>]*>([^<]*)<', last))
        self.assertTrue({"main", "device"} <= labels, labels)
        self.assertEqual(len([l for l in labels if l.startswith("worker ")]), 4, labels)
        self.assertEqual(set(re.findall(r'data-lane="([^"]*)"', last)), labels, "every lane with a span labelled")
        png = OUTPUT / "run.png"
        done = subprocess.run(["rsvg-convert", "-o", str(png), str(OUTPUT / "run.svg")], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, "rsvg-convert (librsvg2-bin): " + done.stderr)
        self.assertEqual(done.stderr, "")
        self.assertEqual(png.read_bytes()[1:4], b"PNG")

    def test_a_trace_path_that_cannot_be_written_is_refused_first(self):
        folder = OUTPUT / "a-folder"
        folder.mkdir(exist_ok=True)
        done = subprocess.run([BENCH, *ROWS, f"--out={OUTPUT}/refused", f"--trace={folder}"], capture_output=True,
                              text=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("(--trace); nothing was measured", done.stderr)
        self.assertFalse((OUTPUT / "refused.json").exists())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
