// Default delegates of functions, generators, threads, classes, instances and weak references.
#include "script/vm/SCArray.h"
#include "script/vm/SCBaseLibInternal.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCGenerator.h"
#include "script/vm/SCLimits.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"

namespace {

// Supplies the script-visible methods of the callable and object types as native functions, and
// the tables that name them. A native finds the value it was called on in slot 1 and its arguments
// from slot 2 on; it usually leaves one result on top of the stack and returns 1, or returns
// SC_ERROR after a failure. The closure calls run on the caller's own stack, while the thread
// methods work across two VMs, moving arguments into the thread and its result or last error back.
// The tables at the end pair script names with these natives, argument counts and type masks.
int32_t callable_weakref(HSCRIPTVM v) {
    sc_weakref(v, 1);
    return 1;
}

int32_t callable_tostring(HSCRIPTVM v) {
    sc_tostring(v, 1);
    return 1;
}

SCObject Text(HSCRIPTVM v, const char* text) { return SCObject(SCString::Create(v->m_pSharedState, text)); }

// --- Closures and native closures.

// this is the callee; the arguments above it (the first is the callee's this) become its parameters.
int32_t CallWithArgs(HSCRIPTVM v, bool raiseerror) {
    // For f.call(env, a, b) the count is 4 (f, env, a, b), so 3 parameters are passed and f, just
    // below them, is the callee. The first true asks for the return value, which is then on top of
    // the stack as this native's own result.
    return SC_SUCCEEDED(sc_call(v, ScArgCount(v) - 1, true, raiseerror)) ? 1 : SC_ERROR;
}

// call and pcall differ only in raiseerror; a failed call ends in SC_ERROR for both.
int32_t closure_call(HSCRIPTVM v) { return CallWithArgs(v, true); }
int32_t closure_pcall(HSCRIPTVM v) { return CallWithArgs(v, false); }

// The array's values become the parameters, the first being the callee's this.
int32_t CallWithArray(HSCRIPTVM v, bool raiseerror) {
    // The array is held here because the next line drops its stack slot. It has to go so that the
    // callee is on top and the values land directly above it.
    SCObject args(v->StackGet(2));
    v->Pop();
    uint32_t n = args.Array()->Size();
    // The thread's stack holds at most its slot limit: a longer array would be pushed past the stack's end.
    if (int64_t(v->m_nTop) + n > SC_MAX_STACK_SLOTS) return sc_throwerror(v, "stack overflow");
    for (uint32_t i = 0; i < n; ++i) v->Push(args.Array()->m_Values[i]);
    // For [env, 1, 2] three parameters are passed: env as this, then 1 and 2.
    return SC_SUCCEEDED(sc_call(v, int32_t(n), true, raiseerror)) ? 1 : SC_ERROR;
}

int32_t closure_acall(HSCRIPTVM v) { return CallWithArray(v, true); }
int32_t closure_pacall(HSCRIPTVM v) { return CallWithArray(v, false); }

int32_t closure_bindenv(HSCRIPTVM v) { return SC_FAILED(sc_bindenv(v, 1)) ? SC_ERROR : 1; }

// Builds a table describing the closure. Its "native" entry tells which of the two sets of keys
// follows, as only "native" and "name" are common to both.
int32_t closure_getinfos(HSCRIPTVM v) {
    SCObject self(v->StackGet(1));
    SCSharedState* ss = v->m_pSharedState;
    SCObject info(SCTable::Create(ss, 0));
    SCTable* t = info.Table();
    if (self.m_Type == SCTYPE_CLOSURE) {
        SCClosure* c = self.Closure();
        SCFunctionProto* f = c->m_Function.FuncProto();
        SCObject params(SCArray::Create(ss, f->m_nParameters)), defaults(SCTable::Create(ss, 0));
        for (int32_t i = 0; i < f->m_nParameters; ++i) params.Array()->m_Values[uint32_t(i)] = f->m_pParameters[i];
        // A variadic function lists one entry more than it has named parameters: two parameters
        // give three entries, the last being "...".
        if (f->m_bVarParams) params.Array()->Append(Text(v, "..."));
        // The parameters with default values are the last ones.
        for (int32_t i = 0; i < f->m_nDefaultParams; ++i) {
            // With 4 parameters and 2 defaults, i = 0 gives parameter 2 and i = 1 gives parameter
            // 3.
            int32_t p = f->m_nParameters - f->m_nDefaultParams + i;
            if (p < 0 || f->m_pParameters[p].IsNull()) continue;
            SCObject value;
            // The default values belong to the closure and the names to its prototype. If the
            // closure holds fewer values than the prototype declares, the name is still listed,
            // with null.
            if (uint32_t(i) < c->m_DefaultParams.Size()) value = c->m_DefaultParams[uint32_t(i)];
            defaults.Table()->NewSlot(f->m_pParameters[p], value);
        }
        t->NewSlot(Text(v, "native"), SCObject(false));
        t->NewSlot(Text(v, "name"), f->m_Name);
        t->NewSlot(Text(v, "src"), f->m_SourceName);
        t->NewSlot(Text(v, "parameters"), params);
        t->NewSlot(Text(v, "varargs"), SCObject(f->m_bVarParams));
        t->NewSlot(Text(v, "defaults"), defaults);
    } else {
        SCNativeClosure* nc = self.NativeClosure();
        // Stays null when the native has no type check, so scripts see a null "typecheck" instead
        // of an empty array.
        SCObject masks;
        if (!nc->m_TypeCheck.Empty()) {
            masks = SCArray::Create(ss, int32_t(nc->m_TypeCheck.Size()));
            for (uint32_t i = 0; i < nc->m_TypeCheck.Size(); ++i)
                masks.Array()->m_Values[i] = SCObject(nc->m_TypeCheck[i]);
        }
        t->NewSlot(Text(v, "native"), SCObject(true));
        t->NewSlot(Text(v, "name"), nc->m_Name);
        t->NewSlot(Text(v, "paramscheck"), SCObject(nc->m_nParamsCheck));
        t->NewSlot(Text(v, "typecheck"), masks);
    }
    return ScReturn(v, info);
}

// --- Generators.

int32_t generator_getstatus(HSCRIPTVM v) {
    // Any state other than suspended and dead is reported as running.
    switch (v->StackGet(1).Generator()->m_State) {
        case SCGEN_SUSPENDED:
            return ScReturn(v, Text(v, "suspended"));
        case SCGEN_DEAD:
            return ScReturn(v, Text(v, "dead"));
        default:
            return ScReturn(v, Text(v, "running"));
    }
}

// --- Threads. A thread made by newthread holds its function in its first stack slot.

// Cuts a thread that has finished back to its first slot.
void CutBackIdle(HSCRIPTVM thread) {
    // A suspended thread is left alone, since its frames still need the stack. Slot 1 is kept
    // because it holds the function that thread_call reads for the next call.
    if (sc_getvmstate(thread) == SC_VMSTATE_IDLE) sc_settop(thread, 1);
}

// Runs the thread's own function on the thread's stack, with the thread's root table as this, and
// hands the result to the calling VM.
int32_t thread_call(HSCRIPTVM v) {
    SCObject self(v->StackGet(1));
    if (self.m_Type != SCTYPE_THREAD || self.Thread()->m_nTop < 1) return sc_throwerror(v, "wrong parameter");
    HSCRIPTVM thread = self.Thread();
    // The count includes the thread in slot 1, whose place the root table takes: t.call(a, b)
    // gives 3, for the root table, a and b. The loop below therefore starts at slot 2.
    int32_t nparams = ScArgCount(v);
    // Height before anything is pushed; both clean-ups below cut back to it.
    int32_t oldTop = thread->m_nTop;
    // Noted before the call, to tell a suspension caused by this call from one that was already
    // there.
    bool wasSuspended = thread->m_bSuspended;
    // The function is pushed again as the callee, so a thread that is not idle still calls its own function.
    thread->Push(SCObject(thread->GetAt(0)));
    sc_pushroottable(thread);
    for (int32_t i = 2; i <= nparams; ++i) sc_move(thread, v, i);
    if (SC_FAILED(sc_call(thread, nparams, true, true))) {
        thread->Pop(thread->m_nTop - oldTop);
        // The error was recorded on the thread, so it is copied to the VM whose script made the
        // call.
        v->m_LastError = thread->m_LastError;
        return SC_ERROR;
    }
    // Taken off first: the thread may be this very VM.
    SCObject result(thread->Top());
    thread->Pop();
    // A call that suspended keeps its frames (and callee) on the thread.
    if (!thread->m_bSuspended || wasSuspended) thread->Pop(thread->m_nTop - oldTop);
    return ScReturn(v, result);
}

int32_t thread_wakeup(HSCRIPTVM v) {
    SCObject self(v->StackGet(1));
    if (self.m_Type != SCTYPE_THREAD) return sc_throwerror(v, "wrong parameter");
    HSCRIPTVM thread = self.Thread();
    switch (sc_getvmstate(thread)) {
        case SC_VMSTATE_IDLE:
            return sc_throwerror(v, "cannot wakeup a idle thread");
        case SC_VMSTATE_RUNNING:
            return sc_throwerror(v, "cannot wakeup a running thread");
        default:
            break;
    }
    // The argument is optional. When given, it is moved onto the thread's stack, and the flag
    // tells sc_wakeupvm that it is there.
    bool wakeupret = ScArgCount(v) > 1;
    if (wakeupret) sc_move(thread, v, 2);
    if (SC_FAILED(sc_wakeupvm(thread, wakeupret))) {
        // A thread ended by the error may be idle now; cutting it back leaves its function ready
        // for another call.
        CutBackIdle(thread);
        v->m_LastError = thread->m_LastError;
        return SC_ERROR;
    }
    // Copied and popped before the cut, which would otherwise discard it along with the rest of
    // the stack.
    SCObject result(thread->Top());
    thread->Pop();
    CutBackIdle(thread);
    return ScReturn(v, result);
}

int32_t thread_getstatus(HSCRIPTVM v) {
    switch (sc_getvmstate(v->StackGet(1).Thread())) {
        case SC_VMSTATE_IDLE:
            return ScReturn(v, Text(v, "idle"));
        case SC_VMSTATE_SUSPENDED:
            return ScReturn(v, Text(v, "suspended"));
        default:
            return ScReturn(v, Text(v, "running"));
    }
}

// --- Classes and instances.

int32_t class_getattributes(HSCRIPTVM v) { return SC_FAILED(sc_getattributes(v, -2)) ? SC_ERROR : 1; }

// Counted from the top: the value is at -1, the member key at -2 and the class at -3. This relies
// on the exact argument count of 3 in the class table.
int32_t class_setattributes(HSCRIPTVM v) { return SC_FAILED(sc_setattributes(v, -3)) ? SC_ERROR : 1; }

int32_t class_rawin(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), key(v->StackGet(2)), idx;
    // Only the found flag is returned; Get needs idx as an output, but its value is not used.
    return ScReturn(v, SCObject(self.Class()->m_pMembers->Get(key, idx)));
}

