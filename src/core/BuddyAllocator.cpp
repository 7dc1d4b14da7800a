// The Fibonacci buddy allocator: size table, splitting, merging, regions and arenas.
#include "core/BuddyAllocator.h"

#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/MemoryStats.h"

namespace {

// Hands out blocks from large arenas by splitting free blocks into two unequal buddies and merging
// them again when freed. AddRegion sets up an area and CutRegion turns it into root blocks on the
// free lists; TakeBlock splits the lowest-order block that fits, and Free climbs back up and ends
// in ReleaseIfWhollyFree. Alloc adds an arena through AddArena when TakeBlock finds nothing. The
// lists live in the control block inside the first area, so TakeBlock returns null until one has
// been added.
constexpr std::array<uint32_t, CBuddyAllocator::kOrders> MakeFib() {
    std::array<uint32_t, CBuddyAllocator::kOrders> fib{};
    fib[0] = 4;
    fib[1] = 8;
    for (int k = 2; k < CBuddyAllocator::kOrders; ++k) {
        fib[k] = fib[k - 1] + fib[k - 2];
    }
    return fib;
}
constexpr std::array<uint32_t, CBuddyAllocator::kOrders> kFib = MakeFib();
static_assert(kFib[25] == 785672 && kFib[40] == 1071657184);

constexpr uint64_t kOrderMask = 0x3F;
constexpr uint64_t kAllocated = 1ull << 6;
constexpr uint64_t kLeftInherited = 1ull << 7;
constexpr uint64_t kRightInherited = 1ull << 8;
constexpr uint64_t kLeftBuddy = 1ull << 9;
// A root block carries all three bits. No split produces that combination, since each child loses
// an inherited bit, so Free knows where to stop climbing.
constexpr uint64_t kRootBits = kLeftInherited | kRightInherited | kLeftBuddy;
constexpr uint64_t kLowBits = 0x1FF;
// Buddies of one parent agree on everything but the order, their own left/right bits and the
// inherited bits; the allocated bit must match too (both free).
constexpr uint64_t kSameParentMask = ~uint64_t(kOrderMask | kRootBits);

constexpr size_t kHeaderBytes = 8;
// A listed free block: header, next, prev. Blocks of order 3 (20 bytes) cannot hold the links; they are
// never handed out, so they stay off the lists and are only found by their buddy when it merges.
constexpr size_t kNextOffset = 8;
constexpr size_t kPrevOffset = 16;
constexpr size_t kNodeBytes = 24;
constexpr int kSmallestOrder = 3;
constexpr uint64_t kGrowMinimum = 52428800;
constexpr uint64_t kSmallestArena = 4194304;

uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}
void Store64(uint8_t* p, uint64_t v) { memcpy(p, &v, sizeof(v)); }
uint8_t* LoadPtr(const uint8_t* p) {
    uint8_t* v;
    memcpy(&v, p, sizeof(v));
    return v;
}
void StorePtr(uint8_t* p, uint8_t* v) { memcpy(p, &v, sizeof(v)); }
int OrderAt(const uint8_t* block) { return int(Load64(block) & kOrderMask); }

void* TakeFromHeap(size_t size, void*) { return malloc(size); }

// A big block's 2 MB-aligned inside is offered to the kernel for huge pages, so touching it for the first time
// (a growing script array, a resource buffer) takes one fault per 2 MB instead of one per 4 KB. Only big blocks:
// the arena as a whole would turn every scattered free-list header into a 2 MB page to clear. Only a hint:
// without transparent huge pages nothing changes.
void AdviseHugePages(void* block, uint64_t size) {
    constexpr uintptr_t kHugePage = uintptr_t(1) << 21;
    if (!block || size < 4 * kHugePage) return;
    // Rounded inward, so only whole 2 MB pages inside the block get the hint. The 8 MB floor
    // leaves at least three of them wherever the block starts.
    uintptr_t lo = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t hi = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

}  // namespace

struct CBuddyAllocator::ControlBlock {
    uint64_t usableSize;
    uint32_t usedBlocks;
    uint8_t heads[kOrders][kNodeBytes];  // list sentinels shaped like a free block
    RegionRecord first;
};

namespace {
constexpr size_t RoundUp16(size_t n) { return (n + 15) & ~size_t(15); }
}  // namespace

