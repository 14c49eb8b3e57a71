#!/usr/bin/env python3
"""Turns the Linux shim headers (platform/include) into expectations that the Windows build checks
against the real Windows headers.

Every declaration of the shim headers is collected: constants (object-like macros and enumerators),
function-like macros (evaluated on sample arguments), typedefs, records (size, and offset and type of
every field), interfaces (base, identifier, every method's name and signature) and functions. Values,
sizes and offsets are what the host compiler makes of the shim headers: a small program that includes
them is generated, compiled with the host compiler and run; it prints one line per expectation.
Signatures and types are carried over as the shim's own text, to be compiled against the real headers.
The output is a header of ROVA_EXPECT_* lines (cmake/windows/ShimCheck.cpp gives them meaning).

A declaration this script cannot classify stops it: every name the shim declares is checked.
Usage: shim-expectations.py SHIM_INCLUDE_DIR OUTPUT.h HOST_CXX
"""
import pathlib
import re
import subprocess
import sys
import tempfile

# Declarations that differ from the real headers on purpose, each with its reason. They are left out.
DELIBERATE = {
    "WCHAR": "the compiler's wchar_t (4 bytes on Linux) so that L\"\" literals work; resources convert",
    "STDAPI": "a declaration helper macro, not a value",
}

# Known differences of the shim from the real headers that are still to be fixed in the shim: the
# expectation is written out as a comment and reported while building. Remove an entry once fixed.
KNOWN_DIFFERENCES = {}

# Helper macros of the shim headers themselves: not part of the API.
SHIM_HELPERS = {"ROVA_DEFINE_UUID", "ROVA_DECLARE_HANDLE", "__uuidof", "_HRESULT_TYPEDEF_"}

# Function-like macros of the API, with the sample arguments they are compared on.
MACRO_SAMPLES = {
    "LOWORD": ["0x12345678", "0xffffffff"],
    "HIWORD": ["0x12345678", "0xffff0000"],
    "SUCCEEDED": ["0", "1", "-1", "0x80004005L"],
    "FAILED": ["0", "1", "-1", "0x80004005L"],
    "HRESULT_FROM_WIN32": ["0", "2", "5", "0x80004005L"],
    "MAKEINTRESOURCEW": ["0", "109", "32512", "0x12345"],
    "IS_INTRESOURCE": ["0x1234", "0x12345"],
}
# Function-like macros whose arguments are objects, not numbers: compiled once against the real
# headers with a sample use, which checks that they exist and accept these arguments.
MACRO_USES = {
    "IsEqualIID": "IsEqualIID(__uuidof(IUnknown), __uuidof(IUnknown))",
}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def logical_lines(text):
    return text.replace("\\\n", " ").splitlines()


class Shim:
    def __init__(self):
        self.constants = []  # names
        self.macro_samples = []  # (name, argument)
        self.macro_uses = []  # expression text
        self.typedefs = []  # (name, type text or None)
        self.handles = []  # names
        self.enums = []  # names
        self.records = []  # (name, [field paths with their type text])
        self.interfaces = []  # (name, base or None, [(method, return, params)])
        self.uuids = []  # interface names with an identifier
        self.functions = []  # (name, return, calling convention, params)
        self.forward = []  # struct names declared only


def parse_defines(shim, lines, path):
    for line in lines:
        match = re.match(r"\s*#\s*define\s+(\w+)(\(([^)]*)\))?\s*(.*)$", line)
        if not match:
            continue
        name, params, value = match.group(1), match.group(2), match.group(4).strip()
        if name in SHIM_HELPERS or name in DELIBERATE:
            continue
        if params is not None:
            if name in MACRO_SAMPLES:
                shim.macro_samples += [(name, arg) for arg in MACRO_SAMPLES[name]]
            elif name in MACRO_USES:
                shim.macro_uses.append(MACRO_USES[name])
            else:
                sys.exit(f"{path}: function-like macro {name} has no samples in {__file__}")
        elif value:
            shim.constants.append(name)
        # Empty macros (WINAPI, CALLBACK, ...) are calling conventions, checked through the signatures.


def statements(code):
    """Splits code at top level into (text, body) pairs: body is the outermost {...} or None."""
    depth, start, body_start, body = 0, 0, None, None
    i = 0
    while i < len(code):
        c = code[i]
        if c == "{":
            if depth == 0:
                body_start = i
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                body = (body_start, i)
                rest = code[i + 1:].lstrip()
                # A body not followed by declarators or ';' ends the statement (function, namespace).
                if not rest.startswith(";") and not re.match(r"[\w*]", rest):
                    yield code[start:i + 1].strip(), body_text(code, body)
                    start, body = i + 1, None
        elif c == ";" and depth == 0:
            yield code[start:i].strip(), body_text(code, body) if body else None
            start, body = i + 1, None
        i += 1
    if code[start:].strip():
        sys.exit(f"unterminated declaration: {code[start:].strip()[:80]}")


def body_text(code, body):
    return code[body[0] + 1:body[1]]


