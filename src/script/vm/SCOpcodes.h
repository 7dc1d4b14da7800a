// SCOpcodes: the script VM's instruction format and its 61 opcodes, with every fixed operand encoding.
#pragma once

// This header is the instruction-set manual. The compiler emits these instructions, the interpreter runs them
// and compiled scripts store them byte for byte, so every number here is part of the compiled-script format:
// never renumber an opcode or change a code below.
//
// One instruction is 8 bytes, in this order:
//
//    byte  0        1        2        3        4        5        6        7
//        +--------+--------+--------+--------+--------+--------+--------+--------+
//        |              X (signed 32-bit)    |   op   |   A    |   B    |   C    |
//        +--------+--------+--------+--------+--------+--------+--------+--------+
//
//   X   literal index, integer constant, float bits, jump offset, count, a register, or two packed registers
//   op  opcode 0..60
//   A   usually the target register
//   B   a register or a selector
//   C   a register, an operator, a literal flag or a signed byte delta
//
// Notation: R(n) is stack slot (stack base + n) of the running thread; L(n) is literal n of the running
// prototype; F(n) is free variable n of the running closure. A, B and C name registers 0..255 only; X reaches
// any register, literal, free variable or nested function.
//
// Jumps: an offset counts instructions from the instruction AFTER the jump (the instruction pointer has already
// moved past it), so offset 0 continues with the next instruction and -1 loops on the jump itself.

#include <bit>
#include <cstddef>
#include <cstdint>

struct SCInstruction {
    int32_t X;
    uint8_t op;
    uint8_t A;
    uint8_t B;
    uint8_t C;
};
static_assert(sizeof(SCInstruction) == 8, "instructions are stored as 8-byte records");
static_assert(offsetof(SCInstruction, X) == 0 && offsetof(SCInstruction, op) == 4 && offsetof(SCInstruction, A) == 5 &&
                  offsetof(SCInstruction, B) == 6 && offsetof(SCInstruction, C) == 7,
              "compiled scripts store the fields in the order X, op, A, B, C");

// Which fields an opcode reads; a disassembler prints these and nothing else.
enum SCOperandShape : uint8_t {
    SCOPND_X,     // X only
    SCOPND_A,     // A only
    SCOPND_AX,    // A and X
    SCOPND_AXB,   // A, X and B
    SCOPND_AXC,   // A, X and C
    SCOPND_AXBC,  // all four
};