const size_t CBuddyAllocator::kControlBytes = RoundUp16(sizeof(ControlBlock));
// The first arena's root block is followed by 8 spare bytes, as it always was.
const size_t CBuddyAllocator::kFirstArenaExtra = kControlBytes + 8;
const size_t CBuddyAllocator::kRegionBytes = RoundUp16(sizeof(RegionRecord));

uint32_t CBuddyAllocator::Fib(int order) { return kFib[order]; }

int CBuddyAllocator::OrderOf(uint64_t n) {
    for (int k = kMinOrder; k <= kMaxOrder; ++k) {
        if (kFib[k] >= n) {
            return k;
        }
    }
    return kTooLarge;
}

uint32_t CBuddyAllocator::BlockSize(const void* address) {
    // The size includes the header: TakeBlock(100) needs 108 bytes, gets order 7, and this returns
    // 136, of which 128 are the caller's.
    return kFib[OrderAt(static_cast<const uint8_t*>(address) - kHeaderBytes)];
}

const char* CBuddyAllocator::FreeListName(int order) {
    // Built once and kept, so the returned pointers stay valid. The order must be 0 to 40.
    static const auto names = [] {
        std::array<std::array<char, 256>, kOrders> texts{};
        for (int k = 0; k < kOrders; ++k) {
            char size[64];
            FormatSizeWithUnit(kFib[k], 1024.0f, size, sizeof(size));
            snprintf(texts[k].data(), texts[k].size(), "#memory::buddy::free_list %02i (%sb)", k, size);
        }
        return texts;
    }();
    return names[order].data();
}

// The free-list names are formatted on first use (see CMemoryManager::PoolPagesName).
CBuddyAllocator::CBuddyAllocator() : m_take(&TakeFromHeap) {}

void CBuddyAllocator::SetArenaSource(TakeFn take, void* context) {
    m_take = take ? take : &TakeFromHeap;
    m_takeContext = context;
}

void CBuddyAllocator::SetReleaseFunction(ReleaseFn release, void* context) {
    m_release = release;
    m_releaseContext = context;
}

uint8_t* CBuddyAllocator::ListHead(int order) const { return m_control->heads[order]; }

// Puts the block at the front of its list. An empty list's head points at itself, so first may be
// the head and the same four writes serve without a null test. The links occupy bytes 8 to 23,
// which belong to the caller once the block is handed out.
void CBuddyAllocator::Push(uint8_t* block, int order) {
    if (order < kMinOrder) {
        return;
    }
    uint8_t* head = ListHead(order);
    uint8_t* first = LoadPtr(head + kNextOffset);
    StorePtr(block + kNextOffset, first);
    StorePtr(block + kPrevOffset, head);
    StorePtr(first + kPrevOffset, block);
    StorePtr(head + kNextOffset, block);
}

// Takes the order from the block's own header, so it must run before a split or merge overwrites
// that header.
void CBuddyAllocator::Unlink(uint8_t* block) {
    if (OrderAt(block) < kMinOrder) {
        return;
    }
    uint8_t* next = LoadPtr(block + kNextOffset);
    uint8_t* prev = LoadPtr(block + kPrevOffset);
    StorePtr(prev + kNextOffset, next);
    StorePtr(next + kPrevOffset, prev);
}

uint32_t CBuddyAllocator::UsedBlocks() const { return m_control ? m_control->usedBlocks : 0; }

uint32_t CBuddyAllocator::FreeBlocks(int order) const {
    if (!m_control) {
        return 0;
    }
    uint32_t count = 0;
    const uint8_t* head = ListHead(order);
    for (const uint8_t* b = LoadPtr(head + kNextOffset); b != head; b = LoadPtr(b + kNextOffset)) {
        ++count;
    }
    return count;
}

