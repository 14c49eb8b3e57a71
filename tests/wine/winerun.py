#!/usr/bin/env python3
"""Runs a console program of the Windows build under Wine with the tests' environment and passes its
output and exit code on. Usage: winerun.py PROGRAM.exe [ARGUMENTS...]"""
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import rovawine  # noqa: E402

env = rovawine.wine_environment()
env.pop("DISPLAY", None)
sys.exit(subprocess.run([rovawine.wine_program(), *sys.argv[1:]], env=env).returncode)
