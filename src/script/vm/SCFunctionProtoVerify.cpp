// SCFunctionProto::Verify: the bounds check of code read from a compiled script, run once per prototype.
#include "script/vm/SCFuncState.h"
#include "script/vm/SCFunctionProto.h"

namespace {

// The checks of one prototype's code. Every field that the interpreter uses as a register, literal, free
// variable or nested function index, and every place it can move the instruction pointer to, is tested here.
class CodeCheck {
public:
    explicit CodeCheck(const SCFunctionProto& f) : m_F(f) {}

    // Checks each instruction on its own, in code order, without following the control flow, so
    // unreachable code must pass as well.
    bool Run() const {
        int32_t n = m_F.m_nInstructions;
        // An empty function is refused here, before the last instruction is read below.
        if (n <= 0) return false;
        // Nothing may run past the last instruction.
        uint8_t last = m_F.m_pInstructions[n - 1].op;
        // These three never continue with the next instruction. A conditional jump can, so it may
        // not come last. The target of a final OP_JUMP is still tested in the loop.
        if (last != OP_RETURN && last != OP_JUMP && last != OP_THROW) return false;
        for (int32_t i = 0; i < n; ++i)
            if (!Instruction(i, m_F.m_pInstructions[i])) return false;
        return true;
    }

private:
    // Operands arrive widened to 64 bits, so a negative X stays negative and fails the first test.
    bool Reg(int64_t r) const { return r >= 0 && r < m_F.m_nStackSize; }
    // Registers r .. r + count - 1.
    bool Regs(int64_t r, int64_t count) const { return count >= 0 && r >= 0 && r + count <= m_F.m_nStackSize; }
    bool Lit(int64_t l) const { return l >= 0 && l < m_F.m_nLiterals; }
    // A literal when `literal`, else a register.
    bool LitOrReg(bool literal, int64_t x) const { return literal ? Lit(x) : Reg(x); }
    // The instruction at i + 1 + offset, where the instruction pointer goes after a jump at i.
    bool Target(int32_t i, int64_t offset) const {
        // Added in 64 bits, so an extreme offset cannot wrap back into range. In a code of 10
        // instructions, a jump at 4 may have offsets from -5 (to 0) to 4 (to 9).
        int64_t to = int64_t(i) + 1 + offset;
        return to >= 0 && to < m_F.m_nInstructions;
    }

    // Cases are grouped by how their operands are used, not by meaning. An opcode whose operands
    // change must move to a group that tests every field it uses; a new opcode without a case is
    // refused by the default.
    bool Instruction(int32_t i, const SCInstruction& in) const {
        const int64_t X = in.X;
        switch (in.op) {
            case OP_LINE:
                return true;
            case OP_LOAD:
                return Reg(in.A) && Lit(X);
            case OP_LOAD_INT:
            case OP_LOAD_FLOAT:
            case OP_LOAD_BOOL:
            case OP_LOAD_ROOT:
            case OP_VARARG_COUNT:
            case OP_THROW:
                return Reg(in.A);
            case OP_LOAD_TWO:
                // Two literal loads in one instruction: X goes with A, and C, here a literal
                // index, goes with B.
                return Reg(in.A) && Lit(X) && Reg(in.B) && Lit(in.C);
            case OP_TAIL_CALL:
            case OP_CALL:
                // B is the first argument register and C the number of arguments. With a stack
                // size of 10, B = 7 and C = 3 use registers 7 to 9 and pass, while C = 4 fails.
                return Reg(in.A) && Reg(X) && Regs(in.B, in.C);
            case OP_PREP_CALL:
                return Reg(in.A) && Reg(in.B) && Reg(in.C) && Reg(X);
            case OP_PREP_CALL_LIT:
                return Reg(in.A) && Reg(in.B) && Reg(in.C) && Lit(X);
            case OP_GET_LIT:
                return Reg(in.A) && Reg(in.B) && Lit(X);
            case OP_MOVE:
            case OP_GET_PARENT:
            case OP_COMPOUND_ARITH_LOCAL:
            case OP_INC_LOCAL:
            case OP_POST_INC_LOCAL:
            case OP_NEG:
            case OP_NOT:
            case OP_BIT_NOT:
            case OP_RESUME:
            case OP_CLONE:
            case OP_TYPEOF:
            case OP_VARARG_GET:
                // B is tested only for OP_COMPOUND_ARITH_LOCAL, the one opcode of this group that
                // takes a third register.
                return Reg(in.A) && Reg(X) && (in.op != OP_COMPOUND_ARITH_LOCAL || Reg(in.B));
            case OP_NEW_SLOT:
            case OP_SET:
            case OP_MOVE_TWO:
                return Reg(in.A) && Reg(X) && Reg(in.B) && Reg(in.C);
            case OP_DELETE:
            case OP_GET:
            case OP_ARITH:
            case OP_BITWISE:
            case OP_INC:
            case OP_POST_INC:
            case OP_COMPARE:
            case OP_IN:
            case OP_INSTANCE_OF:
            case OP_SET_DELEGATE:
                return Reg(in.A) && Reg(X) && Reg(in.B);
            case OP_EQ:
            case OP_NE:
                // A nonzero C makes X a literal index, so the same X is measured against a
                // different limit.
                return Reg(in.A) && Reg(in.B) && LitOrReg(in.C != 0, X);
            case OP_ARRAY_APPEND:
                return Reg(in.A) && LitOrReg(in.C != 0, X);
            case OP_RETURN:
                // With SC_NO_VALUE in A, X is not held to the register range.
                return in.A == SC_NO_VALUE || Reg(X);
            case OP_YIELD:
                return (X == SC_NO_VALUE || Reg(X)) && (in.A == SC_NO_VALUE || Reg(X));
            case OP_LOAD_NULLS:
                // X is a count here, not a register: A = 2 with X = 3 covers registers 2 to 4.
                return Regs(in.A, X);
            case OP_JUMP:
                return Target(i, X);
            case OP_JUMP_IF_TRUE:
            case OP_JUMP_IF_FALSE:
                return Reg(in.A) && Target(i, X);
            case OP_AND:
            case OP_OR:
                return Reg(in.A) && Reg(in.B) && Target(i, X);
            case OP_LOAD_FREE:
                // Measured against this prototype's own outer values, not those of the enclosing
                // one.
                return Reg(in.A) && X >= 0 && X < m_F.m_nOuterValues;
            // The size hints allocate up front; an entry costs at least one instruction.
            case OP_NEW_TABLE:
            case OP_NEW_ARRAY:
                return Reg(in.A) && X >= 0 && X <= m_F.m_nInstructions;
            case OP_COMPOUND_ARITH:
                // X packs two register numbers, and each is unpacked and tested by itself.
                return Reg(in.A) && Reg(in.B) && Reg(SCCompoundObjectReg(in.X)) && Reg(SCCompoundValueReg(in.X));
            case OP_CLOSURE:
                return Reg(in.A) && X >= 0 && X < m_F.m_nFunctions;
            // Done: jump by X; an element: skip the next instruction.
            case OP_FOREACH:
                // Uses three consecutive registers from B. Both ways on are tested: at instruction
                // 5 the skip leads to 7, so instruction 7 must exist.
                return Reg(in.A) && Regs(in.B, 3) && Target(i, X) && Target(i, 1);
            case OP_POST_FOREACH:
                // The jump is one shorter than that of the other opcodes: at instruction 5, X = 3
                // leads to 8, not 9.
                return Reg(in.A) && Target(i, X - 1);
            case OP_PUSH_TRAP:
                // X locates the handler that a throw continues at, so it must satisfy the same
                // rule as a jump.
                return Reg(in.A) && Target(i, X);
            case OP_POP_TRAP:
                return true;
            case OP_CLASS:
                // The base in X and the attributes in B are both optional, each with its own
                // marker for "none".
                return Reg(in.A) && (X == SC_NO_BASE || Reg(X)) && (in.B == SC_NO_VALUE || Reg(in.B));
            case OP_NEW_MEMBER:
                // A holds flags, not a register. With SCMEMBER_ATTRIBUTES set, the register before
                // B is used too, so B = 0 is then refused.
                return Reg(X) && Reg(in.B) && Reg(in.C) && (!(in.A & SCMEMBER_ATTRIBUTES) || Reg(int64_t(in.B) - 1));
            default:
                return false;  // past the instruction set
        }
    }

