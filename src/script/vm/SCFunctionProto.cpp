// SCFunctionProto: one block holding the record and all of its arrays.
#include "script/vm/SCFunctionProto.h"

#include <cstring>
#include <new>

#include "script/vm/SCExecCode.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptMemory.h"

namespace {
// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16. Create and BlockCursor::Take both
// use it, so the computed size and the handed-out pieces round alike.
size_t AlignUp(size_t n) { return (n + 7) & ~size_t(7); }

// Hands out consecutive, aligned pieces of the prototype's block.
struct BlockCursor {
    char* base;
    size_t offset;
    // A count of 0 yields null and leaves the offset where it is. The memory is raw: the caller
    // must zero it or construct its elements before use.
    template <class T>
    T* Take(int32_t count) {
        T* p = reinterpret_cast<T*>(base + offset);
        offset = AlignUp(offset + sizeof(T) * size_t(count));
        return count ? p : nullptr;
    }
};
}  // namespace

// Works in two passes: add up the size of every array, then take the arrays from one block with
// the cursor. Both passes must cover the same arrays, so a new array needs a size line and a
// matching Take. The counts stay fixed afterwards, because the destructor walks the arrays by
// them.
SCFunctionProto* SCFunctionProto::Create(int32_t nInstructions, int32_t nLiterals, int32_t nParameters,
                                         int32_t nFunctions, int32_t nOuterValues, int32_t nLineInfos,
                                         int32_t nLocalVarInfos, int32_t nDefaultParams) {
    size_t size = AlignUp(sizeof(SCFunctionProto));
    // Twice, for the code as built and for the run copy of the same length.
    size += 2 * AlignUp(sizeof(SCInstruction) * size_t(nInstructions));
    size += AlignUp(sizeof(SCLookupHint) * size_t(nInstructions));
    size += sizeof(intptr_t) + AlignUp(sizeof(SCObject) * size_t(nLiterals));
    size += AlignUp(sizeof(SCObject) * size_t(nParameters));
    size += AlignUp(sizeof(SCObject) * size_t(nFunctions));
    size += AlignUp(sizeof(SCOuterVar) * size_t(nOuterValues));
    size += AlignUp(sizeof(SCLineInfo) * size_t(nLineInfos));
    size += AlignUp(sizeof(SCLocalVarInfo) * size_t(nLocalVarInfos));
    size += AlignUp(sizeof(int32_t) * size_t(nDefaultParams));

    SCFunctionProto* f = ScriptNew<SCFunctionProto>(size);
    f->m_uBlockSize = size;
    BlockCursor cur{reinterpret_cast<char*>(f), AlignUp(sizeof(SCFunctionProto))};
    f->m_nInstructions = nInstructions;
    f->m_pInstructions = cur.Take<SCInstruction>(nInstructions);
    if (nInstructions) std::memset(f->m_pInstructions, 0, sizeof(SCInstruction) * size_t(nInstructions));
    // Not initialised here: BuildExecCode writes it, and m_bExecReady keeps ExecCode from handing
    // it out earlier.
    f->m_pExec = cur.Take<SCInstruction>(nInstructions);
    f->m_pHints = cur.Take<SCLookupHint>(nInstructions);
    if (nInstructions) std::memset(f->m_pHints, 0, sizeof(SCLookupHint) * size_t(nInstructions));
    // The hints follow the run copy directly and have the same 8-byte stride, so one distance fits
    // every instruction: with 10 instructions it is 80 bytes.
    intptr_t* hintBias = cur.Take<intptr_t>(1);
    *hintBias = reinterpret_cast<const char*>(f->m_pHints) - reinterpret_cast<const char*>(f->m_pExec);
    f->m_nLiterals = nLiterals;
    // Derived from the bias word, not from Take, which returns null for a count of 0. HintBiasOf
    // reads the word before this pointer even when there are no literals.
    f->m_pLiterals = reinterpret_cast<SCObject*>(hintBias + 1);
    // Called only to move the cursor past the literals.
    cur.Take<SCObject>(nLiterals);
    for (int32_t i = 0; i < nLiterals; ++i) new (&f->m_pLiterals[i]) SCObject();
    f->m_nParameters = nParameters;
    f->m_pParameters = cur.Take<SCObject>(nParameters);
    for (int32_t i = 0; i < nParameters; ++i) new (&f->m_pParameters[i]) SCObject();
    f->m_nFunctions = nFunctions;
    f->m_pFunctions = cur.Take<SCObject>(nFunctions);
    for (int32_t i = 0; i < nFunctions; ++i) new (&f->m_pFunctions[i]) SCObject();
    f->m_nOuterValues = nOuterValues;
    f->m_pOuterValues = cur.Take<SCOuterVar>(nOuterValues);
    for (int32_t i = 0; i < nOuterValues; ++i) new (&f->m_pOuterValues[i]) SCOuterVar{0, SCObject(), SCObject()};
    f->m_nLineInfos = nLineInfos;
    f->m_pLineInfos = cur.Take<SCLineInfo>(nLineInfos);
    if (nLineInfos) std::memset(f->m_pLineInfos, 0, sizeof(SCLineInfo) * size_t(nLineInfos));
    f->m_nLocalVarInfos = nLocalVarInfos;
    f->m_pLocalVarInfos = cur.Take<SCLocalVarInfo>(nLocalVarInfos);
    for (int32_t i = 0; i < nLocalVarInfos; ++i) new (&f->m_pLocalVarInfos[i]) SCLocalVarInfo{SCObject(), 0, 0, 0};
    f->m_nDefaultParams = nDefaultParams;
    f->m_pDefaultParams = cur.Take<int32_t>(nDefaultParams);
    if (nDefaultParams) std::memset(f->m_pDefaultParams, 0, sizeof(int32_t) * size_t(nDefaultParams));
    return f;
}

