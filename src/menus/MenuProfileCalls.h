// The save system's profile operations as the menus call them, in one replaceable table.
#pragma once

// The menus list, make, switch and delete profiles and read their statistics through these entries, so their
// tests can answer as they need (a refused name, a profile that cannot be read). A null entry calls the save
// system. Main thread only.

#include "core/String.h"
#include "saves/SaveSystem.h"

struct CMenuProfileCalls {
    // CSaveSystem::CreateProfile: makes the profile's folder and data; false when the name is refused.
    bool (*createProfile)(const String& name, bool steam) = nullptr;
    // CSaveSystem::LoadProfile: makes the profile active and loads its data; false when it cannot.
    bool (*loadProfile)(const String& name, bool reapplySettings) = nullptr;
    // CSaveSystem::EnumerateProfiles: one entry per profile folder, in name order.
    void (*enumerateProfiles)(TProfileList& list) = nullptr;
    // CSaveSystem::DeleteProfile: false for the active profile or a folder not removed whole.
    bool (*deleteProfile)(const String& name) = nullptr;
    // CSaveSystem::CollectProfileStats: the active profile's fifteen statistics.
    void (*collectProfileStats)(CSaveSystem::CProfileStats& stats) = nullptr;
};

// Null restores the defaults. The table is copied.
void SetMenuProfileCalls(const CMenuProfileCalls* calls);
bool MenuCreateProfile(const String& name, bool steam);
bool MenuLoadProfile(const String& name, bool reapplySettings);
void MenuEnumerateProfiles(TProfileList& list);
bool MenuDeleteProfile(const String& name);
void MenuCollectProfileStats(CSaveSystem::CProfileStats& stats);