    const SCFunctionProto& m_F;
};

}  // namespace

// Tests the stack size first, because nearly every later test measures against it. The code of
// nested prototypes is not tested here, only what they take from this one.
bool SCFunctionProto::Verify() const {
    if (m_nStackSize < 1 || m_nStackSize > SC_MAX_REGISTERS) return false;
    if (m_nParameters > m_nStackSize || m_nDefaultParams > m_nParameters) return false;
    // GetLocal adds m_uPos to the stack base to read the value, so it must name a register of the
    // frame.
    for (int32_t i = 0; i < m_nLocalVarInfos; ++i)
        if (m_pLocalVarInfos[i].m_uPos >= uint32_t(m_nStackSize)) return false;
    if (!CodeCheck(*this).Run()) return false;
    // What a closure over a nested prototype takes from this one's frame when OP_CLOSURE makes it.
    for (int32_t i = 0; i < m_nFunctions; ++i) {
        const SCFunctionProto* child = m_pFunctions[i].FuncProto();
        for (int32_t k = 0; k < child->m_nOuterValues; ++k) {
            const SCOuterVar& outer = child->m_pOuterValues[k];
            switch (outer.m_uType) {
                case SCOUTER_LOCAL:
                    // The type is tested before the integer is read. The register belongs to this
                    // prototype's frame, so this stack size is the limit, not the child's.
                    if (outer.m_Src.m_Type != SCTYPE_INTEGER || outer.m_Src.Integer() < 0 ||
                        outer.m_Src.Integer() >= m_nStackSize)
                        return false;
                    break;
                case SCOUTER_OUTER:
                    // An index into the outer values of this prototype, which the child's closure
                    // takes over.
                    if (outer.m_Src.m_Type != SCTYPE_INTEGER || outer.m_Src.Integer() < 0 ||
                        outer.m_Src.Integer() >= m_nOuterValues)
                        return false;
                    break;
                case SCOUTER_FREENAME:
                    if (!outer.m_Src.IsString()) return false;
                    break;
                default:
                    return false;
            }
        }
        // Default values are held in registers of the enclosing function when the closure is made,
        // hence this prototype's stack size as the limit.
        for (int32_t k = 0; k < child->m_nDefaultParams; ++k)
            if (child->m_pDefaultParams[k] < 0 || child->m_pDefaultParams[k] >= m_nStackSize) return false;
    }
    return true;
}
