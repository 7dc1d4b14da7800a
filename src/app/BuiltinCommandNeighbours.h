// What the built-in console commands call in the game menu manager and the save system.
#pragma once

#include <cstdint>

#include "core/String.h"

// Each function stands for one operation of the menus or the saves, is named after it and reports the call to
// the shell's call trace (ShellTrace.h). The ones whose subsystem does not offer the operation yet answer
// neutrally (no statistics, no survival HUD, nothing to resume) or from the test steering below.
// Main thread only.

// --- Game menu manager
void MenuManagerShowMenu(const String& menuId, int32_t option);
// A dialog holds the front end (the menus open no page until it is answered).
bool MenuManagerDialogOpen();
void MenuManagerToggleLevelStatistics();
// The number of open menus.
int32_t MenuManagerGetMenuStackSize();
// The id of the topmost open menu; empty when none is open.
String MenuManagerGetTopMenuId();
// 0 while no level load runs.
int32_t MenuManagerGetLoadingThreadState();
bool MenuManagerHasSurvivalHud();
// The benchmark-run flag: set by "benchmark"; while it is set, "save" does nothing.
bool MenuManagerIsBenchmarkRun();
void MenuManagerSetBenchmarkRun(bool run);
// Calls "Clear"() on the scripts' menu-stack object.
void MenuManagerClearMenuStack();

// --- Save system
void SaveSystemLoad(const String& name, bool setDifficulty);
bool SaveSystemCanResumeGame();
void SaveSystemResumeGame();

// --- Renderer and script host
// Asks the frame state being filled for a video restart and ends the frame at once, so the renderer restarts
// the video mode and device (unless the device is lost). Without a device only the request is left.
void RendererRestartVideo();
// Runs a file of the scripts folder.
void ScriptHostDoScriptFile(const char* path);

