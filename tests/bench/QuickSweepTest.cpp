// rova-bench end to end, as a user runs it: a quick sweep (tiny N, few frames) whose CSV, JSON and SVG
// parse and hold exactly one row per combination, with lean beside every row and every provenance field;
// and a short soak whose report parses. No figure is judged: only shapes and the absence of per-draw
// allocations.
#include "RovaVersion.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace rova::bench {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

Json ParseJson(const std::string& text) {
    return Json::parse(text, nullptr, false);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The CPUs this process may run on (its affinity): rova-bench's thread lists stay within them.
unsigned UsableCpus() {
    cpu_set_t affinity;
    return sched_getaffinity(0, sizeof affinity, &affinity) == 0 ? CPU_COUNT(&affinity) : 1;
}

// RFC 4180 fields: quoted ones may hold commas and doubled quotes.
std::vector<std::string> SplitLine(const std::string& line) {
    std::vector<std::string> fields{""};
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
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

// The sweep runs once before the cases (the CTest fixture bench.quick-sweep, QuickSweep.cmake), which
// read its files from ROVA_QUICK_SWEEP_DIR; run by hand without it, the suite runs the same script itself.
class QuickSweepTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const char* given = std::getenv("ROVA_QUICK_SWEEP_DIR")) {
            directory = given;
        } else {
            directory = fs::temp_directory_path() / ("rova-bench-test-" + std::to_string(getpid()));
            ownDirectory = true;
            std::string command = std::string(ROVA_CMAKE) + " -DBENCH=" + ROVA_BENCH_PATH +
                                  " -DDIR=" + directory.string() + " -P " + ROVA_QUICK_SWEEP_SCRIPT;
            std::system(command.c_str());
        }
        targets = ReadFile(directory / "targets.txt");
        const std::string code = ReadFile(directory / "exit-code.txt");
        exitCode = code.empty() ? -1 : std::stoi(code);
    }
    static void TearDownTestSuite() {
        if (ownDirectory)
            fs::remove_all(directory);
    }

    // What --quick selects: N 2 and 5, Burn CPU off and on, both methods, Immediate and Deferred at
    // T = 1 and 3 (where this process may use 3 CPUs).
    static std::set<std::tuple<std::string, unsigned, std::string, unsigned, std::string, std::string>>
    Expected() {
        std::set<std::tuple<std::string, unsigned, std::string, unsigned, std::string, std::string>> expected;
        std::stringstream list(targets);
        std::string target;
        while (std::getline(list, target, ','))
            for (unsigned n : {2u, 5u})
                for (const char* burn : {"off", "on"})
                    for (const char* method : {"UpdateSubresource", "Map/Unmap"}) {
                        expected.insert({target, n, "Immediate", 0, method, burn});
                        for (unsigned t : {1u, 3u})
                            if (t <= UsableCpus())
                                expected.insert({target, n, "Deferred", t, method, burn});
                    }
        return expected;
    }

    static fs::path directory;
    static bool ownDirectory;
    static std::string targets;
    static int exitCode;
};