// The opcode list, in number order: OP(name, number, operand shape). Everything else is generated from it.
// clang-format off
#define SC_OPCODE_LIST(OP)                                                                                      \
    OP(OP_LINE,                 0, X)     /* X line: nothing happens (no debug hook)                          */ \
    OP(OP_LOAD,                 1, AX)    /* R(A) = L(X)                                                      */ \
    OP(OP_LOAD_INT,             2, AX)    /* R(A) = integer X                                                 */ \
    OP(OP_LOAD_FLOAT,           3, AX)    /* R(A) = the float whose bits are X                                */ \
    OP(OP_LOAD_TWO,             4, AXBC)  /* R(A) = L(X); R(B) = L(C) (second literal index is 8-bit)         */ \
    OP(OP_TAIL_CALL,            5, AXBC)  /* as OP_CALL, reusing the frame when the callee is a script closure */ \
    OP(OP_CALL,                 6, AXBC)  /* R(A) = call R(X) with C arguments R(B).. (R(B) is this)          */ \
    OP(OP_PREP_CALL,            7, AXBC)  /* R(A) = R(B)[R(X)] as a method; R(C) = the this for the call      */ \
    OP(OP_PREP_CALL_LIT,        8, AXBC)  /* R(A) = R(B)[L(X)] as a method; R(C) = the this for the call      */ \
    OP(OP_GET_LIT,              9, AXB)   /* R(A) = R(B)[L(X)]                                                */ \
    OP(OP_MOVE,                10, AX)    /* R(A) = R(X)                                                      */ \
    OP(OP_NEW_SLOT,            11, AXBC)  /* R(X)[R(B)] <- R(C) (not static); R(A) = R(C) when A != C         */ \
    OP(OP_DELETE,              12, AXB)   /* delete R(X)[R(B)]; R(A) = the removed value                      */ \
    OP(OP_SET,                 13, AXBC)  /* R(X)[R(B)] = R(C) (slot must exist); R(A) = R(C) when A != C     */ \
    OP(OP_GET,                 14, AXB)   /* R(A) = R(X)[R(B)]                                                */ \
    OP(OP_EQ,                  15, AXBC)  /* R(A) = R(B) == v, v = L(X) when C != 0 else R(X)                 */ \
    OP(OP_NE,                  16, AXBC)  /* R(A) = R(B) != v, v as for OP_EQ                                 */ \
    OP(OP_ARITH,               17, AXBC)  /* R(A) = R(B) op R(X), op = SCArithOp in C                         */ \
    OP(OP_BITWISE,             18, AXBC)  /* R(A) = R(B) op R(X) on integers, op = SCBitwiseOp in C           */ \
    OP(OP_RETURN,              19, AX)    /* return R(X), or null when A == SC_NO_VALUE                       */ \
    OP(OP_LOAD_NULLS,          20, AX)    /* R(A) .. R(A + X - 1) = null                                      */ \
    OP(OP_LOAD_ROOT,           21, A)     /* R(A) = the thread's root table                                   */ \
    OP(OP_LOAD_BOOL,           22, AX)    /* R(A) = bool (X != 0)                                             */ \
    OP(OP_MOVE_TWO,            23, AXBC)  /* R(A) = R(X); R(B) = R(C)                                         */ \
    OP(OP_JUMP,                24, X)     /* jump by X                                                        */ \
    OP(OP_JUMP_IF_TRUE,        25, AX)    /* jump by X when R(A) is true                                      */ \
    OP(OP_JUMP_IF_FALSE,       26, AX)    /* jump by X when R(A) is false                                     */ \
    OP(OP_LOAD_FREE,           27, AX)    /* R(A) = F(X)                                                      */ \
    OP(OP_VARARG_COUNT,        28, A)     /* R(A) = number of the frame's variable arguments                  */ \
    OP(OP_VARARG_GET,          29, AX)    /* R(A) = variable argument R(X)                                    */ \
    OP(OP_NEW_TABLE,           30, AX)    /* R(A) = new table sized for X entries                             */ \
    OP(OP_NEW_ARRAY,           31, AX)    /* R(A) = new empty array with room for X elements (4 when X is 0)  */ \
    OP(OP_ARRAY_APPEND,        32, AXC)   /* append to array R(A): L(X) when C != 0, else R(X)                */ \
    OP(OP_GET_PARENT,          33, AX)    /* R(A) = base class of class R(X), or delegate of table R(X)       */ \
    OP(OP_COMPOUND_ARITH,      34, AXBC)  /* slot op= : obj = R(X >> 16), val = R(X & 0xFFFF), key R(B),      */ \
                                          /* op = SCArithOp in C; R(A) = obj[key] = obj[key] op val           */ \
    OP(OP_COMPOUND_ARITH_LOCAL,35, AXBC)  /* R(A) = R(X) op R(B), op = SCArithOp in C; R(X) = R(A)            */ \
    OP(OP_INC,                 36, AXBC)  /* R(A) = R(X)[R(B)] += signed byte C (pre-increment of a slot)     */ \
    OP(OP_INC_LOCAL,           37, AXC)   /* R(A) = R(X) + signed byte C; R(X) = R(A)                         */ \
    OP(OP_POST_INC,            38, AXBC)  /* R(A) = old R(X)[R(B)]; the slot += signed byte C                 */ \
    OP(OP_POST_INC_LOCAL,      39, AXC)   /* t = R(X) + signed byte C; R(A) = R(X); R(X) = t                  */ \
    OP(OP_COMPARE,             40, AXBC)  /* R(A) = R(B) cmp R(X), cmp = SCCompareOp in C                     */ \
    OP(OP_IN,                  41, AXB)   /* R(A) = key R(B) exists in container R(X)                         */ \
    OP(OP_INSTANCE_OF,         42, AXB)   /* R(A) = instance R(B) is of class R(X) or a class derived from it */ \
    OP(OP_AND,                 43, AXB)   /* if R(B) is false: R(A) = R(B), jump by X                         */ \
    OP(OP_OR,                  44, AXB)   /* if R(B) is true: R(A) = R(B), jump by X                          */ \
    OP(OP_NEG,                 45, AX)    /* R(A) = -R(X)                                                     */ \
    OP(OP_NOT,                 46, AX)    /* R(A) = bool (R(X) is false)                                      */ \
    OP(OP_BIT_NOT,             47, AX)    /* R(A) = ~R(X) on an integer                                       */ \
    OP(OP_CLOSURE,             48, AX)    /* R(A) = new closure over nested prototype X                       */ \
    OP(OP_YIELD,               49, AX)    /* suspend the generator yielding R(X); none when A == SC_NO_VALUE  */ \
    OP(OP_RESUME,              50, AX)    /* R(A) = resume generator R(X)                                     */ \
    OP(OP_FOREACH,             51, AXB)   /* step container R(A) into key R(B), value R(B+1), iterator R(B+2);*/ \
                                          /* jump by X when done, skip the next instruction on an element     */ \
    OP(OP_POST_FOREACH,        52, AX)    /* jump by X - 1 when generator R(A) is dead                        */ \
    OP(OP_SET_DELEGATE,        53, AXB)   /* delegate of table R(X) = R(B); R(A) = the table                  */ \
    OP(OP_CLONE,               54, AX)    /* R(A) = shallow clone of R(X)                                     */ \
    OP(OP_TYPEOF,              55, AX)    /* R(A) = typeof R(X)                                               */ \
    OP(OP_PUSH_TRAP,           56, AX)    /* enter try: the handler is X past the next instruction, error in R(A) */ \
    OP(OP_POP_TRAP,            57, A)     /* leave A try blocks                                               */ \
    OP(OP_THROW,               58, A)     /* throw R(A)                                                       */ \
    OP(OP_CLASS,               59, AXB)   /* R(A) = new class; base R(X) or SC_NO_BASE; attributes R(B) or    */ \
                                          /* SC_NO_VALUE                                                      */ \
    OP(OP_NEW_MEMBER,          60, AXBC)  /* declare member R(B) = R(C) in class or table R(X); A = flags     */ \
                                          /* (SCMemberFlags); attributes in R(B - 1) with the attribute flag  */
