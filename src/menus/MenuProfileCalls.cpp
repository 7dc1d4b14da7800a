// The profile operations the menus call: the installed table, else the save system's.
#include "menus/MenuProfileCalls.h"

#include "saves/SaveSystem.h"

namespace MenuProfileCallsLocal {

bool CreateProfile(const String& name, bool steam) { return g_saveSystem.CreateProfile(name, steam); }

bool LoadProfile(const String& name, bool reapplySettings) { return g_saveSystem.LoadProfile(name, reapplySettings); }

CMenuProfileCalls g_installed;

}  // namespace MenuProfileCallsLocal

void SetMenuProfileCalls(const CMenuProfileCalls* calls) {
    MenuProfileCallsLocal::g_installed = calls ? *calls : CMenuProfileCalls();
}

bool MenuCreateProfile(const String& name, bool steam) {
    using namespace MenuProfileCallsLocal;
    return g_installed.createProfile ? g_installed.createProfile(name, steam) : CreateProfile(name, steam);
}

bool MenuLoadProfile(const String& name, bool reapplySettings) {
    using namespace MenuProfileCallsLocal;
    return g_installed.loadProfile ? g_installed.loadProfile(name, reapplySettings)
                                   : LoadProfile(name, reapplySettings);
}
