// Bounded text building: grouped and hexadecimal numbers as the crash report prints them, and cutting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/CrashText.h"

namespace {

// Numbers and text are appended through CFixedText into arrays owned by the tests, and the
// resulting strings are compared. The cases go from dotted grouping to hexadecimal padding and end
// with what is kept once the capacity runs out.
TEST(FixedText, GroupsDigitsInThreesWithDots) {
    struct Case {
        uint64_t value;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.000"},
        {1002003, "1.002.003"},
        {999999999, "999.999.999"},
        {1000000000, "1.000.000.000"},
        {4294967296ull, "4.294.967.296"},  // past 32 bits: address-space totals are 64-bit
        {140737488351232ull, "140.737.488.351.232"},
        {UINT64_MAX, "18.446.744.073.709.551.615"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        CFixedText text(buffer, sizeof(buffer));
        text.AppendGrouped(c.value);
        EXPECT_STREQ(text.Text(), c.expected) << c.value;
    }
}

TEST(FixedText, HexIsUpperCaseAndPaddedToAtLeastTheWidth) {
    struct Case {
        uint64_t value;
        int width;
        const char* expected;
    };
    // The width is a minimum: 0x10 gains six zeros to reach eight digits, while a longer address
    // keeps all twelve of its own.
    const Case cases[] = {
        {0x10, 8, "00000010"},
        {0xDEADBEEF, 8, "DEADBEEF"},
        {0x7FFE12345678ull, 8, "7FFE12345678"},
        {UINT64_MAX, 8, "FFFFFFFFFFFFFFFF"},
        {0, 1, "0"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        CFixedText text(buffer, sizeof(buffer));
        text.AppendHex(c.value, c.width);
        EXPECT_STREQ(text.Text(), c.expected);
    }
}

TEST(FixedText, CutsAtCapacityAndStaysTerminated) {
    char buffer[8] = "xxxxxxx";
    // The capacity is 6 although the array has 8 bytes. That leaves five characters and the zero,
    // so 12345 is cut to 12 after abc.
    CFixedText text(buffer, 6);
    text.Append("abc");
    text.AppendUnsigned(12345);
    EXPECT_STREQ(buffer, "abc12");
    EXPECT_EQ(text.Length(), 5u);
    text.Append("more");
    EXPECT_STREQ(buffer, "abc12");
    EXPECT_EQ(buffer[6], 'x');  // nothing written past the capacity
    text.Clear();
    text.AppendUnsigned(7, 3);
    EXPECT_STREQ(buffer, "007");

    // A capacity of 0 has no room even for the zero.
    CFixedText none(buffer, 0);
    none.Append("ignored");
    EXPECT_EQ(none.Length(), 0u);
}

}  // namespace
