// SCVM: thread set-up, frames, entering and leaving script and native closures.
#include "script/vm/SCVM.h"

#include "script/vm/SCBaseLib.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVMNativeCall.h"
#include "script/vm/ScriptMemory.h"

SCVM* SCVM::Create(SCSharedState* ss) {
    SCVM* vm = ScriptNew<SCVM>(sizeof(SCVM));
    vm->m_pSharedState = ss;
    vm->m_pFamilyNesting = &ss->m_nNativeNesting;
    ss->Track(vm);
    return vm;
}

void SCVM::Release() {
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCVM));
    EndDestroy();
}

bool SCVM::Init(SCVM* friendvm, int32_t stacksize) {
    if (!m_Stack.TryReserveRange() || !m_CallStack.TryReserveRange()) return false;
    m_Stack.Resize(uint32_t(stacksize > 0 ? stacksize : 0));
    m_CallStack.Reserve(4);
    RefreshPlainCallBounds();
    m_pCi = nullptr;
    m_nStackBase = 0;
    m_nTop = 0;
    if (!friendvm) {
        m_RootTable = SCTable::Create(m_pSharedState, 0);
    } else {
        m_RootTable = friendvm->m_RootTable;
        m_ErrorHandler = friendvm->m_ErrorHandler;
    }
    sc_base_register(this);
    return true;
}

void SCVM::Finalize() {
    m_RootTable.Null();
    m_LastError.Null();
    m_ErrorHandler.Null();
    m_Temp.Null();
    m_pCi = nullptr;
    for (uint32_t i = 0; i < m_CallStack.Size(); ++i)
        if (m_CallStack[i].m_bPlain) m_CallStack[i].m_Closure.Forget();
    m_CallStack.Resize(0);
    for (uint32_t i = 0; i < m_Stack.Size(); ++i) m_Stack[i].Null();
}

void SCVM::VisitReferences(SCREFVISITOR visit, void* context) {
    for (uint32_t i = 0; i < m_Stack.Size(); ++i)
        if (m_Stack[i].IsRefCounted()) visit(m_Stack[i].RefCounted(), context);
    for (uint32_t i = 0; i < m_VarArgsStack.Size(); ++i)
        if (m_VarArgsStack[i].IsRefCounted()) visit(m_VarArgsStack[i].RefCounted(), context);
    const SCObject* const held[] = {&m_RootTable, &m_LastError, &m_ErrorHandler, &m_Temp};
    for (const SCObject* value : held)
        if (value->IsRefCounted()) visit(value->RefCounted(), context);
    // A plain frame borrows its closure: only the others count theirs.
    for (uint32_t i = 0; i < m_CallStack.Size(); ++i) {
        const CallInfo& ci = m_CallStack[i];
        if (!ci.m_bPlain && ci.m_Closure.IsRefCounted()) visit(ci.m_Closure.RefCounted(), context);
    }
}

void SCVM::DropReferences() {
    Finalize();
    m_VarArgsStack.Resize(0);
}

void SCVM::Remove(int32_t n) {
    int32_t i = StackIndex(n);
    SCObject dropped(std::move(m_Stack[uint32_t(i)]));
    for (; i < m_nTop - 1; ++i) m_Stack[uint32_t(i)].Swap(m_Stack[uint32_t(i + 1)]);
    --m_nTop;
}

bool SCVM::RaiseNativeOverflow() {
    Raise_Error("Native stack overflow");
    return false;
}

void SCVM::PushGrowingNumber(uint32_t type, uint32_t bits) { PushGrowing(SCRawObject{type, bits}); }

void SCVM::PushGrowing(const SCRawObject& o) {
    SCObject copy(o);
    GrowStack(m_Stack.Size() ? m_Stack.Size() : 16);
    m_Stack[uint32_t(m_nTop++)] = std::move(copy);
}

bool SCVM::CheckStackBounds(int64_t newtop, bool newframe) {
    if ((newframe && m_CallStack.Size() >= uint32_t(SC_MAX_CALL_FRAMES)) || newtop > SC_MAX_STACK_SLOTS) {
        Raise_Error("stack overflow");
        return false;
    }
    return true;
}

