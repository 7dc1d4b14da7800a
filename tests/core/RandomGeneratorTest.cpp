// CRandomGenerator seeding, regeneration order, tempering and ranges; the run-time rand copy.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/CrtRand.h"
#include "core/RandomGenerator.h"

namespace {

// Checks the generator by seeding it with fixed values and comparing its state words, index and
// output with results worked out here. The state sits behind static methods and outlives a test,
// so each generator test seeds before it draws. Seeding leaves the index at the end of the state,
// which makes the next draw rebuild all words before it returns one. The rand copy keeps separate
// state per thread and is checked against its known sequence.
constexpr int kN = CRandomGenerator::kStateWords;

// Recomputes one regenerated word: the top 13 bits of one word joined to the low 19 bits of the
// next, shifted right by one, with the constant mixed in only when the joined value is odd. Inputs
// 0, 1 and 0 give y = 1 and so 0xEABD75F5.
uint32_t Twisted(uint32_t upperFrom, uint32_t lowerFrom, uint32_t middle) {
    const uint32_t y = (upperFrom & 0xFFF80000u) | (lowerFrom & 0x0007FFFFu);
    return middle ^ (y >> 1) ^ ((y & 1u) ? 0xEABD75F5u : 0u);
}

TEST(CRandomGenerator, SeedZeroDerivesTheFirstWordFromTheSeed) {
    CRandomGenerator::Seed(0);
    const uint32_t* s = CRandomGenerator::GetState();
    EXPECT_EQ(s[0], 4294967295u);
    EXPECT_EQ(s[1], 4265023466u);
    EXPECT_EQ(CRandomGenerator::GetIndex(), kN);
}

TEST(CRandomGenerator, FirstDrawRegeneratesInPlaceThenTempers) {
    CRandomGenerator::Seed(12345);
    // A copy is needed because the draw overwrites the state in place.
    std::vector<uint32_t> old(CRandomGenerator::GetState(), CRandomGenerator::GetState() + kN);

    const uint32_t first = CRandomGenerator::NextUInt32();
    const uint32_t* s = CRandomGenerator::GetState();
    EXPECT_EQ(CRandomGenerator::GetIndex(), 1);

    // Words before 176 mix old words only; from 176 on the middle word is already new, and the last
    // word takes its lower bits from the new word 0.
    EXPECT_EQ(s[0], Twisted(old[0], old[1], old[175]));
    // The middle word lies 175 places ahead and wraps at 351: word 175 uses 350, word 176 uses 0
    // and word 350 uses 174.
    EXPECT_EQ(s[175], Twisted(old[175], old[176], old[350]));
    EXPECT_EQ(s[176], Twisted(old[176], old[177], s[0]));
    EXPECT_EQ(s[350], Twisted(old[350], s[0], s[174]));

    // Tempering, in the equivalent pre-masked form.
    uint32_t y = s[0];
    y ^= y >> 11;
    y ^= (y & 0x00CABCA5u) << 7;
    y ^= (y & 0xFFFFFFABu) << 15;
    y ^= y >> 17;
    EXPECT_EQ(first, y);
}

TEST(CRandomGenerator, RegeneratesAgainAfter351Draws) {
    CRandomGenerator::Seed(7);
    // The first draw rebuilds the state and the remaining 350 only read it, so the second rebuild
    // comes with the draw after this loop.
    for (int i = 0; i < kN; ++i) CRandomGenerator::NextUInt32();
    EXPECT_EQ(CRandomGenerator::GetIndex(), kN);
    const uint32_t word0 = CRandomGenerator::GetState()[0];
    CRandomGenerator::NextUInt32();
    EXPECT_EQ(CRandomGenerator::GetIndex(), 1);
    EXPECT_NE(CRandomGenerator::GetState()[0], word0);
}

TEST(CRandomGenerator, ReseedingRepeatsTheSequence) {
    CRandomGenerator::Seed(99);
    std::vector<uint32_t> first;
    // 800 draws go past two full blocks of 351, so the repeat also covers later regenerations.
    for (int i = 0; i < 800; ++i) first.push_back(CRandomGenerator::NextUInt32());
    CRandomGenerator::Seed(100);
    const uint32_t other = CRandomGenerator::NextUInt32();
    CRandomGenerator::Seed(99);
    for (int i = 0; i < 800; ++i) ASSERT_EQ(CRandomGenerator::NextUInt32(), first[i]) << i;
    EXPECT_NE(other, first[0]);
}

TEST(CRandomGenerator, NextUnitScalesTheDrawBy2ToTheMinus32) {
    CRandomGenerator::Seed(5);
    const uint32_t raw = CRandomGenerator::NextUInt32();
    // Seeding again makes NextUnit consume the same word as the raw draw. The largest word,
    // 4294967295, still scales to just below 1.
    CRandomGenerator::Seed(5);
    const double unit = CRandomGenerator::NextUnit();
    EXPECT_EQ(unit, raw * 2.3283064365386963e-10);
    EXPECT_GE(unit, 0.0);
    EXPECT_LT(unit, 1.0);
}

TEST(CRandomGenerator, RandomIntStaysInRangeAndAlwaysDraws) {
    CRandomGenerator::Seed(1);
    EXPECT_EQ(CRandomGenerator::RandomInt(5, 5), 5);
    bool seen[4] = {};
    for (int i = 0; i < 2000; ++i) {
        const int r = CRandomGenerator::RandomInt(0, 3);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 3);
        seen[r] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
    for (int i = 0; i < 500; ++i) {
        const int r = CRandomGenerator::RandomInt(-10, -8);
        ASSERT_GE(r, -10);
        ASSERT_LE(r, -8);
    }

    // Reversed bounds give the upper argument and still use up a word.
    CRandomGenerator::Seed(3);
    // Seeding sets the index to the end, so finding 1 afterwards proves that a word was drawn
    // although the bounds left no choice.
    const int before = CRandomGenerator::GetIndex();
    EXPECT_EQ(CRandomGenerator::RandomInt(3, 1), 1);
    EXPECT_EQ(CRandomGenerator::GetIndex(), 1);
    EXPECT_NE(before, CRandomGenerator::GetIndex());

    // The value is low + trunc(unit * span).
    CRandomGenerator::Seed(11);
    // The span is 199 - 100 + 1 = 100. As the unit value stays below 1, the truncated product is
    // at most 99 and the upper bound 199 is reachable but not passed.
    const double u = CRandomGenerator::NextUnit();
    CRandomGenerator::Seed(11);
    EXPECT_EQ(CRandomGenerator::RandomInt(100, 199), 100 + static_cast<int>(u * 100));
}

TEST(CrtRand, ClassicSequenceFromSeedOneAndAfterReseed) {
    // A fresh thread starts with seed 1, as every run-time thread does.
    std::vector<int> fresh;
    // A new thread is needed because this one may have drawn already. The join ends all writes to
    // the vector before it is compared.
    std::thread([&] {
        for (int i = 0; i < 5; ++i) fresh.push_back(CrtRand());
    }).join();
    EXPECT_EQ(fresh, (std::vector<int>{41, 18467, 6334, 26500, 19169}));

    CrtSRand(1);
    EXPECT_EQ(CrtRand(), 41);
    CrtSRand(0);
    EXPECT_EQ(CrtRand(), 38);  // 2531011 >> 16
    // The largest seed makes the arithmetic wrap; results must still stay between 0 and
    // kCrtRandMax, both included.
    CrtSRand(0xFFFFFFFFu);
    for (int i = 0; i < 1000; ++i) {
        const int r = CrtRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kCrtRandMax);
    }
}

}  // namespace
