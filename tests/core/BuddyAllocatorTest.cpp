// The Fibonacci buddy allocator on arenas the tests hand in: sizes, splitting, merging, release, growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/BuddyAllocator.h"
#include "core/MemoryStats.h"

namespace {

using Buddy = CBuddyAllocator;

// Each size is the sum of the two before it: 20 + 32 = 52. OrderOf rounds up to the first size
// that fits, so 32 stays at order 4 and 33 moves to 5. Order 4 is the smallest it returns, even
// for one byte.
TEST(BuddyAllocator, FibonacciSizesAndOrders) {
    EXPECT_EQ(Buddy::Fib(0), 4u);
    EXPECT_EQ(Buddy::Fib(4), 32u);
    EXPECT_EQ(Buddy::Fib(25), 785672u);
    EXPECT_EQ(Buddy::Fib(28), 3328160u);
    EXPECT_EQ(Buddy::Fib(37), 252983944u);
    EXPECT_EQ(Buddy::Fib(40), 1071657184u);
    const struct {
        uint64_t bytes;
        int order;
    } cases[] = {{1, 4},        {32, 4},       {33, 5},          {4194304, 29},
                 {3328160, 28}, {3328161, 29}, {1071657184, 40}, {1071657185, Buddy::kTooLarge}};
    for (const auto& c : cases) {
        EXPECT_EQ(Buddy::OrderOf(c.bytes), c.order) << c.bytes;
    }
    // The order is padded to two digits. 785672 / 1024 gives 767.26, while a size below 1024 is
    // shown in bytes.
    EXPECT_STREQ(Buddy::FreeListName(25), "#memory::buddy::free_list 25 (767.26Kb)");
    EXPECT_STREQ(Buddy::FreeListName(4), "#memory::buddy::free_list 04 (32b)");
}

// Owns the memory of the regions it hands to an allocator.
class BuddyRegions : public ::testing::Test {
protected:
    // Whole areas are freed here, so a test may end with blocks still taken.
    ~BuddyRegions() override {
        for (void* area : m_areas) {
            free(area);
        }
    }
    void* Area(size_t size) {
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 20
        // becomes 32. Callers still pass the unrounded size to the allocator.
        void* area = aligned_alloc(16, (size + 15) & ~size_t(15));
        m_areas.push_back(area);
        return area;
    }
    // A first region whose only root is an order-3 block that is never handed out, so every block
    // taken later comes from the regions a test adds.
    void AddEmptyFirstRegion() {
        // The first region also holds the control block, which takes kFirstArenaExtra bytes. The
        // 20 bytes left are Fib(3), below the smallest order a request can get.
        ASSERT_TRUE(m_buddy.AddRegion(Area(Buddy::kFirstArenaExtra + 20), Buddy::kFirstArenaExtra + 20));
    }
    // Adds a region with room for its overhead and exactly one block of the given order. Call
    // AddEmptyFirstRegion before it, since only later regions get by with kRegionBytes of
    // overhead.
    void AddRootRegion(int order) {
        const size_t size = Buddy::kRegionBytes + Buddy::Fib(order);
        ASSERT_TRUE(m_buddy.AddRegion(Area(size), size));
    }
    // A snapshot of the free blocks per order. Equal snapshots before and after a round show that
    // all split blocks have merged again.
    std::vector<int> FreeCounts() const {
        std::vector<int> counts;
        for (int k = 0; k < Buddy::kOrders; ++k) {
            counts.push_back(int(m_buddy.FreeBlocks(k)));
        }
        return counts;
    }

