// The script functions of QMenu that reach the menu manager, and the registration of their API rows.
#include "menus/MenuScriptApi.h"

#include "menus/GameMenuManager.h"
#include "script/bind/ScriptApiRows.h"
#include "script/host/ScriptCall.h"
#include "world/World.h"

// Holds one message number, -1 until a script queues one. It has global scope so that code outside
// MenuScript can reach it.
int32_t g_queuedMainMenuMessage = -1;

namespace MenuScript {

// The manager takes the parameter first. A null id from a script becomes an empty string.
bool Start(const char* menuId, int32_t parameter) {
    return GetGameMenuManager().StartMenu(parameter, String(menuId ? menuId : ""));
}

// A second call before the message is read replaces the first; there is no list.
void QueueMainMenuMessage(int32_t message) { g_queuedMainMenuMessage = message; }

// Creates the menu window and hands the manager's result back to the script.
bool ShowAnimReady() { return GetGameMenuManager().CreateMenuWindow(); }

bool HideAnimReady() { return GetGameMenuManager().HideAnimReady(); }

void SetCurrentMenuWindowPosition(float x, float y) { GetGameMenuManager().SetCurrentMenuWindowPosition(x, y); }

void SetCurrentMenuWindowAnimatixSuffix(const char* suffix) {
    // A null suffix is passed on as an empty one.
    GetGameMenuManager().SetMenuAnimatixSuffix(String(suffix ? suffix : ""));
}

void SetCurrentMenuWindowFadeTimes(float fadeIn, float fadeOut) {
    GetGameMenuManager().SetMenuWindowFadeTimes(fadeIn, fadeOut);
}

void SetCurrentMenuWindowAnimatixReverseOnDestroy(bool reverse) {
    GetGameMenuManager().SetMenuWindowReverseOnDestroy(reverse);
}

// Scripts choose only whether the close is immediate; the second argument is fixed at true.
void Reset(bool immediate) { GetGameMenuManager().CloseCurrentMenuWindow(immediate, true); }

bool Initialized() { return GetGameMenuManager().IsInitialized(); }

void LevelCompleted(int32_t parameter) { GetGameMenuManager().OnLevelCompleted(parameter); }

void BenchmarkCompleted(float a, float b, float c) { GetGameMenuManager().OnBenchmarkCompleted(a, b, c); }

void PauseFloatingMessage(int32_t id, bool paused) { GetGameMenuManager().PauseFloatingMessage(id, paused); }

float FloatingMessageTime(int32_t id) { return GetGameMenuManager().GetFloatingMessageTime(id); }

namespace {
// Turns a null script string into an empty one, so the functions below need no null checks of
// their own.
String Str(const char* text) { return String(text ? text : ""); }
}  // namespace

bool PlayVideo(const char* name, float skipDelay, bool endAtLastFrame, int32_t agentId) {
    // The script's argument order differs from the manager's. False comes back when the name is
    // refused or the player cannot start.
    return GetGameMenuManager().PlayVideo(skipDelay, endAtLastFrame, agentId, Str(name));
}
// Scripts pass a key; the manager receives the localised text.
void AddHint(const char* key, int32_t agentId) { GetGameMenuManager().AddHint(agentId, Localize(Str(key))); }
void AddMessage(const char* key, int32_t agentId) {
    // The first argument is fixed at 0 and the last string is left empty, as scripts have no say
    // in either.
    GetGameMenuManager().AddMessage(0, agentId, Localize(Str(key)), String());
}
void ObjectiveAdded(const char* key, const char* status) {
    // Only the key is localised; the status reaches the manager as the script wrote it.
    GetGameMenuManager().OnObjectiveAdded(Localize(Str(key)), Str(status));
}
void ObjectiveChanged(const char* key, const char* status) {
    GetGameMenuManager().OnObjectiveChanged(Localize(Str(key)), Str(status));
}
// The key is looked up and nothing further happens.
void ObjectiveRemoved(const char* key, const char* /*status*/) { (void)Localize(Str(key)); }
// A first argument that is not a bool counts as false.
void SetCurrentAchievement(ScriptBind::SScriptLooseBool unlocked, ScriptObject achievement, float delay) {
    GetGameMenuManager().SetCurrentAchievement(unlocked, achievement, delay);
}
void ClearCurrentAchievement(float delay) { GetGameMenuManager().ClearCurrentAchievement(delay); }
void SecretFound() { GetGameMenuManager().OnSecretFound(); }
// The level number is accepted from the script but not used.
void LevelUp(int32_t /*level*/) { GetGameMenuManager().OnLevelUp(); }
// The manager localises the name key itself.
void AchievementUnlocked(const char* achievementId, const char* nameKey, int32_t tier, bool silent) {
    GetGameMenuManager().OnAchievementUnlocked(tier, silent, Str(achievementId), Str(nameKey));
}
// Does nothing, yet keeps the call valid for scripts.
void AchievementLocked(const char* /*achievementId*/) {}
int32_t CreateFloatingMessage(const char* key, int32_t animatixHandle) {
    // Passes both the raw key and its localised text. AddBriefing below does the same and leaves
    // the portrait name untranslated.
    return GetGameMenuManager().CreateFloatingMessage(animatixHandle, Str(key), Localize(Str(key)));
}
void AddBriefing(const char* key, const char* portrait, bool isHint, int32_t agentId) {
    GetGameMenuManager().AddBriefing(isHint, agentId, Str(key), Localize(Str(key)), Str(portrait));
}
void ClearMessages() { GetGameMenuManager().ClearMessages(true); }
void RequestLoadMap() { GetGameMenuManager().RequestLoadMap(); }
void RequestLoadWorld(bool fromSavedGame) { GetGameMenuManager().RequestLoadWorld(fromSavedGame); }
void LoadingStart(bool pauseGame) { GetGameMenuManager().LoadingStart(pauseGame); }
// Passes -1 as the target where the script gives none; LoadingTickProgress supplies a real one.
void LoadingTick(float progress) { GetGameMenuManager().LoadingTick(progress, -1.0f); }
void LoadingTickProgress(float progress, float target) { GetGameMenuManager().LoadingTick(progress, target); }
void SetLoadingVideo(const char* name) { GetGameMenuManager().SetLoadingVideoName(Str(name)); }
// The argument is ignored; the script gets the manager's float result.
float LoadingStop(bool /*ignored*/) { return GetGameMenuManager().LoadingStop(); }
void SurvivalPointsAdded(float points, const char* text) {
    // The text goes on unlocalised, unlike the hint and objective keys above.
    GetGameMenuManager().OnSurvivalPointsAdded(points, Str(text));
}
void WorldDeletePendingEntities() {
    // There may be no world when a script calls this; the call then has no effect.
    if (g_world) {
        g_world->FlushDeletes();
    }
}

}  // namespace MenuScript

namespace ScriptBind {

// The included rows form this function's body, so they can use sink and whatever is declared above
// this point. A row naming a function needs its declaration visible here.
void VisitMenuApi(IScriptApiSink& sink) {
#include "menus/ApiMenu.inc"
}

}  // namespace ScriptBind

namespace MenuScriptApiLocal {
// The menu rows join the binding's table before any script starts.
struct CMenuApiRegistrar {
    // Hands over only the visitor's address; no row is visited here. It runs during static
    // initialisation, whose order across source files is not fixed, so registration must not rely
    // on globals built elsewhere.
    CMenuApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitMenuApi); }
};
// Exists for its constructor alone: without this object the menu rows would not be registered.
CMenuApiRegistrar g_menuApiRegistrar;
}  // namespace MenuScriptApiLocal
