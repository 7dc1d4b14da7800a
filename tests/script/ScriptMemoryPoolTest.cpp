// Tests of the script small-block pool: size classes, reallocation, page refill and the statistics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "script/vm/ScriptMemory.h"

namespace ScriptMemoryPoolTestLocal {

// The engine allocator keeps its arenas for good; the tests hand them out and take them all back.
struct ScriptPoolArenas {
    // How many more arenas the source hands out before it returns null; the exhaustion test lowers
    // it to 1.
    int left = 1000;
    std::vector<void*> taken;

    // Frees the memory under the engine allocator, so this record has to be destroyed after the
    // engine that was configured with it.
    ~ScriptPoolArenas() {
        for (void* arena : taken) std::free(arena);
    }
    // The config keeps a pointer to this record, which must therefore stay at its address while
    // the engine is in use.
    void Install(CMemoryManager::Config& config) {
        config.arenaSource = [](size_t size, void* context) -> void* {
            auto* self = static_cast<ScriptPoolArenas*>(context);
            // The test reads the old value before the decrement: with left at 1 the first call
            // passes and the second gives null.
            if (self->left-- <= 0) return nullptr;
            self->taken.push_back(std::malloc(size));
            return self->taken.back();
        };
        config.arenaRelease = [](void*, size_t, void*) { return true; };  // freed with the record
        config.arenaContext = this;
    }
};

// Puts a pool on top of a private engine allocator with its own counters and arenas, so each test
// starts from fresh statistics and can compare exact amounts.
class ScriptPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitMemoryStatCounters(m_stats);
        CMemoryManager::Config config;
        config.firstArenaBytes = 4194304;
        config.stats = m_stats;
        config.systemMalloc = false;
        m_arenas.Install(config);
        m_engine = std::make_unique<CMemoryManager>(config);
        // With false, small blocks come from pages taken from the engine; true, used in the last
        // test, gives each block its own system allocation.
        m_pool = std::make_unique<ScriptSmallPool>(m_engine.get(), false);
    }
    // The pool was built on a pointer to the engine, so it goes first. Both go before m_arenas
    // frees the memory they live in.
    void TearDown() override {
        m_pool.reset();
        m_engine.reset();
    }
    // Each tag has two neighbouring counters, and this reads the second one of the script tag. It
    // grows by the full block size of an engine block, as the large block test checks.
    uint64_t ScriptHeld() const { return m_stats[2 * MEMTAG_SCRIPT + 1].first; }
    // The class a block was served from, or -1 when no page of any class holds it.
    int ClassHolding(const void* block) const {
        for (int c = 0; c < ScriptSmallPool::kClasses; ++c)
            if (m_pool->PageOf(block, c)) return c;
        return -1;
    }

    CMemoryStatCounter m_stats[kMemoryStatCount];
    // Declared before the engine and the pool, so that it is destroyed after them.
    ScriptPoolArenas m_arenas;
    std::unique_ptr<CMemoryManager> m_engine;
    std::unique_ptr<ScriptSmallPool> m_pool;
};

// The sizes sit on both sides of class limits: 16 and 17 part classes 0 and 1, 42 and 43 part
// classes 2 and 3, and 640 is the last size a class serves. A request of 0 still gets a real block
// of class 0.
TEST_F(ScriptPoolTest, RequestSizesPickTheirClass) {
    struct Case {
        size_t size;
        int sizeClass;  // ScriptSmallPool::kNoClass: the engine allocator
    } const cases[] = {{0, 0},  {16, 0}, {17, 1},   {41, 2},
                       {42, 2}, {43, 3}, {640, 11}, {641, ScriptSmallPool::kNoClass}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(ScriptSmallPool::ClassOfSize(c.size), c.sizeClass);
        const uint64_t heldBefore = ScriptHeld();
        void* block = m_pool->Alloc(c.size);
        ASSERT_NE(block, nullptr);
        if (c.sizeClass == ScriptSmallPool::kNoClass) {
            EXPECT_EQ(ClassHolding(block), -1);
            EXPECT_GT(ScriptHeld(), heldBefore);  // counted under "script"
        } else {
            EXPECT_EQ(ClassHolding(block), c.sizeClass);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        }
        // Writes every requested byte, so the block must really be as large as asked.
        std::memset(block, 0xab, c.size);
        m_pool->Free(block, c.size);
    }
    EXPECT_EQ(ScriptSmallPool::ClassSize(2), 42u);
    // The stride is the distance between blocks: 42 usable bytes take 48, a multiple of 8, which
    // keeps the next block aligned.
    EXPECT_EQ(ScriptSmallPool::ClassStride(2), 48u);
}

