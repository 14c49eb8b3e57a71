// The trace-event file: the exact text (escaping, microseconds with a point in a decimal-comma locale too),
// the lanes of chosen frames as threads, and a file written whole or not at all.
#include "loop/TraceFile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Two processes, chosen so that one text covers the writer's cases. The first name holds a quote,
// a backslash, a newline, a control byte and a two-byte UTF-8 character; the second process has no
// threads.
std::vector<TraceProcess> Fixture() {
    TraceThread main{"main", {{"app", 1.5, 2.25, 0, -1, 0}}};
    // 0.0005 lies below the three decimals written and comes out as 0.001, so times are rounded,
    // not cut off.
    TraceThread worker{"worker 3", {{"band", 0.0005, 1000, 7, 2, 16}}};
    return {{"P \"q\"\\\n\x01\xc3\xa9", {main, worker}}, {"lean", {}}};
}

// Ids come from positions counted from 1, not from names: "worker 3" is the second thread and gets
// tid 2, while tid 0 carries the process's own entries. The app event has task -1, so both its
// task and its rows are left out. The UTF-8 bytes pass through unescaped, and a process without
// threads still gets its name and sort index.
const char* const kFixtureJson =
    "{\"traceEvents\":[\n"
    "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":1,\"tid\":0,\"args\":{\"name\":\"P "
    "\\\"q\\\"\\\\\\u000a\\u0001\xc3\xa9\"}},\n"
    "{\"name\":\"process_sort_index\",\"ph\":\"M\",\"pid\":1,\"tid\":0,\"args\":{\"sort_index\":1}},\n"
    "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"main\"}},\n"
    "{\"name\":\"thread_sort_index\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"sort_index\":1}},\n"
    "{\"name\":\"app\",\"ph\":\"X\",\"pid\":1,\"tid\":1,\"ts\":1.500,\"dur\":2.250,\"args\":{\"frame\":0}},\n"
    "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":2,\"args\":{\"name\":\"worker 3\"}},\n"
    "{\"name\":\"thread_sort_index\",\"ph\":\"M\",\"pid\":1,\"tid\":2,\"args\":{\"sort_index\":2}},\n"
    "{\"name\":\"band\",\"ph\":\"X\",\"pid\":1,\"tid\":2,\"ts\":0.001,\"dur\":1000.000,"
    "\"args\":{\"frame\":7,\"task\":2,\"rows\":16}},\n"
    "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":2,\"tid\":0,\"args\":{\"name\":\"lean\"}},\n"
    "{\"name\":\"process_sort_index\",\"ph\":\"M\",\"pid\":2,\"tid\":0,\"args\":{\"sort_index\":2}}\n"
    "],\"displayTimeUnit\":\"ms\"}\n";

TEST(TraceJson, EscapesNamesAndWritesEveryField) {
    EXPECT_EQ(TraceJson(Fixture()), kFixtureJson);
    EXPECT_EQ(TraceJson({}), "{\"traceEvents\":[\n],\"displayTimeUnit\":\"ms\"}\n");
}

