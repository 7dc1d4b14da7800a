// SCExecCode: choosing the private instruction forms of a prototype's run copy.
#include "script/vm/SCExecCode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/vm/SCFuncState.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVector.h"

namespace ScExecCodeLocal {

uint8_t ArithForm(uint8_t c) {
    switch (c) {
        case SCARITH_ADD:
            return OPX_ADD;
        case SCARITH_SUB:
            return OPX_SUB;
        case SCARITH_MUL:
            return OPX_MUL;
        case SCARITH_DIV:
            return OPX_DIV;
        case SCARITH_MOD:
            return OPX_MOD;
        default:
            return OP_ARITH;
    }
}

uint8_t CompareForm(uint8_t c, bool jump) {
    switch (c) {
        case SCCMP_L:
            return jump ? OPX_LT_JF : OPX_LT;
        case SCCMP_LE:
            return jump ? OPX_LE_JF : OPX_LE;
        case SCCMP_G:
            return jump ? OPX_GT_JF : OPX_GT;
        case SCCMP_GE:
            return jump ? OPX_GE_JF : OPX_GE;
        default:
            return OP_COMPARE;
    }
}

uint8_t BitwiseForm(uint8_t c) {
    switch (c) {
        case SCBW_AND:
            return OPX_BAND;
        case SCBW_OR:
            return OPX_BOR;
        case SCBW_XOR:
            return OPX_BXOR;
        case SCBW_SHIFTL:
            return OPX_SHL;
        case SCBW_SHIFTR:
            return OPX_SHR;
        case SCBW_USHIFTR:
            return OPX_USHR;
        default:
            return OP_BITWISE;
    }
}

// Whether `jump` leaves when register `reg` is false and goes on past itself otherwise, by a forward jump whose
// X the fused compare forms take: a conditional jump on it, or the `&&` that tests it and keeps its result in
// the same register (`a < b && c`), which then holds the false the jump leaves with.
bool ForwardFalseJump(const SCInstruction& jump, uint8_t reg) {
    if (jump.A != reg || jump.X < 0) return false;
    return jump.op == OP_JUMP_IF_FALSE || (jump.op == OP_AND && jump.B == reg);
}

// A constant load whose register is the left operand (and not the right) of the arithmetic right after it
// (`16 - t`, `1.0 - t`, `2 * x`). Integer division and any remainder stay unfused.
uint8_t LoadLeftArithForm(const SCInstruction& load, const SCInstruction& next) {
    if (load.op == OP_LOAD_INT) {
        switch (next.C) {
            case SCARITH_ADD:
                return OPX_LOADI_RADD;
            case SCARITH_SUB:
                return OPX_LOADI_RSUB;
            case SCARITH_MUL:
                return OPX_LOADI_RMUL;
            default:
                return load.op;
        }
    }
    switch (next.C) {
        case SCARITH_ADD:
            return OPX_LOADF_RADD;
        case SCARITH_SUB:
            return OPX_LOADF_RSUB;
        case SCARITH_MUL:
            return OPX_LOADF_RMUL;
        case SCARITH_DIV:
            return OPX_LOADF_RDIV;
        default:
            return load.op;
    }
}

// A constant load whose register is the right operand (and not the left) of the arithmetic right after it. An
// integer divisor of 0 or -1 stays unfused: those take the general path's checks.
uint8_t LoadArithForm(const SCInstruction& load, const SCInstruction& next) {
    if (next.op == OP_ARITH && next.B == load.A && next.X != int32_t(load.A)) return LoadLeftArithForm(load, next);
    if (next.op != OP_ARITH || next.X != int32_t(load.A) || next.B == load.A) return load.op;
    if (load.op == OP_LOAD_INT) {
        switch (next.C) {
            case SCARITH_ADD:
                return OPX_LOADI_ADD;
            case SCARITH_SUB:
                return OPX_LOADI_SUB;
            case SCARITH_MUL:
                return OPX_LOADI_MUL;
            case SCARITH_DIV:
                return load.X == 0 || load.X == -1 ? load.op : uint8_t(OPX_LOADI_DIV);
            case SCARITH_MOD:
                return load.X == 0 || load.X == -1 ? load.op : uint8_t(OPX_LOADI_MOD);
            default:
                return load.op;
        }
    }
    switch (next.C) {
        case SCARITH_ADD:
            return OPX_LOADF_ADD;
        case SCARITH_SUB:
            return OPX_LOADF_SUB;
        case SCARITH_MUL:
            return OPX_LOADF_MUL;
        case SCARITH_DIV:
            return OPX_LOADF_DIV;
        default:
            return load.op;
    }
}

// A constant load whose register is the right operand of the bitwise operation right after it.
uint8_t LoadBitwiseForm(const SCInstruction& load, const SCInstruction& next) {
    if (load.op != OP_LOAD_INT || next.op != OP_BITWISE || next.X != int32_t(load.A) || next.B == load.A)
        return load.op;
    switch (next.C) {
        case SCBW_AND:
            return OPX_LOADI_BAND;
        case SCBW_OR:
            return OPX_LOADI_BOR;
        case SCBW_XOR:
            return OPX_LOADI_BXOR;
        case SCBW_SHIFTL:
            return OPX_LOADI_SHL;
        case SCBW_SHIFTR:
            return OPX_LOADI_SHR;
        case SCBW_USHIFTR:
            return OPX_LOADI_USHR;
        default:
            return load.op;
    }
}

// A literal load of a member name whose register the next instruction reads as its key and then overwrites
// with its result, reading nothing else from it: the get, set or compound update can take the key from the
// literal. The register is still written when the fused form falls back.
uint8_t LoadKeyForm(const SCInstruction& load, const SCInstruction& next) {
    const uint8_t r = load.A;
    if (next.B != r || next.A != r) return load.op;
    switch (next.op) {
        case OP_GET:
            return next.X != int32_t(r) ? uint8_t(OPX_LOAD_GET) : load.op;
        case OP_SET:
            return next.X != int32_t(r) && next.C != r ? uint8_t(OPX_LOAD_SET) : load.op;
        case OP_COMPOUND_ARITH:
            return SCCompoundObjectReg(next.X) != r && SCCompoundValueReg(next.X) != r ? uint8_t(OPX_LOAD_COMPOUND)
                                                                                       : load.op;
        default:
            return load.op;
    }
}

// Instructions whose X is a jump offset; those of loops and try blocks land one before or past it as well.
bool JumpsByX(uint8_t op) {
    switch (op) {
        case OP_JUMP:
        case OP_JUMP_IF_TRUE:
        case OP_JUMP_IF_FALSE:
        case OP_AND:
        case OP_OR:
        case OP_FOREACH:
        case OP_POST_FOREACH:
        case OP_PUSH_TRAP:
            return true;
        default:
            return false;
    }
}

// Marks every instruction that a jump may land on (one before or past its target as well).
void MarkLandings(const SCInstruction* code, int32_t n, SCVector<uint8_t>& landing) {
    landing.Resize(uint32_t(n), 0);
    for (int32_t j = 0; j < n; ++j) {
        if (!JumpsByX(code[j].op)) continue;
        for (int64_t d = -1; d <= 2; ++d) {
            int64_t t = int64_t(j) + 1 + code[j].X + d;
            if (t >= 0 && t < n) landing[uint32_t(t)] = 1;
        }
    }
}

// Whether a line entry starts at an instruction in (first, last].
bool LineStartsIn(const SCLineInfo* lines, int32_t nlines, int32_t first, int32_t last) {
    for (int32_t l = 0; l < nlines; ++l)
        if (lines[l].m_nOp > first && lines[l].m_nOp <= last) return true;
    return false;
}

// `b.vx -= dx * k` loads the member name, computes the operand, then updates: when nothing jumps between them
// and they share a line, the arithmetic runs first so that the load can be fused with the update.
void MoveArithBeforeKeyLoads(const SCInstruction* code, SCInstruction* exec, int32_t n, const SCLineInfo* lines,
                             int32_t nlines, const SCVector<uint8_t>& landing) {
    for (int32_t i = 0; i + 2 < n; ++i) {
        const SCInstruction& load = code[i];
        const SCInstruction& mid = code[i + 1];
        if (load.op != OP_LOAD || mid.op != OP_ARITH || exec[i].op != OP_LOAD) continue;
        if (landing[uint32_t(i + 1)] || landing[uint32_t(i + 2)]) continue;
        const uint8_t r = load.A;
        if (mid.A == r || mid.B == r || mid.X == int32_t(r)) continue;
        if (LoadKeyForm(load, code[i + 2]) == OP_LOAD) continue;
        if (LineStartsIn(lines, nlines, i, i + 2)) continue;
        SCInstruction arith = exec[i + 1];
        exec[i + 1] = load;
        exec[i + 1].op = LoadKeyForm(load, code[i + 2]);
        exec[i] = arith;
        ++i;
    }
}

// Whether an instruction of the run copy is an arithmetic or negation that leaves register r alone.
bool ArithSparing(const SCInstruction& code, uint8_t r) {
    if (code.op == OP_NEG) return code.A != r && code.X != int32_t(r);
    return code.op == OP_ARITH && code.A != r && code.B != r && code.X != int32_t(r);
}

// `x += vx * dt`, `b.vx -= dx * c.mass * mag` and `y = -y` load both member names at once (the target's and
// the operand's), get the operand by its name, maybe compute (any number of arithmetic steps that leave the
// target's register alone), then update the target: when nothing jumps between them and they share a line,
// the operand's get takes its name from the literal and runs first, the arithmetic follows, and the target's
// name load moves next to the update so that the two fuse. The operand's get overwrites the register its
// name was loaded into, so the registers end alike; only a get that fails leaves that temporary without the
// name, and nothing reads it after the error.
void FuseDoubleKeyLoads(const SCInstruction* code, SCInstruction* exec, int32_t n, const SCLineInfo* lines,
                        int32_t nlines, const SCVector<uint8_t>& landing) {
    for (int32_t i = 0; i + 2 < n; ++i) {
        const SCInstruction& two = code[i];
        const SCInstruction& get = code[i + 1];
        if (two.op != OP_LOAD_TWO || exec[i].op != OP_LOAD_TWO || get.op != OP_GET) continue;
        const uint8_t target = two.A, operand = two.B;
        if (target == operand || get.A != operand || get.B != operand || get.X == int32_t(operand) ||
            get.X == int32_t(target))
            continue;
        int32_t middle = 0;
        while (i + 2 + middle < n && ArithSparing(code[i + 2 + middle], target)) ++middle;
        const int32_t update = i + 2 + middle;
        if (update >= n) continue;
        SCInstruction load = two;
        load.op = OP_LOAD;
        load.B = 0;
        load.C = 0;
        const uint8_t fused = LoadKeyForm(load, code[update]);
        if (fused == OP_LOAD) continue;
        bool lands = false;
        for (int32_t j = i + 1; j <= update; ++j) lands = lands || landing[uint32_t(j)];
        if (lands || LineStartsIn(lines, nlines, i, update)) continue;
        SCInstruction getLit = get;
        getLit.op = OP_GET_LIT;
        getLit.B = uint8_t(get.X);
        getLit.X = int32_t(two.C);
        exec[i] = getLit;
        for (int32_t m = 0; m < middle; ++m) exec[i + 1 + m] = exec[i + 2 + m];
        exec[update - 1] = load;
        exec[update - 1].op = fused;
        i = update;
    }
}

// Whether literal `index` is the string `name`.
bool LiteralIs(const SCObject* literals, int32_t nliterals, int32_t index, const char* name) {
    if (!literals || index < 0 || index >= nliterals || literals[index].m_Type != SCTYPE_STRING) return false;
    const SCString* s = literals[index].String();
    const size_t length = std::strlen(name);
    return size_t(s->Length()) == length && std::memcmp(s->Text(), name, length) == 0;
}

// Whether `call` calls what the method preparation `prep` prepared, with `nargs` arguments (this included),
// and puts its result over the callee's register.
bool CallsPrepared(const SCInstruction& prep, const SCInstruction& call, int32_t nargs) {
    return call.op == OP_CALL && int32_t(call.C) == nargs && call.X == int32_t(prep.A) && call.A == prep.A &&
           call.B == prep.C && prep.A < prep.C;
}

// Whether `arg` loads the single argument of the call that `prep` prepares without reading or writing what
// the preparation reads or writes, and cannot fail: a literal, a constant or a local's copy.
bool PlainArgumentLoad(const SCInstruction& prep, const SCInstruction& arg) {
    if (int32_t(arg.A) != int32_t(prep.C) + 1 || arg.A == prep.B) return false;
    switch (arg.op) {
        case OP_LOAD:
        case OP_LOAD_INT:
        case OP_LOAD_FLOAT:
        case OP_LOAD_BOOL:
            return true;
        case OP_MOVE:
            return arg.X != int32_t(prep.A) && arg.X != int32_t(prep.C);
        default:
            return false;
    }
}

// Every instruction that a jump of the code lands on exactly (a jump onto line markers lands past them too);
// those of loops and try blocks one before or past it as well.
void MarkExactLandings(const SCInstruction* code, int32_t n, SCVector<uint8_t>& landing) {
    landing.Resize(uint32_t(n), 0);
    for (int32_t j = 0; j < n; ++j) {
        if (!JumpsByX(code[j].op)) continue;
        const bool wide = code[j].op == OP_FOREACH || code[j].op == OP_POST_FOREACH || code[j].op == OP_PUSH_TRAP;
        int64_t t = int64_t(j) + 1 + code[j].X;
        for (int64_t d = wide ? -1 : 0; d <= (wide ? 2 : 0); ++d)
            if (t + d >= 0 && t + d < n) landing[uint32_t(t + d)] = 1;
        while (t >= 0 && t + 1 < n && code[t].op == OP_LINE) landing[uint32_t(++t)] = 1;
    }
}

// `a.len()`, `a.pop()`, `s.len()`, `x.tointeger()` and `x.tofloat()`: the preparation of the method by its name
// and the call without arguments after it
// run as one form, which covers the call (left in place for the fall back) where the two share a line (the
// call's budget step reports it). `a.append(x)` and `a.push(x)` whose argument is a plain load: the load runs
// first, then a form that covers the preparation and the call; only where nothing jumps to the load or the
// call and the three share a line.
void FuseArrayMethodCalls(const SCInstruction* code, SCInstruction* exec, int32_t n, const SCLineInfo* lines,
                          int32_t nlines, const SCObject* literals, int32_t nliterals,
                          const SCVector<uint8_t>& landing) {
    if (!literals) return;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const SCInstruction& prep = code[i];
        if (prep.op != OP_PREP_CALL_LIT || exec[i].op != OP_PREP_CALL_LIT) continue;
        if ((LiteralIs(literals, nliterals, prep.X, "len") || LiteralIs(literals, nliterals, prep.X, "pop") ||
             LiteralIs(literals, nliterals, prep.X, "tointeger") ||
             LiteralIs(literals, nliterals, prep.X, "tofloat")) &&
            CallsPrepared(prep, code[i + 1], 1) && exec[i + 1].op == OPX_CALL &&
            !LineStartsIn(lines, nlines, i, i + 1)) {
            exec[i].op = OPX_ARRAY_CALL0;
            continue;
        }
        if (i + 2 >= n ||
            !(LiteralIs(literals, nliterals, prep.X, "append") || LiteralIs(literals, nliterals, prep.X, "push")))
            continue;
        const SCInstruction& arg = code[i + 1];
        if (!PlainArgumentLoad(prep, arg) || exec[i + 1].op != arg.op || !CallsPrepared(prep, code[i + 2], 2) ||
            exec[i + 2].op != OPX_CALL)
            continue;
        if (landing[uint32_t(i + 1)] || landing[uint32_t(i + 2)] || LineStartsIn(lines, nlines, i, i + 2)) continue;
        exec[i] = exec[i + 1];
        exec[i + 1] = prep;
        exec[i + 1].op = OPX_ARRAY_APPEND_CALL;
        i += 2;
    }
}

