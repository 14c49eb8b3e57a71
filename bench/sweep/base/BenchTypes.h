// The vocabulary of rova-bench: one combination of settings, the subjects measured for it (ROVA and the
// raw renderers it is set against), the per-frame samples and what they come to, and the run's
// provenance. Plain records; nothing here measures or draws. A new subject is one more SubjectKind (and
// its renderer and rows in the measure stage; an entry in the wide table's and the plot's lists to show
// it); a new statistic one more field of SubjectResult: the writers walk the subjects, not fixed columns.
// A new upload method is one more harness::UploadMethod. Combinations are built by named fields.
#pragma once

#include "UploadMethod.h"

#include "loop/TraceFile.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace rova::bench {

enum class Target { Offscreen, Window, Null };
enum class Mode { Immediate, Deferred };
// The harness's upload method, with the list of all of them that the plot, goals, soak and writers walk.
using Method = harness::UploadMethod;
inline constexpr const auto& kMethods = harness::kUploadMethods;

// ROVA, then the raw Vulkan renderers: the ladder on one thread (dynamic offset, push constants,
// instanced) and the mirror, which records on T threads where ROVA has T tasks.
enum class SubjectKind { Rova, Lean, Push, Instanced, Mirror };
inline constexpr SubjectKind kSubjectKinds[] = {SubjectKind::Rova, SubjectKind::Lean, SubjectKind::Push,
                                                SubjectKind::Instanced, SubjectKind::Mirror};

const char* TargetName(Target target);
const char* ModeName(Mode mode);
const char* MethodName(Method method);
const char* SubjectName(SubjectKind kind); // "rova", "lean", "push", "instanced", "mirror"

struct Combination {
    Target target = Target::Offscreen;
    unsigned n = 64;
    Mode mode = Mode::Immediate;
    unsigned threads = 0; // tasks of a Deferred frame; 0 (none) in Immediate mode
    Method method = Method::UpdateSubresource;
    bool burn = false;

    unsigned Draws() const { return n * n; }
    bool SingleThreaded() const { return mode == Mode::Immediate || threads == 1; }
};

// Seconds spent in each phase of one frame. record: app work and recording until every task is
// done; execute: command-list execution and submission; present: present and the wait for a frame.
struct FramePhases {
    double record = 0;
    double execute = 0;
    double present = 0;
};

struct FrameSample {
    double frame = 0; // seconds the frame took, start to the start of the next
    FramePhases phases;
    double device = -1; // seconds the device worked on it, from its timestamps; < 0: not measured
};

// What bounds a row's frames, from the CPU share of its frames: the app work, recording and submission
// (rec + exec) over the frames' time, totals over the row. What is left is present and the wait for the
// device. CPU-bound at 0.75 and above (a turn of 4 CPU-bound frames still holds the wait for its last),
// device-bound at 0.5 and below (the frames wait on the device at least as long as they work), mixed
// between. Where the frames have device times, the device share (the device's time over the same
// frames' time) decides too: device-bound when it is at least the CPU share, as the device's bracket
// holds the command buffer but not present's copy and so can only understate it; CPU-bound only when
// the CPU share is 0.75 or more and the device share at most 0.8 of it, a margin for that copy.
enum class Bound { Cpu, Device, Mixed };
inline constexpr double kCpuBoundShare = 0.75;
inline constexpr double kDeviceBoundShare = 0.5;
inline constexpr double kCpuBoundDeviceOverCpu = 0.8;
// deviceShare < 0: the frames have no device time, and the CPU share alone decides.
Bound BoundOf(double cpuShare, double deviceShare);
const char* BoundName(Bound bound); // "CPU-bound", "device-bound", "mixed"

// A figure with its 95 % confidence interval; low == high == value == 0: not measured.
struct Estimate {
    double value = 0;
    double low = 0;
    double high = 0;
    bool Measured() const { return value > 0 || low > 0 || high > 0; }
    // Half the interval's width over the value (0.025: +-2.5 %); infinite when the value is 0.
    double RelativeHalfWidth() const;
};

