// The frame tick's, the shutdown's and the sound restart's calls into other subsystems.
#include "app/TickNeighbours.h"

#include <new>
#include <string>

#include "anim/AnimEvents.h"
#include "anim/CurvesManager.h"
#include "animatix/AnimatixManager.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "console/display/BudgetInfo.h"
#include "core/EventManager.h"
#include "core/ShellTrace.h"
#include "menus/GameMenuManager.h"
#include "physics/PhysicsStartup.h"
#include "render/Renderer.h"
#include "render/ResourceManagers.h"
#include "render/ShaderCache.h"
#include "render/TextureRes.h"
#include "render/VideoPlayer.h"
#include "render/scene/DecalRendering.h"
#include "render/scene/FlareRendering.h"
#include "render/scene/LightningRendering.h"
#include "render/scene/SceneRendering.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"
#include "ui/UIFormsManager.h"
#include "ui/UIItem.h"
#include "world/EntityCamera.h"
#include "world/Environment.h"
#include "world/World.h"

// Thin calls through which the frame, the shutdown and the sound restart reach other subsystems. A
// typical function records its name with ShellTrace and then forwards to a global object or
// manager, passing clock values from GetSystem where the target needs them. The world, the
// renderer, the event manager and the sound engine are reached through global pointers that can be
// null, so the frame functions test them and do nothing without them. The functions keep no state
// of their own. The order between them is up to the caller, and the shutdown half depends on it,
// since it deletes objects that the frame half uses.
void ShellSleep(iq::window::IPlatform& platform, uint32_t milliseconds) {
    ShellTrace("Sleep", std::to_string(milliseconds).c_str());
    platform.Sleep(milliseconds);
}

// --- Frame

void MenuManagerReleaseLoadingThread() {
    ShellTrace("ReleaseLoadingThread");
    // Tells the menu manager that the loading screen is up, which CSystem::Tick does only in
    // loading state 1, before the rest of the loading frame.
    GetGameMenuManager().SignalLoadingScreenShown();
}

void MenuManagerUpdateLoadingScreen() { GetGameMenuManager().UpdateLoadingScreen(); }

void MenuManagerUpdateHud() {
    ShellTrace("UpdateHud");
    GetGameMenuManager().UpdateHud();
}

void BudgetInfoBeginFrame() {
    ShellTrace("CBudgetInfo::BeginFrame");
    g_budgetInfo.BeginFrame();
}

void BudgetInfoDraw() {
    ShellTrace("CBudgetInfo::Draw");
    // Belongs after the frame's hand-over, as in CSystem::Tick, so the figures appear in the next
    // frame.
    g_budgetInfo.Draw(GetSystem().m_realFrameTime);
}

void WorldUpdateCameraVisibility() {
    // The three trace entries are written whether or not there is a camera or culling is on, so
    // the recorded order stays the same in both cases.
    ShellTrace("UpdateBounds");
    CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (camera) {
        // The bounds must be current before the visibility is built from this camera.
        camera->UpdateBounds();
    }
    // Visibility culling is off below "r_vis" 2: the submission then draws everything.
    const bool culling = camera && r_vis.GetInt() >= 2;
    ShellTrace("UpdateVisibilityFromCamera");
    if (culling) {
        // Culling implies a camera, and a camera implies a world, so g_world needs no further test
        // here or below.
        g_world->m_visibility.BuildViewVisibility();
    }
    ShellTrace("UpdateVisibilityGrid");
    if (culling) {
        g_world->m_visibility.QueryVisible();
    }
}

void ShellEventManagerUpdate() {
    ShellTrace("CEventManager::Update");
    if (g_eventManager != nullptr) {
        g_eventManager->Update();
    }
}

void SaveSystemUpdate() { g_saveSystem.Update(); }

void SoundEngineUpdate(float realFrameTime) {
    ShellTrace("CSoundEngine::Update");
    if (g_soundEngine != nullptr) {
        // The listener is the world's camera; before it exists, the origin facing ahead.
        const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
        const Vec4 rotation = camera ? camera->GetWorldOrientation() : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        const Vec3 position = camera ? camera->GetWorldPosition() : Vec3{0.0f, 0.0f, 0.0f};
        g_soundEngine->Update(realFrameTime, rotation, position);
    }
}

void EnvironmentUpdateWind() {
    ShellTrace("UpdateWind");
    GetAreaEnvironment().UpdateWind(GetSystem().m_gameTime);
}

