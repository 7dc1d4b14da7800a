// CSaveSystem: the profile folder.
#include "saves/SaveSystem.h"

#include "core/Placeholder.h"
#include "core/ShellTrace.h"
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

bool CSaveSystem::IsSaving() const {
    IQ_PLACEHOLDER();
    return m_standInSaveFrames > 0;
}

void CSaveSystem::Update() {
    IQ_PLACEHOLDER();
    ShellTrace("CSaveSystem::Update");
    if (m_standInSaveFrames > 0) {
        --m_standInSaveFrames;
    }
}

void CSaveSystem::ScriptSaveProfile() {
    IQ_PLACEHOLDER();
    ShellTrace("ScriptSaveProfile");
}

void CSaveSystem::DataFinalize() {
    IQ_PLACEHOLDER();
    ShellTrace("DataFinalize");
}
