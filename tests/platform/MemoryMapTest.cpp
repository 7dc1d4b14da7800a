// Address-space totals from the maps text: reserved, committed, free and the largest free gap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/os/MemoryMap.h"

namespace {

constexpr uint64_t kTop = 0x100000;

const char kMaps[] =
    "00010000-00020000 r-xp 00000000 08:01 1234       /usr/bin/game\n"
    "00020000-00030000 ---p 00000000 00:00 0 \n"
    "00030000-00038000 rw-p 00000000 00:00 0          [heap]\n"
    "00080000-00090000 ---p 00000000 00:00 0\n"
    "000f0000-00110000 rw-p 00000000 00:00 0          [stack]\n"
    "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0  [vsyscall]";

iq::os::AddressSpaceTotals ReadInPieces(const char* text, size_t piece) {
    iq::os::CMemoryMapReader reader(kTop);
    const size_t length = strlen(text);
    for (size_t at = 0; at < length; at += piece) reader.Feed(text + at, std::min(piece, length - at));
    return reader.Finish();
}

TEST(MemoryMap, SortsRegionsIntoReservedCommittedAndFree) {
    // Pieces of one byte and of odd sizes cut lines anywhere; the totals must not change.
    for (size_t piece : {size_t(1), size_t(7), size_t(64), sizeof(kMaps)}) {
        iq::os::AddressSpaceTotals totals = ReadInPieces(kMaps, piece);
        EXPECT_EQ(totals.committed, 0x10000u + 0x8000u + 0x10000u) << piece;  // stack cut at the top
        EXPECT_EQ(totals.reserved, 0x10000u + 0x10000u) << piece;
        // Gaps: 0-0x10000, 0x38000-0x80000, 0x90000-0xf0000; vsyscall lies above user space.
        EXPECT_EQ(totals.free, 0x10000u + 0x48000u + 0x60000u) << piece;
        EXPECT_EQ(totals.largestFree, 0x60000u) << piece;
        EXPECT_EQ(totals.committed + totals.reserved + totals.free, kTop) << piece;
    }
}

TEST(MemoryMap, EmptyTextIsAllFreeAndGarbageLinesAreSkipped) {
    iq::os::AddressSpaceTotals empty = ReadInPieces("", 16);
    EXPECT_EQ(empty.free, kTop);
    EXPECT_EQ(empty.largestFree, kTop);

    iq::os::AddressSpaceTotals garbage = ReadInPieces("not a maps line\n\n00010000-00020000 rw-p\n", 5);
    EXPECT_EQ(garbage.committed, 0x10000u);
    EXPECT_EQ(garbage.free, kTop - 0x10000u);
}

TEST(MemoryMap, ReadsThisProcess) {
    iq::os::AddressSpaceTotals totals;
    ASSERT_TRUE(iq::os::ReadAddressSpaceTotals(totals));
    EXPECT_GT(totals.committed, 0u);
    EXPECT_GT(totals.free, 0u);
    EXPECT_LE(totals.largestFree, totals.free);
    EXPECT_EQ(totals.committed + totals.reserved + totals.free, iq::os::UserSpaceTop());
}

}  // namespace
