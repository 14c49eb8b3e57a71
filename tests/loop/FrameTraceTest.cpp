// The frame trace on the null device, through the program's own frame and the harness's: a Deferred
// frame has one band per task on distinct workers' lanes inside its Frame span, and its lists executed
// in task order after the wait; an Immediate frame one Record span; nothing is recorded while tracing
// is off; a full lane drops what does not fit. Also run under ThreadSanitizer (the workers' lanes).
#include "tests/render/RendererFixture.h"

#include "loop/DeviceTimer.h"
#include "loop/FrameTrace.h"
#include "loop/TraceFile.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

namespace {

using namespace rova::testing;

constexpr std::size_t kSpans = 256;

std::vector<TraceSpanKind> Kinds(const std::vector<TraceSpan>& lane) {
    std::vector<TraceSpanKind> kinds;
    for (const TraceSpan& span : lane)
        kinds.push_back(span.kind);
    return kinds;
}

const TraceSpan* Find(const std::vector<TraceSpan>& lane, TraceSpanKind kind) {
    auto found =
        std::find_if(lane.begin(), lane.end(), [kind](const TraceSpan& s) { return s.kind == kind; });
    return found == lane.end() ? nullptr : &*found;
}

class Tracing : public Renderer {
protected:
    void SetUp() override {
        Renderer::SetUp();
        gameLoop.trace.Start(static_cast<unsigned>(gameLoop.renderer.Workers().Size()), kSpans);
    }
    void TearDown() override {
        gameLoop.trace.Stop();
        gameLoop.trace.Clear();
        gameLoop.framesToTrace = 0;
        Renderer::TearDown();
    }

