// Combinations in order; one ROVA runner at a time (the targets come one after another), one set of raw
// renderers per target size on the device ROVA's layer chose, and the app-only figures cached per N and
// Burn CPU, since the app work does not depend on the mode.
#include "measure/Sweep.h"

#include "base/Text.h"
#include "measure/AllocationCounter.h"
#include "measure/KernelTime.h"
#include "measure/Machine.h"
#include "measure/MathAlone.h"
#include "measure/Noise.h"
#include "measure/RovaRunner.h"
#include "measure/RowTrace.h"
#include "measure/Sampler.h"
#include "platform/Interrupt.h"
#include "platform/LayerHooks.h"
#include "platform/Platform.h"
#include "reference/CubeStream.h"
#include "reference/PixelCheck.h"
#include "reference/RawRenderer.h"
#include "stats/Statistics.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>

namespace rova::bench {
namespace {

namespace fs = std::filesystem;

bool ValidationRequested() {
    const char* value = std::getenv("ROVA_VULKAN_VALIDATION");
    return value != nullptr && std::string(value) == "1";
}

// The math-alone ceiling's rows take turns in many short rounds: a virtual machine's cores may run the
// same frame a third slower from one second to the next, and the goal compares four such rows.
constexpr unsigned kCeilingRounds = 12;

// A score's paired row may run longer than a sweep's: its ratio is the score's headline, and there are three.
constexpr double kPairMaxSeconds = 6.0;

// A reference on ROVA's Direct3D device, while the references draw on the Vulkan device under it.
class DeviceHold {
public:
    DeviceHold() = default;
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;
    ~DeviceHold() {
        if (device != nullptr)
            device->Release();
    }
    void Hold(ID3D11Device* held) {
        held->AddRef();
        device = held;
    }

private:
    ID3D11Device* device = nullptr;
};

// The raw renderers of one target size, on ROVA's own Vulkan device where the layer lends it (one queue and
// one set of the driver's threads for both, so that no placement of two devices' threads on the cores
// favours one subject for a whole run), else on a device of their own.
struct ReferenceSet {
    DeviceHold lender;      // declared first: ROVA's device goes after the references' use of it
    ReferenceDevice device; // then the references' view of it, after the renderers
    RawRenderer dynamicOffset{Feed::DynamicOffset};
    RawRenderer pushConstants{Feed::PushConstants};
    RawRenderer instanced{Feed::Instanced};