int32_t class_instance(HSCRIPTVM v) { return SC_FAILED(sc_createinstance(v, 1)) ? SC_ERROR : 1; }

int32_t class_getbase(HSCRIPTVM v) {
    SCClass* base = v->StackGet(1).Class()->m_pBase;
    // A class without a base gives null.
    return ScReturn(v, base ? SCObject(base) : SCObject());
}

int32_t instance_getclass(HSCRIPTVM v) { return SC_FAILED(sc_getclass(v, 1)) ? SC_ERROR : 1; }

int32_t instance_rawin(HSCRIPTVM v) {
    SCObject self(v->StackGet(1)), key(v->StackGet(2)), idx;
    // The lookup goes to the members of the instance's class, so the answer is the same for all
    // instances of that class.
    return ScReturn(v, SCObject(self.Instance()->m_pClass->m_pMembers->Get(key, idx)));
}

// --- Weak references.

int32_t weakref_ref(HSCRIPTVM v) { return SC_FAILED(sc_getweakrefval(v, 1)) ? SC_ERROR : 1; }

}  // namespace

// The number is the argument count with this included: positive means exactly that many, negative
// at least that many. So bindenv takes the closure and one environment, while call accepts any
// number of arguments. A null mask means no type check.
const SCRegFunction kClosureDelegateRows[] = {{"call", closure_call, -1, "c"},
                                              {"pcall", closure_pcall, -1, "c"},
                                              {"acall", closure_acall, 2, "ca"},
                                              {"pacall", closure_pacall, 2, "ca"},
                                              {"weakref", callable_weakref, 1, nullptr},
                                              {"tostring", callable_tostring, 1, "."},
                                              {"bindenv", closure_bindenv, 2, "c x|y|t"},
                                              {"getinfos", closure_getinfos, 1, "c"},
                                              {nullptr, nullptr, 0, nullptr}};

