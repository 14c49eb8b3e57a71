#!/usr/bin/env python3
"""Checks of the source tree as a whole:
    check_tree.py includes [ROOT]   the program's files include only what the real platform has
    check_tree.py format [ROOT]     every C++ file is as the checked-in .clang-format lays it out
    check_tree.py stages [ROOT]     rova-bench's stages include only the stages below them, and no .cpp

The program (app/, loop/, graphics/, render/, math/) must build unchanged against the real Windows SDK,
so each of its #include lines names a header of that platform (the shims in platform/include carry their
real names), of the C++ standard library, of Boost or a compiler intrinsic, or a file of the program."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

SYSTEM_FOLDERS = ("app", "loop", "graphics", "render", "math")
SYSTEM_SUFFIXES = (".h", ".cpp", ".rc")
CXX_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")

STANDARD = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list fstream
functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
map memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept stop_token
streambuf string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg cstddef
cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h locale.h math.h setjmp.h signal.h stdarg.h
stddef.h stdint.h stdio.h stdlib.h string.h time.h uchar.h wchar.h wctype.h
""".split())
INTRINSICS = {"intrin.h", "xmmintrin.h", "emmintrin.h", "pmmintrin.h", "tmmintrin.h", "smmintrin.h",
              "nmmintrin.h", "immintrin.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def platform_headers(root):
    """The real headers the shims stand in for: their file names."""
    return {path.name for path in (root / "platform" / "include").glob("*.h")}


def system_files(root):
    for folder in SYSTEM_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in SYSTEM_SUFFIXES and path.is_file():
                yield path


def in_system(root, path):
    try:
        relative = path.resolve().relative_to(root.resolve())
    except ValueError:
        return False
    return relative.parts[0] in SYSTEM_FOLDERS and path.is_file()


def include_problem(root, path, kind, name, allowed):
    """Why this include is not allowed, or None."""
    if kind == "<":
        if name in allowed or name in STANDARD or name in INTRINSICS or name.startswith("boost/"):
            return None
        return "<%s> is not a header of the Windows SDK, the C++ standard library, Boost or a compiler" % name
    # A file of the program, found beside the includer or from the repository (the program's include
    # folders: the repository and math/).
    for base in (path.parent, root, root / "math"):
        if in_system(root, base / name):
            return None
    return '"%s" is not a file of the program (%s)' % (name, ", ".join(f + "/" for f in SYSTEM_FOLDERS))


def check_includes(root):
    allowed = platform_headers(root)
    problems = []
    for path in system_files(root):
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match:
                problem = include_problem(root, path, match.group(1), match.group(2), allowed)
                if problem:
                    problems.append("%s:%d: %s" % (path.relative_to(root), number, problem))
    return problems


# rova-bench's stages (bench/sweep/<stage>/), lowest first; main.cpp, beside them, is above them all.
BENCH = pathlib.Path("bench") / "sweep"
STAGES = ("base", "platform", "reference", "stats", "measure", "judge", "report", "compare")


def stage_of(root, path):
    """The stage index of a file of rova-bench (len(STAGES) beside the stages), None outside it or in a
    folder that is no stage."""
    try:
        parts = path.resolve().relative_to((root / BENCH).resolve()).parts
    except ValueError:
        return None
    if len(parts) == 1:
        return len(STAGES)
    return STAGES.index(parts[0]) if parts[0] in STAGES else None


def stage_problem(root, path, name):
    if name.endswith(".cpp"):
        return '"%s" is a source file: build it as one instead' % name
    own = stage_of(root, path)
    for base in (path.parent, root / BENCH):
        if (base / name).is_file():
            other = stage_of(root, base / name)
            if other is not None and other > own:
                return '"%s" is in a higher stage than %s/ (%s)' % (name, STAGES[own], " < ".join(STAGES))
            return None
    return None


def check_stages(root):
    problems = []
    for path in sorted((root / BENCH).rglob("*")):
        if path.suffix not in CXX_SUFFIXES or not path.is_file():
            continue
        if stage_of(root, path) is None:
            problems.append("%s: not in a stage folder (%s)" % (path.relative_to(root), ", ".join(STAGES)))
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) == '"':
                problem = stage_problem(root, path, match.group(2))
                if problem:
                    problems.append("%s:%d: %s" % (path.relative_to(root), number, problem))
    return problems


def cxx_files(root):
    """The repository's C++ files: git's list where there is one, else every file outside build trees."""
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True, check=True)
        names = [name for name in listed.stdout.decode().split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        names = [str(path.relative_to(root)) for path in root.rglob("*")
                 if not any(part.startswith(("build", ".")) for part in path.relative_to(root).parts)]
    return [root / name for name in sorted(names) if name.endswith(CXX_SUFFIXES) and (root / name).is_file()]


def check_format(root, clang_format="clang-format"):
    if not shutil.which(clang_format):
        return ["%s is not installed (Debian's clang-format): the format cannot be checked" % clang_format]
    problems = []
    files = cxx_files(root)
    for start in range(0, len(files), 100):
        batch = [str(path) for path in files[start:start + 100]]
        done = subprocess.run([clang_format, "--dry-run", "-Werror", "--style=file"] + batch,
                              capture_output=True, text=True, cwd=root)
        if done.returncode != 0:
            names = sorted({line.split(":")[0] for line in done.stderr.splitlines() if "error:" in line})
            problems += ["%s: not as .clang-format lays it out (clang-format -i %s)" %
                         (os.path.relpath(name, root), os.path.relpath(name, root)) for name in names]
            if not names:
                problems.append(done.stderr.strip() or "clang-format failed (%d)" % done.returncode)
    return problems


def main(argv):
    checks = {"includes": check_includes, "format": check_format, "stages": check_stages}
    if len(argv) not in (2, 3) or argv[1] not in checks:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[2] if len(argv) == 3 else pathlib.Path(__file__).resolve().parents[2])
    problems = checks[argv[1]](root)
    for problem in problems:
        print(problem)
    if not problems:
        print("%s: the tree is clean" % argv[1])
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
