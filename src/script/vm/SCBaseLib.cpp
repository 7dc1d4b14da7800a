// The base library's root functions, their registration, and the string-to-number and slicing rules.
#include "script/vm/SCBaseLib.h"

#include <cstdint>
#include <cstring>

#include "core/CrtNumbers.h"

#include "script/vm/SCApiCompile.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCBaseLibInternal.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCLimits.h"
#include "script/vm/SCTable.h"

namespace {

// --- Root functions.

int32_t base_seterrorhandler(HSCRIPTVM v) {
    // The handler is taken from the top of the stack, where the single argument already is.
    // Returning 0 means that the native has no result.
    sc_seterrorhandler(v);
    return 0;
}

int32_t base_setdebughook(HSCRIPTVM v) {
    sc_setdebughook(v);
    return 0;
}

int32_t base_enabledebuginfo(HSCRIPTVM v) {
    // The test is for null alone, so any other value, even 0 or false, turns the information on.
    // The setting is in the shared state and thus holds for every thread using that state.
    v->m_pSharedState->m_bDebugInfo = !v->StackGet(2).IsNull();
    return 0;
}

int32_t base_getstackinfos(HSCRIPTVM v) {
    int32_t level = SCToInteger(v->StackGet(2));
    SCStackInfos si;
    // A level without a stack frame is no error: the script simply gets no table.
    if (SC_FAILED(sc_stackinfos(v, level, &si))) return 0;
    SCSharedState* ss = v->m_pSharedState;
    SCObject info(SCTable::Create(ss, 0)), locals(SCTable::Create(ss, 0));
    info.Table()->NewSlot(SCObject(SCString::Create(ss, "func")),
                          SCObject(SCString::Create(ss, si.funcname ? si.funcname : "unknown")));
    info.Table()->NewSlot(SCObject(SCString::Create(ss, "src")),
                          SCObject(SCString::Create(ss, si.source ? si.source : "unknown")));
    info.Table()->NewSlot(SCObject(SCString::Create(ss, "line")), SCObject(si.line));
    for (int32_t seq = 0;; ++seq) {
        // Each successful call also pushes the local's value, which is taken off again below so
        // that the stack keeps its height. The first null name ends the list.
        const char* name = sc_getlocal(v, level, seq);
        if (!name) break;
        SCObject value(v->Top());
        v->Pop();
        locals.Table()->NewSlot(SCObject(SCString::Create(ss, name)), value);
    }
    info.Table()->NewSlot(SCObject(SCString::Create(ss, "locals")), locals);
    return ScReturn(v, info);
}

int32_t base_getroottable(HSCRIPTVM v) { return ScReturn(v, v->m_RootTable); }

int32_t base_setroottable(HSCRIPTVM v) { return SC_FAILED(sc_setroottable(v)) ? SC_ERROR : 0; }

int32_t base_getconsttable(HSCRIPTVM v) { return ScReturn(v, v->m_pSharedState->m_ConstsTable); }

int32_t base_setconsttable(HSCRIPTVM v) { return SC_FAILED(sc_setconsttable(v)) ? SC_ERROR : 0; }

int32_t base_assert(HSCRIPTVM v) {
    if (v->StackGet(2).IsFalse()) return sc_throwerror(v, "assertion failed");
    return 0;
}

int32_t base_print(HSCRIPTVM v) {
    SCObject text;
    v->ToString(SCObject(v->StackGet(2)), text);
    // The text is passed as an argument to "%s", so percent signs in it are printed as they are.
    // Without a print function nothing is printed.
    if (SCPRINTFUNCTION print = v->m_pSharedState->m_pPrintFunc) print(v, "%s", text.String()->Text());
    return 0;
}

int32_t base_compilestring(HSCRIPTVM v) {
    // Both strings are held here, because the reader and the compiler work on pointers into their
    // text.
    SCObject source(v->StackGet(2)), name;
    if (ScArgCount(v) > 2) name = v->StackGet(3);
    SCBufState buf = {source.String()->Text(), 0, source.String()->Length()};
    const char* sourceName = name.IsString() ? name.String()->Text() : "unnamedbuffer";
    // On success the compiled function is on top of the stack and becomes the result.
    return SC_SUCCEEDED(sc_compile(v, SCBufReader, &buf, sourceName, false)) ? 1 : SC_ERROR;
}

int32_t base_newthread(HSCRIPTVM v) {
    const SCObject& func = v->StackGet(2);
    // Natives have no stack size of their own; they get the minimum.
    int32_t stacksize = 12;
    if (func.m_Type == SCTYPE_CLOSURE) {
        // Leaves room for more than one frame of the function: a stack size of 10 gives 22 slots,
        // while 4 gives 10 and is raised to 12.
        int32_t wanted = func.Closure()->m_Function.FuncProto()->m_nStackSize * 2 + 2;
        if (wanted > stacksize) stacksize = wanted;
    }
    HSCRIPTVM thread = sc_newthread(v, stacksize);
    if (!thread) return SC_ERROR;
    // The new thread stays on top of v's stack as the result. The function goes into the thread's
    // first slot, where thread_call looks for it.
    sc_move(thread, v, 2);
    return 1;
}

int32_t base_suspend(HSCRIPTVM v) {
    if (v->m_bSuspended) return sc_throwerror(v, "cannot suspend an already suspended vm");
    // Exactly the interpreter run and this call: anything between them cannot be left and re-entered.
    if (v->m_nNativeCalls != 2) return sc_throwerror(v, "cannot suspend through native calls/metamethods");
    // The argument goes to whoever woke the thread up (call or wakeup); without one they get null.
    if (ScArgCount(v) > 1)
        v->Push(SCObject(v->StackGet(2)));
    else
        v->PushNull();
    // This value, in place of a result count, tells the interpreter to suspend the VM.
    return SC_SUSPEND_FLAG;
}

int32_t base_array(HSCRIPTVM v) {
    int32_t size = SCToInteger(v->StackGet(2));
    // Both limits are checked before anything is allocated. Size 0 is allowed and gives an empty
    // array.
    if (size < 0) return sc_throwerror(v, "negative size");
    if (size > SC_MAX_ARRAY_SIZE) return sc_throwerror(v, "not enough memory");
    SCSharedState* ss = v->m_pSharedState;
    if (ScArgCount(v) > 2) {
        // Starts empty and grows to the full size, so that all new cells receive the fill value.
        SCObject a(SCArray::Create(ss, 0)), fill(v->StackGet(3));
        if (!a.Array()->TryResize(uint32_t(size), fill)) return sc_throwerror(v, "not enough memory");
        a.Array()->ShrinkIfNeeded();
        return ScReturn(v, a);
    }
    SCArray* a = SCArray::TryCreate(ss, size);
    if (!a) return sc_throwerror(v, "not enough memory");
    return ScReturn(v, SCObject(a));
}

int32_t base_type(HSCRIPTVM v) {
    return ScReturn(v, SCObject(SCString::Create(v->m_pSharedState, IdType2Name(v->StackGet(2).m_Type))));
}

int32_t base_deep_clone(HSCRIPTVM v) {
    SCObject copy;
    // DeepClone reports excessive depth through this flag on the VM, not through its result. It is
    // cleared before the call so that an old report is not taken for a new one, and again after a
    // failure. A copy cut short this way is not returned.
    v->m_bDeepTooDeep = false;
    v->DeepClone(SCObject(v->StackGet(2)), copy);
    if (v->m_bDeepTooDeep) {
        v->m_bDeepTooDeep = false;
        return sc_throwerror(v, "structure too deep");
    }
    return ScReturn(v, copy);
}

int32_t base_deep_equal(HSCRIPTVM v) {
    SCObject a(v->StackGet(2)), b(v->StackGet(3));
    v->m_bDeepTooDeep = false;
    bool equal = v->DeepEqual(a, b);
    // Checked before the answer is used, since a comparison that was stopped by depth says nothing
    // about equality.
    if (v->m_bDeepTooDeep) {
        v->m_bDeepTooDeep = false;
        return sc_throwerror(v, "structure too deep");
    }
    return ScReturn(v, SCObject(equal));
}

// Counts include this. With -2 and ".ss", compilestring needs the source and may also take a name;
// array likewise has an optional fill value.
const SCRegFunction kBaseRows[] = {{"seterrorhandler", base_seterrorhandler, 2, nullptr},
                                   {"setdebughook", base_setdebughook, 2, nullptr},
                                   {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
                                   {"getstackinfos", base_getstackinfos, 2, ".n"},
                                   {"getroottable", base_getroottable, 1, nullptr},
                                   {"setroottable", base_setroottable, 2, nullptr},
                                   {"getconsttable", base_getconsttable, 1, nullptr},
                                   {"setconsttable", base_setconsttable, 2, nullptr},
                                   {"assert", base_assert, 2, nullptr},
                                   {"print", base_print, 2, nullptr},
                                   {"compilestring", base_compilestring, -2, ".ss"},
                                   {"newthread", base_newthread, 2, ".c"},
                                   {"suspend", base_suspend, -1, nullptr},
                                   {"array", base_array, -2, ".n"},
                                   {"type", base_type, 2, nullptr},
                                   {"deep_clone", base_deep_clone, 2, nullptr},
                                   {"deep_equal", base_deep_equal, 3, nullptr},
                                   {nullptr, nullptr, 0, nullptr}};

}  // namespace

bool StringToNumber(const char* text, SCObject& res) {
    // The run-time's strtod and strtol rules: decimal only, and integers saturate at 32 bits.
    if (std::strchr(text, '.')) {
        double value;
        if (!CrtParseFloat(text, &value)) return false;
        res = float(value);
        return true;
    }
    int value;
    if (!CrtParseInt(text, &value)) return false;
    res = int32_t(value);
    return true;
}

// Missing or non-numeric arguments keep the defaults, the whole range. Negative bounds count from
// the end: with length 5, slice(-3, -1) gives start 2 and end 4, so the cells 2 and 3.
bool ScGetSliceParams(HSCRIPTVM v, int32_t length, int32_t& start, int32_t& end) {
    int32_t args = ScArgCount(v);
    start = 0;
    end = length;
    if (args > 1 && v->StackGet(2).IsNumeric()) start = SCToInteger(v->StackGet(2));
    if (args > 2 && v->StackGet(3).IsNumeric()) end = SCToInteger(v->StackGet(3));
    if (start < 0) start += length;
    if (end < 0) end += length;
    // Together with the check below this ensures start <= end <= length. A start still below zero
    // passes: with length 5, slice(-7) gives -2, which the caller has to handle.
    if (end < start) {
        v->Raise_Error("wrong indexes");
        return false;
    }
    if (end > length) {
        v->Raise_Error("slice out of range");
        return false;
    }
    return true;
}

void sc_base_register(HSCRIPTVM v) {
    if (!v->m_RootTable.IsTable()) return;
    SCSharedState* ss = v->m_pSharedState;
    SCObject root(v->m_RootTable);
    for (const SCRegFunction* row = kBaseRows; row->name; ++row) {
        // Held in SCObjects so that both stay alive until the root table has them.
        SCObject closure(SCNativeClosure::Create(ss, row->f)), name(SCString::Create(ss, row->name));
        SCNativeClosure* nc = closure.NativeClosure();
        nc->m_Name = name;
        nc->m_nParamsCheck = row->nparamscheck;
        // Without a mask m_TypeCheck stays empty, and getinfos then reports a null "typecheck".
        if (row->typemask) CompileTypemask(row->typemask, nc->m_TypeCheck);
        v->NewSlot(root, name, closure, false);
    }
    v->NewSlot(root, SCObject(SCString::Create(ss, "_version_")),
               SCObject(SCString::Create(ss, "Custom version based on QuillScript")), false);
    // Sizes in bytes of a string character and of the 32-bit script integer.
    v->NewSlot(root, SCObject(SCString::Create(ss, "_charsize_")), SCObject(int32_t(1)), false);
    v->NewSlot(root, SCObject(SCString::Create(ss, "_intsize_")), SCObject(int32_t(4)), false);
}
