"""The X servers (Xvfb) the tests start: every one takes its display number from ROVA_TEST_DISPLAYS
(FIRST-LAST, e.g. 300-399) when that is set, so that the tests can share a machine with other X servers;
otherwise from the range its caller names, or the lowest free one (Xvfb's own choice)."""
import os
import random
import re
import subprocess

VARIABLE = "ROVA_TEST_DISPLAYS"


def display_range(default=None):
    """(first, last) of the numbers a test's X server may take, or default (None: Xvfb chooses)."""
    text = os.environ.get(VARIABLE, "").strip()
    if not text:
        return default
    match = re.fullmatch(r"(\d+)-(\d+)", text)
    if not match or int(match.group(1)) > int(match.group(2)):
        raise SystemExit("%s=%r: give the display numbers as FIRST-LAST, e.g. 300-399" % (VARIABLE, text))
    return int(match.group(1)), int(match.group(2))


def start_xvfb(arguments, default=None):
    """Starts Xvfb with arguments on a number of the range (a random one: parallel tests rarely race for
    it); returns (process, ":N"), or (None, None) when the server did not start on the number tried."""
    numbers = display_range(default)
    display = [":%d" % random.randint(*numbers)] if numbers else []
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb"] + display + ["-displayfd", str(write)] + arguments, pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        server.wait()
        return None, None
    return server, ":" + number