TEST_F(ScriptPoolTest, ReallocationKeepsOrMovesTheBlock) {
    char* small = static_cast<char*>(m_pool->Alloc(20));
    // Only these 20 bytes are defined; growing to 30 adds bytes with no set content, so the next
    // checks stop at 20.
    for (int i = 0; i < 20; ++i) small[i] = char(i + 1);

    EXPECT_EQ(m_pool->Realloc(small, 20, 30), small);  // same class
    char* grown = static_cast<char*>(m_pool->Realloc(small, 30, 40));
    EXPECT_NE(grown, small);
    EXPECT_EQ(ClassHolding(grown), 2);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(grown[i], char(i + 1));

    // Fills the rest of the 40 bytes, so the move out of the pool can be checked up to the last
    // byte of the old size.
    std::memset(grown + 20, 0x55, 20);
    char* large = static_cast<char*>(m_pool->Realloc(grown, 40, 700));
    EXPECT_EQ(ClassHolding(large), -1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(large[i], char(i + 1));
    for (int i = 20; i < 40; ++i) EXPECT_EQ(large[i], 0x55);

    char* larger = static_cast<char*>(m_pool->Realloc(large, 700, 5000));
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger[39], 0x55);
    // Shrinking from an engine block back into class 0 must copy only the new 16 bytes, not the
    // old 5000; byte 15 is the last that fits.
    char* back = static_cast<char*>(m_pool->Realloc(larger, 5000, 16));
    EXPECT_EQ(ClassHolding(back), 0);
    EXPECT_EQ(back[15], char(16));

    // A null block makes Realloc allocate, and a new size of 0 makes it free the block and return
    // null.
    void* fresh = m_pool->Realloc(nullptr, 0, 24);
    EXPECT_EQ(ClassHolding(fresh), 1);
    EXPECT_EQ(m_pool->Realloc(fresh, 24, 0), nullptr);
    EXPECT_EQ(m_pool->Realloc(back, 16, 0), nullptr);
    // Both freed blocks are the next ones handed out of their classes.
    EXPECT_EQ(m_pool->Alloc(16), back);
    // 32 bytes fall in the same class as the 24 that were freed, so the same block comes back.
    EXPECT_EQ(m_pool->Alloc(32), fresh);
}

