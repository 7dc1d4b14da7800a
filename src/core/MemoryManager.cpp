// The tagged allocator: size classes, lazily cut pages, block headers, statistics and the system mode.
#include "core/MemoryManager.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

CMemoryManager* g_memoryManager = nullptr;
thread_local CMemoryManager::ThreadCache CMemoryManager::t_cache;

namespace {

constexpr uint32_t kClassSizes[CMemoryManager::kClasses] = {
    8,    16,   32,   48,   64,   96,    128,   160,   192,   256,   320,   512,   768,   1024,  1536,  2048,
    2560, 3072, 4096, 6144, 8192, 12288, 16384, 24576, 26624, 28672, 32768, 40960, 49152, 57344, 61440, 65536};

constexpr size_t kMemoryHeaderBytes = 16;
constexpr uint16_t kBuddyBlock = 0xFFFF;
constexpr uint16_t kSystemBlock = 0xFFFE;
constexpr uint16_t kMappedBlock = 0xFFFD;  // page indexes stay below the three kinds
constexpr size_t kMapGranule = 4096;
// Freed growable blocks are kept (their pages stay with the process, as a freed buddy block's do) up to this
// many and this many bytes, and serve the next growable requests: a script that makes and drops a large array
// over and over would otherwise fault every page of it in again each time.
constexpr uint32_t kSpareMapLimit = CMemoryManager::kSpareMaps;
constexpr size_t kSpareMapBytes = 33554432;
// A long growable block is offered to the kernel for huge pages, as the buddy allocator offers its big blocks:
// its first touches then fault 2 MB at a time. Only a hint (the flag moves with the pages when remapped).
constexpr size_t kHugePageAdviceBytes = 8388608;
void AdviseMappedHugePages(void* mapped, size_t length) {
    if (length >= kHugePageAdviceBytes) madvise(mapped, length, MADV_HUGEPAGE);
}
constexpr size_t MapLength(uint32_t size) {
    return (size_t(size) + kMemoryHeaderBytes + kMapGranule - 1) & ~(kMapGranule - 1);
}
// A request goes to a pool while size + 17 indexes the class table (so every pool block has at least
// two bytes beyond the header and the request).
constexpr uint32_t kPoolSlack = 17;
constexpr uint32_t kPoolLimit = 65536;
constexpr uint32_t kBuddyExtra = 32;  // the header and up to 15 bytes to align it
constexpr uint32_t kPageSlack = 23;   // a page of Fib[k] - 23 bytes asks the buddy for exactly Fib[k]
constexpr uint32_t kPageAlignSlack = 15;
constexpr uint32_t kSpinCount = 256;
constexpr uint32_t kLastFirstArenaTry = 3276800;
// The per-thread cache holds blocks of up to 1 KB, at most kCacheLimit per class, and moves them to and
// from the pools in batches so one lock hold serves many allocations.
constexpr uint32_t kCachedBlockLimit = 1024;
constexpr uint32_t kCacheBytes = 65536;  // per class
constexpr uint32_t kCacheMaxBlocks = 256;
constexpr uint32_t kCacheRefill = 32;
// A class's first refill takes one 4 KB page's worth of blocks and each later one twice the last, up to
// kCacheRefill: the refill writes a link into every block it takes, so a full batch of a class a run barely
// uses would bring in pages nothing else touches (a quarter of a bare script run's page faults).
constexpr uint32_t kCacheFirstRefillBytes = 4096;
constexpr uint32_t RefillBlocks(uint32_t blockSize, uint32_t refillsDone) {
    const uint32_t shift = refillsDone < 8 ? refillsDone : 8;
    const uint32_t blocks = (kCacheFirstRefillBytes << shift) / blockSize;
    return blocks < 1 ? 1 : blocks < kCacheRefill ? blocks : kCacheRefill;
}
constexpr uint32_t CacheLimit(uint32_t blockSize) {
    return kCacheBytes / blockSize < kCacheMaxBlocks ? kCacheBytes / blockSize : kCacheMaxBlocks;
}
constexpr uint32_t kStatBatch = 1024;

struct BlockHeader {
    uint16_t page;
    uint8_t tag;
    uint8_t pad;
    union {
        uint8_t sizeClass;  // pool blocks, so sizes are known without the owning instance
        uint32_t asked;     // mapped blocks: the bytes last asked for
    };
    union {
        uint64_t requested;  // system blocks: the bytes asked for; mapped blocks: the bytes mapped
        uint8_t* cacheLink;  // pool blocks in a thread cache: the next cached block
    };
};
static_assert(sizeof(BlockHeader) == kMemoryHeaderBytes);

BlockHeader* HeaderOf(const void* address) {
    return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(const_cast<void*>(address)) - kMemoryHeaderBytes);
}

