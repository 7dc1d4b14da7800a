// The script access hooks of the resource managers (installed by the application).
#include "resources/ResourceKinds.h"

namespace ResourceScriptAccess {
SHooks g_hooks;
}  // namespace ResourceScriptAccess
