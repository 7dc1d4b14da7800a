// Installs the script host's API hooks (script/host/ScriptApiHooks.h): the host's start-up declares the classes.
#include "script/bind/ScriptApiRegistration.h"
#include "script/bind/ScriptClassDecl.h"
#include "script/host/ScriptApiHooks.h"

namespace ScriptBindHooksLocal {

struct CInstaller {
    CInstaller() {
        g_scriptApiHooks.registerClasses = &ScriptBind::RegisterScriptClasses;
        g_scriptApiHooks.releaseClasses = &ScriptBind::ReleaseScriptClasses;
    }
};
CInstaller g_installer;

}  // namespace ScriptBindHooksLocal