// For every n the smallest class whose block is larger than n; built at compile time, so the hot path
// reads it without a guard.
constexpr std::array<uint8_t, kPoolLimit> MakeSizeToClass() {
    std::array<uint8_t, kPoolLimit> t{};
    uint32_t n = 0;
    for (int c = 0; c < CMemoryManager::kClasses; ++c) {
        for (; n < kClassSizes[c]; ++n) {
            t[n] = uint8_t(c);
        }
    }
    return t;
}
constexpr std::array<uint8_t, kPoolLimit> kSizeToClass = MakeSizeToClass();
const std::array<uint8_t, kPoolLimit>& SizeToClass() { return kSizeToClass; }

using NameTable = std::array<std::array<char, 256>, CMemoryManager::kClasses>;
NameTable MakePoolNames(const char* format) {
    NameTable names{};
    for (int c = 0; c < CMemoryManager::kClasses; ++c) {
        char size[64];
        FormatSizeWithUnit(kClassSizes[c], 1024.0f, size, sizeof(size));
        snprintf(names[c].data(), names[c].size(), format, c, size);
    }
    return names;
}

// A free pool block links through its first bytes; a cached one through the last header word, so it
// keeps its page and class.
uint8_t*& NextFree(uint8_t* block) { return *reinterpret_cast<uint8_t**>(block); }
uint8_t*& NextCached(uint8_t* block) { return reinterpret_cast<BlockHeader*>(block)->cacheLink; }

// The block size a request is counted with, also in the system mode, so counters read the same.
uint32_t CountedSize(uint32_t size) {
    if (size + kPoolSlack < kPoolLimit) {
        return kClassSizes[SizeToClass()[size + kPoolSlack]];
    }
    return CBuddyAllocator::Fib(CBuddyAllocator::OrderOf(uint64_t(size) + kBuddyExtra + 8));
}

bool ReleaseToHeap(void* address, size_t, void*) {
    free(address);
    return true;
}

CLowLevelMutex* MakeLock() {
    CLowLevelMutex* lock = CLowLevelMutex::Create();
    if (lock) {
        lock->Init();
        lock->SetSpinCount(kSpinCount);
    }
    return lock;
}

}  // namespace

struct CMemoryManager::PageDescriptor {
    uint8_t* raw;
    uint8_t* base;
    uint8_t sizeClass;
    uint32_t pageSize;
    uint16_t usedBlocks;
    uint16_t freeBlocks;
    uint16_t carvedBlocks;
    uint16_t index;
    bool full;
    uint8_t* freeList;
    PageDescriptor* next;
    PageDescriptor* prev;
};

CMemoryManager::CMemoryManager() : CMemoryManager(Config{}) {}

