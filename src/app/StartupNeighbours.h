// The start-up's calls into other subsystems: the engine services it starts, the input, UI and menu steps.
#pragma once

#include "core/DynArray.h"
#include "core/String.h"
#include "platform/window/Platform.h"

class CSystem;

// Each function stands for one operation of another subsystem and is named after it: it reports the call to
// the shell's call trace, so the order of the start-up can be checked, then calls the operation itself.

// --- Input and UI
// The frame's input (ProcessInputEvents): the ring drained, the pad and key repeat, nothing taken while
// input is blocked.
void SystemProcessInputEvents(CSystem& system);
// The input manager's controls action list, binding the default keys of unbound actions.
void InputManagerBuildActionList();
// The UI forms manager's window skins, fonts and tables.
void UIFormsManagerInit();
// Picks the arrow cursor by the display height and shows it.
void UIFormsManagerLoadArrowCursor();
// Switches the forms manager on and remembers the system cursor, unless its cursor is already shown.
void UIFormsManagerShowCursor(iq::window::PlatformCursor systemCursor);
// The console's UI window.
void ConsoleCreateWindow();

// --- Engine services
void StartScriptSystem();
bool RunInitScript();
bool RunStartupScriptFile(const char* name);
// The compiled-shader cache of the folder.
void LoadShaderCache(const String& cacheFolder);
void StartupRegisterKeyNamesAndCommands();
void StartupConsoleInit();
void StartupLoadConfiguration();
// Rebuilds the index that resolves a resource named without extension to the file whose extension comes
// first in the list.
void IndexResourceFiles(const String& dataFolder, const TDynArray<String>& extensions);
// The renderer's start-up: device, video mode, window, render and I/O threads.
// False when no graphics device could be made.
bool RendererInit();
void RendererInitResources();
void StartupInitFonts();
void StartupInitAnimatixRendering();
// The draw builders' shader lists and geometry buffers: flares, lightning, decal buffer, primitives,
// particles, decals.
void InitDrawBuilders();
// Hands the frame over with the system's frame times; nothing without a device.
void RendererEndFrame(const CSystem& system);
void RendererClearTextureFades();
// Queues the video stop (render command 9) with the fade time.
void RendererRequestVideoStop(float fadeTime);
bool VideoPlayerPlay(bool hold, bool loop, const String& name);
void VideoPlayerUseSoundEngineOutput();
void StartupExecConfigFile(const String& fileName, bool echo = false);
void StartupExecuteString(const String& text);
// The script world object's "GetArea"(): true when it answers a non-null value (a level area is loaded).
bool ScriptWorldHasArea();