def record_fields(body, prefix=""):
    """Yields (path, type text) for the fields of a struct/union body, into anonymous unions and
    named nested records."""
    for text, inner in statements(body):
        text = " ".join(text.split())
        if inner is not None:
            match = re.match(r"^(struct|union)\s*\{.*\}\s*(\w*)$", text, flags=re.S)
            if not match:
                sys.exit(f"cannot read the field {text[:60]}")
            name = match.group(2)
            yield from record_fields(inner, f"{prefix}{name}." if name else prefix)
            if name:
                yield f"{prefix}{name}", None
            continue
        match = re.match(r"^(.*?)\s*\b(\w+)\s*(\[[^\]]*\])?$", text)
        if not match:
            sys.exit(f"cannot read the field {text}")
        field_type = match.group(1) + (match.group(3) or "")
        yield f"{prefix}{match.group(2)}", field_type


def parse_interface(shim, name, base, body):
    methods = []
    for text, inner in statements(body):
        text = re.sub(r"^(?:(?:public|protected|private):\s*)+", "", " ".join(text.split()))
        if re.match(r"^~\w+\(\)", text):
            continue  # destructors are not part of the interface
        match = re.match(r"^virtual\s+(.*?)\s*STDMETHODCALLTYPE\s+(\w+)\s*\((.*)\)\s*=\s*0$", text)
        if not match:
            sys.exit(f"cannot read the method of {name}: {text}")
        methods.append((match.group(2), match.group(1), match.group(3)))
    shim.interfaces.append((name, base, methods))


def parse_statement(shim, text, body, path):
    flat = " ".join(text.split())
    if flat.startswith("namespace ") or flat.startswith("inline ") or flat.startswith("template"):
        return  # the shim's own helpers (operators, __uuidof support)
    match = re.match(r"^ROVA_DEFINE_UUID\((\w+),", flat)
    if match:
        shim.uuids.append(match.group(1))
        return
    match = re.match(r"^ROVA_DECLARE_HANDLE\((\w+)\)$", flat)
    if match:
        shim.handles.append(match.group(1))
        return
    match = re.match(r"^typedef enum (\w+) \{.*\} (\w+)$", flat)
    if match:
        shim.enums.append(match.group(2))
        for entry in body.split(","):
            entry = entry.strip()
            if entry:
                shim.constants.append(re.match(r"(\w+)", entry).group(1))
        return
    match = re.match(r"^typedef (struct|union) (\w+) \{.*\} (.*)$", flat)
    if match:
        names = [n.strip() for n in match.group(3).split(",")]
        shim.records.append((names[0], list(record_fields(body))))
        for alias in names[1:]:
            if alias.startswith("*"):
                shim.typedefs.append((alias[1:], names[0] + "*"))
            else:
                shim.typedefs.append((alias, names[0]))
        return
    match = re.match(r"^struct (\w+)(?: : public (\w+))? \{", flat)
    if match and body is not None:
        parse_interface(shim, match.group(1), match.group(2), body)
        return
    match = re.match(r"^struct (\w+)$", flat)
    if match:
        shim.forward.append(match.group(1))
        return
    match = re.match(r"^typedef (.*?)\s*\(\s*(\w+)\s*\*\s*(\w+)\s*\)\s*\((.*)\)$", flat)
    if match:  # function pointer type
        ret, convention, name, params = match.groups()
        shim.typedefs.append((name, f"{ret} ({convention}*)({params})"))
        return
    match = re.match(r"^typedef (.*?)\s*\b(\w+)$", flat)
    if match:
        if match.group(2) not in DELIBERATE:
            shim.typedefs.append((match.group(2), match.group(1)))
        return
    match = re.match(r'^(?:extern "C" )?(.*?)\s*\b(WINAPI|APIENTRY|CALLBACK)\s+(\w+)\s*\((.*)\)$', flat)
    if match:
        ret, convention, name, params = match.groups()
        shim.functions.append((name, ret, convention, params))
        return
    sys.exit(f"{path}: cannot classify the declaration: {flat[:100]}")