CMemoryManager::CMemoryManager(const Config& config)
    : m_stats(config.stats ? config.stats : g_memoryStats),
      m_systemMalloc(config.systemMalloc),
      m_threadCache(config.threadCache),
      m_cacheBlocks(config.threadCache && !config.systemMalloc) {
    for (CLowLevelMutex*& lock : m_classLock) {
        lock = MakeLock();
    }
    m_descriptorLock = MakeLock();
    m_buddyLock = MakeLock();
    m_mapLock = MakeLock();

    m_pageCount = config.pageDescriptors < kMappedBlock ? config.pageDescriptors : kMappedBlock;
    m_pages = static_cast<PageDescriptor*>(calloc(m_pageCount ? m_pageCount : 1, sizeof(PageDescriptor)));
    if (!m_pages) {
        m_pageCount = 0;
    }
    // Every descriptor is spare, in index order: those never used yet are handed out from `m_unusedDescriptors`
    // up, after the returned ones on `m_freeDescriptors`, so the table (zeroed by calloc) is only written where a
    // page is in use and a short run touches a few of its pages instead of all of them.
    m_unusedDescriptors = 0;

    for (int c = 0; c < kClasses; ++c) {
        const uint32_t target = kClassSizes[c] <= 512 ? 0x80000 : kClassSizes[c] <= 4096 ? 0x100000 : 0x200000;
        const uint32_t pageSize = CBuddyAllocator::Fib(CBuddyAllocator::OrderOf(target)) - kPageSlack;
        m_pageSizes[c] = {0, pageSize, pageSize};
    }
    SizeToClass();

    m_buddy.SetArenaSource(config.arenaSource, config.arenaContext);
    if (config.arenaRelease) {
        m_buddy.SetReleaseFunction(config.arenaRelease, config.arenaContext);
    } else {
        m_buddy.SetReleaseFunction(&ReleaseToHeap, nullptr);
    }
    if (!m_systemMalloc && config.firstArenaBytes > 0) {
        ScopedLock guard(&m_buddyLock);
        for (uint32_t size = config.firstArenaBytes; !m_buddy.AddArena(size) && size > kLastFirstArenaTry;) {
            size /= 2;
        }
    }
}

CMemoryManager::~CMemoryManager() {
    for (uint32_t i = 0; i < m_spareMapCount; ++i) {
        munmap(m_spareMaps[i].base, m_spareMaps[i].length);
    }
    DestroyLocks();
    free(m_pages);
}

void CMemoryManager::DestroyLocks() {
    DestroyLowLevelMutex(&m_mapLock);
    DestroyLowLevelMutex(&m_buddyLock);
    DestroyLowLevelMutex(&m_descriptorLock);
    for (int c = kClasses; c-- > 0;) {
        DestroyLowLevelMutex(&m_classLock[c]);
    }
}

uint32_t CMemoryManager::ClassSize(int sizeClass) { return kClassSizes[sizeClass]; }

int CMemoryManager::ClassOfRequest(uint32_t size) {
    return size + kPoolSlack < kPoolLimit ? SizeToClass()[size + kPoolSlack] : -1;
}

// The statistics names are formatted on first use: nothing reads them in a normal run, and formatting the
// 105 of them at start-up was a fifth of a bare script run's instructions.
const char* CMemoryManager::PoolPagesName(int sizeClass) {
    static const NameTable names = MakePoolNames("#memory::pool::pages %02i (%sb)");
    return names[sizeClass].data();
}

const char* CMemoryManager::PoolPagesMemoryName(int sizeClass) {
    static const NameTable names = MakePoolNames("#memory::pool::pages memory %02i (%sb)");
    return names[sizeClass].data();
}

void* CMemoryManager::Alloc(uint32_t size, uint8_t tag) {
    if (size == 0) {
        return nullptr;
    }
    // Fast path: a block of this thread's cache, no lock and no shared write.
    if (m_cacheBlocks && size + kPoolSlack < kPoolLimit) {
        const int sizeClass = kSizeToClass[size + kPoolSlack];
        ThreadCache* cache = kClassSizes[sizeClass] <= kCachedBlockLimit ? MyCache() : nullptr;
        if (cache && cache->blocks[sizeClass]) {
            uint8_t* block = cache->blocks[sizeClass];
            cache->blocks[sizeClass] = NextCached(block);
            --cache->count[sizeClass];
            reinterpret_cast<BlockHeader*>(block)->tag = tag;
            const uint32_t t = MemoryStatTag(tag);
            cache->statDelta[2 * t] += size;
            cache->statDelta[2 * kMemoryTotalsTag] += size;
            cache->statDelta[2 * t + 1] += kClassSizes[sizeClass];
            cache->statDelta[2 * kMemoryTotalsTag + 1] += kClassSizes[sizeClass];
            if ((cache->pendingStats += 2) >= kStatBatch) {
                FlushStats(*cache);
            }
            return block + kMemoryHeaderBytes;
        }
    }
    CountRequestedBytes(tag, size);
    uint8_t* block;
    if (m_systemMalloc) {
        block = static_cast<uint8_t*>(AllocFromSystem(size));
    } else if (size + kPoolSlack < kPoolLimit) {
        block = static_cast<uint8_t*>(AllocFromPool(SizeToClass()[size + kPoolSlack]));
    } else {
        block = static_cast<uint8_t*>(AllocFromBuddy(size));
    }
    if (!block) {
        return nullptr;
    }
    BlockHeader* header = reinterpret_cast<BlockHeader*>(block);
    header->tag = tag;
    void* address = block + kMemoryHeaderBytes;
    CountHeldBytes(tag, BlockSize(address));
    return address;
}

