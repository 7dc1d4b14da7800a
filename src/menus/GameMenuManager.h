// CGameMenuManager: the game menu manager, its menu stack, loading screen and loading thread.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "script/host/ScriptObject.h"

// One global object. The loading state and the loading screen's kind are shared with the loading thread
// under the manager's loading lock; the pad flag is set every frame by the game pad.
//
// Only what the application shell reads or calls exists so far: the plain state below, which tests set,
// placeholder operations that report themselves to the shell's call trace, and the start-up calls into the
// scripts' menu-stack object (root "q_menuManager").
class CGameMenuManager {
public:
    // 0 none, 1 loading screen started and the loading thread waiting, 2 loading thread released,
    // 3 level loaded and waiting for the player to dismiss the loading screen.
    int32_t m_loadingState = 0;
    int32_t m_loadingScreenKind = 0;
    // A pad is connected (menus show pad prompts).
    bool m_padConnected = false;
    // The keyboard drives the menus (set by the first navigation key in a menu).
    bool m_keyboardNavigation = false;
    // Stand-in until the menus exist: a stack size that GetMenuStackSize answers when 0 or above.
    int32_t m_standInMenuStackSize = -1;
    // Stand-in state until menus exist: the name GetCurrentMenuName reports.
    String m_currentMenuName;

    // A copy of the name of the menu shown now; empty when none.
    String GetCurrentMenuName() const;
    // Posts the named event (parameter 0) to the open menu window when one is open and not closing.
    void PostEventToCurrentMenu(const String& event);

    // --- What the per-frame input dispatch reads and calls.
    // The loading state, and the loading screen's kind into `kind`, read together under the loading lock.
    int32_t GetLoadingThreadState(int32_t* kind) const;
    // A finished load waits for a key: continues into the level once its countdown has run out.
    void ContinueAfterLoading();
    // Skips the playing loading or intro video when its state allows.
    void OnLoadingScreenInput();
    // The number of open menus: "Size" of the scripts' menu stack; 0 when there is none.
    int32_t GetMenuStackSize() const;
    // --- Start-up of the menus: the init thread's Init, then the system's start-up state machine.
    // Takes root."q_menuManager" as the menu-stack object and calls its "Init"; the window skins and the
    // menu sound come with the menus.
    void Init();
    // The menu-stack object's "InitReady"(): true when it answers a non-zero value; false when it is
    // missing or answers null, false or 0.
    bool IsInitReady();
    // Calls the menu-stack object's "StartInitAnimation"().
    void StartInitAnimation();
    // Opens the menu of that id ("main", "exit").
    void ShowMenu(const String& menuId, int32_t option);
    // The localised name of a difficulty level (key "UI_difficulty_" and the number).
    String GetDifficultyName(int32_t difficulty);
    // Shows the titles of a video or a play list's videos, for those that have one.
    void GetVideoTitle(const String& name);
    // Stops the loading thread, when a level load runs, by asking it to end and waiting for it a while;
    // loading state 0 when it ended. False when it did not end (it may hold any lock then).
    bool KillLoadingThread();
    // Stand-in until the loading thread exists: whether KillLoadingThread sees it end.
    bool m_standInLoadingThreadEnds = true;
    // Drops the menu-stack object; before the script host goes down.
    void ReleaseScriptObjects() { m_menuStack.SetNull(); }

    ScriptObject m_menuStack;
};

CGameMenuManager& GetGameMenuManager();