def parse(include_dir):
    shim = Shim()
    for path in sorted(pathlib.Path(include_dir).glob("*.h")):
        lines = logical_lines(strip_comments(path.read_text()))
        parse_defines(shim, lines, path)
        code = "\n".join(line for line in lines if not line.lstrip().startswith("#"))
        for text, body in statements(code):
            parse_statement(shim, text, body, path)
    return shim


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def dump_program(shim, include_dir):
    """A host program that includes the shim headers and prints the expectations."""
    headers = "".join(f'#include "{p.name}"\n' for p in sorted(pathlib.Path(include_dir).glob("*.h")))
    out = [headers, "#include <cstddef>\n#include <cstdio>\n#include <type_traits>\n",
           "template <typename T> void Value(const char* name, T value) {\n"
           "    if constexpr (std::is_pointer_v<T>)\n"
           "        std::printf(\"ROVA_EXPECT_ADDRESS(%s, %llu)\\n\", name,"
           " (unsigned long long)(std::uintptr_t)value);\n"
           "    else if constexpr (std::is_signed_v<T>)\n"
           "        std::printf(\"ROVA_EXPECT_VALUE(%s, %lldLL)\\n\", name, (long long)value);\n"
           "    else\n"
           "        std::printf(\"ROVA_EXPECT_VALUE(%s, %lluULL)\\n\", name, (unsigned long long)value);\n"
           "}\n",
           "template <typename T> void Type(const char* name, const char* text) {\n"
           "    if constexpr (std::is_arithmetic_v<T>)\n"
           "        std::printf(\"ROVA_EXPECT_ARITHMETIC(%s, %zu, %d, %d)\\n\", name, sizeof(T),"
           " (int)std::is_signed_v<T>, (int)std::is_floating_point_v<T>);\n"
           "    else\n"
           "        std::printf(\"ROVA_EXPECT_TYPE(%s, %s)\\n\", name, text);\n"
           "}\n",
           "int main() {\n"]
    for name in shim.constants:
        out.append(f"    Value({c_string(name)}, {name});\n")
    for name, arg in shim.macro_samples:
        out.append(f"    Value({c_string(f'{name}({arg})')}, {name}({arg}));\n")
    for use in shim.macro_uses:
        out.append(f"    std::puts({c_string(f'ROVA_EXPECT_COMPILES({use})')});\n")
    for name in shim.enums:
        out.append(f'    std::printf("ROVA_EXPECT_ENUM({name}, %zu)\\n", sizeof({name}));\n')
    for name, text in shim.typedefs:
        out.append(f"    Type<{name}>({c_string(name)}, {c_string(text)});\n")
    for name in shim.handles:
        out.append(f"    std::puts({c_string(f'ROVA_EXPECT_HANDLE({name})')});\n")
    for name, fields in shim.records:
        out.append(f'    std::printf("ROVA_EXPECT_SIZE({name}, %zu)\\n", sizeof({name}));\n')
        for field, field_type in fields:
            out.append(f'    std::printf("ROVA_EXPECT_OFFSET({name}, {field}, %zu)\\n",'
                       f" offsetof({name}, {field}));\n")
            if field_type is not None:
                line = f"ROVA_EXPECT_FIELD_TYPE({name}, {field}, {field_type})"
                out.append(f"    std::puts({c_string(line)});\n")
    for name in shim.uuids:
        out.append(f"    {{ const GUID& g = __uuidof({name});\n"
                   f'      std::printf("ROVA_EXPECT_UUID({name}, 0x%08x, 0x%04x, 0x%04x, '
                   + ", ".join(["0x%02x"] * 8) + ')\\n", (unsigned)g.Data1, g.Data2, g.Data3, '
                   + ", ".join(f"g.Data4[{i}]" for i in range(8)) + "); }\n")
    interfaces = [name for name, _, _ in shim.interfaces]
    for name, _, methods in shim.interfaces:
        out.append(f"    std::puts({c_string(f'ROVA_EXPECT_DECLARED({name})')});\n")
        for other in interfaces:  # the whole ancestry, so that a base in the wrong place shows
            if other != name:
                out.append(f'    std::printf("ROVA_EXPECT_DERIVES({name}, {other}, %d)\\n",'
                           f" (int)std::is_base_of_v<{other}, {name}>);\n")
        for method, ret, params in methods:
            line = f"ROVA_EXPECT_METHOD({name}, {method}, {ret}, ({params}))"
            out.append(f"    std::puts({c_string(line)});\n")
    for name in shim.forward:
        out.append(f"    std::puts({c_string(f'ROVA_EXPECT_DECLARED({name})')});\n")
    for name, ret, convention, params in shim.functions:
        line = f"ROVA_EXPECT_FUNCTION({name}, {ret}, {convention}, ({params}))"
        out.append(f"    std::puts({c_string(line)});\n")
    out.append("}\n")
    return "".join(out)


def main():
    include_dir, output, host_cxx = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
    shim = parse(include_dir)
    with tempfile.TemporaryDirectory() as temp:
        source = pathlib.Path(temp) / "dump.cpp"
        source.write_text(dump_program(shim, include_dir))
        program = pathlib.Path(temp) / "dump"
        subprocess.run([host_cxx, "-std=c++20", "-w", "-I", include_dir, str(source), "-o", str(program)],
                       check=True)
        lines = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text("// Generated by scripts/windows/shim-expectations.py from platform/include.\n"
                      + "".join(mark_known_differences(lines.splitlines(keepends=True))))


def mark_known_differences(lines):
    unused = set(KNOWN_DIFFERENCES)
    for line in lines:
        prefix = next((p for p in KNOWN_DIFFERENCES if line.startswith(p)), None)
        if prefix is None:
            yield line
            continue
        unused.discard(prefix)
        print(f"shim-expectations: not checked, known difference: {line.strip()}: {KNOWN_DIFFERENCES[prefix]}",
              file=sys.stderr)
        yield f"// known difference ({KNOWN_DIFFERENCES[prefix]}): {line}"
    for prefix in sorted(unused):
        print(f"shim-expectations: the known difference {prefix} no longer occurs; remove it", file=sys.stderr)


if __name__ == "__main__":
    main()