void* CMemoryManager::AllocGrowable(uint32_t size, uint8_t tag) {
    if (m_systemMalloc || size == 0) {
        return Alloc(size, tag);
    }
    size_t length = MapLength(size);
    if (length > UINT32_MAX) {
        return nullptr;  // its size could not be counted
    }
    void* mapped = TakeSpareMap(&length);
    if (!mapped) {
        mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            return nullptr;
        }
        AdviseMappedHugePages(mapped, length);
    }
    BlockHeader* header = static_cast<BlockHeader*>(mapped);
    header->page = kMappedBlock;
    header->tag = tag;
    header->pad = 0;
    header->asked = size;
    header->requested = length;
    CountRequestedBytes(tag, size);
    CountHeldBytes(tag, length);
    return static_cast<uint8_t*>(mapped) + kMemoryHeaderBytes;
}

// A kept block for a request of *length bytes: the shortest at least as long, whole (its pages are there
// already, and the request may be the first step of a growth the block has seen before; *length becomes its
// length), else the longest, remapped to *length.
void* CMemoryManager::TakeSpareMap(size_t* length) {
    SpareMap spare{};
    {
        ScopedLock guard(&m_mapLock);
        uint32_t best = m_spareMapCount;
        for (uint32_t i = 0; i < m_spareMapCount; ++i) {
            if (best == m_spareMapCount) {
                best = i;
                continue;
            }
            const size_t have = m_spareMaps[i].length;
            const size_t bestHave = m_spareMaps[best].length;
            const bool bestFits = bestHave >= *length;
            if (have >= *length ? !bestFits || have < bestHave : !bestFits && have > bestHave) {
                best = i;
            }
        }
        if (best == m_spareMapCount) {
            return nullptr;
        }
        spare = m_spareMaps[best];
        m_spareMaps[best] = m_spareMaps[--m_spareMapCount];
        m_spareMapBytes -= spare.length;
    }
    if (spare.length >= *length) {
        *length = spare.length;
        return spare.base;
    }
    void* moved = mremap(spare.base, spare.length, *length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        munmap(spare.base, spare.length);
        return nullptr;
    }
    AdviseMappedHugePages(moved, *length);
    return moved;
}

// Keeps a freed growable block for reuse, giving back the oldest kept ones when the limits are reached.
void CMemoryManager::KeepSpareMap(void* base, size_t length) {
    SpareMap dropped[kSpareMaps];
    uint32_t droppedCount = 0;
    if (length > kSpareMapBytes) {
        dropped[droppedCount++] = {base, length};
    } else {
        ScopedLock guard(&m_mapLock);
        while (m_spareMapCount == kSpareMapLimit || m_spareMapBytes + length > kSpareMapBytes) {
            dropped[droppedCount++] = m_spareMaps[0];
            m_spareMapBytes -= m_spareMaps[0].length;
            --m_spareMapCount;
            for (uint32_t i = 0; i < m_spareMapCount; ++i) {
                m_spareMaps[i] = m_spareMaps[i + 1];
            }
        }
        m_spareMaps[m_spareMapCount++] = {base, length};
        m_spareMapBytes += length;
    }
    for (uint32_t i = 0; i < droppedCount; ++i) {
        munmap(dropped[i].base, dropped[i].length);
    }
}

bool CMemoryManager::IsGrowable(const void* address) { return HeaderOf(address)->page == kMappedBlock; }

