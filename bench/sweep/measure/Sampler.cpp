// Rounds of turns, subject after subject in a fixed order; the samples' storage is reserved up front so
// that the allocation count of the first subject's frames sees none of the tool's own.
#include "measure/Sampler.h"

#include "measure/AllocationCounter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace rova::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// One bracketed turn of each subject that times its device, drawing the moments of its first measured
// frames, whose `device` then holds the times. Outside the row's turns and its time.
void DevicePass(Subject& subject, std::vector<FrameSample>& samples, std::size_t frames,
                const std::function<bool()>& stop) {
    if (frames == 0 || !subject.TimeDevice(true))
        return;
    for (std::size_t i = 0; i < frames && !stop(); ++i)
        subject.Frame(ScheduleTime(i));
    subject.WaitForFrames();
    for (std::size_t i = 0; i < frames; ++i)
        samples[i].device = subject.DeviceSeconds(i);
    subject.TimeDevice(false);
}

// --trace: a turn of the first moments again, not bracketed, so that its frames run as the measured ones
// do (a bracket moves the wait for a free frame and flushes lavapipe's scene); the device's lane takes
// the device pass's times of the same moments, which an unbracketed turn keeps.
TraceProcess TracePass(Subject& subject, unsigned frames, const SamplingPlan& plan,
                       const std::function<bool()>& stop) {
    subject.TraceTurn(frames);
    for (unsigned i = 0; i < frames && !stop(); ++i)
        subject.Frame(ScheduleTime(i));
    subject.WaitForFrames();
    return subject.TakeTrace(plan.traceZero, plan.traceFrequency);
}

void DeviceAndTracePasses(const std::vector<Subject*>& subjects, const SamplingPlan& plan,
                          SamplingResult* result, const std::function<bool()>& stop) {
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        std::vector<FrameSample>& samples = result->samples[s];
        DevicePass(*subjects[s], samples,
                   std::min<std::size_t>(samples.size(), std::max(plan.deviceFrames, result->turnFrames)),
                   stop);
        const auto traced = static_cast<unsigned>(std::min<std::size_t>(plan.traceFrames, samples.size()));
        if (traced > 0)
            result->traces[s] = TracePass(*subjects[s], traced, plan, stop);
    }
}

} // namespace

std::optional<RowStatus> StopRule(const SamplingPlan& plan, unsigned framesPerSubject, unsigned rounds,
                                  double elapsedSeconds, double worstHalfWidth) {
    if (rounds < plan.minRounds)
        return std::nullopt;
    if (plan.fixedFrames > 0)
        return framesPerSubject >= plan.fixedFrames ? std::optional(RowStatus::Fixed) : std::nullopt;
    if (framesPerSubject < plan.minFrames)
        return std::nullopt;
    if (worstHalfWidth <= plan.precision)
        return RowStatus::Precise;
    if (elapsedSeconds >= plan.maxSeconds || framesPerSubject >= plan.maxFrames)
        return RowStatus::Capped;
    return std::nullopt;
}

unsigned TurnFrames(const SamplingPlan& plan, double frameSeconds) {
    const double wanted = frameSeconds > 0 ? std::ceil(plan.turnSeconds / frameSeconds) : plan.maxTurnFrames;
    return static_cast<unsigned>(std::clamp<double>(wanted, plan.minTurnFrames, plan.maxTurnFrames));
}

SamplingResult Sample(const std::vector<Subject*>& subjects, const SamplingPlan& plan,
                      const SamplingHooks& hooks) {
    SamplingResult result;
    result.samples.resize(subjects.size());
    result.traces.resize(plan.traceFrames > 0 ? subjects.size() : 0);
    const unsigned capacity = plan.fixedFrames > 0 ? plan.fixedFrames : plan.maxFrames + plan.maxTurnFrames;
    for (std::vector<FrameSample>& samples : result.samples)
        samples.reserve(capacity);
    auto stop = [&] { return hooks.interrupted && hooks.interrupted(); };
    // Warm-up, which also says how long a frame of the slowest subject takes.
    double slowest = 0;
    for (Subject* subject : subjects) {
        for (unsigned i = 0; i < plan.warmup; ++i) {
            const Clock::time_point start = Clock::now();
            subject->Frame(ScheduleTime(0));
            if (i + 1 == plan.warmup)
                slowest = std::max(slowest, Seconds(start, Clock::now()));
            if (stop()) {
                result.status = RowStatus::Interrupted;
                return result;
            }
        }
        subject->WaitForFrames();
    }
    result.turnFrames = plan.fixedFrames > 0 ? std::min(TurnFrames(plan, slowest), plan.fixedFrames)
                                             : TurnFrames(plan, slowest);
    const Clock::time_point begin = Clock::now();
    for (unsigned round = 1;; ++round) {
        const std::size_t turnStart = result.samples[0].size();
        unsigned frames = result.turnFrames;
        if (plan.fixedFrames > 0)
            frames = std::min<unsigned>(frames, plan.fixedFrames - static_cast<unsigned>(turnStart));
        for (std::size_t s = 0; s < subjects.size(); ++s) {
            std::vector<FrameSample>& samples = result.samples[s];
            if (frames > 0 && hooks.turnBegins)
                hooks.turnBegins();
            for (unsigned i = 0; i < frames; ++i) {
                const std::uint64_t allocationsBefore = AllocationCount();
                const Clock::time_point start = Clock::now();
                FrameSample sample;
                sample.phases = subjects[s]->Frame(ScheduleTime(turnStart + i));
                sample.frame = Seconds(start, Clock::now());
                if (s == 0)
                    result.rovaAllocations += AllocationCount() - allocationsBefore;
                samples.push_back(sample);
                if (stop()) {
                    result.status = RowStatus::Interrupted;
                    return result;
                }
            }
            if (frames > 0) {
                const Clock::time_point start = Clock::now();
                subjects[s]->WaitForFrames();
                const double wait = Seconds(start, Clock::now());
                samples.back().frame += wait;
                samples.back().phases.present += wait;
                if (hooks.turnEnds)
                    hooks.turnEnds(s);
            }
        }
        if (hooks.afterRound)
            hooks.afterRound(result.samples[0], turnStart);
        const double elapsed = Seconds(begin, Clock::now());
        const double worst =
            hooks.worstHalfWidth ? hooks.worstHalfWidth(result.samples, result.turnFrames) : 0;
        const auto counted = static_cast<unsigned>(result.samples[0].size());
        if (auto status = StopRule(plan, counted, round, elapsed, worst)) {
            result.status = *status;
            result.seconds = elapsed;
            DeviceAndTracePasses(subjects, plan, &result, stop);
            return result;
        }
    }
}

} // namespace rova::bench
