// The heap's policy: a thread that frees a frame's worth of driver-sized blocks (more than one of glibc's
// 64 MB thread heaps) and allocates them again must not fault the pages in a second time.
#include "Heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

long ThreadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Faults of each of two rounds of 96 MB in llvmpipe's scene blocks (64 KB and its header), written and
// freed, on a thread of its own (its own arena, as lavapipe's queue thread has).
std::vector<long> FaultsPerRound() {
    std::vector<long> faults;
    std::thread([&faults] {
        constexpr std::size_t kBlock = 65552, kBlocks = (96u << 20) / kBlock;
        std::vector<void*> blocks(kBlocks);
        for (int round = 0; round < 2; ++round) {
            const long before = ThreadFaults();
            for (void*& block : blocks) {
                block = std::malloc(kBlock);
                for (std::size_t at = 0; block != nullptr && at < kBlock; at += 4096)
                    static_cast<volatile char*>(block)[at] = 1;
            }
            for (void* block : blocks)
                std::free(block);
            faults.push_back(ThreadFaults() - before);
        }
    }).join();
    return faults;
}

TEST(HeapTest, FreedBlocksStayMappedForTheNextRound) {
    rova::kernel::SetHeapPolicy();
    const std::vector<long> faults = FaultsPerRound();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_GT(faults[0], 20000) << "the first round faults its 96 MB in";
    EXPECT_LT(faults[1], faults[0] / 20) << "the second finds them mapped";
}

} // namespace
