// CBuddyAllocator: the Fibonacci buddy allocator under the tagged allocator's pools and large blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// Block sizes follow Fib (4, 8, 12, 20, 32, ... 1071657184): a block of order k splits into buddies of
// orders k-1 (left) and k-2 (right). Each block starts with an 8-byte header word: bits 0-5 the order,
// bit 6 allocated, bits 7/8 inherited from the left/right parent, bits 9-63 a stack of left(1)/right(0)
// bits; a freed block finds its buddy by address arithmetic and one header comparison.
//
// Memory comes from arenas: the first holds the control block (free lists and the first region record),
// later ones start with a region record. With a release function set, each region is one root block and a
// later arena that becomes wholly free is given back. The allocator takes no lock: its owner serialises
// every call. Header words are read with memcpy since blocks sit at Fibonacci offsets, not 8-byte ones.
class CBuddyAllocator {
public:
    static constexpr int kMinOrder = 4;   // 32 bytes: the smallest block handed out
    static constexpr int kMaxOrder = 40;  // 1071657184 bytes
    static constexpr int kOrders = 41;
    static constexpr int kTooLarge = 41;   // the order of a request that no block can hold
    static const size_t kControlBytes;     // the control block at the start of the first arena
    static const size_t kFirstArenaExtra;  // bytes of the first arena besides its root block
    static const size_t kRegionBytes;      // the record in front of every later arena

    // Takes an arena of the given size from the system; null on failure.
    using TakeFn = void* (*)(size_t size, void* context);
    // Gives a wholly free arena back (its address and full size as taken).
    using ReleaseFn = bool (*)(void* address, size_t size, void* context);

    CBuddyAllocator();
    CBuddyAllocator(const CBuddyAllocator&) = delete;
    CBuddyAllocator& operator=(const CBuddyAllocator&) = delete;

    static uint32_t Fib(int order);
    // The smallest order 4..40 whose block holds n bytes; kTooLarge when none does.
    static int OrderOf(uint64_t n);
    // Fib of the order in the header in front of an address TakeBlock returned.
    static uint32_t BlockSize(const void* address);

    // A block holding n bytes behind its header; the address returned is the header + 8. Null when no
    // free block is large enough (no growth).
    void* TakeBlock(uint64_t n);
    // Returns a block from TakeBlock, merging it with its free buddies; null is ignored.
    void Free(void* address);
    // Hands an area to the allocator (the first one also holds the control block). The area must be
    // 16-byte aligned and larger than its bookkeeping. False when it cannot be used.
    bool AddRegion(void* address, size_t size);
    // Takes an arena of about `size` bytes from the arena source (trying smaller orders down to that of
    // 4 MB) and adds it. Fails without asking the source when size is below the order of 4 MB.
    bool AddArena(size_t size);
    // TakeBlock, growing the arenas once (by at least 50 MB) when it fails.
    void* Alloc(uint64_t n);

    void SetArenaSource(TakeFn take, void* context);
    void SetReleaseFunction(ReleaseFn release, void* context);

    uint64_t ArenaBytes() const { return m_arenaBytes; }
    // Blocks handed out and not freed.
    uint32_t UsedBlocks() const;
    // Number of blocks on the free list of an order (a walk; for diagnostics and tests).
    uint32_t FreeBlocks(int order) const;
    // "#memory::buddy::free_list %02i (%sb)" of an order.
    static const char* FreeListName(int order);

private:
    struct RegionRecord {
        uint64_t usableSize;
        RegionRecord* next;
        uint8_t* firstBlock;
        uint8_t order;
    };
    struct ControlBlock;

    uint8_t* ListHead(int order) const;
    void Push(uint8_t* block, int order);
    static void Unlink(uint8_t* block);
    void CutRegion(uint8_t* first, uint64_t usable);
    void ReleaseIfWhollyFree(uint8_t* block, int order);

    ControlBlock* m_control = nullptr;
    uint8_t m_smallestRegionOrder = kMaxOrder;
    TakeFn m_take;
    void* m_takeContext = nullptr;
    ReleaseFn m_release = nullptr;
    void* m_releaseContext = nullptr;
    uint64_t m_arenaBytes = 0;
};
