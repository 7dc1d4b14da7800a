// The tagged allocator on instances of its own: size classes, pages, headers, counters, Realloc, threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/MemoryManager.h"

namespace {

// An arena source that serves a fixed number of arenas from the C heap and then refuses. An allocator
// keeps its arenas for good, so the test frees those still out when it ends.
struct LimitedHeap {
    // How many more arenas TakeLimited will hand out. Make sets it again for each allocator; a
    // release does not raise it.
    int arenasLeft = 1000;
    // Arenas handed out and not yet released, which are the ones the destructor has to free.
    std::set<void*> out;
    ~LimitedHeap() {
        for (void* arena : out) {
            free(arena);
        }
    }
};
// Null once the count is used up is how a test makes the allocator run out of memory.
void* TakeLimited(size_t size, void* context) {
    auto* heap = static_cast<LimitedHeap*>(context);
    if (heap->arenasLeft <= 0) {
        return nullptr;
    }
    --heap->arenasLeft;
    // The size is rounded up to a multiple of the 16-byte alignment, as aligned_alloc expects: 100
    // becomes 112.
    void* arena = aligned_alloc(16, (size + 15) & ~size_t(15));
    heap->out.insert(arena);
    return arena;
}
bool ReleaseLimited(void* arena, size_t, void* context) {
    // The arena leaves the set before it is freed, or the destructor would free it a second time.
    static_cast<LimitedHeap*>(context)->out.erase(arena);
    free(arena);
    return true;
}

class TaggedAllocatorInstance : public ::testing::Test {
protected:
    // Replaces the fixture's allocator, so a test can call it again for other limits. The old
    // allocator goes first, while the counters and heap it uses are still in place; only then are
    // the counters cleared.
    void Make(bool systemMalloc, uint32_t pageDescriptors = CMemoryManager::kDefaultPageDescriptors,
              int arenas = 1000) {
        m_mm.reset();
        InitMemoryStatCounters(m_stats);
        m_heap.arenasLeft = arenas;
        CMemoryManager::Config config;
        config.firstArenaBytes = 4194304;  // the smallest arena: 5 MB
        config.pageDescriptors = pageDescriptors;
        config.stats = m_stats;
        config.systemMalloc = systemMalloc;
        config.arenaSource = &TakeLimited;
        config.arenaRelease = &ReleaseLimited;
        config.arenaContext = &m_heap;
        m_mm = std::make_unique<CMemoryManager>(config);
    }
    void SetUp() override { Make(false); }

    // Each tag has two neighbouring records: bytes requested at 2 * tag and block bytes held at 2
    // * tag + 1.
    uint64_t Requested(uint32_t tag) const { return m_stats[2 * tag].first; }
    uint64_t Held(uint32_t tag) const { return m_stats[2 * tag + 1].first; }

    // Members are destroyed in reverse order, so the allocator goes before the heap and the
    // counters it was given. Keep m_mm last.
    CMemoryStatCounter m_stats[kMemoryStatCount];
    LimitedHeap m_heap;
    std::unique_ptr<CMemoryManager> m_mm;
};

TEST_F(TaggedAllocatorInstance, ZeroBytesGiveNullAndCountNothing) {
    EXPECT_EQ(m_mm->Alloc(0, MEMTAG_STRING), nullptr);
    for (uint32_t i = 0; i < kMemoryStatCount; ++i) {
        EXPECT_EQ(m_stats[i].first, 0u) << i;
        EXPECT_EQ(m_stats[i].second, 0u) << i;
    }
    m_mm->Free(nullptr);
    EXPECT_EQ(m_mm->PagesInUse(), 0u);
}

// Both modes: the pools and the system heap must size, align and count blocks alike.
class TaggedAllocatorModes : public TaggedAllocatorInstance, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { Make(GetParam()); }
};

