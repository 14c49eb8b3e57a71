// Comparing two runs from their samples: identical runs mark nothing, a shifted one is marked in every
// row it touches and fails --fail-above, runs of different machines say so, a partial run is noted, and
// each kind of file that is not a complete sweep is refused with its own reason.
#include "compare/Compare.h"
#include "report/Outputs.h"
#include "report/Table.h"
#include "stats/Statistics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace rova::bench {
namespace {

// A row as a sweep writes it: ROVA's samples, fps around 1000 / frameMs with 5 % noise.
Json RowJsonOf(unsigned n, unsigned threads, double frameMs, unsigned seed, double executeMs = 0.5) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0, 0.05);
    Json frame = Json::array(), record = Json::array(), execute = Json::array(), present = Json::array();
    for (int k = 0; k < 60; ++k) {
        const double f = frameMs * (1 + noise(random));
        frame.push_back(f);
        record.push_back(f * 0.5);
        execute.push_back(executeMs);
        present.push_back(f * 0.4);
    }
    Json rova{
        {"frames", 60},
        {"samples",
         {{"frame_ms", frame}, {"record_ms", record}, {"execute_ms", execute}, {"present_ms", present}}}};
    return Json{{"target", "null"},
                {"n", n},
                {"mode", "Deferred"},
                {"threads", threads},
                {"method", "UpdateSubresource"},
                {"burn_cpu", false},
                {"allocations_per_frame", 4},
                {"subjects", {{"rova", rova}}}};
}

std::string RunText(const std::vector<Json>& rows, const std::string& cpu = "Test CPU",
                    bool partial = false) {
    Json document{{"format", "rova-bench sweep"},
                  {"format_version", kJsonFormatVersion},
                  {"partial", partial},
                  {"machine", {{"cpu", cpu}, {"hardware_threads", 8}}},
                  {"devices", {{"rova", nullptr}}},
                  {"rows", rows}};
    return document.dump();
}

std::string LineOf(const std::string& text, unsigned n, unsigned threads) {
    std::istringstream lines(text);
    std::string line;
    char key[64];
    std::snprintf(key, sizeof key, "null      %3u Deferred  %2u ", n, threads);
    while (std::getline(lines, line))
        if (line.rfind(key, 0) == 0)
            return line;
    return "";
}

CompareOutcome Compare(const std::string& a, const std::string& b, double failAbove = -1) {
    CompareOutcome outcome;
    std::string error;
    EXPECT_TRUE(CompareRunTexts(a, b, "a.json", "b.json", {failAbove}, &outcome, &error)) << error;
    return outcome;
}

TEST(CompareTest, IdenticalRunsMarkNothing) {
    std::vector<Json> rows;
    for (unsigned t = 1; t <= 8; ++t)
        rows.push_back(RowJsonOf(64, t, 10, t, 0));
    const std::string run = RunText(rows);
    // The same settings measured again: new noise, the same distribution, execution 0.00 -> 0.00.
    std::vector<Json> again;
    for (unsigned t = 1; t <= 8; ++t)
        again.push_back(RowJsonOf(64, t, 10, 100 + t, 0));
    const CompareOutcome same = Compare(run, run, 0);
    const CompareOutcome repeated = Compare(run, RunText(again), 0);
    EXPECT_EQ(same.changedRows, 0u) << same.text;
    EXPECT_EQ(repeated.changedRows, 0u) << repeated.text;
    EXPECT_FALSE(repeated.worseBeyondLimit);
    EXPECT_EQ(same.sharedRows, 8u);
    EXPECT_NE(
        same.text.find("fps B/A 1.000, ROVA/lean B/A (or fps alone) 1.000, rec 1.000, exec -, pres 1.000"),
        std::string::npos)
        << same.text;
    EXPECT_NE(same.text.find("\n8 judgements (rows x figures judged: fps), corrected together"),
              std::string::npos)
        << same.text;
    EXPECT_EQ(same.text.find("different machines"), std::string::npos);
}

