// TBitSet: growth under memory tag 23, clearing and the word-wise combinations.
#include "render/scene/BitSet.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

// Storage for the bit set: the word block comes either from the memory manager or from a caller,
// and the owning flag decides whether it may be grown or freed here. Both assigning operations go
// through Resize first and write words only once it succeeds, so a failed resize leaves the old
// bits in place.
TBitSet::~TBitSet() {
    if (m_owns && m_words) {
        g_memoryManager->Free(m_words);
    }
}

void TBitSet::Attach(uint32_t* buffer, uint32_t bits) {
    if (m_owns && m_words) {
        g_memoryManager->Free(m_words);
    }
    m_words = buffer;
    m_byteCapacity = BytesFor(bits);
    m_owns = 0;
    m_bitCount = bits;
}

// Capacity is compared in whole words: going from 40 to 100 bits raises the need from 8 to 16
// bytes, and bytes 8 to 15 are zeroed. Shrinking and growing again within the capacity brings the
// old bits back, so call ClearAll when a blank set is needed.
bool TBitSet::Resize(uint32_t bits) {
    const uint32_t needed = BytesFor(bits);
    if (needed > m_byteCapacity) {
        // An attached buffer is not the allocator's: it cannot grow.
        if (!m_owns) {
            return false;
        }
        void* grown = m_words ? g_memoryManager->Realloc(needed, m_words, MEMTAG_BITSET)
                              : g_memoryManager->Alloc(needed, MEMTAG_BITSET);
        if (!grown) {
            return false;
        }
        m_words = static_cast<uint32_t*>(grown);
        // The zeroed range starts at the old capacity, so m_byteCapacity may be updated only after
        // this.
        std::memset(reinterpret_cast<uint8_t*>(m_words) + m_byteCapacity, 0, needed - m_byteCapacity);
        m_byteCapacity = needed;
    }
    m_bitCount = bits;
    return true;
}

void TBitSet::ClearAll() {
    if (m_words) {
        std::memset(m_words, 0, m_byteCapacity);
    }
}

bool TBitSet::Assign(const TBitSet& source) {
    if (&source == this) {
        return true;
    }
    if (!Resize(source.m_bitCount)) {
        return false;
    }
    const uint32_t bytes = BytesFor(source.m_bitCount);
    if (bytes) {
        std::memcpy(m_words, source.m_words, bytes);
    }
    return true;
}

bool TBitSet::AssignAndNot(const TBitSet& a, const TBitSet& b, const TBitSet& mask) {
    const uint32_t bits = a.m_bitCount < b.m_bitCount ? a.m_bitCount : b.m_bitCount;
    if (!Resize(bits)) {
        return false;
    }
    // Resize may have moved this set's words, and this set may be one of the inputs.
    const uint32_t words = BytesFor(bits) / 4;
    for (uint32_t i = 0; i < words; ++i) {
        m_words[i] = b.m_words[i] & ~a.m_words[i] & mask.m_words[i];
    }
    return true;
}
