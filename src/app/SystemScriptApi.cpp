// The script functions of QSystem, QInput, Console and CVar, and the registration of their API rows.
#include "app/SystemScriptApi.h"

#include <cmath>
#include <cstdio>

#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/KeyCodes.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "console/Console.h"
#include "core/FileSystem.h"
#include "render/RainSystem.h"
#include "script/bind/ScriptApiRows.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace SystemScript {

String FormatBenchmarkResults(float average, float minimum, float maximum) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "Korvane benchmark results:\r\nAverage FPS = %3.2f\r\nMin FPS = %3.2f\r\nMax FPS = %3.2f\r\n",
                  double(average), double(minimum), double(maximum));
    return String(text);
}

void SetPaused(bool paused) {
    // Only the script's own pause bit: a load or the start-up keeps the game paused.
    if (paused)
        GetSystem().SetPauseFlag(CSystem::PAUSE_MENU);
    else
        GetSystem().ClearPauseFlag(CSystem::PAUSE_MENU);
}

bool IsPaused() { return GetSystem().IsPaused(); }

void SetInitScriptProgress(float progress) { GetSystem().m_startupProgress = 0.05f + 0.7f * progress; }

void RegisterWorld(ScriptObject world) { SetRegisteredWorld(world); }

bool IsRaining() {
    // Asked at the current camera; without a world or camera nobody stands in the rain.
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    return camera != nullptr && GetRainSystem().IsRaining(camera->GetWorldPosition());
}

void SetShakeLevel(float level) { SetGamepadVibration(level, level); }

bool AllowAutoAim() { return QueryGamepadAutoAim(); }

bool IsShutDown() { return GetSystem().m_shutDown; }

void UpdateUserActionTime() {
    CSystem& system = GetSystem();
    system.m_lastInputTime = system.m_runningTime;
}

bool IsBenchmarkMode() { return GetSystem().m_benchmarkMode; }

void ShutdownBenchmarkMode(float average, float minimum, float maximum) {
    // A failed write is not reported: the run ends all the same.
    if (g_fileSystem)
        g_fileSystem->SaveTextFile("benchmark_results.txt", FormatBenchmarkResults(average, minimum, maximum));
    GetSystem().Quit(true);
}

void SetBlockEvents(bool block) { GetSystem().SetInputBlocked(block); }

void ClearEvents() { GetSystem().ClearInputEvents(); }

void SetBulletTime(float scale) {
    // A scale that is not a positive number would give the input an infinite reciprocal and stop (or
    // poison) the physics stepping: the previous scale stays.
    if (!std::isfinite(scale) || !(scale > 0.0f)) return;
    CSystem& system = GetSystem();
    system.m_bulletTime = scale;
    system.m_timeScale = scale;
    // The turn keys keep their real-time speed while game time slows.
    system.InputManager().m_lookSpeedScale = 1.0f / scale;
}

bool ReadUnicodeStringDatabase(const char* /*file*/) {
    // Localisation lives in the scripts' string table; there is nothing to read.
    return true;
}

float GetBulletTime() { return GetSystem().m_bulletTime; }

float IsUsingUniLocalisation() { return 0.0f; }

}  // namespace SystemScript

namespace InputScript {

bool GetButtonState(int32_t action) {
    // The action table has ACTION_COUNT records; other indices have no state.
    if (action < 0 || action >= ACTION_COUNT) return false;
    return GetSystem().InputManager().IsActionHeld(action);
}

Vec3 GetMousePosition() {
    const CInputManager& input = GetSystem().InputManager();
    return {input.m_cursorX, input.m_cursorY, 0.0f};
}

void Reset() { GetSystem().InputManager().ClearPlayerInput(); }

void BlockPlayer(bool blocked) { GetSystem().InputManager().SetPlayerBlocked(blocked); }

bool IsMouseDown(int32_t button) {
    const CInputManager& input = GetSystem().InputManager();
    if (button == 0) return input.IsKeyHeld(KEY_MOUSE_LEFT);
    if (button == 1) return input.IsKeyHeld(KEY_MOUSE_RIGHT);
    return false;
}

bool MovingForward() { return GetSystem().InputManager().m_movement.z < 0.0f; }

void SetCursorLocked(bool locked) { GetSystem().MouseCapture().SetMouseCaptured(locked); }

bool Execute(const char* line) {
    g_console.Execute(String(line ? line : ""));
    return true;
}

}  // namespace InputScript

namespace CVarScript {

CVar* GetVar(const char* name) { return CVar::FindOrNull(String(name ? name : "")); }

void ListenToCVar(const char* name, ScriptObject closure) { AddCVarListener(name ? name : "", closure); }

}  // namespace CVarScript

namespace ScriptBind {

void VisitSystemApi(IScriptApiSink& sink) {
#include "app/ApiSystem.inc"
}

void VisitInputApi(IScriptApiSink& sink) {
#include "app/ApiInput.inc"
}

void VisitCVarApi(IScriptApiSink& sink) {
#include "app/ApiCVar.inc"
}

}  // namespace ScriptBind

namespace SystemScriptApiLocal {
// The application's rows join the binding's table before any script starts.
struct CSystemApiRegistrar {
    CSystemApiRegistrar() {
        ScriptBind::AddScriptApiFamily(&ScriptBind::VisitCVarApi);
        ScriptBind::AddScriptApiFamily(&ScriptBind::VisitInputApi);
        ScriptBind::AddScriptApiFamily(&ScriptBind::VisitSystemApi);
    }
};
CSystemApiRegistrar g_systemApiRegistrar;
}  // namespace SystemScriptApiLocal