bool SCVM::StartCall(SCClosure* closure, int32_t target, int32_t args, int32_t stackbase, bool tailcall) {
    SCFunctionProto* func = closure->m_Function.FuncProto();
    int32_t paramssize = func->m_nParameters;
    int32_t stacksize = func->m_nStackSize;
    if (!CheckStackBounds(int64_t(stackbase) + stacksize, !tailcall)) return false;
    // Room first: default values are written into the callee's registers. The stack grows by its own size
    // (up to the slot limit) when that is more than the frame's room: a deep recursion then finds room for its
    // next frames, and the interpreter's plain call takes them without coming here.
    if (int64_t(stackbase) + stacksize + 2 * int64_t(stacksize) > int64_t(m_Stack.Size())) {
        uint32_t size = m_Stack.Size();
        uint32_t left = size < uint32_t(SC_MAX_STACK_SLOTS) ? uint32_t(SC_MAX_STACK_SLOTS) - size : 0;
        uint32_t room = size < left ? size : left;
        GrowStack(room > uint32_t(2 * stacksize) ? room : uint32_t(2 * stacksize));
    }
    int32_t nargs = args;
    if (paramssize != nargs) {
        int32_t ndef = func->m_nDefaultParams;
        if (ndef > 0 && nargs < paramssize) {
            int32_t diff = paramssize - nargs;
            if (diff > ndef) {
                Raise_Error("wrong number of parameters");
                return false;
            }
            for (int32_t n = ndef - diff; n < ndef; ++n) {
                // A closure read from a compiled stream has no default values until a script makes them.
                SCObject def;
                if (uint32_t(n) < closure->m_DefaultParams.Size()) def = closure->m_DefaultParams[uint32_t(n)];
                m_Stack[uint32_t(stackbase + nargs++)] = def;
            }
        } else if (func->m_bVarParams) {
            if (nargs < paramssize) {
                Raise_Error("wrong number of parameters");
                return false;
            }
            for (int32_t n = 0; n < nargs - paramssize; ++n) {
                SCObject& slot = m_Stack[uint32_t(stackbase + paramssize + n)];
                m_VarArgsStack.PushBack(std::move(slot));
            }
        } else {
            Raise_Error("wrong number of parameters");
            return false;
        }
    }
    if (closure->m_Env.IsWeakRef()) m_Stack[uint32_t(stackbase)] = closure->m_Env.WeakRef()->m_Obj;

    if (!tailcall) {
        CallInfo& lc = m_CallStack.EmplaceBack();
        m_pCi = &lc;
        lc.m_nPrevStkBase = stackbase - m_nStackBase;
        lc.m_nTarget = target;
        lc.m_nPrevTop = m_nTop - m_nStackBase;
    } else {
        EndPlainness(m_pCi);
    }
    int32_t nvargs = nargs - paramssize;
    m_pCi->m_VarArgs.m_nSize = uint32_t(nvargs);
    m_pCi->m_VarArgs.m_nBase = m_VarArgsStack.Size() - uint32_t(nvargs);
    m_pCi->m_Closure = closure;
    m_pCi->m_pLiterals = func->m_pLiterals;
    m_pCi->m_pIP = func->ExecCode();
    m_nTop = stackbase + stacksize;
    m_nStackBase = stackbase;
    RefreshPlainCallBounds();
    closure->RefreshPlainArgs();
    return true;
}

bool SCVM::BeginRepeatCall(const SCRawObject& closure, int32_t nargs, SCRepeatCall& rc) {
    rc.m_pClosure = nullptr;
    if (closure.m_Type != SCTYPE_CLOSURE) return false;
    SCClosure* c = closure.Closure();
    SCFunctionProto* func = c->m_Function.FuncProto();
    if (func->m_nParameters != nargs || func->m_bIsGenerator || c->m_Env.IsWeakRef()) return false;
    int32_t base = m_nTop;
    int32_t stacksize = func->m_nStackSize;
    // The frame depth and the stack top are the same at every call, so the bounds hold for all of them; a
    // failing check leaves the error to the first ordinary call.
    if (m_CallStack.Size() >= uint32_t(SC_MAX_CALL_FRAMES) || int64_t(base) + stacksize > SC_MAX_STACK_SLOTS)
        return false;
    if (*m_pFamilyNesting >= SC_MAX_NATIVE_CALLS || iq::os::StackSpaceLeft() < SC_NATIVE_STACK_RESERVE) return false;
    if (int64_t(base) + 3 * int64_t(stacksize) > int64_t(m_Stack.Size())) GrowStack(uint32_t(2 * stacksize));
    ++*m_pFamilyNesting;
    ++m_nNativeCalls;
    // Only the this slot stays below the top: the argument slots above it hold nothing counted between calls,
    // and the frame's return releases them with its registers. Above a native's top there may still be
    // temporaries of the script frame that called it: they are let go first, as pushing over them would.
    for (int32_t i = 1; i < nargs; ++i) m_Stack[uint32_t(base + i)].Null();
    m_nTop = base + 1;
    rc.m_pClosure = c;
    rc.m_pCode = func->ExecCode();
    rc.m_pLiterals = func->m_pLiterals;
    rc.m_nStackSize = stacksize;
    rc.m_nBase = base;
    return true;
}

void SCVM::EndRepeatCall(SCRepeatCall& rc) {
    if (!rc.m_pClosure) return;
    LeaveNative();
    Pop();
    rc.m_pClosure = nullptr;
}

