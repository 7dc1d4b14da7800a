// CMemoryManager: the tagged allocator (size-class pools over the buddy allocator) and TaggedAllocator<N>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/BuddyAllocator.h"
#include "core/BuildVariant.h"
#include "core/LowLevelMutex.h"
#include "core/MemoryStats.h"

// The engine's own sources read the build's choice here; code compiled once for several builds (tests) asks
// BuiltWithSystemMalloc() instead.
#if defined(IQ_SYSTEM_MALLOC) && IQ_SYSTEM_MALLOC
inline constexpr bool kSystemMallocBuild = true;
#else
inline constexpr bool kSystemMallocBuild = false;
#endif

// Every engine allocation names a memory tag (MemoryTags.h) whose statistics it updates. Blocks below
// 64 KB come from 32 size-class pools whose pages are buddy blocks cut lazily into equal blocks; larger
// ones come from the buddy allocator, or from pages mapped for the block alone (AllocGrowable). Each block starts with
// a 16-byte header (where it came from, its tag), so Free needs only the address; addresses handed out are 16-byte
// aligned.
//
// Thread-safe: one lock per size class, one for the spare page descriptors, one for the buddy allocator
// (and one for the kept growable blocks, never held with another).
// A class lock may be held while the other two are taken; those two are never held together.
// With IQ_SYSTEM_MALLOC (sanitizer runs) blocks come from malloc with the same headers and counters.
// g_memoryManager is the one global instance; tests make their own with a small first arena.
// The global instance also keeps a per-thread cache of small blocks (up to 1 KB) and gathers each
// thread's counter updates, so the common allocation takes no lock and writes nothing shared.
class CMemoryManager {
public:
    static constexpr int kClasses = 32;
    static constexpr uint32_t kDefaultPageDescriptors = 16384;
    static constexpr uint32_t kDefaultFirstArena = 209715200;
    static constexpr uint32_t kSpareMaps = 8;

    struct Config {
        uint32_t firstArenaBytes = kDefaultFirstArena;  // 0: start without an arena, grow on demand
        uint32_t pageDescriptors = kDefaultPageDescriptors;
        CMemoryStatCounter* stats = g_memoryStats;
        bool systemMalloc = BuiltWithSystemMalloc();
        // Per-thread caching (one instance per process may use it): small freed blocks stay with the
        // thread for its next allocations (pages then return to the buddy allocator only once cached
        // blocks flow back; not in the system-heap mode), and counter updates are gathered per thread
        // and added to the records in batches (see FlushThreadStats). An instance that uses it must
        // outlive every thread that allocated through it, since a thread's end flushes into it.
        bool threadCache = false;
        CBuddyAllocator::TakeFn arenaSource = nullptr;      // null: the C heap
        CBuddyAllocator::ReleaseFn arenaRelease = nullptr;  // null: the C heap
        void* arenaContext = nullptr;
    };

    CMemoryManager();
    explicit CMemoryManager(const Config& config);
    ~CMemoryManager();
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

    // A block of at least size bytes tagged with tag; null for size 0 or when memory runs out.
    void* Alloc(uint32_t size, uint8_t tag);
    // Returns a block from Alloc or Realloc; null is ignored.
    void Free(void* address);
    // A new block holding old's contents cut to size; old is freed. Size 0 returns null and keeps old.
    // A block from AllocGrowable stays one: it is resized by the kernel instead (see AllocGrowable).
    void* Realloc(uint32_t size, void* old, uint8_t tag);
    // A block for storage that grows by reallocation (a script stack, a long array): whole pages mapped for
    // it alone, which Realloc remaps instead of copying, and which go back to the system when freed. Counted
    // as the pages mapped. Meant for blocks of hundreds of KB up; in the system-heap mode it is Alloc. A freed
    // one is kept (a few, up to 32 MB) to serve a later request with its pages already present.
    void* AllocGrowable(uint32_t size, uint8_t tag);
    static bool IsGrowable(const void* address);

    // The buddy allocator under the buddy lock.
    void* BuddyAlloc(uint64_t n);
    void BuddyFree(void* address);
    bool AddArena(size_t size);

    // Adds the calling thread's gathered counter updates to the records. With the thread cache the
    // records lag each thread by at most a batch of updates; a thread's exit flushes it too.
    void FlushThreadStats();

    // Destroys the locks (the exit step of the global instance); later calls work without locking.
    void DestroyLocks();

    static uint32_t ClassSize(int sizeClass);
    // The class a request of size bytes takes, or -1 when it goes to the buddy allocator.
    static int ClassOfRequest(uint32_t size);
    // The block size counted for an address from Alloc (class size or buddy block size).
    static uint32_t BlockSize(const void* address);
    // The usable bytes behind the header of an address from Alloc.
    static uint32_t UsableSize(const void* address);
    static const char* PoolPagesName(int sizeClass);
    static const char* PoolPagesMemoryName(int sizeClass);
    static void InitStatCounters(CMemoryStatCounter* records) { InitMemoryStatCounters(records); }

