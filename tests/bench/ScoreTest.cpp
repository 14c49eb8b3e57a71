// The score: the bisection for the API overhead figure (against frame rates of a known model, so the
// right N is known), the figures it takes from the rows, and what it prints and writes.
#include "judge/Score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace rova::bench {
namespace {

// A subject whose fps at N is k / N², measured with an interval of +-halfWidth around it.
Probe Modelled(double k, double halfWidth, unsigned n) {
    const double fps = k / (static_cast<double>(n) * n);
    return {n, {fps, fps * (1 - halfWidth), fps * (1 + halfWidth)}, 30, RowStatus::Precise, false};
}

struct Counted {
    std::vector<unsigned> measured;
    MeasureProbe Of(double k, double halfWidth) {
        return [this, k, halfWidth](unsigned n) -> std::optional<Probe> {
            measured.push_back(n);
            return Modelled(k, halfWidth, n);
        };
    }
};

TEST(BisectTest, FindsTheLargestNWhoseIntervalHolds30Fps) {
    struct Case {
        const char* what;
        double k, halfWidth;
        std::vector<unsigned> sweepN; // the rows the sweep already has
        SearchOutcome outcome;
        unsigned held, fell;
        std::size_t mostMeasured;
    } cases[] = {
        // 30 fps at N = 150; the low end at 30 where 150² x 0.98 / N² = 1: N = 148.49.
        {"from nothing", 30.0 * 150 * 150, 0.02, {}, SearchOutcome::Found, 148, 149, 10},
        {"from the sweep's rows",
         30.0 * 150 * 150,
         0.02,
         {16, 64, 128, 256},
         SearchOutcome::Found,
         148,
         149,
         7},
        // A wide interval holds only where even its low end is at 30: N = 150 x sqrt(0.5) = 106.07.
        {"a wide interval", 30.0 * 150 * 150, 0.5, {}, SearchOutcome::Found, 106, 107, 10},
        // Up from N = 256 by doubling, to 1024: 1,048,576 draws a frame.
        {"fast everywhere", 40.0 * 1024 * 1024, 0.02, {}, SearchOutcome::HeldAtLargest, 1024, 0, 3},
        {"fast, known from the sweep",
         40.0 * 1024 * 1024,
         0.02,
         {256},
         SearchOutcome::HeldAtLargest,
         1024,
         0,
         2},
        // A desktop GPU: 30 fps up to N = 600 x sqrt(0.98) = 593.97, beyond what N = 256 can show.
        {"a fast device", 30.0 * 600 * 600, 0.02, {16, 64, 128, 256}, SearchOutcome::Found, 593, 594, 11},
        // A slow device never pays for a frame above twice the largest N held.
        {"slow, from the sweep's small rows", 30.0 * 40 * 40, 0.02, {5}, SearchOutcome::Found, 39, 40, 10},
        {"slow everywhere", 20.0, 0.02, {}, SearchOutcome::FellAtSmallest, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OverheadSearch search;
        for (unsigned n : c.sweepN) {
            search.probes.push_back(Modelled(c.k, c.halfWidth, n));
            search.probes.back().fromSweep = true;
        }
        Counted counted;
        Bisect(&search, counted.Of(c.k, c.halfWidth));
        EXPECT_EQ(search.outcome, c.outcome);
        EXPECT_EQ(search.held, c.held);
        EXPECT_EQ(search.fell, c.fell);
        EXPECT_LE(counted.measured.size(), c.mostMeasured);
        for (unsigned n : counted.measured)
            EXPECT_EQ(std::count(c.sweepN.begin(), c.sweepN.end(), n), 0) << "N=" << n << " measured again";
        if (c.held > 0) {
            ASSERT_TRUE(search.At(c.held) && search.At(c.held)->Held());
        }
        for (unsigned n : counted.measured)
            EXPECT_LE(n, std::max(2 * c.held, kFirstSearchedN)) << "measured beyond the doubling";
        if (c.fell > 0) {
            ASSERT_TRUE(search.At(c.fell) && !search.At(c.fell)->Held());
        }
    }
}

TEST(BisectTest, StopsWhereTheMeasuringStops) {
    OverheadSearch search;
    int calls = 0;
    Bisect(&search, [&](unsigned n) -> std::optional<Probe> {
        if (++calls == 3)
            return std::nullopt;
        return Modelled(30.0 * 150 * 150, 0.02, n);
    });
    EXPECT_EQ(search.outcome, SearchOutcome::Interrupted);
    EXPECT_EQ(search.probes.size(), 2u);
    EXPECT_EQ(search.held, 0u);
}

bool SameCombination(const Combination& a, const Combination& b) {
    return a.target == b.target && a.n == b.n && a.mode == b.mode && a.threads == b.threads &&
           a.method == b.method && a.burn == b.burn;
}

// A row of ROVA at `fps` (a few frames around it) and lean, with ROVA / lean set by hand.
Row MakeRow(Target target, unsigned n, Mode mode, unsigned threads, Method method, bool burn, double fps,
            bool lean = true) {
    Row row;
    row.combination = {.target = target,
                       .n = n,
                       .mode = mode,
                       .threads = mode == Mode::Immediate ? 0 : threads,
                       .method = method,
                       .burn = burn};
    row.status = RowStatus::Precise;
    SubjectResult rova;
    rova.fps = {fps, fps * 0.97, fps * 1.03};
    for (double f : {0.98, 1.0, 1.02, 0.99, 1.01, 1.0})
        rova.samples.push_back({1 / (fps * f), {}});
    row.subjects.push_back(rova);
    if (lean) {
        SubjectResult raw;
        raw.kind = SubjectKind::Lean;
        raw.fps = {fps * 1.1, fps * 1.05, fps * 1.15};
        raw.fpsRatio = {0.91, 0.88, 0.94};
        row.subjects.push_back(raw);
    }
    return row;
}

TEST(ScoreFromRowsTest, TakesTheBestOfEachModeAtTheLargestNWithoutBurnCpu) {
    SweepResult result;
    const Target off = Target::Offscreen;
    for (unsigned n : {64u, 256u}) {
        const double scale = n == 64 ? 10 : 1;
        result.rows.push_back(
            MakeRow(off, n, Mode::Immediate, 0, Method::UpdateSubresource, false, 9 * scale));
        result.rows.push_back(MakeRow(off, n, Mode::Immediate, 0, Method::MapUnmap, false, 10 * scale));
        result.rows.push_back(
            MakeRow(off, n, Mode::Deferred, 1, Method::UpdateSubresource, false, 8 * scale));
        result.rows.push_back(
            MakeRow(off, n, Mode::Deferred, 4, Method::UpdateSubresource, false, 12 * scale));
        result.rows.push_back(MakeRow(off, n, Mode::Deferred, 4, Method::MapUnmap, false, 11 * scale));
    }
    result.rows.push_back(
        MakeRow(off, 256, Mode::Deferred, 8, Method::MapUnmap, true, 99)); // Burn CPU: not scored
    result.rows.push_back(
        MakeRow(Target::Null, 16, Mode::Immediate, 0, Method::UpdateSubresource, false, 500, false));
    const Score score = ScoreFromRows(result);
    ASSERT_EQ(score.targets.size(), 2u);
    const TargetScore& t = score.targets[0];
    EXPECT_EQ(t.n, 256u);
    ASSERT_TRUE(t.immediate.measured && t.deferred.measured);
    EXPECT_EQ(t.immediate.combination.method, Method::MapUnmap);
    EXPECT_EQ(t.deferred.combination.threads, 4u);
    EXPECT_EQ(t.deferred.combination.method, Method::UpdateSubresource);
    EXPECT_DOUBLE_EQ(t.immediate.drawsPerSecond.value, 10.0 * 65536);
    EXPECT_DOUBLE_EQ(t.immediate.drawsPerSecond.low, 10.0 * 0.97 * 65536);
    EXPECT_DOUBLE_EQ(t.deferred.overLean.value, 0.91);
    // Paired rows planned from the fastest Deferred row, never across methods; measured later.
    const Combination immediateAtItsMethod{.target = off,
                                           .n = 256,
                                           .mode = Mode::Immediate,
                                           .threads = 0,
                                           .method = Method::UpdateSubresource,
                                           .burn = false};
    const Combination deferredT4{.target = off,
                                 .n = 256,
                                 .mode = Mode::Deferred,
                                 .threads = 4,
                                 .method = Method::UpdateSubresource,
                                 .burn = false};
    ASSERT_TRUE(t.speedUp.planned);
    EXPECT_FALSE(t.speedUp.measured);
    EXPECT_TRUE(SameCombination(t.speedUp.first, immediateAtItsMethod));
    EXPECT_TRUE(SameCombination(t.speedUp.second, deferredT4));
    ASSERT_TRUE(t.nullSpeedUp.planned);
    EXPECT_EQ(t.nullSpeedUp.first.target, Target::Null);
    EXPECT_EQ(t.nullSpeedUp.second.target, Target::Null);
    EXPECT_EQ(t.nullSpeedUp.second.threads, 4u);
    ASSERT_TRUE(t.mapOverUpdate.planned);
    EXPECT_EQ(t.mapOverUpdate.first.mode, Mode::Immediate);
    EXPECT_EQ(t.mapOverUpdate.first.method, Method::UpdateSubresource);
    EXPECT_EQ(t.mapOverUpdate.second.method, Method::MapUnmap);
    // Immediate at its method, Deferred at its T and method, lean; each seeded with its own rows only.
    ASSERT_EQ(t.searches.size(), 3u);
    EXPECT_EQ(t.searches[0].settings.method, Method::MapUnmap);
    EXPECT_EQ(t.searches[1].settings.threads, 4u);
    EXPECT_EQ(t.searches[2].subject, SubjectKind::Lean);
    for (const OverheadSearch& search : t.searches) {
        ASSERT_EQ(search.probes.size(), 2u);
        EXPECT_TRUE(search.probes[0].fromSweep);
        EXPECT_EQ(search.probes[0].n, 64u);
        EXPECT_EQ(search.probes[1].n, 256u);
    }
    EXPECT_DOUBLE_EQ(t.searches[0].probes[1].fps.value, 10);
    EXPECT_DOUBLE_EQ(t.searches[1].probes[1].fps.value, 12);
    EXPECT_DOUBLE_EQ(t.searches[2].probes[1].fps.value, 9 * 1.1) << "lean of the first row at N = 256";
    // The null device's rows: Immediate alone, no lean.
    const TargetScore& null = score.targets[1];
    EXPECT_FALSE(null.deferred.measured);
    EXPECT_FALSE(null.speedUp.planned) << "no Deferred row";
    EXPECT_FALSE(null.nullSpeedUp.planned);
    EXPECT_FALSE(null.mapOverUpdate.planned) << "one method only";
    ASSERT_EQ(null.searches.size(), 1u);
    EXPECT_EQ(null.searches[0].subject, SubjectKind::Rova);
}

TEST(ScoreTextTest, SaysWhatHeldAndFitsAPaste) {
    SweepResult result;
    result.run.version = "1.0.0";
    result.machine.cpu = "AMD EPYC";
    result.machine.cores = 15;
    result.rows = {MakeRow(Target::Offscreen, 256, Mode::Immediate, 0, Method::UpdateSubresource, false, 10),
                   MakeRow(Target::Offscreen, 256, Mode::Deferred, 8, Method::MapUnmap, false, 11)};
    Score score = ScoreFromRows(result);
    ASSERT_EQ(score.targets.size(), 1u);
    std::vector<OverheadSearch>& searches = score.targets[0].searches;
    ASSERT_EQ(searches.size(), 3u);
    Bisect(&searches[0], [](unsigned n) { return std::optional(Modelled(30.0 * 150 * 150, 0.02, n)); });
    Bisect(&searches[1], [](unsigned n) { return std::optional(Modelled(10.0, 0.02, n)); });
    searches[2].probes.clear();
    Bisect(&searches[2], [](unsigned n) { return std::optional(Modelled(40.0 * 1024 * 1024, 0.02, n)); });
    const std::string text = ScoreText(score, result);
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 120u) << line;
    EXPECT_EQ(text.rfind("Score: ROVA 1.0.0 on the null device; AMD EPYC", 0), 0u) << text;
    EXPECT_NE(text.find("30 fps up to N = 148 (30."), std::string::npos) << text;
    EXPECT_NE(text.find("; not at 149 (30.4 fps [29.8, 31.0])"), std::string::npos)
        << "the next N with its interval: " << text;
    EXPECT_NE(text.find("none: below 30 fps even at N = 1"), std::string::npos) << text;
    EXPECT_NE(text.find("30 fps holds even at N = 1024, the largest: 40.0 fps [39.2, 40.8], 41.9 M draws/s"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("What threads buy: Deferred T=8 over Immediate, Map/Unmap"), std::string::npos)
        << text;
    EXPECT_NE(text.find("raw Vulkan, same frames"), std::string::npos) << "the lean rung in plain words";
    const nlohmann::ordered_json json = ScoreJson(score, result);
    EXPECT_EQ(json["valid"], true);
    const auto& overhead = json["targets"][0]["api_overhead"];
    ASSERT_EQ(overhead.size(), 3u);
    EXPECT_EQ(overhead[0]["outcome"], "found");
    EXPECT_EQ(overhead[0]["held_n"], 148);
    EXPECT_EQ(overhead[0]["not_held"]["n"], 149);
    EXPECT_NEAR(overhead[0]["draws_per_second"]["median"].get<double>(), 30.0 * 150 * 150, 1);
    EXPECT_EQ(overhead[1]["outcome"], "not held at the smallest N");
    EXPECT_TRUE(overhead[1]["held_n"].is_null());
    EXPECT_TRUE(overhead[1]["draws_per_second"].is_null()) << "no figure is made up";
    EXPECT_EQ(overhead[2]["outcome"], "held at the largest N");
    EXPECT_EQ(overhead[2]["subject"], "lean");
    EXPECT_EQ(json["targets"][0]["deferred"]["threads"], 8);
}

// The peak is the most draws per second among the N that hold, wherever it lies below the threshold; it is
// never below any probe that holds.
TEST(PeakTest, TheMostDrawsPerSecondAmongTheNThatHold) {
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, double>> probes; // N, fps; the interval +-2 %
        unsigned peak;                                   // 0: none
    } cases[] = {
        {"below the threshold", {{64, 234}, {128, 58.6}, {159, 31.6}, {160, 29.0}}, 128},
        {"at the threshold", {{64, 100}, {128, 40}, {150, 31}, {151, 29}}, 150},
        {"the last one held, not the first", {{512, 40}, {1024, 31}}, 1024},
        {"none held", {{1, 29}, {256, 2}}, 0},
        {"an interval that straddles 30 is not held", {{100, 31}, {200, 30.2}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OverheadSearch search;
        for (const auto& [n, fps] : c.probes)
            search.probes.push_back({n, {fps, fps * 0.98, fps * 1.02}, 30, RowStatus::Precise, false});
        const Probe* peak = search.Peak();
        ASSERT_EQ(peak != nullptr, c.peak > 0);
        if (peak == nullptr)
            continue;
        EXPECT_EQ(peak->n, c.peak);
        for (const Probe& p : search.probes)
            if (p.Held()) {
                EXPECT_GE(peak->DrawsPerSecond().value, p.DrawsPerSecond().value) << "N=" << p.n;
            }
    }
}

// A pair's row as the sweep gives it: the second subject with its fps over the first's.
Row PairRow(const Combination& first, double ratio, double firstShare, double secondShare) {
    Row row;
    row.combination = first;
    row.status = RowStatus::Precise;
    for (double share : {firstShare, secondShare}) {
        SubjectResult s;
        s.fps = {10, 9, 11};
        s.cpuShare = share;
        row.subjects.push_back(s);
    }
    row.subjects[1].fpsRatio = {ratio, ratio * 0.98, ratio * 1.02};
    return row;
}

// The paired rows first, then the searches, then the null device (one change of runner); what each pair
// measured lands in the score with its verdicts; Ctrl-C leaves the rest unmeasured.
TEST(MeasureScoreTest, PairsOnTheTargetThenSearchesThenTheNullDevice) {
    SweepResult result;
    const Target off = Target::Offscreen;
    for (Method method : {Method::UpdateSubresource, Method::MapUnmap}) {
        result.rows.push_back(MakeRow(off, 256, Mode::Immediate, 0, method, false, 5));
        result.rows.push_back(
            MakeRow(off, 256, Mode::Deferred, 8, method, false, method == Method::MapUnmap ? 7 : 6));
    }
    for (int stopAt : {0, 2}) {
        SCOPED_TRACE(stopAt);
        Score score = ScoreFromRows(result);
        std::vector<std::string> calls;
        Measurements measure;
        measure.pair = [&](const Combination& a, const Combination& b, Row* row, std::string* error) {
            calls.push_back(std::string("pair ") + TargetName(a.target) +
                            (a.method != b.method ? " methods" : ""));
            if (static_cast<int>(calls.size()) == stopAt) {
                error->clear();
                return false;
            }
            *row = a.target == Target::Null ? PairRow(a, 4.1, 0.97, 0.95) : PairRow(a, 1.02, 0.3, 0.2);
            return true;
        };
        measure.alone = [&](const Combination& c, SubjectKind, Row* row, std::string*) {
            calls.push_back(std::string("probe ") + TargetName(c.target));
            *row = Row{};
            row->subjects.push_back({});
            const double fps = 20.0 * 256 * 256 / (static_cast<double>(c.n) * c.n);
            row->subjects[0].fps = {fps, fps * 0.98, fps * 1.02};
            return true;
        };
        std::string error;
        ASSERT_TRUE(MeasureScore(&score, measure, nullptr, &error)) << error;
        const TargetScore& t = score.targets[0];
        if (stopAt == 2) {
            EXPECT_TRUE(t.speedUp.measured);
            EXPECT_FALSE(t.mapOverUpdate.measured);
            EXPECT_FALSE(t.nullSpeedUp.measured);
            EXPECT_EQ(t.searches[0].outcome, SearchOutcome::Interrupted);
            EXPECT_EQ(calls.size(), 2u) << "nothing measured after Ctrl-C";
            continue;
        }
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[0], "pair offscreen");
        EXPECT_EQ(calls[1], "pair offscreen methods");
        EXPECT_EQ(calls.back(), "pair null");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "probe offscreen"),
                  static_cast<long>(calls.size()) - 3);
        EXPECT_EQ(t.speedUp.second.method, Method::UpdateSubresource)
            << "the program's, not the faster row's";
        EXPECT_EQ(t.speedUp.first.method, Method::UpdateSubresource);
        EXPECT_DOUBLE_EQ(t.speedUp.ratio.value, 1.02);
        EXPECT_EQ(BoundOf(t.speedUp.firstCpuShare, t.speedUp.firstDeviceShare), Bound::Device);
        EXPECT_DOUBLE_EQ(t.nullSpeedUp.ratio.value, 4.1);
        EXPECT_EQ(BoundOf(t.nullSpeedUp.secondCpuShare, t.nullSpeedUp.secondDeviceShare), Bound::Cpu);
        const std::string text = ScoreText(score, result);
        EXPECT_NE(text.find("on this device, end to end       1.02 x [1.00, 1.04]   Immediate device-bound, "
                            "Deferred device-bound"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("CPU work alone (null device)     4.10 x [4.02, 4.18]   Immediate CPU-bound"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("A user of this device gets the first figure"), std::string::npos) << text;
        const nlohmann::ordered_json json = ScoreJson(score, result)["targets"][0];
        EXPECT_EQ(json["deferred_speed_up"]["second"]["threads"], 8);
        EXPECT_EQ(json["deferred_speed_up"]["first"]["bound"], "device-bound");
        EXPECT_EQ(json["null_device_speed_up"]["target"], "null");
        EXPECT_NEAR(json["null_device_speed_up"]["ratio"]["median"].get<double>(), 4.1, 1e-9);
        EXPECT_EQ(json["map_unmap_over_update_subresource"]["second"]["method"], "Map/Unmap");
        EXPECT_TRUE(json["user_gets"].is_string());
    }
}

// A score only when it is one: each reason on the first line, and in the JSON.
TEST(ValidityTest, PartialQuickNoisyAndWineSaySoFirst) {
    struct Case {
        const char* what;
        bool partial;
        const char* argument;
        const char* noise;
        const char* os;
        const char* firstLine;
    } cases[] = {
        {"valid", false, "--score", "", "Debian", "Score: ROVA 1.0.0 on "},
        {"partial", true, "--score", "", "Debian", "Score: not a valid score: partial run"},
        {"quick", false, "--quick", "", "Debian", "Score: not a valid score: --quick"},
        {"noisy", false, "--score", "the load average is 34.0 on 15 hardware threads", "Debian",
         "Score: not a valid score: noisy: the load average is 34.0 on 15 hardware threads"},
        {"wine", false, "--score", "", "Windows 10.0.19045 x86_64 (Wine 8.0 on Linux 6.1)",
         "Score: not a valid score: run under Wine"},
        {"two reasons", true, "--quick", "", "Debian", "Score: not a valid score: partial run; --quick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SweepResult result;
        result.run.version = "1.0.0";
        result.run.commandLine = {"rova-bench", c.argument};
        result.partial = c.partial;
        result.noise.verdict = *c.noise ? std::string("this machine is too noisy: ") + c.noise : "";
        result.noise.reasons = c.noise;
        result.machine.os = c.os;
        result.hasRovaDevice = true;
        result.rovaDevice.name = "NVIDIA GeForce GTX 470";
        result.rovaDevice.type = "discrete GPU";
        const std::string text = ScoreText(Score{}, result);
        EXPECT_EQ(text.substr(0, text.find('\n')).rfind(c.firstLine, 0), 0u) << text;
        const nlohmann::ordered_json json = ScoreJson(Score{}, result);
        EXPECT_EQ(json["valid"], std::string(c.what) == "valid");
        EXPECT_EQ(json["not_valid_because"].size(), NotValidBecause(result).size());
        const bool wine = std::string(c.what) == "wine";
        EXPECT_EQ(
            text.find("Wine's Direct3D 11 (\"NVIDIA GeForce GTX 470\" is the adapter name Wine gives") !=
                std::string::npos,
            wine)
            << text;
    }
}

// The sentence follows what bounds the device's Immediate frames; the null device's own score says it is the
// CPU work alone.
TEST(WhatAUserGetsTest, FollowsWhatBoundsTheFrame) {
    const struct {
        Target target;
        double share;
        const char* says;
    } cases[] = {
        {Target::Offscreen, 0.3, "wait for the device"},
        {Target::Offscreen, 0.95, "CPU-bound, so what the threads save"},
        {Target::Window, 0.7, "between 1 and the null device's figure"},
        {Target::Null, 0.99, "The null device draws nothing"},
    };
    for (const auto& c : cases) {
        TargetScore t;
        t.target = c.target;
        t.speedUp.planned = t.speedUp.measured = true;
        t.speedUp.firstCpuShare = c.share;
        EXPECT_NE(WhatAUserGets(t).find(c.says), std::string::npos) << WhatAUserGets(t);
    }
    EXPECT_EQ(WhatAUserGets(TargetScore{}), "") << "nothing measured, nothing said";
}

} // namespace
} // namespace rova::bench
