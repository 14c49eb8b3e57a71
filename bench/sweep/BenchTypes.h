// The vocabulary of rova-bench: one combination of settings, the per-frame phase times measured for
// it, and the row that the writers print. Plain records; nothing here measures or draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rova::bench {

enum class Target { Offscreen, Window, Null };
enum class Mode { Immediate, Deferred };
enum class Method { UpdateSubresource, MapUnmap };

// The rungs of the raw Vulkan ladder (reference/LadderRung.h), leanest first.
enum class RungKind { Lean, Push, Instanced };
inline constexpr unsigned kRungCount = 3;
inline constexpr RungKind kRungs[kRungCount] = {RungKind::Lean, RungKind::Push, RungKind::Instanced};

const char* TargetName(Target target);
const char* RungName(RungKind kind);
const char* ModeName(Mode mode);
const char* MethodName(Method method);

struct Combination {
    Target target = Target::Offscreen;
    unsigned n = 64;
    Mode mode = Mode::Immediate;
    unsigned threads = 1; // tasks of a Deferred frame; 1 in Immediate mode
    Method method = Method::UpdateSubresource;
    bool burn = false;

    unsigned Draws() const { return n * n; }
};

// Seconds spent in each phase of one frame. record: app work and recording until every task is
// done; execute: command-list execution and submission; present: present and the wait for a frame.
struct FramePhases {
    double record = 0;
    double execute = 0;
    double present = 0;
};

struct FrameSample {
    double frame = 0; // seconds from the start of this frame to the start of the next
    FramePhases phases;
};

// What one measured run of frames comes to.
struct Summary {
    unsigned frames = 0;
    double fpsMedian = 0;
    double fpsP10 = 0; // the slow frames: 10th percentile of per-frame fps
    double fpsP90 = 0;
    double drawsPerSecond = 0;
    double recordMs = 0; // medians per frame
    double executeMs = 0;
    double presentMs = 0;
};

struct Row {
    Combination combination;
    Summary rova;
    bool hasReference = false;
    Summary reference;
    double appOnlyMs = 0;            // the per-cube math alone, single-threaded, for this N and Burn CPU
    double allocationsPerFrame = -1; // heap allocations per measured frame, whole process; < 0: not counted
    double rovaRecordNsPerDraw = -1; // recording per draw, app work excluded; < 0 where not single-threaded
    double referenceRecordNsPerDraw = -1;
    bool hasLadder = false;
    Summary rungs[kRungCount]; // the ladder's rungs for this N and Burn CPU, single-threaded
    double leanRecordNsPerDraw = -1;

    const Summary& Lean() const { return rungs[0]; }
    double LeanFpsRatio() const {
        return hasLadder && Lean().fpsMedian > 0 ? rova.fpsMedian / Lean().fpsMedian : 0;
    }
    double LeanRecordRatio() const {
        return hasLadder && Lean().recordMs > 0 ? rova.recordMs / Lean().recordMs : 0;
    }
    // Deferred Burn CPU rows: the math alone in this row's bands, beside its frames (< 0: not measured).
    double mathAloneWithGapsMs = -1;
    double mathAloneBackToBackMs = -1;
    double mathAloneGapMs = -1; // the idle gap before each of the first kind, ROVA's own

    double FpsRatio() const {
        return hasReference && reference.fpsMedian > 0 ? rova.fpsMedian / reference.fpsMedian : 0;
    }
    double RecordRatio() const {
        return hasReference && reference.recordMs > 0 ? rova.recordMs / reference.recordMs : 0;
    }
};

struct MachineDescription {
    std::string cpu;
    unsigned cores = 0;       // hardware threads
    std::string vulkanDevice; // the reference's device (the same physical device as the layer's)
    std::string vulkanDriver; // driver name and info
    std::string kernel;
};

// The machine's own ceiling for the Burn CPU speed-up of one target, N and method: the per-cube math
// alone, cut into the renderer's bands, as tasks on the renderer's own pool with no API call, beside that
// target's rows (MathAlone.h); T = 1 time over T = threads time. Both with an idle gap before every frame,
// as between GPU-bound frames (the workers have gone to sleep and must be woken), and with frames back to
// back on the same threads, as on the null device.
struct MachineCeiling {
    Target target = Target::Offscreen;
    unsigned n = 0;
    Method method = Method::UpdateSubresource;
    unsigned threads = 0;
    double gapMs = 0;
    double withGaps = 0;
    double backToBack = 0;
};

struct SweepResult {
    MachineDescription machine;
    unsigned width = 0;
    unsigned height = 0;
    std::vector<Row> rows;
    unsigned referenceValidationMessages = 0;
    std::vector<MachineCeiling>
        ceilings; // where Burn CPU Deferred rows hold the math alone at T = 1 and more
};

} // namespace rova::bench
