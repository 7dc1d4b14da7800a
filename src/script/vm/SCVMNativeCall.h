// SCVM's native call in steps: inline, so the interpreter's call handler runs the common call without a
// function of its own, and SCVM.cpp builds every other native call from the same steps.
#pragma once

// A native call is: check the arguments, enter one nesting level, push the frame (this value, arguments, then
// the closure's free variables; a bound environment replaces the this value), run the function, leave the
// nesting level, take the result and pop the frame. The plain call is the one whose checks pass and that has
// no free variables, no bound environment and headroom on every stack: it skips the rare steps. Checks have
// no side effects, so a call that is not plain runs them again on the way that raises their errors.

#include "platform/os/StackSpace.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCVM.h"

#define SC_NATIVE_STEP __attribute__((always_inline)) inline

SC_NATIVE_STEP bool SCVM::NativeParamCountFits(const SCNativeClosure* nclosure, int32_t nargs) {
    int32_t nparamscheck = nclosure->m_nParamsCheck;
    // Exact counts (and none) decide at the first compare.
    if (__builtin_expect(nparamscheck == nargs || nparamscheck == 0, 1)) return true;
    return nparamscheck < 0 && nargs >= -nparamscheck;
}

SC_NATIVE_STEP int32_t SCVM::NativeTypeMismatch(const SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase) {
    return NativeTypeMismatchOf(nclosure, nargs, m_Stack.Data() + stackbase);
}

SC_NATIVE_STEP int32_t SCVM::NativeTypeMismatchOf(const SCNativeClosure* nclosure, int32_t nargs,
                                                  const SCRawObject* args) {
    uint32_t tcs = nclosure->m_TypeCheck.Size();
    uint32_t n = uint32_t(nargs) < tcs ? uint32_t(nargs) : tcs;
    const int32_t* masks = nclosure->m_TypeCheck.Data();
    // A mask of -1 (any type) passes every type id, so it needs no test of its own. The first two (the this
    // value and one argument: most natives) are tested without the loop.
    auto refused = [&](uint32_t i) { return !((uint32_t(masks[i]) >> (args[i].m_Type & 0xFF)) & 1u); };
    if (n == 0) return -1;
    if (__builtin_expect(refused(0), 0)) return 0;
    if (n == 1) return -1;
    if (__builtin_expect(refused(1), 0)) return 1;
    for (uint32_t i = 2; i < n; ++i)
        if (__builtin_expect(refused(i), 0)) return int32_t(i);
    return -1;
}

SC_NATIVE_STEP bool SCVM::NativeCallIsPlain(const SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase) {
    return NativeCallIsPlainOf(nclosure, nargs, m_Stack.Data() + stackbase, m_nTop);
}

SC_NATIVE_STEP bool SCVM::NativeCallIsPlainOf(const SCNativeClosure* nclosure, int32_t nargs, const SCRawObject* args,
                                              int32_t top) {
    // No test of the stack slot bound: the arguments lie inside the calling frame, whose registers were
    // checked against it when the frame was entered. The native stack test is StackSpaceLeft's, less its
    // first-use query: the interpreter run's entry (EnterNative) has read this thread's stack bounds already.
    uintptr_t stackLow = iq::os::StackSpaceDetail::tStackLowEnd;
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return NativeParamCountFits(nclosure, nargs) && NativeTypeMismatchOf(nclosure, nargs, args) < 0 &&
           nclosure->m_OuterValues.Empty() && !nclosure->m_Env.IsWeakRef() &&
           m_CallStack.Size() < uint32_t(SC_MAX_CALL_FRAMES) && uint32_t(top + 10) <= m_Stack.Size() &&
           *m_pFamilyNesting < SC_MAX_NATIVE_CALLS && here >= stackLow + SC_NATIVE_STACK_RESERVE;
}

SC_NATIVE_STEP void SCVM::PushNativeFrame(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase, bool borrowed) {
    // The frame keeps the closure alive for the whole call, whatever the native does to the value it came
    // from; a borrowed one (a plain frame) leaves that to the caller's register. It is built in place.
    SCRawObject callee = {SCTYPE_NATIVECLOSURE, reinterpret_cast<uintptr_t>(nclosure)};
    CallInfo* ci = static_cast<CallInfo*>(m_CallStack.AppendUninitialised());
    if (borrowed)
        new (&ci->m_Closure) SCObject(SCObject::Borrowed(callee));
    else
        new (&ci->m_Closure) SCObject(callee);
    ci->InitInPlace(nullptr, nullptr, stackbase - m_nStackBase, m_nTop - m_nStackBase, -1, false, SCVarArgs{0, 0},
                    borrowed);
    m_pCi = ci;
    m_nStackBase = stackbase;
    m_nTop = stackbase + nargs;
}

