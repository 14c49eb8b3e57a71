// The reference's band threads: each band runs exactly once per frame, on its own thread; and the bands
// they run, the system's own cut into first and end rows.
#include "reference/BandWorkers.h"
#include "reference/RawRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace rova::bench {
namespace {

struct Tally {
    std::atomic<unsigned> runs[16];
    std::thread::id threads[16];
};

void Count(void* context, unsigned band) {
    auto* tally = static_cast<Tally*>(context);
    tally->runs[band].fetch_add(1);
    tally->threads[band] = std::this_thread::get_id();
}

TEST(BandWorkersTest, EveryBandRunsOncePerFrameWhileTheSetGrows) {
    BandWorkers workers;
    for (unsigned frame = 0; frame < 200; ++frame) {
        unsigned bands = 1 + (frame * 7) % 16; // grows and shrinks, adding threads on the way
        Tally tally{};
        workers.Run(bands, &Count, &tally);
        std::set<std::thread::id> distinct;
        for (unsigned band = 0; band < 16; ++band) {
            ASSERT_EQ(tally.runs[band].load(), band < bands ? 1u : 0u)
                << "frame " << frame << " band " << band;
            if (band < bands)
                distinct.insert(tally.threads[band]);
        }
        EXPECT_EQ(distinct.size(), bands);
        EXPECT_EQ(distinct.count(std::this_thread::get_id()), 0u);
    }
    EXPECT_EQ(workers.Size(), 16u);
}

// Worked cases written out, and every N and T: consecutive bands over all rows, none empty, the longer
// ones first and at most one row longer than the shorter.
TEST(SplitBandsTest, BandsCoverTheRowsInOrder) {
    struct Case {
        unsigned n, t;
        std::vector<unsigned> ends;
    };
    const Case cases[] = {
        {10, 4, {3, 6, 8, 10}}, {8, 4, {2, 4, 6, 8}}, {2, 6, {1, 2}}, {1, 1, {1}}, {5, 1, {5}},
        {7, 3, {3, 5, 7}},
    };
    unsigned first[16], end[16];
    for (const Case& c : cases) {
        ASSERT_EQ(SplitBands(c.n, c.t, first, end), c.ends.size()) << c.n << " " << c.t;
        for (unsigned i = 0; i < c.ends.size(); ++i) {
            EXPECT_EQ(first[i], i == 0 ? 0 : c.ends[i - 1]) << c.n << " " << c.t << " band " << i;
            EXPECT_EQ(end[i], c.ends[i]) << c.n << " " << c.t << " band " << i;
        }
    }
    for (unsigned n = 1; n <= 64; ++n)
        for (unsigned t = 1; t <= 16; ++t) {
            unsigned bands = SplitBands(n, t, first, end);
            ASSERT_EQ(bands, std::min(n, t)) << n << " " << t;
            unsigned next = 0;
            for (unsigned i = 0; i < bands; ++i) {
                EXPECT_EQ(first[i], next);
                unsigned rows = end[i] - first[i];
                EXPECT_TRUE(rows == n / t || rows == n / t + 1) << n << " " << t;
                EXPECT_LE(rows, end[0] - first[0]) << n << " " << t << " band " << i;
                next = end[i];
            }
            EXPECT_EQ(next, n);
        }
}

} // namespace
} // namespace rova::bench
