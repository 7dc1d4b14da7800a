// The static-bound constructors and their release hooks.
#include "script/bind/ScriptStaticConstructors.h"

#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"

namespace ScriptBind {

// Binds the created window to the instance under construction, with delete as its release hook. A
// null from Create returns 0 before binding, so no hook is installed.
int32_t CScriptTreeWindowConstructor(const char* title, HSCRIPTVM v) {
    CScriptTreeWindow* window = CScriptTreeWindow::Create(title);
    if (!window) return 0;
    return BindNativeInstance(v, window, ScriptTypeTag(EScriptClass::CScriptTreeWindow),
                              &ReleaseNewedObject<CScriptTreeWindow>);
}

}  // namespace ScriptBind