void* CBuddyAllocator::TakeBlock(uint64_t n) {
    if (n == 0 || !m_control) {
        return nullptr;
    }
    const uint64_t need = n + kHeaderBytes > kFib[3] ? n + kHeaderBytes : kFib[3];
    const int k = OrderOf(need);
    if (k == kTooLarge) {
        return nullptr;
    }
    int m = k;
    while (m <= kMaxOrder && LoadPtr(ListHead(m) + kNextOffset) == ListHead(m)) {
        ++m;
    }
    if (m > kMaxOrder) {
        return nullptr;
    }
    uint8_t* block = LoadPtr(ListHead(m) + kNextOffset);
    Unlink(block);
    Store64(block, Load64(block) | kAllocated);

    // Split down to order k, keeping the smaller buddy whenever it is still large enough.
    while (m > k && m > kMinOrder) {
        const uint64_t h = Load64(block);
        // Moves the parent's side bit and older history up by one, freeing bit 9 for the child.
        // The root's set bit travels along and marks the depth, so histories of different depths
        // never match. At most 36 splits lead from order 40 to 4, which leaves it at bit 45 or
        // below.
        const uint64_t history = (h & ~kLowBits) << 1;
        uint8_t* left = block;
        uint8_t* right = block + kFib[m - 1];
        const uint64_t leftHeader = history | kLeftBuddy | (h & kLeftInherited) | uint64_t(m - 1);
        const uint64_t rightHeader = history | (h & kRightInherited) | uint64_t(m - 2);
        // Taking 108 bytes (order 7) from a 576-byte block (order 10): the first pass lists the
        // left 356 and keeps the right 220. In the second the right part would be 84, too small,
        // so the left 136 is kept and the 84 listed.
        if (m - 2 >= k) {
            Store64(left, leftHeader);
            Push(left, m - 1);
            Store64(right, rightHeader | kAllocated);
            block = right;
            m -= 2;
        } else {
            Store64(right, rightHeader);
            Push(right, m - 2);
            Store64(left, leftHeader | kAllocated);
            block = left;
            m -= 1;
        }
    }
    ++m_control->usedBlocks;
    return block + kHeaderBytes;
}