TEST(CompareTest, AShiftIsMarkedInEveryRowItTouchesAndFailsAboveItsLimit) {
    std::vector<Json> a, b;
    for (unsigned t = 1; t <= 4; ++t) {
        a.push_back(RowJsonOf(64, t, 10, t));
        b.push_back(RowJsonOf(64, t, t <= 2 ? 11 : 10, 50 + t)); // T = 1, 2: 10 % slower
    }
    a.push_back(RowJsonOf(128, 1, 30, 9)); // only in A
    const CompareOutcome outcome = Compare(RunText(a), RunText(b), 5);
    for (unsigned t = 1; t <= 4; ++t) {
        const std::string line = LineOf(outcome.text, 64, t);
        ASSERT_FALSE(line.empty()) << outcome.text;
        EXPECT_EQ(line.find('*') != std::string::npos, t <= 2) << line;
    }
    EXPECT_NE(LineOf(outcome.text, 64, 1).find(" 0.92*"), std::string::npos) << "no lean: fps B/A is judged\n"
                                                                             << outcome.text;
    EXPECT_EQ(outcome.changedRows, 2u);
    EXPECT_TRUE(outcome.worseBeyondLimit) << "10 % worse, limit 5 %";
    EXPECT_NE(outcome.text.find("4 rows in both, 2 marked as changed (*)"), std::string::npos)
        << outcome.text;
    EXPECT_NE(outcome.text.find("--fail-above=5.0 uses ROVA/lean B/A where both rows measured lean, fps B/A "
                                "elsewhere: 2 rows have a marked figure worse by more, exit 3."),
              std::string::npos)
        << outcome.text;
    EXPECT_NE(outcome.text.find("1 only in A, 0 only in B"), std::string::npos) << outcome.text;
    EXPECT_FALSE(Compare(RunText(a), RunText(b), 20).worseBeyondLimit) << "within a 20 % limit";
    EXPECT_FALSE(Compare(RunText(b), RunText(a), 5).worseBeyondLimit) << "faster is not worse";
}

// A row of 12 turns of 6 frames whose machine state changes from turn to turn by +-10 % and touches
// ROVA and lean alike; `machine` scales both, `rovaScale` ROVA alone.
Json TurnRowJsonOf(unsigned threads, double machine, double rovaScale, unsigned seed, bool withLean) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> state(0, 0.1), noise(0, 0.02);
    Json subjects = Json::object();
    std::vector<double> states;
    for (int turn = 0; turn < 12; ++turn)
        states.push_back(machine * (1 + state(random)));
    for (const char* name : {"rova", "lean"}) {
        const double scale = std::string(name) == "rova" ? 10 * rovaScale : 11;
        Json frame = Json::array(), record = Json::array(), execute = Json::array(), present = Json::array();
        for (int k = 0; k < 72; ++k) {
            const double f = scale * states[k / 6] * (1 + noise(random));
            frame.push_back(f);
            record.push_back(f * 0.5);
            execute.push_back(0.5);
            present.push_back(f * 0.4);
        }
        subjects[name] = Json{
            {"samples",
             {{"frame_ms", frame}, {"record_ms", record}, {"execute_ms", execute}, {"present_ms", present}}}};
        if (!withLean)
            break;
    }
    Json row = RowJsonOf(64, threads, 10, seed);
    row["subjects"] = subjects;
    row["turn_frames"] = 6;
    return row;
}

TEST(CompareTest, TurnsAreTheDrawsAndLeanTakesTheMachinesChangeOut) {
    struct Case {
        const char* what;
        double machineB, rovaB;
        bool withLean;
        unsigned marked;
    } cases[] = {
        {"the same runs again, by turns", 1, 1, false,
         0}, // frame by frame, the turns' states would mark them
        {"the same runs again, with lean", 1, 1, true, 0},
        {"a machine 15 % slower in B, with lean", 1.15, 1, true, 0},
        {"a machine 30 % slower in B, alone", 1.3, 1, false, 6},
        {"ROVA 10 % slower in B, with lean", 1, 1.1, true, 6},
        {"ROVA 10 % slower on a 15 % faster machine", 0.85, 1.1, true, 6},
    };
    for (const Case& c : cases) {
        std::vector<Json> a, b;
        for (unsigned t = 1; t <= 6; ++t) {
            a.push_back(TurnRowJsonOf(t, 1, 1, t, c.withLean));
            b.push_back(TurnRowJsonOf(t, c.machineB, c.rovaB, 40 + t, c.withLean));
        }
        const CompareOutcome outcome = Compare(RunText(a), RunText(b), 5);
        EXPECT_EQ(outcome.changedRows, c.marked) << c.what << "\n" << outcome.text;
        EXPECT_EQ(outcome.worseBeyondLimit, c.marked > 0) << c.what;
    }
}