TEST_P(TaggedAllocatorModes, RequestsTakeTheSmallestClassWithRoomForHeaderAndSlack) {
    // A block needs 18 bytes beyond the request: 14 + 18 = 32 still fits 32, while 15 + 18 = 33
    // takes 48. In the same way 65518 just fits the largest class, 65536, and 65519 is too large
    // for any class.
    const struct {
        uint32_t request;
        uint32_t block;
    } cases[] = {{1, 32},      {14, 32},     {15, 48},       {30, 48},       {31, 64},
                 {1006, 1024}, {1007, 1536}, {65518, 65536}, {65519, 70844}, {100000, 114628}};
    for (const auto& c : cases) {
        void* p = m_mm->Alloc(c.request, MEMTAG_ZIP);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.request;
        EXPECT_EQ(CMemoryManager::BlockSize(p), c.block) << c.request;
        EXPECT_GE(CMemoryManager::UsableSize(p), c.request);
        memset(p, 0xAB, c.request);
        // Held bytes count the whole block, not the request, and must return to 0 before the next
        // case.
        EXPECT_EQ(Held(MEMTAG_ZIP), c.block);
        m_mm->Free(p);
        EXPECT_EQ(Held(MEMTAG_ZIP), 0u);
    }
    EXPECT_EQ(CMemoryManager::ClassOfRequest(65518), 31);
    // -1 means that no size class can take the request.
    EXPECT_EQ(CMemoryManager::ClassOfRequest(65519), -1);
}

TEST_P(TaggedAllocatorModes, CountsRequestedBytesAndHeldBlocksPerTagAndInTotal) {
    void* a = m_mm->Alloc(10, MEMTAG_STRING);
    void* b = m_mm->Alloc(100, MEMTAG_STRING);
    void* c = m_mm->Alloc(20, MEMTAG_XML);
    // The requests of 10, 100 and 20 bytes take blocks of 32, 128 and 48. That gives 110 requested
    // and 160 held for strings, and 130 and 208 in total.
    EXPECT_EQ(Requested(MEMTAG_STRING), 110u);
    EXPECT_EQ(Held(MEMTAG_STRING), 32u + 128u);
    EXPECT_EQ(Held(MEMTAG_XML), 48u);
    EXPECT_EQ(Requested(kMemoryTotalsTag), 130u);
    EXPECT_EQ(Held(kMemoryTotalsTag), 208u);
    EXPECT_EQ(m_stats[25].second, m_stats[25].first) << "both counters of a record change alike";
    m_mm->Free(b);
    m_mm->Free(a);
    m_mm->Free(c);
    EXPECT_EQ(Requested(MEMTAG_STRING), 110u) << "requested bytes only grow";
    EXPECT_EQ(Held(MEMTAG_STRING), 0u);
    EXPECT_EQ(Held(kMemoryTotalsTag), 0u);
}

TEST_P(TaggedAllocatorModes, TagsPastTheStatisticsAreCountedUnderTagZero) {
    for (uint8_t tag : {uint8_t(48), uint8_t(63), uint8_t(64), uint8_t(255)}) {
        void* p = m_mm->Alloc(40, tag);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Requested(0), 40u) << int(tag);
        // 40 + 18 = 58 bytes takes a 64-byte block.
        EXPECT_EQ(Held(0), 64u) << int(tag);
        EXPECT_EQ(Requested(kMemoryTotalsTag), 40u) << "a stray tag must not land on the totals twice";
        m_mm->Free(p);
        EXPECT_EQ(Held(0), 0u);
        // Requested bytes never go down on a free, so the counters are cleared for the next tag to
        // start from 0 again.
        InitMemoryStatCounters(m_stats);
    }
}