fs::path QuickSweepTest::directory;
bool QuickSweepTest::ownDirectory = false;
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
                             "device_ms",
                             "device_ms_low",
                             "device_ms_high",
                             "lean_device_ms",
                             "fps_low",
                             "fps_high",
                             "status",
                             "allocations_per_frame",
                             "bound",
                             "cpu_share",
                             "device_share",
                             "lean_fps_median",
                             "lean_fps_ratio",
                             "lean_fps_ratio_low",
                             "lean_fps_ratio_high",
                             "push_fps_median",
                             "instanced_fps_median",
                             "mirror_fps_median",
                             "mirror_fps_ratio",
                             "run_date_utc",
                             "rova_version",
                             "command_line",
                             "rova_device_uuid",
                             "reference_device_uuid",
                             "kernel_system_ms_per_frame",
                             "kernel_faults_per_frame",
                             "kernel_queue_faults_per_frame",
                             "lean_kernel_system_ms_per_frame",
                             "lean_kernel_raster_system_ms_per_frame"})
        ASSERT_TRUE(column.count(name)) << name;
    auto expected = Expected();
    std::set<std::tuple<std::string, unsigned, std::string, unsigned, std::string, std::string>> seen;
    std::size_t mirrors = 0, ladders = 0;
    while (std::getline(csv, line)) {
        std::vector<std::string> f = SplitLine(line);
        ASSERT_EQ(f.size(), header.size()) << line;
        const bool immediate = f[column["mode"]] == "Immediate";
        EXPECT_EQ(f[column["threads"]].empty(), immediate)
            << "only Deferred rows have a thread count: " << line;
        auto key = std::make_tuple(f[column["target"]], static_cast<unsigned>(std::stoul(f[column["n"]])),
                                   f[column["mode"]],
                                   immediate ? 0u : static_cast<unsigned>(std::stoul(f[column["threads"]])),
                                   f[column["method"]], f[column["burn_cpu"]]);
        EXPECT_TRUE(seen.insert(key).second) << "twice: " << line;
        EXPECT_EQ(f[column["frames"]], "3") << line;
        EXPECT_EQ(f[column["status"]], "fixed") << line;
        EXPECT_GT(std::stod(f[column["fps_median"]]), 0) << line;
        EXPECT_LE(std::stod(f[column["fps_low"]]), std::stod(f[column["fps_median"]])) << line;
        EXPECT_LE(std::stod(f[column["fps_p10"]]), std::stod(f[column["fps_p90"]])) << line;
        for (const char* lean : {"lean_fps_median", "lean_fps_ratio"})
            EXPECT_GT(std::stod(f[column[lean]]), 0) << lean << ": " << line;
        for (const char* kernel :
             {"kernel_system_ms_per_frame", "kernel_faults_per_frame", "lean_kernel_queue_faults_per_frame"})
            EXPECT_GE(std::stod(f[column[kernel]]), 0) << kernel << ": " << line;
        EXPECT_EQ(f[column["rova_version"]], ROVA_VERSION);
        EXPECT_EQ(f[column["rova_device_uuid"]].size(), 36u)
            << "the layer's Vulkan device, also under null rows";
        EXPECT_EQ(f[column["reference_device_uuid"]], f[column["rova_device_uuid"]]);
        // The device's time from the layer's timestamp queries on lavapipe, and its share of the frame;
        // none from the null device's clock. The references time their command buffers with Vulkan's
        // timestamps, on lavapipe under null rows too.
        if (f[column["target"]] != "null") {
            const double device = std::stod(f[column["device_ms"]]);
            EXPECT_GT(device, 0) << line;
            EXPECT_LE(std::stod(f[column["device_ms_low"]]), device) << line;
            EXPECT_GE(std::stod(f[column["device_ms_high"]]), device) << line;
            EXPECT_GT(std::stod(f[column["device_share"]]), 0) << line;
        } else {
            EXPECT_EQ(f[column["device_ms"]], "") << line;
            EXPECT_EQ(f[column["device_share"]], "") << line;
        }
        EXPECT_GT(std::stod(f[column["lean_device_ms"]]), 0) << line;
        mirrors += !f[column["mirror_fps_median"]].empty();
        ladders += !f[column["push_fps_median"]].empty();
    }
    EXPECT_EQ(seen, expected);
    // The mirror in the first Deferred row of each N, T and Burn CPU; push and instanced in the first row
    // of each N and Burn CPU.
    const std::size_t targets =
        std::count(QuickSweepTest::targets.begin(), QuickSweepTest::targets.end(), ',') + 1;
    const std::size_t threads = UsableCpus() >= 3 ? 2 : 1;
    EXPECT_EQ(mirrors, targets * 2 * 2 * threads);
    EXPECT_EQ(ladders, targets * 2 * 2);
}

