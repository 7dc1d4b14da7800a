// CGameMenuManager: the game menu manager, its menu stack, loading screen and loading thread.
#pragma once

#include <cstdint>

#include "core/String.h"

// One global object. The loading state and the loading screen's kind are shared with the loading thread
// under the manager's loading lock; the pad flag is set every frame by the game pad.
//
// Only what the application shell reads or calls exists so far: the plain state below, which tests set,
// and placeholder operations that report themselves to the shell's call trace.
class CGameMenuManager {
public:
    // 0 none, 1 loading screen started and the loading thread waiting, 2 loading thread released,
    // 3 level loaded and waiting for the player to dismiss the loading screen.
    int32_t m_loadingState = 0;
    int32_t m_loadingScreenKind = 0;
    // A pad is connected (menus show pad prompts).
    bool m_padConnected = false;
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
};

CGameMenuManager& GetGameMenuManager();
