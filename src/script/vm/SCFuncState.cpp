// SCFuncState: registers, targets, literals, the instruction peephole and the prototype build.
#include "script/vm/SCFuncState.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/ScriptMemory.h"

// Both tables exist from the start because GetConstant and the Create functions use them
// unchecked. The error function and its target are also handed on to each child state.
SCFuncState::SCFuncState(SCSharedState* ss, SCFuncState* parent, SCLexErrorFunc error, void* errorTarget)
    : m_pParent(parent), m_pSharedState(ss), m_ErrorFunc(error), m_pErrorTarget(errorTarget) {
    m_Literals = SCTable::Create(ss, 0);
    m_Strings = SCTable::Create(ss, 0);
}

// Children still open are deleted with their parent, newest first, which also covers a compile
// abandoned halfway.
SCFuncState::~SCFuncState() {
    while (!m_Children.Empty()) PopChildState();
}

// Callers rely on this never returning: AllocStackPos and PushLocalVariable would otherwise go on
// to hand out a register past the limit.
void SCFuncState::Error(const char* message) {
    m_ErrorFunc(m_pErrorTarget, message);
    std::abort();  // the error function leaves by a non-local return; returning breaks its contract
}

// Literals are numbered in order of first use, and the table maps value to number. The first value
// gets 0, a different one gets 1, and asking for the first again returns 0 without adding
// anything.
int32_t SCFuncState::GetConstant(const SCRawObject& value) {
    assert(!value.IsNull() && "null is loaded by OP_LOAD_NULLS, never as a literal");
    SCObject index;
    if (m_Literals.Table()->Get(value, index)) return index.Integer();
    int32_t n = m_nLiterals++;
    m_Literals.Table()->NewSlot(value, SCObject(n));
    return n;
}

SCRawObject SCFuncState::CreateString(const char* text, int32_t length) {
    SCObject s(SCString::Create(m_pSharedState, text, length));
    // The table entry keeps the string referenced after the local s goes away, since the caller
    // gets only a raw object. The value 1 is a filler; only the key matters.
    m_Strings.Table()->NewSlot(s, SCObject(1));
    return s;
}

SCRawObject SCFuncState::CreateTable() {
    SCObject t(SCTable::Create(m_pSharedState, 0));
    // Held in the same table as the strings, so that the new table outlives this call.
    m_Strings.Table()->NewSlot(t, SCObject(1));
    return t;
}

int32_t SCFuncState::AllocStackPos() {
    int32_t reg = int32_t(m_Locals.Size());
    // Every allocation checks the limit: a register number above 255 would wrap in the 8-bit operands. Held
    // temporaries belong to the expressions around this one, so with any held the bound reached is nesting.
    if (reg >= SC_MAX_REGISTERS) {
        for (uint32_t i = 0; i < m_Locals.Size(); ++i) {
            if (m_Locals[i].m_Name.IsNull()) Error("too many nested expressions or statements");
        }
        Error("internal compiler error: too many locals");
    }
    // A null name is what marks a temporary. PopTarget, IsLocal and the peephole all tell
    // temporaries from named locals by it.
    m_Locals.PushBack(SCLocalVarInfo{SCObject(), 0, 0, uint32_t(reg)});
    // This is a high-water mark that never shrinks when registers are released; BuildProto stores
    // it as the frame size.
    if (int32_t(m_Locals.Size()) > m_nStackSize) m_nStackSize = int32_t(m_Locals.Size());
    return reg;
}

// Passing -1 allocates a fresh temporary as the target; any other number is pushed as it stands,
// so a named local can be a target too.
int32_t SCFuncState::PushTarget(int32_t reg) {
    if (reg == -1) reg = AllocStackPos();
    m_Targets.PushBack(reg);
    return reg;
}

int32_t SCFuncState::PopTarget() {
    assert(!m_Targets.Empty() && "the target stack is never popped when empty");
    int32_t reg = m_Targets.TakeBack();
    // Only a temporary gives its register back; a named local stays until SetStackSize cuts it.
    // PopBack removes the top register whatever reg is, so temporaries must be popped in the
    // reverse of the order they were allocated.
    if (reg < int32_t(m_Locals.Size()) && m_Locals[uint32_t(reg)].m_Name.IsNull()) m_Locals.PopBack();
    return reg;
}