// A block that grows past 256 KiB moves once to pages of its own, which later growth remaps with the contents.
TEST_F(ScriptPoolTest, LargeBlocksBecomeGrowable) {
    const uint64_t before = ScriptHeld();
    // 100000 bytes are exactly the 25000 words that serve as the pattern through every later move.
    auto* block = static_cast<uint32_t*>(m_pool->Alloc(100000));
    for (uint32_t i = 0; i < 25000; ++i) block[i] = i;
    EXPECT_FALSE(CMemoryManager::IsGrowable(block));
    // The sizes double from 200000 to 6400000. The first is below the 256 KiB limit, so the block
    // turns growable at the second step, 400000.
    for (size_t size = 200000; size <= 6400000; size *= 2) {
        block = static_cast<uint32_t*>(m_pool->Realloc(block, size / 2, size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(CMemoryManager::IsGrowable(block), size >= ScriptSmallPool::kGrowableBytes) << size;
        // Just one block's worth is counted after each step, so a move must have released the old
        // block. BlockSize is compared because a block may be larger than the request.
        EXPECT_EQ(ScriptHeld() - before, CMemoryManager::BlockSize(block)) << size;
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < 25000; ++i) wrong += block[i] != i;
        EXPECT_EQ(wrong, 0u) << size;
        // Touches the last word of the new size to show that the whole tail is usable. Its index,
        // 49999 at the smallest size, lies beyond the pattern.
        block[size / 4 - 1] = 7;
    }
    m_pool->Free(block, 6400000);
    EXPECT_EQ(ScriptHeld(), before);
    void* fresh = m_pool->Alloc(ScriptSmallPool::kGrowableBytes);
    EXPECT_TRUE(CMemoryManager::IsGrowable(fresh));
    m_pool->Free(fresh, ScriptSmallPool::kGrowableBytes);
}

TEST_F(ScriptPoolTest, TakingThePagesLastBlockAddsAPageAtOnce) {
    const size_t perPage = ScriptSmallPool::BlocksPerPage(0);
    EXPECT_EQ(perPage, (ScriptSmallPool::kPageBytes - ScriptSmallPool::kPageHeader) / 16);
    // Class 0 has its first page before anything is allocated.
    EXPECT_EQ(m_pool->PageCount(0), 1u);
    std::vector<void*> blocks;
    // Stops one short of a full page, the last point at which a single page is enough.
    for (size_t i = 0; i + 1 < perPage; ++i) blocks.push_back(m_pool->Alloc(8));
    EXPECT_EQ(m_pool->PageCount(0), 1u);
    const void* firstPage = m_pool->PageOf(blocks.front(), 0);
    blocks.push_back(m_pool->Alloc(8));  // the first page's last block
    EXPECT_EQ(m_pool->PageOf(blocks.back(), 0), firstPage);
    // The second page comes with the allocation that empties the first, not with the one after it,
    // so the free list has a block ready again.
    EXPECT_EQ(m_pool->PageCount(0), 2u);
    void* next = m_pool->Alloc(8);
    const void* nextPage = m_pool->PageOf(next, 0);
    EXPECT_NE(nextPage, nullptr);
    EXPECT_NE(nextPage, firstPage);

    // Every block of the first page free again: its page stays, and so do the statistics.
    const uint64_t held = ScriptHeld();
    for (void* block : blocks) m_pool->Free(block, 8);
    EXPECT_EQ(m_pool->PageCount(0), 2u);
    EXPECT_EQ(ScriptHeld(), held);

    // Gives back all pages even though next was never freed; blocks still held are invalid
    // afterwards.
    m_pool->ReleaseAll();
    EXPECT_EQ(ScriptHeld(), 0u);
}

// An engine allocator that runs out: the Try path gives null, and no class is left threaded through null.
TEST(ScriptPoolExhaustion, FailedPagesGiveNullAndTheListRecovers) {
    CMemoryStatCounter stats[kMemoryStatCount];
    InitMemoryStatCounters(stats);
    CMemoryManager::Config config;
    config.firstArenaBytes = 4194304;
    config.stats = stats;
    config.systemMalloc = false;
    ScriptPoolArenas arenas;
    // The source refuses a second arena, so the engine can be drained completely.
    arenas.left = 1;  // no arena past the first
    arenas.Install(config);
    CMemoryManager engine(config);
    std::vector<void*> hog;
    // The pool has to exist before the loop below drains the engine, since it needs memory for its
    // first pages.
    ScriptSmallPool pool(&engine, false);
    while (void* block = engine.Alloc(uint32_t(ScriptSmallPool::kPageBytes), 0)) hog.push_back(block);
    // Too large for a class, so the request goes to the engine and its null is passed on.
    EXPECT_EQ(pool.Alloc(100000), nullptr);

    const size_t perPage = ScriptSmallPool::BlocksPerPage(11);
    std::vector<void*> blocks;
    // All blocks of the page are handed out, including the last one, whose attempt to add a page
    // fails without spoiling that allocation.
    for (size_t i = 0; i < perPage; ++i) blocks.push_back(pool.Alloc(640));
    for (void* block : blocks) EXPECT_NE(block, nullptr);
    EXPECT_EQ(pool.PageCount(11), 1u);  // the refill found no memory
    EXPECT_EQ(pool.Alloc(600), nullptr);
    // 600 and 640 share class 11, so this needs no new memory and works even now.
    EXPECT_EQ(pool.Realloc(blocks[0], 640, 600), blocks[0]);
    // A failed Realloc leaves the old block with its owner, and blocks[0] is still freed with the
    // others below.
    EXPECT_EQ(pool.Realloc(blocks[0], 640, 100000), nullptr);

    // Returns one page-sized block to the engine. The next Alloc finds the class empty, tries for
    // a page again and gets it.
    engine.Free(hog.back());
    hog.pop_back();
    void* after = pool.Alloc(640);
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(pool.PageCount(11), 2u);
    pool.Free(after, 640);
    for (void* block : blocks) pool.Free(block, 640);
    // The pool's pages and the hogged blocks go back while the engine is still alive.
    pool.ReleaseAll();
    for (void* block : hog) engine.Free(block);
}

// In this mode the pool works without an engine, has no pages in any class, and Realloc still
// keeps the contents when a size crosses the 640 byte limit.
TEST(ScriptPoolSystemMalloc, EveryBlockIsItsOwn) {
    ScriptSmallPool pool(nullptr, true);
    for (int c = 0; c < ScriptSmallPool::kClasses; ++c) EXPECT_EQ(pool.PageCount(c), 0u);
    char* block = static_cast<char*>(pool.Alloc(20));
    std::memcpy(block, "0123456789", 11);
    block = static_cast<char*>(pool.Realloc(block, 20, 700));
    EXPECT_STREQ(block, "0123456789");
    EXPECT_EQ(pool.Realloc(block, 700, 0), nullptr);
}

}  // namespace ScriptMemoryPoolTestLocal
