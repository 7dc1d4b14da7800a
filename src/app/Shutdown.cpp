// CSystem::Quit, CSystem::Shutdown and CSystem::RestartSound: ending the program and rebuilding the sound.
#include <cstdlib>

#include "app/StartupNeighbours.h"
#include "app/System.h"
#include "app/TickNeighbours.h"
#include "menus/GameMenuManager.h"
#include "sound/SoundEngine.h"

void CSystem::Quit(bool forced) {
    if (!forced) {
        CGameMenuManager& menus = GetGameMenuManager();
        if (!m_inputBlocked && (m_pauseFlags & PAUSE_LOADING) == 0) {
            if (menus.GetCurrentMenuName() == "exit") {
                return;  // the quit question is already shown
            }
            if (menus.GetLoadingThreadState(nullptr) == 0 && ScriptWorldHasArea()) {
                menus.ShowMenu("exit", 0);
                return;
            }
        }
        // Asked again later: a load or a save is never cut short by a window close.
        if (menus.GetLoadingThreadState(nullptr) != 0 || SaveSystemIsSaving()) {
            return;
        }
    }
    // A forced quit can come while the loading thread is inside the scripts: it is stopped before the profile
    // is written from this thread. One that does not end may still be in them, so the profile is left alone.
    if (forced && GetGameMenuManager().HasLoadingThread() && !MenuManagerKillLoadingThread()) {
        m_running = false;
        return;
    }
    if (m_initState.load() == 5 && !m_benchmarkMode) {
        SaveSystemScriptSaveProfile();
        SaveSystemDataFinalize();
    }
    m_running = false;
}

void CSystem::Shutdown() {
    if (m_shutDown) {
        return;
    }
    // A forced quit may come while a save runs; the save finishes before anything goes away.
    while (SaveSystemIsSaving()) {
        SaveSystemUpdate();
        ShellSleep(Platform(), 10);
    }
    ShaderCacheSave();
    m_shutDown = true;
    if (!MenuManagerKillLoadingThread()) {
        // The loading thread still runs and may hold any lock: tearing down under it is unsafe. The profile
        // was saved by the quit, so the process ends here.
        std::_Exit(0);
    }
    ShellVideoPlayerStopNow();
    ShellReleaseEnvironmentResources();
    AnimatixManagerClear();
    ShellShutdownScripts();
    ShellClearAnimationEvents();
    ShellDeleteSoundEngine();
    ShellDeleteWorld();
    ShellConsoleShutdown();
    UIFormsManagerShutdown();
    ShellShutdownDrawBuilders();
    ShellReleaseRendererResources();
    ShellRendererStopAndShutdown();
    ShellShutdownPhysics();
    ShellRemoveBindHandlerCommands();
    ShellClearCurves();
    UIItemFlushReleaseList();
}

void CSystem::RestartSound() {
    if (g_soundEngine == nullptr) {
        return;
    }
    ShellScriptWorldCall("PurgeCache");
    ShellDeleteSoundEngine();
    // Without a new engine the game runs on without sound; every user tests the pointer.
    if (ShellCreateSoundEngine()) {
        SoundEngineInit();
    }
    VideoPlayerUseSoundEngineOutput();
    ShellScriptWorldCall("SoundInit");
    ShellScriptMenuStackCall("SoundInit");
}
