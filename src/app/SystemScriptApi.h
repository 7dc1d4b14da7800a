// The script classes QSystem, QInput, Console and CVar: the application's script functions and their API rows.
#pragma once

// All are tables of statics over the application object, the input layer, the console and the console
// variables (CVar also has methods on the variable a script got with GetVar). Main thread only: scripts run
// there. The rows are in ApiSystem.inc, ApiInput.inc and ApiCVar.inc; this library registers them
// with the binding at static initialisation.

#include <cstdint>

#include "console/CVar.h"
#include "core/Vec.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptObject.h"

// The native types of the function tables (they have no objects).
struct QSystemFunctions {};
struct QInputFunctions {};
struct ConsoleFunctions {};

IQ_SCRIPT_CLASS(QSystemFunctions, "QSystem", ScriptBind::EScriptClass::QSystem, false);
IQ_SCRIPT_CLASS(QInputFunctions, "QInput", ScriptBind::EScriptClass::QInput, false);
IQ_SCRIPT_CLASS(ConsoleFunctions, "Console", ScriptBind::EScriptClass::Console, false);
IQ_SCRIPT_ENGINE_CLASS(CVar);

namespace ScriptBind {
class IScriptApiSink;
void VisitSystemApi(IScriptApiSink& sink);
void VisitInputApi(IScriptApiSink& sink);
void VisitCVarApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace SystemScript {

// The benchmark results text for the three rates, CR LF line ends.
String FormatBenchmarkResults(float average, float minimum, float maximum);

void SetPaused(bool paused);
bool IsPaused();
void SetInitScriptProgress(float progress);
void RegisterWorld(ScriptObject world);
bool IsRaining();
void SetShakeLevel(float level);
bool AllowAutoAim();
bool IsShutDown();
void UpdateUserActionTime();
bool IsBenchmarkMode();
void ShutdownBenchmarkMode(float average, float minimum, float maximum);
void SetBlockEvents(bool block);
void ClearEvents();
void SetBulletTime(float scale);
bool ReadUnicodeStringDatabase(const char* file);
float GetBulletTime();
float IsUsingUniLocalisation();

}  // namespace SystemScript

namespace InputScript {

bool GetButtonState(int32_t action);
Vec3 GetMousePosition();
void Reset();
void BlockPlayer(bool blocked);
bool IsMouseDown(int32_t button);
bool MovingForward();
void SetCursorLocked(bool locked);
bool Execute(const char* line);

}  // namespace InputScript

namespace CVarScript {

// The variable of the name, null when there is none.
CVar* GetVar(const char* name);
void ListenToCVar(const char* name, ScriptObject closure);

}  // namespace CVarScript
