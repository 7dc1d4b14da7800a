// TBitSet: the flat bit array of visibility results, octree query marks and id bookkeeping.
#pragma once

// Bit i is bit (i mod 32) of word i / 32. The set either owns its words (allocated under memory tag 23 and
// freed with it) or is attached to a caller's buffer, which it never reallocates or frees. Growing keeps the
// old bits and zeroes the added bytes; shrinking keeps the capacity and every bit beyond the new count.
// Not thread-safe.

#include <cstdint>

class TBitSet {
public:
    TBitSet() = default;
    ~TBitSet();
    TBitSet(const TBitSet&) = delete;
    TBitSet& operator=(const TBitSet&) = delete;

    // Uses the caller's buffer of at least 4 * ceil(bits / 32) bytes; an owned block is freed first.
    void Attach(uint32_t* buffer, uint32_t bits);
    // Sets the bit count, growing the words when needed. False, with the set unchanged, when an attached
    // buffer is too small or memory runs out.
    bool Resize(uint32_t bits);
    // Zeroes every byte of the capacity, including bits beyond the count.
    void ClearAll();
    // Resize to the source's count and copy the words those bits need; false when the resize fails.
    bool Assign(const TBitSet& source);
    // Resize to min(a bits, b bits), then each word = b AND NOT a AND mask over the words that count needs.
    // The mask must hold at least that many bits.
    bool AssignAndNot(const TBitSet& a, const TBitSet& b, const TBitSet& mask);

    // The index must be below the bit count.
    void SetBit(uint32_t index) { m_words[index >> 5] |= 1u << (index & 31); }
    void ClearBit(uint32_t index) { m_words[index >> 5] &= ~(1u << (index & 31)); }
    bool TestBit(uint32_t index) const { return (m_words[index >> 5] >> (index & 31)) & 1u; }

    uint32_t BitCount() const { return m_bitCount; }
    uint32_t ByteCapacity() const { return m_byteCapacity; }
    bool OwnsWords() const { return m_owns != 0; }
    uint32_t* Words() { return m_words; }
    const uint32_t* Words() const { return m_words; }
    // Bytes the words of `bits` bits take: 4 * ceil(bits / 32).
    static uint32_t BytesFor(uint32_t bits) { return uint32_t((uint64_t(bits) + 31) / 32 * 4); }

private:
    uint32_t* m_words = nullptr;
    uint32_t m_byteCapacity = 0;
    uint8_t m_owns = 1;
    uint32_t m_bitCount = 0;
};