// Every figure can be placed: when, which build, which command, which machine, which device ROVA drew on
// and which the references did (the same one), and every row's samples.
TEST_F(QuickSweepTest, JsonCarriesEveryProvenanceField) {
    ASSERT_EQ(exitCode, 0) << ReadFile(directory / "table.txt");
    const Json document = ParseJson(ReadFile(directory / "quick.json"));
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document["format"], "rova-bench sweep");
    EXPECT_EQ(document["partial"], false);
    const Json& run = document["run"];
    const std::string date = run["date_utc"];
    EXPECT_TRUE(date.size() == 20 && date[4] == '-' && date[10] == 'T' && date.back() == 'Z') << date;
    EXPECT_EQ(run["rova_version"], ROVA_VERSION);
    EXPECT_EQ(run["rova_revision"], ROVA_REVISION);
    EXPECT_FALSE(run["build_type"].get<std::string>().empty());
    EXPECT_FALSE(run["compiler"].get<std::string>().empty());
    ASSERT_TRUE(run["command_line"].is_array());
    EXPECT_EQ(run["command_line"].back(), "--out=" + (directory / "quick").string());
    // Idle CPUs kept polling wherever this process may ask the kernel (as root, and in CI); else why not.
    if (access("/dev/cpu_dma_latency", W_OK) == 0)
        EXPECT_EQ(run["cpu_idle"], "held");
    else
        EXPECT_EQ(
            run["cpu_idle"].get<std::string>().rfind("not held: /dev/cpu_dma_latency cannot be opened", 0),
            0u)
            << run["cpu_idle"];
    EXPECT_EQ(run["command_line"][1], "--quick");
    EXPECT_EQ(run["command_line"][3], "--target=" + targets);
    const Json& machine = document["machine"];
    EXPECT_FALSE(machine["cpu"].get<std::string>().empty());
    EXPECT_EQ(machine["hardware_threads"], std::thread::hardware_concurrency());
    EXPECT_EQ(machine["usable_cpus"], UsableCpus()) << "the CPUs this process may use, beside the threads";
    EXPECT_GE(machine["cores"].get<unsigned>() * machine["threads_per_core"].get<unsigned>(),
              machine["hardware_threads"].get<unsigned>());
    EXPECT_GT(machine["memory_bytes"].get<double>(), 1e8);
    EXPECT_FALSE(machine["os"].get<std::string>().empty());
    EXPECT_GE(machine["load_average_start"].get<double>(), 0);
    for (const char* field :
         {"calibration_spread_start", "calibration_spread_end", "steal_share", "load_start"})
        EXPECT_TRUE(document["noise"][field].is_number()) << field;
    for (const char* who : {"rova", "reference"}) {
        const Json& device = document["devices"][who];
        ASSERT_TRUE(device.is_object()) << who;
        for (const char* field : {"name", "type", "driver_name", "driver_info", "api_version", "uuid"})
            EXPECT_FALSE(device[field].get<std::string>().empty()) << who << " " << field;
        for (const char* field : {"vendor_id", "device_id", "driver_version"})
            EXPECT_TRUE(device[field].is_number()) << who << " " << field;
    }
    EXPECT_EQ(document["devices"]["rova"], document["devices"]["reference"]) << "the same physical device";
    EXPECT_TRUE(document["devices"]["references_share_rova_device"]) << "and ROVA's own Vulkan device";
    EXPECT_EQ(document["reference_validation_messages"], 0);
    ASSERT_EQ(document["pixel_checks"].size(), 1u) << "one target size";
    EXPECT_TRUE(document["pixel_checks"][0]["agrees"]) << document["pixel_checks"][0]["text"];
    const Json& rows = document["rows"];
    ASSERT_TRUE(rows.is_array());
    EXPECT_EQ(rows.size(), Expected().size());
    for (const Json& row : rows) {
        EXPECT_EQ(row["threads"].is_null(), row["mode"] == "Immediate") << row["mode"];
        EXPECT_EQ(row["status"], "fixed");
        const std::string bound = row["bound"];
        EXPECT_TRUE(bound == "CPU-bound" || bound == "device-bound" || bound == "mixed") << bound;
        const Json& subjects = row["subjects"];
        for (const char* kind : {"rova", "lean"}) {
            const Json& subject = subjects[kind];
            ASSERT_TRUE(subject.is_object()) << kind;
            EXPECT_EQ(subject["frames"], 3);
            EXPECT_GT(subject["fps"]["median"].get<double>(), 0) << kind;
            EXPECT_LE(subject["fps"]["low"].get<double>(), subject["fps"]["median"].get<double>());
            for (const char* series : {"frame_ms", "record_ms", "execute_ms", "present_ms"})
                EXPECT_EQ(subject["samples"][series].size(), 3u) << kind << " " << series;
            const Json& kernel = subject["kernel_per_frame"];
            ASSERT_TRUE(kernel.is_object()) << kind << ": kernel time and faults per frame";
            double faults = 0;
            for (const char* group : {"main", "pool", "queue", "raster", "other"})
                faults += kernel["threads"][group]["faults"].get<double>();
            EXPECT_NEAR(kernel["faults"].get<double>(), faults, 1e-3 * faults + 1e-3) << kind;
            EXPECT_GE(kernel["system_ms"].get<double>(), 0) << kind;
        }
        const Json& device = subjects["rova"]["device_ms"];
        if (row["target"] != "null") {
            ASSERT_TRUE(device.is_object()) << "ROVA's device time per frame on lavapipe";
            EXPECT_GT(device["median"].get<double>(), 0);
            EXPECT_LE(device["low"].get<double>(), device["median"].get<double>());
        } else {
            EXPECT_TRUE(device.is_null()) << row["target"];
        }
        ASSERT_TRUE(subjects["lean"]["device_ms"].is_object()) << "lean's from its Vulkan timestamps";
        EXPECT_GT(subjects["lean"]["device_ms"]["median"].get<double>(), 0);
        EXPECT_EQ(row["device_share"].is_null(), row["target"] == "null");
        EXPECT_TRUE(row["kernel_note"].is_null() || row["kernel_note"].is_string());
        EXPECT_GT(subjects["lean"]["fps_ratio"]["median"].get<double>(), 0);
        EXPECT_FALSE(subjects["rova"].contains("fps_ratio")) << "ROVA is not set against itself";
        const bool single =
            (row["mode"] == "Immediate" || row["threads"] == 1) && !row["burn_cpu"].get<bool>();
        EXPECT_EQ(subjects["rova"]["record_ns_per_draw"].is_number(), single);
    }
}

