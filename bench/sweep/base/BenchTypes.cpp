// Names of the settings and subjects as the outputs print them.
#include "base/BenchTypes.h"

#include <cmath>
#include <limits>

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

const char* ModeName(Mode mode) {
    return mode == Mode::Immediate ? "Immediate" : "Deferred";
}

const char* MethodName(Method method) {
    return harness::UploadMethodName(method);
}

const char* SubjectName(SubjectKind kind) {
    switch (kind) {
    case SubjectKind::Rova:
        return "rova";
    case SubjectKind::Lean:
        return "lean";
    case SubjectKind::Push:
        return "push";
    case SubjectKind::Instanced:
        return "instanced";
    case SubjectKind::Mirror:
        return "mirror";
    }
    return "?";
}

const char* ThreadGroupName(ThreadGroup group) {
    static const char* const names[] = {"main", "pool", "queue", "raster", "other"};
    return names[static_cast<std::size_t>(group)];
}

ThreadLoad KernelLoad::Total() const {
    ThreadLoad total;
    for (const ThreadLoad& group : groups) {
        total.systemMs += group.systemMs;
        total.userMs += group.userMs;
        total.faults += group.faults;
    }
    return total;
}

const char* StatusName(RowStatus status) {
    switch (status) {
    case RowStatus::Precise:
        return "precise";
    case RowStatus::Capped:
        return "capped";
    case RowStatus::Fixed:
        return "fixed";
    case RowStatus::Interrupted:
        return "interrupted";
    }
    return "?";
}

Bound BoundOf(double cpuShare, double deviceShare) {
    if (cpuShare <= kDeviceBoundShare || (deviceShare >= 0 && deviceShare >= cpuShare))
        return Bound::Device;
    const bool deviceLeavesCpu = deviceShare < 0 || deviceShare <= kCpuBoundDeviceOverCpu * cpuShare;
    return cpuShare >= kCpuBoundShare && deviceLeavesCpu ? Bound::Cpu : Bound::Mixed;
}

const char* BoundName(Bound bound) {
    switch (bound) {
    case Bound::Cpu:
        return "CPU-bound";
    case Bound::Device:
        return "device-bound";
    case Bound::Mixed:
        return "mixed";
    }
    return "?";
}

double Estimate::RelativeHalfWidth() const {
    return value > 0 ? (high - low) / 2 / value : std::numeric_limits<double>::infinity();
}

const SubjectResult* Row::Find(SubjectKind kind) const {
    for (const SubjectResult& subject : subjects)
        if (subject.kind == kind)
            return &subject;
    return nullptr;
}

std::string ApiVersionText(std::uint32_t v) {
    return std::to_string((v >> 22) & 0x7F) + "." + std::to_string((v >> 12) & 0x3FF) + "." +
           std::to_string(v & 0xFFF);
}

} // namespace rova::bench
