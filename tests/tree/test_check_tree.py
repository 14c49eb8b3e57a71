"""check_tree.py on small trees made for each case: the includes it lets through and those it refuses (the
program's and rova-bench's stages), and a file out of format."""
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_tree  # noqa: E402

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]

# (the including file, its #include line, refused)
INCLUDES = [
    ("render/Dispatch.cpp", "#include <windows.h>", False),
    ("render/Dispatch.cpp", "#include <d3d11.h>", False),
    ("render/Dispatch.cpp", "#include <vector>", False),
    ("render/Dispatch.cpp", "#include <cstdint>", False),
    ("math/VectorMath.h", "#include <xmmintrin.h>", False),
    ("render/WorkerPool.h", "#include <boost/thread/mutex.hpp>", False),
    ("render/Dispatch.cpp", '#include "Cube.h"', False),  # beside the includer
    ("loop/GameLoop.cpp", '#include "render/Cube.h"', False),  # from the repository
    ("loop/GameLoop.cpp", '#include "../render/Cube.h"', False),
    ("loop/GameLoop.cpp", '#include "VectorMath.h"', False),  # math/ is an include folder
    ("app/rova.rc", '#include "resource.h"', False),
    ("render/ComputeBarrier.cpp", '#include "vulkan/DeviceCore.h"', True),  # the layer, by its folder
    ("render/ComputeBarrier.cpp", '#include "../platform/d3d11/vulkan/DeviceCore.h"', True),
    ("render/ComputeBarrier.cpp", "#include <vulkan/vulkan.h>", True),
    ("app/Title.cpp", "#include <gtk/gtk.h>", True),
    ("app/Title.cpp", "#include <unistd.h>", True),
    ("app/Title.cpp", '#include "Missing.h"', True),
    ("app/Title.cpp", '#include "harness/Harness.h"', True),  # a file, but not of the program
    ("app/Title.cpp", "  #  include <pthread.h>", True),
]


def make_tree(root):
    files = {
        "platform/include/windows.h": "",
        "platform/include/d3d11.h": "",
        "platform/d3d11/vulkan/DeviceCore.h": "",
        "render/Cube.h": "",
        "math/VectorMath.h": "",
        "app/resource.h": "",
        "harness/Harness.h": "",
    }
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)


def check_cases(test, cases, make, check, header, where):
    """Each case's line written into its file of a tree that make lays out: check refuses it with one
    problem that starts with the file and `where`, or lets it through."""
    for includer, line, refused in cases:
        with test.subTest(includer=includer, line=line), tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            make(root)
            path = root / includer
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(header + "\n" + line + "\n")
            problems = check(root)
            if refused:
                test.assertEqual(len(problems), 1, problems)
                test.assertTrue(problems[0].startswith(includer + where), problems)
            else:
                test.assertEqual(problems, [])


class IncludesTest(unittest.TestCase):
    def test_each_include_is_let_through_or_refused(self):
        check_cases(self, INCLUDES, make_tree, check_tree.check_includes, "// a file of the program", ":2: ")

    def test_the_repository_passes(self):
        self.assertEqual(check_tree.check_includes(REPOSITORY), [])


# (the including file, its #include line, refused): rova-bench's stages
STAGE_INCLUDES = [
    ("bench/sweep/judge/Score.h", '#include "measure/MeasureAlone.h"', False),  # down a stage
    ("bench/sweep/judge/Score.cpp", '#include "Score.h"', False),  # beside the includer
    ("bench/sweep/reference/RawRenderer.h", '#include "base/BenchTypes.h"', False),
    ("bench/sweep/main.cpp", '#include "compare/Compare.h"', False),  # main is above every stage
    ("bench/sweep/measure/Sweep.cpp", '#include "render/Cube.h"', False),  # not a file of rova-bench
    ("bench/sweep/measure/Sweep.cpp", "#include <vector>", False),
    ("bench/sweep/judge/Score.h", '#include "measure/Sweep.h"', False),
    ("bench/sweep/measure/Sweep.h", '#include "judge/Score.h"', True),  # up a stage
    ("bench/sweep/reference/PixelCheck.h", '#include "measure/RovaRunner.h"', True),
    ("bench/sweep/base/BenchTypes.h", '#include "platform/Platform.h"', True),
    ("bench/sweep/judge/Goals.cpp", '#include "../report/Table.h"', True),  # up, by a relative path
    ("bench/sweep/measure/Sweep.cpp", '#include "../main.cpp"', True),
    ("bench/sweep/reference/Spirv.cpp", '#include "ShaderReflection.cpp"', True),  # a .cpp included
    ("bench/sweep/extra/Thing.cpp", "#include <vector>", True),  # a folder that is no stage
]


def make_bench_tree(root):
    for name in ("measure/MeasureAlone.h", "measure/Sweep.h", "measure/RovaRunner.h", "judge/Score.h",
                 "compare/Compare.h", "base/BenchTypes.h", "platform/Platform.h", "report/Table.h", "main.cpp"):
        (root / "bench/sweep" / name).parent.mkdir(parents=True, exist_ok=True)
        (root / "bench/sweep" / name).write_text("")
    (root / "render").mkdir()
    (root / "render/Cube.h").write_text("")


class StagesTest(unittest.TestCase):
    def test_each_include_is_let_through_or_refused(self):
        check_cases(self, STAGE_INCLUDES, make_bench_tree, check_tree.check_stages, "// a file of rova-bench", ":")

    def test_the_repository_passes(self):
        self.assertEqual(check_tree.check_stages(REPOSITORY), [])


class FormatTest(unittest.TestCase):
    def test_a_file_out_of_format_is_named_and_a_formatted_one_is_not(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            shutil.copy(REPOSITORY / ".clang-format", root / ".clang-format")
            (root / "good.cpp").write_text("int Add(int a, int b) {\n    return a + b;\n}\n")
            (root / "bad.cpp").write_text("int Add(int a,int b){return a+b;}\n")
            self.assertEqual(check_tree.check_format(root), ["bad.cpp: not as .clang-format lays it out "
                                                             "(clang-format -i bad.cpp)"])


if __name__ == "__main__":
    unittest.main()