// The kernel moves a mapped block's pages to their new place (or extends them where they are): nothing is
// copied and the old pages are not touched, where a copy would bring in every page of the new block at once.
// Growing within the pages mapped changes nothing; shrinking gives pages back only when half of them or more
// are no longer needed (a block shrunk a little is often grown again).
void* CMemoryManager::ReallocMapped(uint32_t size, void* old, uint8_t tag) {
    BlockHeader* header = HeaderOf(old);
    const size_t oldLength = header->requested;
    const uint8_t oldTag = header->tag;
    size_t length = MapLength(size);
    if (length > UINT32_MAX) {
        return nullptr;
    }
    if (size >= header->asked ? length <= oldLength : length > oldLength / 2) {
        length = oldLength;
    }
    void* moved = length == oldLength ? header : mremap(header, oldLength, length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        return nullptr;
    }
    if (length > oldLength) {
        AdviseMappedHugePages(moved, length);
    }
    header = static_cast<BlockHeader*>(moved);
    header->tag = tag;
    header->asked = size;
    header->requested = length;
    CountRequestedBytes(tag, size);
    CountReleasedBytes(oldTag, oldLength);
    CountHeldBytes(tag, length);
    return static_cast<uint8_t*>(moved) + kMemoryHeaderBytes;
}

void* CMemoryManager::AllocFromSystem(uint32_t size) {
    auto* block = static_cast<uint8_t*>(malloc(size_t(size) + kMemoryHeaderBytes));
    if (block) {
        BlockHeader* header = reinterpret_cast<BlockHeader*>(block);
        header->page = kSystemBlock;
        header->pad = 0;
        header->requested = size;
    }
    return block;
}

void* CMemoryManager::AllocFromBuddy(uint32_t size) {
    auto* raw = static_cast<uint8_t*>(BuddyAlloc(uint64_t(size) + kBuddyExtra));
    if (!raw) {
        return nullptr;
    }
    const uintptr_t pad = (16 - (reinterpret_cast<uintptr_t>(raw) & 15)) & 15;
    uint8_t* block = raw + pad;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(block);
    header->page = kBuddyBlock;
    header->pad = uint8_t(pad);
    return block;
}

void* CMemoryManager::AllocFromPool(int sizeClass) {
    if (m_cacheBlocks && kClassSizes[sizeClass] <= kCachedBlockLimit) {
        if (ThreadCache* mine = MyCache()) {
            ThreadCache& cache = *mine;
            if (!cache.blocks[sizeClass]) {
                RefillCache(cache, sizeClass);
            }
            uint8_t* block = cache.blocks[sizeClass];
            if (block) {
                cache.blocks[sizeClass] = NextCached(block);
                --cache.count[sizeClass];
            }
            return block;
        }
    }
    ScopedLock guard(&m_classLock[sizeClass]);
    return TakePoolBlock(sizeClass);
}

void CMemoryManager::RefillCache(ThreadCache& cache, int sizeClass) {
    const uint32_t n = RefillBlocks(kClassSizes[sizeClass], cache.refills[sizeClass]);
    if (n < kCacheRefill) ++cache.refills[sizeClass];
    ScopedLock guard(&m_classLock[sizeClass]);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* block = TakePoolBlock(sizeClass);
        if (!block) {
            break;
        }
        NextCached(block) = cache.blocks[sizeClass];
        cache.blocks[sizeClass] = block;
        ++cache.count[sizeClass];
    }
}

void CMemoryManager::FlushCache(ThreadCache& cache, int sizeClass, uint32_t keep) {
    ScopedLock guard(&m_classLock[sizeClass]);
    while (cache.count[sizeClass] > keep) {
        uint8_t* block = cache.blocks[sizeClass];
        cache.blocks[sizeClass] = NextCached(block);
        --cache.count[sizeClass];
        ReturnPoolBlock(&m_pages[reinterpret_cast<BlockHeader*>(block)->page], block);
    }
}

