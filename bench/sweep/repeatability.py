#!/usr/bin/env python3
"""How far repeated rova-bench runs agree on this machine, and whether --compare tells a slower build.

Runs PAIRS pairs of the same sweep back to back, then once more with a test-only build whose whole frame
is 10 % slower (ROVA_HARNESS_FRAME_DELAY=0.1: each of ROVA's turns, idle to idle, GPU work included,
stretched by a tenth), and prints:
  - per pair: the rows --compare marked and the exit of --fail-above=5, and the rows whose ROVA fps lies
    inside the other run's 95 % interval (both ways);
  - per row of offscreen Immediate, Burn CPU off: ROVA / lean fps of every run and their spread
    ((max - min) / mean);
  - the slower run against the last plain one: the rows --compare marked, of all and of N <= 128, and the
    exit of --fail-above=5;
  - the goals: every pair marks at most 1 row in 50 and exits 0; the slower run is marked in at least 90 %
    of the rows at N <= 128 and exits 3;
  - each run's wall time and the load at its start.

usage: repeatability.py ROVA_BENCH OUT_DIR [--pairs=2] [--no-slower] [--reuse] [-- rova-bench options...]
--reuse takes the runs already in OUT_DIR and measures only the missing ones (to judge them again).
Exit 0 when every step ran (the goals are printed, not judged), 1 when a step failed.
"""
import json
import os
import re
import subprocess
import sys
import time


def run_sweep(bench, prefix, options, reuse, slower=False):
    if reuse and os.path.exists(prefix + ".json"):
        with open(prefix + ".json", encoding="utf-8") as file:
            return json.load(file), None
    env = dict(os.environ)
    env.pop("ROVA_HARNESS_FRAME_DELAY", None)
    if slower:
        env["ROVA_HARNESS_FRAME_DELAY"] = "0.1"
    start = time.monotonic()
    result = subprocess.run([bench, "--out=" + prefix, "--no-progress"] + options, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    if result.returncode != 0:
        raise RuntimeError("rova-bench failed (exit %d): %s" % (result.returncode, result.stderr.strip()))
    with open(prefix + ".json", encoding="utf-8") as file:
        return json.load(file), seconds


def key_of(row):
    return (row["target"], row["n"], row["mode"], row["threads"], row["method"], row["burn_cpu"])


def key_text(key):
    target, n, mode, threads, method, burn = key
    return "%-9s %3d %-9s %2s %-17s %-3s" % (target, n, mode, "-" if threads is None else threads, method,
                                            "on" if burn else "off")


def rows_of(document):
    return {key_of(row): row for row in document["rows"]}


class Compared:
    def __init__(self, shared, marked, marked_n, exit_code, judgements):
        self.shared, self.marked, self.exit_code, self.judgements = shared, marked, exit_code, judgements
        self.marked_n = marked_n  # N of each marked row


def compare(bench, a, b, fail_above=5):
    command = [bench, "--compare", a, b, "--fail-above=%g" % fail_above]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode not in (0, 3):
        raise RuntimeError("--compare failed (exit %d): %s" % (result.returncode, result.stderr.strip()))
    found = re.search(r"(\d+) rows in both, (\d+) marked", result.stdout)
    judged = re.search(r"^(\d+) judgements", result.stdout, re.MULTILINE)
    if not found:
        raise RuntimeError("--compare printed no summary line:\n" + result.stdout)
    marked_n = []
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) > 2 and words[1].isdigit() and "*" in line:
            marked_n.append(int(words[1]))
    return Compared(int(found.group(1)), int(found.group(2)), marked_n, result.returncode,
                    int(judged.group(1)) if judged else 0)


def inside(value, other):
    return other["low"] <= value <= other["high"]


def fps_agreement(a, b):
    """Rows of both whose ROVA fps lies inside the other's interval, both ways; and the rows shared."""
    rows_a, rows_b = rows_of(a), rows_of(b)
    shared = [k for k in rows_a if k in rows_b]
    agree = 0
    for k in shared:
        fa, fb = rows_a[k]["subjects"]["rova"]["fps"], rows_b[k]["subjects"]["rova"]["fps"]
        agree += inside(fa["median"], fb) and inside(fb["median"], fa)
    return agree, len(shared)