// clang-format on

#define SC_OPCODE_ENUMERATOR(name, number, shape) name = number,
enum SCOpcode : uint8_t { SC_OPCODE_LIST(SC_OPCODE_ENUMERATOR) };
#undef SC_OPCODE_ENUMERATOR

#define SC_OPCODE_ONE(name, number, shape) +1
inline constexpr int SC_OPCODE_COUNT = 0 SC_OPCODE_LIST(SC_OPCODE_ONE);
#undef SC_OPCODE_ONE

#define SC_OPCODE_NAME(name, number, shape) #name,
inline constexpr const char* g_SCOpcodeNames[SC_OPCODE_COUNT] = {SC_OPCODE_LIST(SC_OPCODE_NAME)};
#undef SC_OPCODE_NAME

#define SC_OPCODE_SHAPE(name, number, shape) SCOPND_##shape,
inline constexpr SCOperandShape g_SCOpcodeShapes[SC_OPCODE_COUNT] = {SC_OPCODE_LIST(SC_OPCODE_SHAPE)};
#undef SC_OPCODE_SHAPE

namespace SCOpcodesDetail {
#define SC_OPCODE_NUMBER(name, number, shape) number,
inline constexpr int kNumbers[SC_OPCODE_COUNT] = {SC_OPCODE_LIST(SC_OPCODE_NUMBER)};
#undef SC_OPCODE_NUMBER
constexpr bool NumbersFollowListOrder() {
    for (int i = 0; i < SC_OPCODE_COUNT; ++i)
        if (kNumbers[i] != i) return false;
    return true;
}
}  // namespace SCOpcodesDetail
static_assert(SCOpcodesDetail::NumbersFollowListOrder(), "the opcode list must be in number order, without gaps");
static_assert(SC_OPCODE_COUNT == 61 && OP_NEW_MEMBER == 60, "the instruction set has 61 opcodes, 0 to 60");