// The cache itself is plain thread-local data (no guard on access); this object, made when a thread
// first claims its cache, gives the blocks and counter updates back when the thread ends.
struct CMemoryManager::ThreadCacheReaper {
    ~ThreadCacheReaper() {
        ThreadCache& cache = t_cache;
        if (CMemoryManager* owner = cache.owner) {
            for (int c = 0; c < kClasses; ++c) {
                if (cache.count[c]) {
                    owner->FlushCache(cache, c, 0);
                }
            }
            owner->FlushStats(cache);
            // Frees made later in this thread's exit bypass the cache: nobody would flush it again.
            cache.owner = RetiredOwner();
        }
    }
    static CMemoryManager* RetiredOwner() { return reinterpret_cast<CMemoryManager*>(alignof(CMemoryManager)); }
};

inline CMemoryManager::ThreadCache* CMemoryManager::MyCache() {
    if (!m_threadCache) {
        return nullptr;
    }
    ThreadCache& cache = t_cache;
    if (cache.owner != this) {
        if (cache.owner) {
            return nullptr;
        }
        static thread_local ThreadCacheReaper reaper;
        (void)reaper;
        cache.owner = this;
    }
    return &cache;
}

void CMemoryManager::FlushStats(ThreadCache& cache) {
    for (uint32_t i = 0; i < kMemoryStatCount; ++i) {
        if (cache.statDelta[i]) {
            m_stats[i].Add(cache.statDelta[i]);
            cache.statDelta[i] = 0;
        }
    }
    cache.pendingStats = 0;
}

void CMemoryManager::FlushThreadStats() {
    if (ThreadCache* cache = MyCache()) {
        FlushStats(*cache);
    }
}

// Gathered per thread when this instance has the thread cache; unsigned wrap-around makes a later
// negative change cancel out, so the deltas can be added as they are.
void CMemoryManager::CountRequestedBytes(uint8_t tag, uint64_t bytes) {
    if (ThreadCache* cache = MyCache()) {
        cache->statDelta[2 * MemoryStatTag(tag)] += bytes;
        cache->statDelta[2 * kMemoryTotalsTag] += bytes;
        if (++cache->pendingStats >= kStatBatch) {
            FlushStats(*cache);
        }
        return;
    }
    CountRequested(m_stats, tag, bytes);
}

void CMemoryManager::CountHeldBytes(uint8_t tag, uint64_t bytes) {
    if (ThreadCache* cache = MyCache()) {
        cache->statDelta[2 * MemoryStatTag(tag) + 1] += bytes;
        cache->statDelta[2 * kMemoryTotalsTag + 1] += bytes;
        if (++cache->pendingStats >= kStatBatch) {
            FlushStats(*cache);
        }
        return;
    }
    CountHeld(m_stats, tag, bytes);
}

void CMemoryManager::CountReleasedBytes(uint8_t tag, uint64_t bytes) { CountHeldBytes(tag, uint64_t(0) - bytes); }

uint8_t* CMemoryManager::TakePoolBlock(int sizeClass) {
    const uint32_t blockSize = kClassSizes[sizeClass];
    PageDescriptor* page = m_classPages[sizeClass];
    uint8_t* block;
    if (page) {
        block = page->freeList;
        page->freeList = NextFree(block);
        ++page->usedBlocks;
        --page->freeBlocks;
        if (!page->freeList) {
            // Cut the next block lazily, or retire the page from the list when no room is left.
            if (int64_t(page->carvedBlocks) * blockSize > int64_t(page->pageSize) - blockSize - 16) {
                page->full = true;
                UnlinkPage(page);
            } else {
                uint8_t* cut = page->base + size_t(page->carvedBlocks) * blockSize;
                NextFree(cut) = nullptr;
                page->freeList = cut;
                ++page->carvedBlocks;
                ++page->freeBlocks;
            }
        }
    } else {
        uint32_t pageSize = 0;
        uint8_t* raw = TakePageMemory(sizeClass, &pageSize);
        if (!raw) {
            return nullptr;
        }
        {
            ScopedLock descriptors(&m_descriptorLock);
            page = m_freeDescriptors;
            if (page) {
                m_freeDescriptors = page->next;
            } else if (m_unusedDescriptors < m_pageCount) {
                page = &m_pages[m_unusedDescriptors];
                page->index = uint16_t(m_unusedDescriptors++);
            }
        }
        if (!page) {
            // Every descriptor is in use: give the page back and fail rather than run off the table.
            ScopedLock buddy(&m_buddyLock);
            m_buddy.Free(raw);
            return nullptr;
        }
        page->raw = raw;
        page->base = blockSize >= 16
                         ? reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15))
                         : raw;
        page->sizeClass = uint8_t(sizeClass);
        page->pageSize = pageSize;
        page->usedBlocks = 1;
        page->carvedBlocks = 2;
        page->freeBlocks = 1;
        page->full = false;
        block = page->base;
        page->freeList = block + blockSize;
        NextFree(page->freeList) = nullptr;
        LinkPage(page);
    }
    BlockHeader* header = reinterpret_cast<BlockHeader*>(block);
    header->page = page->index;
    header->pad = 0;
    header->sizeClass = uint8_t(sizeClass);
    return block;
}