int32_t SCFuncState::TopTarget() const {
    assert(!m_Targets.Empty() && "the target stack has a top");
    return m_Targets[m_Targets.Size() - 1];
}

// False for temporaries as well as for registers beyond the current top, so a register that was
// just released counts as no local.
bool SCFuncState::IsLocal(int32_t reg) const {
    return reg >= 0 && reg < int32_t(m_Locals.Size()) && !m_Locals[uint32_t(reg)].m_Name.IsNull();
}

int32_t SCFuncState::PushLocalVariable(const SCRawObject& name) {
    int32_t reg = int32_t(m_Locals.Size());
    if (reg >= SC_MAX_REGISTERS) Error("internal compiler error: too many locals");
    // The current instruction count is recorded as the start of the variable's range; the end
    // stays 0 until SetStackSize closes it.
    m_Locals.PushBack(SCLocalVarInfo{SCObject(name), uint32_t(m_Instructions.Size()), 0, uint32_t(reg)});
    if (int32_t(m_Locals.Size()) > m_nStackSize) m_nStackSize = int32_t(m_Locals.Size());
    return reg;
}

int32_t SCFuncState::GetLocalVariable(const SCRawObject& name) const {
    // Searching from the top finds the innermost declaration first, so an inner variable shadows
    // an outer one of the same name. Temporaries are skipped because their name is no string.
    for (int32_t i = int32_t(m_Locals.Size()) - 1; i >= 0; --i) {
        const SCObject& n = m_Locals[uint32_t(i)].m_Name;
        if (n.IsString() && n.RawEquals(name)) return i;
    }
    return -1;
}

int32_t SCFuncState::GetOuterVariable(const SCRawObject& name) const {
    for (uint32_t i = 0; i < m_OuterValues.Size(); ++i)
        if (m_OuterValues[i].m_Name.RawEquals(name)) return int32_t(i);
    return -1;
}

// Resolves the name one level up only: a parent's local is stored by register, a parent's outer
// value by its index there. Anything else is kept by name. The parent's own list is never extended
// here, so a name it has not captured ends up as a free name.
void SCFuncState::AddOuterValue(const SCRawObject& name) {
    if (m_pParent) {
        int32_t pos = m_pParent->GetLocalVariable(name);
        if (pos != -1) {
            m_OuterValues.PushBack(SCOuterVar{SCOUTER_LOCAL, SCObject(name), SCObject(pos)});
            return;
        }
        pos = m_pParent->GetOuterVariable(name);
        if (pos != -1) {
            m_OuterValues.PushBack(SCOuterVar{SCOUTER_OUTER, SCObject(name), SCObject(pos)});
            return;
        }
    }
    m_OuterValues.PushBack(SCOuterVar{SCOUTER_FREENAME, SCObject(name), SCObject(name)});
}

void SCFuncState::AddParameter(const SCRawObject& name) {
    // Parameters are ordinary named locals, so they take registers in the order they are added.
    PushLocalVariable(name);
    m_Parameters.PushBack(SCObject(name));
}

bool SCFuncState::IsConstant(const SCRawObject& name, SCObject& value) const {
    const SCObject& consts = m_pSharedState->m_ConstsTable;
    return consts.IsTable() && consts.Table()->Get(name, value);
}

void SCFuncState::SetStackSize(int32_t n) {
    // Drops registers from the top until n remain. Named locals get their end position and move to
    // the debug list, so that list is in closing order; temporaries vanish without a record.
    while (int32_t(m_Locals.Size()) > n) {
        SCLocalVarInfo lvi = m_Locals.TakeBack();
        if (!lvi.m_Name.IsNull()) {
            lvi.m_uEndOp = uint32_t(GetCurrentPos());
            m_LocalVarInfos.PushBack(lvi);
        }
    }
}

