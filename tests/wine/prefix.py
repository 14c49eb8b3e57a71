#!/usr/bin/env python3
"""Makes the private Wine prefix (WINEPREFIX, in the build tree) once: a 64-bit prefix without .NET or a
browser engine. A prefix that is already made is kept."""
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import rovawine  # noqa: E402

prefix = pathlib.Path(os.environ["WINEPREFIX"])
if not (prefix / "system.reg").exists():
    env = rovawine.wine_environment()
    env.pop("DISPLAY", None)  # no window is needed to make the prefix
    subprocess.run([rovawine.wine_program(), "wineboot", "--init"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "--wait"], env=env, check=False)
print(f"wine prefix ready: {prefix}")
