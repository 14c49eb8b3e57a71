// rova-bench end to end, as a user runs it: a quick sweep (tiny N, few frames) whose CSV, JSON and SVG
// parse and hold exactly one row per combination, with the reference beside every row; and a short
// soak whose report parses. No figure is judged: only shapes and the absence of per-draw allocations.
#include "JsonReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace rova::bench {
namespace {

namespace fs = std::filesystem;
using testing::Json;
using testing::JsonReader;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLine(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ','))
        fields.push_back(field);
    if (!line.empty() && line.back() == ',')
        fields.push_back("");
    return fields;
}

// Tags balance, the root is <svg>; attributes and text are not checked.
bool WellFormedSvg(const std::string& svg, unsigned* polylines) {
    std::vector<std::string> open;
    bool sawRoot = false;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        std::size_t end = svg.find('>', at);
        if (end == std::string::npos)
            return false;
        std::string tag = svg.substr(at + 1, end - at - 1);
        if (tag.empty() || tag[0] == '?')
            continue;
        std::string name =
            tag.substr(tag[0] == '/' ? 1 : 0, tag.find_first_of(" /", 1) - (tag[0] == '/' ? 1 : 0));
        if (name == "polyline")
            ++*polylines;
        if (tag[0] == '/') {
            if (open.empty() || open.back() != name)
                return false;
            open.pop_back();
        } else if (tag.back() != '/') {
            if (open.empty() && sawRoot)
                return false; // a second root
            sawRoot = sawRoot || name == "svg";
            open.push_back(name);
        }
    }
    return sawRoot && open.empty();
}

class QuickSweepTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory = fs::temp_directory_path() / ("rova-bench-test-" + std::to_string(getpid()));
        fs::create_directories(directory);
        targets = std::getenv("DISPLAY") != nullptr ? "offscreen,null,window" : "offscreen,null";
        std::string command = std::string(ROVA_BENCH_PATH) + " --quick --no-progress --target=" + targets +
                              " --out=" + (directory / "quick").string() + " > " +
                              (directory / "table.txt").string();
        exitCode = std::system(command.c_str());
    }
    static void TearDownTestSuite() { fs::remove_all(directory); }

    // What --quick selects: N 2 and 5, Burn CPU off and on, both methods, Immediate and Deferred at
    // T = 1 and 3 (where the machine has 3 threads).
    static std::set<std::tuple<std::string, unsigned, std::string, unsigned, std::string, std::string>>
    Expected() {
        std::set<std::tuple<std::string, unsigned, std::string, unsigned, std::string, std::string>> expected;
        std::stringstream list(targets);
        std::string target;
        while (std::getline(list, target, ','))
            for (unsigned n : {2u, 5u})
                for (const char* burn : {"off", "on"})
                    for (const char* method : {"UpdateSubresource", "Map/Unmap"}) {
                        expected.insert({target, n, "Immediate", 1, method, burn});
                        for (unsigned t : {1u, 3u})
                            if (t <= std::thread::hardware_concurrency())
                                expected.insert({target, n, "Deferred", t, method, burn});
                    }
        return expected;
    }

    static fs::path directory;
    static std::string targets;
    static int exitCode;
};

fs::path QuickSweepTest::directory;
std::string QuickSweepTest::targets;
int QuickSweepTest::exitCode = -1;

