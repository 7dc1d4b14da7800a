// The script functions of QMenu that reach the menu manager, and the registration of their API rows.
#include "menus/MenuScriptApi.h"

#include <cstdio>
#include <string>

#include "core/Placeholder.h"
#include "core/ShellTrace.h"
#include "menus/GameMenuManager.h"
#include "script/bind/ScriptApiRows.h"
#include "script/host/ScriptCall.h"
#include "world/World.h"

int32_t g_queuedMainMenuMessage = -1;

// The menu manager's HUD operations, until they are built: the same names and arguments as the operations that
// replace them. Each reports its call.
namespace MenuScriptPending {

std::string Text(const String& s) { return std::string("\"") + s.c_str() + "\""; }
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}
void Report(const char* callee, const std::string& args) { ShellTrace(callee, args.c_str()); }

void AddHint(const String& text, int32_t parameter) {
    IQ_PLACEHOLDER();
    Report("AddHint", Text(text) + " " + Number(parameter));
}
void AddMessage(int32_t kind, int32_t parameter, const String& text, const String& extra) {
    IQ_PLACEHOLDER();
    Report("AddMessage", Number(kind) + " " + Number(parameter) + " " + Text(text) + " " + Text(extra));
}
void OnObjectiveAdded(const String& text, const String& objective) {
    IQ_PLACEHOLDER();
    Report("OnObjectiveAdded", Text(text) + " " + Text(objective));
}
void OnObjectiveChanged(const String& text, const String& objective) {
    IQ_PLACEHOLDER();
    Report("OnObjectiveChanged", Text(text) + " " + Text(objective));
}
void SetCurrentAchievement(bool flag, const ScriptObject& data, float value) {
    IQ_PLACEHOLDER();
    (void)data;
    Report("SetCurrentAchievement", std::string(flag ? "true " : "false ") + Number(value));
}
void ClearCurrentAchievement(float value) {
    IQ_PLACEHOLDER();
    Report("ClearCurrentAchievement", Number(value));
}
void OnSecretFound() {
    IQ_PLACEHOLDER();
    Report("OnSecretFound", "");
}
void OnLevelUp(int32_t level) {
    IQ_PLACEHOLDER();
    Report("OnLevelUp", Number(level));
}
void OnAchievementUnlocked(const String& name, const String& text, int32_t parameter, bool flag) {
    IQ_PLACEHOLDER();
    Report("OnAchievementUnlocked", Text(name) + " " + Text(text) + " " + Number(parameter) + (flag ? " true" : " false"));
}
int32_t CreateFloatingMessage(const String& text, int32_t parameter) {
    IQ_PLACEHOLDER();
    Report("CreateFloatingMessage", Text(text) + " " + Number(parameter));
    return 0;
}
void AddBriefing(const String& text, const String& extra, bool flag, int32_t parameter) {
    IQ_PLACEHOLDER();
    Report("AddBriefing", Text(text) + " " + Text(extra) + (flag ? " true " : " false ") + Number(parameter));
}
void OnSurvivalPointsAdded(float points, const String& text) {
    IQ_PLACEHOLDER();
    Report("OnSurvivalPointsAdded", Number(points) + " " + Text(text));
}

}  // namespace MenuScriptPending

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

namespace {
String Str(const char* text) { return String(text ? text : ""); }
}  // namespace

bool PlayVideo(const char* name, float skipDelay, bool endAtLastFrame, int32_t agentId) {
    return GetGameMenuManager().PlayVideo(skipDelay, endAtLastFrame, agentId, Str(name));
}
void AddHint(const char* key, int32_t parameter) { MenuScriptPending::AddHint(Localize(Str(key)), parameter); }
void AddMessage(const char* key, int32_t parameter) {
    MenuScriptPending::AddMessage(0, parameter, Localize(Str(key)), String());
}
void ObjectiveAdded(const char* key, const char* objective) {
    MenuScriptPending::OnObjectiveAdded(Localize(Str(key)), Str(objective));
}
void ObjectiveChanged(const char* key, const char* objective) {
    MenuScriptPending::OnObjectiveChanged(Localize(Str(key)), Str(objective));
}
// The key is looked up and nothing further happens.
void ObjectiveRemoved(const char* key, const char* /*objective*/) { (void)Localize(Str(key)); }
void SetCurrentAchievement(bool flag, ScriptObject data, float value) {
    MenuScriptPending::SetCurrentAchievement(flag, data, value);
}
void ClearCurrentAchievement(float value) { MenuScriptPending::ClearCurrentAchievement(value); }
void SecretFound() { MenuScriptPending::OnSecretFound(); }
void LevelUp(int32_t level) { MenuScriptPending::OnLevelUp(level); }
// Achievement texts come ready to show: they are not localised here.
void AchievementUnlocked(const char* name, const char* text, int32_t parameter, bool flag) {
    MenuScriptPending::OnAchievementUnlocked(Str(name), Str(text), parameter, flag);
}
void AchievementLocked(const char* /*name*/) {}
int32_t CreateFloatingMessage(const char* key, int32_t parameter) {
    return MenuScriptPending::CreateFloatingMessage(Localize(Str(key)), parameter);
}
void AddBriefing(const char* key, const char* text, bool flag, int32_t parameter) {
    MenuScriptPending::AddBriefing(Localize(Str(key)), Str(text), flag, parameter);
}
void ClearMessages() { GetGameMenuManager().ClearMessages(true); }
void RequestLoadMap() { GetGameMenuManager().RequestLoadMap(); }
void RequestLoadWorld(bool fromSavedGame) { GetGameMenuManager().RequestLoadWorld(fromSavedGame); }
void LoadingStart(bool pauseGame) { GetGameMenuManager().LoadingStart(pauseGame); }
void LoadingTick(float progress) { GetGameMenuManager().LoadingTick(progress, -1.0f); }
void LoadingTickProgress(float progress, float target) { GetGameMenuManager().LoadingTick(progress, target); }
void SetLoadingVideo(const char* name) { GetGameMenuManager().SetLoadingVideoName(Str(name)); }
float LoadingStop(bool /*ignored*/) { return GetGameMenuManager().LoadingStop(); }
void SurvivalPointsAdded(float points, const char* text) { MenuScriptPending::OnSurvivalPointsAdded(points, Str(text)); }
void WorldDeletePendingEntities() {
    if (g_world) {
        g_world->FlushDeletes();
    }
}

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
