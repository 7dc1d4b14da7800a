// The frame tick's, the shutdown's and the sound restart's calls into other subsystems.
#pragma once

#include <cstdint>

#include "platform/window/Platform.h"

// Sleeps on the platform, reported as "Sleep <milliseconds>".
void ShellSleep(iq::window::IPlatform& platform, uint32_t milliseconds);

// Each function stands for one operation of another subsystem, is named after it and reports the call to the
// shell's call trace, so the order of a frame or of the shutdown can be checked. The ones whose subsystem is
// still being built only report.

// --- Frame
void MenuManagerReleaseLoadingThread();
void MenuManagerUpdateLoadingScreen();
void MenuManagerUpdateHud();
void BudgetInfoBeginFrame();
void BudgetInfoDraw();
// The world camera's UpdateBounds, then the world's visibility from it (camera, then grid).
void WorldUpdateCameraVisibility();
void ShellEventManagerUpdate();
void SaveSystemUpdate();
// Listener at the world camera's position and rotation.
void SoundEngineUpdate(float realFrameTime);
void EnvironmentUpdateWind();
void EnvironmentUpdatePauseLook();
void WorldTick(float gameFrameTime);
void WorldPausedTick();
void AnimatixManagerUpdate();
void AnimatixManagerDrawAll();
void TextureManagerUpdateAll(double gameTime);
void UIItemFlushReleaseList();
void UIFormsManagerUpdate();
void ConsoleUpdate();
void ShellUpdatePostProcessParameters();
void WorldRender();
// This frame has no level to show (the front end, a loading frame): the renderer draws its 2-D layers alone.
void RendererDrawNoScene();
void ShaderCacheSave();

// --- Quit, shutdown and sound restart
bool SaveSystemIsSaving();
void SaveSystemScriptSaveProfile();
void SaveSystemDataFinalize();
// Stops the loading thread cooperatively; false when it did not end.
bool MenuManagerKillLoadingThread();
void ShellVideoPlayerStopNow();
void ShellReleaseEnvironmentResources();
void AnimatixManagerClear();
void ShellShutdownScripts();
void ShellClearAnimationEvents();
void ShellDeleteSoundEngine();
void ShellDeleteWorld();
void ShellConsoleShutdown();
void UIFormsManagerShutdown();
void ShellShutdownDrawBuilders();
void ShellReleaseRendererResources();
void ShellRendererStopAndShutdown();
void ShellShutdownPhysics();
void ShellRemoveBindHandlerCommands();
void ShellClearCurves();
void ShellScriptWorldCall(const char* function);
void ShellScriptMenuStackCall(const char* function);
// Creates the sound engine; false (global null) when it could not be made.
bool ShellCreateSoundEngine();
bool SoundEngineInit();