    Buddy m_buddy;
    std::vector<void*> m_areas;
};

TEST_F(BuddyRegions, TakesTheSmallestOrderThatHoldsTheRequestPlusItsHeader) {
    AddEmptyFirstRegion();
    AddRootRegion(20);
    // The header takes 8 bytes: 24 + 8 fits 32 exactly, while 25 + 8 = 33 needs 52. The last case
    // needs 70008 bytes and takes the whole order-20 root, so each block must be freed before the
    // next request.
    const struct {
        uint64_t request;
        uint32_t block;
    } cases[] = {{1, 32}, {24, 32}, {25, 52}, {44, 52}, {45, 84}, {70000, 70844}};
    for (const auto& c : cases) {
        void* p = m_buddy.TakeBlock(c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(Buddy::BlockSize(p), c.block) << c.request;
        m_buddy.Free(p);
    }
    EXPECT_EQ(m_buddy.TakeBlock(0), nullptr);
    EXPECT_EQ(m_buddy.UsedBlocks(), 0u);
}

TEST_F(BuddyRegions, SplitsIntoUnequalBuddiesAndUsesTheSmallerOneWhenLargeEnough) {
    AddEmptyFirstRegion();
    AddRootRegion(10);  // 576 = 356 + 220
    char* root = nullptr;
    {
        void* right = m_buddy.TakeBlock(200);  // fits order 8 (220): the right buddy
        void* left = m_buddy.TakeBlock(300);   // fits order 9 (356): the left buddy
        ASSERT_NE(right, nullptr);
        ASSERT_NE(left, nullptr);
        // The larger buddy lies first, so the smaller one starts 356 bytes after it.
        EXPECT_EQ(static_cast<char*>(right) - static_cast<char*>(left), 356);
        EXPECT_EQ(m_buddy.TakeBlock(1), nullptr) << "the region is used up";
        root = static_cast<char*>(left);
        m_buddy.Free(left);
        m_buddy.Free(right);
    }
    const std::vector<int> whole = FreeCounts();
    EXPECT_EQ(whole[10], 1);
    // Both free orders give the parent back; a whole-region request then gets the same root.
    for (bool rightFirst : {false, true}) {
        // The requests are the same in both passes; only the order of freeing changes. Merging
        // must work whichever buddy is the last to come back.
        void* a = m_buddy.TakeBlock(200);
        void* b = m_buddy.TakeBlock(300);
        m_buddy.Free(rightFirst ? a : b);
        m_buddy.Free(rightFirst ? b : a);
        EXPECT_EQ(FreeCounts(), whole) << (rightFirst ? "right first" : "left first");
    }
    // With the 8-byte header this asks for all 576 bytes, which succeeds only if the two buddies
    // have become one block again.
    void* all = m_buddy.TakeBlock(576 - 8);
    EXPECT_EQ(all, root);
}

TEST_F(BuddyRegions, FreeingEverythingInAnyOrderRestoresTheRootsOfEachCut) {
    AddEmptyFirstRegion();
    // Without a release function a region is cut into as many roots as fit: 5000 = 3948 + 932 + 84 + 32 ...
    const size_t size = Buddy::kRegionBytes + 5000;
    ASSERT_TRUE(m_buddy.AddRegion(Area(size), size));
    AddRootRegion(18);
    const std::vector<int> roots = FreeCounts();
    // The greedy cut takes 3948 (order 14) from 5000, then 932 (order 11) from the remaining 1052.
    // The order-18 root comes from the second region.
    EXPECT_EQ(roots[14], 1);
    EXPECT_EQ(roots[11], 1);
    EXPECT_EQ(roots[18], 1);

    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<char*> blocks;
        // Odd rounds mix in large requests up to 3000 bytes, even rounds make many small blocks.
        std::uniform_int_distribution<int> size(1, round % 2 ? 3000 : 200);
        // The round ends at the first request that does not fit, so smaller free blocks may
        // remain.
        while (char* p = static_cast<char*>(m_buddy.TakeBlock(size(rng)))) {
            // Writes the whole payload, which is the block size less its header. If a block were
            // smaller than reported, this would overwrite its neighbour's header and upset the
            // merging below.
            std::fill(p, p + Buddy::BlockSize(p) - 8, char(round));  // the payload is ours to write
            blocks.push_back(p);
        }
        ASSERT_GT(blocks.size(), 10u);
        EXPECT_EQ(m_buddy.UsedBlocks(), blocks.size());
        std::shuffle(blocks.begin(), blocks.end(), rng);
        for (char* p : blocks) {
            m_buddy.Free(p);
        }
        ASSERT_EQ(FreeCounts(), roots) << "round " << round;
    }
    EXPECT_EQ(m_buddy.UsedBlocks(), 0u);
}

TEST_F(BuddyRegions, RefusesUnusableRegions) {
    EXPECT_FALSE(m_buddy.AddRegion(nullptr, 4096));
    EXPECT_FALSE(m_buddy.AddRegion(Area(64), 0));
    EXPECT_FALSE(m_buddy.AddRegion(Area(Buddy::kFirstArenaExtra), Buddy::kFirstArenaExtra))
        << "no room beyond the control block";
    // The area is aligned to 16 and large enough, so the offset of 8 is the only reason left to
    // refuse.
    EXPECT_FALSE(m_buddy.AddRegion(static_cast<char*>(Area(8192)) + 8, 4096)) << "misaligned";
    EXPECT_EQ(m_buddy.TakeBlock(1), nullptr) << "nothing was added";
}

// An arena source over the C heap that records what it hands out and gets back.
struct ArenaLog {
    std::vector<size_t> asked;
    std::vector<std::pair<void*, size_t>> taken;
    std::vector<std::pair<void*, size_t>> released;
    // The default refuses nothing; 0 refuses every request.
    size_t refuseAbove = SIZE_MAX;
};
void* TakeArena(size_t size, void* context) {
    auto* log = static_cast<ArenaLog*>(context);
    // Logged before the refusal, so the tests also see the sizes that were turned down.
    log->asked.push_back(size);
    if (size > log->refuseAbove) {
        return nullptr;
    }
    void* area = aligned_alloc(16, (size + 15) & ~size_t(15));
    // The requested size is recorded, not the rounded one, so that it can match the size the
    // allocator later passes to ReleaseArena.
    log->taken.push_back({area, size});
    return area;
}
bool ReleaseArena(void* address, size_t size, void* context) {
    static_cast<ArenaLog*>(context)->released.push_back({address, size});
    free(address);
    return true;
}

class BuddyArenas : public ::testing::Test {
protected:
    BuddyArenas() {
        m_buddy.SetArenaSource(&TakeArena, &m_log);
        m_buddy.SetReleaseFunction(&ReleaseArena, &m_log);
    }
    ~BuddyArenas() override {
        // Arenas are never given back while the allocator lives; the test frees what is left.
        for (auto& [area, size] : m_log.taken) {
            // A released arena was already freed by ReleaseArena, and freeing it again would
            // corrupt the heap. The match is on address and size together.
            if (std::find(m_log.released.begin(), m_log.released.end(), std::make_pair(area, size)) ==
                m_log.released.end()) {
                free(area);
            }
        }
    }
    Buddy m_buddy;
    ArenaLog m_log;
};

TEST_F(BuddyArenas, AddArenaRefusesSizesBelowTheSmallestArenaWithoutAskingTheHeap) {
    // 3328160 is exactly Fib(28), one order below the smallest arena. One byte more rounds up to
    // order 29 and is accepted.
    EXPECT_FALSE(m_buddy.AddArena(3328160));
    EXPECT_FALSE(m_buddy.AddArena(0));
    EXPECT_TRUE(m_log.asked.empty());
    EXPECT_TRUE(m_buddy.AddArena(3328161));
    ASSERT_EQ(m_log.asked.size(), 1u);
    EXPECT_EQ(m_log.asked[0], Buddy::Fib(29) + Buddy::kFirstArenaExtra);
    EXPECT_EQ(m_buddy.ArenaBytes(), m_log.asked[0]);
}

TEST_F(BuddyArenas, AddArenaStepsDownAnOrderAtATimeWhenTheHeapRefuses) {
    // The limit equals the order-30 request, and TakeArena refuses only larger sizes. Orders 32
    // and 31 are therefore turned down and 30 succeeds.
    m_log.refuseAbove = Buddy::Fib(30) + Buddy::kFirstArenaExtra;
    EXPECT_TRUE(m_buddy.AddArena(Buddy::Fib(32)));
    const std::vector<size_t> expected = {Buddy::Fib(32) + Buddy::kFirstArenaExtra,
                                          Buddy::Fib(31) + Buddy::kFirstArenaExtra,
                                          Buddy::Fib(30) + Buddy::kFirstArenaExtra};
    EXPECT_EQ(m_log.asked, expected);
    m_log.refuseAbove = 0;
    m_log.asked.clear();
    EXPECT_FALSE(m_buddy.AddArena(Buddy::Fib(30)));
    // Order 29 is the smallest arena, so there is no step below it to try.
    EXPECT_EQ(m_log.asked.size(), 2u) << "orders 30 and 29, then it gives up";
}

TEST_F(BuddyArenas, AWhollyFreeLaterArenaIsReleasedExactlyOnceAndTheFirstStays) {
    ASSERT_TRUE(m_buddy.AddArena(4194304));
    // Request and header together fill the root. With the first arena used up, the blocks taken
    // below must come from the second.
    void* fill = m_buddy.TakeBlock(Buddy::Fib(29) - 8);  // the first arena's whole root
    ASSERT_NE(fill, nullptr);
    ASSERT_TRUE(m_buddy.AddArena(4194304));
    ASSERT_EQ(m_log.taken.size(), 2u);
    const auto second = m_log.taken[1];
    // A later arena has no control block, so its overhead is kRegionBytes instead of
    // kFirstArenaExtra.
    EXPECT_EQ(second.second, Buddy::Fib(29) + Buddy::kRegionBytes);

    std::mt19937 rng(3);
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i) {
        blocks.push_back(m_buddy.TakeBlock(std::uniform_int_distribution<int>(1, 20000)(rng)));
        ASSERT_NE(blocks.back(), nullptr);
    }
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (void* p : blocks) {
        m_buddy.Free(p);
    }
    // The blocks come back in random order, and only the last one makes the arena whole. An
    // earlier release would pull memory from under blocks still in use.
    ASSERT_EQ(m_log.released.size(), 1u);
    EXPECT_EQ(m_log.released[0], second);
    // TakeBlock only searches the free lists and does not ask for a new arena, so null means that
    // no free block is left.
    EXPECT_EQ(m_buddy.TakeBlock(1), nullptr) << "a released arena's blocks are gone from the free lists";