// `m[i][j]`: a get whose result the get after it indexes and overwrites (by another key) runs with it as one
// form, which reads the element in between without writing it (the second get, left in place, is skipped);
// only where nothing jumps to the second get.
void FuseDoubleGets(const SCInstruction* code, SCInstruction* exec, int32_t n, const SCVector<uint8_t>& landing) {
    for (int32_t i = 0; i + 1 < n; ++i) {
        const SCInstruction& first = code[i];
        const SCInstruction& second = code[i + 1];
        if (first.op != OP_GET || exec[i].op != OP_GET || second.op != OP_GET || exec[i + 1].op != OP_GET) continue;
        if (second.X != int32_t(first.A) || second.A != first.A || second.B == first.A) continue;
        if (landing[uint32_t(i + 1)]) continue;
        exec[i].op = OPX_GET_GET;
        ++i;
    }
}

// One more than the highest register an instruction of the code writes (0: none); kWritesAll for an
// instruction that calls (its callee's frame and the natives it reaches may write any register from the call's
// base up) or one not listed.
constexpr int32_t kWritesAll = 0x7FFFFFFF;

int32_t WrittenCount(const SCInstruction& i) {
    const int32_t a = int32_t(i.A) + 1;
    switch (i.op) {
        case OP_LINE:
        case OP_JUMP:
        case OP_JUMP_IF_TRUE:
        case OP_JUMP_IF_FALSE:
        case OP_RETURN:
        case OP_THROW:
            return 0;
        case OP_LOAD_TWO:
        case OP_MOVE_TWO:
            return std::max(a, int32_t(i.B) + 1);
        case OP_PREP_CALL:
        case OP_PREP_CALL_LIT:
            return std::max(a, int32_t(i.C) + 1);
        case OP_COMPOUND_ARITH_LOCAL:
        case OP_INC_LOCAL:
        case OP_POST_INC_LOCAL:
            return i.X < 0 || i.X >= kWritesAll ? kWritesAll : std::max(a, i.X + 1);
        case OP_LOAD_NULLS:
            return i.X < 0 || i.X >= kWritesAll - a ? kWritesAll : int32_t(i.A) + i.X;
        case OP_LOAD:
        case OP_LOAD_INT:
        case OP_LOAD_FLOAT:
        case OP_MOVE:
        case OP_GET_LIT:
        case OP_GET:
        case OP_SET:
        case OP_NEW_SLOT:
        case OP_DELETE:
        case OP_EQ:
        case OP_NE:
        case OP_ARITH:
        case OP_BITWISE:
        case OP_LOAD_ROOT:
        case OP_LOAD_BOOL:
        case OP_LOAD_FREE:
        case OP_VARARG_COUNT:
        case OP_VARARG_GET:
        case OP_NEW_TABLE:
        case OP_NEW_ARRAY:
        case OP_ARRAY_APPEND:
        case OP_GET_PARENT:
        case OP_COMPOUND_ARITH:
        case OP_INC:
        case OP_POST_INC:
        case OP_COMPARE:
        case OP_IN:
        case OP_INSTANCE_OF:
        case OP_AND:
        case OP_OR:
        case OP_NEG:
        case OP_NOT:
        case OP_BIT_NOT:
        case OP_CLOSURE:
        case OP_CLONE:
        case OP_TYPEOF:
            return a;
        default:
            return kWritesAll;
    }
}

}  // namespace ScExecCodeLocal

