// CSystem: the application object, its pause flags and frame timer, the window procedure and the input ring.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DynArray.h"
#include "core/EventManager.h"
#include "core/LowLevelMutex.h"
#include "core/String.h"
#include "platform/window/Platform.h"
#include "platform/window/WindowMessages.h"

// The one application object: built at static initialisation, alive until the process ends, reached by
// every module through GetSystem(). It holds the running, active and minimised flags, the start-up state,
// the pause flags that decide whether game time runs and the world updates, the frame timer, the input
// event ring that the window procedure fills and the frame tick drains, and a few switches that scripts
// and console commands set.
//
// Threads: main thread only, except the init thread, which writes the start-up progress, the init state and
// the initial job count (atomics) and asks for the frame timer to be put back to its start values, which the
// next timer step on the main thread does; the preloaded-texture list is guarded by its own lock.
//
// Tests build their own instance over their own platform (a headless one with a manual clock) and their
// own input manager, mouse capture and game pad.

class CTextureRes;
class CInputManager;
class CMouseCapture;
class CGamepad;
class CDebugPhysicsCollisions;
class CAnimatixObject;

// One queued input event. The ring holds them until the frame tick drains it.
struct CInputEvent {
    enum EType : int32_t { NONE = 0, KEY = 1, CHARACTER = 2, MOUSE_MOVE = 3 };

    int32_t type = NONE;
    int32_t code = 0;   // key: key code 0..255; character: its code; mouse move: x
    int32_t value = 0;  // key: 1 pressed, 0 released; mouse move: y
    int32_t extra = 0;  // key: the virtual key that caused it (0 wheel and double click, -1 the pad)
};

class CSystem : public IEventListener {
public:
    // Pause reasons in the low word; start-up or load state in the high word.
    enum EPauseFlag : uint32_t {
        PAUSE_MENU = 0x0001,             // a menu is open or the game is paused
        PAUSE_DEBUG = 0x0002,            // the "pause_debug" command
        PAUSE_LOADING = 0x10000,         // start-up or level load in progress
        PAUSE_LOAD_REQUESTED = 0x20000,  // the tick turns it into PAUSE_LOADING
        PAUSE_LOW_WORD = 0x0000FFFF,
        PAUSE_HIGH_WORD = 0xFFFF0000,
    };

    static constexpr uint32_t kInputRingSize = 1024;

    // Whom a CSystem works with; a null member means the global one.
    struct SServices {
        iq::window::IPlatform* platform = nullptr;
        CInputManager* inputManager = nullptr;
        CMouseCapture* mouseCapture = nullptr;
        CGamepad* gamepad = nullptr;
    };

    CSystem();
    explicit CSystem(const SServices& services);
    ~CSystem() override;
    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

    // Switches to the platform the program entry chose, re-reading the counter and its frequency.
    void AttachPlatform(iq::window::IPlatform* platform);

    // --- pause flags (SystemPause.cpp)
    // Sets the bits when not all of them are set, then notifies.
    void SetPauseFlag(uint32_t bits);
    // Clears the given bits of the low word only, when any of them is set, then notifies.
    void ClearPauseFlag(uint32_t bits);
    // true: sets PAUSE_LOADING when it is not set; false: requests a load (PAUSE_LOAD_REQUESTED) when no
    // high-word bit is set. Otherwise nothing.
    void SetLoadingFlag(bool inProgress);
    // Clears the high word; notifies only once the script host has taken in its scripts.
    void ClearLoadingFlags();
    // Reacts to a change from `oldFlags` to the current flags: the sound's pause ducking and the scripts'
    // "SetPaused" on a paused change, the environment's pause look on a gameplay-pause change.
    void OnPauseFlagsChanged(uint32_t oldFlags);
    bool IsPaused() const { return m_pauseFlags != 0; }
    // Paused for any reason but the debug pause.
    bool IsGameplayPaused() const { return (m_pauseFlags & ~uint32_t(PAUSE_DEBUG)) != 0; }

    // --- frame timer (SystemPause.cpp)
    // One step: the real frame time from the counter; the game frame time scaled, clamped to 0.1 s and 0
    // while paused; both times accumulated.
    void UpdateFrameTimer();