// Merges upwards while the buddy is free and whole. Freeing the 136-byte block cut from 576 joins
// the 84 on its right into 220, then the 356 on its left into 576; only the final block is pushed.
void CBuddyAllocator::Free(void* address) {
    if (!address) {
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(address) - kHeaderBytes;
    uint64_t h = Load64(block) & ~kAllocated;
    Store64(block, h);

    for (;;) {
        const int order = int(h & kOrderMask);
        uint8_t* buddy;
        bool isRight;
        // A right buddy has neither bit 9 nor bit 7. Its left buddy is one order larger and lies
        // before it, so a block of 84 looks 136 bytes back.
        if ((h & (kLeftInherited | kLeftBuddy)) == 0) {
            isRight = true;
            buddy = block - kFib[order + 1];
        } else if ((h & kLeftBuddy) && !(h & kRightInherited)) {
            isRight = false;
            buddy = block + kFib[order];
        } else {
            break;  // a region's root block
        }
        const uint64_t hb = Load64(buddy);
        // An allocated buddy differs in bit 6, and a split one has a deeper history at its
        // address; either ends the merging.
        if (((h ^ hb) & kSameParentMask) != 0) {
            break;
        }
        Unlink(buddy);
        const uint64_t leftH = isRight ? hb : h;
        const uint64_t rightH = isRight ? h : hb;
        const int parentOrder = isRight ? order + 2 : order + 1;
        uint8_t* parent = isRight ? buddy : block;
        // Undoes the split: the shift brings the parent's own side bit back to bit 9 and drops the
        // child's. Each inherited bit comes from the child that kept it.
        h = ((leftH >> 1) & ~kLowBits) | (leftH & kLeftInherited) | (rightH & kRightInherited) | uint64_t(parentOrder);
        Store64(parent, h);
        block = parent;
    }
    const int order = int(h & kOrderMask);
    Push(block, order);
    --m_control->usedBlocks;
    // Must follow Push, because a release unlinks the block again.
    ReleaseIfWhollyFree(block, order);
}

void CBuddyAllocator::ReleaseIfWhollyFree(uint8_t* block, int order) {
    // No later region has been added with an order below m_smallestRegionOrder, so smaller blocks
    // skip the walk.
    if (!m_release || order < m_smallestRegionOrder) {
        return;
    }
    // The first region holds the control block and stays; its root block remains available.
    RegionRecord* prev = &m_control->first;
    for (RegionRecord* region = prev->next; region; prev = region, region = region->next) {
        if (region->firstBlock != block) {
            continue;
        }
        // The block at a region's start may be just its left part; only the region's full order
        // shows that nothing in it is in use.
        if (region->order != order) {
            return;
        }
        Unlink(block);
        // The record lies inside the memory being given back, so the chain must bypass it before
        // the release call.
        prev->next = region->next;
        m_release(region, region->usableSize + kRegionBytes, m_releaseContext);
        return;
    }
}

// Cuts the largest block that fits, then repeats on the rest. Each piece is a root and never
// merges with its neighbours. With no release function, 100 usable bytes give a block of 84, and
// the last 16 stay unused because order 3 needs 20.
void CBuddyAllocator::CutRegion(uint8_t* first, uint64_t usable) {
    uint8_t* p = first;
    uint64_t left = usable;
    int order = kMaxOrder;
    for (;;) {
        while (order >= kSmallestOrder && kFib[order] > left) {
            --order;
        }
        if (order < kSmallestOrder) {
            break;
        }
        Store64(p, kRootBits | uint64_t(order));
        Push(p, order);
        p += kFib[order];
        left -= kFib[order];
        // Checked when the area is added, so a release function set later does not change regions
        // already cut.
        if (m_release) {
            break;
        }
    }
}

bool CBuddyAllocator::AddRegion(void* address, size_t size) {
    if (!address || size == 0 || (reinterpret_cast<uintptr_t>(address) & 15) != 0) {
        return false;
    }
    auto* area = static_cast<uint8_t*>(address);
    if (!m_control) {
        if (size <= kFirstArenaExtra) {
            return false;
        }
        m_control = new (area) ControlBlock();
        m_control->usableSize = size - kFirstArenaExtra;
        m_control->usedBlocks = 0;
        // Each head must point at itself before CutRegion pushes the first block.
        for (int k = 0; k < kOrders; ++k) {
            StorePtr(m_control->heads[k] + kNextOffset, m_control->heads[k]);
            StorePtr(m_control->heads[k] + kPrevOffset, m_control->heads[k]);
        }
        RegionRecord& first = m_control->first;
        first.usableSize = m_control->usableSize;
        first.next = nullptr;
        first.firstBlock = area + kControlBytes;
        first.order = uint8_t(OrderOf(first.usableSize));
        CutRegion(first.firstBlock, first.usableSize);
        return true;
    }
    if (size <= kRegionBytes + kFib[kSmallestOrder]) {
        return false;
    }
    auto* region = new (area) RegionRecord();
    region->usableSize = size - kRegionBytes;
    region->firstBlock = area + kRegionBytes;
    region->order = uint8_t(OrderOf(region->usableSize));
    region->next = m_control->first.next;
    m_control->first.next = region;
    CutRegion(region->firstBlock, region->usableSize);
    if (region->order < m_smallestRegionOrder) {
        m_smallestRegionOrder = region->order;
    }
    return true;
}

bool CBuddyAllocator::AddArena(size_t size) {
    const int smallest = OrderOf(kSmallestArena);
    int k = OrderOf(size);
    // The floor is order 29, 5385076 bytes, the first to hold 4194304.
    if (k < smallest) {
        return false;
    }
    if (k > kMaxOrder) {
        k = kMaxOrder;
    }
    void* area = nullptr;
    size_t bytes = 0;
    // Asks for a Fibonacci size plus bookkeeping, so the usable part can form one root block. Each
    // refusal tries the next lower order, so the arena may be smaller than requested.
    for (; k >= smallest && !area; --k) {
        bytes = kFib[k] + (m_arenaBytes == 0 ? kFirstArenaExtra : kRegionBytes);
        area = m_take(bytes, m_takeContext);
    }
    if (!area) {
        return false;
    }
    m_arenaBytes += bytes;
    return AddRegion(area, bytes);
}

void* CBuddyAllocator::Alloc(uint64_t n) {
    void* block = TakeBlock(n);
    if (block || n == 0) {
        AdviseHugePages(block, n);
        return block;
    }
    const int k = OrderOf(n + 17);
    if (k == kTooLarge) {
        return nullptr;
    }
    // The added record size pushes the request past kFib[k], so AddArena picks the next order,
    // capped at 40. The minimum growth lands on order 34, 59721408 bytes.
    uint64_t grow = kFib[k] + kRegionBytes;
    if (grow < kGrowMinimum) {
        grow = kGrowMinimum;
    }
    // AddArena may have settled for a smaller arena, so this second try can still return null.
    block = AddArena(grow) ? TakeBlock(n) : nullptr;
    AdviseHugePages(block, n);
    return block;
}
