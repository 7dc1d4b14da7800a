// The API rows of the static-bound constructors, expanded into their visitor.
#include "script/bind/ScriptApiFamilies.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptStaticConstructors.h"

namespace ScriptBind {

void VisitStaticConstructorApi(IScriptApiSink& sink) {
#include "script/bind/api/ApiStaticConstructors.inc"
}

}  // namespace ScriptBind
