// The save system's profile operations as the menus call them, in one replaceable table.
#pragma once

// The menus make and switch profiles through these two entries, so their tests can answer as they need
// (a refused name, a profile that cannot be read). The defaults call the save system. Main thread only.

#include "core/String.h"

struct CMenuProfileCalls {
    // CSaveSystem::CreateProfile: makes the profile's folder and data; false when the name is refused.
    bool (*createProfile)(const String& name, bool steam) = nullptr;
    // CSaveSystem::LoadProfile: makes the profile active and loads its data; false when it cannot.
    bool (*loadProfile)(const String& name, bool reapplySettings) = nullptr;
};

// Null restores the defaults. The table is copied.
void SetMenuProfileCalls(const CMenuProfileCalls* calls);
bool MenuCreateProfile(const String& name, bool steam);
bool MenuLoadProfile(const String& name, bool reapplySettings);
