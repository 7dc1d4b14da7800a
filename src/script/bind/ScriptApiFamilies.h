// The visitors of the API table's class families, one per api/*.inc file.
#pragma once

namespace ScriptBind {

class IScriptApiSink;

// Keep in class-table order; GetScriptApiFamilies (ScriptApiFamilies.cpp) lists them.
void VisitValueTypeApi(IScriptApiSink& sink);
void VisitEngineNamespaceApi(IScriptApiSink& sink);

}  // namespace ScriptBind
