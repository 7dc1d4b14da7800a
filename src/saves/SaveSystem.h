// CSaveSystem: save games and player profiles; for now only where the active profile's files live.
#pragma once

#include "core/String.h"

class CSaveSystem {
public:
    CSaveSystem();

    // The profiles base path, a backslash and the active profile's name; empty when no profile is active.
    String GetProfileFolder() const;

    // The folder that holds one folder per profile.
    String profilesBasePath;
    // The active profile; empty when none is active.
    String profileName;
};

extern CSaveSystem g_saveSystem;
