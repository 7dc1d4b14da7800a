// CSystem::Quit, CSystem::Shutdown and CSystem::RestartSound: ending the program and rebuilding the sound.
#include <cstdlib>
#include <new>

#include "anim/AnimEvents.h"
#include "anim/CurvesManager.h"
#include "animatix/AnimatixManager.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "physics/PhysicsStartup.h"
#include "render/Renderer.h"
#include "render/ResourceManagers.h"
#include "render/ShaderCache.h"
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
#include "world/Environment.h"
#include "world/World.h"

namespace ShutdownLocal {

void DeleteSoundEngine() {
    NotifyShellStep(EShellStep::DeleteSoundEngine);
    // A video still open on the render thread gives its streams back while the output exists.
    g_videoPlayer.DropSoundOutput();
    delete g_soundEngine;
    g_soundEngine = nullptr;
}

// Calls a method of a script object without arguments, when the object exists.
void CallScriptMethod(EShellStep step, const ScriptObject& object, const char* function) {
    NotifyShellStep(step, function);
    if (!object.IsNull()) {
        CScriptCall().BeginMethodByName(object, function).Finish();
    }
}

void CallScriptWorld(const char* function) {
    ScriptObject world;
    GetScriptWorld(world);
    CallScriptMethod(EShellStep::ScriptWorldCall, world, function);
}

void ShutdownDrawBuilders() {
    NotifyShellStep(EShellStep::ShutdownDecalRendering);
    ShutdownDecalRendering();
    ReleaseSpriteQuadBuffer();
    ReleaseLightningGeometryBuffer();
    ReleaseFlareGeometryBuffer();
    NotifyShellStep(EShellStep::ShutdownAnimatixRendering);
    ShutdownAnimatixRendering();
    NotifyShellStep(EShellStep::ShutdownParticleRendering);
    ShutdownParticleRendering();
    NotifyShellStep(EShellStep::ShutdownFonts);
    ShutdownFonts();
    NotifyShellStep(EShellStep::ShutdownPrimitiveRendering);
    ShutdownPrimitiveRendering();
}

}  // namespace ShutdownLocal

void CSystem::Quit(bool forced) {
    if (!forced) {
        CGameMenuManager& menus = GetGameMenuManager();
        if (!m_inputBlocked && (m_pauseFlags & PAUSE_LOADING) == 0) {
            if (menus.GetCurrentMenuName() == "exit") {
                return;  // the quit question is already shown
            }
            if (menus.GetLoadingThreadState(nullptr) == 0 && ScriptWorldHasArea()) {
                menus.ShowMenu("exit", 0);
                return;
            }
        }
        // Asked again later: a load or a save is never cut short by a window close.
        if (menus.GetLoadingThreadState(nullptr) != 0 || g_saveSystem.IsSaving()) {
            return;
        }
    }
    // A forced quit can come while the loading thread is inside the scripts: it is stopped before the profile
    // is written from this thread. One that does not end may still be in them, so the profile is left alone.
    if (forced && GetGameMenuManager().HasLoadingThread() && !GetGameMenuManager().KillLoadingThread()) {
        m_running = false;
        return;
    }
    if (m_initState.load() == 5 && !m_benchmarkMode) {
        g_saveSystem.ScriptSaveProfile();
        g_saveSystem.DataFinalize();
    }
    m_running = false;
}

void CSystem::Shutdown() {
    if (m_shutDown) {
        return;
    }
    // A forced quit may come while a save runs; the save finishes before anything goes away.
    while (g_saveSystem.IsSaving()) {
        g_saveSystem.Update();
        NotifyShellStepNumber(EShellStep::Sleep, 10);
        Platform().Sleep(10);
    }
    NotifyShellStep(EShellStep::ShaderCacheSave);
    g_shaderCache.Save();
    m_shutDown = true;
    CGameMenuManager& menus = GetGameMenuManager();
    if (!menus.KillLoadingThread()) {
        // The loading thread still runs and may hold any lock: tearing down under it is unsafe. The profile
        // was saved by the quit, so the process ends here.
        std::_Exit(0);
    }
    NotifyShellStep(EShellStep::VideoStop);
    if (g_renderer) {
        g_renderer->QueueVideoStop(0.0f);
    }
    g_videoPlayer.ReleaseShader();
    NotifyShellStep(EShellStep::ReleaseEnvironmentResources);
    GetAreaEnvironment().ReleaseTextures();
    NotifyShellStep(EShellStep::AnimatixClear);
    GetAnimatixManager().Clear();
    NotifyShellStep(EShellStep::ShutdownScripts);
    menus.ReleaseScriptObjects();
    ShutdownScripts();
    NotifyShellStep(EShellStep::ClearAnimationEvents);
    CAnimEvents::Shutdown();
    ShutdownLocal::DeleteSoundEngine();
    NotifyShellStep(EShellStep::DeleteWorld);
    delete g_world;
    g_world = nullptr;
    g_worldHierarchy = nullptr;
    NotifyShellStep(EShellStep::ConsoleShutdown);
    g_console.Shutdown();
    NotifyShellStep(EShellStep::UIFormsShutdown);
    GetUIFormsManager().Shutdown();
    CUIItem::FlushReleaseList();
    ShutdownLocal::ShutdownDrawBuilders();
    // The render targets go with the renderer's own shutdown; the draw builders gave back their buffers above.
    // The last frame handed over may still be drawing with these resources: it ends first.
    if (g_renderer != nullptr) {
        g_renderer->WaitForFrameDrawn();
    }
    NotifyShellStep(EShellStep::DestroyAllResourceManagers);
    DestroyAllResourceManagers();
    NotifyShellStep(EShellStep::StopRenderThread);
    NotifyShellStep(EShellStep::RendererShutdown);
    if (g_renderer != nullptr && g_renderer->GetDevice() != nullptr) {
        g_renderer->StopRenderThread();
        g_renderer->Shutdown();
    }
    NotifyShellStep(EShellStep::ShutdownPhysics);
    PhysicsShutdown();
    NotifyShellStep(EShellStep::RemoveBindHandlerCommands);
    CCommands::RemoveBindHandlerCommands();
    NotifyShellStep(EShellStep::ClearCurves);
    GetCurvesManager().ClearAllCurves();
    NotifyShellStep(EShellStep::FlushReleaseList);
    CUIItem::FlushReleaseList();
}

void CSystem::RestartSound() {
    if (g_soundEngine == nullptr) {
        return;
    }
    ShutdownLocal::CallScriptWorld("PurgeCache");
    ShutdownLocal::DeleteSoundEngine();
    // Without a new engine the game runs on without sound; every user tests the pointer.
    NotifyShellStep(EShellStep::CreateSoundEngine);
    g_soundEngine = new (std::nothrow) CSoundEngine();
    if (g_soundEngine != nullptr) {
        g_soundEngine->Init();  // the engine reports its Init itself
    }
    NotifyShellStep(EShellStep::UseSoundEngineOutput);
    g_videoPlayer.UseSoundEngineOutput();
    ShutdownLocal::CallScriptWorld("SoundInit");
    ShutdownLocal::CallScriptMethod(EShellStep::ScriptMenuStackCall, GetGameMenuManager().m_menuStack, "SoundInit");
}
