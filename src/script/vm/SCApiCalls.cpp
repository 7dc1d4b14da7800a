// The script C interface: calls, suspension, errors, call-stack introspection and native closures.
#include "script/vm/SCApi.h"

#include "script/vm/SCClosure.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

namespace {
// The frame at a level (0 = innermost), null when there is none.
CallInfo* FrameAt(HSCRIPTVM v, int32_t level) {
    // The newest frame is last in the call stack. With three frames, level 0 gives index 2, level
    // 2 gives index 0, and level 3 gives null.
    int32_t count = int32_t(v->m_CallStack.Size());
    if (level < 0 || level >= count) return nullptr;
    return &v->m_CallStack[uint32_t(count - 1 - level)];
}

// Absolute stack base of the frame at a level: each frame records its base relative to its caller's.
int32_t FrameBase(HSCRIPTVM v, int32_t level) {
    int32_t base = v->m_nStackBase;
    int32_t count = int32_t(v->m_CallStack.Size());
    // With the current base at 20 and a recorded offset of 8 in the innermost frame, level 1
    // starts at 12. The level must already have been checked, as sc_getlocal does through FrameAt.
    for (int32_t i = 0; i < level; ++i) base -= v->m_CallStack[uint32_t(count - 1 - i)].m_nPrevStkBase;
    return base;
}

SCNativeClosure* TopNativeClosure(HSCRIPTVM v) {
    // The emptiness test comes first because Top needs at least one value on the stack.
    if (v->m_nTop <= 0 || v->Top().m_Type != SCTYPE_NATIVECLOSURE) return nullptr;
    return v->Top().NativeClosure();
}
}  // namespace

SCRESULT sc_call(HSCRIPTVM v, int32_t params, bool retval, bool raiseerror) {
    // With m_nTop at 10 and two params, the callee is in slot 7 and its frame starts at slot 8.
    // The local reference keeps the callee alive during the call.
    SCObject callee(v->GetUp(-(params + 1))), res;
    // Taken before the call, so that only a suspension caused by this call keeps the params on the
    // stack.
    bool wasSuspended = v->m_bSuspended;
    if (v->Call(callee, params, v->m_nTop - params, res, raiseerror)) {
        // A suspended call leaves its frames above the params.
        if (!v->m_bSuspended || wasSuspended) v->Pop(params);
        if (retval) v->Push(res);
        return SC_OK;
    }
    v->Pop(params);
    return SC_ERROR;
}

SCRESULT sc_wakeupvm(HSCRIPTVM v, bool wakeupret) {
    // Resuming needs both the suspended flag and a current call frame to continue in.
    if (!v->m_bSuspended || !v->m_pCi) {
        v->Raise_Error("cannot resume a vm that is not running any code");
        return SC_ERROR;
    }
    // The slot, relative to the stack base, that awaits the result of the suspending call; -1
    // means nobody wants it. With base 20 and target 3 the value goes to slot 23.
    int32_t target = v->m_nSuspendedTarget;
    if (wakeupret) {
        if (target != -1) v->GetAt(v->m_nStackBase + target) = v->Top();
        // The wake value is popped even when there is no target, and only after it has been
        // copied.
        v->Pop();
    } else if (target != -1) {
        // Without a wake value the suspending call yields null instead of whatever the slot last
        // held.
        v->GetAt(v->m_nStackBase + target).Null();
    }
    SCObject ret;
    // The closure and positions are blank because ET_RESUME_VM continues the existing frames. If
    // this fails, the wake value has already been popped.
    if (!v->Execute(SCObject(), -1, -1, -1, ret, false, ET_RESUME_VM)) return SC_ERROR;
    v->Push(ret);
    return SC_OK;
}

SCVMState sc_getvmstate(HSCRIPTVM v) {
    // Must be tested first: a suspended VM still has its call frames and would otherwise count as
    // running.
    if (v->m_bSuspended) return SC_VMSTATE_SUSPENDED;
    return v->m_CallStack.Empty() ? SC_VMSTATE_IDLE : SC_VMSTATE_RUNNING;
}

SCRESULT sc_throwerror(HSCRIPTVM v, const char* err) {
    // Stores the text directly instead of using Raise_Error, which formats, so a percent sign in
    // err stays as written.
    v->m_LastError = SCString::Create(v->m_pSharedState, err);
    return SC_ERROR;
}

void sc_clearerror(HSCRIPTVM v) { v->m_LastError.Null(); }

SCRESULT sc_stackinfos(HSCRIPTVM v, int32_t level, SCStackInfos* si) {
    CallInfo* ci = FrameAt(v, level);
    if (!ci) return SC_ERROR;
    si->funcname = nullptr;
    si->source = nullptr;
    si->line = 0;
    switch (ci->m_Closure.m_Type) {
        case SCTYPE_CLOSURE: {
            SCFunctionProto* func = ci->m_Closure.Closure()->m_Function.FuncProto();
            if (func->m_Name.IsString()) si->funcname = func->m_Name.String()->Text();
            if (func->m_SourceName.IsString()) si->source = func->m_SourceName.String()->Text();
            si->line = func->GetLine(ci->m_pIP);
            break;
        }
        case SCTYPE_NATIVECLOSURE: {
            SCNativeClosure* nc = ci->m_Closure.NativeClosure();
            si->source = "NATIVE";
            si->funcname = nc->m_Name.IsString() ? nc->m_Name.String()->Text() : "unknown";
            // Native code has no script line; -1 sets it apart from the 0 of an unknown frame.
            si->line = -1;
            break;
        }
        default:
            break;
    }
    return SC_OK;
}

