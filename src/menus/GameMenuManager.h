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

#include "animatix/AnimatixObject.h"
#include "core/DynArray.h"
#include "core/EventManager.h"
#include "core/LowLevelMutex.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenuHud.h"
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
    // Whether "Top" is the menu `menuId`, without making a String of it (the upkeep asks every frame).
    bool IsTopMenu(const String& menuId) const;

    // --- Questions and the statistics page.
    void OnDialogClosed(int tag, int button) override;
    // The console command "ingame_stats": opens the statistics page over an empty stack, closes it again.
    void ToggleLevelStatistics();
    void OnBenchmarkCompleted(float a, float b, float c);
    void OnLevelCompleted(int32_t parameter);
    // QMenu.SetCurrentAchievement / ClearCurrentAchievement: passed to the achievements page when it is the
    // current window, else nothing.
    void SetCurrentAchievement(bool unlocked, const ScriptObject& achievement, float delay);
    void ClearCurrentAchievement(float delay);
    // The answer of q_World.GetArea(); null without a world.
    static ScriptObject GetWorldArea();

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
    void PostEventToCurrentMenuWindow(const String& event);
    // The console command for a key placeholder of HUD texts; null when the placeholder has none.
    const String* FindKeyPlaceholderCommand(const String& placeholder) const;
    const TMap<String, String, TaggedAllocator<MEMTAG_MAP>>& GetKeyPlaceholders() const { return m_keyPlaceholders; }
    bool IsBenchmarkRun() const { return m_benchmarkRun; }
    void SetBenchmarkRun(bool run) { m_benchmarkRun = run; }
    float GetBenchmarkResult(int index) const { return index >= 0 && index < 3 ? m_benchmarkResults[index] : 0.0f; }
    // The ids waiting for Init, in request order.
    const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& GetQueuedMenuIds() const { return m_queuedMenuIds; }

    // --- The loading screen and the loading thread (GameMenuLoading.cpp).
    // The loading state, and the loading screen's kind into `kind`, read together under the loading lock.
    int32_t GetLoadingThreadState(int32_t* kind) const;
    // The frame tick saw state 1: the first loading frame is drawn, the thread may run the scripts (state 2).
    void SignalLoadingScreenShown();
    // Covers the screen, pauses and starts the loading thread for the kind set before; true when it started.
    bool StartLoadingScreen(bool pauseGame);
    // The requests of the QMenu functions; each does nothing while another load has not ended (kind not 0).
    void RequestLoadMap();
    void RequestLoadWorld(bool fromSavedGame);
    void LoadingStart(bool pauseGame);
    // Ends a loading-screen-only phase on the next frame; 0.0 always.
    float LoadingStop();
    void SetLoadingVideoName(const String& name);
    // The scripts' progress report (any thread); without a loading thread it also draws, at most every 30 ms.
    void LoadingTick(float progress, float target);
    // Moves the loading bar to p (0..1 of the screen width); never back.
    void SetLoadingProgress(float progress);
    // Once per frame, in loading frames and in normal frames (main thread).
    void UpdateLoadingScreen();
    // A finished load waits for a key: continues into the level once its countdown has run out.
    void ContinueAfterLoading();
    // Stops the loading thread, when a level load runs, by asking it to end and waiting for it a while;
    // loading state 0 when it ended. False when it did not end (it may hold any lock then).
    bool KillLoadingThread();
    // The level restart after the restart question (loading screen).
    void RestartLevel();
    // The loading thread's sleeps go through this (tests shorten them); null restores the real sleep.
    using LoadingSleepFunc = void (*)(uint32_t milliseconds);
    static void SetLoadingSleep(LoadingSleepFunc sleep);
    // How long KillLoadingThread waits for the thread to end.
    void SetLoadingKillWait(uint32_t milliseconds) { m_killWaitMs = milliseconds; }
    // Read under the loading lock (for the frame and tests).
    int32_t GetLoadStep() const;
    void GetLoadingProgress(float& shown, float& base, float& target) const;
    float GetLoadingCountdown() const { return m_postLoadCountdown; }
    int32_t GetVideoMode() const { return m_videoMode; }
    bool IsLoadingClosed() const { return m_loadingClosed.load(); }
    bool HasLoadingThread() const;
    CAnimatixObject* GetLoadingScene() const { return m_loadingScene.Get(); }
    float GetSceneFadeTime() const { return m_sceneFadeLeft; }
    float GetVideoSkipDelay() const { return m_videoSkipDelay; }
    int32_t GetVideoOverlayHandle() const { return m_videoOverlay; }

    // --- Script videos (GameMenuVideo.cpp).
    // Plays "data\cs\" + name full screen over the game; false when it cannot be played.
    bool PlayVideo(float skipDelay, bool endAtLastFrame, int32_t agentId, const String& name);
    // Skips the playing script video when its skip delay has run out.
    void OnLoadingScreenInput();
    // Tells the player's profile which of the video's (or list's) files have a title: they count as seen.
    void RecordVideoSeen(const String& name);
    // Shows the titles of a video or a play list's videos, for those that have one.
    void GetVideoTitle(const String& name);

    // --- Per-frame menu upkeep (GameMenuUpkeep.cpp), the end of UpdateLoadingScreen's normal frames.
    void UpdateMenuUpkeep();

    // --- HUD messages, briefings, floating messages (GameMenuHudMessages.cpp, GameMenuBriefings.cpp).
    using CMessage = CHudMessage;
    using CFloatingMessage = ::CFloatingMessage;
    using CBriefing = ::CBriefing;
    // Once per normal frame after the world is drawn: briefings, floating messages, achievement notices and
    // the HUD message lines, in that order; nothing while the loading scene exists.
    void UpdateHud();
    // Queues a message's wrapped lines (kinds in GameMenuHud.h); the extra goes with the first line, the agent
    // with the last.
    void AddMessage(int32_t kind, int32_t agentId, const String& text, const String& extra);
    // Only while g_enable_hints is set.
    void AddHint(int32_t agentId, const String& text);
    void OnLevelUp();
    void OnSecretFound();
    // Status "Completed" or "Failed" (exactly); any other shows nothing.
    void OnObjectiveChanged(const String& objectiveName, const String& status);
    // Status "Available" (exactly); any other shows nothing.
    void OnObjectiveAdded(const String& objectiveName, const String& status);
    // A silent achievement shows nothing; a tier (cut to 3) names its difficulty, a negative tier has none.
    void OnAchievementUnlocked(int32_t tier, bool silent, const String& achievementId, const String& nameKey);
    // Tells the line's agent "MessageShown"; nothing for agent -1.
    void NotifyMessageShown(const CMessage& line);
    // "$KEY_...$" placeholders replaced by the names of the keys bound to their commands.
    String ReplaceKeyPlaceholders(const String& text);
    // The localised "UI_difficulty_0" to "UI_difficulty_4"; the empty String for any other value.
    String GetDifficultyName(int32_t difficulty);
    // Always: r_show_grid 0 (unless read-only), floating messages and briefings stopped and removed. With the
    // flag also the queued lines (achievement lines stay) and the ten slots.
    void ClearMessages(bool all);
    // True while lines are queued, a shown line is younger than 2 s, or more than maxShown lines are shown.
    bool IsHudMessageAreaBusy(int32_t maxShown);
    void AddBriefing(bool isHint, int32_t agentId, const String& textKey, const String& text, const String& portrait);
    // A floating message in the scene of the handle; its id.
    int32_t CreateFloatingMessage(int32_t animatixHandle, const String& textKey, const String& text);
    void PauseFloatingMessage(int32_t id, bool paused);
    // The message's reading time; 0.0 when there is none.
    float GetFloatingMessageTime(int32_t id);
    CGameMenuHudState& GetHudState() { return m_hud; }

    // --- HUD fonts and the survival HUD (GameMenuHudFonts.cpp).
    bool IsSurvivalHudActive();
    // Builds the survival HUD for the level loaded now (after a load and a resize); none outside survival.
    void CreateSurvivalHud();
    // Gives the window a copy of the window skin without frame.
    void ReskinSurvivalHud(const Ptr<CUIWindow>& window);
    Ptr<CUIWindow> GetSurvivalHud() const { return m_survivalHud; }
    // Releases the manager's survival HUD (the HUD calls it when its controller ends).
    void DropSurvivalHud() { m_survivalHud.Release(); }
    // QMenu.Survival_PointsAdded: a points notice for the survival HUD; nothing without one.
    void OnSurvivalPointsAdded(float points, const String& reason);
    // q_World.GetArea() answers an area.
    static bool IsAreaLoaded() { return !GetWorldArea().IsNull(); }

    // --- IEventListener: "eventViewportResized" rescales the skin's fonts and metrics to the screen height.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // The resize step: fonts and metrics for the screen height, floating messages, the survival HUD.
    void ApplyHudFonts();

    // 0 none, 1 loading screen started and the loading thread waiting, 2 loading thread released,
    // 3 level loaded and waiting for the player to dismiss the loading screen. Shared with the loading
    // thread: atomics, and written under the loading lock where a change goes with others.
    std::atomic<int32_t> m_loadingState{0};
    // 0 none, 1 map, 2 saved game, 3 saved game (normal save), 4 loading screen only, 5 restart.
    std::atomic<int32_t> m_loadingScreenKind{0};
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
    // The script call `method` (a fixed script name) on the menu-stack object; null result without the object.
    ScriptObject CallStack(const SCRawObject& method) const;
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

    // --- Loading screen (GameMenuLoading.cpp, GameMenuVideo.cpp).
    class CLoadingThread;
    // The loading thread's body.
    void RunLoadingThread();
    // The map or saved-game script steps; false when a kill request ended them.
    void RunLoadingSteps(bool map);
    // One script call on the loading thread; false (not made) once a kill was requested.
    bool CallLoadingFunction(const ScriptObject& object, const char* name, ScriptObject* result);
    void LoadingSleep(uint32_t milliseconds) const;
    // The main thread's half of the step handshake (loading lock held).
    void AdvanceLoadStep();
    // Eases the shown progress towards the target (loading lock held).
    void EaseProgress(float dt);
    // The random looping loading video; "bg" and "bg_picture" shown when it cannot be played.
    bool PlayRandomLoadingVideo();
    // The script video and the fade-out of the loading scene (closed-flag path of UpdateLoadingScreen).
    void UpdateVideoAndFade(float dt);
    void SetLoadingChildVisible(const char* child, bool visible);
    void DrawLoadingScene(float alpha);
    // Root placement from the viewport.
    void PlaceLoadingScene();
    void JoinLoadingThread();
    // Asks the loading thread to end at its next check and waits for it up to the kill wait; false when it did not
    // end (it is then left running).
    bool EndLoadingThread();

    AnimatixObjectPtr m_loadingScene;
    float m_sceneFadeLeft = 0.0f;
    CAnimatixPlayInfo m_sceneRoot;
    int64_t m_lastLoadingTickCounter = 0;
    float m_sceneTime = 0.0f;
    // Guards the state and step words' changes, the progress values, the tick counter, the thread pointer
    // and the finished flag. Recursive: natives called by the main thread's scripts under it may take it.
    mutable CLowLevelMutex* m_loadingLock = nullptr;
    float m_progressShown = 0.0f;
    float m_progressBase = 0.0f;
    float m_progressTarget = 0.0f;
    CLoadingThread* m_loadingThread = nullptr;
    std::atomic<bool> m_loadingFinished{true};
    // The in-game flag: no loading screen is up.
    std::atomic<bool> m_loadingClosed{true};
    std::atomic<bool> m_loadingStopRequest{false};
    // Set by KillLoadingThread; the thread checks it before each script call and between passes.
    std::atomic<bool> m_loadingKillRequest{false};
    // The saved game's step function that failed, for the main thread to report.
    std::atomic<const char*> m_loadingFailure{nullptr};
    int32_t m_mostPendingJobs = 0;
    int32_t m_videoMode = 0;
    String m_loadingVideoName;
    std::atomic<int32_t> m_loadStep{0};
    float m_postLoadCountdown = 0.0f;
    int32_t m_videoAgentId = -1;
    float m_videoSkipDelay = 0.0f;
    int32_t m_videoOverlay = -1;
    uint32_t m_killWaitMs = 5000;

    // --- HUD (GameMenuHudMessages.cpp, GameMenuBriefings.cpp, GameMenuHudFonts.cpp).
    void UpdateBriefings();
    void UpdateFloatingMessages();
    // The first layout of a floating message in its box of width w and height h.
    void LayoutFloatingMessage(CFloatingMessage& message, float w, float h);
    void UpdateAchievementNotices();
    void UpdateMessageLines();
    // Slot 0 takes the oldest queued line and starts typing it.
    void TakeQueuedLine();
    void StartMessageScroll();
    CGameMenuHudState m_hud;
    Ptr<CUIWindow> m_survivalHud;

    // --- Per-frame upkeep (GameMenuUpkeep.cpp).
    float m_jitterTimer = 0.0f;
    float m_jitterInterval = 0.0f;
    float m_jitterPrevious[2] = {0.0f, 0.0f};
    float m_jitterNext[2] = {0.0f, 0.0f};
};

CGameMenuManager& GetGameMenuManager();

// A video name from the scripts stays under the data folder: no absolute path, no drive, no "..".
bool IsSafeVideoName(const String& name);

// The string constants of the menus: the target of an entry that goes back, and the event that has a page
// focus the item named by the pending menu name again.
extern const String g_strMenuBack;
extern const String g_strEventNameFocusPrevious;