// The table within 120 columns, a line per row; the score, one block per target; a plot rsvg-convert
// renders.
TEST_F(QuickSweepTest, TableScoreAndPlotShowEveryRow) {
    ASSERT_EQ(exitCode, 0) << ReadFile(directory / "table.txt");
    std::string table = ReadFile(directory / "table.txt");
    EXPECT_EQ(table.rfind(std::string("ROVA:    ") + ROVA_VERSION, 0), 0u) << "the version comes first";
    EXPECT_NE(table.find("\nCPU:"), std::string::npos);
    EXPECT_NE(table.find("\nVulkan:  device 0, "), std::string::npos) << table;
    EXPECT_NE(table.find("; the layer's choice"), std::string::npos) << table;
    EXPECT_NE(table.find("\nIdle:    idle CPUs "), std::string::npos) << table;
    EXPECT_NE(table.find("\nRaw:     the references on ROVA's own Vulkan device and queue\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find("\nGoals"), std::string::npos) << "the goals only with --goals";
    // On our layer ROVA and the rungs share one driver: not a pixel apart.
    EXPECT_NE(table.find("\nPixels:  lean, push, instanced draw ROVA's frame"), std::string::npos) << table;
    EXPECT_NE(table.find("): 0, 0, 0 of "), std::string::npos) << table;
    std::size_t lines = 0;
    std::stringstream stream(table);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.rfind("Wrote ", 0) != 0) { // the paths are the user's
            EXPECT_LE(line.size(), 120u) << line;
        }
        for (const char* target : {"offscreen ", "null ", "window "})
            lines += line.rfind(target, 0) == 0;
    }
    const std::size_t targets =
        std::count(QuickSweepTest::targets.begin(), QuickSweepTest::targets.end(), ',') + 1;
    EXPECT_EQ(lines, Expected().size());
    const std::size_t score = table.find("\nScore: not a valid score: --quick");
    ASSERT_NE(score, std::string::npos) << table;
    std::size_t blocks = 0;
    for (std::size_t at = table.find("\nAPI overhead: ", score); at != std::string::npos;
         at = table.find("\nAPI overhead: ", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, targets) << table;
    unsigned polylines = 0;
    EXPECT_TRUE(WellFormedSvg(ReadFile(directory / "quick.svg"), &polylines));
    EXPECT_GT(polylines, 0u);
    const std::string render =
        "rsvg-convert -o " + (directory / "quick.png").string() + " " + (directory / "quick.svg").string();
    EXPECT_EQ(std::system(render.c_str()), 0) << "rsvg-convert (Debian's librsvg2-bin) renders the plot";
}

// The score in the JSON: per target the figures of both modes at the largest N, and each search's bracket
// made of measurements: the N held and the next one up not held, every probe within 1 to 1024; the paired
// speed-ups; and the score marked as not one to quote.
TEST_F(QuickSweepTest, JsonHoldsTheScoreAndItsSearches) {
    ASSERT_EQ(exitCode, 0) << ReadFile(directory / "table.txt");
    const Json document = ParseJson(ReadFile(directory / "quick.json"));
    const Json& targets = document["score"]["targets"];
    ASSERT_TRUE(targets.is_array());
    EXPECT_EQ(targets.size(),
              std::count(QuickSweepTest::targets.begin(), QuickSweepTest::targets.end(), ',') + 1u);
    for (const Json& target : targets) {
        SCOPED_TRACE(target["target"].get<std::string>());
        EXPECT_EQ(target["n"], 5);
        for (const char* mode : {"immediate", "deferred"}) {
            const Json& figure = target[mode]["draws_per_second"];
            EXPECT_LE(figure["low"].get<double>(), figure["median"].get<double>()) << mode;
            EXPECT_LE(figure["median"].get<double>(), figure["high"].get<double>()) << mode;
            EXPECT_TRUE(target[mode]["rova_over_lean"].is_object()) << mode;
        }
        // Both speed-ups from one row of paired turns each; the null device's own has no second.
        const bool device = target["target"] != "null";
        for (const char* pair :
             {"deferred_speed_up", "null_device_speed_up", "map_unmap_over_update_subresource"}) {
            if (!device && std::string(pair) == "null_device_speed_up") {
                EXPECT_TRUE(target[pair].is_null());
                continue;
            }
            ASSERT_EQ(target[pair]["measured"], true) << pair;
            EXPECT_LE(target[pair]["ratio"]["low"].get<double>(),
                      target[pair]["ratio"]["high"].get<double>());
            EXPECT_TRUE(target[pair]["first"]["bound"].is_string()) << pair;
        }
        EXPECT_EQ(target["deferred_speed_up"]["second"]["threads"], UsableCpus() >= 3 ? 3 : 1)
            << "the most threads the rows have";
        EXPECT_TRUE(target["user_gets"].is_string());
        const Json& searches = target["api_overhead"];
        ASSERT_EQ(searches.size(), 3u) << "Immediate, Deferred at its best T, lean";
        EXPECT_EQ(searches[2]["subject"], "lean");
        for (const Json& search : searches) {
            const std::string outcome = search["outcome"];
            ASSERT_TRUE(outcome == "found" || outcome == "held at the largest N" ||
                        outcome == "not held at the smallest N")
                << outcome;
            for (const Json& probe : search["probes"]) {
                EXPECT_GE(probe["n"].get<unsigned>(), 1u);
                EXPECT_LE(probe["n"].get<unsigned>(), 1024u);
                EXPECT_EQ(probe["held"], probe["fps"]["low"].get<double>() >= 30) << probe.dump();
            }
            if (outcome == "found") {
                EXPECT_EQ(search["held"]["held"], true);
                EXPECT_EQ(search["not_held"]["held"], false);
                EXPECT_EQ(search["not_held"]["n"].get<unsigned>(), search["held_n"].get<unsigned>() + 1);
                EXPECT_GT(search["draws_per_second"]["median"].get<double>(), 0);
            }
            EXPECT_EQ(search["draws_per_second"].is_null(), outcome == "not held at the smallest N")
                << outcome;
        }
    }
    EXPECT_EQ(document["score"]["valid"], false);
    EXPECT_EQ(document["score"]["not_valid_because"][0], "--quick");
    EXPECT_TRUE(document["device_choice"]["by"].is_null());
}

// A second quick run, on the null device only, compared with the first: the rows both hold, once each.
TEST_F(QuickSweepTest, CompareShowsTheRowsBothRunsShare) {
    ASSERT_EQ(exitCode, 0) << ReadFile(directory / "table.txt");
    const fs::path b = directory / "null";
    std::string sweep = std::string(ROVA_BENCH_PATH) +
                        " --quick --no-progress --no-reference --target=null --out=" + b.string() + " > " +
                        (directory / "null.txt").string();
    ASSERT_EQ(std::system(sweep.c_str()), 0) << ReadFile(directory / "null.txt");
    std::string compare = std::string(ROVA_BENCH_PATH) + " --compare " + (directory / "quick.json").string() +
                          " " + b.string() + ".json > " + (directory / "compare.txt").string();
    ASSERT_EQ(std::system(compare.c_str()), 0) << ReadFile(directory / "compare.txt");
    const std::string text = ReadFile(directory / "compare.txt");
    auto expected = Expected();
    std::size_t shared = 0;
    for (const auto& key : expected)
        shared += std::get<0>(key) == "null";
    std::size_t lines = 0;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.find(" Immediate ") == std::string::npos && line.find(" Deferred ") == std::string::npos)
            continue;
        ++lines;
        EXPECT_EQ(line.rfind("null ", 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 6)
            << line; // settings | fps | ROVA/lean | phases | allocs
    }
    EXPECT_EQ(lines, shared);
    EXPECT_NE(text.find(std::to_string(shared) + " rows in both"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(expected.size() - shared) + " only in A, 0 only in B"),
              std::string::npos)
        << text;
}

