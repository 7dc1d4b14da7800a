// SCVM: a script thread, owner of the value stack, the call frames, the try blocks and the error state.
#pragma once

// Threads of one family share one SCSharedState. The value stack grows by reallocation, so code keeps stack
// indexes, never pointers into the stack, across anything that can push or call. A thread is used by one caller
// at a time and takes no lock.

#include <cstdint>

#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCVector.h"

// One active try block.
struct SCExceptionTrap {
    int32_t m_nStackBase;
    int32_t m_nStackSize;  // the top when the trap was pushed
    SCInstruction* m_pIP;  // handler
    int32_t m_nTarget;     // register of the handler frame that receives the thrown value
};

// The variable arguments of a frame: a count and the base index into the thread's variable-argument stack.
struct SCVarArgs {
    uint16_t m_nSize;
    uint16_t m_nBase;
};

// One call frame.
struct CallInfo {
    SCInstruction* m_pIP;
    SCObject* m_pLiterals;
    SCObject m_Closure;
    SCGenerator* m_pGenerator;
    int32_t m_nTraps;
    int32_t m_nPrevStkBase;  // this frame's stack base minus the caller's
    int32_t m_nPrevTop;      // the caller's top minus the caller's stack base
    int32_t m_nTarget;       // caller register receiving the result, -1 for none
    int32_t m_nCalls;
    bool m_bRoot;
    SCVarArgs m_VarArgs;
};

class SCVM : public SCRefCounted {
public:
    static SCVM* Create(SCSharedState* ss);
    void Release() override;

    // Drops the links this thread holds (root table, errors, frames, stack values); run when the VM closes.
    void Finalize();

    // The deep clone of a value: arrays, tables and instances are copied all the way down (keys and delegates
    // are shared); any other value is returned as it is. There is no cycle detection.
    void DeepClone(const SCRawObject& self, SCObject& target);

    SCVector<SCObject> m_Stack;
    SCVector<SCObject> m_VarArgsStack;
    int32_t m_nTop = 0;
    int32_t m_nStackBase = 0;
    SCObject m_RootTable;
    SCObject m_LastError;
    SCObject m_ErrorHandler;
    SCObject m_Temp;
    SCVector<CallInfo> m_CallStack;
    SCVector<SCExceptionTrap> m_ExceptionTraps;
    CallInfo* m_pCi = nullptr;  // the last frame, null when there is none; follows m_CallStack when it moves
    SCSharedState* m_pSharedState = nullptr;
    int32_t m_nNativeCalls = 0;

    bool m_bSuspended = false;
    bool m_bSuspendedRoot = false;
    int32_t m_nSuspendedTarget = -1;
    int32_t m_nSuspendedTraps = -1;
    SCVarArgs m_SuspendVarArgs = {0, 0};
};