// Where the process's threads belong: the thread that runs the frames (ROVA's and the references'
// recording), ROVA's worker pool, the driver's queue threads (lavapipe's, unnamed), its rasterizer
// threads (llvmpipe-N), and the rest.
enum class ThreadGroup { Main, Pool, Queue, Raster, Other };
inline constexpr ThreadGroup kThreadGroups[] = {ThreadGroup::Main, ThreadGroup::Pool, ThreadGroup::Queue,
                                                ThreadGroup::Raster, ThreadGroup::Other};
inline constexpr std::size_t kThreadGroupCount = std::size(kThreadGroups);
const char* ThreadGroupName(ThreadGroup group); // "main", "pool", "queue", "raster", "other"

// CPU time and page faults per measured frame, summed over a group's threads during a subject's turns.
struct ThreadLoad {
    double systemMs = 0;
    double userMs = 0;
    double faults = 0;
};

// A subject's kernel time and page faults per frame, whole process and per thread group.
struct KernelLoad {
    bool measured = false; // false where the system keeps no per-thread counts
    ThreadLoad groups[kThreadGroupCount];

    ThreadLoad Total() const;
    const ThreadLoad& Group(ThreadGroup group) const { return groups[static_cast<std::size_t>(group)]; }
};

// One subject's measured frames in a row and what they come to.
struct SubjectResult {
    SubjectKind kind = SubjectKind::Rova;
    std::vector<FrameSample> samples; // in schedule order: sample k drew the schedule's k-th moment
    Estimate fps;                     // median of per-frame fps
    double fpsP10 = 0;                // the slow frames
    double fpsP90 = 0;
    double drawsPerSecond = 0; // draws over the measured frames' total time
    Estimate recordMs;         // medians per frame
    Estimate executeMs;
    Estimate presentMs;
    Estimate deviceMs;           // median of the frames with a device time; not Measured() where none has one
    Estimate fpsRatio;           // ROVA's fps over this subject's, from paired turns (not for ROVA itself)
    Estimate recordRatio;        // ROVA's recording time over this subject's, paired likewise
    double recordNsPerDraw = -1; // recording per draw, app work excluded; < 0 where not single-threaded
    KernelLoad kernel;           // during its turns
    double cpuShare = -1;        // total rec + exec over the frames' total time; < 0: no frames
    double deviceShare = -1;     // mean device time per frame over the mean frame time; < 0: none has one

    unsigned Frames() const { return static_cast<unsigned>(samples.size()); }
};

// How a row's measuring ended: its main intervals within --precision, at --max-seconds first, after the
// frame count --frames asked for, or cut short by Ctrl-C (such a row is not kept).
enum class RowStatus { Precise, Capped, Fixed, Interrupted };
const char* StatusName(RowStatus status);

struct Row {
    Combination combination;
    std::vector<SubjectResult> subjects; // ROVA first
    std::vector<TraceProcess> trace;     // --trace: a few frames of each subject (ROVA first); else none
    RowStatus status = RowStatus::Fixed;
    double seconds = 0;      // the row's measuring time, wall clock
    unsigned turnFrames = 0; // measured frames per subject's turn
    double appOnlyMs = 0;    // the per-cube math alone, single-threaded, for this N and Burn CPU
    double allocationsPerFrame =
        -1; // heap allocations per measured ROVA frame, whole process; < 0: not counted
    // Deferred Burn CPU rows: the math alone in this row's bands, beside its frames (< 0: not measured).
    double mathAloneWithGapsMs = -1;
    double mathAloneBackToBackMs = -1;
    double mathAloneGapMs = -1; // the idle gap before each of the first kind, ROVA's own

    const SubjectResult& Rova() const { return subjects.front(); }
    const SubjectResult* Find(SubjectKind kind) const;
};

