// Interleaved, paired sampling: the subjects of a row (ROVA and the raw renderers set against it) take
// turns of a few frames each for the whole of the row's time, so that the machine's drift touches them
// alike, and each measured frame k of every subject draws the same moment of the animation, the
// schedule's k-th, so that paired frames do the same work. A turn runs from idle to idle: it begins when
// the previous subject's frames are all drawn and ends when its own are, and the wait for its last
// frames counts in its last frame's time. No turn then shares the machine with another's frames, and a
// turn's total is the time its frames took whatever the subject's depth of pipelining.
// The row stops when its main figures' intervals are within the asked precision, or at the time cap,
// never on fewer than the minimum of measured frames; or after exactly the frames asked for. The device's
// times come from one more turn of each subject, after the row's, whose frames draw the measured frames'
// first moments: a timestamp bracket is not free (on lavapipe it cost ROVA a quarter of its frames at
// N = 16), so no measured frame carries one.
#pragma once

#include "base/BenchTypes.h"

#include "loop/TraceFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rova::bench {

// One measured subject: draws one frame at the given animation time and says how long each phase took.
class Subject {
public:
    virtual ~Subject() = default;
    virtual SubjectKind Kind() const = 0;
    virtual FramePhases Frame(double animationSeconds) = 0;
    // Blocks until every frame it submitted is done: the end of its turn.
    virtual void WaitForFrames() = 0;
    // Brackets the frames that follow with the device's timestamps (true) or not; false where the
    // subject has no device time.
    virtual bool TimeDevice(bool) { return false; }
    // After WaitForFrames in a bracketed turn: the device's seconds of its k-th frame, < 0 where none.
    virtual double DeviceSeconds(std::size_t) const { return -1.0; }
    // --trace: the first `frames` frames of the next turn are traced (each thread's spans); Sample traces
    // a turn of its own after the device pass (Sampler.cpp), so that no measured frame is.
    virtual void TraceTurn(unsigned /*frames*/) {}
    // After that turn's WaitForFrames: its spans, with the device's from the device pass's times of the
    // same frames' moments, as one process (unnamed; no threads where it traces nothing); tracing stops.
    virtual TraceProcess TakeTrace(std::int64_t /*zeroTicks*/, std::int64_t /*frequency*/) { return {}; }
};

// The moments the measured frames draw: the k-th at k / 60 s, as a 60 Hz animation would.
inline double ScheduleTime(std::size_t k) {
    return static_cast<double>(k) / 60.0;
}

struct SamplingPlan {
    unsigned warmup = 3;       // unmeasured frames per subject before the first turn
    unsigned fixedFrames = 0;  // > 0: exactly this many measured frames per subject
    double precision = 0.025;  // half-width of the main intervals over their value
    double maxSeconds = 1.0;   // time cap of the row's measuring
    unsigned minFrames = 30;   // never fewer measured frames per subject (by precision only)
    unsigned maxFrames = 2000; // per subject; the row counts as capped there
    double turnSeconds = 0.1;  // a turn's measured frames last about this long: many turns per row
    unsigned minTurnFrames = 4;
    unsigned maxTurnFrames = 32;
    unsigned minRounds = 8;     // the intervals count turns: fewer than 6 give none but min and max
    unsigned deviceFrames = 8;  // at least, in the device pass (a turn's frames where more)
    unsigned traceFrames = 0;   // > 0: a turn after the device pass traces this many frames of each subject
    std::int64_t traceZero = 0; // the trace's zero and ticks a second (FrameTrace's counter)
    std::int64_t traceFrequency = 1;
};

// The decision after a round: nullopt to go on, else how the row ended.
std::optional<RowStatus> StopRule(const SamplingPlan& plan, unsigned framesPerSubject, unsigned rounds,
                                  double elapsedSeconds, double worstHalfWidth);

// Measured frames per turn for subjects whose slowest frame takes frameSeconds.
unsigned TurnFrames(const SamplingPlan& plan, double frameSeconds);

struct SamplingResult {
    std::vector<std::vector<FrameSample>> samples; // per subject, in schedule order; the device pass's
                                                   // times in the first frames' `device`
    RowStatus status = RowStatus::Fixed;
    double seconds = 0;
    unsigned turnFrames = 0;
    std::uint64_t rovaAllocations = 0; // heap allocations during the first subject's measured frames
    std::vector<TraceProcess> traces;  // per subject with plan.traceFrames, unnamed
};

struct SamplingHooks {
    std::function<bool()> interrupted; // checked after every frame
    std::function<double(const std::vector<std::vector<FrameSample>>&, unsigned turnFrames)>
        worstHalfWidth; // of the main figures
    std::function<void(const std::vector<FrameSample>& first, std::size_t turnStart)> afterRound;
    std::function<void()> turnBegins;                  // before a subject's turn, outside its frames
    std::function<void(std::size_t subject)> turnEnds; // after it, once its frames are all drawn
};

SamplingResult Sample(const std::vector<Subject*>& subjects, const SamplingPlan& plan,
                      const SamplingHooks& hooks);

} // namespace rova::bench
