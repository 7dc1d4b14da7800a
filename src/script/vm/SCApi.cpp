// The script C interface: the VM itself, the stack and plain values.
#include "script/vm/SCApi.h"

#include "script/vm/SCArray.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCUserData.h"
#include "script/vm/SCVM.h"

// Opens and closes VMs and moves plain values between the host and a VM's stack. A shared state is
// built first and holds the root VM; later threads join that same state, and closing any of them
// tears all of it down. Setters that take their argument from the stack top pop it only once they
// accept it. The typed getters write through an out pointer and leave it alone on failure. When
// the root VM's stack cannot be set up, the shared state is deleted and null is returned.
HSCRIPTVM sc_open(int32_t initialstacksize) {
    SCSharedState* ss = new SCSharedState();
    ss->Init();
    SCVM* v = SCVM::Create(ss);
    ss->m_RootVM = v;
    if (!v->Init(nullptr, initialstacksize)) {
        delete ss;
        return nullptr;
    }
    return v;
}

// The new thread uses the shared state of friendvm and is pushed on its stack. That slot keeps it
// alive after the local reference ends, so the caller must hold the thread somewhere before
// popping it. On failure nothing is pushed.
HSCRIPTVM sc_newthread(HSCRIPTVM friendvm, int32_t initialstacksize) {
    SCObject thread(SCVM::Create(friendvm->m_pSharedState));
    // Only the stacks' address space can be refused (a script that keeps tens of thousands of threads).
    if (!thread.Thread()->Init(friendvm, initialstacksize)) {
        friendvm->Raise_Error("not enough memory");
        return nullptr;
    }
    friendvm->Push(thread);
    return thread.Thread();
}

// Takes the handle of any thread, since it reaches the root VM through the shared state. The root
// is finalized while that state still exists; afterwards no handle that shared it may be used.
void sc_close(HSCRIPTVM v) {
    SCSharedState* ss = v->m_pSharedState;
    ss->m_RootVM.Thread()->Finalize();
    delete ss;
}

void sc_seterrorhandler(HSCRIPTVM v) {
    const SCObject& top = v->Top();
    if (top.IsClosure() || top.IsNull()) {
        // `top` refers to the stack slot itself, so it must be copied before the pop. A value that
        // is neither a closure nor null stays on the stack, with no error raised.
        v->m_ErrorHandler = top;
        v->Pop();
    }
}

void sc_setdebughook(HSCRIPTVM v) {
    const SCObject& top = v->Top();
    if (top.IsClosure() || top.IsNull()) v->Pop();
}

void sc_settop(HSCRIPTVM v, int32_t newtop) {
    // Both counts are relative to the frame base. With base 10 and m_nTop 14 the frame holds 4
    // values: newtop 2 pops two, newtop 6 pushes two nulls.
    int32_t top = v->m_nTop - v->m_nStackBase;
    if (top > newtop) {
        v->Pop(top - newtop);
    } else {
        while (top++ < newtop) v->PushNull();
    }
}

void sc_pop(HSCRIPTVM v, int32_t nelemstopop) { v->Pop(nelemstopop); }
void sc_poptop(HSCRIPTVM v) { v->Pop(); }
void sc_push(HSCRIPTVM v, int32_t idx) { v->Push(v->StackGet(idx)); }
// Despite the name this copies: the slot in src stays, and idx is resolved in the frame of src.
void sc_move(HSCRIPTVM dest, HSCRIPTVM src, int32_t idx) { dest->Push(src->StackGet(idx)); }
void sc_pushobject(HSCRIPTVM v, const SCRawObject& obj) { v->Push(obj); }
void sc_pushnull(HSCRIPTVM v) { v->PushNull(); }
void sc_pushinteger(HSCRIPTVM v, int32_t n) { v->PushInteger(n); }
void sc_pushfloat(HSCRIPTVM v, float f) { v->PushFloat(f); }

void sc_pushstring(HSCRIPTVM v, const char* s, int32_t len) {
    v->Push(SCObject(SCString::Create(v->m_pSharedState, s, len)));
}

