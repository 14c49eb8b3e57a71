// What Direct3D's compiler refuses and the front end would take in silence or change: a cbuffer bound
// to a register of another kind (t, u, s, c) or past b13 (the front end binds it at b0), a register space
// beyond what the front end keeps (it cuts the number), and a pixel shader writing past SV_Target7.
// Run in the compiler process (CompilerMain.cpp). Layer-side only.
#pragma once

#include <string>

namespace rova::d3dcompiler {

// The register() bindings of the preprocessed source, so that macros are seen expanded. Empty when none
// is refused; otherwise one "PATH:LINE: error: ..." line, without a newline.
std::string BindingProblem(const std::string& preprocessed, const std::string& path);

// The outputs of a compiled pixel shader's entry point (SPIR-V words): empty, or one "PATH: error: ..." line.
std::string PixelOutputProblem(const std::string& code, const std::string& path);

} // namespace rova::d3dcompiler