    // `lent` is the Vulkan device under `rovaDevice`, where the layer lends one; `rovaDevice` is null where
    // not.
    bool Create(unsigned width, unsigned height, const std::string& shader, ID3D11Device* rovaDevice,
                const SharedDevice& lent, const DeviceDescription& rova, std::string* error) {
        if (rovaDevice != nullptr) {
            lender.Hold(rovaDevice);
            if (!device.Adopt(lent, error))
                return false;
        } else if (!device.Create(ValidationRequested(), rova, error)) {
            return false;
        }
        return dynamicOffset.Create(device, width, height, shader, error) &&
               pushConstants.Create(device, width, height, shader, error) &&
               instanced.Create(device, width, height, shader, error);
    }
};

class RovaSubject : public Subject {
public:
    explicit RovaSubject(RovaRunner& runner) : runner(runner) {}
    SubjectKind Kind() const override { return SubjectKind::Rova; }
    FramePhases Frame(double seconds) override { return runner.RunFrameAt(seconds); }
    void WaitForFrames() override { runner.WaitForFrames(); }
    bool TimeDevice(bool on) override { return runner.TimeDevice(on); }
    double DeviceSeconds(std::size_t frame) const override { return runner.DeviceSeconds(frame); }
    void TraceTurn(unsigned frames) override { runner.TraceFrames(frames); }
    TraceProcess TakeTrace(std::int64_t zeroTicks, std::int64_t frequency) override {
        return runner.TakeTrace(zeroTicks, frequency);
    }

protected:
    RovaRunner& runner;
};

// ROVA at settings of its own, in a row where another subject is ROVA at other settings: each turn
// begins by setting its own (Immediate keeps the deferred contexts, so changing the mode adds none).
class SettingsSubject : public RovaSubject {
public:
    SettingsSubject(RovaRunner& runner, const Combination& settings, const Combination** applied)
        : RovaSubject(runner), settings(settings), applied(applied) {}
    FramePhases Frame(double seconds) override {
        if (*applied != &settings) {
            runner.Apply(settings);
            *applied = &settings;
        }
        return runner.RunFrameAt(seconds);
    }

private:
    Combination settings;
    const Combination** applied;
};

class RawSubject : public Subject {
public:
    RawSubject(SubjectKind kind, RawRenderer& renderer, const ReferenceFrame& frame)
        : kind(kind), renderer(renderer), frame(frame) {}
    SubjectKind Kind() const override { return kind; }
    FramePhases Frame(double seconds) override {
        if (!inTurn)
            renderer.StartTurn();
        inTurn = true;
        trace.BeginFrame(framesToTrace > 0);
        framesToTrace -= framesToTrace > 0 ? 1 : 0;
        frame.time = static_cast<float>(seconds);
        const FramePhases phases = renderer.RenderFrame(frame);
        trace.EndFrame();
        return phases;
    }
    void WaitForFrames() override {
        renderer.Drain();
        inTurn = false;
    }
    bool TimeDevice(bool on) override { return renderer.TimeDevice(on); }
    double DeviceSeconds(std::size_t k) const override { return renderer.DeviceSeconds(k); }
    void TraceTurn(unsigned frames) override {
        trace.Start(frame.threads, TraceSpansPerLane(frame.threads));
        framesToTrace = frames;
        renderer.SetTrace(&trace);
    }
    TraceProcess TakeTrace(std::int64_t zeroTicks, std::int64_t frequency) override {
        renderer.SetTrace(nullptr);
        trace.Stop();
        PlaceRawDeviceSpans(trace, renderer, trace.FramesTraced());
        TraceProcess process = TraceProcessOf(trace, "", zeroTicks, frequency);
        trace.Clear();
        return process;
    }

private:
    SubjectKind kind;
    RawRenderer& renderer;
    ReferenceFrame frame;
    bool inTurn = false; // the next frame begins a turn
    FrameTrace trace;    // --trace: this subject's, off until TraceTurn
    unsigned framesToTrace = 0;
};

class SweepState {
public:
    SweepState(const Options& options, const SweepEvents& events) : options(options), events(events) {}

    bool Run(SweepResult* result, std::string* error);

private:
    RovaRunner* RunnerFor(Target target, std::string* error);
    ReferenceSet* ReferencesFor(RovaRunner& runner, const Combination& first, SweepResult* result,
                                std::string* error);
    void DropReferencesOfOtherDevices(ID3D11Device* lender);
    bool MeasureRow(RovaRunner& runner, ReferenceSet* references, const Combination& combination, Row* row);
    bool MeasureSubjectAlone(const Combination& combination, SubjectKind kind, SweepResult* result, Row* row,
                             std::string* error);
    bool MeasurePair(const Combination& first, const Combination& second, Row* row, std::string* error);
    std::unique_ptr<Subject> MakeSubject(SubjectKind kind, RovaRunner& runner, ReferenceSet* references,
                                         const Combination& combination);
    SamplingPlan PlanFor(bool mathAlone, bool traced = false) const;
    double AppOnlyMs(const Camera& camera, unsigned n, bool burn);
    unsigned CeilingThreads() const;
    void NoteDevices(RovaRunner& runner, SweepResult* result);
    void Report(unsigned done, unsigned total, const std::string& what) const {
        if (events.progress)
            events.progress(done, total, what);
    }

