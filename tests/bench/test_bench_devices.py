"""rova-bench and the Vulkan devices, on two ICD manifests of the same driver (VK_DRIVER_FILES from CTest):
--list-devices, --device and ROVA_VULKAN_DEVICE choosing device 1, the header and the JSON naming the device
ROVA drew on and the references' (the same one), a choice that names nothing refused in one line; and, on the
gpu-no-feature profile (device 0 a GPU the layer refuses), the refusal said in the header, the sweep on the CPU
device, the references beside it, validation silent.
Usage: test_bench_devices.py ROVA_BENCH OUTPUT_DIRECTORY {two_drivers,refused_gpu}"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

BENCH = sys.argv[1] if len(sys.argv) > 3 else ""
OUTPUT = pathlib.Path(sys.argv[2]) if len(sys.argv) > 3 else pathlib.Path("/tmp")
CASE = sys.argv[3] if len(sys.argv) > 3 else ""
SMALL = ["--quick", "--n=3", "--mode=immediate,deferred", "--threads=1", "--method=update", "--burn=off",
         "--no-progress", "--no-score"]
NOTE = "rova: Vulkan loader note: "


def run(arguments, env=None, name="run"):
    """rova-bench with the test's environment (and `env` on top); (exit code, stdout, stderr without the
    loader's notes, the JSON written or None)."""
    prefix = OUTPUT / CASE / name
    shutil.rmtree(prefix.parent, ignore_errors=True)  # no files of an earlier run
    prefix.parent.mkdir(parents=True)
    environment = {k: v for k, v in os.environ.items() if k != "ROVA_VULKAN_DEVICE"}
    environment.update(env or {})
    done = subprocess.run([BENCH, *arguments, f"--out={prefix}"], env=environment, capture_output=True, text=True,
                          timeout=240)
    err = "".join(line + "\n" for line in done.stderr.splitlines() if not line.startswith(NOTE))
    path = prefix.parent / (name + ".json")
    return done.returncode, done.stdout, err, json.loads(path.read_text()) if path.exists() else None


def header(out, label):
    """The header line that starts with `label` and its continuation lines, joined."""
    match = re.search(r"^%s.*(\n {9}.*)*" % re.escape(label), out, re.M)
    return re.sub(r"\n {9}", " ", match.group(0)) if match else ""