void EnvironmentUpdatePauseLook() {
    ShellTrace("UpdatePauseLook");
    // Takes real frame time, unlike the wind above, so the blend keeps moving while a pause holds
    // game time still.
    GetAreaEnvironment().UpdateImageBlend(GetSystem().m_realFrameTime);
}

void WorldTick(float gameFrameTime) {
    // CSystem::Tick picks one of three cases: no pause flag runs this tick, flags in the low word
    // alone run WorldPausedTick, and any flag in the high word runs neither.
    if (g_world) {
        g_world->Tick(gameFrameTime);
    }
}

void WorldPausedTick() {
    if (g_world) {
        g_world->PausedTick();
    }
}

void AnimatixManagerUpdate() {
    ShellTrace("CAnimatixManager::Update");
    // Fades and engine-clock scenes run on real time; the rest on game time, which stands still in a pause.
    GetAnimatixManager().Update(GetSystem().m_realFrameTime, GetSystem().m_gameFrameTime);
}

void AnimatixManagerDrawAll() {
    ShellTrace("CAnimatixManager::DrawAll");
    GetAnimatixManager().Draw();
}

void TextureManagerUpdateAll(double gameTime) {
    ShellTrace("UpdateAll");
    // Time arrives as a double and is narrowed only here. A float has 24 significant bits, so from
    // 131072 upwards neighbouring values lie 1/64 apart.
    g_textureManager.UpdateAll(float(gameTime));
}

void UIItemFlushReleaseList() {
    ShellTrace("FlushReleaseList");
    CUIItem::FlushReleaseList();
}

void UIFormsManagerUpdate() {
    ShellTrace("CUIFormsManager::Update");
    GetUIFormsManager().Update();
}

void ConsoleUpdate() {
    ShellTrace("CConsole::Update");
    g_console.Update();
}

void ShellUpdatePostProcessParameters() {
    ShellTrace("UpdatePostProcessParameters");
    if (g_renderer) {
        // Writes into the frame state still being filled, so it has to run before that frame is
        // handed over.
        GetAreaEnvironment().PublishToFrame(*g_renderer->GetWritingFrameState());
    }
}

void WorldRender() {
    ShellTrace("CWorld::Render");
    if (g_world) {
        g_world->Render();
    }
    // No level before the start-up is done (nor a script call while the init thread runs scripts).
    if (GetSystem().m_initState.load() < 4 || !CGameMenuManager::IsAreaLoaded()) {
        // Set even if the world was rendered just above: init state 3 with a loaded area still
        // counts as no scene, state 4 with a loaded area does not.
        RendererDrawNoScene();
    }
}

void RendererDrawNoScene() {
    if (g_renderer) {
        // Marks whichever frame state is being written at the moment, so a call after the
        // hand-over would mark the following frame instead.
        g_renderer->GetWritingFrameState()->noScene = 1;
    }
}

void ShaderCacheSave() {
    ShellTrace("CShaderCache::Save");
    g_shaderCache.Save();
}

// --- Quit, shutdown and sound restart

bool SaveSystemIsSaving() { return g_saveSystem.IsSaving(); }

void SaveSystemScriptSaveProfile() { g_saveSystem.ScriptSaveProfile(); }

void SaveSystemDataFinalize() { g_saveSystem.DataFinalize(); }

bool MenuManagerKillLoadingThread() { return GetGameMenuManager().KillLoadingThread(); }

void ShellVideoPlayerStopNow() {
    ShellTrace("CVideoPlayer::Stop");
    if (g_renderer) {
        // The stop is only queued on the renderer, whereas the shader below is released directly,
        // with or without a renderer.
        g_renderer->QueueVideoStop(0.0f);
    }
    g_videoPlayer.ReleaseShader();
}

void ShellReleaseEnvironmentResources() {
    ShellTrace("ReleaseEnvironmentResources");
    GetAreaEnvironment().ReleaseTextures();
}

void AnimatixManagerClear() {
    ShellTrace("CAnimatixManager::Clear");
    GetAnimatixManager().Clear();
}

void ShellShutdownScripts() {
    ShellTrace("ShutdownScripts");
    // The menu manager holds script objects, the menu stack among them, and has to let go of them
    // while the script host still exists.
    GetGameMenuManager().ReleaseScriptObjects();
    ShutdownScripts();
}

void ShellClearAnimationEvents() {
    ShellTrace("ClearAnimationEvents");
    CAnimEvents::Shutdown();
}

