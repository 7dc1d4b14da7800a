// Shared pieces of the script-value stream: the method call helper.
#include "script/vm/ScriptValueStream.h"

#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCVM.h"

bool ScriptValueStreamCall(HSCRIPTVM v, const SCRawObject& self, const SCRawObject& name, const SCRawObject* arg,
                           SCObject& result, bool selfAsArgument) {
    result.Null();
    SCObject me(self), fn;
    if (me.m_Type != SCTYPE_INSTANCE || !me.Instance()->Get(name, fn)) return false;
    if (fn.m_Type != SCTYPE_CLOSURE && fn.m_Type != SCTYPE_NATIVECLOSURE) return false;
    // Engine-bound members are static functions that ignore `this` and take the instance as their first
    // argument; a script method gets that argument only when it declares a parameter for it.
    bool passSelf = selfAsArgument && fn.m_Type == SCTYPE_NATIVECLOSURE;
    if (selfAsArgument && fn.m_Type == SCTYPE_CLOSURE) {
        const SCObject& proto = fn.Closure()->m_Function;
        passSelf = proto.m_Type == SCTYPE_FUNCPROTO && proto.FuncProto()->m_nParameters > (arg ? 2 : 1);
    }
    const int32_t top = v->m_nTop;
    v->Push(me);
    if (passSelf) v->Push(me);
    if (arg) v->Push(*arg);
    const int32_t nargs = (arg ? 2 : 1) + (passSelf ? 1 : 0);
    SCObject res;
    const bool ok = v->Call(fn, nargs, v->m_nTop - nargs, res, true);
    while (v->m_nTop > top) v->Pop();
    if (ok) result = std::move(res);
    return ok;
}

bool ScriptValueStreamHas(HSCRIPTVM v, const SCRawObject& self, const SCRawObject& name) {
    return v->Exists(self, name);
}
