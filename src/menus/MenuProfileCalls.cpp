// The profile operations the menus call: the installed table, else the save system's.
#include "menus/MenuProfileCalls.h"

#include "core/Placeholder.h"
#include "core/ShellTrace.h"
#include "saves/SaveSystem.h"

namespace MenuProfileCallsLocal {

// The save system's profiles are not built yet: a created profile is accepted, and loading one makes it the
// active profile only once the profiles folder is known (a profile without it would be written beside the
// file system's root).
bool CreateProfile(const String& name, bool) {
    IQ_PLACEHOLDER();
    ShellTrace("CSaveSystem::CreateProfile", name.c_str());
    return true;
}

bool LoadProfile(const String& name, bool) {
    IQ_PLACEHOLDER();
    ShellTrace("CSaveSystem::LoadProfile", name.c_str());
    if (g_saveSystem.profilesBasePath.IsEmpty()) {
        return false;
    }
    g_saveSystem.profileName = name;
    return true;
}

CMenuProfileCalls g_installed;

}  // namespace MenuProfileCallsLocal

void SetMenuProfileCalls(const CMenuProfileCalls* calls) {
    MenuProfileCallsLocal::g_installed = calls ? *calls : CMenuProfileCalls();
}

bool MenuCreateProfile(const String& name, bool steam) {
    using namespace MenuProfileCallsLocal;
    return g_installed.createProfile ? g_installed.createProfile(name, steam) : CreateProfile(name, steam);
}

bool MenuLoadProfile(const String& name, bool steam) {
    using namespace MenuProfileCallsLocal;
    return g_installed.loadProfile ? g_installed.loadProfile(name, steam) : LoadProfile(name, steam);
}