TEST(CompareTest, DifferentMachinesAndPartialRunsAreSaid) {
    const std::vector<Json> rows{RowJsonOf(64, 1, 10, 1)};
    // A Direct3D adapter on Windows: a LUID, and neither a Vulkan API version nor a UUID.
    Json adapter = Json::parse(RunText(rows));
    adapter["devices"]["rova"] = {{"name", "GPU"},   {"driver_name", ""},          {"driver_info", "31.0"},
                                  {"uuid", nullptr}, {"luid", "0a00000000000000"}, {"api_version", nullptr}};
    const CompareOutcome adapters = Compare(adapter.dump(), adapter.dump());
    EXPECT_NE(adapters.text.find("GPU ( 31.0, driver version unknown, LUID 0a00000000000000)"),
              std::string::npos)
        << adapters.text;
    const CompareOutcome machines = Compare(RunText(rows), RunText(rows, "Other CPU"));
    EXPECT_NE(machines.text.find("A and B ran on different machines or devices"), std::string::npos);
    Json held = Json::parse(RunText(rows)), allowed = held;
    held["run"]["cpu_idle"] = "held";
    allowed["run"]["cpu_idle"] = "allowed";
    EXPECT_EQ(Compare(held.dump(), held.dump()).text.find("differ in idle CPUs"), std::string::npos);
    EXPECT_NE(
        Compare(held.dump(), allowed.dump()).text.find("A and B differ in idle CPUs (A: held; B: allowed)"),
        std::string::npos);
    const CompareOutcome partial = Compare(RunText(rows), RunText(rows, "Test CPU", true));
    EXPECT_NE(partial.text.find("B is partial: its run was stopped (Ctrl-C or a signal) after 1 rows"),
              std::string::npos)
        << partial.text;
}

