// Names of the settings as the outputs print them.
#include "BenchTypes.h"

namespace rova::bench {

const char* TargetName(Target target) {
    switch (target) {
    case Target::Offscreen:
        return "offscreen";
    case Target::Window:
        return "window";
    case Target::Null:
        return "null";
    }
    return "?";
}

const char* RungName(RungKind kind) {
    switch (kind) {
    case RungKind::Lean:
        return "lean";
    case RungKind::Push:
        return "push";
    case RungKind::Instanced:
        return "instanced";
    }
    return "?";
}

const char* ModeName(Mode mode) {
    return mode == Mode::Immediate ? "Immediate" : "Deferred";
}

const char* MethodName(Method method) {
    return method == Method::UpdateSubresource ? "UpdateSubresource" : "Map/Unmap";
}

} // namespace rova::bench