    const Options& options;
    const SweepEvents& events;
    std::unique_ptr<RovaRunner> activeRunner;
    std::map<Target, std::string> failedTargets;
    // By target size and the ROVA device lent to them (null: their own device); only the active runner's.
    std::map<std::tuple<unsigned, unsigned, ID3D11Device*>, std::unique_ptr<ReferenceSet>> references;
    unsigned droppedValidationMessages = 0;                // of the sets of runners replaced since
    std::set<std::pair<unsigned, unsigned>> pixelsChecked; // target sizes
    bool noReferences = false;      // this machine has no Vulkan for them: ROVA is measured alone
    std::vector<std::string> notes; // lines about the references, printed below the run's header
    std::vector<Combination> measured;
    std::map<std::pair<unsigned, bool>, double> appOnly;
    std::int64_t traceZero = FrameTrace::Now(); // --trace: every row's spans on one time line from here
};

// The combinations come target by target, so one runner serves at a time; the next replaces it.
RovaRunner* SweepState::RunnerFor(Target target, std::string* error) {
    if (activeRunner && activeRunner->GetTarget() == target)
        return activeRunner.get();
    if (auto failed = failedTargets.find(target); failed != failedTargets.end()) {
        *error = failed->second;
        return nullptr;
    }
    activeRunner.reset();
    auto next = std::make_unique<RovaRunner>();
    if (!next->Initialize(target, options.width, options.height, error)) {
        failedTargets[target] = *error;
        return nullptr;
    }
    activeRunner = std::move(next);
    return activeRunner.get();
}

void SweepState::NoteDevices(RovaRunner& runner, SweepResult* result) {
    if (!result->hasRovaDevice)
        result->hasRovaDevice = runner.Describe(&result->rovaDevice);
}

// ROVA draws a frame in flight and then the captured one, as a user's frames come (Immediate, one
// thread), and the rungs draw the same moment beside it.
PixelCheck CheckPixels(RovaRunner& runner, RawRenderer* const (&rungs)[3], const Combination& combination) {
    PixelCheck check;
    if (runner.GetTarget() == Target::Null)
        return check; // draws no pixels
    Combination single = combination;
    single.mode = Mode::Immediate;
    single.threads = 0;
    runner.Apply(single);
    runner.RunFrameAt(kPixelCheckMoment);
    std::vector<std::uint8_t> presented;
    std::string error;
    if (!runner.RunCapturedFrameAt(kPixelCheckMoment, &presented, &error)) {
        check.line = "ROVA's frame cannot be read back (" + error + "), so the rungs' pixels are not checked";
        return check;
    }
    return CheckRungPixels(presented, runner.Width(), runner.Height(), rungs, combination,
                           runner.GetCamera());
}

// The references run on the device the layer chose: ROVA's own, or on the null device the one the
// program's set-up would get. No such device for them fails the run.
ReferenceSet* SweepState::ReferencesFor(RovaRunner& runner, const Combination& first, SweepResult* result,
                                        std::string* error) {
    SharedDevice lent;
    ID3D11Device* rovaDevice = runner.Loop().graphics.GetDevice();
    if (!LendLayerDevice(rovaDevice, &lent))
        rovaDevice = nullptr; // the null device, or Windows: the references make their own
    const auto key = std::make_tuple(runner.Width(), runner.Height(), rovaDevice);
    if (auto found = references.find(key); found != references.end())
        return found->second.get();
    DropReferencesOfOtherDevices(rovaDevice);
    DeviceDescription layerDevice;
    if (!runner.Describe(&layerDevice)) {
        if (result->hasRovaDevice)
            layerDevice = result->rovaDevice;
        else if (!DescribeDefaultLayerDevice(&layerDevice, error))
            return nullptr;
    }
    auto set = std::make_unique<ReferenceSet>();
    if (!set->Create(std::get<0>(key), std::get<1>(key), options.shaderFile, rovaDevice, lent, layerDevice,
                     error)) {
        noReferences = set->device.Unavailable();
        if (noReferences)
            notes.push_back("Raw:     none: " + *error + "; ROVA is measured alone");
        *error = "the raw references cannot run: " + *error;
        return nullptr;
    }
    if (!set->device.Note().empty())
        notes.push_back("Raw:     " + set->device.Note());
    RawRenderer* const rungs[3] = {&set->dynamicOffset, &set->pushConstants, &set->instanced};
    // Once a size: a later runner of the same target draws the same frames on a device like the first.
    const bool drawsPixels = runner.GetTarget() != Target::Null;
    if (drawsPixels && pixelsChecked.insert(std::make_pair(std::get<0>(key), std::get<1>(key))).second) {
        if (const PixelCheck check = CheckPixels(runner, rungs, first); !check.line.empty()) {
            notes.push_back("Pixels:  " + check.line);
            if (check.checked)
                result->pixelChecks.push_back({check.agrees, check.line});
        }
    }
    if (!result->hasReferenceDevice) {
        result->referenceDevice = set->device.Identity();
        result->hasReferenceDevice = true;
    }
    result->referencesShareRovaDevice |= set->device.Shared();
    return (references[key] = std::move(set)).get();
}

// A runner replaced by another leaves its device to the references of no later row.
void SweepState::DropReferencesOfOtherDevices(ID3D11Device* lender) {
    for (auto it = references.begin(); it != references.end();) {
        if (std::get<2>(it->first) != nullptr && std::get<2>(it->first) != lender) {
            droppedValidationMessages += it->second->device.ValidationMessages();
            it = references.erase(it);
        } else {
            ++it;
        }
    }
}

double SweepState::AppOnlyMs(const Camera& camera, unsigned n, bool burn) {
    auto key = std::make_pair(n, burn);
    if (auto found = appOnly.find(key); found != appOnly.end())
        return found->second;
    return appOnly[key] = MeasureAppOnly(n, burn, camera, 5) * 1e3;
}

// The T whose speed-up over T = 1 the Burn CPU goal judges: the largest selected, up to 8. Only those
// two rows carry the math alone.
unsigned SweepState::CeilingThreads() const {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    unsigned most = 1;
    for (unsigned t : options.threads)
        if (t <= 8 && t <= hardware)
            most = std::max(most, t);
    return most;
}

SamplingPlan SweepState::PlanFor(bool mathAlone, bool traced) const {
    SamplingPlan plan;
    if (traced && !options.traceFile.empty()) {
        plan.traceFrames = kTracedFrames;
        plan.traceZero = traceZero;
        plan.traceFrequency = FrameTrace::Frequency();
    }
    plan.warmup = std::max(1u, options.warmupFrames);
    plan.fixedFrames = options.frames;
    plan.precision = options.precision;
    plan.maxSeconds = options.maxSeconds;
    plan.minFrames = options.minFrames;
    if (plan.fixedFrames > 0)
        plan.minRounds = 1; // a count asked for is the count, in as few turns as it takes
    if (mathAlone) {
        plan.minRounds = kCeilingRounds;
        plan.maxTurnFrames = plan.minTurnFrames;
    }
    return plan;
}

std::unique_ptr<Subject> SweepState::MakeSubject(SubjectKind kind, RovaRunner& runner,
                                                 ReferenceSet* references, const Combination& combination) {
    if (kind == SubjectKind::Rova)
        return std::make_unique<RovaSubject>(runner);
    ReferenceSet& set = *references;
    ReferenceFrame frame{.n = combination.n, .burnCpu = combination.burn, .camera = &runner.GetCamera()};
    switch (kind) {
    case SubjectKind::Lean:
        return std::make_unique<RawSubject>(kind, set.dynamicOffset, frame);
    case SubjectKind::Push:
        return std::make_unique<RawSubject>(kind, set.pushConstants, frame);
    case SubjectKind::Instanced:
        return std::make_unique<RawSubject>(kind, set.instanced, frame);
    case SubjectKind::Mirror:
        frame.threads = combination.threads;
        return std::make_unique<RawSubject>(kind, set.dynamicOffset, frame);
    case SubjectKind::Rova:
        break;
    }
    return nullptr;
}

// ROVA's fps and its paired ratio to lean are the row's main figures: their intervals decide when it stops.
// Fewer resamples than the summary's: this runs after every round.
double MainHalfWidth(const std::vector<std::vector<FrameSample>>& samples, unsigned turnFrames) {
    double worst = FrameRate(samples[0], turnFrames, 200).RelativeHalfWidth();
    if (samples.size() > 1)
        worst = std::max(
            worst,
            PairedRatio(samples[1], samples[0], Figure::FrameTime, turnFrames, 200).RelativeHalfWidth());
    return worst;
}

// False when Ctrl-C cut the row short.
bool SweepState::MeasureRow(RovaRunner& runner, ReferenceSet* set, const Combination& combination, Row* row) {
    row->combination = combination;
    runner.Apply(combination);
    std::vector<std::unique_ptr<Subject>> owned;
    owned.push_back(MakeSubject(SubjectKind::Rova, runner, set, combination));
    for (SubjectKind kind : RowSubjects(combination, set != nullptr, measured))
        owned.push_back(MakeSubject(kind, runner, set, combination));
    std::vector<Subject*> subjects;
    for (auto& subject : owned)
        subjects.push_back(subject.get());
    std::unique_ptr<MathAloneBlocks> mathAlone;
    if (combination.mode == Mode::Deferred && combination.burn && combination.n >= 64 &&
        (combination.threads == 1 || combination.threads == CeilingThreads()))
        mathAlone = std::make_unique<MathAloneBlocks>(combination.n, combination.threads, runner.GetCamera(),
                                                      runner.Loop().renderer.Workers());
    SamplingHooks hooks;
    hooks.interrupted = [] { return Interrupted(); };
    hooks.worstHalfWidth = MainHalfWidth;
    if (mathAlone)
        hooks.afterRound = [&](const std::vector<FrameSample>& rova, std::size_t first) {
            mathAlone->Measure(rova, first, [&] { runner.RunFrameAt(ScheduleTime(first)); });
        };
    ThreadLedger ledger(subjects.size(), PoolThreadIds(runner.Loop().renderer.Workers()));
    hooks.turnBegins = [&] { ledger.TurnBegins(); };
    hooks.turnEnds = [&](std::size_t subject) { ledger.TurnEnds(subject); };
    SamplingResult sampled = Sample(subjects, PlanFor(mathAlone != nullptr, true), hooks);
    if (sampled.status == RowStatus::Interrupted)
        return false;
    row->status = sampled.status;
    row->seconds = sampled.seconds;
    row->turnFrames = sampled.turnFrames;
    if (mathAlone)
        mathAlone->Finish(row);
    const std::vector<FrameSample>& rova = sampled.samples[0];
    if (CountingAllocations() && !rova.empty())
        row->allocationsPerFrame =
            static_cast<double>(sampled.rovaAllocations) / static_cast<double>(rova.size());
    row->appOnlyMs = AppOnlyMs(runner.GetCamera(), combination.n, combination.burn);
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        SubjectResult result;
        result.kind = subjects[s]->Kind();
        Summarize(sampled.samples[s], combination.Draws(), sampled.turnFrames, &result);
        result.kernel = ledger.PerFrame(s, sampled.samples[s].size());
        if (s > 0) {
            result.fpsRatio = PairedRatio(sampled.samples[s], rova, Figure::FrameTime, sampled.turnFrames);
            result.recordRatio = PairedRatio(rova, sampled.samples[s], Figure::Record, sampled.turnFrames);
        }
        // Per draw without the app work: only where one thread records, so the app work is not
        // overlapped, and without Burn CPU, where the app work is small beside the recording.
        const bool oneThread = result.kind == SubjectKind::Mirror
                                   ? combination.threads == 1
                                   : combination.SingleThreaded() || result.kind != SubjectKind::Rova;
        if (oneThread && !combination.burn)
            result.recordNsPerDraw =
                std::max(0.0, result.recordMs.value - row->appOnlyMs) * 1e6 / combination.Draws();
        row->subjects.push_back(std::move(result));
    }
    for (std::size_t s = 0; s < sampled.traces.size(); ++s) {
        if (sampled.traces[s].threads.empty())
            continue;
        row->trace.push_back(std::move(sampled.traces[s]));
        row->trace.back().name = TraceProcessName(subjects[s]->Kind(), combination);
    }
    return true;
}

bool SweepState::MeasureSubjectAlone(const Combination& combination, SubjectKind kind, SweepResult* result,
                                     Row* row, std::string* error) {
    RovaRunner* runner = RunnerFor(combination.target, error);
    ReferenceSet* set = nullptr;
    if (runner == nullptr ||
        (kind != SubjectKind::Rova && (set = ReferencesFor(*runner, combination, result, error)) == nullptr))
        return false;
    runner->Apply(combination);
    std::unique_ptr<Subject> subject = MakeSubject(kind, *runner, set, combination);
    SamplingHooks hooks;
    hooks.interrupted = [] { return Interrupted(); };
    hooks.worstHalfWidth = MainHalfWidth;
    SamplingResult sampled = Sample({subject.get()}, PlanFor(false), hooks);
    error->clear();
    if (sampled.status == RowStatus::Interrupted)
        return false;
    if (runner->DeviceLost()) {
        *error = std::string("the graphics device was lost while measuring ") +
                 TargetName(combination.target) + " N=" + std::to_string(combination.n);
        return false;
    }
    *row = Row{};
    row->combination = combination;
    row->status = sampled.status;
    row->seconds = sampled.seconds;
    row->turnFrames = sampled.turnFrames;
    row->subjects.emplace_back().kind = kind;
    Summarize(sampled.samples[0], combination.Draws(), sampled.turnFrames, &row->subjects.back());
    return true;
}

bool SweepState::MeasurePair(const Combination& first, const Combination& second, Row* row,
                             std::string* error) {
    RovaRunner* runner = RunnerFor(first.target, error);
    if (runner == nullptr)
        return false;
    const Combination* applied = nullptr;
    SettingsSubject a(*runner, first, &applied), b(*runner, second, &applied);
    SamplingHooks hooks;
    hooks.interrupted = [] { return Interrupted(); };
    hooks.worstHalfWidth = MainHalfWidth;
    SamplingPlan plan = PlanFor(false);
    if (plan.fixedFrames == 0)
        plan.maxSeconds = std::max(plan.maxSeconds, kPairMaxSeconds);
    SamplingResult sampled = Sample({&a, &b}, plan, hooks);
    error->clear();
    if (sampled.status == RowStatus::Interrupted)
        return false;
    if (runner->DeviceLost()) {
        *error = std::string("the graphics device was lost while measuring ") + TargetName(first.target) +
                 " N=" + std::to_string(first.n);
        return false;
    }
    *row = Row{};
    row->combination = first;
    row->status = sampled.status;
    row->seconds = sampled.seconds;
    row->turnFrames = sampled.turnFrames;
    for (std::size_t s = 0; s < 2; ++s)
        Summarize(sampled.samples[s], first.Draws(), sampled.turnFrames, &row->subjects.emplace_back());
    row->subjects[1].fpsRatio =
        PairedRatio(sampled.samples[0], sampled.samples[1], Figure::FrameTime, sampled.turnFrames);
    return true;
}

// Idle CPUs are kept polling for the rest of the process unless --allow-idle: a halted vCPU, or a core in a
// deep idle state, takes a tenth of a millisecond or more to wake, and a Deferred frame's bands wait for it.
std::string HoldIdleCpus(bool allowIdle) {
    if (allowIdle)
        return "allowed";
    std::string why;
    return platform::HoldCpusAwake(&why) ? "held" : "not held: " + why;
}

bool SweepState::Run(SweepResult* result, std::string* error) {
    std::vector<Combination> combinations = ExpandCombinations(options, UsableCpuCount());
    const unsigned total = static_cast<unsigned>(combinations.size());
    result->machine = DescribeMachine();
    result->run = DescribeRun(options.commandLine, options.precision, options.maxSeconds);
    result->run.cpuIdle = HoldIdleCpus(options.allowIdle);
    NoiseMonitor noise;
    noise.Start();
    bool started = false;
    for (unsigned i = 0; i < total && !Interrupted(); ++i) {
        const Combination& combination = combinations[i];
        Report(i, total, std::string(TargetName(combination.target)) + " N=" + std::to_string(combination.n));
        std::string targetError;
        RovaRunner* runner = RunnerFor(combination.target, &targetError);
        if (runner == nullptr)
            continue;
        NoteDevices(*runner, result);
        ReferenceSet* set = nullptr;
        if (options.reference && !noReferences &&
            (set = ReferencesFor(*runner, combination, result, error)) == nullptr && !noReferences)
            return false;
        if (!started) {
            result->width = runner->Width();
            result->height = runner->Height();
            started = true;
            if (events.started)
                events.started(*result);
            NoiseReport early;
            early.calibrationSpreadStart = CalibrationSpread();
            early.loadStart = LoadAverage();
            if (std::string line = NoiseMonitor::Verdict(early, result->machine.cores, options.precision);
                !line.empty() && events.noisy)
                events.noisy(line);
        }
        for (const std::string& note : notes)
            std::fputs(WrapLine(note, 120, "         ").c_str(), stdout);
        std::fflush(stdout);
        notes.clear();
        Row row;
        if (!MeasureRow(*runner, set, combination, &row))
            break;
        if (runner->DeviceLost()) {
            *error = std::string("the graphics device was lost while measuring ") +
                     TargetName(combination.target) + " N=" + std::to_string(combination.n) +
                     "; the sweep stops, as every later frame would draw nothing";
            return false;
        }
        measured.push_back(combination);
        result->rows.push_back(std::move(row));
        if (events.row)
            events.row(result->rows.back());
    }
    if (events.finished && !result->rows.empty() && !Interrupted()) {
        Measurements measure;
        measure.alone = [&](const Combination& c, SubjectKind kind, Row* row, std::string* why) {
            return MeasureSubjectAlone(c, kind, result, row, why);
        };
        measure.pair = [&](const Combination& first, const Combination& second, Row* row, std::string* why) {
            return MeasurePair(first, second, row, why);
        };
        if (!events.finished(*result, measure, error))
            return false;
    }
    result->partial = Interrupted();
    noise.Finish(result->machine.cores, options.precision, &result->noise);
    result->ceilings = CeilingsOf(result->rows);
    if (!result->partial)
        Report(total, total, "done");
    if (result->rows.empty() && !result->partial) {
        *error = failedTargets.empty() ? "no combination selected" : failedTargets.begin()->second;
        return false;
    }
    for (const auto& [target, reason] : failedTargets)
        std::fprintf(stderr, "rova-bench: target %s skipped: %s\n", TargetName(target), reason.c_str());
    result->referenceValidationMessages += droppedValidationMessages;
    for (const auto& [key, set] : references)
        result->referenceValidationMessages += set->device.ValidationMessages();
    return true;
}

fs::path FindShader(const Options& options) {
    if (!options.shaderFile.empty())
        return fs::absolute(PathFromUtf8(options.shaderFile));
    if (fs::exists("Tutorial05.fx"))
        return fs::absolute("Tutorial05.fx");
    return PathFromUtf8(platform::DefaultShaderFolder()) / "Tutorial05.fx";
}

} // namespace

