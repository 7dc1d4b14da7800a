// The script C interface: the functions through which the engine drives a VM's value stack.
#pragma once

// Conventions: a VM handle is one thread; positive stack indexes count from the current frame's base (1 is the
// first slot, `this` in a native function), negative ones from the top (-1 is the top). Indexes are not checked:
// callers keep them within the frame. Results are SC_OK (0) or SC_ERROR (-1) with the message in the VM's last
// error unless a function says otherwise. Pushes grow the stack when it is full.

#include <cstdint>

#include "script/vm/SCObject.h"

typedef int32_t SCRESULT;
constexpr SCRESULT SC_OK = 0;
constexpr SCRESULT SC_ERROR = -1;
inline bool SC_FAILED(SCRESULT res) { return res < 0; }
inline bool SC_SUCCEEDED(SCRESULT res) { return res >= 0; }

// VM lifecycle.
HSCRIPTVM sc_open(int32_t initialstacksize);
HSCRIPTVM sc_newthread(HSCRIPTVM friendvm, int32_t initialstacksize);
void sc_close(HSCRIPTVM v);
void sc_seterrorhandler(HSCRIPTVM v);
void sc_setdebughook(HSCRIPTVM v);

// Stack.
void sc_settop(HSCRIPTVM v, int32_t newtop);
void sc_pop(HSCRIPTVM v, int32_t nelemstopop);
void sc_poptop(HSCRIPTVM v);
void sc_push(HSCRIPTVM v, int32_t idx);
void sc_move(HSCRIPTVM dest, HSCRIPTVM src, int32_t idx);
void sc_pushobject(HSCRIPTVM v, const SCRawObject& obj);
void sc_pushnull(HSCRIPTVM v);
void sc_pushinteger(HSCRIPTVM v, int32_t n);
void sc_pushfloat(HSCRIPTVM v, float f);
void sc_pushstring(HSCRIPTVM v, const char* s, int32_t len);
void sc_pushroottable(HSCRIPTVM v);
void sc_pushregistrytable(HSCRIPTVM v);
void sc_pushconsttable(HSCRIPTVM v);
SCRESULT sc_setroottable(HSCRIPTVM v);
SCRESULT sc_setconsttable(HSCRIPTVM v);

// Values.
uint32_t sc_gettype(HSCRIPTVM v, int32_t idx);
SCRESULT sc_getinteger(HSCRIPTVM v, int32_t idx, int32_t* i);
SCRESULT sc_getfloat(HSCRIPTVM v, int32_t idx, float* f);
SCRESULT sc_getstring(HSCRIPTVM v, int32_t idx, const char** c);
void sc_tostring(HSCRIPTVM v, int32_t idx);
SCRESULT sc_clone(HSCRIPTVM v);
int32_t sc_getsize(HSCRIPTVM v, int32_t idx);
float sc_objtofloat(const SCRawObject& o);

// Shared checks: the slot at idx when its type word is `type` (valid until the next push or call), else null
// with the typed-argument error.
SCObject* sc_aux_gettypedarg(HSCRIPTVM v, int32_t idx, uint32_t type);
SCRESULT sc_aux_invalidtype(HSCRIPTVM v, uint32_t type);

// Tables, arrays and slots.
SCRESULT sc_newslot(HSCRIPTVM v, int32_t idx);
SCRESULT sc_rawset(HSCRIPTVM v, int32_t idx);
SCRESULT sc_get(HSCRIPTVM v, int32_t idx);
SCRESULT sc_rawget(HSCRIPTVM v, int32_t idx);
SCRESULT sc_rawdeleteslot(HSCRIPTVM v, int32_t idx);
SCRESULT sc_clear(HSCRIPTVM v);
SCRESULT sc_arrayappend(HSCRIPTVM v, int32_t idx);
SCRESULT sc_arraypop(HSCRIPTVM v, int32_t idx);
SCRESULT sc_arrayresize(HSCRIPTVM v, int32_t idx, int32_t newsize);
SCRESULT sc_arrayreverse(HSCRIPTVM v, int32_t idx);
SCRESULT sc_next(HSCRIPTVM v, int32_t idx);
void sc_weakref(HSCRIPTVM v, int32_t idx);
SCRESULT sc_getweakrefval(HSCRIPTVM v, int32_t idx);

// Calls, errors and introspection.
// The callee sits at -(params + 1) with its params above it (the first is its this). Success pops the params
// (unless the call suspended the VM) and, with retval, pushes the result; failure pops the params. The callee
// stays in both cases.
SCRESULT sc_call(HSCRIPTVM v, int32_t params, bool retval, bool raiseerror);
// Resumes a suspended VM; with wakeupret the top value (popped) becomes the value of the suspending call.
// Success pushes what the resumed code returned or suspended with.
SCRESULT sc_wakeupvm(HSCRIPTVM v, bool wakeupret);
enum SCVMState : int32_t { SC_VMSTATE_IDLE = 0, SC_VMSTATE_RUNNING = 1, SC_VMSTATE_SUSPENDED = 2 };
// Idle: no call frame; suspended: stopped by a native's suspension; running otherwise.
SCVMState sc_getvmstate(HSCRIPTVM v);
// Sets the last error to the text and returns SC_ERROR, for natives to return.
SCRESULT sc_throwerror(HSCRIPTVM v, const char* err);
void sc_clearerror(HSCRIPTVM v);

// One call frame: texts are null when the frame does not know them (they live as long as the frame's function).
struct SCStackInfos {
    const char* funcname;
    const char* source;
    int32_t line;
};
// Level 0 is the innermost frame; SC_ERROR (no message) when there is no such frame.
SCRESULT sc_stackinfos(HSCRIPTVM v, int32_t level, SCStackInfos* si);
// Pushes free variable idx, or local (idx - free variable count) live in the script frame at that level, and
// returns its name; null (nothing pushed) when there is none.
const char* sc_getlocal(HSCRIPTVM v, int32_t level, int32_t idx);

// Native closures.
// A native closure over `func` whose free variables are the top nfreevars values (the top becomes free
// variable 0); they are popped and the closure pushed.
void sc_newclosure(HSCRIPTVM v, SCFUNCTION func, int32_t nfreevars);
SCRESULT sc_setnativeclosurename(HSCRIPTVM v, const char* name);
// The parameter check of the native closure on the top; -99999 means "exactly as many as the type mask has".
SCRESULT sc_setparamscheck(HSCRIPTVM v, int32_t nparamscheck, const char* typemask);
// Replaces the environment on the top by a copy of the closure at idx bound to it (through a weak reference).
SCRESULT sc_bindenv(HSCRIPTVM v, int32_t idx);

// Classes, instances and userdata.
SCRESULT sc_newclass(HSCRIPTVM v, bool hasbase);
SCRESULT sc_createinstance(HSCRIPTVM v, int32_t idx);
SCRESULT sc_getclass(HSCRIPTVM v, int32_t idx);
SCRESULT sc_setattributes(HSCRIPTVM v, int32_t idx);
SCRESULT sc_getattributes(HSCRIPTVM v, int32_t idx);
SCRESULT sc_settypetag(HSCRIPTVM v, void* typetag);
SCRESULT sc_gettypetag(HSCRIPTVM v, int32_t idx, void** typetag);
SCRESULT sc_getinstanceup(HSCRIPTVM v, int32_t idx, void** p, void* typetag);
SCRESULT sc_getuserdata(HSCRIPTVM v, int32_t idx, void** p, void** typetag);