TEST_F(QuickSweepTest, CsvHoldsOneRowPerCombination) {
    ASSERT_EQ(exitCode, 0) << ReadFile(directory / "table.txt");
    std::stringstream csv(ReadFile(directory / "quick.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    std::vector<std::string> header = SplitLine(line);
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < header.size(); ++i)
        column[header[i]] = i;
    for (const char* name : {"target",
                             "n",
                             "mode",
                             "threads",
                             "method",
                             "burn_cpu",
                             "frames",
                             "fps_median",
                             "fps_p10",
                             "fps_p90",
                             "draws_per_second",
                             "record_ms",
                             "execute_ms",
                             "present_ms",
                             "ref_fps_median",
                             "fps_ratio",
                             "record_ratio",
                             "allocations_per_frame",
                             "lean_fps_median",
                             "push_fps_median",
                             "instanced_fps_median",
                             "lean_fps_ratio"})
        ASSERT_TRUE(column.count(name)) << name;
    auto expected = Expected();
    std::set<std::tuple<std::string, unsigned, std::string, unsigned, std::string, std::string>> seen;
    while (std::getline(csv, line)) {
        std::vector<std::string> f = SplitLine(line);
        ASSERT_EQ(f.size(), header.size()) << line;
        auto key = std::make_tuple(f[column["target"]], static_cast<unsigned>(std::stoul(f[column["n"]])),
                                   f[column["mode"]], static_cast<unsigned>(std::stoul(f[column["threads"]])),
                                   f[column["method"]], f[column["burn_cpu"]]);
        EXPECT_TRUE(seen.insert(key).second) << "twice: " << line;
        EXPECT_EQ(f[column["frames"]], "3") << line;
        EXPECT_GT(std::stod(f[column["fps_median"]]), 0) << line;
        EXPECT_LE(std::stod(f[column["fps_p10"]]), std::stod(f[column["fps_p90"]])) << line;
        EXPECT_GT(std::stod(f[column["ref_fps_median"]]), 0) << line;
        EXPECT_GT(std::stod(f[column["fps_ratio"]]), 0) << line;
        for (const char* rung :
             {"lean_fps_median", "push_fps_median", "instanced_fps_median", "lean_fps_ratio"})
            EXPECT_GT(std::stod(f[column[rung]]), 0) << rung << ": " << line;
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(QuickSweepTest, JsonParsesWithMachineRowsAndReference) {
    ASSERT_EQ(exitCode, 0) << ReadFile(directory / "table.txt");
    Json document;
    ASSERT_TRUE(JsonReader::Parse(ReadFile(directory / "quick.json"), &document));
    const Json* machine = document.Get("machine");
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(machine->Get("cpu"), nullptr);
    EXPECT_FALSE(machine->Get("cpu")->text.empty());
    ASSERT_NE(machine->Get("hardware_threads"), nullptr);
    EXPECT_EQ(machine->Get("hardware_threads")->number, std::thread::hardware_concurrency());
    ASSERT_NE(machine->Get("vulkan_device"), nullptr);
    EXPECT_FALSE(machine->Get("vulkan_device")->text.empty());
    ASSERT_NE(document.Get("reference_validation_messages"), nullptr);
    EXPECT_EQ(document.Get("reference_validation_messages")->number, 0);
    const Json* rows = document.Get("rows");
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->type, Json::Type::Array);
    EXPECT_EQ(rows->items.size(), Expected().size());
    for (const Json& row : rows->items) {
        const Json* rova = row.Get("rova");
        const Json* reference = row.Get("reference");
        ASSERT_NE(rova, nullptr);
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(reference->type, Json::Type::Object);
        EXPECT_EQ(rova->Get("frames")->number, 3);
        EXPECT_GT(rova->Get("fps_median")->number, 0);
        EXPECT_GT(reference->Get("fps_median")->number, 0);
        ASSERT_NE(row.Get("fps_ratio"), nullptr);
        const Json* ladder = row.Get("ladder");
        ASSERT_NE(ladder, nullptr);
        for (const char* rung : {"lean", "push", "instanced"}) {
            ASSERT_NE(ladder->Get(rung), nullptr) << rung;
            EXPECT_GT(ladder->Get(rung)->Get("fps_median")->number, 0) << rung;
        }
        bool single = row.Get("threads")->number == 1 && !row.Get("burn_cpu")->boolean;
        EXPECT_EQ(row.Get("record_ns_per_draw")->type == Json::Type::Number, single);
    }
}

TEST_F(QuickSweepTest, TableAndPlotShowEveryRow) {
    ASSERT_EQ(exitCode, 0) << ReadFile(directory / "table.txt");
    std::string table = ReadFile(directory / "table.txt");
    EXPECT_EQ(table.rfind("CPU:", 0), 0u) << "the machine comes first";
    EXPECT_NE(table.find("Vulkan:"), std::string::npos);
    std::size_t lines = 0;
    std::stringstream stream(table);
    std::string line;
    while (std::getline(stream, line))
        lines +=
            line.find(" Immediate ") != std::string::npos || line.find(" Deferred ") != std::string::npos;
    EXPECT_EQ(lines, Expected().size());
    unsigned polylines = 0;
    EXPECT_TRUE(WellFormedSvg(ReadFile(directory / "quick.svg"), &polylines));
    EXPECT_GT(polylines, 0u);
}

// The validation layer allocates for every call it checks, so this sweep runs without it.
TEST(AllocationTest, MoreDrawsMeanNoMoreAllocations) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "rova-bench counts no allocations under AddressSanitizer";
#endif
    fs::path directory = fs::temp_directory_path() / ("rova-bench-allocations-" + std::to_string(getpid()));
    fs::create_directories(directory);
    std::string command =
        "env -u ROVA_VULKAN_VALIDATION " + std::string(ROVA_BENCH_PATH) +
        " --quick --warmup=3 --no-progress --target=offscreen,null --out=" + (directory / "quick").string() +
        " > " + (directory / "table.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(directory / "table.txt");
    std::stringstream csv(ReadFile(directory / "quick.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    std::vector<std::string> header = SplitLine(line);
    std::size_t n = std::find(header.begin(), header.end(), "n") - header.begin();
    std::size_t allocationsColumn =
        std::find(header.begin(), header.end(), "allocations_per_frame") - header.begin();
    ASSERT_LT(allocationsColumn, header.size());
    // Allocations per frame by every setting but N.
    std::map<std::string, std::map<unsigned, double>> allocations;
    while (std::getline(csv, line)) {
        std::vector<std::string> f = SplitLine(line);
        ASSERT_EQ(f.size(), header.size());
        std::string setting = f[0] + " " + f[2] + " T=" + f[3] + " " + f[4] + " " + f[5];
        allocations[setting][std::stoul(f[n])] = std::stod(f[allocationsColumn]);
    }
    ASSERT_FALSE(allocations.empty());
    for (const auto& [setting, byN] : allocations) {
        ASSERT_EQ(byN.size(), 2u) << setting;
        // 21 more draws at N = 5 than at N = 2: one allocation per draw would add 21 or more.
        EXPECT_LT(byN.at(5) - byN.at(2), 10.5) << setting;
    }
    fs::remove_all(directory);
}

TEST(SoakTest, ReportsResidentMemoryAndAllocations) {
    fs::path directory = fs::temp_directory_path() / ("rova-bench-soak-" + std::to_string(getpid()));
    fs::create_directories(directory);
    std::string command = std::string(ROVA_BENCH_PATH) +
                          " --soak=240 --size=128x128 --no-progress --out=" + (directory / "soak").string() +
                          " > " + (directory / "soak.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(directory / "soak.txt");
    Json document;
    ASSERT_TRUE(JsonReader::Parse(ReadFile(directory / "soak-soak.json"), &document));
    EXPECT_EQ(document.Get("frames")->number, 240);
    EXPECT_GT(document.Get("resident_start_bytes")->number, 0);
    EXPECT_GT(document.Get("resident_end_bytes")->number, 0);
    ASSERT_NE(document.Get("steps"), nullptr);
    double frames = 0;
    for (const Json& step : document.Get("steps")->items)
        frames += step.Get("frames")->number;
    EXPECT_GT(frames, 240 / 2); // the first frame after each change is not counted
    EXPECT_NE(ReadFile(directory / "soak.txt").find("resident after 100 frames"), std::string::npos);
    fs::remove_all(directory);
}

} // namespace
} // namespace rova::bench