def lean_ratios(documents):
    """Per offscreen Immediate Burn CPU off row: ROVA / lean fps of each run."""
    table = {}
    for document in documents:
        for row in document["rows"]:
            lean = row["subjects"].get("lean")
            if row["mode"] != "Immediate" or row["burn_cpu"] or lean is None:
                continue
            table.setdefault(key_of(row), []).append(lean["fps_ratio"])
    return table


def describe_run(name, document, seconds):
    took = "taken from an earlier run" if seconds is None else "%.0f s" % seconds
    print("%s: %d rows, %s, load %.1f at start, %.1f at the end" %
          (name, len(document["rows"]), took, document["machine"].get("load_average_start") or 0,
           (document.get("noise") or {}).get("load_end") or 0))


def main(argv):
    args, options = argv[1:], []
    if "--" in args:
        options = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    pairs, slower, reuse = 2, True, False
    positional = []
    for arg in args:
        if arg.startswith("--pairs="):
            pairs = int(arg.split("=", 1)[1])
        elif arg == "--no-slower":
            slower = False
        elif arg == "--reuse":
            reuse = True
        else:
            positional.append(arg)
    if len(positional) != 2 or pairs < 1:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 1
    bench, out = positional
    os.makedirs(out, exist_ok=True)
    documents, prefixes = [], []
    try:
        quiet_pairs = 0
        print("Pairs of back-to-back runs of one build:")
        for p in range(pairs):
            pair = []
            for side in "ab":
                prefix = os.path.join(out, "pair%d%s" % (p + 1, side))
                document, seconds = run_sweep(bench, prefix, options, reuse)
                describe_run("  pair %d %s" % (p + 1, side), document, seconds)
                documents.append(document)
                prefixes.append(prefix)
                pair.append((prefix, document))
            c = compare(bench, pair[0][0] + ".json", pair[1][0] + ".json")
            agree, total = fps_agreement(pair[0][1], pair[1][1])
            quiet = c.marked <= max(1, c.shared // 50) and c.exit_code == 0
            quiet_pairs += quiet
            print("  pair %d: --compare marked %d of %d rows (%d judgements), --fail-above=5 exits %d; fps "
                  "inside each other's interval in %d of %d (%.0f %%)" %
                  (p + 1, c.marked, c.shared, c.judgements, c.exit_code, agree, total,
                   100.0 * agree / max(1, total)))
        print("\nROVA / lean fps, Immediate, Burn CPU off, run by run [95 %], and their spread:")
        for key, ratios in sorted(lean_ratios(documents).items(), key=lambda item: item[0][1]):
            medians = [r["median"] for r in ratios]
            spread = (max(medians) - min(medians)) / (sum(medians) / len(medians)) if medians else 0
            print("  %s  %s  spread %.1f %%" % (key_text(key), ", ".join(
                "%.3f [%.3f, %.3f]" % (r["median"], r["low"], r["high"]) for r in ratios), 100 * spread))
        print("\nGoal: every pair marks at most 1 row in 50 and --fail-above=5 exits 0: %s (%d of %d pairs)" %
              ("met" if quiet_pairs == pairs else "not met", quiet_pairs, pairs))
        if slower:
            prefix = os.path.join(out, "slower")
            document, seconds = run_sweep(bench, prefix, options, reuse, slower=True)
            describe_run("slower", document, seconds)
            c = compare(bench, prefixes[-1] + ".json", prefix + ".json")
            small = [row for row in document["rows"] if row["n"] <= 128]
            small_marked = len([n for n in c.marked_n if n <= 128])
            print("A 10 %% slower ROVA against the last plain run: --compare marked %d of %d rows, %d of %d at "
                  "N <= 128; --fail-above=5 exits %d" %
                  (c.marked, c.shared, small_marked, len(small), c.exit_code))
            met = small and small_marked >= 0.9 * len(small) and c.exit_code == 3
            print("Goal: the slower build marked in at least 90 %% of the rows at N <= 128 and --fail-above=5 "
                  "exits 3: %s" % ("met" if met else "not met"))
    except (RuntimeError, OSError, KeyError, ValueError) as failure:
        print("repeatability: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