void SCMarkReturnClears(const SCInstruction* code, SCInstruction* exec, int32_t n, int32_t nparams, int32_t nregs) {
    using namespace ScExecCodeLocal;
    // The count of registers written on some path to each instruction, -1 where none reaches yet; grown to a
    // fixed point over the jumps (counts only grow and are capped, so the passes end).
    SCVector<int32_t> reach;
    reach.Resize(uint32_t(n), -1);
    bool known = n > 0;
    if (known) reach[0] = std::max(nparams, 0);
    for (bool changed = known; changed && known;) {
        changed = false;
        for (int32_t i = 0; i < n && known; ++i) {
            int32_t in = reach[uint32_t(i)];
            if (in < 0) continue;
            const SCInstruction& c = code[i];
            // Jumps this pass cannot follow (a foreach step, a try block's handler) leave every return unmarked.
            if (c.op == OP_FOREACH || c.op == OP_POST_FOREACH || c.op == OP_PUSH_TRAP) {
                known = false;
                break;
            }
            int32_t out = std::max(in, WrittenCount(c));
            auto flow = [&](int64_t to) {
                if (to < 0 || to >= n) return;
                int32_t& r = reach[uint32_t(to)];
                if (r < out) {
                    r = out;
                    changed = true;
                }
            };
            const bool jumps = JumpsByX(c.op);
            if (jumps) flow(int64_t(i) + 1 + c.X);
            if (c.op != OP_JUMP && c.op != OP_RETURN && c.op != OP_THROW) flow(int64_t(i) + 1);
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        SCInstruction& ret = exec[i];
        if (ret.op != OP_RETURN) continue;
        // A return of the run copy may stand for the move or the jump at its place: what that writes counts too.
        int32_t written = known && reach[uint32_t(i)] >= 0 ? std::max(reach[uint32_t(i)], WrittenCount(code[i])) : 0;
        if (written < 1 || written > SC_MAX_REGISTERS) written = SC_MAX_REGISTERS;
        const int32_t frame = nregs >= 1 ? nregs : 1;
        if (written > frame) written = frame;
        ret.B = uint8_t(written - 1);
    }
}

void SCBuildExecCode(const SCInstruction* code, SCInstruction* exec, int32_t n, const SCLineInfo* lines, int32_t nlines,
                     const SCObject* literals, int32_t nliterals) {
    using namespace ScExecCodeLocal;
    for (int32_t i = 0; i < n; ++i) {
        SCInstruction in = code[i];
        const SCInstruction* next = i + 1 < n ? &code[i + 1] : nullptr;
        switch (in.op) {
            case OP_LINE:
                break;
            case OP_ARITH:
                in.op = ArithForm(in.C);
                break;
            case OP_COMPARE:
                // Only a forward conditional jump (or a `&&` on the result) joins the compare: the fused forms spend no
                // budget step.
                in.op = CompareForm(in.C, next && ForwardFalseJump(*next, in.A));
                break;
            case OP_BITWISE:
                in.op = BitwiseForm(in.C);
                break;
            case OP_LOAD_INT:
            case OP_LOAD_FLOAT:
                if (next) in.op = LoadArithForm(in, *next);
                // A constant right operand of a compare that a conditional jump follows (a loop's bound).
                if (in.op == OP_LOAD_INT && i + 2 < n && next->op == OP_COMPARE && next->X == int32_t(in.A) &&
                    next->B != in.A && CompareForm(next->C, false) != OP_COMPARE &&
                    ForwardFalseJump(code[i + 2], next->A))
                    in.op = next->C == SCCMP_L    ? uint8_t(OPX_LOADI_LT_JF)
                            : next->C == SCCMP_LE ? uint8_t(OPX_LOADI_LE_JF)
                            : next->C == SCCMP_G  ? uint8_t(OPX_LOADI_GT_JF)
                                                  : uint8_t(OPX_LOADI_GE_JF);
                // The same for an equality test with a constant (`n == 0`, `n != 0`).
                if (in.op == OP_LOAD_INT && i + 2 < n && (next->op == OP_EQ || next->op == OP_NE) && next->C == 0 &&
                    next->X == int32_t(in.A) && next->B != in.A && ForwardFalseJump(code[i + 2], next->A))
                    in.op = OPX_LOADI_EQ_JF;
                if (in.op == OP_LOAD_INT && next) in.op = LoadBitwiseForm(in, *next);
                break;
            case OP_LOAD:
                if (next) in.op = LoadKeyForm(in, *next);
                break;
            case OP_COMPOUND_ARITH_LOCAL:
                if (in.C == SCARITH_ADD)
                    in.op = OPX_ADD_LOCAL;
                else if (in.C == SCARITH_SUB)
                    in.op = OPX_SUB_LOCAL;
                break;
            case OP_INC_LOCAL:
                in.op = OPX_INC_LOCAL;
                break;
            case OP_CALL:
                // The callee's register below the arguments: the form that may take a plain frame. Its result
                // goes to the callee's register or to the this value's (as the compiler writes every call), so
                // the return knows the target's old content without reading it (see OP_RETURN).
                if (in.X < int32_t(in.B) && (in.X == int32_t(in.A) || in.A == in.B)) in.op = OPX_CALL;
                break;
            case OP_POST_INC_LOCAL:
                in.op = OPX_POST_INC_LOCAL;
                break;
            default:
                // A stored number past the instruction set must not reach a private form.
                if (in.op >= SC_OPCODE_COUNT) in.op = 0xFF;
                break;
        }
        exec[i] = in;
    }
    // A jump that lands on a line marker lands just past it instead: the marker does nothing, and a loop's
    // back jump would otherwise dispatch it on every pass. A jump into the code's end is left alone. A jump
    // that lands on a return becomes a copy of it.
    for (int32_t i = 0; i < n; ++i) {
        SCInstruction& jump = exec[i];
        if (code[i].op != OP_JUMP && code[i].op != OP_JUMP_IF_TRUE && code[i].op != OP_JUMP_IF_FALSE) continue;
        int64_t target = int64_t(i) + 1 + jump.X;
        while (target >= 0 && target + 1 < n && code[target].op == OP_LINE) {
            ++target;
            ++jump.X;
        }
        // A jump to a return is that return (`return c ? a : b` jumps from one branch to it).
        if (code[i].op == OP_JUMP && target >= 0 && target < n && code[target].op == OP_RETURN) jump = code[target];
    }
    // A move into the register that the return right after it gives back is a return of the move's source
    // (`return c ? n : ...` moves n into the result register first). The return may be a jump made a copy of
    // one above (`return n < 2 ? n : f(n)` moves n, then jumps past the other branch to the return).
    for (int32_t i = 0; i + 1 < n; ++i) {
        const SCInstruction& ret = exec[i + 1];
        if (code[i].op != OP_MOVE || ret.op != OP_RETURN || ret.A == SC_NO_VALUE || ret.X != int32_t(code[i].A))
            continue;
        exec[i] = ret;
        exec[i].X = code[i].X;
    }
    SCVector<uint8_t> landing;
    MarkLandings(code, n, landing);
    MoveArithBeforeKeyLoads(code, exec, n, lines, nlines, landing);
    FuseDoubleKeyLoads(code, exec, n, lines, nlines, landing);
    SCVector<uint8_t> exactLanding;
    MarkExactLandings(code, n, exactLanding);
    FuseArrayMethodCalls(code, exec, n, lines, nlines, literals, nliterals, exactLanding);
    FuseDoubleGets(code, exec, n, exactLanding);
    // A loop's step (`i++`) whose result register the jump after it leads straight to a constant load or a
    // compare into: the result is never read, so the step only increments and takes the jump.
    for (int32_t i = 0; i + 1 < n; ++i) {
        // `j += k` as such a step, the step a register: only the form that runs the condition as well.
        const bool added = code[i].op == OP_COMPOUND_ARITH_LOCAL && code[i].C == SCARITH_ADD;
        if (code[i].op != OP_POST_INC_LOCAL && code[i].op != OP_INC_LOCAL && !added) continue;
        if (code[i].A == uint8_t(code[i].X) || exec[i + 1].op != OP_JUMP) continue;
        int64_t target = int64_t(i) + 2 + exec[i + 1].X;
        if (target < 0 || target >= n) continue;
        const SCInstruction& t = code[target];
        bool loads = t.op == OP_LOAD_INT || t.op == OP_LOAD_FLOAT || t.op == OP_LOAD || t.op == OP_LOAD_BOOL;
        // A loop bound held in a local: the condition's compare writes the register without reading it.
        bool compares = t.op == OP_COMPARE && t.B != code[i].A && t.X != int32_t(code[i].A);
        if (!(loads || compares) || t.A != code[i].A) continue;
        if (!added) exec[i].op = OPX_INC_LOCAL_JUMP;
        // The condition of a counted loop: the jump goes back to a compare of the stepped register (with a
        // constant loaded just before it, or with a register) whose conditional jump follows. Both forms
        // were chosen above; the step then runs the condition as well.
        if (exec[i + 1].X >= 0 || code[i].X > 0xFF) continue;
        const uint8_t stepped = uint8_t(code[i].X);
        if (SCIsLoadCompareJump(exec[target].op) && target + 2 < n && code[target + 1].B == stepped)
            exec[i].op = added ? uint8_t(OPX_ADD_LOOP_STEP) : uint8_t(OPX_LOOP_STEP_CONST);
        else if (exec[target].op >= OPX_LT_JF && exec[target].op <= OPX_GE_JF && target + 1 < n && t.B == stepped &&
                 t.X != int32_t(stepped))
            exec[i].op = added ? uint8_t(OPX_ADD_LOOP_STEP) : uint8_t(OPX_LOOP_STEP_REG);
    }
    // A move whose register the forward conditional jump after it tests (`a && b` as a condition moves b into
    // the result): the jump stays in place for what lands on it.
    for (int32_t i = 0; i + 1 < n; ++i) {
        const SCInstruction& jump = code[i + 1];
        if (code[i].op == OP_MOVE && exec[i].op == OP_MOVE && jump.op == OP_JUMP_IF_FALSE && jump.A == code[i].A &&
            jump.X >= 0 && exec[i + 1].op == OP_JUMP_IF_FALSE)
            exec[i].op = OPX_MOVE_JF;
    }
    // A method prepared on the frame's this, the this going to the register just past the method's: the form
    // that reads the function from the table this holds, at the node the instruction found last.
    for (int32_t i = 0; i < n; ++i) {
        const SCInstruction& prep = code[i];
        if (exec[i].op == OP_PREP_CALL_LIT && prep.B == 0 && int32_t(prep.C) == int32_t(prep.A) + 1)
            exec[i].op = OPX_PREP_CALL_THIS;
    }
}
