// SCExecCode: the interpreter's private instruction forms and the pass that writes them into a run copy.
#pragma once

// A prototype keeps its code as compiled or loaded; the interpreter runs a copy of the same length in which
// some instructions are replaced by forms that skip a decode step: one opcode per operator, a compare that
// also takes the forward conditional jump after it (with a constant loaded just before it: `n < 2`, `n == 0`), a
// constant load that also runs the arithmetic after it (the constant on either side: `1.0 - t`), a key load whose
// register the member access after it overwrites with its result (the key is read from the literals and never counted
// into the register; an arithmetic instruction between such a load and its access, touching neither, runs first), a
// loop step whose result register is dead that also takes the jump back, and such a step (by one, or by a register: `j
// += k`) whose jump leads to the loop's condition on the stepped register (a compare with a constant or a register and
// the conditional jump) that runs the condition too, a get whose result the next get indexes (`m[i][j]`), and an array
// method's preparation with its call (`a.len()`, `a.pop()`, `a.append(x)`). Every replaced instruction keeps its
// fields, and a fused form leaves the instruction it covers in place, so jumps, saved positions, line and local
// information and a fall back to the general handler all stay valid. The reorderings (an arithmetic instruction moved
// before a key load; a member get by a loaded name, made a get by the literal name, moved before the load of the name
// that the update after it uses; an append's plain argument load moved before the append's preparation) happen only
// where nothing jumps in and the line does not change. These numbers live only in the run copy: they are never stored,
// loaded or shown. A `&&` that tests a compare's result in the compare's own register (`a < b && c`) is such a
// forward conditional jump. A move into a register that a forward conditional jump then tests (the last operand of
// `a && b` moved into the result) takes that jump as well.
// A method preparation on the frame's this into the register after the method's (`f(x)` for a global function
// f, found through this) has a form of its own.

#include <cstdint>

#include "script/vm/SCOpcodes.h"

// clang-format off
#define SC_EXEC_OPCODE_LIST(OP)      \
    OP(OPX_ADD,            61)       \
    OP(OPX_SUB,            62)       \
    OP(OPX_MUL,            63)       \
    OP(OPX_DIV,            64)       \
    OP(OPX_MOD,            65)       \
    OP(OPX_LT,             66)       \
    OP(OPX_LE,             67)       \
    OP(OPX_GT,             68)       \
    OP(OPX_GE,             69)       \
    OP(OPX_LT_JF,          70)       \
    OP(OPX_LE_JF,          71)       \
    OP(OPX_GT_JF,          72)       \
    OP(OPX_GE_JF,          73)       \
    OP(OPX_BAND,           74)       \
    OP(OPX_BOR,            75)       \
    OP(OPX_BXOR,           76)       \
    OP(OPX_SHL,            77)       \
    OP(OPX_SHR,            78)       \
    OP(OPX_USHR,           79)       \
    OP(OPX_LOADI_ADD,      80)       \
    OP(OPX_LOADI_SUB,      81)       \
    OP(OPX_LOADI_MUL,      82)       \
    OP(OPX_LOADI_DIV,      83)       \
    OP(OPX_LOADI_MOD,      84)       \
    OP(OPX_LOADF_ADD,      85)       \
    OP(OPX_LOADF_SUB,      86)       \
    OP(OPX_LOADF_MUL,      87)       \
    OP(OPX_LOADF_DIV,      88)       \
    OP(OPX_INC_LOCAL,      89)       \
    OP(OPX_POST_INC_LOCAL, 90)       \
    OP(OPX_LOADI_LT_JF,    91)       \
    OP(OPX_LOADI_BAND,     92)       \
    OP(OPX_LOADI_BOR,      93)       \
    OP(OPX_LOADI_BXOR,     94)       \
    OP(OPX_LOADI_SHL,      95)       \
    OP(OPX_LOADI_SHR,      96)       \
    OP(OPX_LOADI_USHR,     97)       \
    OP(OPX_LOAD_GET,       98)       \
    OP(OPX_LOAD_SET,       99)       \
    OP(OPX_LOAD_COMPOUND, 100)       \
    OP(OPX_INC_LOCAL_JUMP, 101)      \
    OP(OPX_ADD_LOCAL,     102)       \
    OP(OPX_SUB_LOCAL,     103)       \
    OP(OPX_CALL,          104)       \
    OP(OPX_LOOP_STEP_CONST, 105)     \
    OP(OPX_LOOP_STEP_REG, 106)       \
    OP(OPX_LOADI_RADD,    107)       \
    OP(OPX_LOADI_RSUB,    108)       \
    OP(OPX_LOADI_RMUL,    109)       \
    OP(OPX_LOADF_RADD,    110)       \
    OP(OPX_LOADF_RSUB,    111)       \
    OP(OPX_LOADF_RMUL,    112)       \
    OP(OPX_LOADF_RDIV,    113)       \
    OP(OPX_ARRAY_CALL0,   114)       \
    OP(OPX_ARRAY_APPEND_CALL, 115)   \
    OP(OPX_ADD_LOOP_STEP, 116)       \
    OP(OPX_GET_GET,       117)       \
    OP(OPX_LOADI_EQ_JF,   118)       \
    OP(OPX_LOADI_LE_JF,   119)       \
    OP(OPX_LOADI_GT_JF,   120)       \
    OP(OPX_LOADI_GE_JF,   121)       \
    OP(OPX_MOVE_JF,       122)       \
    OP(OPX_PREP_CALL_THIS, 123)
