// Comparing two runs: rows matched by their settings, B / A per figure, and a mark only where a change
// is larger than the runs' own spread.
#include "Compare.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rova::bench {
namespace {

// A row as a sweep writes it; only the fields the comparison reads.
std::string RowJson(unsigned n, unsigned threads, double fps, double p10, double p90, double recordMs,
                    const char* allocations = "4") {
    std::ostringstream row;
    row << "{\"target\": \"null\", \"n\": " << n << ", \"mode\": \"Deferred\", \"threads\": " << threads
        << ", \"method\": \"UpdateSubresource\", \"burn_cpu\": false, \"rova\": {\"frames\": 10, "
           "\"fps_median\": "
        << fps << ", \"fps_p10\": " << p10 << ", \"fps_p90\": " << p90
        << ", \"draws_per_second\": 1, \"record_ms\": " << recordMs
        << ", \"execute_ms\": 0.5, \"present_ms\": 1}, \"reference\": null, \"allocations_per_frame\": "
        << allocations << "}";
    return row.str();
}

std::string RunJson(const std::vector<std::string>& rows) {
    std::string text = "{\"machine\": {\"cpu\": \"Test CPU\", \"hardware_threads\": 8}, \"rows\": [";
    for (std::size_t i = 0; i < rows.size(); ++i)
        text += (i ? ", " : "") + rows[i];
    return text + "], \"goals\": []}";
}

// The table line of the row with N = n and T = threads.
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

TEST(CompareTest, MarksOnlyChangesBeyondTheSpread) {
    const std::string a = RunJson({RowJson(64, 1, 100, 90, 110, 10), RowJson(64, 2, 100, 90, 110, 10),
                                   RowJson(64, 4, 100, 95, 105, 10), RowJson(128, 1, 50, 45, 55, 20)});
    const std::string b = RunJson({RowJson(64, 4, 100, 95, 105, 12, "9"), RowJson(64, 1, 130, 120, 140, 10),
                                   RowJson(64, 2, 104, 92, 112, 10.5), RowJson(256, 1, 9, 8, 10, 80)});
    std::string text, error;
    ASSERT_TRUE(CompareRunTexts(a, b, "a.json", "b.json", &text, &error)) << error;

    const std::string faster = LineOf(text, 64, 1); // fps moved out of both ranges
    const std::string within = LineOf(text, 64, 2); // fps and recording within the spread
    const std::string allocating = LineOf(text, 64, 4);
    ASSERT_FALSE(faster.empty()) << text;
    ASSERT_FALSE(within.empty()) << text;
    ASSERT_FALSE(allocating.empty()) << text;
    EXPECT_NE(faster.find(" 1.30*"), std::string::npos) << faster;
    EXPECT_EQ(within.find('*'), std::string::npos) << within;
    EXPECT_NE(within.find(" 1.04 "), std::string::npos) << within;
    EXPECT_NE(within.find(" 1.05 "), std::string::npos) << "recording 10 -> 10.5: " << within;
    EXPECT_NE(allocating.find(" 1.20*"), std::string::npos)
        << "recording 10 -> 12, spread 0.1: " << allocating;
    EXPECT_NE(allocating.find("9.0*"), std::string::npos) << allocating;
    EXPECT_TRUE(LineOf(text, 128, 1).empty()) << "rows of one run only are counted, not shown";
    EXPECT_NE(text.find("3 rows in both, 2 with a change"), std::string::npos) << text;
    EXPECT_NE(text.find("1 only in A, 1 only in B"), std::string::npos) << text;
    EXPECT_NE(text.find("A: a.json (Test CPU, 8 hardware threads"), std::string::npos) << text;
}

TEST(CompareTest, RefusesWhatItCannotCompare) {
    const std::string run = RunJson({RowJson(64, 1, 100, 90, 110, 10)});
    const std::string other = RunJson({RowJson(128, 1, 100, 90, 110, 10)});
    struct Case {
        std::string a, b, reason;
    };
    for (const Case& c : {Case{"{\"rows\": ", run, "a.json is not the JSON"},
                          Case{run, "{\"machine\": {}}", "b.json is not the JSON"},
                          Case{run, RunJson({"{\"n\": 64}"}), "b.json has a row without"},
                          Case{run, other, "no row in common"}}) {
        std::string text, error;
        EXPECT_FALSE(CompareRunTexts(c.a, c.b, "a.json", "b.json", &text, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string text, error;
    EXPECT_FALSE(CompareRunFiles("/nonexistent/a.json", "/nonexistent/b.json", &text, &error));
    EXPECT_NE(error.find("cannot read /nonexistent/a.json"), std::string::npos) << error;
}

} // namespace
} // namespace rova::bench
