// Argument fetching: the type error and the rules for strings and class arguments.
#include "script/bind/ScriptArgs.h"

#include "script/vm/SCString.h"

namespace ScriptBind {

bool FailArgumentType(HSCRIPTVM v, int32_t slot, const char* expected) {
    // Kept in a local so the text outlives the formatting; the message shows at most 50 characters
    // of it.
    const SCObject printed = v->PrintObjVal(v->StackGet(slot));
    v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", expected, printed.String()->Text());
    return false;
}

bool FetchClassArgument(HSCRIPTVM v, int32_t slot, void* tag, bool nullOk, void*& object) {
    object = nullptr;
    // A plain script null is no instance, so it must be accepted before the tag lookup.
    if (v->StackGet(slot).m_Type == SCTYPE_NULL && nullOk) return true;
    if (!FindInstanceArg(v, slot, tag, object)) return false;
    // The class matched, but the instance holds no native object.
    if (!object && !nullOk) {
        v->Raise_Error("the native object is null or deleted");
        return false;
    }
    return true;
}

bool TScriptArg<const char*>::Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
    const SCObject& o = v->StackGet(slot);
    // The null flag is ignored here: a script null fails like any other non-string.
    if (o.m_Type != SCTYPE_STRING) return FailArgumentType(v, slot, "string");
    out = o.String()->Text();
    return true;
}

}  // namespace ScriptBind
