// The plot of a default-shaped sweep: one panel per question with its titles, round ticks, series that
// never look alike, a legend entry per series that stays inside the picture; and rsvg-convert renders it.
// With traced rows, one frame's timeline per T = 1 and largest T, every lane labelled.
#include "report/Plot.h"
#include "judge/Score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace rova::bench {
namespace {

namespace fs = std::filesystem;

SubjectResult Subject(SubjectKind kind, double fps) {
    SubjectResult s;
    s.kind = kind;
    s.fps = {fps, fps * 0.96, fps * 1.05};
    s.recordMs = {1000 / fps / 2, 1000 / fps / 2.1, 1000 / fps / 1.9};
    s.fpsRatio = {1.02, 0.97, 1.08};
    for (int i = 0; i < 30; ++i)
        s.samples.push_back({1 / (fps * (0.95 + 0.1 * (i % 7) / 6.0)), {}});
    return s;
}

// The rows of the default sweep, fps falling with N², with the subjects the sweep gives each row.
SweepResult DefaultShapedSweep() {
    SweepResult result;
    result.run.version = "1.0.0";
    result.machine.cores = 15;
    std::set<std::pair<unsigned, bool>> ladder;
    std::set<std::tuple<unsigned, bool, unsigned>> mirrored;
    for (unsigned n : {16u, 64u, 128u, 256u})
        for (bool burn : n == 128 ? std::vector<bool>{false, true} : std::vector<bool>{false})
            for (Method method : {Method::UpdateSubresource, Method::MapUnmap})
                for (unsigned t : {0u, 1u, 2u, 4u, 8u}) {
                    Row row;
                    const Mode mode = t == 0 ? Mode::Immediate : Mode::Deferred;
                    row.combination = {.target = Target::Offscreen,
                                       .n = n,
                                       .mode = mode,
                                       .threads = t,
                                       .method = method,
                                       .burn = burn};
                    const double fps = 600000.0 / (n * n + 400) * (burn ? 0.5 : 1) * (1 + 0.03 * t);
                    row.subjects = {Subject(SubjectKind::Rova, fps), Subject(SubjectKind::Lean, fps * 0.98)};
                    if (ladder.insert({n, burn}).second) {
                        row.subjects.push_back(Subject(SubjectKind::Push, fps));
                        row.subjects.push_back(Subject(SubjectKind::Instanced, fps * 1.8));
                    }
                    if (t > 0 && mirrored.insert({n, burn, t}).second)
                        row.subjects.push_back(Subject(SubjectKind::Mirror, fps));
                    result.rows.push_back(row);
                }
    return result;
}

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text; // of a <text>
};

// The start tags of the document, each with the panel it lies in (-1: none).
struct Parsed {
    std::vector<Element> elements;
    std::vector<int> panelOf;
    int panels = 0;
    bool balanced = false;
};

Parsed Parse(const std::string& svg) {
    Parsed parsed;
    std::vector<std::pair<std::string, bool>> open; // name, is a panel
    int panel = -1;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        const std::size_t end = svg.find('>', at);
        std::string tag = svg.substr(at + 1, end - at - 1);
        if (tag[0] == '?')
            continue;
        if (tag[0] == '/') {
            if (open.empty() || open.back().first != tag.substr(1))
                return parsed;
            if (open.back().second)
                panel = -1;
            open.pop_back();
            continue;
        }
        Element e;
        e.name = tag.substr(0, tag.find_first_of(" /"));
        for (std::size_t eq = tag.find("=\""); eq != std::string::npos; eq = tag.find("=\"", eq + 2)) {
            const std::size_t start = tag.rfind(' ', eq) + 1;
            e.attributes[tag.substr(start, eq - start)] = tag.substr(eq + 2, tag.find('"', eq + 2) - eq - 2);
        }
        if (e.name == "text")
            e.text = svg.substr(end + 1, svg.find('<', end) - end - 1);
        const auto kind = e.attributes.find("class");
        const bool isPanel = e.name == "g" && kind != e.attributes.end() && kind->second == "panel";
        if (isPanel)
            panel = parsed.panels++;
        parsed.elements.push_back(e);
        parsed.panelOf.push_back(panel);
        if (tag.back() != '/')
            open.push_back({e.name, isPanel});
    }
    parsed.balanced = open.empty();
    return parsed;
}

// At most two significant digits: 0.25, 20, 500, 7000; not 609, 0.863 or 8.14.
bool Round(const std::string& label) {
    const double value = std::stod(label);
    if (value == 0)
        return true;
    const double scaled = value / std::pow(10, std::floor(std::log10(value)) - 1);
    return std::abs(scaled - std::round(scaled)) < 1e-6;
}

class PlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        result = DefaultShapedSweep();
        score = ScoreFromRows(result);
        for (OverheadSearch& search : score.targets.at(0).searches)
            Bisect(&search, [](unsigned n) {
                const double fps = 600000.0 / (n * n + 400);
                return std::optional<Probe>(
                    {n, {fps, fps * 0.98, fps * 1.02}, 30, RowStatus::Precise, false});
            });
        svg = SvgText(result, &score);
        parsed = Parse(svg);
    }
    SweepResult result;
    Score score;
    std::string svg;
    Parsed parsed;
};

TEST_F(PlotTest, OnePanelPerQuestionWithTitledAxesAndRoundTicks) {
    ASSERT_TRUE(parsed.balanced);
    std::vector<std::string> titles;
    std::map<int, int> axisTitles;
    for (std::size_t i = 0; i < parsed.elements.size(); ++i) {
        const Element& e = parsed.elements[i];
        const std::string& kind = e.attributes.count("class") ? e.attributes.at("class") : "";
        if (kind == "panel-title")
            titles.push_back(e.text);
        if (kind == "axis-title") {
            EXPECT_FALSE(e.text.empty());
            ++axisTitles[parsed.panelOf[i]];
        }
        if (kind == "tick") {
            EXPECT_TRUE(Round(e.text)) << "tick " << e.text << " in panel " << parsed.panelOf[i];
        }
    }
    const std::vector<std::string> questions = {
        "fps against T, per N (UpdateSubresource)", "fps against T, per N (Map/Unmap)",
        "draws per second against N", "ROVA beside raw Vulkan drawing the same frames"};
    ASSERT_EQ(titles.size(), questions.size());
    for (std::size_t i = 0; i < titles.size(); ++i)
        EXPECT_NE(titles[i].find(questions[i]), std::string::npos) << titles[i];
    for (int panel = 0; panel < parsed.panels; ++panel)
        EXPECT_EQ(axisTitles[panel], 2) << "panel " << panel;
    for (const char* unit : {"frames per second", "million draws per second", "N, cubes per side",
                             "fps over raw Vulkan's, same frames"})
        EXPECT_NE(svg.find(unit), std::string::npos) << unit;
}

TEST_F(PlotTest, NoTwoSeriesOfAPanelLookAlikeAndEachHasALegendEntry) {
    std::map<int, std::set<std::pair<std::string, std::string>>> styles;
    std::map<int, std::multiset<std::string>> series, legend;
    const double width = std::stod(parsed.elements.at(0).attributes.at("width"));
    for (std::size_t i = 0; i < parsed.elements.size(); ++i) {
        const Element& e = parsed.elements[i];
        const auto kind = e.attributes.find("class");
        if (e.name != "g" || kind == e.attributes.end() || kind->second == "panel")
            continue;
        const std::pair<std::string, std::string> style{e.attributes.at("stroke"),
                                                        e.attributes.at("stroke-dasharray")};
        if (kind->second == "series") {
            EXPECT_TRUE(styles[parsed.panelOf[i]].insert(style).second)
                << "two series drawn alike in panel " << parsed.panelOf[i] << ": "
                << e.attributes.at("data-label");
            series[parsed.panelOf[i]].insert(e.attributes.at("data-label"));
        } else if (kind->second == "legend-entry") {
            legend[parsed.panelOf[i]].insert(e.attributes.at("data-label"));
            const Element& text = parsed.elements.at(i + 2);
            ASSERT_EQ(text.name, "text");
            EXPECT_LE(std::stod(text.attributes.at("x")) + 6.4 * static_cast<double>(text.text.size()), width)
                << text.text;
        }
    }
    EXPECT_EQ(series.size(), 4u);
    for (const auto& [panel, labels] : series)
        EXPECT_EQ(labels, legend[panel]) << "panel " << panel;
    // fps against T: N = 16, 64, 128, 128 with Burn CPU, 256; the interval drawn for every point.
    EXPECT_EQ(series[0].size(), 5u);
    EXPECT_GE(std::count(svg.begin(), svg.end(), 'V'), 40) << "interval bars";
    EXPECT_NE(svg.find("class=\"band\""), std::string::npos) << "bands of draws/s against N";
    EXPECT_EQ(series[2].count("API overhead: the peak draws/s where 30 fps holds"), 1u);
}

