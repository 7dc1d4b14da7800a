// The constructors bound as static functions of their classes: bone map objects and script tree windows.
#pragma once

// The binding fetches and checks their arguments like any static function's; the VM comes last. The new
// object is bound to the instance being constructed, which then owns it; when no object can be made the
// instance stays without one and its methods fail as on a null object. The result is the engine's integer,
// which the class call discards.

#include <cstdint>

#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptWorldClasses.h"
#include "script/host/ScriptTreeWindow.h"
#include "script/vm/SCObject.h"

IQ_SCRIPT_ENGINE_CLASS(CScriptTreeWindow);

namespace ScriptBind {
int32_t CSkinnedBoneMapObjectConstructor(CEntitySkinnedMesh* mesh, int32_t bone, HSCRIPTVM v);
int32_t CScriptTreeWindowConstructor(const char* title, HSCRIPTVM v);
}  // namespace ScriptBind
