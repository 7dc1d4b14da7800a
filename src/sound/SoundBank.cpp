// Sound banks: loading, releasing and reloading event project files, and the event groups' sample data.
#include "sound/SoundBank.h"

#include "console/CVarTable.h"
#include "console/Console.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"

namespace SoundBankLocal {
// Keeps event project files loaded, one CSoundBank per path in m_banks, and loads or frees the
// data of event groups inside them. LoadSoundBank stores a bank only after its Load succeeded;
// ReleaseSoundBank removes it once its count is used up and the sound system has accepted the
// release. ReloadBanks stops the instances' events, then takes the banks except the music one
// through a release and a new Load. The group functions find their project by name in the sound
// system and do not touch m_banks.
constexpr const char* kMusicBankPath = "data/sound/music.fev";
}

CSoundBank::~CSoundBank() {
    // The project is released through eventSystem, so the sound system must outlive its banks. A
    // bank whose Load failed has a count of 0 and releases nothing.
    if (refcount >= 1 && project != audio::ProjectHandle::Null) eventSystem->ProjectRelease(project);
    project = audio::ProjectHandle::Null;
}

bool CSoundBank::Load(bool loadSamples, String path) {
    // A nonzero count means the project is loaded, so neither the path nor loadSamples is looked
    // at again.
    if (refcount != 0) {
        ++refcount;
        return true;
    }
    if (project != audio::ProjectHandle::Null) {
        // Left by a release that failed: loading over it would leak it.
        if (eventSystem->ProjectRelease(project) == audio::RESULT_OK) project = audio::ProjectHandle::Null;
    }
    audio::ProjectHandle loaded = audio::ProjectHandle::Null;
    const audio::Result result = eventSystem->Load(path.c_str(), &loaded);
    if (result != audio::RESULT_OK) {
        // A missing file stays silent; one that is there but wrong is worth a line.
        if (result != audio::RESULT_FILE_NOT_FOUND)
            g_console.Print(nullptr, CConsole::kFailureColour, "Sound: cannot load %s (%s)\n", path.c_str(),
                            eventSystem->GetLastErrorText().c_str());
        return false;
    }
    project = loaded;
    if (loadSamples) {
        int32_t groups = 0;
        // Preloading samples is best effort: a group that cannot be found ends the loop, and a
        // failed sample load is ignored, but the bank still counts as loaded.
        if (eventSystem->ProjectGetNumGroups(project, &groups) == audio::RESULT_OK) {
            for (int32_t i = 0; i < groups; ++i) {
                audio::GroupHandle group = audio::GroupHandle::Null;
                if (eventSystem->ProjectGetGroupByIndex(project, i, false, &group) != audio::RESULT_OK) break;
                eventSystem->GroupLoadEventData(group, audio::RESOURCE_SAMPLES, 0);
            }
        }
    }
    ++refcount;
    return true;
}

bool CSoundEngine::LoadSoundBank(bool loadSamples, String path) {
    if (s_null_sound.GetInt() != 0 || !m_eventSystem) return false;
    // A path already in the map succeeds without raising the bank's count, so repeated loads of
    // one path need a single release.
    if (m_banks.Find(path)) return true;
    auto* bank = new CSoundBank(m_eventSystem);
    if (!bank) return false;
    if (!bank->Load(loadSamples, path)) {
        delete bank;
        return false;
    }
    m_banks.Set(path, bank);
    return true;
}

// True only when the project was really released and the bank removed. A count still above zero
// gives false as well, so false does not always mean an error.
bool CSoundEngine::ReleaseSoundBank(String path) {
    if (!m_eventSystem) return false;
    CSoundBank** found = m_banks.FindValue(path);
    if (!found) return false;
    CSoundBank* bank = *found;
    if (--bank->refcount > 0) return false;
    if (bank->project == audio::ProjectHandle::Null) return false;
    if (m_eventSystem->ProjectRelease(bank->project) != audio::RESULT_OK) return false;
    bank->project = audio::ProjectHandle::Null;
    delete bank;
    m_banks.Remove(path);
    return true;
}

void CSoundEngine::ReloadBanks() {
    if (!m_eventSystem) return;
    // The events are stopped first, because the projects they come from are released below.
    for (CSoundInstance* instance : m_instances)
        if (instance && instance->event != audio::EventHandle::Null) m_eventSystem->EventStop(instance->event, true);
    const String music(SoundBankLocal::kMusicBankPath);
    for (TSoundMapIterator<CSoundBank*> it(m_banks); !it.IsEnd(); it.Advance()) {
        if (it->key == music) continue;
        CSoundBank* bank = it->value;
        // A count of 1 drops to 0, the project is released and Load reads it afresh, back to 1.
        // With a count of 2 it drops to 1 and Load only counts up again, without reading the file.
        // If the release fails, the project stays set and Load tries the release once more.
        if (--bank->refcount == 0 && bank->project != audio::ProjectHandle::Null) {
            if (m_eventSystem->ProjectRelease(bank->project) == audio::RESULT_OK)
                bank->project = audio::ProjectHandle::Null;
        }
        bank->Load(true, it->key);
    }
}

bool CSoundEngine::LoadEventGroup(const char* projectName, const char* groupName) {
    if (!m_eventSystem || !projectName || !groupName) return false;
    audio::ProjectHandle project = audio::ProjectHandle::Null;
    if (m_eventSystem->GetProject(projectName, &project) != audio::RESULT_OK) return false;
    // An empty group name stands for every group of the project. The first failure returns false,
    // and groups loaded before it stay loaded.
    if (groupName[0] == '\0') {
        int32_t groups = 0;
        if (m_eventSystem->ProjectGetNumGroups(project, &groups) != audio::RESULT_OK) return false;
        for (int32_t i = 0; i < groups; ++i) {
            audio::GroupHandle group = audio::GroupHandle::Null;
            if (m_eventSystem->ProjectGetGroupByIndex(project, i, false, &group) != audio::RESULT_OK ||
                m_eventSystem->GroupLoadEventData(group, audio::RESOURCE_STREAMS_AND_SAMPLES, 0) != audio::RESULT_OK)
                return false;
        }
        return true;
    }
    audio::GroupHandle group = audio::GroupHandle::Null;
    return m_eventSystem->ProjectGetGroup(project, groupName, false, &group) == audio::RESULT_OK &&
           m_eventSystem->GroupLoadEventData(group, audio::RESOURCE_STREAMS_AND_SAMPLES, 0) == audio::RESULT_OK;
}

// The chain stops at the first failing step. Unlike LoadEventGroup, it has no branch for an empty
// name, which goes to the lookup as it is.
bool CSoundEngine::ReleaseEventGroup(const char* projectName, const char* groupName) {
    if (!m_eventSystem || !projectName || !groupName) return false;
    audio::ProjectHandle project = audio::ProjectHandle::Null;
    audio::GroupHandle group = audio::GroupHandle::Null;
    return m_eventSystem->GetProject(projectName, &project) == audio::RESULT_OK &&
           m_eventSystem->ProjectGetGroup(project, groupName, false, &group) == audio::RESULT_OK &&
           m_eventSystem->GroupFreeEventData(group, audio::EventHandle::Null, true) == audio::RESULT_OK;
}
