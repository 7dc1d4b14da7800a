// Script closures (a prototype with its captured values) and native closures (a C function with its checks).
#pragma once

// A closure captures by value: its free variables are copies made when the closure was created. Either kind may
// carry an environment, a weak reference to the object that a call puts in the this slot.

#include <cstdint>

#include "script/vm/SCClosureStream.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCVector.h"

class SCClosure : public SCCollectable {
public:
    // Members as their initialisers say, without clearing the whole object first.
    SCClosure() {}
    // A closure over the prototype, without environment, free variables or default values.
    static SCClosure* Create(SCSharedState* ss, SCFunctionProto* proto);
    // Same prototype and environment, copies of the free variables and default values.
    SCClosure* Clone() const;
    void Release() override;
    // Environment, prototype, free variables and default values; dropping sets all but the prototype to null.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    // Writes the closure in the compiled-script form: closure tag, character size, the prototype tree, end tag
    // (the stream tag in front is the caller's). False with the message in the thread's last error.
    bool Save(SCVM* v, void* up, SCWRITEFUNC write) const;
    // Reads what Save wrote and makes a new closure over it in `ret` (no free variables, no default values).
    // Every prototype is verified before it is accepted; on failure nothing read is kept.
    static bool Load(SCVM* v, void* up, SCREADFUNC read, SCObject& ret);

    // The interpreter's plain call of this closure decided once: the prototype's plain argument count
    // (SCFunctionProto::m_nPlainArgs) while the closure has no bound environment, else -1. Whatever sets m_Env
    // or builds the prototype's run copy (StartCall) refreshes it; a stale -1 only sends a call to StartCall.
    void RefreshPlainArgs();

    SCObject m_Env;
    SCObject m_Function;  // the SCFunctionProto
    SCVector<SCObject> m_OuterValues;
    SCVector<SCObject> m_DefaultParams;
    SCSharedState* m_pSharedState = nullptr;
    int32_t m_nPlainArgs = -1;
};

// A native whose result depends on its arguments alone (the math library's, a string's find): it reads the
// frame's `nargs` values (the this value first), of the types the closure's checks let through, and returns a
// number, a bool or null, touching neither the VM nor anything a script can see; it cannot fail. The
// interpreter runs it without a frame once the call's checks pass. Whatever changes the checks
// (sc_setparamscheck) drops it.
using SCPUREFUNC = SCRawObject (*)(const SCObject* args, int32_t nargs);

// An instance's _get or _set native in the form the VM runs in place of a frame (a bound field's read or
// write): it takes the instance, the key and, for _set, the value, of the types the closure's checks let
// through, and either gives the result the native would give (a number, a bool or null, counting nothing) and
// returns true, or returns false having changed nothing a script can see. It never raises an error and never
// calls out: whatever it cannot give, the native itself then gives, with its errors. Whatever changes the
// checks (sc_setparamscheck) drops it.
using SCQUICKMETAFUNC = bool (*)(HSCRIPTVM v, const SCRawObject& self, const SCRawObject& key, const SCRawObject* val,
                                 SCRawObject& result);

class SCNativeClosure : public SCCollectable {
public:
    // No parameter check, no type mask, no name and no environment.
    static SCNativeClosure* Create(SCSharedState* ss, SCFUNCTION func);
    // Same function, environment, name and parameter check; copies of the free variables and the type mask.
    SCNativeClosure* Clone() const;
    void Release() override;
    // Free variables, environment and name; dropping sets the free variables and the environment to null.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    // 0 no check, n > 0 exactly n arguments, n < 0 at least -n (the this value counts).
    int32_t m_nParamsCheck = 0;
    SCVector<int32_t> m_TypeCheck;  // one mask per leading argument, -1 for any type
    SCVector<SCObject> m_OuterValues;
    SCObject m_Env;
    SCFUNCTION m_Function = nullptr;
    // The same function in its pure form (see SCPUREFUNC), or null; m_Function serves every other call.
    SCPUREFUNC m_pPure = nullptr;
    // The same function as an instance's metamethod in its quick form (see SCQUICKMETAFUNC), or null.
    SCQUICKMETAFUNC m_pQuickMeta = nullptr;
    SCObject m_Name;
    SCSharedState* m_pSharedState = nullptr;
};
