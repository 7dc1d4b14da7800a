// The constructors bound as static functions of their classes: script tree windows (and the release hook the
// world's bone map objects use too).
#pragma once

// The binding fetches and checks their arguments like any static function's; the VM comes last. The new
// object is bound to the instance being constructed, which then owns it; when no object can be made the
// instance stays without one and its methods fail as on a null object. The result is the engine's integer,
// which the class call discards.

#include <cstdint>

#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptTreeWindow.h"
#include "script/vm/SCObject.h"

IQ_SCRIPT_ENGINE_CLASS(CScriptTreeWindow);

namespace ScriptBind {
int32_t CScriptTreeWindowConstructor(const char* title, HSCRIPTVM v);

// The release hook of an object made with new.
template <class T>
int32_t ReleaseNewedObject(void* object, int32_t /*size*/) {
    delete static_cast<T*>(object);
    return 1;
}
}  // namespace ScriptBind
