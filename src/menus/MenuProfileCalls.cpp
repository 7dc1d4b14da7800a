// The profile operations the menus call: the installed table, else the save system's.
#include "menus/MenuProfileCalls.h"

namespace MenuProfileCallsLocal {

// Starts with null entries, so until a table is installed the calls below go to g_saveSystem.
CMenuProfileCalls g_installed;

}  // namespace MenuProfileCallsLocal

void SetMenuProfileCalls(const CMenuProfileCalls* calls) {
    // Replaces the whole table: an entry left null in the new one goes back to the save system,
    // even if the previous table had filled it.
    MenuProfileCallsLocal::g_installed = calls ? *calls : CMenuProfileCalls();
}

bool MenuCreateProfile(const String& name, bool steam) {
    // The table is consulted on every call, so a newly installed one counts from the next call.
    // Each entry falls back by itself: replacing createProfile alone leaves loading and deleting
    // with the save system.
    const CMenuProfileCalls& calls = MenuProfileCallsLocal::g_installed;
    return calls.createProfile ? calls.createProfile(name, steam) : g_saveSystem.CreateProfile(name, steam);
}

bool MenuLoadProfile(const String& name, bool reapplySettings) {
    const CMenuProfileCalls& calls = MenuProfileCallsLocal::g_installed;
    return calls.loadProfile ? calls.loadProfile(name, reapplySettings)
                             : g_saveSystem.LoadProfile(name, reapplySettings);
}

void MenuEnumerateProfiles(TProfileList& list) {
    const CMenuProfileCalls& calls = MenuProfileCallsLocal::g_installed;
    // The chosen function fills the caller's list; nothing is cleared here beforehand.
    if (calls.enumerateProfiles) {
        calls.enumerateProfiles(list);
    } else {
        g_saveSystem.EnumerateProfiles(list);
    }
}

bool MenuDeleteProfile(const String& name) {
    const CMenuProfileCalls& calls = MenuProfileCallsLocal::g_installed;
    return calls.deleteProfile ? calls.deleteProfile(name) : g_saveSystem.DeleteProfile(name);
}

void MenuCollectProfileStats(CSaveSystem::CProfileStats& stats) {
    const CMenuProfileCalls& calls = MenuProfileCallsLocal::g_installed;
    if (calls.collectProfileStats) {
        calls.collectProfileStats(stats);
    } else {
        g_saveSystem.CollectProfileStats(stats);
    }
}
