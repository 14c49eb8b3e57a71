"""The shim check fails the build when the shim headers differ from the real ones: each case changes
one declaration of a copy of platform/include and expects the check program not to build, naming
what differs; the unchanged copy builds."""
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ.get("ROVA_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
HOST_CXX = os.environ.get("ROVA_HOST_CXX", "c++")
MINGW_CXX = os.environ.get("ROVA_MINGW_CXX", "x86_64-w64-mingw32-g++-posix")

# (what changes, header, text in the shim, replacement, what the failure names)
CASES = [
    ("a message number", "winuser.h", "#define WM_CHAR 0x0102", "#define WM_CHAR 0x0103", "WM_CHAR"),
    ("an enumerator", "dxgiformat.h", "DXGI_FORMAT_R8G8B8A8_UNORM = 28", "DXGI_FORMAT_R8G8B8A8_UNORM = 29",
     "DXGI_FORMAT_R8G8B8A8_UNORM"),
    ("a resource pointer constant", "winuser.h", "#define IDC_ARROW MAKEINTRESOURCEW(32512)",
     "#define IDC_ARROW MAKEINTRESOURCEW(32513)", "ShimAddressDiffersAtGeneratedLine"),
    ("an interface identifier", "d3d11.h", "0xdb6f6ddb, 0xac77", "0xdb6f6ddb, 0xac78", "ID3D11Device"),
    ("a method's parameter", "d3d11.h", "UINT StartIndexLocation,", "INT StartIndexLocation,", "DrawIndexed"),
    ("a function's parameter", "winuser.h", "BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);",
     "BOOL WINAPI ShowWindow(HWND hWnd, UINT nCmdShow);", "ShowWindow"),
    ("a field's type", "d3d11.h", "    UINT StructureByteStride;", "    INT StructureByteStride;",
     "D3D11_BUFFER_DESC::StructureByteStride"),
    ("a field's place", "d3d11.h", "    D3D11_USAGE Usage;\n    UINT BindFlags;",
     "    UINT BindFlags;\n    D3D11_USAGE Usage;", "D3D11_BUFFER_DESC"),
    ("a basic type's width", "windef.h", "typedef std::int32_t LONG;", "typedef std::int64_t LONG;", "LONG"),
    ("an interface's base", "d3d11.h", "struct ID3D11Buffer : public ID3D11Resource {};",
     "struct ID3D11Buffer : public ID3D11DeviceChild {};", "ancestry of ID3D11Buffer"),
    ("a name the real headers lack", "winuser.h", "#define VK_F1 0x70", "#define VK_F1 0x70\n#define VK_ROVA 0x99",
     "VK_ROVA"),
]


def build_check(work, include):
    """Generates the expectations from include and builds the check program; (succeeded, output)."""
    expectations = work / "ShimExpectations.h"
    generate = subprocess.run([sys.executable, str(SOURCE / "scripts/windows/shim-expectations.py"), str(include),
                               str(expectations), HOST_CXX], capture_output=True, text=True)
    if generate.returncode != 0:
        return False, generate.stdout + generate.stderr
    build = subprocess.run([MINGW_CXX, "-std=c++20", "-O2", "-DUNICODE", "-D_UNICODE", "-I", str(work),
                            str(SOURCE / "cmake/windows/ShimCheck.cpp"), "-o", str(work / "check.exe")],
                           capture_output=True, text=True)
    return build.returncode == 0, build.stdout + build.stderr


def build_case(case, root):
    name, header, old, new, _ = case
    work = root / name.replace(" ", "-").replace("'", "")
    include = work / "include"
    shutil.copytree(SOURCE / "platform/include", include)
    path = include / header
    text = path.read_text()
    if old not in text:
        return False, f"the shim no longer has {old!r} in {header}: update this case"
    path.write_text(text.replace(old, new, 1))
    return build_check(work, include)


class ShimCheckTest(unittest.TestCase):
    def test_unchanged_shim_passes_and_each_difference_fails(self):
        with tempfile.TemporaryDirectory() as temp:
            root = pathlib.Path(temp)
            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
                baseline = pool.submit(build_case, ("unchanged", "windows.h", "", "", ""), root)
                results = [(case, pool.submit(build_case, case, root)) for case in CASES]
                ok, output = baseline.result()
                self.assertTrue(ok, f"the unchanged shim does not pass:\n{output[-3000:]}")
                for (name, _, old, _, named), future in results:
                    ok, output = future.result()
                    with self.subTest(change=name):
                        self.assertNotIn("update this case", output)
                        self.assertFalse(ok, f"{name} was not caught")
                        self.assertIn(named, output, f"{name}: the failure does not name {named}")


if __name__ == "__main__":
    unittest.main()
