// The HLSL front end proper: one request compiled by shaderc, in the compiler process only (the library
// never links shaderc). Layer-side only.
#pragma once

#include "Protocol.h"

namespace rova::d3dcompiler {

// Compiles the request's source to SPIR-V for Vulkan 1.1: register(bN) constant buffers at set 0,
// binding N, vertex inputs with their HLSL semantics (UserSemantic decorations). The front end's
// messages are returned as it wrote them; what Bindings.h refuses is a failed compile with its one line.
// False only when shaderc itself cannot start.
bool CompileWithShaderc(const CompileRequest& request, CompileResponse* response);

} // namespace rova::d3dcompiler