// Burn CPU Deferred rows bring the math alone beside them, and the goals judge the speed-up against it.
TEST(CeilingTest, BurnRowsCarryTheMathAloneAndItsGoals) {
    fs::path directory = fs::temp_directory_path() / ("rova-bench-ceiling-" + std::to_string(getpid()));
    fs::create_directories(directory);
    std::string command = std::string(ROVA_BENCH_PATH) +
                          " --target=null --n=64 --mode=deferred --threads=1,2 --burn=on --method=update"
                          " --no-reference --frames=3 --warmup=1 --no-progress --out=" +
                          (directory / "ceiling").string() + " > " + (directory / "table.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(directory / "table.txt");
    const Json document = ParseJson(ReadFile(directory / "ceiling.json"));
    ASSERT_TRUE(document["goals"].is_array());
    std::set<std::string> seen;
    for (const Json& goal : document["goals"]) {
        const std::string text = goal["goal"];
        if (goal["subject"] != "null N=64 UpdateSubresource" || text.rfind("Burn CPU", 0) != 0)
            continue;
        seen.insert(text);
        EXPECT_GT(goal["measured"].get<double>(), 0) << text;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"Burn CPU rec T=1/T=2 >= 0.95 x math alone",
                                           "Burn CPU rec T=1/T=2 >= 6 (where math alone >= 6.5)",
                                           "Burn CPU rec T=1/T=2: math alone, idle gaps",
                                           "Burn CPU rec T=1/T=2: math alone, back to back"}));
    fs::remove_all(directory);
}

