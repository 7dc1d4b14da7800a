// The API rows of the host's file objects, engine namespaces and resource kinds, expanded into their visitor.
#include "script/bind/ScriptApiFamilies.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptHostClasses.h"

namespace ScriptBind {

void VisitEngineNamespaceApi(IScriptApiSink& sink) {
#include "script/bind/api/ApiEngineNamespaces.inc"
}

}  // namespace ScriptBind
