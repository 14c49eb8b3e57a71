// What the terminal shows: the default table within 120 columns with ROVA's figures and ROVA / lean,
// the wide one with the ladder and the mirror, and goal lines that never show a limit they do not have.
#include "report/Table.h"
#include "judge/Goals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace rova::bench {
namespace {

Row FullRow() {
    Row row;
    row.combination = {.target = Target::Offscreen,
                       .n = 256,
                       .mode = Mode::Deferred,
                       .threads = 8,
                       .method = Method::UpdateSubresource,
                       .burn = true};
    row.status = RowStatus::Capped;
    for (SubjectKind kind : kSubjectKinds) {
        SubjectResult s;
        s.kind = kind;
        s.fps = {123456.7, 999.94, 13000.1}; // as fast as the null device runs
        s.recordMs = {123.45, 120, 130};
        s.fpsRatio = {10.5, 9.5, 117.4};
        s.recordNsPerDraw = 1234;
        s.cpuShare = 0.3;
        row.subjects.push_back(s);
    }
    row.allocationsPerFrame = 4;
    return row;
}

TEST(TableTest, TheDefaultTableFits120ColumnsAndTheWideOneHasTheLadder) {
    const Row row = FullRow();
    for (const std::string& line : {FormatTableHeader(), FormatTableRow(row)})
        EXPECT_LE(line.size(), 120u) << line;
    const std::string narrow = FormatTableRow(row);
    EXPECT_NE(narrow.find(" 123k "), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("[999.9, 13000]"), std::string::npos) << "fps with its interval: " << narrow;
    EXPECT_NE(narrow.find("8090.86"), std::string::npos) << "million draws/s, 65536 x fps: " << narrow;
    EXPECT_NE(narrow.find("123.45"), std::string::npos) << "recording ms: " << narrow;
    EXPECT_NE(narrow.find("10.5 [9.50,  117]"), std::string::npos) << "ROVA / lean: " << narrow;
    EXPECT_NE(narrow.find(" device cap"), std::string::npos) << "what bounds the frame: " << narrow;
    EXPECT_NE(FormatTableRow(row, true).find(" device cap"), std::string::npos) << FormatTableRow(row, true);
    EXPECT_EQ(narrow.find('|'), std::string::npos) << "no ladder columns by default";
    for (const char* column : {"fps", "95 % interval", "Mdraw/s", "rec ms", "ROVA/lean", "bound"})
        EXPECT_NE(FormatTableHeader().find(column), std::string::npos) << column;
    for (const char* column : {"lean fps", "push fps", "inst fps", "mirr fps", "p10", "exec ms", "allocs"})
        EXPECT_NE(FormatTableHeader(true).find(column), std::string::npos) << column;
    const std::string wide = FormatTableRow(row, true);
    EXPECT_EQ(std::count(wide.begin(), wide.end(), '|'), 5) << wide;
    EXPECT_NE(wide.find("|      -      -      - |      -      -      -"), std::string::npos)
        << "kernel figures not measured: " << wide;
    Row timed = FullRow();
    timed.subjects[1].deviceMs = {7.25, 7, 7.5}; // lean's, from its timestamps
    const std::string header = FormatTableHeader(true), timedRow = FormatTableRow(timed, true);
    const std::size_t leanDevice = header.find(" dev ", header.find("lean fps"));
    ASSERT_NE(leanDevice, std::string::npos) << header;
    const std::size_t cell = leanDevice + 4 - 6; // right-aligned in 6 columns
    EXPECT_EQ(timedRow.substr(cell, 6), "  7.25") << "under lean's dev: " << timedRow;
    EXPECT_EQ(wide.substr(cell, 6), "     -") << "no device time: " << wide;
    Row measured = FullRow();
    for (SubjectResult& s : measured.subjects) {
        s.kernel.measured = true;
        s.kernel.groups[static_cast<std::size_t>(ThreadGroup::Queue)] = {12.34, 60, 5678};
        s.kernel.groups[static_cast<std::size_t>(ThreadGroup::Main)] = {1, 20, 1000};
    }
    EXPECT_NE(FormatTableRow(measured, true).find("|   13.3    6.7    5.7 |   13.3    6.7    5.7"),
              std::string::npos)
        << "system ms, thousands of faults, those on the queue threads: " << FormatTableRow(measured, true);
    for (const char* column : {"sys ms", "flt k", "q flt", "ln sys"})
        EXPECT_NE(FormatTableHeader(true).find(column), std::string::npos) << column;
    Row rounded = FullRow(); // figures that round up into the next width keep their column
    for (SubjectResult& s : rounded.subjects) {
        s.fps = {999.96, 999.96, 99999.7};
        s.fpsRatio = {9.996, 9.996, 99.96};
    }
    const std::string roundedRow = FormatTableRow(rounded);
    EXPECT_EQ(roundedRow.size(), narrow.size()) << roundedRow;
    EXPECT_NE(roundedRow.find("  1000 [ 1000,  100k]"), std::string::npos) << roundedRow;
    EXPECT_NE(roundedRow.find("10.0 [10.0,  100]"), std::string::npos) << roundedRow;
    Row bare = FullRow();
    bare.subjects.resize(1); // --no-reference
    EXPECT_LE(FormatTableRow(bare).size(), 120u);
    EXPECT_NE(FormatTableRow(bare).find(" - "), std::string::npos) << FormatTableRow(bare);
}

TEST(TableTest, GoalLinesShowOnlyTheLimitsTheyHave) {
    std::vector<GoalCheck> checks = {
        Goal("offscreen Immediate fps >= 0.95 x lean", "N=16 Immediate UpdateSubresource", 1.05, 0.95, true),
        Goal("offscreen Immediate fps >= 0.95 x lean", "N=256 Immediate Map/Unmap", 0.86, 0.95, true),
        Goal("Burn CPU rec T=1/T=8 >= 0.95 x math alone", "offscreen N=128 Map/Unmap", 2.85, 3.18, true,
             "fewer than 8 hardware threads"),
        InformationOnly("Burn CPU rec T=1/T=8: math alone, idle gaps", "offscreen N=128 Map/Unmap", 3.35),
    };
    const std::string text = FormatGoals(checks);
    EXPECT_NE(text.find("the project's own checks"), std::string::npos) << text;
    EXPECT_EQ(text.find("limit 0.00"), std::string::npos) << text;
    EXPECT_EQ(text.find("NOT MET"), std::string::npos) << text;
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("  ", 0) == 0)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0].rfind("  met ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("1.05 (limit 0.95)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("  not met ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("  not judged ", 0), 0u) << lines[2];
    EXPECT_NE(lines[3].find("(fewer than 8 hardware threads)"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4].rfind("  info ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[4].find("limit"), std::string::npos) << "information has no limit: " << lines[4];
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 120u) << line;
}

// The legend says every word of the default table, and only where a row's ROVA / lean is above 1.1 why
// ROVA can outrun raw Vulkan.
TEST(TableTest, TheLegendSaysItsWordsAndWhyROVACanOutrunRawVulkan) {
    for (double ratio : {1.05, 1.2}) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        TablePrinter table(out, {false, false, ""});
        Row row = FullRow();
        row.subjects[1].fpsRatio = {ratio, ratio - 0.05, ratio + 0.05};
        table.Row(row);
        table.Legend();
        std::fclose(out);
        const std::string legend(text, size);
        std::free(text);
        for (const char* words : {"raw Vulkan, same frames", "cap = stopped", "fix = measured", "turns of"})
            EXPECT_NE(legend.find(words), std::string::npos) << words << "\n" << legend;
        EXPECT_EQ(legend.find("ROVA/lean above 1.1") != std::string::npos, ratio > 1.1) << legend;
        for (const char* jargon : {"rung", "ladder", "mirror", "median of the per-frame"})
            EXPECT_EQ(legend.find(jargon), std::string::npos) << jargon;
    }
}

TEST(TableTest, TheProgressBarSaysTheTimeLeftAtTheRateSoFar) {
    struct Case {
        double elapsed;
        unsigned done, total;
        const char* text;
    } cases[] = {
        {0, 0, 50, ""}, // nothing to go by yet
        {30, 10, 50, ", about 2 min 0 s left"},
        {5.4, 3, 4, ", about 2 s left"},
        {100, 50, 50, ""}, // done
        {61, 1, 3, ", about 2 min 2 s left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLeft(c.elapsed, c.done, c.total), c.text)
            << c.elapsed << " s, " << c.done << "/" << c.total;
}

} // namespace
} // namespace rova::bench
