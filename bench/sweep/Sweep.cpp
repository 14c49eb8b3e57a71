// Combinations in order; one ROVA runner at a time (the targets come one after another), one reference
// per target size, and the reference's and the app-only figures cached per key, since the update
// method does not exist for the reference and the app work does not depend on the mode.
#include "Sweep.h"

#include "AllocationCounter.h"
#include "CubeStream.h"
#include "Machine.h"
#include "MathAlone.h"
#include "RovaRunner.h"
#include "Statistics.h"
#include "VulkanReference.h"
#include "reference/LadderRung.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

namespace rova::bench {
namespace {

namespace fs = std::filesystem;

bool ValidationRequested() {
    const char* value = std::getenv("ROVA_VULKAN_VALIDATION");
    return value != nullptr && std::string(value) == "1";
}

// What one measuring block takes: warm-up frames, then frames by count or by time.
struct Budget {
    unsigned warmup;
    unsigned frames; // 0: by time
    double seconds;
    unsigned minFrames;
    unsigned maxFrames;
};

// Where ROVA and the reference are both measured, they take turns in this many blocks, so that a drift
// of the machine during the row touches both alike.
constexpr unsigned kRounds = 3;
// The math-alone ceiling's rows take turns in more and shorter blocks: a virtual machine's cores may run
// the same frame a third slower from one second to the next, and the goal compares four such rows.
constexpr unsigned kCeilingRounds = 12;

// One of `rounds` blocks. Each warms up in full: after the other device's turn the GPU is idle, and the
// first frames would not wait for frames in flight.
Budget RoundBudget(const Options& options, unsigned rounds) {
    auto share = [rounds](unsigned total) { return (total + rounds - 1) / rounds; };
    return {options.warmupFrames, share(options.frames), options.seconds / rounds, share(options.minFrames),
            share(options.maxFrames)};
}

// Appends the block's measured frames; returns the heap allocations they made.
template <typename Frame>
std::uint64_t MeasureFrames(const Budget& budget, Frame frame, std::vector<FrameSample>* samples) {
    for (unsigned i = 0; i < budget.warmup; ++i)
        frame();
    const std::uint64_t allocationsBefore = AllocationCount();
    const std::size_t first = samples->size();
    auto begin = std::chrono::steady_clock::now();
    for (;;) {
        auto start = std::chrono::steady_clock::now();
        FrameSample sample;
        sample.phases = frame();
        auto end = std::chrono::steady_clock::now();
        sample.frame = std::chrono::duration<double>(end - start).count();
        samples->push_back(sample); // capacity reserved by the caller: no allocation while counting
        const unsigned count = static_cast<unsigned>(samples->size() - first);
        if (budget.frames > 0) {
            if (count >= budget.frames)
                break;
            continue;
        }
        double elapsed = std::chrono::duration<double>(end - begin).count();
        if ((elapsed >= budget.seconds && count >= budget.minFrames) || count >= budget.maxFrames)
            break;
    }
    return AllocationCount() - allocationsBefore;
}

using ReferenceKey = std::tuple<unsigned, unsigned, unsigned, unsigned, bool>; // w, h, n, threads, burn
using LadderKey = std::tuple<unsigned, unsigned, unsigned, bool>;              // w, h, n, burn

class SweepState {
public:
    SweepState(const Options& options, const SweepEvents& events) : options(options), events(events) {}

    bool Run(SweepResult* result, std::string* error);

private:
    RovaRunner* RunnerFor(Target target, std::string* error);
    VulkanReference* ReferenceFor(unsigned width, unsigned height, std::string* error);
    void MeasureRow(RovaRunner& runner, const Combination& combination, Row* row);
    VulkanReference* ReferenceToMeasure(const ReferenceKey& key);
    ReferenceLadder* LadderFor(const LadderKey& key);
    static ReferenceKey KeyOf(RovaRunner& runner, const Combination& combination);
    double AppOnlyMs(const Camera& camera, unsigned n, bool burn);
    unsigned CeilingThreads() const;
    void Report(unsigned done, unsigned total, const std::string& what) const {
        if (events.progress)
            events.progress(done, total, what);
    }

