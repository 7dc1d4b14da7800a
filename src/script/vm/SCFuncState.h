// SCFuncState: the compile-time model of one script function while the compiler emits its code.
#pragma once

// Holds the register file (named locals and temporaries), the target stack through which expressions hand over
// their result registers, the literal table, the instructions with a one-instruction peephole, line infos,
// nested prototypes, parameters with their default-value registers, outer values and the break/continue/try
// bookkeeping. BuildProto turns the finished state into an immutable SCFunctionProto.
//
// Errors go to the compiler's error function, which never returns (it leaves by a non-local return to the
// compiler's entry); the main state then destroys itself and every child still open. States come from the
// script allocator; every vector grows through it.

#include <cstdint>

#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCLexer.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCOpcodes.h"
#include "script/vm/SCVector.h"

class SCSharedState;

// Registers are 8-bit operands: a function has at most this many.
inline constexpr int32_t SC_MAX_REGISTERS = 256;

// Which field SetInstructionParam patches.
enum SCInstructionField { SCFIELD_A, SCFIELD_X };

class SCFuncState {
public:
    SCFuncState(SCSharedState* ss, SCFuncState* parent, SCLexErrorFunc error, void* errorTarget);
    ~SCFuncState();
    SCFuncState(const SCFuncState&) = delete;
    SCFuncState& operator=(const SCFuncState&) = delete;

    // --- Values. Strings and tables made here stay alive as long as the state, so the compiler may hold them
    // as uncounted SCRawObject on its own stack (which an error unwinds without destructors).
    int32_t GetConstant(const SCRawObject& value);  // literal index, shared by equal values
    SCRawObject CreateString(const char* text, int32_t length = -1);
    SCRawObject CreateTable();

    // --- Registers and targets.
    int32_t AllocStackPos();               // a new temporary; reports "too many locals" past 256 registers
    int32_t PushTarget(int32_t reg = -1);  // -1 allocates a temporary first
    int32_t PopTarget();                   // a popped temporary leaves the register file
    int32_t TopTarget() const;
    int32_t TargetCount() const { return int32_t(m_Targets.Size()); }
    bool IsLocal(int32_t reg) const;  // the register exists and belongs to a named local
    int32_t PushLocalVariable(const SCRawObject& name);
    int32_t GetLocalVariable(const SCRawObject& name) const;  // innermost first, -1 when none
    int32_t GetOuterVariable(const SCRawObject& name) const;  // -1 when none
    void AddOuterValue(const SCRawObject& name);
    void AddParameter(const SCRawObject& name);
    void AddDefaultParam(int32_t enclosingReg) { m_DefaultParams.PushBack(enclosingReg); }
    // A compile-time constant of the VM-wide constants table.
    bool IsConstant(const SCRawObject& name, SCObject& value) const;
    void SetStackSize(int32_t n);  // drops registers above n; named ones become local variable infos
    int32_t GetStackSize() const { return int32_t(m_Locals.Size()); }

    // --- Instructions.
    int32_t InstructionCount() const { return int32_t(m_Instructions.Size()); }
    int32_t GetCurrentPos() const { return int32_t(m_Instructions.Size()) - 1; }  // index of the last one
    SCInstruction& GetInstruction(int32_t pos) { return m_Instructions[uint32_t(pos)]; }
    void SetInstructionParam(int32_t pos, SCInstructionField which, int32_t value);
    void AddInstruction(SCInstruction i);
    void AddInstruction(SCOpcode op, int32_t a = 0, int32_t x = 0, int32_t b = 0, int32_t c = 0);
    // Appends without the peephole (code cut out and re-emitted as it was).
    void AppendInstructionRaw(const SCInstruction& i) { m_Instructions.PushBack(i); }
    void PopInstruction() { m_Instructions.PopBack(); }
    void SnoozeOpt() { m_bOptimization = false; }
    void AddLineInfos(int32_t line, bool lineOp, bool force);

    // --- Nested functions.
    SCFuncState* PushChildState();
    void PopChildState();
    void AddFunction(SCFunctionProto* proto) { m_Functions.PushBack(SCObject(proto)); }
    int32_t FunctionCount() const { return int32_t(m_Functions.Size()); }

    SCFunctionProto* BuildProto();

    // --- Compiler bookkeeping, used directly by SCCompiler.
    int32_t m_nReturnExp = 0;  // first instruction of the last return expression, -1 after a bare return
    bool m_bVarParams = false;
    bool m_bGenerator = false;
    SCVector<int32_t> m_UnresolvedBreaks;
    SCVector<int32_t> m_UnresolvedContinues;
    SCVector<int32_t> m_BreakTargets;     // per open loop or switch: try blocks opened inside it
    SCVector<int32_t> m_ContinueTargets;  // per open loop
    int32_t m_nTraps = 0;
    SCVector<SCInstruction> m_DetachedCode;  // for-loop steps waiting to be emitted after their bodies
    SCObject m_Name;
    SCObject m_SourceName;
    SCFuncState* m_pParent;

private:
    [[noreturn]] void Error(const char* message);

    SCVector<SCLocalVarInfo> m_Locals;  // entry n describes register n
    SCVector<int32_t> m_Targets;
    int32_t m_nStackSize = 0;  // highest register count reached
    SCVector<SCObject> m_Functions;
    SCVector<SCObject> m_Parameters;
    SCVector<SCOuterVar> m_OuterValues;
    SCVector<SCInstruction> m_Instructions;
    SCVector<SCLocalVarInfo> m_LocalVarInfos;
    SCObject m_Literals;  // value -> literal index
    SCObject m_Strings;   // everything made during compilation -> 1
    int32_t m_nLiterals = 0;
    SCVector<SCLineInfo> m_LineInfos;
    SCVector<int32_t> m_DefaultParams;
    int32_t m_nLastLine = 0;
    bool m_bOptimization = true;
    SCSharedState* m_pSharedState;
    SCVector<SCFuncState*> m_Children;
    SCLexErrorFunc m_ErrorFunc;
    void* m_pErrorTarget;
};
