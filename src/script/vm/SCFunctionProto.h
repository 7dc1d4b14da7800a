// SCFunctionProto: a compiled script function, immutable once built, with its instruction and debug records.
#pragma once

// A prototype is one block: the record followed by its arrays (instructions, literals, parameter names, outer
// values, local variable infos, line infos, default-parameter registers and nested prototypes), sized once by
// the eight counts at creation. Closures (SCClosure) run it; the compiler builds it and the compiled-script
// stream saves and loads it.

#include <cstddef>
#include <cstdint>

#include "script/vm/SCClosureStream.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCOpcodes.h"

// Kinds of an outer value: a local of the enclosing function, a free name, an outer value of the enclosing
// closure.
enum SCOuterType : uint32_t { SCOUTER_LOCAL = 0, SCOUTER_FREENAME = 1, SCOUTER_OUTER = 2 };

struct SCOuterVar {
    uint32_t m_uType;
    SCObject m_Name;
    SCObject m_Src;  // register or outer index (integer), or the free name
};

struct SCLocalVarInfo {
    SCObject m_Name;  // null for temporaries
    uint32_t m_uStartOp;
    uint32_t m_uEndOp;
    uint32_t m_uPos;
};

struct SCLineInfo {
    int32_t m_nLine;
    int32_t m_nOp;
};

// Where the interpreter last found the key of a member access, one per instruction of the run copy: a node index
// of the table searched. Only a hint: it is used when that node still holds the key, so it needs no invalidation.
// As large as an instruction, so the hint of an instruction lies at a fixed byte distance from it.
struct SCLookupHint {
    uint32_t m_uNode;
    uint32_t m_uSpare;
};
static_assert(sizeof(SCLookupHint) == sizeof(SCInstruction), "hints follow the run copy's stride");

class SCFunctionProto : public SCRefCounted {
public:
    // A prototype with arrays of the given sizes: values null, records zeroed.
    static SCFunctionProto* Create(int32_t nInstructions, int32_t nLiterals, int32_t nParameters, int32_t nFunctions,
                                   int32_t nOuterValues, int32_t nLineInfos, int32_t nLocalVarInfos,
                                   int32_t nDefaultParams);
    void Release() override;

    // The source line of an instruction: that of the last line entry starting before it (the first entry's
    // when none does; 0 without line information).
    int32_t GetLine(const SCInstruction* instr) const;
    // Index of an instruction given by a pointer into the code or into the run copy.
    int32_t OpIndex(const SCInstruction* instr) const {
        return int32_t(instr - (instr >= m_pExec && instr <= m_pExec + m_nInstructions ? m_pExec : m_pInstructions));
    }
    // The copy of the code that the interpreter runs, written on the first call (see SCExecCode.h).
    SCInstruction* ExecCode() {
        if (!m_bExecReady) BuildExecCode();
        return m_pExec;
    }
    // Byte distance from an instruction of the run copy to its lookup hint, given the prototype's literals: the
    // block keeps it in the word just before them (m_pLiterals is set even when there are none), so that the
    // interpreter finds it from the literals it already holds and the frame record does not carry it.
    static intptr_t HintBiasOf(const SCObject* literals) { return reinterpret_cast<const intptr_t*>(literals)[-1]; }
    // Pushes the value of the nseq-th local live at instruction nop (registers from stackbase) and returns its
    // name; null when fewer are live.
    const char* GetLocal(SCVM* vm, int32_t stackbase, uint32_t nseq, uint32_t nop) const;

    // One prototype record of the compiled-script stream, nested prototypes included.
    bool Save(SCVM* v, void* up, SCWRITEFUNC write) const;
    // Reads one prototype record into `ret`; every prototype of the tree is verified as it is completed.
    static bool Load(SCVM* v, void* up, SCREADFUNC read, SCObject& ret);

    // Whether the code can only reach what the prototype has: opcodes of the set, registers below the stack
    // size (at most 256), literal, free-variable and nested-function indexes in range, jump targets inside the
    // code, no fall-through past the end; and whether the nested prototypes only capture registers and free
    // variables of this one. Loaded code runs unchecked, so a prototype that fails here is never run.
    bool Verify() const;

    SCObject m_SourceName;
    SCObject m_Name;
    int32_t m_nStackSize = 0;
    bool m_bIsGenerator = false;
    bool m_bVarParams = false;

    int32_t m_nInstructions = 0;
    SCInstruction* m_pInstructions = nullptr;
    int32_t m_nLiterals = 0;
    SCObject* m_pLiterals = nullptr;
    int32_t m_nParameters = 0;
    SCObject* m_pParameters = nullptr;
    int32_t m_nFunctions = 0;
    SCObject* m_pFunctions = nullptr;
    int32_t m_nOuterValues = 0;
    SCOuterVar* m_pOuterValues = nullptr;
    int32_t m_nLineInfos = 0;
    SCLineInfo* m_pLineInfos = nullptr;
    int32_t m_nLocalVarInfos = 0;
    SCLocalVarInfo* m_pLocalVarInfos = nullptr;
    int32_t m_nDefaultParams = 0;
    int32_t* m_pDefaultParams = nullptr;
    // The argument count (this included) of the interpreter's plain call: the parameter count of a function
    // that is not a generator, once its run copy is built; -1 before that and for generators.
    int32_t m_nPlainArgs = -1;
    // The run copy, for callers that have seen m_nPlainArgs >= 0.
    SCInstruction* BuiltExecCode() const { return m_pExec; }

    SCFunctionProto() = default;
    ~SCFunctionProto();

private:
    void BuildExecCode();

    size_t m_uBlockSize = 0;
    SCInstruction* m_pExec = nullptr;
    SCLookupHint* m_pHints = nullptr;
    bool m_bExecReady = false;
};
