// CSaveSystem: save games and player profiles; for now only where the active profile's files live.
#pragma once

#include "core/String.h"

class CSaveSystem {
public:
    CSaveSystem();

    // The profiles base path, a backslash and the active profile's name; empty when no profile is active.
    String GetProfileFolder() const;
    // Lists the profile folders under the user folder and makes the one "profiles.cfg" names active.
    void InitProfiles();
    // Loads the active profile's data (its scripts' data and settings).
    void LoadActiveProfile();

    // --- What the application shell's frame, quit and shutdown call.
    // True while a save is being written (the saving flag).
    bool IsSaving() const;
    // The save system's frame: advances a running save.
    void Update();
    // Lets the scripts write their profile data.
    void ScriptSaveProfile();
    // Writes the profile archive.
    void DataFinalize();
    // Stand-in until saves exist: the frames a running save still needs (saving while above 0).
    int32_t m_standInSaveFrames = 0;

    // The folder that holds one folder per profile.
    String profilesBasePath;
    // The active profile; empty when none is active.
    String profileName;
};

extern CSaveSystem g_saveSystem;
