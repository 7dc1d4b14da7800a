// CGameMenuManager: the game menu manager, its menu stack, window factory, loading screen and loading thread.
#pragma once

// One global object, made on first use and ready after Init (init thread). Every other menu operation runs
// on the main thread. The order of menus lives in the scripts' menu-stack object (root "q_menuManager"); the
// engine keeps only the window of the menu shown now and runs a fixed handshake with that object: ShowMenu
// asks the scripts to hide the current menu and push the next one, the scripts answer through the QMenu
// functions (Start, ShowAnimReady, HideAnimReady), and only then is a window built.
//
// The loading state and the loading screen's kind are shared with the loading thread under the manager's
// loading lock; the pad flag is set every frame by the game pad.

#include <atomic>
#include <cstdint>

#include "core/DynArray.h"
#include "core/EventManager.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "script/host/ScriptObject.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIDialog.h"

class IMenuWindow;

class CGameMenuManager : public CUIDialogObserver, public IEventListener {
public:
    CGameMenuManager();
    ~CGameMenuManager() override;
    CGameMenuManager(const CGameMenuManager&) = delete;
    CGameMenuManager& operator=(const CGameMenuManager&) = delete;

    // --- Start-up: the init thread's Init, then the system's start-up state machine.
    // Builds the window skin, takes root."q_menuManager" as the menu-stack object and calls its "Init".
    // Ids asked for before Init are replayed by the first frame's ReplayQueuedMenus on the main thread.
    void Init();
    bool IsInitialized() const { return m_initialized.load(); }
    // The menu-stack object's "InitReady"(): true when it answers a non-zero value; false when it is
    // missing or answers null, false or 0.
    bool IsInitReady();
    // Calls the menu-stack object's "StartInitAnimation"().
    void StartInitAnimation();
    // Opens the ids queued before Init, in request order, each with parameter 0 (main thread, after Init).
    void ReplayQueuedMenus();
    // The menu-stack object's "UpdateQueuedEvents"(): lets the scripts' animations answer.
    void UpdateQueuedEvents();
    // Drops the menu-stack object, the current window and the skin; at shutdown, before the script host and
    // the UI go down (the manager itself lives until exit).
    void ReleaseScriptObjects();
    // Back to the state after construction (not initialised, no window, no queue, no names); for tests.
    void ResetState();

    // --- The menu stack and the handshake with the scripts.
    // The one way to ask for a menu. False when refused: an open dialog, a disabled current window, or
    // "ingame" while the scripts play an animation or with no level and no menu.
    bool ShowMenu(const String& menuId, int32_t parameter);
    // QMenu.Start: records the id and parameter and starts its show animation (or builds it at once).
    bool StartMenu(int32_t parameter, const String& menuId);
    // QMenu.ShowAnimReady: the factory; builds the window of the current id.
    bool CreateMenuWindow();
    // QMenu.HideAnimReady: replays a deferred request, else tells the scripts nothing plays. Always true.
    bool HideAnimReady();
    // Closes the current window (at once: no fade, no reverse, no sound) and has the scripts hide it.
    void CloseCurrentMenuWindow(bool immediate, bool discardOptionChanges);
    void ClearMenuStack(bool flag);
    void PopMenu();
    // "Size" of the scripts' stack: an integer, a float truncated, anything else 0.
    int32_t GetMenuStackSize() const;
    // "Top" / "Bottom": a string, anything else the empty String.
    String GetTopMenuId() const;
    String GetBottomMenuId() const;

    // --- Questions and the statistics page.
    void OnDialogClosed(int tag, int button) override;
    // The console command "ingame_stats": opens the statistics page over an empty stack, closes it again.
    void ToggleLevelStatistics();
    void OnBenchmarkCompleted(float a, float b, float c);
    void OnLevelCompleted(int32_t parameter);

    // --- Accessors.
    ScriptObject GetScriptObject() const { return m_menuStack; }
    // A copy of the id of the menu shown now (kept after its window closed); empty when none was shown.
    String GetCurrentMenuName() const;
    // The window is kept as a menu window; null when it is none.
    void SetCurrentMenuWindow(const String& name, const Ptr<CUIWindow>& window);
    Ptr<IMenuWindow> GetCurrentMenuWindow() const;
    // The menu id a request waits with while the scripts hide the current menu; empty when none.
    const String& GetDeferredMenuId() const { return m_deferredMenuId; }
    void SetPendingMenuName(const String& name) { m_pendingMenuName = name; }
    String GetPendingMenuName() const { return m_pendingMenuName; }
    void SetPendingNotice(const String& text) { m_pendingNotice = text; }
    String GetPendingNotice() const { return m_pendingNotice; }
    Ptr<CUIWindowSkin> GetWindowSkin() const;
    void SetMenuAnimatixSuffix(const String& suffix) { m_animatixSuffix = suffix; }
    String GetMenuAnimatixSuffix() const { return m_animatixSuffix; }
    void SetMenuWindowFadeTimes(float fadeIn, float fadeOut);
    void SetMenuWindowReverseOnDestroy(bool reverse) { m_reverseOnDestroy = reverse; }
    float GetMenuWindowFadeIn() const { return m_fadeIn; }
    float GetMenuWindowFadeOut() const { return m_fadeOut; }
    bool GetMenuWindowReverseOnDestroy() const { return m_reverseOnDestroy; }
    // Moves the current window's Animatix frame to the pixel position; nothing without one.
    void SetCurrentMenuWindowPosition(float x, float y);
    // Posts the named event (parameter 0) to the open menu window when one is open and not detached.
    void PostEventToCurrentMenu(const String& event);
    // The console command for a key placeholder of HUD texts; null when the placeholder has none.
    const String* FindKeyPlaceholderCommand(const String& placeholder) const;
    const TMap<String, String, TaggedAllocator<MEMTAG_MAP>>& GetKeyPlaceholders() const { return m_keyPlaceholders; }
    bool IsBenchmarkRun() const { return m_benchmarkRun; }
    void SetBenchmarkRun(bool run) { m_benchmarkRun = run; }
    float GetBenchmarkResult(int index) const { return index >= 0 && index < 3 ? m_benchmarkResults[index] : 0.0f; }
    // The ids waiting for Init, in request order.
    const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& GetQueuedMenuIds() const { return m_queuedMenuIds; }

