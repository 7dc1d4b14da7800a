// The API rows of the value classes, expanded into their visitor.
#include "script/bind/ScriptApiFamilies.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptValueClasses.h"

namespace ScriptBind {

void VisitValueTypeApi(IScriptApiSink& sink) {
#include "script/bind/api/ApiValueTypes.inc"
}

}  // namespace ScriptBind
