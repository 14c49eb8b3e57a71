// Row bands of a Deferred frame: the worked cases, and a sweep showing that the bands are consecutive,
// disjoint and cover every row, with one-row tasks when there are fewer rows than tasks.
#include "render/CubeRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Band {
    unsigned first;
    unsigned end;
    bool operator==(const Band&) const = default;
};

// The bands DispatchTasks schedules for `rows` rows and `tasks` tasks.
std::vector<Band> Bands(unsigned rows, unsigned tasks) {
    std::vector<unsigned> rowsPerTask(tasks, 0);
    const unsigned taskCount = CubeRenderer::SplitRows(rowsPerTask.data(), rows, tasks);
    std::vector<Band> bands;
    unsigned first = 0;
    for (unsigned i = 0; i < taskCount; ++i) {
        bands.push_back({first, first + rowsPerTask[i]});
        first += rowsPerTask[i];
    }
    return bands;
}

std::vector<Band> Repeat(unsigned count, unsigned length, unsigned first) {
    std::vector<Band> bands;
    for (unsigned i = 0; i < count; ++i, first += length)
        bands.push_back({first, first + length});
    return bands;
}

TEST(SplitRows, WorkedCases) {
    std::vector<Band> twelve = Repeat(4, 22, 0);
    const std::vector<Band> rest = Repeat(8, 21, 88);
    twelve.insert(twelve.end(), rest.begin(), rest.end());
    struct Case {
        unsigned rows, tasks;
        std::vector<Band> bands;
    };
    const Case cases[] = {
        {64, 4, {{0, 16}, {16, 32}, {32, 48}, {48, 64}}},
        {10, 4, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {3, 4, {{0, 1}, {1, 2}, {2, 3}}},
        {256, 12, twelve},
        {5, 1, {{0, 5}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bands(c.rows, c.tasks), c.bands) << c.rows << " rows, " << c.tasks << " tasks";
}

TEST(SplitRows, FewerRowsThanTasksLeavesTheLastEntriesZero) {
    std::vector<unsigned> rowsPerTask(6, 0);
    EXPECT_EQ(CubeRenderer::SplitRows(rowsPerTask.data(), 2, 6), 2u);
    EXPECT_EQ(rowsPerTask, (std::vector<unsigned>{1, 1, 0, 0, 0, 0}));
}

TEST(SplitRows, EveryGridAndThreadCountGivesConsecutiveBandsOverAllRows) {
    for (unsigned rows = 1; rows <= 256; ++rows) {
        for (unsigned tasks = 1; tasks <= 16; ++tasks) {
            const std::vector<Band> bands = Bands(rows, tasks);
            ASSERT_EQ(bands.size(), rows < tasks ? rows : tasks) << rows << " rows, " << tasks << " tasks";
            unsigned next = 0;
            unsigned shortest = rows, longest = 0, previous = rows;
            for (const Band& band : bands) {
                ASSERT_EQ(band.first, next) << rows << " rows, " << tasks << " tasks";
                ASSERT_GT(band.end, band.first) << "no empty band is scheduled";
                ASSERT_LE(band.end - band.first, previous) << "the longer bands come first";
                previous = band.end - band.first;
                shortest = std::min<unsigned>(shortest, band.end - band.first);
                longest = std::max<unsigned>(longest, band.end - band.first);
                next = band.end;
            }
            ASSERT_EQ(next, rows) << rows << " rows, " << tasks << " tasks";
            ASSERT_LE(longest - shortest, 1u) << "bands differ by at most one row";
            if (rows < tasks) {
                ASSERT_EQ(longest, 1u);
            }
        }
    }
}

} // namespace