    // --- What the per-frame input dispatch reads and calls (loading screen).
    // The loading state, and the loading screen's kind into `kind`, read together under the loading lock.
    int32_t GetLoadingThreadState(int32_t* kind) const;
    // A finished load waits for a key: continues into the level once its countdown has run out.
    void ContinueAfterLoading();
    // Skips the playing loading or intro video when its state allows.
    void OnLoadingScreenInput();
    // The localised name of a difficulty level (key "UI_difficulty_" and the number).
    String GetDifficultyName(int32_t difficulty);
    // Shows the titles of a video or a play list's videos, for those that have one.
    void GetVideoTitle(const String& name);
    // Stops the loading thread, when a level load runs, by asking it to end and waiting for it a while;
    // loading state 0 when it ended. False when it did not end (it may hold any lock then).
    bool KillLoadingThread();
    // The level restart after the restart question (loading screen).
    void RestartLevel();
    // Clears the HUD messages; with the flag also the ones still queued.
    void ClearMessages(bool all);
    // HUD queries (they come with the HUD messages): a message area in use, the floating messages.
    bool IsHudMessageAreaBusy(int32_t maxShown);
    void PauseFloatingMessage(int32_t id, bool paused);
    float GetFloatingMessageTime(int32_t id);
    bool IsSurvivalHudActive();

    // --- IEventListener: "eventViewportResized".
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;

    // 0 none, 1 loading screen started and the loading thread waiting, 2 loading thread released,
    // 3 level loaded and waiting for the player to dismiss the loading screen.
    int32_t m_loadingState = 0;
    int32_t m_loadingScreenKind = 0;
    // Stand-in until the loading thread exists: whether KillLoadingThread sees it end.
    bool m_standInLoadingThreadEnds = true;
    // A pad is connected (menus show pad prompts).
    bool m_padConnected = false;
    // The keyboard drives the menus (set by the first navigation key in a menu).
    bool m_keyboardNavigation = false;
    // Set by the statistics page, tested by the HUD update, cleared at the end of a loading screen.
    bool m_levelCompleted = false;
    // The scripts' menu-stack object; null until Init.
    ScriptObject m_menuStack;
    // The id of the menu shown now (or last shown): the page's focus name when the player comes back.
    String m_currentMenuName;

private:
    // The window skin's fields, in the order the menus fill them.
    void BuildWindowSkin();
    // The script call `method` on the menu-stack object; null result without the object.
    ScriptObject CallStack(const char* method) const;
    // The answer of q_World.GetArea(); null without a world.
    static ScriptObject GetWorldArea();
    // Opens one of the three questions.
    void AskQuestion(int tag, const char* questionKey, const char* button0, const char* button1, float depth);
    // Puts the pending name back when a pop replaced it, then has the page focus that item again.
    void RestoreFocus(const String& pendingOnEntry);
    // q_World.qm_User.UpdateProfile(), then the profile save unless benchmarking.
    static void UpdateProfile(bool save);
    // The statistics page is the current window and was opened with -2 (by "ingame_stats").
    bool IsStatisticsPageFromConsole() const;

    // Written by Init on the init thread, read by the main thread.
    std::atomic<bool> m_initialized{false};
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> m_queuedMenuIds;
    String m_animatixSuffix;
    float m_fadeIn = 0.0f;
    float m_fadeOut = 0.0f;
    bool m_reverseOnDestroy = false;
    Ptr<CUIWindowSkin> m_windowSkin;
    uint32_t m_primaryFocusColour = 0;
    TMap<String, String, TaggedAllocator<MEMTAG_MAP>> m_keyPlaceholders;
    String m_currentMenuId;
    int32_t m_currentParameter = 0;
    String m_deferredMenuId;
    int32_t m_deferredParameter = 0;
    Ptr<CUIWindow> m_currentWindow;
    String m_pendingMenuName;
    String m_pendingNotice;
    bool m_benchmarkRun = false;
    float m_benchmarkResults[3] = {0.0f, 0.0f, 0.0f};
};

CGameMenuManager& GetGameMenuManager();

// The string constants of the menus: the target of an entry that goes back, and the event that has a page
// focus the item named by the pending menu name again.
extern const String g_strMenuBack;
extern const String g_strEventNameFocusPrevious;