    // Introspection for diagnostics and tests.
    uint32_t PagesInUse() const;
    uint32_t PagesTaken(int sizeClass) const;
    // The page an address from a pool lives on, or -1 for other blocks.
    static int PageOf(const void* address);
    // The page at the head of a class's list of pages with a free block, or -1.
    int FirstPageOfClass(int sizeClass) const;
    uint64_t ArenaBytes() const { return m_buddy.ArenaBytes(); }
    const CMemoryStatCounter* Stats() const { return m_stats; }

private:
    struct PageDescriptor;
    struct PageSizes {
        uint32_t pagesTaken;
        uint32_t firstPageSize;
        uint32_t laterPageSize;
    };

    struct ThreadCacheReaper;
    struct ThreadCache {
        CMemoryManager* owner = nullptr;
        uint8_t* blocks[kClasses] = {};
        uint32_t count[kClasses] = {};
        uint8_t refills[kClasses] = {};  // refills so far while below a full batch (see RefillCache)
        uint32_t pendingStats = 0;
        uint64_t statDelta[kMemoryStatCount] = {};
    };

    // The calling thread's cache when this instance owns it, else null.
    ThreadCache* MyCache();
    void CountRequestedBytes(uint8_t tag, uint64_t bytes);
    void CountHeldBytes(uint8_t tag, uint64_t bytes);
    void CountReleasedBytes(uint8_t tag, uint64_t bytes);
    void FlushStats(ThreadCache& cache);

    void* AllocFromPool(int sizeClass);
    // The pool steps proper; the caller holds the class lock.
    uint8_t* TakePoolBlock(int sizeClass);
    void ReturnPoolBlock(PageDescriptor* page, uint8_t* block);
    void RefillCache(ThreadCache& cache, int sizeClass);
    void FlushCache(ThreadCache& cache, int sizeClass, uint32_t keep);
    void* AllocFromBuddy(uint32_t size);
    void* AllocFromSystem(uint32_t size);
    void* ReallocMapped(uint32_t size, void* old, uint8_t tag);
    void* TakeSpareMap(size_t* length);
    void KeepSpareMap(void* base, size_t length);
    void FreeToPool(PageDescriptor* page, uint8_t* block);
    uint8_t* TakePageMemory(int sizeClass, uint32_t* pageSize);
    void LinkPage(PageDescriptor* page);
    void UnlinkPage(PageDescriptor* page);

    PageDescriptor* m_pages = nullptr;
    uint32_t m_pageCount = 0;
    PageDescriptor* m_freeDescriptors = nullptr;
    uint32_t m_unusedDescriptors = 0;  // descriptors from here up have never been handed out
    PageDescriptor* m_classPages[kClasses] = {};
    CLowLevelMutex* m_classLock[kClasses] = {};
    CLowLevelMutex* m_descriptorLock = nullptr;
    CBuddyAllocator m_buddy;
    CLowLevelMutex* m_buddyLock = nullptr;
    struct SpareMap {
        void* base;
        size_t length;
    };
    SpareMap m_spareMaps[kSpareMaps] = {};
    uint32_t m_spareMapCount = 0;
    size_t m_spareMapBytes = 0;
    CLowLevelMutex* m_mapLock = nullptr;  // the kept growable blocks; held alone
    PageSizes m_pageSizes[kClasses] = {};
    CMemoryStatCounter* m_stats;
    bool m_systemMalloc;
    bool m_threadCache;
    bool m_cacheBlocks;
    static thread_local ThreadCache t_cache;
};

// The global tagged allocator, built among the core statics before any ordinary global.
extern CMemoryManager* g_memoryManager;

// The allocator of the engine's containers: Alloc with tag N, Free by address. Works with the standard
// containers too; as they require, allocate reports exhaustion with std::bad_alloc.
template <uint8_t N, typename T = uint8_t>
struct TaggedAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = TaggedAllocator<N, U>;
    };

    TaggedAllocator() = default;
    template <typename U>
    TaggedAllocator(const TaggedAllocator<N, U>&) {}

    static void* Alloc(size_t bytes) { return g_memoryManager->Alloc(uint32_t(bytes), N); }
    static void Free(void* address) { g_memoryManager->Free(address); }

    T* allocate(size_t count) {
        if (count > UINT32_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* memory = Alloc(count * sizeof(T));
        if (!memory) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* address, size_t) { Free(address); }

    template <typename U>
    bool operator==(const TaggedAllocator<N, U>&) const {
        return true;
    }
};

// Class-level operators that put every object of the class under one memory tag. A failed allocation gives null
// (the new-expression then constructs nothing), so callers test the pointer.
#define IQ_TAGGED_NEW(tag)                                                                                  \
    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), tag); } \
    static void operator delete(void* address) { g_memoryManager->Free(address); }                          \
    static void* operator new(size_t, void* place) noexcept { return place; }                               \
    static void operator delete(void*, void*) {}