SC_NATIVE_STEP void SCVM::PopNativeFrame(int32_t ret, SCObject& retval, bool fromscript, bool borrowed) {
    // The value taken from the top leaves a null slot behind, which needs no clearing.
    int32_t calleeTop = m_nTop;
    if (__builtin_expect(ret > 0, 1) || ret == SC_SUSPEND_FLAG) {
        retval = std::move(m_Stack[uint32_t(--calleeTop)]);
    } else if (ret == 0) {
        retval.Null();
    }
    // Back to the caller; whatever the native left above the caller's top is dropped.
    CallInfo* ci = m_pCi;
    m_nStackBase -= ci->m_nPrevStkBase;
    m_nTop = m_nStackBase + ci->m_nPrevTop;
    // The frame is cut off first and its closure released after, when the frame stack is consistent again.
    // A call from a script frame always has that frame below it.
    if (borrowed) {
        // The borrowed closure counts nothing: the record is cut off as it is.
        m_CallStack.ForgetBack();
        m_pCi = fromscript || !m_CallStack.Empty() ? ci - 1 : nullptr;
    } else {
        SCObject closure(std::move(ci->m_Closure));
        m_CallStack.ForgetBack();  // the closure was the frame's only counted member
        m_pCi = fromscript || !m_CallStack.Empty() ? ci - 1 : nullptr;
    }
    if (calleeTop > m_nTop) ClearStack(m_nTop, calleeTop);
}

SC_NATIVE_STEP int32_t SCVM::DeliverNativeResult(int32_t ret, SCObject& val, int32_t target) {
    if (__builtin_expect(ret >= 0, 1)) {
        if (target >= 0) m_Stack[uint32_t(target)] = std::move(val);
        return SC_NATIVE_DONE;
    }
    if (ret != SC_SUSPEND_FLAG) return SC_NATIVE_FAILED;
    m_Temp = std::move(val);
    return SC_NATIVE_SUSPENDED;
}

template <bool borrowed>
SC_NATIVE_STEP int32_t SCVM::CallNativeInline(SCNativeClosure* nclosure, int32_t nargs, int32_t stackbase,
                                              int32_t target) {
    if (__builtin_expect(!NativeCallIsPlain(nclosure, nargs, stackbase), 0))
        return CallNativeFromScript(nclosure, nargs, stackbase, target);
    if (SCPUREFUNC pure = nclosure->m_pPure) {
        // It calls nothing and cannot fail: no frame, and its uncounted result goes straight to the register.
        const SCRawObject result = pure(m_Stack.Data() + stackbase, nargs);
        if (target >= 0) {
            SCObject& dest = m_Stack[uint32_t(target)];
            const SCRawObject old = dest;
            static_cast<SCRawObject&>(dest) = result;
            SCDropCount(old);
        }
        return SC_NATIVE_DONE;
    }
    ++*m_pFamilyNesting;
    ++m_nNativeCalls;
    PushNativeFrame(nclosure, nargs, stackbase, borrowed);
    int32_t ret = nclosure->m_Function(this);
    LeaveNative();
    if (__builtin_expect(ret > 0 && target >= 0, 1)) {
        // The common end: a value for a register. It moves from the native's top straight into the
        // register once the frame is gone, as PopNativeFrame and DeliverNativeResult would take it.
        int32_t from = m_nTop - 1;
        CallInfo* ci = m_pCi;
        m_nStackBase -= ci->m_nPrevStkBase;
        m_nTop = m_nStackBase + ci->m_nPrevTop;
        if (borrowed) {
            m_CallStack.ForgetBack();
            m_pCi = ci - 1;
        } else {
            SCObject closure(std::move(ci->m_Closure));
            m_CallStack.ForgetBack();
            m_pCi = ci - 1;
        }
        if (from > m_nTop) ClearStack(m_nTop, from);
        if (from != target) {
            // The register often holds the call's counted this value: its release is written in line.
            SCObject& dest = m_Stack[uint32_t(target)];
            SCObject& src = m_Stack[uint32_t(from)];
            SCRawObject old = dest;
            static_cast<SCRawObject&>(dest) = src;
            static_cast<SCRawObject&>(src) = SCRawObject{SCTYPE_NULL, 0};
            if (old.m_Type & SCTF_REFCOUNTED) reinterpret_cast<SCRefCounted*>(old.m_Payload)->DecRef();
        }
        return SC_NATIVE_DONE;
    }
    SCObject val;
    PopNativeFrame(ret, val, true, borrowed);
    return DeliverNativeResult(ret, val, target);
}

#undef SC_NATIVE_STEP