const char* sc_getlocal(HSCRIPTVM v, int32_t level, int32_t idx) {
    CallInfo* ci = FrameAt(v, level);
    if (!ci || ci->m_Closure.m_Type != SCTYPE_CLOSURE || idx < 0) return nullptr;
    SCClosure* c = ci->m_Closure.Closure();
    SCFunctionProto* func = c->m_Function.FuncProto();
    // Free variables are numbered before locals: with two of them, idx 0 and 1 are free variables
    // and idx 2 becomes local 0.
    if (idx < func->m_nOuterValues) {
        const SCObject& name = func->m_pOuterValues[idx].m_Name;
        // The prototype declares the names but the closure holds the values, so the index is
        // checked against both before anything is pushed.
        if (!name.IsString() || uint32_t(idx) >= c->m_OuterValues.Size()) return nullptr;
        v->Push(c->m_OuterValues[uint32_t(idx)]);
        return name.String()->Text();
    }
    idx -= func->m_nOuterValues;
    // The saved instruction pointer is the next instruction; the frame is inside the one before it.
    int32_t op = func->OpIndex(ci->m_pIP) - 1;
    // A frame still at its first instruction gives -1 here, which would become a huge index once
    // cast to unsigned.
    if (op < 0) op = 0;
    int32_t top = v->m_nTop;
    const char* name = func->GetLocal(v, FrameBase(v, level), uint32_t(idx), uint32_t(op));
    // A local without a name (possible in a loaded stream) still pushed its value: take it back.
    if (!name && v->m_nTop > top) v->Pop();
    return name;
}

void sc_newclosure(HSCRIPTVM v, SCFUNCTION func, int32_t nfreevars) {
    SCObject closure(SCNativeClosure::Create(v->m_pSharedState, func));
    for (int32_t i = 0; i < nfreevars; ++i) {
        // Copied before the pop that releases the slot. Values pushed as a, b, c end up as free
        // variables c, b, a.
        closure.NativeClosure()->m_OuterValues.PushBack(v->Top());
        v->Pop();
    }
    v->Push(closure);
}

SCRESULT sc_setnativeclosurename(HSCRIPTVM v, const char* name) {
    SCNativeClosure* nc = TopNativeClosure(v);
    if (!nc) {
        v->Raise_Error("the object is not a nativeclosure");
        return SC_ERROR;
    }
    nc->m_Name = SCString::Create(v->m_pSharedState, name);
    return SC_OK;
}

SCRESULT sc_setparamscheck(HSCRIPTVM v, int32_t nparamscheck, const char* typemask) {
    SCNativeClosure* nc = TopNativeClosure(v);
    if (!nc) {
        v->Raise_Error("native closure expected");
        return SC_ERROR;
    }
    nc->m_nParamsCheck = nparamscheck;
    // The pure and quick forms trust the checks they were registered with.
    nc->m_pPure = nullptr;
    nc->m_pQuickMeta = nullptr;
    if (typemask) {
        // Compiled into a local list, so an invalid mask leaves the closure's present type checks
        // as they were.
        SCVector<int32_t> masks;
        if (!CompileTypemask(typemask, masks)) {
            v->Raise_Error("invalid typemask");
            return SC_ERROR;
        }
        nc->m_TypeCheck = masks;
    } else {
        // A null mask removes type checks set earlier.
        nc->m_TypeCheck.Resize(0);
    }
    // Has to come after the masks are stored, since their number is the answer: three masks give
    // 3, and a null typemask gives 0.
    if (nparamscheck == -99999) nc->m_nParamsCheck = int32_t(nc->m_TypeCheck.Size());
    return SC_OK;
}

SCRESULT sc_bindenv(HSCRIPTVM v, int32_t idx) {
    // Both are held by reference count, so they stay valid after the environment is popped below.
    SCObject target(v->StackGet(idx)), env(v->Top());
    if (!target.IsClosure()) {
        v->Raise_Error("the target is not a closure");
        return SC_ERROR;
    }
    if (!env.IsTable() && env.m_Type != SCTYPE_CLASS && env.m_Type != SCTYPE_INSTANCE) {
        v->Raise_Error("invalid environment");
        return SC_ERROR;
    }
    // The weak reference means the bound closure does not keep its environment alive; the caller
    // must do that elsewhere.
    SCObject weak(env.RefCounted()->GetWeakRef(env.m_Type)), copy;
    if (target.m_Type == SCTYPE_CLOSURE) {
        // Binding a clone leaves the closure at idx, and everyone else who uses it, with the
        // environment it had.
        copy = target.Closure()->Clone();
        copy.Closure()->m_Env = weak;
        // Runs after m_Env has been replaced, so that it works from the new environment.
        copy.Closure()->RefreshPlainArgs();
    } else {
        copy = target.NativeClosure()->Clone();
        copy.NativeClosure()->m_Env = weak;
    }
    v->Pop();
    v->Push(copy);
    return SC_OK;
}