    // --- activation and lifetime (System.cpp)
    // Releases the preloaded textures once all of them are ready; true then (also for an empty list).
    bool ReleasePreloadsWhenReady();
    // The window's activation changed: autopause of the music and gui sounds, the capture follows.
    void OnActivate(bool activated, bool minimised);
    // Asks the program to end. Unless forced: offers the quit question while a level is loaded, and refuses
    // during a level load or a save. Saves the profile once the start-up is complete, then clears the
    // running flag. (Shutdown.cpp)
    void Quit(bool force);
    // Tears every subsystem down once, in order; further calls do nothing. (Shutdown.cpp)
    void Shutdown();
    // Rebuilds the sound engine when one exists. (Shutdown.cpp)
    void RestartSound();
    // One frame of the main loop. (Tick.cpp)
    void Tick();

    // --- window procedure and pump (SystemWindowProc.cpp)
    // Handles one window message; true when it was taken without the default processing.
    bool WindowProc(const iq::window::SPlatformMessage& message);
    // Runs every pending message through the window procedure; a Quit message asks to quit instead.
    void PumpMessages();

    // --- input ring (SystemInputRing.cpp)
    // Appends one event, dropping the oldest when the ring is full; key events with a code outside 0..255
    // are dropped. A left-button press may append a double click after it.
    void PushInputEvent(int32_t type, int32_t code, int32_t value, int32_t extra);
    // Takes the oldest event out; when none is queued, pumps once and tries again; a zero event when empty.
    CInputEvent FetchInputEvent();
    // Throws queued input away: the read count catches up and the current or next drain discards.
    void ClearInputEvents();
    // Stores the flag; unblocking also clears the queued input.
    void SetInputBlocked(bool blocked);
    uint32_t QueuedInputEventCount() const { return m_writeCount - m_readCount; }

    // --- per-frame input (InputDispatch.cpp)
    // Drains the ring once: keys to DispatchKeyEvent, characters to the console then the UI, mouse moves to
    // DispatchMouseMove. Works out first whether the player is active (the input hold counter).
    void ProcessInputEvents();
    // Routes one key event: the loading screen, a playing video, a key catcher, the key state and its
    // release command, the console, the UI, the 2D animations, then the bindings of a fresh press.
    // The game pad calls it with extra -1.
    void DispatchKeyEvent(CInputManager& input, int32_t code, bool down, int32_t extra);
    // Routes one mouse move: mouse look while captured (holding the right button captures), else the
    // cursor position to the console, the UI and the 2D animations.
    void DispatchMouseMove(CInputManager& input, float x, float y);
    // The step after the drain: the pad's frame, releases that never arrived, key repeat, the look, the
    // movement vector and the hand-over to the player's movement behaviour.
    void UpdateInputFrame();
    // --- start-up (Startup.cpp) and its state machine (InitThread.cpp)
    // Brings the program from its entry to the main loop: every service in order, the init thread, then
    // the wait with the loading menu until the init thread has finished. Main thread, once.
    void Startup();
    // The start-up's wait: input held back; the loading menu drawn, input, the timer step and the end of
    // frame about every 10 ms until the init state reaches 1.
    void WaitForInitThread();
    // Moves the loading menu's "progress" item forward to the start-up progress; never back.
    void UpdateLoadingProgress(CAnimatixObject* root);
    // The init thread's work: draw builders, world, scripts, profile, camera, UI, menus, option lists.
    void InitializeOnThread();
    // The frame tick's start-up step: from state 1 or 2 to 3 once everything is ready, then the
    // finalisation event.
    void UpdateInitState();
    // Start-up's end, on "eventSystemInitFinalize": state 4, the loading menu and videos stopped, the
    // main menu, the benchmark or "autoexec.cfg" scheduled.
    void FinalizeInit();
    // The start-up's events; false for any other name.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // Waits for the init thread's end and deletes its object, when it still exists.
    void JoinInitThread();
    // Hands the frame over to the renderer with this object's frame times; nothing without a device, as a
    // start-up whose device could not be made still runs its frames. (System.cpp)
    void HandOverFrame() const;