class TwoDrivers(unittest.TestCase):
    def setUp(self):
        self.assertIn("second-driver", os.environ.get("VK_DRIVER_FILES", ""), "needs the two-driver environment")

    def test_list_devices_without_a_display(self):
        env = {"DISPLAY": ""}
        code, out, err, _ = run(["--list-devices"], env)
        self.assertEqual((code, err), (0, ""), out)
        self.assertEqual(len(re.findall(r"^  \d: .*, CPU", out, re.M)), 2, out)
        self.assertTrue(out.endswith("Direct3D 11 HARDWARE: none (no usable GPU); WARP: device 0\n"), out)
        code, out, err, _ = run(["--list-devices", "--device=1"], env)
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"\n  1: .*, CPU  \[HARDWARE, WARP\]\n")

    def test_the_choice_is_named_where_rova_drew(self):
        for arguments, env, by in ((["--device=1"], {}, "--device=1"),
                                   ([], {"ROVA_VULKAN_DEVICE": "1"}, "ROVA_VULKAN_DEVICE=1"),
                                   (["--device=1"], {"ROVA_VULKAN_DEVICE": "0"}, "--device=1")):
            with self.subTest(by=by, env=env):
                code, out, err, document = run(SMALL + ["--target=offscreen,null"] + arguments, env)
                self.assertEqual((code, err), (0, ""), out)
                self.assertRegex(header(out, "Vulkan:"), r"^Vulkan:  device 1, .*, CPU; chosen by %s " % re.escape(by))
                self.assertEqual(header(out, "Raw:"), "Raw:     the references on ROVA's own Vulkan device and queue")
                self.assertTrue(document["devices"]["references_share_rova_device"])
                self.assertEqual(document["devices"]["rova"]["index"], 1)
                self.assertEqual(document["devices"]["reference"], document["devices"]["rova"])
                self.assertEqual(document["device_choice"]["by"] + "=" + document["device_choice"]["value"], by)

    def test_the_layer_s_choice_and_the_null_device(self):
        code, out, err, document = run(SMALL + ["--no-reference"])
        self.assertEqual((code, err), (0, ""), out)
        self.assertRegex(header(out, "Vulkan:"), r"^Vulkan:  device 0, .*, CPU; the layer's choice, as it has no GPU")
        self.assertNotIn("Raw:", out)
        self.assertNotIn("not opened", out)
        code, out, err, document = run(SMALL + ["--no-reference", "--target=null"])
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn("\nDevice:  ROVA on the null device, which draws nothing", out)
        self.assertIsNone(document["devices"]["rova"])
        # Beside the null device the references make a device of their own, where the layer would draw.
        code, out, err, document = run(SMALL + ["--target=null"])
        self.assertEqual((code, err), (0, ""), out)
        self.assertRegex(header(out, "Raw:"), r"^Raw:     the references on device 0, llvmpipe ")
        self.assertFalse(document["devices"]["references_share_rova_device"])
        self.assertEqual(document["devices"]["reference"]["index"], 0)

    def test_a_choice_that_names_nothing_is_one_line(self):
        devices = r"\(the devices are 0: .*, CPU; 1: .*, CPU\)"
        for arguments, env, code, line in (
                # Digits are an index or an error, never part of a name ("15" is in "LLVM 15.0.6").
                (["--device=7"], {}, 2, r"rova-bench: --device=7 is not a device index: the indices are 0 to 1 %s"
                                        % devices),
                (["--device=15"], {}, 2, r"rova-bench: --device=15 is not a device index: the indices are 0 to 1 %s"
                                         % devices),
                (["--device=", "--n=2"], {}, 2, r"rova-bench: --device needs a value \(a device index, a UUID or "
                                                r"part of a name\): an empty one is refused\n(.|\n)*"),
                (["--device=radeon"], {}, 2, r"rova-bench: --device=radeon names no Vulkan device %s; give an index, "
                                             r"a UUID or part of a name" % devices),
                (["--device=llvm"], {}, 2, r"rova-bench: --device=llvm matches the names of 2 Vulkan devices %s; "
                                           r"give an index or a UUID" % devices),
                ([], {"ROVA_VULKAN_DEVICE": "7"}, 1, r"rova-bench: ROVA_VULKAN_DEVICE=7 is not a device index: the "
                                                     r"indices are 0 to 1 %s" % devices)):
            with self.subTest(arguments=arguments, env=env):
                got, out, err, document = run(SMALL + arguments, env)
                self.assertEqual((got, out), (code, ""))
                self.assertRegex(err, "^%s\n$" % line)
                self.assertIsNone(document)


class RefusedGpu(unittest.TestCase):
    def test_the_sweep_says_which_gpu_it_refused_and_draws_beside_it(self):
        self.assertEqual(os.environ.get("ROVA_DEVICE_PROFILE"), "gpu-no-feature", "needs the gpu-no-feature profile")
        self.assertEqual(os.environ.get("ROVA_VULKAN_VALIDATION"), "1")
        code, out, err, document = run(SMALL)
        self.assertEqual(code, 0, out + err)
        refusal = ("device 0 (llvmpipe (LLVM 15.0.6, 256 bits), discrete GPU): it binds 12 constant buffers per shader "
                   "stage, Direct3D 11 needs 14")
        self.assertEqual(header(out, "Refused:"), "Refused: " + refusal, out)
        self.assertRegex(header(out, "Vulkan:"), r"^Vulkan:  device 1, .*, CPU; the layer's choice, as it cannot use "
                                                 r"the GPU ")
        self.assertEqual(header(out, "Raw:"), "Raw:     the references on ROVA's own Vulkan device and queue")
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertRegex(lines[0], r"^rova: Vulkan device 0 \(.*, discrete GPU\) is not used: .*; drawing on device 1 ")
        self.assertEqual(document["device_choice"]["refused_gpus"], [refusal])
        self.assertEqual(document["devices"]["reference"]["index"], 1)
        self.assertEqual(document["reference_validation_messages"], 0)
        code, out, err, _ = run(SMALL + ["--device=0"])
        self.assertEqual((code, out), (2, ""))
        self.assertRegex(err, r"^rova-bench: --device=0 chooses device 0 \(.*, discrete GPU\), which the layer cannot "
                              r"use: it binds 12 constant buffers per shader stage, Direct3D 11 needs 14\n$")


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(TwoDrivers if CASE == "two_drivers" else RefusedGpu)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