// A Vulkan physical device as the layer or the references report it; on Windows, ROVA's Direct3D adapter.
struct DeviceDescription {
    std::string name;
    std::string type; // "discrete GPU", "integrated GPU", "virtual GPU", "CPU", "other"
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::string driverName;
    std::string driverInfo;
    std::uint32_t driverVersion = 0;
    std::uint32_t apiVersion = 0;
    std::string uuid;      // 8-4-4-4-12 hex digits
    int index = -1;        // in the loader's order, as --list-devices numbers it; < 0: not known
    std::string luid = {}; // 16 hex digits: on Windows, the Direct3D adapter's LUID; empty on Linux
};
std::string ApiVersionText(std::uint32_t apiVersion); // "1.3.230"

struct MachineDescription {
    std::string cpu;
    unsigned cores = 0;          // hardware threads
    unsigned usableCpus = 0;     // those this process may run on (its affinity); 0: unknown
    unsigned physicalCores = 0;  // 0: unknown
    unsigned threadsPerCore = 0; // SMT: 1 without; 0: unknown
    std::uint64_t memoryBytes = 0;
    std::string os;          // distribution and kernel
    double loadAtStart = -1; // one-minute load average when the run began

    // The Windows build under Wine: its Direct3D 11 and adapter are Wine's (OperatingSystem() says so).
    bool UnderWine() const { return os.find("(Wine ") != std::string::npos; }
};

// How steady the machine was: a fixed calibration loop's spread, the share of CPU time the host took
// (steal), the load average and the frequency governor, before the first row and after the last.
struct NoiseReport {
    double calibrationSpreadStart = 0; // (p90 - p10) / median of the loop's times
    double calibrationSpreadEnd = 0;
    double stealShare = -1; // over the run, of all CPU time; < 0: not readable
    double loadStart = -1;
    double loadEnd = -1;
    std::string governor; // empty: not readable
    std::string verdict;  // empty: steady enough for the asked precision; else why not
    std::string reasons;  // the verdict's reasons alone
};

// Where a run's figures come from.
struct RunInfo {
    std::string dateUtc;  // ISO 8601, when the run began
    std::string version;  // release number
    std::string revision; // git describe at build time; empty outside a checkout
    std::string buildType;
    std::string compiler;
    std::vector<std::string> commandLine; // UTF-8, the program's name first
    double precision = 0;
    double maxSeconds = 0;
    // Whether idle CPUs were kept polling while measuring: "held", "allowed" (--allow-idle) or
    // "not held: <why>" (the request could not be made).
    std::string cpuIdle;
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

// The rungs' pictures beside ROVA's, once per target size (reference/PixelCheck.h).
struct PixelCheckResult {
    bool agrees = false;
    std::string text;
};

struct SweepResult {
    RunInfo run;
    MachineDescription machine;
    NoiseReport noise;
    bool hasRovaDevice = false; // false where ROVA drew only on the null device
    DeviceDescription rovaDevice;
    bool hasReferenceDevice = false;
    DeviceDescription referenceDevice;
    bool referencesShareRovaDevice = false; // ROVA's own Vulkan device and queue, lent by the layer
    unsigned width = 0;
    unsigned height = 0;
    std::vector<Row> rows;
    bool partial = false; // stopped by Ctrl-C: only the rows measured so far
    unsigned referenceValidationMessages = 0;
    std::vector<MachineCeiling> ceilings; // where Burn CPU Deferred rows hold the math alone
    std::vector<PixelCheckResult> pixelChecks;
};

// The layer's own bookkeeping (zero on the null device), to tell its growth from the driver's.
struct LayerCounts {
    std::int64_t liveObjects = 0;
    std::size_t arenas = 0;
    std::size_t pipelines = 0;
    std::size_t uploadBytes = 0;  // upload-ring chunks the layer made
    std::size_t commandBytes = 0; // host blocks the driver records commands in
};

} // namespace rova::bench