TEST_P(TaggedAllocatorModes, ReallocMovesAndKeepsTheContents) {
    char* p = static_cast<char*>(m_mm->Alloc(20, MEMTAG_UTILS));
    ASSERT_NE(p, nullptr);
    // Nineteen characters and the terminator, so all 20 bytes are in use and can be compared as a
    // string.
    memcpy(p, "0123456789abcdefghi", 20);

    // The size comes before the pointer. Null here does not mean that the block was freed: the
    // caller still owns p.
    EXPECT_EQ(m_mm->Realloc(0, p, MEMTAG_UTILS), nullptr);
    EXPECT_STREQ(p, "0123456789abcdefghi") << "a zero-size realloc leaves the block alone";

    // 20 and 24 bytes both fit a 48-byte block, yet the contents move. The old pointer must not be
    // used after this.
    char* same = static_cast<char*>(m_mm->Realloc(24, p, MEMTAG_UTILS));
    ASSERT_NE(same, nullptr);
    EXPECT_NE(same, p) << "the block moves even within one class";
    EXPECT_STREQ(same, "0123456789abcdefghi");

    // 200000 bytes is beyond the largest class, so the block leaves the pools' size range; the
    // shrink to 5 bytes brings it back.
    char* big = static_cast<char*>(m_mm->Realloc(200000, same, MEMTAG_UTILS));
    ASSERT_NE(big, nullptr);
    EXPECT_STREQ(big, "0123456789abcdefghi");
    memset(big + 20, 'x', 199980);

    char* small = static_cast<char*>(m_mm->Realloc(5, big, MEMTAG_UTILS));
    ASSERT_NE(small, nullptr);
    // Only five bytes are kept and none of them is a terminator, so this cannot be a string
    // comparison.
    EXPECT_EQ(memcmp(small, "01234", 5), 0);
    m_mm->Free(small);
    EXPECT_EQ(Held(MEMTAG_UTILS), 0u);

    // With a null pointer Realloc works as a plain Alloc.
    void* fresh = m_mm->Realloc(30, nullptr, MEMTAG_SAVE);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Requested(MEMTAG_SAVE), 30u);
    m_mm->Free(fresh);
}

// A growable block keeps its contents and its counters through growth and shrinking; it is whole pages of its
// own (system-heap mode: an ordinary block).
TEST_P(TaggedAllocatorModes, GrowableBlocksKeepContentsAndCounters) {
    // The parameter is true for the system heap, and there a growable block is an ordinary one.
    const bool mapped = !GetParam();
    auto* p = static_cast<uint8_t*>(m_mm->AllocGrowable(300000, MEMTAG_UTILS));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CMemoryManager::IsGrowable(p), mapped);
    EXPECT_EQ(CMemoryManager::PageOf(p), -1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_GE(CMemoryManager::UsableSize(p), 300000u);
    if (mapped) {
        // 74 * 4096 = 303104, the first whole number of pages above 300000.
        EXPECT_EQ(Held(MEMTAG_UTILS), 303104u) << "74 pages of 4 KB with the header";
    }
    // The pattern repeats every 256 bytes, so lost contents or a shift by any other distance shows
    // up.
    for (uint32_t i = 0; i < 300000; ++i) p[i] = uint8_t(i * 7);

    // kept is the length of the original pattern that must still be there. The shrink to 1000 cuts
    // it for good, so the growth to 400000 checks just 1000 bytes. Asking for 2000000 twice covers
    // a resize to the same size.
    const struct {
        uint32_t size;
        uint32_t kept;
    } steps[] = {{2000000, 300000}, {2000000, 300000}, {9000000, 300000}, {1000, 1000}, {400000, 1000}};
    for (const auto& step : steps) {
        p = static_cast<uint8_t*>(m_mm->Realloc(step.size, p, MEMTAG_UTILS));
        ASSERT_NE(p, nullptr) << step.size;
        EXPECT_EQ(CMemoryManager::IsGrowable(p), mapped) << "a growable block stays one";
        EXPECT_EQ(Held(MEMTAG_UTILS), CMemoryManager::BlockSize(p)) << step.size;
        // Mismatches are summed and checked once, so a broken block gives one failure and not
        // thousands.
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < step.kept; ++i) wrong += p[i] != uint8_t(i * 7);
        EXPECT_EQ(wrong, 0u) << step.size;
        // Writes the value the pattern has at that place, because a later step may check it: byte
        // 999, written at size 1000, is checked again at 400000.
        p[step.size - 1] = uint8_t((step.size - 1) * 7);  // the whole new size is writable
    }
    m_mm->Free(p);
    EXPECT_EQ(Held(MEMTAG_UTILS), 0u);
    EXPECT_EQ(Held(kMemoryTotalsTag), 0u);
    // Each Realloc adds its full new size, also when it shrinks the block or leaves the size
    // alone.
    EXPECT_EQ(Requested(MEMTAG_UTILS), 300000u + 2000000 + 2000000 + 9000000 + 1000 + 400000);
}

