// Memory statistics: two named counter records per tag, updated by the tagged allocator; size texts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/MemoryTags.h"

// Record 2t counts the bytes ever requested under tag t, record 2t+1 the bytes of blocks held now;
// records 96 and 97 are the totals. Both counters of a record always change alike.
// Updates come from any thread without a lock, as relaxed atomic additions: no update is lost, and no
// ordering is implied. (The global allocator batches each thread's updates, see MemoryManager.h.)
struct CMemoryStatCounter {
    const char* name = nullptr;
    std::atomic<uint64_t> first{0};
    std::atomic<uint64_t> second{0};

    void Add(uint64_t delta) {
        first.fetch_add(delta, std::memory_order_relaxed);
        second.fetch_add(delta, std::memory_order_relaxed);
    }
    void Subtract(uint64_t delta) { Add(uint64_t(0) - delta); }
};

constexpr uint32_t kMemoryStatCount = 128;

// The global records, built first among the core statics.
extern CMemoryStatCounter g_memoryStats[kMemoryStatCount];

// Names the 128 records ("#memory::allocations::" / "#memory::allocated::" + tag name) and zeroes them.
void InitMemoryStatCounters(CMemoryStatCounter* records);

// The records of a tag; a tag past the usable range is counted under tag 0 so it never lands outside
// the statistics or on the totals.
inline uint32_t MemoryStatTag(uint32_t tag) { return tag < kMemoryTagLimit ? tag : 0; }
inline void CountRequested(CMemoryStatCounter* records, uint32_t tag, uint64_t bytes) {
    records[2 * MemoryStatTag(tag)].Add(bytes);
    records[2 * kMemoryTotalsTag].Add(bytes);
}
inline void CountHeld(CMemoryStatCounter* records, uint32_t tag, uint64_t bytes) {
    records[2 * MemoryStatTag(tag) + 1].Add(bytes);
    records[2 * kMemoryTotalsTag + 1].Add(bytes);
}
inline void CountReleased(CMemoryStatCounter* records, uint32_t tag, uint64_t bytes) {
    records[2 * MemoryStatTag(tag) + 1].Subtract(bytes);
    records[2 * kMemoryTotalsTag + 1].Subtract(bytes);
}

// Writes value as a size text: "999", "1.00K", "-2.00K", "3.50M", ... (factor 1024 or 1000). Returns buffer.
char* FormatSizeWithUnit(int64_t value, float factor, char* buffer, size_t bufferSize);
// FormatSizeWithUnit with factor 1000.
char* FormatSizeDecimal(int64_t value, char* buffer, size_t bufferSize);
