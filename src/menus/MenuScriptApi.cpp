// The script functions of QMenu that reach the menu manager, and the registration of their API rows.
#include "menus/MenuScriptApi.h"

#include "menus/GameMenuManager.h"
#include "menus/MenuWorldCalls.h"
#include "script/bind/ScriptApiRows.h"

int32_t g_queuedMainMenuMessage = -1;

namespace MenuScript {

bool Start(const char* menuId, int32_t parameter) {
    return GetGameMenuManager().StartMenu(parameter, String(menuId ? menuId : ""));
}

void QueueMainMenuMessage(int32_t message) { g_queuedMainMenuMessage = message; }

bool ShowAnimReady() { return GetGameMenuManager().CreateMenuWindow(); }

bool HideAnimReady() { return GetGameMenuManager().HideAnimReady(); }

void SetCurrentMenuWindowPosition(float x, float y) { GetGameMenuManager().SetCurrentMenuWindowPosition(x, y); }

void SetCurrentMenuWindowAnimatixSuffix(const char* suffix) {
    GetGameMenuManager().SetMenuAnimatixSuffix(String(suffix ? suffix : ""));
}

void SetCurrentMenuWindowFadeTimes(float fadeIn, float fadeOut) {
    GetGameMenuManager().SetMenuWindowFadeTimes(fadeIn, fadeOut);
}

void SetCurrentMenuWindowAnimatixReverseOnDestroy(bool reverse) {
    GetGameMenuManager().SetMenuWindowReverseOnDestroy(reverse);
}

void Reset(bool immediate) { GetGameMenuManager().CloseCurrentMenuWindow(immediate, true); }

bool Initialized() { return GetGameMenuManager().IsInitialized(); }

void LevelCompleted(int32_t parameter) { GetGameMenuManager().OnLevelCompleted(parameter); }

void BenchmarkCompleted(float a, float b, float c) { GetGameMenuManager().OnBenchmarkCompleted(a, b, c); }

void PauseFloatingMessage(int32_t id, bool paused) { GetGameMenuManager().PauseFloatingMessage(id, paused); }

float FloatingMessageTime(int32_t id) { return GetGameMenuManager().GetFloatingMessageTime(id); }

void RequestLoadMap() { GetGameMenuManager().RequestLoadMap(); }

void RequestLoadWorld(bool fromSavedGame) { GetGameMenuManager().RequestLoadWorld(fromSavedGame); }

void LoadingStart(bool pauseGame) { GetGameMenuManager().LoadingStart(pauseGame); }

float LoadingStop(bool) { return GetGameMenuManager().LoadingStop(); }

void LoadingTick(float progress) { GetGameMenuManager().LoadingTick(progress, -1.0f); }

void LoadingTickProgress(float progress, float target) { GetGameMenuManager().LoadingTick(progress, target); }

void SetLoadingVideo(const char* name) { GetGameMenuManager().SetLoadingVideoName(String(name ? name : "")); }

bool PlayVideo(const char* name, float skipDelay, bool endAtLastFrame, int32_t agentId) {
    return GetGameMenuManager().PlayVideo(skipDelay, endAtLastFrame, agentId, String(name ? name : ""));
}

void WorldDeletePendingEntities() { MenuWorldFlushDeletes(); }

}  // namespace MenuScript

namespace ScriptBind {

void VisitMenuApi(IScriptApiSink& sink) {
#include "script/bind/api/ApiMenu.inc"
}

}  // namespace ScriptBind

namespace MenuScriptApiLocal {
// The menu rows join the binding's table before any script starts.
struct CMenuApiRegistrar {
    CMenuApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitMenuApi); }
};
CMenuApiRegistrar g_menuApiRegistrar;
}  // namespace MenuScriptApiLocal