bool SCVM::Return(int32_t _arg0, int32_t _arg1, SCObject& retval) {
    bool broot = m_pCi->m_bRoot;
    int32_t target = m_pCi->m_nTarget;
    int32_t lastTop = m_nTop;
    int32_t oldStackBase = m_nStackBase;
    m_nStackBase -= m_pCi->m_nPrevStkBase;
    m_nTop = m_nStackBase + m_pCi->m_nPrevTop;
    // A returned register above the caller's top dies with the frame, so its value moves out; one below it
    // (an argument slot the caller still owns) is copied.
    SCObject val;
    if (_arg0 != 0xFF) {
        int32_t from = oldStackBase + _arg1;
        if (from >= m_nTop)
            val = std::move(m_Stack[uint32_t(from)]);
        else
            val = m_Stack[uint32_t(from)];
    }
    PopVarArgs(m_pCi->m_VarArgs);
    PopCallInfo();
    if (broot)
        retval = std::move(val);
    else if (target != -1)
        m_Stack[uint32_t(m_nStackBase + target)] = std::move(val);
    ReleaseStack(m_nTop, lastTop);
    return broot;
}

int32_t SCVM::RaiseNativeParamCount() {
    Raise_Error("wrong number of parameters");
    return -1;
}

int32_t SCVM::RaiseNativeParamType(int32_t nparam, int32_t typemask, uint32_t type) {
    Raise_ParamTypeError(nparam, typemask, type);
    return -1;
}

// Every native call but the interpreter's plain one runs here; each rare case takes a branch of its own.
__attribute__((always_inline)) inline int32_t SCVM::RunNative(SCNativeClosure* nclosure, int32_t nargs,
                                                              int32_t stackbase, SCObject& retval) {
    if (!NativeParamCountFits(nclosure, nargs)) return RaiseNativeParamCount();
    if (!nclosure->m_TypeCheck.Empty()) {
        int32_t bad = NativeTypeMismatch(nclosure, nargs, stackbase);
        if (bad >= 0)
            return RaiseNativeParamType(bad, nclosure->m_TypeCheck[uint32_t(bad)],
                                        m_Stack[uint32_t(stackbase + bad)].m_Type);
    }
    if (!CheckStackBounds(int64_t(stackbase) + nargs, true)) return -1;
    if (!EnterNative()) return -1;
    if (__builtin_expect(uint32_t(m_nTop + 10) > m_Stack.Size(), 0)) GrowStack(20);
    PushNativeFrame(nclosure, nargs, stackbase);
    if (__builtin_expect(nclosure->m_OuterValues.Size() != 0, 0))
        for (uint32_t i = 0, nouter = nclosure->m_OuterValues.Size(); i < nouter; ++i) Push(nclosure->m_OuterValues[i]);
    if (__builtin_expect(nclosure->m_Env.IsWeakRef(), 0))
        m_Stack[uint32_t(stackbase)] = nclosure->m_Env.WeakRef()->m_Obj;
    int32_t ret = nclosure->m_Function(this);
    LeaveNative();
    PopNativeFrame(ret, retval, false);
    return ret;
}

bool SCVM::CallNative(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase, SCObject& retval, bool& suspend) {
    int32_t ret = RunNative(nclosure, nargs, stackbase, retval);
    suspend = ret == SC_SUSPEND_FLAG;
    return ret >= 0 || suspend;
}

int32_t SCVM::CallNativeFromScript(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase, int32_t target) {
    SCObject val;
    int32_t ret = RunNative(nclosure, nargs, stackbase, val);
    return DeliverNativeResult(ret, val, target);
}

