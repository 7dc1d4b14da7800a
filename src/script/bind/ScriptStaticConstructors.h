// The release hook of engine objects that static-bound constructors make with new (the world's bone map
// objects, the script tree windows).
#pragma once

// The binding fetches and checks such a constructor's arguments like any static function's; the VM comes
// last. The new object is bound to the instance being constructed, which then owns it and frees it with this
// hook; when no object can be made the instance stays without one and its methods fail as on a null object.
// The result is the engine's integer, which the class call discards.

#include <cstdint>

namespace ScriptBind {

// The release hook of an object made with new.
template <class T>
int32_t ReleaseNewedObject(void* object, int32_t /*size*/) {
    delete static_cast<T*>(object);
    return 1;
}

}  // namespace ScriptBind