void ShellDeleteSoundEngine() {
    ShellTrace("DeleteSoundEngine");
    // A video still open on the render thread gives its streams back while the output exists.
    g_videoPlayer.DropSoundOutput();
    delete g_soundEngine;
    // With the pointer cleared, SoundEngineUpdate does nothing until ShellCreateSoundEngine has
    // made a new engine.
    g_soundEngine = nullptr;
}

void ShellDeleteWorld() {
    ShellTrace("DeleteWorld");
    // While the destructor runs, g_world still points to the dying world; it turns null only
    // afterwards. The hierarchy pointer is cleared without a delete of its own.
    delete g_world;
    g_world = nullptr;
    g_worldHierarchy = nullptr;
}

void ShellConsoleShutdown() {
    ShellTrace("CConsole::Shutdown");
    g_console.Shutdown();
}

void UIFormsManagerShutdown() {
    ShellTrace("CUIFormsManager::Shutdown");
    GetUIFormsManager().Shutdown();
    // Items that the forms' shutdown puts on the release list would otherwise wait for the flush
    // of a later frame.
    CUIItem::FlushReleaseList();
}

void ShellShutdownDrawBuilders() {
    ShellTrace("ShutdownDecalRendering");
    ShutdownDecalRendering();
    // These three buffers have no trace entries of their own; they go between the decal and the
    // animatix entries.
    ReleaseSpriteQuadBuffer();
    ReleaseLightningGeometryBuffer();
    ReleaseFlareGeometryBuffer();
    ShellTrace("ShutdownAnimatixRendering");
    ShutdownAnimatixRendering();
    ShellTrace("ShutdownParticleRendering");
    ShutdownParticleRendering();
    ShellTrace("ShutdownFonts");
    ShutdownFonts();
    ShellTrace("ShutdownPrimitiveRendering");
    ShutdownPrimitiveRendering();
}

void ShellReleaseRendererResources() {
    // The render targets go with the renderer's own shutdown; the draw builders gave back their buffers above.
    // The last frame handed over may still be drawing with these resources: it ends first.
    if (g_renderer != nullptr) {
        // The wait relies on the render thread, so this function has to come before
        // ShellRendererStopAndShutdown, which ends it.
        g_renderer->WaitForFrameDrawn();
    }
    ShellTrace("DestroyAllResourceManagers");
    DestroyAllResourceManagers();
}

void ShellRendererStopAndShutdown() {
    ShellTrace("StopRenderThread");
    ShellTrace("CRenderer::Shutdown");
    if (g_renderer != nullptr && g_renderer->GetDevice() != nullptr) {
        // The thread stops first, so it cannot draw while Shutdown takes the renderer apart.
        // Without a device both calls are skipped, though both trace entries are already written.
        // The renderer object is neither deleted nor cleared here.
        g_renderer->StopRenderThread();
        g_renderer->Shutdown();
    }
}

void ShellShutdownPhysics() {
    ShellTrace("ShutdownPhysics");
    PhysicsShutdown();
}

void ShellRemoveBindHandlerCommands() {
    ShellTrace("RemoveBindHandlerCommands");
    CCommands::RemoveBindHandlerCommands();
}

void ShellClearCurves() {
    ShellTrace("ClearCurves");
    GetCurvesManager().ClearAllCurves();
}

void ShellScriptWorldCall(const char* function) {
    ShellTrace("ScriptWorld", function);
    ScriptObject world;
    GetScriptWorld(world);
    // Without a script world the call is dropped, but its trace entry remains. The function is
    // looked up by name, gets no arguments, and its result is not used.
    if (!world.IsNull()) {
        CScriptCall().BeginMethodByName(world, function).Finish();
    }
}

void ShellScriptMenuStackCall(const char* function) {
    ShellTrace("ScriptMenuStack", function);
    ScriptObject& menuStack = GetGameMenuManager().m_menuStack;
    if (!menuStack.IsNull()) {
        CScriptCall().BeginMethodByName(menuStack, function).Finish();
    }
}

bool ShellCreateSoundEngine() {
    ShellTrace("CreateSoundEngine");
    // The nothrow form turns a failed allocation into null, not an exception. An engine that still
    // exists must go through ShellDeleteSoundEngine first, because the pointer is overwritten.
    g_soundEngine = new (std::nothrow) CSoundEngine();
    return g_soundEngine != nullptr;
}

bool SoundEngineInit() {
    // The engine reports its Init itself.
    return g_soundEngine->Init();
}