void sc_pushroottable(HSCRIPTVM v) { v->Push(v->m_RootTable); }
// The registry and the const table belong to the shared state, so all its threads see the same
// ones; the root table is kept per VM.
void sc_pushregistrytable(HSCRIPTVM v) { v->Push(v->m_pSharedState->m_Registry); }
void sc_pushconsttable(HSCRIPTVM v) { v->Push(v->m_pSharedState->m_ConstsTable); }

SCRESULT sc_setroottable(HSCRIPTVM v) {
    const SCObject& top = v->Top();
    // Null is accepted here, unlike in sc_setconsttable. A refused value stays on the stack.
    if (!top.IsTable() && !top.IsNull()) {
        v->Raise_Error("ivalid type");
        return SC_ERROR;
    }
    v->m_RootTable = top;
    v->Pop();
    return SC_OK;
}

SCRESULT sc_setconsttable(HSCRIPTVM v) {
    const SCObject& top = v->Top();
    if (!top.IsTable()) {
        v->Raise_Error("ivalid type, expected table");
        return SC_ERROR;
    }
    v->m_pSharedState->m_ConstsTable = top;
    v->Pop();
    return SC_OK;
}

uint32_t sc_gettype(HSCRIPTVM v, int32_t idx) { return v->StackGet(idx).m_Type; }

SCRESULT sc_getinteger(HSCRIPTVM v, int32_t idx, int32_t* i) {
    const SCObject& o = v->StackGet(idx);
    // Fails without raising a message, unlike sc_getstring.
    if (!o.IsNumeric()) return SC_ERROR;
    *i = SCToInteger(o);
    return SC_OK;
}

SCRESULT sc_getfloat(HSCRIPTVM v, int32_t idx, float* f) {
    const SCObject& o = v->StackGet(idx);
    if (!o.IsNumeric()) return SC_ERROR;
    *f = SCToFloat(o);
    return SC_OK;
}

SCRESULT sc_getstring(HSCRIPTVM v, int32_t idx, const char** c) {
    SCObject* o = sc_aux_gettypedarg(v, idx, SCTYPE_STRING);
    if (!o) return SC_ERROR;
    *c = o->String()->Text();
    return SC_OK;
}

void sc_tostring(HSCRIPTVM v, int32_t idx) {
    SCObject res;
    v->ToString(v->StackGet(idx), res);
    v->Push(res);
}

SCRESULT sc_clone(HSCRIPTVM v) {
    // Holds its own reference to the source instead of pointing into the stack. The original stays
    // below the pushed copy.
    SCObject source(v->Top()), copy;
    if (!v->Clone(source, copy)) return sc_aux_invalidtype(v, source.m_Type);
    v->Push(copy);
    return SC_OK;
}

int32_t sc_getsize(HSCRIPTVM v, int32_t idx) {
    const SCObject& o = v->StackGet(idx);
    switch (o.m_Type) {
        case SCTYPE_STRING:
            return o.String()->Length();
        case SCTYPE_USERDATA:
            return o.UserData()->m_nSize;
        case SCTYPE_ARRAY:
            return int32_t(o.Array()->Size());
        case SCTYPE_TABLE:
            return o.Table()->CountUsed();
        default:
            // Returns SC_ERROR, that is -1, so a negative size means failure and 0 means an empty
            // value.
            return sc_aux_invalidtype(v, o.m_Type);
    }
}

// Needs no VM and raises nothing; a non-numeric value cannot be told from a real 0.
float sc_objtofloat(const SCRawObject& o) { return o.IsNumeric() ? SCToFloat(o) : 0.0f; }

SCObject* sc_aux_gettypedarg(HSCRIPTVM v, int32_t idx, uint32_t type) {
    SCObject* o = &v->StackGet(idx);
    if (o->m_Type == type) return o;
    // `printed` must live until Raise_Error has formatted its text, of which at most 50 characters
    // are shown.
    SCObject printed = v->PrintObjVal(*o);
    v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", IdType2Name(type), printed.String()->Text());
    return nullptr;
}

SCRESULT sc_aux_invalidtype(HSCRIPTVM v, uint32_t type) {
    v->m_pSharedState->GetScratchPad(100);
    v->Raise_Error("unexpected type %s", IdType2Name(type));
    return SC_ERROR;
}