// GTK takes the user's locale at start-up; the file keeps the C locale's point.
TEST(TraceJson, NumbersKeepThePointInADecimalCommaLocale) {
    // Set before setlocale, which looks in this folder when it loads the locale.
    setenv("LOCPATH", ROVA_TEST_LOCALE_DIR, 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the test's locale was not generated into " ROVA_TEST_LOCALE_DIR;
    // The text is made while the comma locale is active. The locale is process-wide, so it is put
    // back before the comparison and later tests don't inherit it.
    const std::string text = TraceJson(Fixture());
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(text, kFixtureJson);
}

// Lanes become threads named by their role; only the frames asked for, empty lanes left out; ticks
// become microseconds from the zero given.
TEST(TraceProcessOf, TheChosenFramesOfEachLaneInMicroseconds) {
    FrameTrace trace;
    trace.Start(4, 16);
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        trace.BeginFrame(true);
        const std::int64_t base = 1000 + 100 * frame;
        trace.Add(FrameTrace::kMainLane, TraceSpanKind::Clears, base, base + 5);
        // Only worker 3 of the four records anything, and only in frame 1. Its thread must
        // therefore keep the lane's number in its name although the lanes of workers 0 to 2 are
        // dropped.
        if (frame == 1)
            trace.Add(FrameTrace::kFirstWorkerLane + 3, TraceSpanKind::Band, base + 5, base + 45, 1, 8);
        trace.AddDevice(frame, base + 50, base + 60);
        trace.EndFrame();
    }
    // The frame range is half-open: 1, 2 picks frame 1 alone.
    const TraceProcess process = TraceProcessOf(trace, "ROVA", 1000, 2000000, 1, 2); // 2 ticks a microsecond
    EXPECT_EQ(process.name, "ROVA");
    ASSERT_EQ(process.threads.size(), 3u);
    EXPECT_EQ(process.threads[0].name, "main");
    EXPECT_EQ(process.threads[1].name, "device");
    EXPECT_EQ(process.threads[2].name, "worker 3");
    const TraceEvent& band = process.threads[2].events.at(0);
    EXPECT_EQ(band.name, "band");
    // Frame 1 has base 1100, so the band runs from tick 1105 to 1145: (1105 - 1000) / 2 = 52.5 and
    // 40 / 2 = 20.
    EXPECT_DOUBLE_EQ(band.beginUs, 52.5);
    EXPECT_DOUBLE_EQ(band.durationUs, 20.0);
    EXPECT_EQ(band.frame, 1u);
    EXPECT_EQ(band.task, 1);
    EXPECT_EQ(band.rows, 8);
    ASSERT_EQ(process.threads[0].events.size(), 2u) << "frame 1's clears and its frame span";
    EXPECT_EQ(process.threads[0].events[0].name, "clears");
    EXPECT_EQ(process.threads[0].events[1].name, "frame");
    EXPECT_EQ(process.threads[1].events.size(), 1u);
    // Without a range every frame is taken: three frames with a clears and a frame span each.
    EXPECT_EQ(TraceProcessOf(trace, "all", 0, 1000000).threads[0].events.size(), 6u);
}

// Gives each test an empty folder of its own, so that a listing shows exactly what the test and
// the writer left there.
class TraceFileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("rova-trace-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left under the same name.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static std::string Read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Bare names of the top level only, in no fixed order; the tests compare against a single
    // entry.
    std::vector<std::filesystem::path> Entries() const {
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            entries.push_back(entry.path().filename());
        return entries;
    }

    std::filesystem::path folder;
};

TEST_F(TraceFileWrite, WritesTheWholeFileAndReplacesAnOlderOne) {
    const std::filesystem::path path = folder / "trace.json";
    // The unnamed stream closes at the end of this statement, so the old text is on disk before
    // the writer runs.
    std::ofstream(path) << "an older trace";
    std::string error;
    ASSERT_TRUE(WriteTraceFile(path, Fixture(), &error)) << error;
    EXPECT_EQ(Read(path), kFixtureJson);
    EXPECT_EQ(Entries(), std::vector<std::filesystem::path>{"trace.json"}) << "no temporary left";
}

// A folder that does not exist, and a name taken by a folder: false with the reason, nothing left
// behind, and what was at the name untouched.
TEST_F(TraceFileWrite, AFailureSaysWhyAndLeavesNothing) {
    // The inner folder makes "taken" non-empty, so its survival shows that the contents were kept
    // and not just the name.
    std::filesystem::create_directories(folder / "taken" / "inside");
    for (const std::filesystem::path& path : {folder / "missing" / "trace.json", folder / "taken"}) {
        std::string error;
        EXPECT_FALSE(WriteTraceFile(path, Fixture(), &error)) << path;
        // rfind from position 0 can match only at the start, so this is a prefix test; the size
        // check after it demands some reason behind the prefix.
        EXPECT_EQ(error.rfind("cannot write trace file " + path.string() + ": ", 0), 0u) << error;
        EXPECT_GT(error.size(), std::string("cannot write trace file " + path.string() + ": ").size())
            << error;
    }
    // The absence of "missing" also shows that the writer does not create a parent folder.
    EXPECT_EQ(Entries(), std::vector<std::filesystem::path>{"taken"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken" / "inside"));
}

} // namespace
