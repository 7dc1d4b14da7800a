// Result pushing: strings, instances for engine objects and aliases, and the report of a failed creation.
#include "script/bind/ScriptResults.h"

#include "script/host/ScriptErrors.h"
#include "script/vm/SCString.h"

namespace ScriptResultsLocal {

// Every push here ends in one of two ways: 1 with the new value on the VM stack, or 0 after a
// printed report, which the script sees as null. The strings below are those reports. Actual
// creation is left to the instance helpers; these functions turn their false into the report and
// the 0.
constexpr const char* kInstanceFailure = "Push(): could not create INSTANCE (check registration name)";
constexpr const char* kCopyFailure = "Push(): could not create INSTANCE copy (check registration name)";

}  // namespace ScriptResultsLocal

namespace ScriptBind {

void PushResultString(HSCRIPTVM v, const char* text) {
    // Null becomes "" before the string is made, so script code can use the result as a string
    // without testing it.
    v->Push(SCObject(SCString::Create(v->m_pSharedState, text ? text : "", -1)));
}

int32_t PushResultInstance(HSCRIPTVM v, const char* className, void* word) {
    if (CreateNativeClassInstance(v, className, word)) return 1;
    ReportBindingError(v, ScriptResultsLocal::kInstanceFailure);
    return 0;
}

int32_t PushResultOwned(HSCRIPTVM v, const char* className, void* tag, void* word, SCRELEASEHOOK hook) {
    if (PushOwnedEngineObject(v, className, tag, word, hook)) return 1;
    ReportBindingError(v, ScriptResultsLocal::kInstanceFailure);
    return 0;
}

int32_t PushResultAlias(HSCRIPTVM v, const char* className, void* value, const ScriptObject* owner) {
    // Without an owner an empty ScriptObject is passed, and the alias then holds no receiver
    // alive.
    if (CreateAliasInstance(v, className, value, owner ? static_cast<const SCRawObject&>(*owner) : ScriptObject()))
        return 1;
    ReportBindingError(v, ScriptResultsLocal::kInstanceFailure);
    return 0;
}

int32_t ReportFailedCopy(HSCRIPTVM v) {
    ReportBindingError(v, ScriptResultsLocal::kCopyFailure);
    return 0;
}

}  // namespace ScriptBind
