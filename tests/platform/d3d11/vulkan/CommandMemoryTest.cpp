// The command pools' host allocator, driven through its VkAllocationCallbacks as a driver drives them:
// alignment, reallocation, blocks shared through the pool after the rewind, objects that must survive
// it, and the fall-back when a driver keeps memory across a reset.
#include "vulkan/CommandMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace rova::test {
namespace {

using d3d11::vulkan::CommandMemory;
using d3d11::vulkan::HostBlockPool;

class CommandMemoryTest : public ::testing::Test {
protected:
    static void* Allocate(CommandMemory& memory, std::size_t size, std::size_t alignment = 8) {
        const VkAllocationCallbacks* c = memory.Callbacks();
        return c->pfnAllocation(c->pUserData, size, alignment, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
    }
    void* Allocate(std::size_t size, std::size_t alignment = 8) { return Allocate(memory, size, alignment); }
    static void Free(CommandMemory& memory, void* p) {
        const VkAllocationCallbacks* c = memory.Callbacks();
        c->pfnFree(c->pUserData, p);
    }
    void Free(void* p) { Free(memory, p); }
    void* Reallocate(void* original, std::size_t size, std::size_t alignment = 8) {
        const VkAllocationCallbacks* c = memory.Callbacks();
        return c->pfnReallocation(c->pUserData, original, size, alignment, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
    }
    // One recording's allocations of assorted sizes, each filled with its own byte; all freed after.
    static void Record(CommandMemory& memory) {
        std::vector<void*> made;
        for (unsigned i = 0; i < 3000; ++i) {
            const std::size_t size = 24 + (i * 37) % 400;
            void* p = Allocate(memory, size);
            ASSERT_NE(p, nullptr);
            std::memset(p, static_cast<int>(i & 0xff), size);
            made.push_back(p);
        }
        for (void* p : made)
            Free(memory, p);
    }
    void Record() { Record(memory); }

    HostBlockPool pool;
    CommandMemory memory{pool};
};

TEST_F(CommandMemoryTest, AllocationsAreAlignedAndDisjoint) {
    struct Case {
        std::size_t size, alignment;
    };
    const Case cases[] = {{1, 1},    {40, 8},   {3, 16},
                          {100, 64}, {17, 256}, {HostBlockPool::kBlockSize * 2, 32}};
    std::vector<std::pair<std::uint8_t*, std::size_t>> made;
    for (const Case& c : cases) {
        auto* p = static_cast<std::uint8_t*>(Allocate(c.size, c.alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u) << c.alignment;
        std::memset(p, 0xab, c.size);
        made.emplace_back(p, c.size);
    }
    for (std::size_t i = 0; i < made.size(); ++i)
        for (std::size_t j = i + 1; j < made.size(); ++j)
            EXPECT_TRUE(made[i].first + made[i].second <= made[j].first ||
                        made[j].first + made[j].second <= made[i].first)
                << i << " and " << j << " overlap";
    EXPECT_EQ(memory.LiveAllocations(), made.size());
}

TEST_F(CommandMemoryTest, ReallocationKeepsTheContents) {
    auto* p = static_cast<std::uint8_t*>(Allocate(16));
    for (int i = 0; i < 16; ++i)
        p[i] = static_cast<std::uint8_t>(i);
    auto* grown = static_cast<std::uint8_t*>(Reallocate(p, 5000));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(grown[i], i);
    auto* shrunk = static_cast<std::uint8_t*>(Reallocate(grown, 4));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[3], 3);
    EXPECT_EQ(Reallocate(shrunk, 0), nullptr);
    EXPECT_EQ(memory.LiveAllocations(), 0u);
}

// After the rewind the blocks go back to the pool, and the next recording of any memory of the pool
// fits in them: the reserve stops growing, whichever memories take turns.
TEST_F(CommandMemoryTest, RecordingsReuseThePoolsBlocksAfterTheRewind) {
    Record();
    EXPECT_GT(memory.HeldBytes(), 0u);
    memory.Rewind();
    EXPECT_EQ(memory.HeldBytes(), 0u);
    const std::size_t reserved = pool.ReservedBytes();
    EXPECT_GT(reserved, 0u);
    CommandMemory other(pool);
    for (int round = 0; round < 20; ++round) {
        CommandMemory& turn = round % 2 ? other : memory;
        Record(turn);
        EXPECT_EQ(turn.LiveAllocations(), 0u);
        turn.Rewind();
    }
    EXPECT_EQ(pool.ReservedBytes(), reserved);
    EXPECT_FALSE(memory.HeapOnly());
}

// The pool's own objects (made while Persistent is in force) are not overwritten by later recordings.
TEST_F(CommandMemoryTest, PersistentAllocationsSurviveTheRewind) {
    void* object = nullptr;
    {
        CommandMemory::Persistent persistent(memory);
        object = Allocate(256);
    }
    std::memset(object, 0x5a, 256);
    for (int round = 0; round < 3; ++round) {
        Record();
        memory.Rewind();
    }
    const auto* bytes = static_cast<const std::uint8_t*>(object);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(bytes[i], 0x5a) << i;
    Free(object);
}

// A driver that frees a recording's memory only later: nothing it still holds is handed out again.
TEST_F(CommandMemoryTest, MemoryKeptAcrossTheRewindIsNeverReused) {
    auto* kept = static_cast<std::uint8_t*>(Allocate(64));
    std::memset(kept, 0x77, 64);
    memory.Rewind(); // `kept` is still live
    EXPECT_TRUE(memory.HeapOnly());
    Record();
    memory.Rewind();
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(kept[i], 0x77) << i;
    Free(kept);
    EXPECT_EQ(memory.LiveAllocations(), 0u);
}

} // namespace
} // namespace rova::test
