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

    // The folder that holds one folder per profile.
    String profilesBasePath;
    // The active profile; empty when none is active.
    String profileName;
};

extern CSaveSystem g_saveSystem;