    static HWND& Window() {
        static HWND window = rova::user32::CreateOffscreenWindow(64, 64);
        return window;
    }
    // `frames` traced frames, the program's way (Tick and Render) or the harness's.
    static void TraceFrames(bool harness, unsigned frames) {
        gameLoop.framesToTrace = frames;
        for (unsigned i = 0; i < frames; ++i) {
            if (harness) {
                rova::harness::RunFrame(gameLoop, Window());
            } else {
                gameLoop.Tick(Window());
                gameLoop.Render();
            }
        }
    }
    static const std::vector<TraceSpan>& Main() { return gameLoop.trace.Lane(FrameTrace::kMainLane); }
    // Every span of frame `frame` on lanes from `first` on.
    static std::vector<std::pair<unsigned, TraceSpan>> Spans(std::uint32_t frame, unsigned first) {
        std::vector<std::pair<unsigned, TraceSpan>> spans;
        for (unsigned lane = first; lane < gameLoop.trace.LaneCount(); ++lane)
            for (const TraceSpan& span : gameLoop.trace.Lane(lane))
                if (span.frame == frame)
                    spans.emplace_back(lane, span);
        return spans;
    }
};

// Every traced Deferred T = 4 frame: its main lane's steps in order, the lists executed in task order
// after the wait, and one band per task on a worker's lane inside the frame, before the wait's end.
// Returns the number of distinct lanes the bands were on.
std::size_t CheckDeferredFrame(std::uint32_t frame) {
    using K = TraceSpanKind;
    std::vector<TraceSpan> main;
    for (const TraceSpan& s : gameLoop.trace.Lane(FrameTrace::kMainLane))
        if (s.frame == frame)
            main.push_back(s);
    const std::vector<K> expected = {K::App,     K::Clears,  K::Wait,    K::Execute, K::Execute,
                                     K::Execute, K::Execute, K::Present, K::Frame};
    EXPECT_EQ(Kinds(main), expected) << "frame " << frame;
    if (Kinds(main) != expected)
        return 0;
    const TraceSpan& whole = main.back();
    const TraceSpan& wait = main[2];
    for (int task = 0; task < 4; ++task) {
        const TraceSpan& execute = main[3 + task];
        EXPECT_EQ(execute.task, task);
        EXPECT_GE(execute.begin, main[2 + task].end) << "after the wait, then after the list before";
    }
    std::set<unsigned> lanes;
    std::set<std::int32_t> tasks;
    for (unsigned lane = FrameTrace::kDeviceLane; lane < gameLoop.trace.LaneCount(); ++lane) {
        for (const TraceSpan& band : gameLoop.trace.Lane(lane)) {
            if (band.frame != frame)
                continue;
            EXPECT_GE(lane, FrameTrace::kFirstWorkerLane) << "a band on the device lane";
            EXPECT_EQ(band.kind, K::Band);
            EXPECT_EQ(band.rows, 64);
            EXPECT_GE(band.begin, whole.begin);
            EXPECT_LE(band.begin, band.end);
            EXPECT_LE(band.end, wait.end) << "the wait returns after the last band";
            lanes.insert(lane);
            tasks.insert(band.task);
        }
    }
    EXPECT_EQ(tasks, (std::set<std::int32_t>{0, 1, 2, 3})) << "frame " << frame;
    return lanes.size();
}

// Bands long enough (Burn CPU, 64 rows of 256) that each worker woken is still busy when the next task
// comes: four tasks on four threads. A worker given no core in time lets another take two tasks, so a
// frame on a loaded machine may show three lanes: one of a few frames must show four.
TEST_F(Tracing, DeferredFrameHasABandPerTaskOnDistinctWorkersInsideTheFrame) {
    for (bool harness : {false, true}) {
        SCOPED_TRACE(harness ? "harness" : "program");
        rova::harness::ApplySettings(
            gameLoop, {.cubesPerSide = 256, .immediate = false, .threads = 4, .burnCpu = true});
        std::size_t mostLanes = 0;
        for (int attempt = 0; attempt < 20 && mostLanes < 4; ++attempt) {
            gameLoop.trace.Clear();
            TraceFrames(harness, 2);
            ASSERT_EQ(gameLoop.trace.FramesTraced(), 2u);
            for (std::uint32_t frame = 0; frame < 2; ++frame)
                mostLanes = std::max(mostLanes, CheckDeferredFrame(frame));
            EXPECT_TRUE(gameLoop.trace.Lane(FrameTrace::kDeviceLane).empty())
                << "nothing on the device lane before its spans are placed";
        }
        EXPECT_EQ(mostLanes, 4u) << "four bands on four workers";
    }
}

TEST_F(Tracing, ImmediateFrameHasOneRecordSpanAndNoBand) {
    using K = TraceSpanKind;
    for (bool harness : {false, true}) {
        SCOPED_TRACE(harness ? "harness" : "program");
        gameLoop.trace.Clear();
        rova::harness::ApplySettings(gameLoop, {.cubesPerSide = 9, .immediate = true, .threads = 4});
        TraceFrames(harness, 1);
        EXPECT_EQ(Kinds(Main()), (std::vector<K>{K::App, K::Clears, K::Record, K::Present, K::Frame}));
        EXPECT_EQ(Find(Main(), K::Record)->rows, 9);
        EXPECT_TRUE(Spans(0, FrameTrace::kDeviceLane).empty()) << "no band, nothing off the main lane";
        for (std::size_t i = 1; i < Main().size(); ++i)
            EXPECT_LE(Main()[i - 1].end, Main()[i].end) << "in the frame's order";
    }
}

// Off: frames not asked for, a trace stopped, a trace never started (lanes absent) all record nothing.
TEST_F(Tracing, NothingIsRecordedWhileTracingIsOff) {
    rova::harness::ApplySettings(gameLoop, {.cubesPerSide = 8, .immediate = false, .threads = 4});
    for (int i = 0; i < 2; ++i)
        rova::harness::RunFrame(gameLoop, Window());
    gameLoop.trace.Stop();
    TraceFrames(true, 2);
    EXPECT_FALSE(gameLoop.trace.Tracing());
    EXPECT_EQ(gameLoop.trace.FramesTraced(), 0u);
    for (unsigned lane = 0; lane < gameLoop.trace.LaneCount(); ++lane)
        EXPECT_TRUE(gameLoop.trace.Lane(lane).empty()) << "lane " << lane;

    FrameTrace never;
    never.BeginFrame(true);
    never.Add(0, TraceSpanKind::App, 1, 2);
    never.EndFrame();
    EXPECT_EQ(never.LaneCount(), 0u);
    EXPECT_EQ(never.FramesTraced(), 0u);
}

TEST(FrameTraceLanes, AFullLaneDropsSpansWithoutGrowing) {
    FrameTrace trace;
    trace.Start(2, 3);
    trace.BeginFrame(true);
    for (int i = 0; i < 5; ++i)
        trace.Add(FrameTrace::kFirstWorkerLane + 1, TraceSpanKind::Band, i, i + 1, i, 1);
    trace.Add(FrameTrace::kFirstWorkerLane + 2, TraceSpanKind::Band, 0, 1); // no such worker
    trace.EndFrame();
    const std::vector<TraceSpan>& lane = trace.Lane(FrameTrace::kFirstWorkerLane + 1);
    ASSERT_EQ(lane.size(), 3u);
    EXPECT_EQ(lane.capacity(), 3u);
    EXPECT_EQ(lane.back().task, 2) << "the first spans are kept";
    EXPECT_EQ(trace.LaneCount(), FrameTrace::kFirstWorkerLane + 2);
    trace.BeginFrame(true); // the main lane fills with Frame spans the same way
    for (int i = 0; i < 5; ++i)
        trace.BeginFrame(true);
    trace.EndFrame();
    EXPECT_EQ(trace.Lane(FrameTrace::kMainLane).size(), 3u);
    EXPECT_EQ(trace.FramesTraced(), 7u);
}

// The device lane from the frames' timestamps (the null device answers at once): one Device span per
// traced frame, starting at its Present.
TEST_F(Tracing, DeviceSpansStartAtEachFramesPresent) {
    DeviceTimer timer;
    ASSERT_TRUE(timer.Create(gameLoop.graphics.GetDevice()));
    rova::harness::ApplySettings(gameLoop, {.cubesPerSide = 4, .immediate = true, .threads = 4});
    gameLoop.framesToTrace = 3;
    for (int i = 0; i < 3; ++i) {
        gameLoop.Tick(Window());
        rova::harness::RenderFrame(gameLoop, {}, &timer);
    }
    timer.Collect(gameLoop.graphics.GetImmediateContext());
    PlaceDeviceSpans(gameLoop.trace, timer);
    const std::vector<TraceSpan>& device = gameLoop.trace.Lane(FrameTrace::kDeviceLane);
    ASSERT_EQ(device.size(), 3u);
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        const TraceSpan* present = nullptr;
        for (const TraceSpan& s : Main())
            if (s.kind == TraceSpanKind::Present && s.frame == frame)
                present = &s;
        ASSERT_NE(present, nullptr);
        EXPECT_EQ(device[frame].frame, frame);
        EXPECT_EQ(device[frame].kind, TraceSpanKind::Device);
        EXPECT_EQ(device[frame].begin, present->begin);
        EXPECT_GE(device[frame].end, device[frame].begin);
    }
    timer.Release();
}

