// TBitSet growth, clearing and combination, and the random-number helpers over the seeded run-time generator.
#include <gtest/gtest.h>

#include <cstring>

#include "core/CrtRand.h"
#include "render/scene/BitSet.h"
#include "render/scene/RandomNumbers.h"

namespace BitSetTestLocal {

// Resize keeps the bits already within the capacity, so ClearAll must run before the members are
// set; otherwise a reused set would keep its earlier members.
TBitSet& Fill(TBitSet& set, uint32_t bits, std::initializer_list<uint32_t> members) {
    set.Resize(bits);
    set.ClearAll();
    for (uint32_t m : members) {
        set.SetBit(m);
    }
    return set;
}

TEST(BitSet, GrowingZeroesAndShrinkingKeepsCapacityAndBits) {
    TBitSet set;
    EXPECT_EQ(set.ByteCapacity(), 0u);
    EXPECT_TRUE(set.OwnsWords());
    // 33 bits need two 32-bit words, hence 8 bytes.
    ASSERT_TRUE(set.Resize(33));
    EXPECT_EQ(set.ByteCapacity(), 8u);
    EXPECT_EQ(set.Words()[0], 0u);
    EXPECT_EQ(set.Words()[1], 0u);
    set.SetBit(12);
    set.SetBit(32);
    ASSERT_TRUE(set.Resize(10));
    EXPECT_EQ(set.BitCount(), 10u);
    EXPECT_EQ(set.ByteCapacity(), 8u);
    EXPECT_EQ(set.Words()[0], 1u << 12);
    // Bit 32 is bit 0 of word 1. It lies beyond the new count of 10, yet the shrink leaves it in
    // storage.
    EXPECT_EQ(set.Words()[1], 1u);
    // Growing again within the capacity brings the old bits back; past it, the added bytes are zero.
    ASSERT_TRUE(set.Resize(33));
    EXPECT_TRUE(set.TestBit(32));
    // 100 bits round up to four words, so this passes the 8-byte capacity and the old two words
    // must be carried over.
    ASSERT_TRUE(set.Resize(100));
    EXPECT_EQ(set.ByteCapacity(), 16u);
    EXPECT_TRUE(set.TestBit(12));
    EXPECT_TRUE(set.TestBit(32));
    EXPECT_EQ(set.Words()[2], 0u);
    EXPECT_EQ(set.Words()[3], 0u);

    // Five bits fit in one word, but ClearAll must zero all four words of the capacity, or old
    // bits would return on the next growth.
    ASSERT_TRUE(set.Resize(5));
    set.ClearAll();
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(set.Words()[w], 0u) << w;
    }
    set.SetBit(3);
    EXPECT_TRUE(set.TestBit(3));
    set.ClearBit(3);
    EXPECT_FALSE(set.TestBit(3));
}

TEST(BitSet, AssignCopiesAndAssignAndNotCombinesWordWise) {
    TBitSet a, b, c, out;
    Fill(a, 40, {1, 2});
    Fill(b, 64, {2, 3, 4, 63});
    Fill(c, 64, {3, 35});
    // The result is b and c without a: b and c share only 3, and a does not hold it. The count
    // comes out as 40, that of a.
    ASSERT_TRUE(out.AssignAndNot(a, b, c));
    EXPECT_EQ(out.BitCount(), 40u);
    EXPECT_EQ(out.Words()[0], 1u << 3);
    EXPECT_EQ(out.Words()[1], 0u);

    TBitSet copy;
    ASSERT_TRUE(copy.Assign(b));
    EXPECT_EQ(copy.BitCount(), 64u);
    EXPECT_EQ(std::memcmp(copy.Words(), b.Words(), 8), 0);
    // A set may be one of its own inputs.
    ASSERT_TRUE(b.AssignAndNot(a, b, b));
    // Only 2 drops out, being in a; 3 and 4 stay because both other operands are b's old bits.
    EXPECT_EQ(b.Words()[0], (1u << 3) | (1u << 4));
}

TEST(BitSet, AnAttachedBufferIsNeverReallocatedOrFreed) {
    uint32_t buffer[2] = {0xFFFFFFFFu, 0x5u};
    {
        // The inner scope ends the set's life before the buffer is read again, so its destructor
        // has run by then.
        TBitSet set;
        set.Attach(buffer, 40);
        EXPECT_FALSE(set.OwnsWords());
        EXPECT_EQ(set.ByteCapacity(), 8u);
        // 0x5 in word 1 has bits 0 and 2 set, which are bits 32 and 34 of the set.
        EXPECT_TRUE(set.TestBit(34));
        EXPECT_TRUE(set.Resize(64));
        // 65 bits would need a third word, which an attached buffer cannot gain. The failed call
        // leaves both the pointer and the count of 64 as they were.
        EXPECT_FALSE(set.Resize(65));
        EXPECT_EQ(set.Words(), buffer);
        EXPECT_EQ(set.BitCount(), 64u);
        set.ClearAll();
    }
    EXPECT_EQ(buffer[0], 0u);
    EXPECT_EQ(buffer[1], 0u);
}

TEST(RandomNumbers, RangesFollowTheRunTimeGenerator) {
    CrtSRand(7);
    bool sawTop = false;
    for (int i = 0; i < 20000; ++i) {
        // The upper bound is inclusive, so 0 is the only possible result here, and RandomInt(3)
        // must be able to return 3.
        EXPECT_EQ(RandomInt(0), 0);
        const int r = RandomInt(3);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 3);
        sawTop |= r == 3;
    }
    EXPECT_TRUE(sawTop);
    // The same seed gives the same draws: RandomInt(n) = trunc(rand / 32768 * (n + 1)).
    CrtSRand(7);
    const int raw = CrtRand();
    CrtSRand(7);
    // The divisor is one more than the largest draw, so 32767 gives 99.997, which truncates to 99
    // and never reaches 100.
    EXPECT_EQ(RandomInt(99), int(float(raw) / 32768.0f * 100.0f));

    // The generator's extremes reach both ends of RandomFloat exactly; find the seeds that give them.
    bool sawLow = false;
    bool sawHigh = false;
    for (uint32_t seed = 0; seed < 200000 && !(sawLow && sawHigh); ++seed) {
        CrtSRand(seed);
        const int value = CrtRand();
        if (value != 0 && value != kCrtRandMax) {
            continue;
        }
        // The probe above used up the first draw. Seeding again makes RandomFloat start from that
        // same value.
        CrtSRand(seed);
        const float f = RandomFloat(-2.0f, 6.0f);
        if (value == 0) {
            EXPECT_EQ(f, -2.0f);
            sawLow = true;
        } else {
            EXPECT_EQ(f, 6.0f);
            sawHigh = true;
        }
    }
    EXPECT_TRUE(sawLow);
    EXPECT_TRUE(sawHigh);
}

}  // namespace BitSetTestLocal