// CallInstanceNativeMeta, in line in the interpreter's get and set below.
__attribute__((always_inline)) inline int32_t SCVM::RunInstanceNativeMeta(int32_t mm, const SCRawObject& self,
                                                                          const SCRawObject& key,
                                                                          const SCRawObject* val, SCObject& outres) {
    const SCObject& handler = self.Instance()->m_pClass->m_MetaMethods[uint32_t(mm)];
    const int32_t n = val ? 3 : 2;
    // Room for the operands first: a push that grew the stack would move the slots the others are read from.
    if (handler.m_Type != SCTYPE_NATIVECLOSURE || uint32_t(m_nTop + n) > m_Stack.Size()) return SC_NATIVE_META_NONE;
    SCNativeClosure* nclosure = handler.NativeClosure();
    const int32_t base = m_nTop;
    // The stack test of the plain call reads the thread's stack bounds, which a call from outside any run may
    // not have read yet.
    const bool plainBounds = iq::os::StackSpaceDetail::tStackLowEnd != 0 && int64_t(base) + n <= SC_MAX_STACK_SLOTS;
    if (SCQUICKMETAFUNC quick = nclosure->m_pQuickMeta) {
        // The quick form runs where the plain call would run, on the operands where they are: no copies, no
        // frame. It declines whatever it cannot give without the native.
        const SCRawObject operands[3] = {self, key, val ? *val : SCRawObject{SCTYPE_NULL, 0}};
        SCRawObject quickResult;
        if (plainBounds && NativeCallIsPlainOf(nclosure, n, operands, base + n) &&
            quick(this, self, key, val, quickResult)) {
            outres = quickResult;
            return SC_NATIVE_META_DONE;
        }
    }
    // Counted copies written in line (every bound field's read and write passes here).
    SCCopyInto(m_Stack[uint32_t(m_nTop++)], self);
    SCCopyInto(m_Stack[uint32_t(m_nTop++)], key);
    if (val) SCCopyInto(m_Stack[uint32_t(m_nTop++)], *val);
    SCObject result;
    int32_t ret;
    // The plain call (checks passed, nothing to add to the frame) without RunNative's rare steps.
    if (__builtin_expect(plainBounds && NativeCallIsPlain(nclosure, n, base), 1)) {
        ++*m_pFamilyNesting;
        ++m_nNativeCalls;
        // The frame borrows the closure: the class holds it, and the instance pushed above holds the class,
        // whose metamethods stay as they are while it has instances (it is locked).
        PushNativeFrame(nclosure, n, base, true);
        ret = nclosure->m_Function(this);
        LeaveNative();
        PopNativeFrame(ret, result, false, true);
    } else {
        ret = RunNative(nclosure, n, base, result);
    }
    // The operands go from the top down, as Pop would take them, with their releases in line.
    for (int32_t i = 0; i < n; ++i) SCNullInto(m_Stack[uint32_t(--m_nTop)]);
    if (ret < 0 && ret != SC_SUSPEND_FLAG) return SC_NATIVE_META_FAILED;
    outres = std::move(result);
    return SC_NATIVE_META_DONE;
}

int32_t SCVM::CallInstanceNativeMeta(int32_t mm, const SCRawObject& self, const SCRawObject& key,
                                     const SCRawObject* val, SCObject& outres) {
    return RunInstanceNativeMeta(mm, self, key, val, outres);
}

bool SCVM::GetOnRawMiss(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool fetchroot) {
    switch (self.m_Type) {
        case SCTYPE_INSTANCE: {
            // An operand in a stack slot stays readable through the call: the stack never moves.
            const int32_t called = RunInstanceNativeMeta(SCMM_GET, self, key, nullptr, dest);
            if (called == SC_NATIVE_META_DONE) return true;
            if (called == SC_NATIVE_META_FAILED) return GetAfterInstanceGet(self, key, dest, fetchroot);
            return GetAfterRawMiss(self, key, dest, false, fetchroot);
        }
        case SCTYPE_TABLE:
            return GetAfterRawMiss(self, key, dest, false, fetchroot);
        default:
            return Get(self, key, dest, false, fetchroot);
    }
}

bool SCVM::SetOnRawMiss(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val, bool fetchroot) {
    if (self.m_Type != SCTYPE_INSTANCE) return Set(self, key, val, fetchroot);
    SCObject ignored;
    const int32_t called = RunInstanceNativeMeta(SCMM_SET, self, key, &val, ignored);
    if (called == SC_NATIVE_META_DONE) return true;
    if (called == SC_NATIVE_META_FAILED) return RootSet(self, key, val, fetchroot);
    return SetAfterRawMiss(self, key, val, fetchroot);
}

bool SCVM::Call(const SCRawObject& closure, int32_t nparams, int32_t stackbase, SCObject& outres, bool raiseerror) {
    switch (closure.m_Type) {
        case SCTYPE_CLOSURE:
            return Execute(closure, m_nTop - nparams, nparams, stackbase, outres, raiseerror, ET_CALL);
        case SCTYPE_NATIVECLOSURE: {
            bool suspend;
            SCObject callee(closure);
            return CallNative(callee.NativeClosure(), nparams, stackbase, outres, suspend);
        }
        case SCTYPE_CLASS: {
            SCObject constr, temp, cls(closure);
            CreateClassInstance(cls.Class(), outres, constr);
            if (!constr.IsNull()) {
                m_Stack[uint32_t(stackbase)] = outres;
                return Call(constr, nparams, stackbase, temp, raiseerror);
            }
            return true;
        }
        default:
            return false;
    }
}

void SCVM::CreateClassInstance(SCClass* theclass, SCObject& inst, SCObject& constructor) {
    inst = theclass->CreateInstance();
    if (!theclass->Get(m_pSharedState->m_ConstructorName, constructor)) constructor.Null();
}