// Patches an instruction already emitted, such as a jump whose distance was not yet known. A is
// cut to 8 bits, while X takes the full value.
void SCFuncState::SetInstructionParam(int32_t pos, SCInstructionField which, int32_t value) {
    SCInstruction& i = m_Instructions[uint32_t(pos)];
    if (which == SCFIELD_A)
        i.A = uint8_t(value);
    else
        i.X = value;
}

void SCFuncState::AddInstruction(SCOpcode op, int32_t a, int32_t x, int32_t b, int32_t c) {
    AddInstruction(SCInstruction{x, uint8_t(op), uint8_t(a), uint8_t(b), uint8_t(c)});
}

// The peephole looks at the last instruction only. A merge rewrites it in place; no merge crosses a statement or
// a jump target, because the compiler snoozes the optimisation there.
void SCFuncState::AddInstruction(SCInstruction i) {
    if (!m_Instructions.Empty() && m_bOptimization) {
        SCInstruction& prev = m_Instructions[m_Instructions.Size() - 1];
        // Folding a load into its user removes the write to the loaded register. That is harmless
        // for a temporary, but a named local would lose its value.
        const bool prevIsTempLoad = prev.op == OP_LOAD && !IsLocal(prev.A);
        switch (i.op) {
            case OP_LINE:
                // Two line markers in a row mean the older one covers no code, so it goes along
                // with its line record before the new one is appended.
                if (prev.op == OP_LINE) {
                    m_Instructions.PopBack();
                    if (!m_LineInfos.Empty()) m_LineInfos.PopBack();
                }
                break;
            case OP_LOAD:
                // The second load's literal index has to fit the 8-bit C, while the first keeps
                // its place in X. Loading literal 300 then 4 merges; 4 then 300 stays as two
                // loads.
                if (prev.op == OP_LOAD && i.X < 256) {
                    prev.op = OP_LOAD_TWO;
                    prev.B = i.A;
                    prev.C = uint8_t(i.X);
                    return;
                }
                break;
            case OP_PREP_CALL:
                if (prevIsTempLoad && prev.A == i.X) {
                    // X already holds the literal's index from the load, so only the other fields
                    // are taken over.
                    prev.op = OP_PREP_CALL_LIT;
                    prev.A = i.A;
                    prev.B = i.B;
                    prev.C = i.C;
                    return;
                }
                break;
            case OP_MOVE:
                // Retargets the producer of a temporary; a write into a named local must stay where it is, since
                // the local is read again (x = a = b + c stores into a and then copies a into x).
                if ((prev.op == OP_GET || prev.op == OP_ARITH || prev.op == OP_BITWISE) && prev.A == i.X &&
                    !IsLocal(prev.A)) {
                    prev.A = i.A;
                    // Holds the peephole off for the next instruction, which is therefore appended
                    // unmerged.
                    m_bOptimization = false;
                    return;
                }
                if (prev.op == OP_MOVE) {
                    prev.op = OP_MOVE_TWO;
                    prev.B = i.A;
                    prev.C = uint8_t(i.X);
                    return;
                }
                break;
            case OP_GET:
                // Here the key is the register in B and the object the one in X. After the merge X
                // is the key's literal index and B the object's register.
                if (prevIsTempLoad && prev.A == i.B) {
                    prev.op = OP_GET_LIT;
                    prev.A = i.A;
                    prev.B = uint8_t(i.X);
                    return;
                }
                break;
            case OP_EQ:
            case OP_NE:
                // Only the right operand, in X, can become a literal. C set to 0xFF marks X as a
                // literal index instead of a register.
                if (prevIsTempLoad && prev.A == i.X) {
                    prev.op = i.op;
                    prev.A = i.A;
                    prev.B = i.B;
                    prev.C = 0xFF;
                    return;
                }
                break;
            case OP_RETURN:
                // A tail call only when the call's own result is what returns: in "return (f(x), y)" the call is
                // the last instruction but y is the value.
                if (m_pParent && i.A != SC_NO_VALUE && prev.op == OP_CALL &&
                    m_nReturnExp < int32_t(m_Instructions.Size()) - 1 && i.X == prev.A) {
                    // The case then breaks, so the return itself is still appended after the tail
                    // call.
                    prev.op = OP_TAIL_CALL;
                }
                break;
            case OP_LOAD_NULLS:
                // Joins only adjacent ranges: nulls from register 3 for 2, followed by 1 from
                // register 5, become 3 from register 3.
                if (prev.op == OP_LOAD_NULLS && prev.A + prev.X == i.A) {
                    prev.X += i.X;
                    return;
                }
                break;
            case OP_ARRAY_APPEND:
                if (prevIsTempLoad && prev.A == i.X) {
                    prev.op = OP_ARRAY_APPEND;
                    prev.A = i.A;
                    prev.B = 0xFF;
                    prev.C = 0xFF;
                    return;
                }
                break;
            default:
                break;
        }
    }
    // Reached only when nothing was merged, so switching the optimisation off lasts for just one
    // appended instruction.
    m_bOptimization = true;
    m_Instructions.PushBack(i);
}