// rsvg-convert turns the picture into a PNG without a word on stderr.
void ExpectRendered(const std::string& svg) {
    const fs::path directory = fs::temp_directory_path() / ("rova-plot-" + std::to_string(getpid()));
    fs::create_directories(directory);
    std::ofstream(directory / "plot.svg") << svg;
    const std::string command = "rsvg-convert -o '" + (directory / "plot.png").string() + "' '" +
                                (directory / "plot.svg").string() + "' 2> '" +
                                (directory / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream err(directory / "err.txt");
    const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "rsvg-convert (Debian's librsvg2-bin) failed or is missing: " << errors;
    EXPECT_EQ(errors, "");
    std::ifstream png(directory / "plot.png", std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    fs::remove_all(directory);
}

TEST_F(PlotTest, RsvgConvertRendersIt) {
    ExpectRendered(svg);
}

// ROVA's traced frames of a Deferred row at T threads, as --trace records them: per frame the main
// thread's steps, the device's span, and a band on each of T workers while the main thread waits.
TraceProcess TracedRova(const Combination& c) {
    TraceProcess process{"ROVA offscreen Deferred T=" + std::to_string(c.threads) + " N=64 UpdateSubresource",
                         {{"main", {}}, {"device", {}}}};
    for (unsigned w = 0; w < c.threads; ++w)
        process.threads.push_back({"worker " + std::to_string(w), {}});
    for (std::uint32_t f = 0; f < 3; ++f) {
        const double t0 = 20000.0 * f, band = 8000.0 / c.threads;
        auto& main = process.threads[0].events;
        main.push_back({"frame", t0, 12000, f});
        main.push_back({"app", t0, 300, f});
        main.push_back({"clears", t0 + 300, 200, f});
        main.push_back({"wait", t0 + 600, band + 100, f});
        for (unsigned w = 0; w < c.threads; ++w) {
            process.threads[2 + w].events.push_back(
                {"band", t0 + 620 + 10 * w, band, f, static_cast<int>(w), 8});
            main.push_back({"execute", t0 + 800 + band + 50 * w, 40, f, static_cast<int>(w)});
        }
        main.push_back({"present", t0 + 1200 + band, 900, f});
        process.threads[1].events.push_back({"device", t0 + 1200 + band, 6000, f});
    }
    return process;
}

TEST(TimelineTest, OneFramePerRowForTOneAndTheLargestTWithEveryLaneLabelled) {
    SweepResult result;
    result.run.version = "1.0.0";
    for (unsigned t : {0u, 1u, 2u, 4u}) {
        Row row;
        row.combination = {.target = Target::Offscreen,
                           .n = 64,
                           .mode = t == 0 ? Mode::Immediate : Mode::Deferred,
                           .threads = t,
                           .method = Method::UpdateSubresource};
        row.subjects = {Subject(SubjectKind::Rova, 60), Subject(SubjectKind::Lean, 60)};
        if (t > 0)
            row.trace = {TracedRova(row.combination),
                         {"lean, row offscreen", {{"main", {{"frame", 0, 9000, 0}}}}}};
        result.rows.push_back(row);
    }
    const std::string svg = SvgText(result);
    const Parsed parsed = Parse(svg);
    ASSERT_TRUE(parsed.balanced);
    std::vector<std::string> timelines;
    std::map<std::string, std::set<std::string>> labels, spanLanes, bandLanes;
    std::string current;
    for (const Element& e : parsed.elements) {
        const auto kind = e.attributes.find("class");
        if (kind == e.attributes.end())
            continue;
        if (kind->second == "timeline")
            timelines.push_back(current = e.attributes.at("data-title"));
        else if (kind->second == "lane-label")
            EXPECT_TRUE(labels[current].insert(e.text).second) << current << ": " << e.text << " twice";
        else if (kind->second == "span") {
            spanLanes[current].insert(e.attributes.at("data-lane"));
            if (e.attributes.at("data-name") == "band")
                bandLanes[current].insert(e.attributes.at("data-lane"));
        }
    }
    const std::string one = "ROVA offscreen Deferred T=1 N=64 UpdateSubresource";
    const std::string four = "ROVA offscreen Deferred T=4 N=64 UpdateSubresource";
    EXPECT_EQ(timelines, (std::vector<std::string>{one, four})) << "T = 1 and the largest T, ROVA's only";
    EXPECT_EQ(labels[four],
              (std::set<std::string>{"main", "device", "worker 0", "worker 1", "worker 2", "worker 3"}));
    EXPECT_EQ(labels[one], (std::set<std::string>{"main", "device", "worker 0"}));
    for (const std::string& title : timelines)
        EXPECT_EQ(spanLanes[title], labels[title]) << "every lane with a span is labelled: " << title;
    EXPECT_EQ(bandLanes[four].size(), 4u) << "the four bands on four workers";
    for (const char* kind : {"band", "wait", "device", "present", "execute"})
        EXPECT_NE(svg.find("class=\"legend-entry\" data-label=\"" + std::string(kind) + "\""),
                  std::string::npos)
            << kind;
    ExpectRendered(svg);
    result.rows.erase(result.rows.begin() + 1, result.rows.end());
    EXPECT_EQ(SvgText(result).find("class=\"timeline\""), std::string::npos) << "no traced row, no timeline";
}

} // namespace
} // namespace rova::bench
