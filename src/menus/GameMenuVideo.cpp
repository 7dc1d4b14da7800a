// CGameMenuManager: the scripts' full-screen videos, their skip prompt, and the titles of videos seen.
#include <cstring>

#include "animatix/AnimatixManager.h"
#include "core/ShellTrace.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "render/Renderer.h"
#include "render/VideoPlayer.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"

namespace GameMenuVideoLocal {

// The file name of a list entry: after the last "/", else after the last "\", else the whole entry.
String EntryFileName(const String& entry) {
    const char* text = entry.c_str();
    // A forward slash wins even when a backslash follows it: "a/b\c" gives "b\c".
    const char* slash = std::strrchr(text, '/');
    if (!slash) {
        slash = std::strrchr(text, '\\');
    }
    return slash ? String(slash + 1) : entry;
}

// Calls `visit` for each file of the video's play list that has a "video_title_" key, with the file name
// and the key.
template <typename Visit>
void ForEachTitledVideo(const String& name, Visit visit) {
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> files;
    CVideoPlayer::ReadPlayList(name, files);
    for (uint32_t i = 0; i < files.Count(); ++i) {
        const String file = EntryFileName(files[i]);
        // The key is built from GetBaseName, while the visitor gets the result of EntryFileName,
        // so the two are not interchangeable.
        const String key = String::Format("video_title_%s", files[i].GetBaseName().c_str());
        if (HasLocalizedString(key)) {
            visit(file, key);
        }
    }
}

}  // namespace GameMenuVideoLocal

// Refuses a leading slash or backslash, a colon anywhere and two dots in a row anywhere, so
// "act1/intro" passes but "intro..old" does not. An empty name passes.
bool IsSafeVideoName(const String& name) {
    const char* text = name.c_str();
    if (text[0] == '/' || text[0] == '\\' || std::strchr(text, ':') != nullptr || std::strstr(text, "..") != nullptr) {
        return false;
    }
    return true;
}

// The player must start before anything else changes: on failure only m_videoMode is reset, and
// sound, input and pause stay as they were.
bool CGameMenuManager::PlayVideo(float skipDelay, bool endAtLastFrame, int32_t agentId, const String& name) {
    // The name comes from the scripts: it stays inside the cut-scene folder.
    if (!IsSafeVideoName(name) ||
        !g_videoPlayer.Play(endAtLastFrame, false, true, String::Format("data\\cs\\%s", name.c_str()))) {
        m_videoMode = 0;
        return false;
    }
    if (g_soundEngine) {
        g_soundEngine->SetPauseState(3);
    }
    MenuShellSetInputBlocked(true);
    // Cleared after the block is set, so presses queued before the video do not linger into it.
    MenuShellClearInputEvents();
    // The pause bit is set only when no menu is open and the bit is not already there.
    if (GetMenuStackSize() == 0 && (MenuShellGetPauseFlags() & 1u) == 0) {
        MenuShellSetPauseFlag(1u);
    }
    m_videoAgentId = agentId;
    // A non-zero mode also holds off the automatic pause in UpdateMenuUpkeep; OnLoadingScreenInput
    // acts only on mode 1.
    m_videoMode = 1;
    m_videoSkipDelay = skipDelay;

    CAnimatixManager& animatix = GetAnimatixManager();
    // The loading scene is borrowed for its skip prompt, so its backgrounds and progress display
    // are hidden below. Its settings go through the handle, and the object itself may be null.
    m_videoOverlay = animatix.Start(0.0f, 10000.0f, false, false, String("hud\\loading.aix"));
    animatix.SetUseEngineTime(m_videoOverlay, true);
    animatix.SetDrawInPause(m_videoOverlay, true);
    animatix.SetReleaseOnStop(m_videoOverlay, true);
    if (CAnimatixObject* overlay = animatix.GetObject(m_videoOverlay)) {
        struct CChildVisibility {
            const char* id;
            bool visible;
        };
        // A positive delay starts with the prompt hidden, since input cannot skip the video yet.
        const CChildVisibility children[] = {{"press_any_key_to_skip", skipDelay == 0.0f},
                                             {"bg", false},
                                             {"bg_picture", false},
                                             {"progress_all", false}};
        for (const CChildVisibility& child : children) {
            // A child missing from the scene is passed over.
            if (CAnimatixObject* object = overlay->FindItemRecursive(String(child.id), false)) {
                object->SetVisible(child.visible);
            }
        }
    }
    return true;
}

// Input stops the video only once m_videoSkipDelay is zero or below; nothing here counts it down.
// The stop is queued on the renderer, and m_videoMode stays as it is.
void CGameMenuManager::OnLoadingScreenInput() {
    ShellTrace("CGameMenuManager::OnLoadingScreenInput");
    if (m_videoMode != 1) {
        return;
    }
    if (m_videoSkipDelay <= 0.0f) {
        if (g_renderer) {
            g_renderer->QueueVideoStop(0.0f);
        }
    } else {
        // Input during the wait is thrown away, so an early press cannot skip the video later.
        MenuShellClearInputEvents();
    }
}

// Walks from the script root through q_World and qm_User to qm_Profile, then calls SetVideo once
// for each titled file. A list of three files with two titles makes two calls; untitled files are
// not recorded.
void CGameMenuManager::RecordVideoSeen(const String& name) {
    if (!AreScriptsLoaded()) {
        return;
    }
    ScriptObject profile;
    GetScriptRootTable(profile);
    for (const char* slot : {"q_World", "qm_User", "qm_Profile"}) {
        // Tests the table about to be searched; the result of the last lookup is tested after the
        // loop.
        if (profile.IsNull()) {
            return;
        }
        profile = profile.GetValueByName(slot);
    }
    if (profile.IsNull()) {
        return;
    }
    GameMenuVideoLocal::ForEachTitledVideo(name, [&profile](const String& file, const String&) {
        CScriptCall().BeginMethodByName(profile, "SetVideo").PushString(file.c_str()).Finish();
    });
}

// Calls ShowVideoTitle on the script menu stack once per titled file, in play list order, with the
// localised text. Without a menu stack nothing is shown.
void CGameMenuManager::GetVideoTitle(const String& name) {
    ShellTrace("CGameMenuManager::GetVideoTitle", name.c_str());
    if (m_menuStack.IsNull()) {
        return;
    }
    GameMenuVideoLocal::ForEachTitledVideo(name, [this](const String&, const String& key) {
        const String title = Localize(key);
        CScriptCall().BeginMethodByName(m_menuStack, "ShowVideoTitle").PushString(title.c_str()).Finish();
    });
}