// The arrays lie inside the block, so their elements need explicit destructor calls. Instructions,
// hints, line infos and default-parameter registers are plain data and need none.
SCFunctionProto::~SCFunctionProto() {
    for (int32_t i = 0; i < m_nLiterals; ++i) m_pLiterals[i].~SCObject();
    for (int32_t i = 0; i < m_nParameters; ++i) m_pParameters[i].~SCObject();
    for (int32_t i = 0; i < m_nFunctions; ++i) m_pFunctions[i].~SCObject();
    for (int32_t i = 0; i < m_nOuterValues; ++i) m_pOuterValues[i].~SCOuterVar();
    for (int32_t i = 0; i < m_nLocalVarInfos; ++i) m_pLocalVarInfos[i].~SCLocalVarInfo();
}

void SCFunctionProto::Release() {
    if (!BeginDestroy()) return;
    // The size passed is that of the whole block, arrays included, not sizeof(SCFunctionProto).
    ScriptDelete(this, m_uBlockSize);
    EndDestroy();
}

// Fills the run copy in two steps, the second working on what the first wrote. m_pInstructions
// keeps the code as built, which Verify reads.
void SCFunctionProto::BuildExecCode() {
    SCBuildExecCode(m_pInstructions, m_pExec, m_nInstructions, m_pLineInfos, m_nLineInfos, m_pLiterals, m_nLiterals);
    SCMarkReturnClears(m_pInstructions, m_pExec, m_nInstructions, m_nParameters, m_nStackSize);
    m_bExecReady = true;
    // Set last, since a value of 0 or more tells callers that BuiltExecCode may be used without a
    // check. Generators keep -1 and so stay off the plain call.
    m_nPlainArgs = m_bIsGenerator ? -1 : m_nParameters;
}

int32_t SCFunctionProto::GetLine(const SCInstruction* instr) const {
    if (m_nLineInfos == 0) return 0;
    int32_t op = OpIndex(instr);
    int32_t line = m_pLineInfos[0].m_nLine;
    for (int32_t i = 0; i < m_nLineInfos && m_pLineInfos[i].m_nOp < op; ++i) line = m_pLineInfos[i].m_nLine;
    return line;
}

const char* SCFunctionProto::GetLocal(SCVM* vm, int32_t stackbase, uint32_t nseq, uint32_t nop) const {
    for (int32_t i = 0; i < m_nLocalVarInfos; ++i) {
        const SCLocalVarInfo& info = m_pLocalVarInfos[i];
        // Both ends are inclusive: a local with start 3 and end 7 is live at 3 and at 7. Only live
        // entries count down nseq, in the order of the records.
        if (info.m_uStartOp > nop || info.m_uEndOp < nop) continue;
        if (nseq == 0) {
            vm->Push(vm->GetAt(stackbase + int32_t(info.m_uPos)));
            return info.m_Name.IsString() ? info.m_Name.String()->Text() : nullptr;
        }
        --nseq;
    }
    return nullptr;
}