    const Options& options;
    const SweepEvents& events;
    std::unique_ptr<RovaRunner> activeRunner;
    std::map<Target, std::string> failedTargets;
    std::map<std::pair<unsigned, unsigned>, std::unique_ptr<VulkanReference>> references;
    std::map<ReferenceKey, Summary> referenceSummaries;
    std::map<std::pair<unsigned, unsigned>, std::unique_ptr<ReferenceLadder>> ladders;
    std::map<LadderKey, std::array<Summary, kRungCount>> ladderSummaries;
    bool ladderFailed = false;
    std::map<std::pair<unsigned, bool>, double> appOnly;
    bool referenceFailed = false;
    bool machineReported = false;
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

VulkanReference* SweepState::ReferenceFor(unsigned width, unsigned height, std::string* error) {
    auto key = std::make_pair(width, height);
    if (auto found = references.find(key); found != references.end())
        return found->second.get();
    auto reference = std::make_unique<VulkanReference>();
    if (!reference->Create(width, height, options.shaderFile, ValidationRequested(), error))
        return nullptr;
    return (references[key] = std::move(reference)).get();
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

// The reference for this row, or null when it is not measured here (none wanted, none possible, or its
// figures for this key are already cached: the update method does not exist for the reference).
VulkanReference* SweepState::ReferenceToMeasure(const ReferenceKey& key) {
    if (!options.reference || referenceFailed || referenceSummaries.count(key))
        return nullptr;
    std::string error;
    VulkanReference* reference = ReferenceFor(std::get<0>(key), std::get<1>(key), &error);
    if (reference == nullptr) {
        std::fprintf(stderr, "rova-bench: no reference: %s\n", error.c_str());
        referenceFailed = true;
    }
    return reference;
}

// The ladder for this row's target size, or null when there is none. Its rungs are single-threaded: lean,
// which the goals are set against, is measured beside every row; push and instanced once per N and Burn
// CPU, their figures serving every mode, thread count and update method.
ReferenceLadder* SweepState::LadderFor(const LadderKey& key) {
    if (!options.reference || ladderFailed)
        return nullptr;
    auto size = std::make_pair(std::get<0>(key), std::get<1>(key));
    if (auto found = ladders.find(size); found != ladders.end())
        return found->second.get();
    auto ladder = std::make_unique<ReferenceLadder>();
    std::string error;
    if (!ladder->Create(size.first, size.second, options.shaderFile, ValidationRequested(), &error)) {
        std::fprintf(stderr, "rova-bench: no reference ladder: %s\n", error.c_str());
        ladderFailed = true;
        return nullptr;
    }
    return (ladders[size] = std::move(ladder)).get();
}

ReferenceKey SweepState::KeyOf(RovaRunner& runner, const Combination& combination) {
    unsigned threads = combination.mode == Mode::Immediate ? 0 : combination.threads;
    return {runner.Width(), runner.Height(), combination.n, threads, combination.burn};
}

void SweepState::MeasureRow(RovaRunner& runner, const Combination& combination, Row* row) {
    row->combination = combination;
    runner.Apply(combination);
    const ReferenceKey key = KeyOf(runner, combination);
    const LadderKey ladderKey{runner.Width(), runner.Height(), combination.n, combination.burn};
    VulkanReference* reference = ReferenceToMeasure(key);
    ReferenceLadder* ladder = LadderFor(ladderKey);
    const unsigned rungsToMeasure = ladder == nullptr ? 0 : ladderSummaries.count(ladderKey) ? 1 : kRungCount;
    std::unique_ptr<MathAloneBlocks> mathAlone;
    if (combination.mode == Mode::Deferred && combination.burn && combination.n >= 64 &&
        (combination.threads == 1 || combination.threads == CeilingThreads()))
        mathAlone = std::make_unique<MathAloneBlocks>(combination.n, combination.threads, runner.GetCamera(),
                                                      runner.Loop().renderer.Workers());
    const unsigned rounds = mathAlone ? kCeilingRounds : reference || ladder ? kRounds : 1;
    const Budget budget = RoundBudget(options, rounds);
    const std::size_t capacity = options.frames > 0 ? options.frames : options.maxFrames;
    std::vector<FrameSample> rova, raw, rungs[kRungCount];
    rova.reserve(capacity + rounds);
    raw.reserve(capacity + rounds);
    for (std::vector<FrameSample>& samples : rungs)
        samples.reserve(capacity + rounds);
    ReferenceFrame frame{combination.n, std::get<3>(key), combination.burn, 0, &runner.GetCamera()};
    ReferenceFrame single = frame;
    single.threads = 0;
    const auto start = std::chrono::steady_clock::now();
    auto animate = [&](ReferenceFrame& f) {
        f.time = runner.AnimationTime() +
                 std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    };
    std::uint64_t allocations = 0;
    for (unsigned round = 0; round < rounds; ++round) {
        const std::size_t blockStart = rova.size();
        allocations += MeasureFrames(
            budget, [&] { return runner.RunFrame(); }, &rova);
        if (mathAlone)
            mathAlone->Measure(rova, blockStart, [&] { runner.RunFrame(); });
        if (reference != nullptr)
            MeasureFrames(
                budget,
                [&] {
                    animate(frame);
                    return reference->RenderFrame(frame);
                },
                &raw);
        for (unsigned i = 0; i < rungsToMeasure; ++i) {
            const RungKind kind = kRungs[i];
            MeasureFrames(
                budget,
                [&] {
                    animate(single);
                    return ladder->Rung(kind).RenderFrame(single);
                },
                &rungs[i]);
        }
    }
    if (mathAlone)
        mathAlone->Finish(row);
    if (CountingAllocations())
        row->allocationsPerFrame = static_cast<double>(allocations) / static_cast<double>(rova.size());
    row->rova = Summarize(rova, combination.Draws());
    if (reference != nullptr)
        referenceSummaries.emplace(key, Summarize(raw, combination.Draws()));
    if (auto cached = referenceSummaries.find(key); cached != referenceSummaries.end()) {
        row->hasReference = true;
        row->reference = cached->second;
    }
    if (rungsToMeasure == kRungCount) {
        std::array<Summary, kRungCount> summaries;
        for (unsigned i = 0; i < kRungCount; ++i)
            summaries[i] = Summarize(rungs[i], combination.Draws());
        ladderSummaries.emplace(ladderKey, summaries);
    }
    if (auto cached = ladderSummaries.find(ladderKey); cached != ladderSummaries.end()) {
        row->hasLadder = true;
        std::copy(cached->second.begin(), cached->second.end(), row->rungs);
        row->rungs[0] = Summarize(rungs[0], combination.Draws()); // this row's own lean blocks
    }
    row->appOnlyMs = AppOnlyMs(runner.GetCamera(), combination.n, combination.burn);
    // Per draw without the app work: only where one thread records, so the app work is not overlapped,
    // and without Burn CPU, where the app work is small beside the recording.
    if (combination.threads == 1 && !combination.burn) {
        double draws = combination.Draws();
        auto perDraw = [&](const Summary& summary) {
            return std::max(0.0, summary.recordMs - row->appOnlyMs) * 1e6 / draws;
        };
        row->rovaRecordNsPerDraw = perDraw(row->rova);
        if (row->hasReference)
            row->referenceRecordNsPerDraw = perDraw(row->reference);
        if (row->hasLadder)
            row->leanRecordNsPerDraw = perDraw(row->Lean());
    }
}

bool SweepState::Run(SweepResult* result, std::string* error) {
    std::vector<Combination> combinations = ExpandCombinations(options, std::thread::hardware_concurrency());
    unsigned total = static_cast<unsigned>(combinations.size());
    for (unsigned i = 0; i < total; ++i) {
        const Combination& combination = combinations[i];
        Report(i, total, std::string(TargetName(combination.target)) + " N=" + std::to_string(combination.n));
        std::string targetError;
        RovaRunner* runner = RunnerFor(combination.target, &targetError);
        if (runner == nullptr)
            continue;
        if (result->width == 0) {
            result->width = runner->Width();
            result->height = runner->Height();
        }
        Row row;
        MeasureRow(*runner, combination, &row);
        if (runner->DeviceLost()) {
            *error = std::string("the graphics device was lost while measuring ") +
                     TargetName(combination.target) + " N=" + std::to_string(combination.n) +
                     "; the sweep stops, as every later frame would draw nothing";
            return false;
        }
        if (!machineReported) {
            result->machine =
                DescribeMachine(references.empty() ? nullptr : references.begin()->second.get());
            machineReported = true;
            if (events.started)
                events.started(*result);
        }
        result->rows.push_back(row);
        if (events.row)
            events.row(row);
    }
    result->ceilings = CeilingsOf(result->rows);
    Report(total, total, "done");
    for (const auto& [target, reason] : failedTargets)
        std::fprintf(stderr, "rova-bench: target %s skipped: %s\n", TargetName(target), reason.c_str());
    if (result->rows.empty()) {
        *error = failedTargets.empty() ? "no combination selected" : failedTargets.begin()->second;
        return false;
    }
    for (const auto& [size, reference] : references)
        result->referenceValidationMessages += reference->Device().ValidationMessages();
    for (const auto& [size, ladder] : ladders)
        result->referenceValidationMessages += ladder->Device().ValidationMessages();
    return true;
}

fs::path FindShader(const Options& options) {
    if (!options.shaderFile.empty())
        return fs::absolute(options.shaderFile);
    if (fs::exists("Tutorial05.fx"))
        return fs::absolute("Tutorial05.fx");
    return fs::path(ROVA_SHADER_DIR) / "Tutorial05.fx";
}

} // namespace

bool EnterShaderDirectory(Options* options, std::string* error) {
    options->outputPrefix = fs::absolute(options->outputPrefix).string();
    fs::path shader = FindShader(*options);
    std::error_code failure;
    if (fs::is_directory(shader, failure))
        shader /= "Tutorial05.fx";
    if (shader.filename() != "Tutorial05.fx") {
        *error = "the shader file must be named Tutorial05.fx, as the program loads it by that name";
        return false;
    }
    if (!fs::is_regular_file(shader, failure)) {
        *error = "cannot find the shader file " + shader.string() + " (use --shader)";
        return false;
    }
    fs::current_path(shader.parent_path(), failure);
    if (failure) {
        *error = "cannot enter " + shader.parent_path().string() + ": " + failure.message();
        return false;
    }
    options->shaderFile = shader.string();
    return true;
}

bool RunSweep(const Options& options, const SweepEvents& events, SweepResult* result, std::string* error) {
    SweepState state(options, events);
    return state.Run(result, error);
}

} // namespace rova::bench