// A freed growable block is kept and serves the next growable request whole (its pages are still there), the
// shortest that fits first; without one that fits, the longest is remapped.
TEST_F(TaggedAllocatorInstance, FreedGrowableBlocksServeLaterRequests) {
    void* big = m_mm->AllocGrowable(3000000, MEMTAG_UTILS);
    void* small = m_mm->AllocGrowable(500000, MEMTAG_UTILS);
    // Read while the block is still owned, as the size belongs to a live block.
    const uint32_t bigLength = CMemoryManager::BlockSize(big);
    m_mm->Free(big);
    m_mm->Free(small);
    EXPECT_EQ(Held(MEMTAG_UTILS), 0u);

    // Both freed blocks are long enough for 400000 bytes, and the shorter must be chosen. That
    // leaves the long one for the 600000 bytes, which the short one could not hold.
    void* again = m_mm->AllocGrowable(400000, MEMTAG_SAVE);
    EXPECT_EQ(again, small);
    void* grown = m_mm->AllocGrowable(600000, MEMTAG_SAVE);
    EXPECT_EQ(grown, big);
    // The 600000-byte request counts with the full length of the old 3000000-byte block. The other
    // is 123 pages: 123 * 4096 = 503808.
    EXPECT_EQ(Held(MEMTAG_SAVE), bigLength + 503808u) << "counted as the pages they hold";
    void* remapped = m_mm->AllocGrowable(5000000, MEMTAG_SAVE);
    ASSERT_NE(remapped, nullptr);
    static_cast<char*>(remapped)[4999999] = 1;
    m_mm->Free(again);
    m_mm->Free(grown);
    m_mm->Free(remapped);
    EXPECT_EQ(Held(kMemoryTotalsTag), 0u);
}

