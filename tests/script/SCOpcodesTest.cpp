// Tests of the instruction encoding helpers: the packings the compiler writes and the interpreter reads back.
#include "script/vm/SCOpcodes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SCOpcodes, InstructionBytesAreXThenOpABC) {
    SCInstruction in{0x04030201, OP_CALL, 7, 8, 9};
    unsigned char bytes[8];
    std::memcpy(bytes, &in, sizeof bytes);
    const unsigned char expected[8] = {0x01, 0x02, 0x03, 0x04, 6, 7, 8, 9};  // little-endian X
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(SCOpcodes, NameTableFollowsTheNumbers) {
    EXPECT_STREQ(SCOpcodeName(OP_LINE), "OP_LINE");
    EXPECT_STREQ(SCOpcodeName(6), "OP_CALL");
    EXPECT_STREQ(SCOpcodeName(34), "OP_COMPOUND_ARITH");
    EXPECT_STREQ(SCOpcodeName(51), "OP_FOREACH");
    EXPECT_STREQ(SCOpcodeName(60), "OP_NEW_MEMBER");
    EXPECT_EQ(SCOpcodeName(61), nullptr);
    EXPECT_EQ(SCOpcodeName(255), nullptr);
    EXPECT_EQ(g_SCOpcodeShapes[OP_JUMP], SCOPND_X);
    EXPECT_EQ(g_SCOpcodeShapes[OP_INC_LOCAL], SCOPND_AXC);
}

TEST(SCOpcodes, PackedOperandsRoundTrip) {
    // Registers at and above 0x8000 make X negative; unpacking must not smear the sign into the object.
    const struct {
        uint16_t object, value;
    } pairs[] = {{0, 0}, {3, 7}, {0x7FFF, 0xFFFF}, {0x8000, 1}, {0xFFFF, 0xFFFF}};
    for (const auto& p : pairs) {
        int32_t x = SCPackCompoundX(p.object, p.value);
        EXPECT_EQ(SCCompoundObjectReg(x), p.object);
        EXPECT_EQ(SCCompoundValueReg(x), p.value);
    }
    EXPECT_EQ(SCDelta(SC_DELTA_INC), 1);
    EXPECT_EQ(SCDelta(SC_DELTA_DEC), -1);
    EXPECT_EQ(SCFloatToBits(1.0f), 0x3F800000);
    EXPECT_EQ(SCBitsToFloat(static_cast<int32_t>(0xC0000000u)), -2.0f);
    EXPECT_EQ(SCJumpOffset(4, 5), 0);   // the next instruction
    EXPECT_EQ(SCJumpOffset(4, 4), -1);  // the jump itself
    EXPECT_EQ(SCJumpOffset(9, 2), -8);
}

}  // namespace
