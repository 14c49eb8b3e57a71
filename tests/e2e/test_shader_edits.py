#!/usr/bin/env python3
"""The whole program with a user's edit of the shipped shader file, on the Vulkan backend with the
validation layer on, each edit under its own X server: the program runs to a frame rate above 0, in
Immediate and then (F1) Deferred mode, and Alt+F4 ends it with exit code 0 (no validation message, no crash), with the line the layer logs and the
"Error" box exactly where the shader does not compile. A vertex shader that cannot be compiled ends the
program after the box instead, with exit code 1 and the compiler's one line.
    test_shader_edits.py --program PATH --shaders DIR"""
import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled files beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rovadriver import Program, Session, parse_title, require_tools, wait_until  # noqa: E402

PS_BODY = "float4 PS(VertexOutput input) : SV_Target\n{\n    return input.color;"
# (name, [(from, to)], a line the layer writes or None, whether the "Error" box appears)
EDITS = [
    ("pixel shader samples a texture",
     [(PS_BODY, "Texture2D Picture : register(t0);\nSamplerState Filter : register(s0);\n"
                "float4 PS(VertexOutput input) : SV_Target\n{\n"
                "    return input.color * Picture.Sample(Filter, input.color.xy);")],
     "CreatePixelShader: the shader uses a texture (t0), which this device does not support", False),
    ("no pixel shader", [("float4 PS(", "float4 RenamedPS(")], None, True),
    ("vertex input the layout does not feed",
     [("float4 color : COLOR)", "float4 color : COLOR, float2 uv : TEXCOORD0)"),
      ("output.color = color;", "output.color = color + uv.xyxy;")],
     "draws are skipped: the vertex shader's input POSITION0 is fed by no input layout", False),
    ("integer colour input", [("float4 color : COLOR)", "int4 color : COLOR)")], None, False),
    ("pixel input no vertex output writes",
     [(PS_BODY, "struct PixelInput\n{\n    float4 position : SV_POSITION;\n    float4 color : COLOR0;\n"
                "    float4 extra : TEXCOORD5;\n};\nfloat4 PS(PixelInput input) : SV_Target\n{\n"
                "    return input.color + input.extra;")], None, False),
    ("constant buffer declared larger",
     [("matrix Projection;", "matrix Projection;\n    float4 Beyond[4];"),
      ("output.position = mul(placed, Projection);",
       "output.position = mul(placed, Projection) + Beyond[3] * 1000.0f;")], None, False),
    ("byte-order mark", [("", "\ufeff")], None, False),
    ("pixel shader writes SV_Target1 alone", [(": SV_Target\n", ": SV_Target1\n")],
     "draws are skipped: the pixel shader writes no SV_Target0, which the render target bound at slot 0 needs",
     False),
]

# Vertex shaders the program refuses: (name, [(from, to)], environment, the compiler's line).
REFUSED = [
    ("vertex shader beyond the compiler's time limit",
     [("    output.color = color;",
       "    float4 c = color;\n    [unroll] for (int i = 0; i < 100000; ++i) c = c * 0.999f + i * 1e-9f;\n"
       "    output.color = c;")],
     {"ROVA_SHADER_TIME_LIMIT": "2"},
     "rova: Tutorial05.fx: error: compiling took longer than 2 s, the limit for one shader "
     "(ROVA_SHADER_TIME_LIMIT=SECONDS sets it)\n"),
    ("constant buffer on a texture register",
     [("cbuffer CubeConstants : register(b0)", "cbuffer CubeConstants : register(t0)")], {},
     "rova: Tutorial05.fx:7: error: cbuffer CubeConstants: register(t0) is not a constant-buffer register: "
     "a cbuffer is bound to b0 to b13\n"),
]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def edited(shipped, edits):
    for old, new in edits:
        check(old in shipped, "the shipped shader no longer holds %r" % old)
        shipped = shipped.replace(old, new, 1) if old else new + shipped
    return shipped


def run_edit(program_path, shipped, name, edits, logged, box):
    with tempfile.TemporaryDirectory() as folder, Session() as session:
        with open(os.path.join(folder, "Tutorial05.fx"), "w", encoding="utf-8") as file:
            file.write(edited(shipped, edits))
        for variable in ("ROVA_D3D11_BACKEND",):
            session.env.pop(variable, None)
        session.env["ROVA_VULKAN_VALIDATION"] = "1"
        with Program(session, [program_path], cwd=folder) as program:
            try:
                if box:
                    found = wait_until(lambda: session.windows(pid=program.process.pid, name=r"^Error$",
                                                               visible=True), 90)
                    check(found, "no \"Error\" box")
                    session.focus(found[0])
                    session.key("Return")
                window = program.window(r"^FPS: ", visible=True, timeout=90)
                check(window, "no main window with a frame rate")
                check(wait_until(lambda: (f := parse_title(session.title(window))) and f["fps"] > 0, 90),
                      "no frame rate above 0")
                session.focus(window)
                session.key("F1")  # Deferred: the same pipelines recorded by the worker threads
                check(wait_until(lambda: (f := parse_title(session.title(window))) and f["mode"] == "Deferred"
                                 and f["fps"] > 0, 90), "no Deferred frames: %r" % session.title(window))
                session.key("alt+F4")
                code = program.wait_exit(60)
                output = program.text()
                check(code == 0, "exit code %r" % code)
                check("vulkan validation" not in output, "validation messages")
                check(logged is None or logged in output, "the layer did not write %r" % logged)
            except Failure as failure:
                raise Failure("%s: %s\n--- program output ---\n%s" % (name, failure, program.text()))


def run_refused(program_path, shipped, name, edits, env, line):
    """The box at once after the compiler's line, then exit code 1 and no frame."""
    with tempfile.TemporaryDirectory() as folder, Session() as session:
        with open(os.path.join(folder, "Tutorial05.fx"), "w", encoding="utf-8") as file:
            file.write(edited(shipped, edits))
        session.env.pop("ROVA_D3D11_BACKEND", None)
        session.env["ROVA_VULKAN_VALIDATION"] = "1"
        with Program(session, [program_path], cwd=folder, env=env) as program:
            try:
                found = wait_until(lambda: session.windows(pid=program.process.pid, name=r"^Error$", visible=True),
                                   90)
                check(found, "no \"Error\" box")
                output = program.text()
                check(output.endswith(line), "the compiler's line is not the last before the box: %r" % output)
                check(not program.window(r"^FPS: ", timeout=0), "a frame was drawn")
                session.focus(found[0])
                session.key("Return")
                code = program.wait_exit(60)
                check(code == 1, "exit code %r" % code)
                check("vulkan validation" not in program.text(), "validation messages")
            except Failure as failure:
                raise Failure("%s: %s\n--- program output ---\n%s" % (name, failure, program.text()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shaders", required=True)
    options = parser.parse_args()
    require_tools("Xvfb", "xdotool", "xprop", "xwininfo")
    with open(os.path.join(options.shaders, "Tutorial05.fx"), encoding="utf-8") as file:
        shipped = file.read()
    failures = []
    for name, edits, logged, box in EDITS:
        try:
            run_edit(options.program, shipped, name, edits, logged, box)
            print("passed: " + name)
        except Failure as failure:
            failures.append(str(failure))
    for name, edits, env, line in REFUSED:
        try:
            run_refused(options.program, shipped, name, edits, env, line)
            print("passed: " + name)
        except Failure as failure:
            failures.append(str(failure))
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