uint8_t* CMemoryManager::TakePageMemory(int sizeClass, uint32_t* pageSize) {
    PageSizes& sizes = m_pageSizes[sizeClass];
    uint32_t size = sizes.pagesTaken == 0 ? sizes.firstPageSize : sizes.laterPageSize;
    ++sizes.pagesTaken;
    const uint32_t blockSize = kClassSizes[sizeClass];
    ScopedLock guard(&m_buddyLock);
    auto* raw = static_cast<uint8_t*>(m_buddy.Alloc(uint64_t(size) + kPageAlignSlack));
    while (!raw && size >= 4 * blockSize) {
        size = CBuddyAllocator::Fib(CBuddyAllocator::OrderOf(size) - 1) - kPageSlack;
        raw = static_cast<uint8_t*>(m_buddy.Alloc(uint64_t(size) + kPageAlignSlack));
    }
    *pageSize = size;
    return raw;
}

void CMemoryManager::LinkPage(PageDescriptor* page) {
    PageDescriptor*& head = m_classPages[page->sizeClass];
    page->prev = nullptr;
    page->next = head;
    if (head) {
        head->prev = page;
    }
    head = page;
}

void CMemoryManager::UnlinkPage(PageDescriptor* page) {
    if (page->prev) {
        page->prev->next = page->next;
    } else {
        m_classPages[page->sizeClass] = page->next;
    }
    if (page->next) {
        page->next->prev = page->prev;
    }
    page->next = page->prev = nullptr;
}

void CMemoryManager::Free(void* address) {
    if (!address) {
        return;
    }
    BlockHeader* header = HeaderOf(address);
    auto* block = reinterpret_cast<uint8_t*>(header);
    // Fast path: a small pool block goes to this thread's cache while it has room.
    if (m_cacheBlocks && header->page < kMappedBlock) {
        const int sizeClass = header->sizeClass;
        const uint32_t blockSize = kClassSizes[sizeClass];
        ThreadCache* cache = blockSize <= kCachedBlockLimit ? MyCache() : nullptr;
        if (cache && cache->count[sizeClass] < CacheLimit(blockSize)) {
            NextCached(block) = cache->blocks[sizeClass];
            cache->blocks[sizeClass] = block;
            ++cache->count[sizeClass];
            const uint32_t t = MemoryStatTag(header->tag);
            cache->statDelta[2 * t + 1] -= blockSize;
            cache->statDelta[2 * kMemoryTotalsTag + 1] -= blockSize;
            if (++cache->pendingStats >= kStatBatch) {
                FlushStats(*cache);
            }
            return;
        }
    }
    CountReleasedBytes(header->tag, BlockSize(address));
    if (header->page == kSystemBlock) {
        free(block);
    } else if (header->page == kMappedBlock) {
        KeepSpareMap(block, header->requested);
    } else if (header->page == kBuddyBlock) {
        BuddyFree(block - header->pad);
    } else {
        FreeToPool(&m_pages[header->page], block);
    }
}