// clang-format on

#define SC_EXEC_OPCODE_ENUMERATOR(name, number) name = number,
enum SCExecOpcode : uint8_t { SC_EXEC_OPCODE_LIST(SC_EXEC_OPCODE_ENUMERATOR) };
#undef SC_EXEC_OPCODE_ENUMERATOR

#define SC_EXEC_OPCODE_ONE(name, number) +1
inline constexpr int SC_EXEC_OPCODE_COUNT = 0 SC_EXEC_OPCODE_LIST(SC_EXEC_OPCODE_ONE);
#undef SC_EXEC_OPCODE_ONE
static_assert(OPX_ADD == SC_OPCODE_COUNT && OPX_PREP_CALL_THIS == SC_OPCODE_COUNT + SC_EXEC_OPCODE_COUNT - 1,
              "the private forms follow the instruction set without gaps");

// The constant load that runs the ordering compare after it and its conditional jump, one form per operator.
inline bool SCIsLoadCompareJump(uint8_t op) {
    return op == OPX_LOADI_LT_JF || (op >= OPX_LOADI_LE_JF && op <= OPX_LOADI_GE_JF);
}

struct SCLineInfo;
class SCObject;

// Writes the run copy of `n` instructions of `code` into `exec`. The line information (`nlines` records) keeps
// instructions that the run copy reorders on their own line. With the prototype's literals (`nliterals`), a
// call of an array method by its name (`a.len()`, `a.pop()`, `a.append(x)`) gets a form that runs the
// array's own method in place; the form checks at run time that the receiver is an array and that the name
// still gives that method, and otherwise prepares and makes the call as written.
void SCBuildExecCode(const SCInstruction* code, SCInstruction* exec, int32_t n, const SCLineInfo* lines = nullptr,
                     int32_t nlines = 0, const SCObject* literals = nullptr, int32_t nliterals = 0);

// Marks each return of the run copy with how far up its frame the registers can have been written on any path
// that reaches it: B holds that count from R(0), less one (the `nparams` parameters, this included, count as
// written on entry); every register of the frame when it is unknown (a try block, a foreach loop). A call
// writes every register of the frame. The count never passes the frame's `nregs` registers (its stack size).
// The interpreter's returns release and clear the frame's registers above the caller's top only up to that
// count: the ones above it are still null.
void SCMarkReturnClears(const SCInstruction* code, SCInstruction* exec, int32_t n, int32_t nparams,
                        int32_t nregs = 256);