    m_buddy.Free(fill);
    EXPECT_EQ(m_log.released.size(), 1u) << "the first arena holds the control block and is kept";
    EXPECT_EQ(m_buddy.TakeBlock(Buddy::Fib(29) - 8), fill) << "and its root stays available";
}

TEST_F(BuddyArenas, AllocGrowsByAtLeastFiftyMegabytesWhenNothingFits) {
    void* p = m_buddy.Alloc(100);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(m_log.asked.size(), 1u);
    // 52428800 is 50 * 1024 * 1024. Even a request of 100 bytes makes Alloc add an arena of this
    // size or more.
    EXPECT_GE(m_log.asked[0], 52428800u);
    // With its header the request exceeds Fib(34) and needs order 35.
    void* big = m_buddy.Alloc(Buddy::Fib(34));  // larger than the first arena: a second one
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(m_log.taken.size(), 2u);
    // The 8-byte header pushes the request past order 40, the largest there is.
    EXPECT_EQ(m_buddy.Alloc(Buddy::Fib(40)), nullptr) << "no block can hold it with its header";
    // This was the only block in the second arena, so freeing it releases that arena at once.
    m_buddy.Free(big);
    EXPECT_EQ(m_log.released.size(), 1u);
    m_buddy.Free(p);
}

}  // namespace