void SCFuncState::AddLineInfos(int32_t line, bool lineOp, bool force) {
    if (m_nLastLine == line && !force) return;
    if (lineOp) AddInstruction(OP_LINE, 0, line);
    // The record points at the next instruction to be emitted, past the line marker if one was
    // added.
    m_LineInfos.PushBack(SCLineInfo{line, int32_t(m_Instructions.Size())});
    m_nLastLine = line;
}

SCFuncState* SCFuncState::PushChildState() {
    SCFuncState* child = ScriptNew<SCFuncState>(sizeof(SCFuncState), m_pSharedState, this, m_ErrorFunc, m_pErrorTarget);
    m_Children.PushBack(child);
    return child;
}

void SCFuncState::PopChildState() {
    // Taken off the list before it is deleted, so the parent never holds a dead child.
    SCFuncState* child = m_Children.TakeBack();
    ScriptDelete(child, sizeof(SCFuncState));
}

// Copies everything into a prototype sized up front from the list lengths, so all lists must be
// final. Locals still open are not in the debug list and would be left out; SetStackSize has to
// close them first.
SCFunctionProto* SCFuncState::BuildProto() {
    SCFunctionProto* f =
        SCFunctionProto::Create(int32_t(m_Instructions.Size()), m_nLiterals, int32_t(m_Parameters.Size()),
                                int32_t(m_Functions.Size()), int32_t(m_OuterValues.Size()), int32_t(m_LineInfos.Size()),
                                int32_t(m_LocalVarInfos.Size()), int32_t(m_DefaultParams.Size()));
    f->m_nStackSize = m_nStackSize;
    f->m_SourceName = m_SourceName;
    f->m_Name = m_Name;
    f->m_bIsGenerator = m_bGenerator;
    f->m_bVarParams = m_bVarParams;

    SCObject pos, key, value;
    int32_t next;
    while ((next = m_Literals.Table()->Next(false, pos, key, value)) != -1) {
        // Turns the map around: the literal is the key and its number the slot. The numbers run
        // from 0 to m_nLiterals - 1 without gaps, so each slot is filled whatever order the table
        // yields.
        f->m_pLiterals[value.Integer()] = key;
        pos = next;
    }
    for (uint32_t i = 0; i < m_Functions.Size(); ++i) f->m_pFunctions[i] = m_Functions[i];
    for (uint32_t i = 0; i < m_Parameters.Size(); ++i) f->m_pParameters[i] = m_Parameters[i];
    for (uint32_t i = 0; i < m_OuterValues.Size(); ++i) f->m_pOuterValues[i] = m_OuterValues[i];
    for (uint32_t i = 0; i < m_LocalVarInfos.Size(); ++i) f->m_pLocalVarInfos[i] = m_LocalVarInfos[i];
    for (uint32_t i = 0; i < m_LineInfos.Size(); ++i) f->m_pLineInfos[i] = m_LineInfos[i];
    for (uint32_t i = 0; i < m_DefaultParams.Size(); ++i) f->m_pDefaultParams[i] = m_DefaultParams[i];
    if (!m_Instructions.Empty())
        std::memcpy(f->m_pInstructions, m_Instructions.Data(), sizeof(SCInstruction) * m_Instructions.Size());
    return f;
}
