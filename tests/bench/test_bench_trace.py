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
ROWS = ["--target=offscreen", "--n=16", "--mode=immediate,deferred", "--threads=1,4", "--method=update",
        "--burn=off", "--frames=6", "--no-score", "--no-progress"]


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
        for row in ("offscreen Immediate N=16", "offscreen Deferred T=1 N=16", "offscreen Deferred T=4 N=16"):
            self.assertIn(f"ROVA {row} UpdateSubresource", names)
            self.assertIn(f"lean, row {row} UpdateSubresource", names)
        self.assertIn("mirror, row offscreen Deferred T=4 N=16 UpdateSubresource", names)
        for pid, name in processes.items():
            lanes = {threads[(p, t)] for (p, t) in threads if p == pid}
            self.assertIn("main", lanes, name)
            self.assertIn("device", lanes, name + ": the device's spans from its timestamps")
            frames = {s["args"]["frame"] for s in spans if s["pid"] == pid and s["name"] == "frame"}
            self.assertEqual(frames, {0, 1, 2}, name + ": the first 3 frames of its first turn")

    def test_four_bands_on_four_workers_inside_the_frame(self):
        events = self.trace["traceEvents"]
        processes = {e["args"]["name"]: e["pid"] for e in events if e["ph"] == "M" and e["name"] == "process_name"}
        threads = {(e["pid"], e["tid"]): e["args"]["name"] for e in events
                   if e["ph"] == "M" and e["name"] == "thread_name"}
        for name in ("ROVA offscreen Deferred T=4 N=16 UpdateSubresource",
                     "mirror, row offscreen Deferred T=4 N=16 UpdateSubresource"):
            pid = processes[name]
            spans = [e for e in events if e["ph"] == "X" and e["pid"] == pid]
            frames = {s["args"]["frame"]: s for s in spans if s["name"] == "frame"}
            bands = collections.defaultdict(list)
            for s in spans:
                if s["name"] == "band":
                    bands[s["args"]["frame"]].append(s)
            for frame, whole in frames.items():
                self.assertEqual(len(bands[frame]), 4, f"{name} frame {frame}")
                workers = {threads[(pid, b["tid"])] for b in bands[frame]}
                self.assertEqual(len(workers), 4, f"{name} frame {frame}: four distinct threads")
                self.assertTrue(all(re.fullmatch(r"worker \d+", w) for w in workers), workers)
                self.assertEqual(sorted(b["args"]["task"] for b in bands[frame]), [0, 1, 2, 3])
                self.assertEqual(sum(b["args"]["rows"] for b in bands[frame]), 16, "the bands cover the rows")
                for band in bands[frame]:
                    self.assertGreaterEqual(band["ts"], whole["ts"] - 1e-3, f"{name}: inside the frame")
                    self.assertLessEqual(band["ts"] + band["dur"], whole["ts"] + whole["dur"] + 1e-3, name)

    def test_the_plot_draws_the_timelines_and_renders(self):
        svg = (OUTPUT / "run.svg").read_text()
        titles = re.findall(r'<g class="timeline" data-title="([^"]*)"', svg)
        self.assertEqual(titles, ["ROVA offscreen Deferred T=1 N=16 UpdateSubresource",
                                  "ROVA offscreen Deferred T=4 N=16 UpdateSubresource"])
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