// The validation layer allocates for every call it checks, so this sweep runs without it.
// N and T both vary in the quick sweep: more draws must not mean more allocations, nor more tasks.
TEST(AllocationTest, MoreDrawsOrTasksMeanNoMoreAllocations) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "rova-bench counts no allocations under AddressSanitizer";
#endif
    fs::path directory = fs::temp_directory_path() / ("rova-bench-allocations-" + std::to_string(getpid()));
    fs::create_directories(directory);
    // Warm-up lets most recording arenas grow their storage, but which arenas a frame takes depends on the
    // device's timing: on a loaded machine a measured frame may still be the first to fill one (about ten
    // one-time allocations). Over 24 frames that adds at most about 0.4 a frame, below the limits below.
    std::string command = "env -u ROVA_VULKAN_VALIDATION " + std::string(ROVA_BENCH_PATH) +
                          " --quick --warmup=6 --frames=24 --no-progress --target=offscreen,null --out=" +
                          (directory / "quick").string() + " > " + (directory / "table.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(directory / "table.txt");
    std::stringstream csv(ReadFile(directory / "quick.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    std::vector<std::string> header = SplitLine(line);
    std::size_t n = std::find(header.begin(), header.end(), "n") - header.begin();
    std::size_t allocationsColumn =
        std::find(header.begin(), header.end(), "allocations_per_frame") - header.begin();
    ASSERT_LT(allocationsColumn, header.size());
    // Allocations per frame by every setting but N, and of Deferred frames by every setting but T.
    std::map<std::string, std::map<unsigned, double>> allocations, byTasks;
    while (std::getline(csv, line)) {
        std::vector<std::string> f = SplitLine(line);
        ASSERT_EQ(f.size(), header.size());
        std::string setting = f[0] + " " + f[2] + " T=" + f[3] + " " + f[4] + " " + f[5];
        allocations[setting][std::stoul(f[n])] = std::stod(f[allocationsColumn]);
        if (f[2] == "Deferred")
            byTasks[f[0] + " N=" + f[n] + " " + f[4] + " " + f[5]][std::stoul(f[3])] =
                std::stod(f[allocationsColumn]);
    }
    ASSERT_FALSE(allocations.empty());
    for (const auto& [setting, byN] : allocations) {
        ASSERT_EQ(byN.size(), 2u) << setting;
        // 21 more draws at N = 5 than at N = 2: one allocation per draw would add 21 or more.
        EXPECT_LT(byN.at(5) - byN.at(2), 10.5) << setting;
    }
    ASSERT_FALSE(byTasks.empty());
    for (const auto& [setting, byT] : byTasks) {
        if (byT.count(3) == 0)
            continue; // fewer than 3 hardware threads: the sweep has no T = 3
        // Two more tasks at T = 3: one allocation per task would add 2 per frame.
        EXPECT_LT(byT.at(3) - byT.at(1), 1.0) << setting;
    }
    fs::remove_all(directory);
}

TEST(VersionTest, NamesTheBuildItCameFrom) {
    const fs::path out = fs::temp_directory_path() / ("rova-bench-version-" + std::to_string(getpid()));
    ASSERT_EQ(std::system((std::string(ROVA_BENCH_PATH) + " --version > " + out.string()).c_str()), 0);
    EXPECT_EQ(ReadFile(out), std::string("rova-bench ") + ROVA_VERSION_TEXT + "\n");
    fs::remove(out);
}

TEST(SoakTest, ReportsResidentMemoryAndAllocations) {
    fs::path directory = fs::temp_directory_path() / ("rova-bench-soak-" + std::to_string(getpid()));
    fs::create_directories(directory);
    std::string command = std::string(ROVA_BENCH_PATH) +
                          " --soak=240 --size=128x128 --out=" + (directory / "soak").string() + " > " +
                          (directory / "soak.txt").string() + " 2> " + (directory / "soak.err").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(directory / "soak.txt");
    const Json document = ParseJson(ReadFile(directory / "soak-soak.json"));
    EXPECT_EQ(document["frames"], 240);
    EXPECT_GE(document["warm_up_frames"], 120); // half of 240, then the next cycle's start
    EXPECT_GT(document["resident_start_bytes"].get<double>(), 0);
    EXPECT_GT(document["resident_end_bytes"].get<double>(), 0);
#if !defined(__SANITIZE_ADDRESS__) &&                                                                        \
    !defined(__SANITIZE_THREAD__) // their allocators are not the C library's
    EXPECT_GT(document["heap_start_bytes"].get<double>(), 0) << "the C library's heap is read on Linux";
#endif
    ASSERT_TRUE(document["steps"].is_array());
    double frames = 0;
    for (const Json& step : document["steps"])
        frames += step["frames"].get<double>();
    EXPECT_GT(frames, 240 / 2); // the first frame after each change is not counted
    EXPECT_NE(ReadFile(directory / "soak.txt").find("resident after the warm-up ("), std::string::npos);
    const std::string log = ReadFile(directory / "soak.err");
    EXPECT_EQ(log.find_first_of("\r\033"), std::string::npos) << "progress only on a terminal: " << log;
    fs::remove_all(directory);
}

} // namespace
} // namespace rova::bench