    iq::window::IPlatform& Platform() const;
    CInputManager& InputManager() const;
    CMouseCapture& MouseCapture() const;
    CGamepad& Gamepad() const;

    // --- the object's fields; other Parts of the shell and the script functions read and write them.
    bool m_windowCreated = false;  // between the window's Create and Destroy messages
    uintptr_t m_windowIcon = 0;
    uintptr_t m_arrowCursorBitmaps[3] = {};
    class CSystemInitThread;
    CSystemInitThread* m_initThread = nullptr;
    std::atomic<int32_t> m_initState{0};
    int32_t m_loadingMenu = -1;
    bool m_loadingMenuDrawn = false;
    TDynArray<CTextureRes*> m_preloadedTextures;
    CLowLevelMutex* m_preloadLock = nullptr;
    std::atomic<float> m_startupProgress{0.0f};
    std::atomic<int32_t> m_initialJobCount{-1};
    uint32_t m_pauseFlags = 0;
    bool m_active = false;
    bool m_minimised = false;
    bool m_running = false;
    bool m_startupFailed = false;  // start-up stopped early (no graphics device): nothing runs
    int32_t m_exitCode = 0;        // the process's exit code once the main loop ends; non-zero for a failed run

    int64_t m_counterFrequency = 1;
    int64_t m_lastCounter = 0;
    double m_gameTime = 0.0;     // seconds
    double m_runningTime = 0.0;  // seconds of real time; the system time of stamps and event delays
    float m_gameFrameTime = 0.0f;
    float m_previousGameFrameTime = 0.0f;
    float m_realFrameTime = 0.0f;
    float m_timeScale = 1.0f;

    const char* m_commandLine = nullptr;
    uint8_t m_keyDown[256] = {};  // by virtual key: a press was queued and its release not yet
    // By key code: pressed while the loading screen waits for a key. Only such a key's release goes on, so the
    // key that started a load (F9, Return on the console line) cannot skip the prompt when it is let go.
    uint8_t m_keyPressedAtPrompt[256] = {};
    bool m_keysPressedAtPrompt = false;
    bool m_mouseButtonsSwapped = false;
    bool m_shutDown = false;
    bool m_benchmarkMode = false;
    double m_lastClickTime = 0.0;
    float m_lastClickX = -999.0f;
    float m_lastClickY = -999.0f;
    iq::window::PlatformCursor m_gameCursor = 0;
    String m_versionLabel;

    CInputEvent m_eventRing[kInputRingSize];
    // Unsigned and compared by difference, so they may wrap.
    uint32_t m_writeCount = 0;
    uint32_t m_readCount = 0;
    bool m_discardEvents = false;
    uint32_t m_frameCounter = 0;
    double m_lastInputTime = 0.0;
    bool m_inputBlocked = false;
    float m_bulletTime = 1.0f;
    CDebugPhysicsCollisions* m_physicsCollisions = nullptr;
    // Set by the init thread: the next timer step on the main thread puts the frame timer back to its start.
    std::atomic<bool> m_frameTimerResetRequested{false};
    // The first "eventPushMainMenu" has been handled (the game has one system object: once per process).
    bool m_mainMenuEventSeen = false;

private:
    void PushToRing(int32_t type, int32_t code, int32_t value, int32_t extra);

    SServices m_services;
};

// The application object.
CSystem& GetSystem();
// The per-frame input step of the application object (CSystem::UpdateInputFrame).
void UpdateInputFrame();

// Background jobs of the asynchronous I/O thread still to do: the queued ones, plus 1 while it works.
int32_t GetPendingAsyncJobCount();
// True while the video player has a video open that has not finished.
bool IsVideoPlaying();
// The script world object's "GetArea"(): true when it answers a non-null value (a level area is loaded).
bool ScriptWorldHasArea();

// The file-data converters of the resource types: the text without its enclosing quotes names the
// resource (a text shorter than two characters gives the empty name); the destination receives it.
void ResolveTextureFieldValue(void* destination, const char* text);
void ResolveShaderFieldValue(void* destination, const char* text);
