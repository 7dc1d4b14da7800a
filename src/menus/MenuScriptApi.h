// The script class QMenu: the menu functions the scripts call, and the main menu's queued message.
#pragma once

// QMenu is a table of statics over the game menu manager, HUD messages and briefings included; the current
// achievement and the survival points wait for their HUD pages. Main thread only, but for LoadingTick and
// LoadingTickProgress, which the loading scripts call on the loading thread.

#include <cstdint>

#include "script/bind/ScriptBindTypes.h"

// The native type of the QMenu function table (it has no objects).
struct QMenuFunctions {};

IQ_SCRIPT_CLASS(QMenuFunctions, "QMenu", ScriptBind::EScriptClass::QMenu, false);

// The message number the scripts queued for the main menu page; -1 when none.
extern int32_t g_queuedMainMenuMessage;

namespace ScriptBind {
class IScriptApiSink;
// The menu rows (ApiMenu.inc); registered with the binding at static initialisation.
void VisitMenuApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace MenuScript {

bool Start(const char* menuId, int32_t parameter);
void QueueMainMenuMessage(int32_t message);
bool ShowAnimReady();
bool HideAnimReady();
void SetCurrentMenuWindowPosition(float x, float y);
void SetCurrentMenuWindowAnimatixSuffix(const char* suffix);
void SetCurrentMenuWindowFadeTimes(float fadeIn, float fadeOut);
void SetCurrentMenuWindowAnimatixReverseOnDestroy(bool reverse);
void Reset(bool immediate);
bool Initialized();
void LevelCompleted(int32_t parameter);
void BenchmarkCompleted(float a, float b, float c);
void PauseFloatingMessage(int32_t id, bool paused);
float FloatingMessageTime(int32_t id);
void RequestLoadMap();
void RequestLoadWorld(bool fromSavedGame);
void LoadingStart(bool pauseGame);
float LoadingStop(bool unused);
void LoadingTick(float progress);
void LoadingTickProgress(float progress, float target);
void SetLoadingVideo(const char* name);
bool PlayVideo(const char* name, float skipDelay, bool endAtLastFrame, int32_t agentId);
void WorldDeletePendingEntities();

}  // namespace MenuScript
