// CSaveSystem: the profile folder.
#include "saves/SaveSystem.h"

#include "core/Placeholder.h"
#include "core/StringConstants.h"

CSaveSystem g_saveSystem;

CSaveSystem::CSaveSystem() {
    // Profiles, their list and the save archives come with the save system itself.
    IQ_PLACEHOLDER();
}

String CSaveSystem::GetProfileFolder() const {
    if (profileName.IsEmpty()) {
        return g_emptyString;
    }
    String folder = CStringBuffer::Concat(profilesBasePath, g_strBackslash.c_str(), 1);
    return CStringBuffer::Concat(folder, profileName.c_str(), profileName.Length());
}
