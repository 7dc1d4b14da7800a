// TBitSet: growth under memory tag 23, clearing and the word-wise combinations.
#include "render/scene/BitSet.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

TBitSet::~TBitSet() {
    if (owns_ && words_) {
        g_memoryManager->Free(words_);
    }
}

void TBitSet::Attach(uint32_t* buffer, uint32_t bits) {
    if (owns_ && words_) {
        g_memoryManager->Free(words_);
    }
    words_ = buffer;
    byteCapacity_ = BytesFor(bits);
    owns_ = 0;
    bitCount_ = bits;
}

bool TBitSet::Resize(uint32_t bits) {
    const uint32_t needed = BytesFor(bits);
    if (needed > byteCapacity_) {
        // An attached buffer is not the allocator's: it cannot grow.
        if (!owns_) {
            return false;
        }
        void* grown = words_ ? g_memoryManager->Realloc(needed, words_, MEMTAG_BITSET)
                             : g_memoryManager->Alloc(needed, MEMTAG_BITSET);
        if (!grown) {
            return false;
        }
        words_ = static_cast<uint32_t*>(grown);
        std::memset(reinterpret_cast<uint8_t*>(words_) + byteCapacity_, 0, needed - byteCapacity_);
        byteCapacity_ = needed;
    }
    bitCount_ = bits;
    return true;
}

void TBitSet::ClearAll() {
    if (words_) {
        std::memset(words_, 0, byteCapacity_);
    }
}

bool TBitSet::Assign(const TBitSet& source) {
    if (&source == this) {
        return true;
    }
    if (!Resize(source.bitCount_)) {
        return false;
    }
    const uint32_t bytes = BytesFor(source.bitCount_);
    if (bytes) {
        std::memcpy(words_, source.words_, bytes);
    }
    return true;
}

bool TBitSet::AssignAndNot(const TBitSet& a, const TBitSet& b, const TBitSet& mask) {
    const uint32_t bits = a.bitCount_ < b.bitCount_ ? a.bitCount_ : b.bitCount_;
    if (!Resize(bits)) {
        return false;
    }
    // Resize may have moved this set's words, and this set may be one of the inputs.
    const uint32_t words = BytesFor(bits) / 4;
    for (uint32_t i = 0; i < words; ++i) {
        words_[i] = b.words_[i] & ~a.words_[i] & mask.words_[i];
    }
    return true;
}
