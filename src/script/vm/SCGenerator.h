// SCGenerator: a script function suspended between yields, with the frame state it saves while suspended.
#pragma once

// Running while its body executes, suspended after each yield, dead after its function returns or an error
// leaves it; a dead generator stays dead. While suspended it holds counts on its saved stack values. Saved try
// blocks keep their stack positions relative to the frame base, so a generator may be resumed at any depth.

#include <cstdint>

#include "script/vm/SCObject.h"
#include "script/vm/SCVM.h"
#include "script/vm/SCVector.h"

enum SCGeneratorState : int32_t { SCGEN_RUNNING = 0, SCGEN_SUSPENDED = 1, SCGEN_DEAD = 2 };

class SCGenerator : public SCCollectable {
public:
    // A running generator over the closure; the interpreter suspends it at once before handing it out.
    static SCGenerator* Create(SCSharedState* ss, SCClosure* closure);
    void Release() override;
    // The closure and the saved frame's values; dropping kills the generator.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    // Saves the thread's current frame (registers, variable arguments, try blocks) and suspends; the frame
    // itself stays for the caller to leave.
    bool Yield(SCVM* v);
    // Pushes the saved frame above the thread's top; its value will go to caller register `target`.
    bool Resume(SCVM* v, int32_t target);
    // The body returned or an error left it: dead for good.
    void Kill();

    SCObject m_Closure;
    SCVector<SCObject> m_Stack;
    SCVector<SCObject> m_VarArgs;
    CallInfo m_Ci = {};
    SCVector<SCExceptionTrap> m_ExceptionTraps;
    int32_t m_State = SCGEN_RUNNING;
    SCSharedState* m_pSharedState = nullptr;
};