std::vector<SubjectKind> RowSubjects(const Combination& combination, bool withReferences,
                                     const std::vector<Combination>& earlierRows) {
    if (!withReferences)
        return {};
    std::vector<SubjectKind> kinds{SubjectKind::Lean};
    auto seen = [&](auto same) { return std::any_of(earlierRows.begin(), earlierRows.end(), same); };
    const Combination& c = combination;
    if (!seen([&](const Combination& e) { return e.target == c.target && e.n == c.n && e.burn == c.burn; })) {
        kinds.push_back(SubjectKind::Push);
        kinds.push_back(SubjectKind::Instanced);
    }
    if (c.mode == Mode::Deferred && !seen([&](const Combination& e) {
            return e.target == c.target && e.n == c.n && e.burn == c.burn && e.mode == Mode::Deferred &&
                   e.threads == c.threads;
        }))
        kinds.push_back(SubjectKind::Mirror);
    return kinds;
}

namespace {

// What a path that is not a regular file is, as the refusal says it.
const char* KindOf(const fs::file_status& status) {
    switch (status.type()) {
    case fs::file_type::fifo:
        return "a FIFO";
    case fs::file_type::socket:
        return "a socket";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    case fs::file_type::directory:
        return "a folder";
    default:
        return "something other than a file";
    }
}

} // namespace

bool EnterShaderDirectory(Options* options, std::string* error) {
    fs::path shader = FindShader(*options);
    std::error_code failure;
    if (fs::is_directory(shader, failure))
        shader /= "Tutorial05.fx";
    if (shader.filename() != "Tutorial05.fx") {
        *error = "the shader file must be named Tutorial05.fx, as the program loads it by that name";
        return false;
    }
    const fs::file_status status = fs::status(shader, failure);
    if (!fs::exists(status)) {
        *error = "cannot find the shader file " + PathToUtf8(shader) + " (use --shader)";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        *error = "the shader file " + PathToUtf8(shader) + " is " + KindOf(status) +
                 ", not a regular file (use --shader)";
        return false;
    }
    fs::current_path(shader.parent_path(), failure);
    if (failure) {
        *error = "cannot enter " + PathToUtf8(shader.parent_path()) + ": " + failure.message();
        return false;
    }
    options->shaderFile = PathToUtf8(shader);
    return true;
}

bool RunSweep(const Options& options, const SweepEvents& events, SweepResult* result, std::string* error) {
    SweepState state(options, events);
    return state.Run(result, error);
}

} // namespace rova::bench