TEST_P(TaggedAllocatorModes, ManyThreadsAllocateAndFreeConcurrently) {
    // The seed is also the thread's tag and its fill byte, so a block handed to two threads at
    // once shows up as foreign bytes.
    auto work = [this](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<uint8_t*, uint32_t>> live;
        for (int i = 0; i < 20000; ++i) {
            // Allocates about two times in three while fewer than 200 blocks are live, and always
            // when there are none. At 200 it must free one.
            if (live.size() < 200 && (live.empty() || rng() % 3 != 0)) {
                // Most sizes stay within 300 bytes; about one in fifty may reach 100000, so large
                // blocks mix with pooled ones.
                const uint32_t size = 1 + rng() % (rng() % 50 == 0 ? 100000 : 300);
                auto* p = static_cast<uint8_t*>(m_mm->Alloc(size, uint8_t(seed)));
                ASSERT_NE(p, nullptr);
                memset(p, int(seed), size);
                live.push_back({p, size});
            } else {
                const size_t k = rng() % live.size();
                auto [p, size] = live[k];
                ASSERT_TRUE(std::all_of(p, p + size, [&](uint8_t b) { return b == uint8_t(seed); }));
                m_mm->Free(p);
                // The last entry fills the gap, which avoids shifting the vector; the order of
                // live blocks does not matter.
                live[k] = live.back();
                live.pop_back();
            }
        }
        for (auto [p, size] : live) {
            m_mm->Free(p);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; ++t) {
        threads.emplace_back(work, t);
    }
    for (auto& t : threads) {
        t.join();
    }
    // Checked after all the joins, when each thread has freed what it still held.
    EXPECT_EQ(m_mm->PagesInUse(), 0u);
    EXPECT_EQ(Held(kMemoryTotalsTag), 0u);
    for (uint32_t tag = 1; tag <= 4; ++tag) {
        EXPECT_EQ(Held(tag), 0u) << tag;
    }
}

// Runs each TEST_P twice: false gives the pools and true the system heap, matching Make's first
// argument.
INSTANTIATE_TEST_SUITE_P(PoolsAndSystemHeap, TaggedAllocatorModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SystemHeap" : "Pools"; });

TEST_F(TaggedAllocatorInstance, TheFirstBlockOfAClassTakesAPageAndCutsTwoBlocks) {
    auto* first = static_cast<uint8_t*>(m_mm->Alloc(100, MEMTAG_VIS));
    EXPECT_EQ(m_mm->PagesInUse(), 1u);
    const int page = CMemoryManager::PageOf(first);
    ASSERT_GE(page, 0);
    EXPECT_EQ(m_mm->FirstPageOfClass(CMemoryManager::ClassOfRequest(100)), page);
    auto* second = static_cast<uint8_t*>(m_mm->Alloc(100, MEMTAG_VIS));
    // 100 + 18 bytes takes a 128-byte block, so neighbours lie 128 bytes apart.
    EXPECT_EQ(second, first + 128) << "the second block was cut with the first";
    EXPECT_EQ(m_mm->PagesInUse(), 1u);
    auto* third = static_cast<uint8_t*>(m_mm->Alloc(100, MEMTAG_VIS));
    EXPECT_EQ(third, first + 256);

    // Freed blocks come back first, newest first.
    m_mm->Free(second);
    // The block just freed is taken before a new one is cut from the page.
    EXPECT_EQ(m_mm->Alloc(100, MEMTAG_VIS), second);
    m_mm->Free(first);
    m_mm->Free(second);
    m_mm->Free(third);
}

TEST_F(TaggedAllocatorInstance, TheLastFreeReturnsThePageAndTheNextAllocTakesAFreshOne) {
    const int sizeClass = CMemoryManager::ClassOfRequest(500);
    void* a = m_mm->Alloc(500, MEMTAG_VIS);
    void* b = m_mm->Alloc(500, MEMTAG_VIS);
    // PagesTaken counts pages ever taken by the class and does not fall, unlike PagesInUse. That
    // is how the test tells a fresh page from a kept one.
    EXPECT_EQ(m_mm->PagesTaken(sizeClass), 1u);
    m_mm->Free(a);
    EXPECT_EQ(m_mm->PagesInUse(), 1u);
    m_mm->Free(b);
    EXPECT_EQ(m_mm->PagesInUse(), 0u) << "a class keeps no empty page";
    EXPECT_EQ(m_mm->FirstPageOfClass(sizeClass), -1);
    void* c = m_mm->Alloc(500, MEMTAG_VIS);
    EXPECT_EQ(m_mm->PagesTaken(sizeClass), 2u);
    EXPECT_EQ(m_mm->PagesInUse(), 1u);
    m_mm->Free(c);
}

TEST_F(TaggedAllocatorInstance, AFullPageReturnsToTheHeadOfItsListAfterOneFree) {
    // 64 KB blocks fill a page after a few dozen allocations.
    std::vector<void*> blocks;
    blocks.push_back(m_mm->Alloc(60000, MEMTAG_RENDER));
    const int firstPage = CMemoryManager::PageOf(blocks[0]);
    const int sizeClass = CMemoryManager::ClassOfRequest(60000);
    // Ends with the first block on another page, which shows that the first page is full.
    while (true) {
        void* p = m_mm->Alloc(60000, MEMTAG_RENDER);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
        if (CMemoryManager::PageOf(p) != firstPage) {
            break;
        }
    }
    const int secondPage = CMemoryManager::PageOf(blocks.back());
    EXPECT_EQ(m_mm->FirstPageOfClass(sizeClass), secondPage) << "the full page left the list";
    EXPECT_GT(blocks.size(), 40u);
    // One free slot puts the first page back in front of the second, so the next allocation reuses
    // exactly this block.
    m_mm->Free(blocks[3]);
    EXPECT_EQ(m_mm->FirstPageOfClass(sizeClass), firstPage);
    EXPECT_EQ(m_mm->Alloc(60000, MEMTAG_RENDER), blocks[3]);
    // blocks[3] was freed and handed out again at the same address, so each entry is live once
    // more and is freed once.
    for (void* p : blocks) {
        m_mm->Free(p);
    }
    EXPECT_EQ(m_mm->PagesInUse(), 0u);
}

TEST_F(TaggedAllocatorInstance, AllocFailsWhenEveryPageDescriptorIsInUse) {
    // Two descriptors allow two pages, and each size class needs its own: one goes to the 48-byte
    // class and one to the 256-byte class.
    Make(false, 2);
    void* a = m_mm->Alloc(20, MEMTAG_AI);
    void* b = m_mm->Alloc(200, MEMTAG_AI);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(m_mm->Alloc(2000, MEMTAG_AI), nullptr);
    EXPECT_EQ(Held(MEMTAG_AI), 48u + 256u) << "a failed allocation holds nothing";
    // 25 + 18 = 43 bytes falls in the 48-byte class, whose page still has the block next to a.
    EXPECT_EQ(m_mm->Alloc(25, MEMTAG_AI), static_cast<uint8_t*>(a) + 48) << "classes with a page still work";
    // b is the only block on its page, so freeing it releases the page and its descriptor.
    m_mm->Free(b);
    void* c = m_mm->Alloc(2000, MEMTAG_AI);
    EXPECT_NE(c, nullptr) << "the freed page's descriptor serves the next class";
    m_mm->Free(c);
    m_mm->Free(a);
    // The pointer from the allocation of 25 bytes was not kept, so its known address is used to
    // free it.
    m_mm->Free(static_cast<uint8_t*>(a) + 48);
    EXPECT_EQ(m_mm->PagesInUse(), 0u);
}

TEST_F(TaggedAllocatorInstance, OutOfMemoryTriesSmallerPagesThenGivesNull) {
    Make(false, CMemoryManager::kDefaultPageDescriptors, 1);  // the first arena and no more
    // Leave less than a full 64 KB-class page (3.2 MB) in the 5 MB arena.
    void* big = m_mm->Alloc(CBuddyAllocator::Fib(28) - 48, MEMTAG_TEXTURE);
    ASSERT_NE(big, nullptr);
    void* pooled = m_mm->Alloc(60000, MEMTAG_TEXTURE);
    ASSERT_NE(pooled, nullptr) << "a smaller page is taken when the usual one does not fit";
    EXPECT_GE(CMemoryManager::PageOf(pooled), 0);
    // The one permitted arena is already in use, so TakeLimited answers null and the allocation
    // has to fail.
    EXPECT_EQ(m_mm->Alloc(CBuddyAllocator::Fib(28), MEMTAG_TEXTURE), nullptr);
    EXPECT_EQ(Requested(MEMTAG_TEXTURE), CBuddyAllocator::Fib(28) - 48 + 60000 + CBuddyAllocator::Fib(28))
        << "requests are counted even when they fail";
    m_mm->Free(pooled);
    m_mm->Free(big);
    EXPECT_EQ(Held(MEMTAG_TEXTURE), 0u);
}

TEST(TaggedAllocatorNames, PoolNamesCarryTheClassAndItsBlockSize) {
    // The class number has two digits. Sizes from 1024 bytes are shown in Kb with two decimals,
    // smaller ones in plain bytes, so class 2 reads 32b.
    EXPECT_STREQ(CMemoryManager::PoolPagesName(13), "#memory::pool::pages 13 (1.00Kb)");
    EXPECT_STREQ(CMemoryManager::PoolPagesName(2), "#memory::pool::pages 02 (32b)");
    EXPECT_STREQ(CMemoryManager::PoolPagesMemoryName(31), "#memory::pool::pages memory 31 (64.00Kb)");
}

// Flushes this thread's gathered updates first, or recent allocations could be absent from the
// global counters.
uint64_t GlobalHeld(uint8_t tag) {
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[2 * tag + 1].first;
}

TEST(GlobalTaggedAllocator, ServesContainersThroughTaggedAllocator) {
    ASSERT_NE(g_memoryManager, nullptr);
    // The global allocator also serves other code, so the test compares with this baseline and not
    // with 0.
    const uint64_t held = GlobalHeld(MEMTAG_PATH);
    {
        // The inner scope destroys both containers before the last check. The vector alone needs
        // 4000 bytes for its 1000 ints; headers and map nodes push the held bytes above that.
        std::vector<int, TaggedAllocator<MEMTAG_PATH, int>> numbers(1000, 7);
        std::map<int, int, std::less<int>, TaggedAllocator<MEMTAG_PATH, std::pair<const int, int>>> map;
        for (int i = 0; i < 100; ++i) {
            map[i] = i;
        }
        EXPECT_GT(GlobalHeld(MEMTAG_PATH), held + 4000);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % 16, 0u);
    }
    EXPECT_EQ(GlobalHeld(MEMTAG_PATH), held);
}

}  // namespace

