// The shell services of the game menus, over the system object.
#include "app/MenuShellInstall.h"

#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "menus/MenuShellServices.h"

namespace MenuShellInstallLocal {

// These functions adapt the menu services to the shell: each passes its call on to the system
// object, its mouse capture or pad, the input manager or the job counter. They keep no state of
// their own and look the global object up again at each call. InstallMenuShellServices collects
// their addresses in a table and hands it to the menus; FillMenuInputServices fills the pad and
// key binding part, so that part can also be used alone.
void Quit(bool force) { GetSystem().Quit(force); }
void SetPauseFlag(uint32_t bits) { GetSystem().SetPauseFlag(bits); }
void ClearPauseFlag(uint32_t bits) { GetSystem().ClearPauseFlag(bits); }
uint32_t GetPauseFlags() { return GetSystem().m_pauseFlags; }
void SetLoadingFlag(bool inProgress) { GetSystem().SetLoadingFlag(inProgress); }
void ClearLoadingFlags() { GetSystem().ClearLoadingFlags(); }
bool IsBenchmarkMode() { return GetSystem().m_benchmarkMode; }
void SetInputBlocked(bool blocked) { GetSystem().SetInputBlocked(blocked); }
bool IsInputBlocked() { return GetSystem().m_inputBlocked; }
void ClearInputEvents() { GetSystem().ClearInputEvents(); }
int32_t GetPendingResourceJobs() { return GetPendingAsyncJobCount(); }
float RealFrameTime() { return GetSystem().m_realFrameTime; }
double GetRealTime() { return GetSystem().m_runningTime; }
// m_runningTime belongs to the counter reading in m_lastCounter, so the ticks since then are added
// as seconds. With a running time of 12.5, 30000 ticks passed and a frequency of 10000000 the
// result is 12.503. Both operands are converted to double first, as an integer division would drop
// the fraction. Nothing is written back, so asking does not advance the clock.
double GetRealTimeNow() {
    CSystem& system = GetSystem();
    const int64_t now = system.Platform().PerformanceCounter();
    return system.m_runningTime + double(now - system.m_lastCounter) / double(system.m_counterFrequency);
}
double GetLastInputTime() { return GetSystem().m_lastInputTime; }
void SetLastInputTime(double time) { GetSystem().m_lastInputTime = time; }
bool IsWindowMinimised() { return GetSystem().m_minimised; }
bool IsWindowActive() { return GetSystem().m_active; }
int32_t GetStartupState() { return GetSystem().m_initState.load(); }
// The menus free the cursor and play takes it back: the mouse-look state. The window's own hold on the cursor
// (m_captureWanted) stays with activation, or the free cursor would not move in the menus.
bool IsCaptureWanted() { return GetSystem().MouseCapture().m_captured; }
// The flag must change first, since UpdateMouseCapture acts on it. Unlike SetMouseCaptured this
// also updates when the value is unchanged, so a repeated true centres and clips the cursor again.
void SetCaptureWanted(bool wanted) {
    GetSystem().MouseCapture().m_captured = wanted;
    UpdateMouseCapture();
}
void ReleasePadButtons() { GetSystem().Gamepad().ReleaseAll(); }
IEventListener* GetSystemListener() { return &GetSystem(); }
void EndFrame() { GetSystem().HandOverFrame(); }
double GetGameTime() { return GetSystem().m_gameTime; }
float GetGameFrameTime() { return GetSystem().m_gameFrameTime; }
TMenuBoundKeys GetKeysBoundTo(const String& command) { return GetInputManager().GetKeysBoundTo(command); }
void RestartSound() { GetSystem().RestartSound(); }
bool IsPadConnected() { return GetSystem().Gamepad().m_connected; }
// Appends to the list and does not empty it, so a list that already holds the actions would get
// them twice.
void BuildBindActions(TMenuBindActions& out) {
    CInputManager& input = GetInputManager();
    // The list is rebuilt before it is read, so the entries follow the present bindings.
    input.BuildActionList();
    for (const CInputManager::CActionEntry& entry : input.GetActionList()) {
        // The values go in by position: the commands, the label, then the applied, shown and
        // default key pairs. The order must match the fields of CMenuBindAction.
        out.Add(CMenuBindAction{entry.pressCommand, entry.releaseCommand, entry.label, entry.appliedKey1,
                                entry.appliedKey2, entry.shownKey1, entry.shownKey2, entry.defaultKey1,
                                entry.defaultKey2});
    }
}
bool BindKey(bool flag, const String& keyText, const String& command) {
    return GetInputManager().BindKey(flag, keyText, command);
}
// The range is tested before the key state is read; -1 or KEY_CODE_COUNT itself gives an empty
// string.
String GetKeyName(int32_t code) {
    return code >= 0 && code < KEY_CODE_COUNT ? GetInputManager().GetKeyState(code).name : String();
}
ICatchKey* GetKeyCatcher() { return GetInputManager().m_keyCatcher; }
// There is a single catcher slot, so a new catcher replaces the one before it. Whoever wants to
// put that one back must read it first.
void SetKeyCatcher(ICatchKey* catcher) { GetInputManager().m_keyCatcher = catcher; }

}  // namespace MenuShellInstallLocal

void InstallMenuShellServices() {
    using namespace MenuShellInstallLocal;
    CMenuShellServices services;
    services.quit = &Quit;
    services.setPauseFlag = &SetPauseFlag;
    services.clearPauseFlag = &ClearPauseFlag;
    services.getPauseFlags = &GetPauseFlags;
    services.setLoadingFlag = &SetLoadingFlag;
    services.clearLoadingFlags = &ClearLoadingFlags;
    services.isBenchmarkMode = &IsBenchmarkMode;
    services.setInputBlocked = &SetInputBlocked;
    services.isInputBlocked = &IsInputBlocked;
    services.clearInputEvents = &ClearInputEvents;
    services.getPendingResourceJobs = &GetPendingResourceJobs;
    services.getRealFrameTime = &RealFrameTime;
    services.getRealTime = &GetRealTime;
    services.getRealTimeNow = &GetRealTimeNow;
    services.getLastInputTime = &GetLastInputTime;
    services.setLastInputTime = &SetLastInputTime;
    services.isWindowMinimised = &IsWindowMinimised;
    services.isWindowActive = &IsWindowActive;
    services.getStartupState = &GetStartupState;
    services.isCaptureWanted = &IsCaptureWanted;
    services.setCaptureWanted = &SetCaptureWanted;
    services.releasePadButtons = &ReleasePadButtons;
    services.getSystemListener = &GetSystemListener;
    services.endFrame = &EndFrame;
    services.getGameTime = &GetGameTime;
    services.getGameFrameTime = &GetGameFrameTime;
    services.getKeysBoundTo = &GetKeysBoundTo;
    services.restartSound = &RestartSound;
    // This has to come before the table is handed over, so that the input entries are in it too.
    FillMenuInputServices(services);
    SetMenuShellServices(&services);
}

// Writes the pad and key entries and leaves the others as they were. The caller still has to pass
// the table to SetMenuShellServices.
void FillMenuInputServices(CMenuShellServices& services) {
    using namespace MenuShellInstallLocal;
    services.isPadConnected = &IsPadConnected;
    services.buildBindActions = &BuildBindActions;
    services.bindKey = &BindKey;
    services.getKeyName = &GetKeyName;
    services.getKeyCatcher = &GetKeyCatcher;
    services.setKeyCatcher = &SetKeyCatcher;
}
