// Statistics record names and the size-with-unit text.
#include <gtest/gtest.h>

#include <string>

#include "core/MemoryStats.h"

namespace {

// Pins the text made from a size and the layout of the memory counter table. Records go in pairs,
// the even index taking requested bytes and the odd one after it held bytes, so the string tag
// uses 24 and 25 and the totals sit at 96 and 97. The table tests run InitMemoryStatCounters on a
// local array before counting; the last test reads the global table with no set-up of its own.
TEST(FormatSizeWithUnit, PicksTheUnitByMagnitudeAndKeepsTheSign) {
    // The switch to a unit happens exactly at the factor: 999 stays bare with factor 1000 while
    // 1000 reads 1.00K. 185472 / 1024 is exactly 181.125, one of the half cases.
    const struct {
        int64_t value;
        float factor;
        const char* text;
    } cases[] = {
        {-2048, 1024, "-2.00K"},
        {1000, 1000, "1.00K"},
        {999, 1000, "999"},
        {8, 1024, "8"},
        {1024, 1024, "1.00K"},
        {1023, 1024, "1023"},
        {0, 1024, "0"},
        {-5, 1024, "-5"},
        {3 * 1048576 / 2, 1024, "1.50M"},
        {5368709120, 1024, "5.00G"},
        {2199023255552, 1024, "2.00T"},
        {2500000, 1000, "2.50M"},
        // Exact halves round up, as the run-time's "%.2f" does (a damage figure of 12125 reads 12.13K).
        {12125, 1000, "12.13K"},
        {185472, 1024, "181.13K"},
        {-12125, 1000, "-12.13K"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        EXPECT_STREQ(FormatSizeWithUnit(c.value, c.factor, buffer, sizeof(buffer)), c.text) << c.value;
    }
    char buffer[64];
    EXPECT_STREQ(FormatSizeDecimal(1000, buffer, sizeof(buffer)), "1.00K");
}

TEST(MemoryStats, RecordsAreNamedAfterTheirTags) {
    CMemoryStatCounter records[kMemoryStatCount];
    // Dirties a record first, so the zero checks at the end prove that the initialisation resets
    // counts.
    records[5].Add(7);
    InitMemoryStatCounters(records);
    const struct {
        uint32_t index;
        const char* name;
    } named[] = {
        {0, "#memory::allocations::?"},           {1, "#memory::allocated::?"},
        {2, "#memory::allocations::script"},      {24, "#memory::allocations::string"},
        {32, "#memory::allocations::?TDynArray"}, {41, "#memory::allocated::profilers render"},
        {77, "#memory::allocated::ai"},           {96, "#memory::allocations::<total>"},
        {97, "#memory::allocated::<total>"},
    };
    for (const auto& n : named) {
        ASSERT_NE(records[n.index].name, nullptr) << n.index;
        EXPECT_STREQ(records[n.index].name, n.name);
    }
    // Gaps in the table keep a null name, both before the totals and after them.
    for (uint32_t unnamed : {28u, 29u, 30u, 31u, 78u, 95u, 98u, 127u}) {
        EXPECT_EQ(records[unnamed].name, nullptr) << unnamed;
    }
    EXPECT_EQ(records[5].first, 0u);
    EXPECT_EQ(records[5].second, 0u);
}

TEST(MemoryStats, CountsGoToTheTagAndTheTotalsAndStrayTagsToTagZero) {
    CMemoryStatCounter records[kMemoryStatCount];
    InitMemoryStatCounters(records);
    CountRequested(records, MEMTAG_STRING, 10);
    CountHeld(records, MEMTAG_STRING, 32);
    CountReleased(records, MEMTAG_STRING, 32);
    EXPECT_EQ(records[24].first, 10u);
    EXPECT_EQ(records[25].first, 0u);
    EXPECT_EQ(records[96].second, 10u);
    // Unredirected, tag 48 would land on record 96, the totals themselves. Four strays add 4
    // requested and 8 held, so the totals become 10 + 4 = 14 and 32 - 32 + 8 = 8.
    for (uint32_t stray : {48u, 63u, 64u, 255u}) {
        CountRequested(records, stray, 1);
        CountHeld(records, stray, 2);
    }
    EXPECT_EQ(records[0].first, 4u);
    EXPECT_EQ(records[1].first, 8u);
    EXPECT_EQ(records[96].first, 14u) << "a stray tag still counts once in the totals";
    EXPECT_EQ(records[97].first, 8u);
}

TEST(MemoryStats, TheGlobalRecordsAreNamedBeforeAnyoneCounts) {
    EXPECT_STREQ(g_memoryStats[96].name, "#memory::allocations::<total>");
}

}  // namespace