// weakref and tostring share the same two natives in all of these tables, as they work on whatever
// value is in slot 1.
const SCRegFunction kGeneratorDelegateRows[] = {{"getstatus", generator_getstatus, 1, "g"},
                                                {"weakref", callable_weakref, 1, nullptr},
                                                {"tostring", callable_tostring, 1, "."},
                                                {nullptr, nullptr, 0, nullptr}};

// call and wakeup have open counts: call forwards all its arguments, while wakeup uses at most
// one.
const SCRegFunction kThreadDelegateRows[] = {
    {"call", thread_call, -1, "v"},          {"wakeup", thread_wakeup, -1, "v"},
    {"getstatus", thread_getstatus, 1, "v"}, {"weakref", callable_weakref, 1, nullptr},
    {"tostring", callable_tostring, 1, "."}, {nullptr, nullptr, 0, nullptr}};

const SCRegFunction kClassDelegateRows[] = {{"getattributes", class_getattributes, 2, "y."},
                                            {"setattributes", class_setattributes, 3, "y.."},
                                            {"rawin", class_rawin, 2, "y"},
                                            {"weakref", callable_weakref, 1, nullptr},
                                            {"tostring", callable_tostring, 1, "."},
                                            {"instance", class_instance, 1, "y"},
                                            {"getbase", class_getbase, 1, "y"},
                                            {nullptr, nullptr, 0, nullptr}};

const SCRegFunction kInstanceDelegateRows[] = {{"getclass", instance_getclass, 1, "x"},
                                               {"rawin", instance_rawin, 2, "x"},
                                               {"weakref", callable_weakref, 1, nullptr},
                                               {"tostring", callable_tostring, 1, "."},
                                               {nullptr, nullptr, 0, nullptr}};

const SCRegFunction kWeakRefDelegateRows[] = {{"ref", weakref_ref, 1, "r"},
                                              {"weakref", callable_weakref, 1, nullptr},
                                              {"tostring", callable_tostring, 1, "."},
                                              {nullptr, nullptr, 0, nullptr}};
