// The lists of the sound chooser dialog: every event path of the loaded projects and the reverb presets.
#include "sound/SoundBank.h"
#include "sound/SoundEngine.h"

// Builds name lists from the event system and appends them to the caller's array without clearing
// it. ListEvents walks the project of each bank and climbs from every event through its parent
// groups to form a path, while GetReverbPresetNames counts up through the preset indices. Without
// the event system the first answers true with nothing added and the second answers false.
bool CSoundEngine::ListEvents(TDynArray<String>& names) {
    if (!m_eventSystem) return true;
    for (TSoundMapIterator<CSoundBank*> it(m_banks); !it.IsEnd(); it.Advance()) {
        const audio::ProjectHandle project = it->value->project;
        int count = 0;
        if (m_eventSystem->ProjectGetNumEvents(project, &count) != audio::RESULT_OK) continue;
        for (int id = 0; id < count; ++id) {
            audio::EventHandle event = audio::EventHandle::Null;
            audio::EventInfo info;
            if (m_eventSystem->ProjectGetEventByProjectID(project, id, audio::EVENT_INFOONLY, &event) !=
                    audio::RESULT_OK ||
                m_eventSystem->EventGetInfo(event, &info) != audio::RESULT_OK)
                continue;
            // The path grows leftwards from the event's own name. An event "step" in group "wood"
            // inside "foot" of project "game" goes "step", "wood/step", "foot/wood/step",
            // "game/foot/wood/step".
            String path(info.name ? info.name : "");
            audio::GroupHandle group = audio::GroupHandle::Null;
            // A failed group query ends the whole listing with false, and paths already added stay
            // in the array. A failed event or project query skips just that event.
            if (m_eventSystem->EventGetParentGroup(event, &group) != audio::RESULT_OK) return false;
            while (group != audio::GroupHandle::Null) {
                const char* groupName = nullptr;
                if (m_eventSystem->GroupGetInfo(group, &groupName) != audio::RESULT_OK) return false;
                path = String::Format("%s/%s", groupName ? groupName : "", path.c_str());
                if (m_eventSystem->GroupGetParentGroup(group, &group) != audio::RESULT_OK) return false;
            }
            const char* projectName = nullptr;
            if (m_eventSystem->ProjectGetInfo(project, &projectName) != audio::RESULT_OK) continue;
            const char* prefix = projectName ? projectName : "";
            // The path is empty here only for an unnamed event without a parent group, and then
            // the project name stands alone, with no trailing slash.
            path = path.IsEmpty() ? String(prefix) : String::Format("%s/%s", prefix, path.c_str());
            names.Add(path);
        }
    }
    return true;
}

bool CSoundEngine::GetReverbPresetNames(TDynArray<String>& names) {
    if (!m_eventSystem) return false;
    // No preset count is asked for: the first index the event system refuses marks the end, so
    // that refusal is the normal way to answer true.
    for (int index = 0;; ++index) {
        audio::ReverbProperties scratch;
        const char* name = nullptr;
        if (m_eventSystem->GetReverbPresetByIndex(index, &scratch, &name) != audio::RESULT_OK) return true;
        names.Add(String(name ? name : ""));
    }
}