void CMemoryManager::FreeToPool(PageDescriptor* page, uint8_t* block) {
    const int sizeClass = page->sizeClass;
    if (m_cacheBlocks && kClassSizes[sizeClass] <= kCachedBlockLimit) {
        if (ThreadCache* mine = MyCache()) {
            ThreadCache& cache = *mine;
            NextCached(block) = cache.blocks[sizeClass];
            cache.blocks[sizeClass] = block;
            const uint32_t limit = CacheLimit(kClassSizes[sizeClass]);
            if (++cache.count[sizeClass] > limit) {
                FlushCache(cache, sizeClass, limit / 2);
            }
            return;
        }
    }
    ScopedLock guard(&m_classLock[sizeClass]);
    ReturnPoolBlock(page, block);
}

void CMemoryManager::ReturnPoolBlock(PageDescriptor* page, uint8_t* block) {
    ++page->freeBlocks;
    --page->usedBlocks;
    if (page->usedBlocks == 0) {
        // A class keeps no empty page: the page goes back to the buddy allocator at once.
        if (!page->full) {
            UnlinkPage(page);
        }
        uint8_t* raw = page->raw;
        page->raw = nullptr;
        page->full = false;
        {
            ScopedLock descriptors(&m_descriptorLock);
            page->next = m_freeDescriptors;
            m_freeDescriptors = page;
        }
        ScopedLock buddy(&m_buddyLock);
        m_buddy.Free(raw);
        return;
    }
    if (page->full) {
        page->full = false;
        LinkPage(page);
    }
    NextFree(block) = page->freeList;
    page->freeList = block;
}

void* CMemoryManager::Realloc(uint32_t size, void* old, uint8_t tag) {
    if (size == 0) {
        return nullptr;
    }
    if (!old) {
        return Alloc(size, tag);
    }
    if (HeaderOf(old)->page == kMappedBlock) {
        return ReallocMapped(size, old, tag);
    }
    void* moved = Alloc(size, tag);
    if (!moved) {
        return nullptr;
    }
    const uint32_t usable = UsableSize(old);
    memcpy(moved, old, usable < size ? usable : size);
    Free(old);
    return moved;
}

void* CMemoryManager::BuddyAlloc(uint64_t n) {
    ScopedLock guard(&m_buddyLock);
    return m_buddy.Alloc(n);
}

void CMemoryManager::BuddyFree(void* address) {
    ScopedLock guard(&m_buddyLock);
    m_buddy.Free(address);
}

bool CMemoryManager::AddArena(size_t size) {
    ScopedLock guard(&m_buddyLock);
    return m_buddy.AddArena(size);
}

uint32_t CMemoryManager::BlockSize(const void* address) {
    const BlockHeader* header = HeaderOf(address);
    switch (header->page) {
        case kSystemBlock:
            return CountedSize(header->requested);
        case kMappedBlock:
            return uint32_t(header->requested);
        case kBuddyBlock:
            return CBuddyAllocator::BlockSize(reinterpret_cast<const uint8_t*>(header) - header->pad);
        default:
            return kClassSizes[header->sizeClass];
    }
}

uint32_t CMemoryManager::UsableSize(const void* address) {
    const BlockHeader* header = HeaderOf(address);
    switch (header->page) {
        case kSystemBlock:
            return header->requested;
        case kMappedBlock:
            return uint32_t(header->requested - kMemoryHeaderBytes);
        case kBuddyBlock:
            return BlockSize(address) - 8 - header->pad - kMemoryHeaderBytes;
        default:
            return kClassSizes[header->sizeClass] - kMemoryHeaderBytes;
    }
}

int CMemoryManager::PageOf(const void* address) {
    const uint16_t page = HeaderOf(address)->page;
    return page >= kMappedBlock ? -1 : page;
}

int CMemoryManager::FirstPageOfClass(int sizeClass) const {
    ScopedLock guard(const_cast<CLowLevelMutex**>(&m_classLock[sizeClass]));
    return m_classPages[sizeClass] ? m_classPages[sizeClass]->index : -1;
}

uint32_t CMemoryManager::PagesTaken(int sizeClass) const { return m_pageSizes[sizeClass].pagesTaken; }

uint32_t CMemoryManager::PagesInUse() const {
    ScopedLock guard(const_cast<CLowLevelMutex**>(&m_descriptorLock));
    uint32_t spare = 0;
    for (const PageDescriptor* d = m_freeDescriptors; d; d = d->next) {
        ++spare;
    }
    return m_unusedDescriptors - spare;
}