// Name of an opcode ("OP_CALL"), or null for a number outside the set (loaded code is not validated).
constexpr const char* SCOpcodeName(unsigned op) { return op < SC_OPCODE_COUNT ? g_SCOpcodeNames[op] : nullptr; }

// Sentinels.
inline constexpr uint8_t SC_NO_VALUE = 0xFF;  // A of OP_RETURN / OP_YIELD (return or yield null), B of OP_CLASS
                                              // (no attributes); X == 0xFF of OP_YIELD (no value to keep)
inline constexpr int32_t SC_NO_BASE = -1;     // X of OP_CLASS: the class has no base

// C of OP_ARITH, OP_COMPOUND_ARITH and OP_COMPOUND_ARITH_LOCAL: the operator's own character.
enum SCArithOp : uint8_t {
    SCARITH_ADD = '+',
    SCARITH_SUB = '-',
    SCARITH_MUL = '*',
    SCARITH_DIV = '/',
    SCARITH_MOD = '%',
};

// C of OP_BITWISE. 1 is unused. Shift counts use the low 5 bits of the right operand; SCBW_SHIFTR keeps the
// sign, SCBW_USHIFTR shifts in zeros.
enum SCBitwiseOp : uint8_t {
    SCBW_AND = 0,
    SCBW_OR = 2,
    SCBW_XOR = 3,
    SCBW_SHIFTL = 4,
    SCBW_SHIFTR = 5,
    SCBW_USHIFTR = 6,
};

// C of OP_COMPARE. 1 is unused.
enum SCCompareOp : uint8_t {
    SCCMP_G = 0,   // >
    SCCMP_GE = 2,  // >=
    SCCMP_L = 3,   // <
    SCCMP_LE = 4,  // <=
};

// A of OP_NEW_MEMBER; both may be set.
enum SCMemberFlags : uint8_t {
    SCMEMBER_ATTRIBUTES = 1,  // the member's attributes are in R(B - 1)
    SCMEMBER_STATIC = 2,      // a static member
};

// C of OP_INC, OP_INC_LOCAL, OP_POST_INC and OP_POST_INC_LOCAL is a signed byte: +1 or -1.
inline constexpr uint8_t SC_DELTA_INC = 1;
inline constexpr uint8_t SC_DELTA_DEC = 0xFF;
constexpr int32_t SCDelta(uint8_t c) { return static_cast<int8_t>(c); }

// C of OP_EQ, OP_NE and OP_ARRAY_APPEND: nonzero means X is a literal index, zero a register.

// X of OP_COMPOUND_ARITH packs two 16-bit registers: the object above, the value below.
constexpr int32_t SCPackCompoundX(uint16_t objectReg, uint16_t valueReg) {
    return static_cast<int32_t>((uint32_t{objectReg} << 16) | valueReg);
}
constexpr uint32_t SCCompoundObjectReg(int32_t x) { return static_cast<uint32_t>(x) >> 16; }
constexpr uint32_t SCCompoundValueReg(int32_t x) { return static_cast<uint32_t>(x) & 0xFFFF; }

// X of OP_LOAD_FLOAT holds the float's bits.
constexpr int32_t SCFloatToBits(float value) { return std::bit_cast<int32_t>(value); }
constexpr float SCBitsToFloat(int32_t x) { return std::bit_cast<float>(x); }

// The X of a jump at instruction index `from` that lands on instruction index `to`.
constexpr int32_t SCJumpOffset(int32_t from, int32_t to) { return to - (from + 1); }