TEST(CompareTest, RefusesWhatItCannotCompareWithItsReason) {
    const std::string run = RunText({RowJsonOf(64, 1, 10, 1)});
    Json infinite = RowJsonOf(64, 1, 10, 1), negative = infinite, unnamed = infinite;
    std::string infiniteText = RunText({infinite});
    infiniteText.replace(infiniteText.find("\"frame_ms\":[") + 12, 0, "1e999,");
    negative["allocations_per_frame"] = -2;
    unnamed.erase("mode");
    Json old = Json::parse(run);
    old.erase("format");
    Json otherVersion = Json::parse(run);
    otherVersion["format_version"] = 1;
    Json numberFormat = Json::parse(run);
    numberFormat["format"] = 7;
    struct Case {
        std::string b, reason;
    } cases[] = {
        {"{\"rows\": [", "b.json ends before its JSON does (after 10 bytes): the file is incomplete"},
        {run.substr(0, run.size() / 2), "b.json ends before its JSON does"},
        {"{\"rows\": ]}", "b.json is not valid JSON (at byte 10)"},
        {old.dump(), "b.json is not the JSON of a rova-bench sweep"},
        {otherVersion.dump(), "b.json is a rova-bench sweep of another format (version 1"},
        {numberFormat.dump(), "b.json holds a field of the wrong kind"},
        {RunText({unnamed}), "b.json, row 1 has no mode"},
        {infiniteText, "b.json, row 1 (null 64 Deferred 1 UpdateSubresource), field subjects holds 1e999, "
                       "which is not a finite"},
        {RunText({negative}), "holds -2, which is not a finite, non-negative figure"},
        {RunText({RowJsonOf(128, 1, 10, 1)}), "a.json and b.json have no row in common"},
    };
    for (const Case& c : cases) {
        CompareOutcome outcome;
        std::string error;
        EXPECT_FALSE(CompareRunTexts(run, c.b, "a.json", "b.json", {}, &outcome, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Samples as a sweep writes them keep what the fastest row needs: a frame of the null device (0.44 us, 2.27 M
// fps) compared with itself shows the run's own fps, where samples to the microsecond were 0 or 0.001 ms.
TEST(CompareTest, AFileComparedWithItselfShowsTheRunsOwnFigures) {
    SweepResult result;
    unsigned n = 1;
    for (double frameSeconds : {0.44e-6, 4.6e-6, 0.25}) {
        Row row;
        row.combination = {.target = Target::Null,
                           .n = n++,
                           .mode = Mode::Immediate,
                           .threads = 0,
                           .method = Method::UpdateSubresource,
                           .burn = false};
        row.subjects.resize(1);
        row.turnFrames = 4;
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> scatter(0.9, 1.1);
        for (int k = 0; k < 48; ++k) {
            FrameSample sample;
            sample.frame = frameSeconds * scatter(random);
            sample.phases.record = sample.frame * 0.6;
            row.subjects[0].samples.push_back(sample);
        }
        Summarize(row.subjects[0].samples, row.combination.Draws(), row.turnFrames, &row.subjects[0]);
        result.rows.push_back(row);
    }
    const std::string json = JsonText(result, {});
    const CompareOutcome outcome = Compare(json, json);
    for (const Row& row : result.rows) {
        const std::string fps = FormatRate(row.Rova().fps.value); // as the sweep's table shows it
        EXPECT_NE(outcome.text.find(" " + fps + " " + std::string(8 - fps.size(), ' ') + fps + "    1.00 "),
                  std::string::npos)
            << fps << "\n"
            << outcome.text;
    }
    EXPECT_EQ(outcome.changedRows, 0u);
}

// A hostile file is refused in one line naming the row or field: nesting past the limit while it is read
// (no value that deep is built, so none is copied or destroyed by recursion), and every count a whole
// number in range rather than cast (1e300 is no N 0, 4294967298 no N 2, 1.5 no N 1, 2^40 threads no 0).
TEST(CompareTest, RefusesHostileFilesNamingTheRowOrField) {
    const std::string run = RunText({RowJsonOf(64, 1, 10, 1)});
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto objects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += "{\"a\":";
        return text + "1" + std::string(depth, '}');
    };
    auto inserted = [&](const std::string& after, const std::string& text) {
        std::string document = run;
        document.insert(document.find(after) + after.size(), text);
        return document;
    };
    auto with = [&](const char* field, const Json& value) {
        Json row = RowJsonOf(64, 1, 10, 1);
        row[field] = value;
        return RunText({row});
    };
    const std::string deep = "arrays or objects nested deeper than 16 levels (a sweep's JSON has 7)";
    const std::string row = "b.json, row null       64 Deferred   1 UpdateSubresource off  has ";
    struct Case {
        std::string b, reason;
    } cases[] = {
        {inserted("\"frame_ms\":[", nested(80000) + ","),
         "b.json, row 1 (null 64 Deferred 1 UpdateSubresource), field subjects: " + deep},
        {inserted("\"machine\":{", "\"x\":" + nested(80000) + ","), "b.json, the field machine: " + deep},
        {inserted("\"machine\":{", "\"x\":" + objects(20) + ","), "b.json, the field machine: " + deep},
        {nested(1000000), "b.json, the document: " + deep},
        {with("n", 1e300), "b.json, row 1 has n 1e+300, which is not a whole number from 1 to 256"},
        {with("n", 4294967298ull),
         "b.json, row 1 has n 4294967298, which is not a whole number from 1 to 256"},
        {with("n", 1.5), "b.json, row 1 has n 1.5, which is not a whole number from 1 to 256"},
        {with("n", 0), "b.json, row 1 has n 0, which is not a whole number from 1 to 256"},
        {with("threads", 1ull << 40),
         "b.json, row 1 has threads 1099511627776, which is not a whole number from 1 to 256"},
        {with("threads", -1), "b.json, row 1 has threads -1, which is not a whole number from 1 to 256"},
        {with("turn_frames", 1000001),
         row + "turn_frames 1000001, which is not a whole number from 0 to 1000000"},
        {with("turn_frames", 2.5), row + "turn_frames 2.5, which is not a whole number from 0 to 1000000"},
    };
    for (const Case& c : cases) {
        CompareOutcome outcome;
        std::string error;
        EXPECT_FALSE(CompareRunTexts(run, c.b, "a.json", "b.json", {}, &outcome, &error)) << c.reason;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    Json version = Json::parse(run);
    version["format_version"] = kJsonFormatVersion + 0.5;
    CompareOutcome outcome;
    std::string error;
    EXPECT_FALSE(CompareRunTexts(run, version.dump(), "a.json", "b.json", {}, &outcome, &error));
    EXPECT_NE(error.find("b.json is a rova-bench sweep of another format"), std::string::npos) << error;
}

// A FIFO would block a reader for ever: only regular files are read.
TEST(CompareTest, ReadsRegularFilesOnly) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rova-compare-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "a.json").string(), fifo = (dir / "fifo").string();
    std::ofstream(file) << RunText({RowJsonOf(64, 1, 10, 1)});
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string b, reason;
    } cases[] = {{fifo, "not a regular file"},
                 {dir.string(), "not a regular file"},
                 {(dir / "missing.json").string(), "No such file or directory"}};
    for (const Case& c : cases) {
        CompareOutcome outcome;
        std::string error;
        EXPECT_FALSE(CompareRunFiles(file, c.b, {}, &outcome, &error));
        EXPECT_NE(error.find("cannot read " + c.b + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    CompareOutcome outcome;
    std::string error;
    EXPECT_TRUE(CompareRunFiles(file, file, {}, &outcome, &error)) << error;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace rova::bench