// A number of a parsed event (read as text: property_tree's own number reading trips GCC's
// maybe-uninitialized warning under AddressSanitizer).
double Number(const boost::property_tree::ptree& event, const char* path) {
    const std::string text = event.get<std::string>(path);
    double value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << path << ": " << text;
    return value;
}

// A traced Deferred frame as the file's text: valid JSON with what the viewer needs.
TEST_F(Tracing, TraceJsonOfADeferredFrameIsWhatTheViewerReads) {
    rova::harness::ApplySettings(gameLoop, {.cubesPerSide = 16, .immediate = false, .threads = 4});
    TraceFrames(true, 1);
    const TraceProcess process =
        TraceProcessOf(gameLoop.trace, "ROVA \"Deferred\" T=4", Main().back().begin, FrameTrace::Frequency());
    boost::property_tree::ptree root;
    std::istringstream text(TraceJson({process}));
    ASSERT_NO_THROW(boost::property_tree::read_json(text, root));
    EXPECT_EQ(root.get<std::string>("displayTimeUnit"), "ms");
    std::set<std::string> threads;
    int bands = 0;
    std::string processName;
    for (const auto& [unused, event] : root.get_child("traceEvents")) {
        const std::string name = event.get<std::string>("name"), phase = event.get<std::string>("ph");
        EXPECT_EQ(Number(event, "pid"), 1);
        if (phase == "M" && name == "thread_name")
            threads.insert(event.get<std::string>("args.name"));
        if (phase == "M" && name == "process_name")
            processName = event.get<std::string>("args.name");
        if (phase != "X")
            continue;
        EXPECT_GE(Number(event, "ts"), 0.0) << name;
        EXPECT_GE(Number(event, "dur"), 0.0) << name;
        EXPECT_EQ(Number(event, "args.frame"), 0);
        EXPECT_GE(Number(event, "tid"), 1);
        if (name == "band") {
            ++bands;
            EXPECT_EQ(Number(event, "args.rows"), 4);
            EXPECT_GE(Number(event, "args.task"), 0);
        }
    }
    EXPECT_EQ(processName, "ROVA \"Deferred\" T=4");
    EXPECT_EQ(bands, 4);
    EXPECT_TRUE(threads.count("main"));
    EXPECT_GE(threads.size(), 2u) << "main and at least one worker";
}

} // namespace