namespace {

// The thread cache belongs to one instance per thread; a fresh thread lets a test instance claim it.
class ThreadCachedInstance : public TaggedAllocatorInstance {
protected:
    // Replaces the base SetUp instead of calling it: this allocator has the thread cache switched
    // on, which Make does not set.
    void SetUp() override {
        InitMemoryStatCounters(m_stats);
        CMemoryManager::Config config;
        config.firstArenaBytes = 4194304;
        config.stats = m_stats;
        config.systemMalloc = false;
        config.threadCache = true;
        config.arenaSource = &TakeLimited;
        config.arenaRelease = &ReleaseLimited;
        config.arenaContext = &m_heap;
        m_mm = std::make_unique<CMemoryManager>(config);
    }
};

TEST_F(ThreadCachedInstance, AThreadKeepsItsFreedBlocksAndGivesThemBackWhenItEnds) {
    std::thread([&] {
        void* a = m_mm->Alloc(100, MEMTAG_SOUND);
        void* b = m_mm->Alloc(100, MEMTAG_SOUND);
        m_mm->Free(a);
        // 90 + 18 bytes needs the same 128-byte class as 100, so the cached block fits.
        EXPECT_EQ(m_mm->Alloc(90, MEMTAG_SOUND), a) << "the freed block comes back from the thread's cache";
        m_mm->Free(a);
        m_mm->Free(b);
        EXPECT_EQ(m_mm->PagesInUse(), 1u) << "cached blocks keep their page";
        // With a thread cache the counters lag behind, so they are flushed before they are read.
        // The requests so far are 100 + 100 + 90 = 290.
        m_mm->FlushThreadStats();
        EXPECT_EQ(Requested(MEMTAG_SOUND), 290u);
        EXPECT_EQ(Held(MEMTAG_SOUND), 0u);
        void* big = m_mm->Alloc(5000, MEMTAG_SOUND);  // too large for the cache: straight to its pool
        m_mm->Free(big);
    }).join();
    // The join matters: cached blocks go back when the thread ends, and only then can their page
    // be released.
    EXPECT_EQ(m_mm->PagesInUse(), 0u) << "the thread's end returned its cached blocks and their pages";
    EXPECT_EQ(Requested(MEMTAG_SOUND), 5290u) << "and added its gathered counter updates";
    EXPECT_EQ(Held(kMemoryTotalsTag), 0u);
}

TEST_F(ThreadCachedInstance, BlocksFreedByAnotherThreadReturnToTheirPages) {
    std::vector<void*> blocks;
    // The vector needs no lock, as the first thread is joined before the second starts. Sizes run
    // from 1 to 700 bytes and so cross many classes.
    std::thread([&] {
        for (int i = 0; i < 5000; ++i) {
            blocks.push_back(m_mm->Alloc(1 + i % 700, MEMTAG_AI));
        }
    }).join();
    std::thread([&] {
        for (void* p : blocks) {
            m_mm->Free(p);
        }
    }).join();
    EXPECT_EQ(m_mm->PagesInUse(), 0u);
    EXPECT_EQ(Held(MEMTAG_AI), 0u);
}

TEST_F(ThreadCachedInstance, OnlyOneInstanceOwnsAThreadsCache) {
    std::thread([&] {
        void* first = m_mm->Alloc(40, MEMTAG_AI);  // this instance claims the thread's cache
        // Declared before the second allocator, so the counters outlive it. It also has its own
        // set, which keeps its numbers apart from the fixture's.
        CMemoryStatCounter otherStats[kMemoryStatCount];
        InitMemoryStatCounters(otherStats);
        CMemoryManager::Config config;
        config.firstArenaBytes = 4194304;
        config.stats = otherStats;
        config.systemMalloc = false;
        config.threadCache = true;
        config.arenaSource = &TakeLimited;
        config.arenaRelease = &ReleaseLimited;
        config.arenaContext = &m_heap;
        CMemoryManager other(config);
        void* p = other.Alloc(40, MEMTAG_AI);
        // Read without a flush: updates of an instance that does not own the cache must be visible
        // at once.
        EXPECT_EQ(otherStats[2 * MEMTAG_AI + 1].first, 64u) << "the other instance counts directly";
        other.Free(p);
        EXPECT_EQ(other.PagesInUse(), 0u) << "and keeps no blocks in a cache it does not own";
        // This block may stay in the thread's cache, so its page is checked only after the join.
        m_mm->Free(first);
    }).join();
    EXPECT_EQ(m_mm->PagesInUse(), 0u);
}

}  // namespace
