// CMenuShellServices: what the menus ask of the application shell, which sits above them.
#pragma once

#include <cstdint>

#include "console/InputHooks.h"
#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"

class ICatchKey;
class IEventListener;

// Keys bound to a command: each entry's text is the key's name with its modifier prefix, as the binding
// commands write it, with the binding's flag.
using TMenuBoundKeys = TDynArray<CCommandBind, TaggedAllocator<MEMTAG_DYNARRAY>>;

// One row of the input's bindable action list as the keys page edits it; a section heading has an empty command.
struct CMenuBindAction {
    String command;
    String releaseCommand;  // empty for a one-shot action
    String label;           // localised
    String committedKey1;   // key names bound when the list was built
    String committedKey2;
    String editedKey1;  // what the page shows and edits
    String editedKey2;
    String defaultKey1;
    String defaultKey2;
};
using TMenuBindActions = TDynArray<CMenuBindAction, TaggedAllocator<MEMTAG_DYNARRAY>>;

// The shell installs these once at start-up. Until then (and in tests that install nothing) every request
// does nothing and every query answers its neutral value (0, false). Main thread only.
struct CMenuShellServices {
    // CSystem::Quit: asks the program to end (force skips the quit question).
    void (*quit)(bool force) = nullptr;
    // CSystem::SetPauseFlag / ClearPauseFlag: sets or clears pause reason bits, notifying a change.
    void (*setPauseFlag)(uint32_t bits) = nullptr;
    void (*clearPauseFlag)(uint32_t bits) = nullptr;
    uint32_t (*getPauseFlags)() = nullptr;
    // CSystem::SetLoadingFlag(true) and ClearLoadingFlags.
    void (*setLoadingFlag)(bool inProgress) = nullptr;
    void (*clearLoadingFlags)() = nullptr;
    // The program runs the benchmark (no profile is saved then).
    bool (*isBenchmarkMode)() = nullptr;
    // The event-block flag; unblocking discards the queued input.
    void (*setInputBlocked)(bool blocked) = nullptr;
    bool (*isInputBlocked)() = nullptr;
    // Throws the queued input away.
    void (*clearInputEvents)() = nullptr;
    // Background resource jobs still to do.
    int32_t (*getPendingResourceJobs)() = nullptr;
    // The frame timer: the real frame time, the real time, and the real time read on the counter now.
    float (*getRealFrameTime)() = nullptr;
    double (*getRealTime)() = nullptr;
    double (*getRealTimeNow)() = nullptr;
    double (*getLastInputTime)() = nullptr;
    void (*setLastInputTime)(double time) = nullptr;
    // The window: minimised, active.
    bool (*isWindowMinimised)() = nullptr;
    bool (*isWindowActive)() = nullptr;
    // The start-up state (5: main menu reached).
    int32_t (*getStartupState)() = nullptr;
    // The input layer's capture-wanted flag; setting it updates the mouse capture.
    bool (*isCaptureWanted)() = nullptr;
    void (*setCaptureWanted)(bool wanted) = nullptr;
    // Releases every held pad button.
    void (*releasePadButtons)() = nullptr;
    // The system object, the target of "eventPushMainMenu".
    IEventListener* (*getSystemListener)() = nullptr;
    // The game clock (seconds) and the game's frame time (0 while paused).
    double (*getGameTime)() = nullptr;
    float (*getGameFrameTime)() = nullptr;
    // The keys bound to a console command, in key-code order.
    TMenuBoundKeys (*getKeysBoundTo)(const String& command) = nullptr;
    // Hands the frame to the drawing thread (a frame drawn outside the frame tick).
    void (*endFrame)() = nullptr;
    // CSystem::RestartSound: the sound system again, with the current sound settings.
    void (*restartSound)() = nullptr;
    // The game pad is connected.
    bool (*isPadConnected)() = nullptr;
    // The input rebuilds its bindable action list from the bindings; `out` receives its rows.
    void (*buildBindActions)(TMenuBindActions& out) = nullptr;
    // CInputManager::BindKey: false when the key text is not recognised.
    bool (*bindKey)(bool flag, const String& keyText, const String& command) = nullptr;
    // The key-name table's name of a key code; empty when it has none.
    String (*getKeyName)(int32_t code) = nullptr;
    // The input's key catcher, offered key presses first.
    ICatchKey* (*getKeyCatcher)() = nullptr;
    void (*setKeyCatcher)(ICatchKey* catcher) = nullptr;
};

// Null restores the empty table. The table is copied.
void SetMenuShellServices(const CMenuShellServices* services);
// The installed table (every entry may be null).
const CMenuShellServices& GetMenuShellServices();
void MenuShellQuit(bool force);
void MenuShellSetPauseFlag(uint32_t bits);
void MenuShellClearPauseFlag(uint32_t bits);
uint32_t MenuShellGetPauseFlags();
bool MenuShellIsBenchmarkMode();
void MenuShellSetInputBlocked(bool blocked);
bool MenuShellIsInputBlocked();
void MenuShellClearInputEvents();
float MenuShellRealFrameTime();
double MenuShellRealTime();
void MenuShellSetLastInputTime(double time);
double MenuShellGameTime();
float MenuShellGameFrameTime();
// None without the input layer.
TMenuBoundKeys MenuShellGetKeysBoundTo(const String& command);
void MenuShellRestartSound();
bool MenuShellIsPadConnected();
// Nothing (empty, false) without the input layer.
TMenuBindActions MenuShellBuildBindActions();
bool MenuShellBindKey(bool flag, const String& keyText, const String& command);
String MenuShellGetKeyName(int32_t code);
ICatchKey* MenuShellGetKeyCatcher();
void MenuShellSetKeyCatcher(ICatchKey* catcher);
