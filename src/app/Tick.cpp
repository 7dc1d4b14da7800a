// CSystem::Tick: one frame of the main loop, a loading frame or a normal frame, in a fixed order.
#include "animatix/AnimatixManager.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Console.h"
#include "console_display/BudgetInfo.h"
#include "core/EventManager.h"
#include "menus/GameMenuManager.h"
#include "render/Renderer.h"
#include "render/ResourceManagers.h"
#include "render/ShaderCache.h"
#include "render/TextureRes.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"
#include "ui/UIFormsManager.h"
#include "ui/UIItem.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace TickLocal {

// This frame has no level to show (the front end, a loading frame): the renderer draws its 2-D layers alone.
void DrawNoScene() {
    if (g_renderer) {
        g_renderer->GetWritingFrameState()->noScene = 1;
    }
}

// The world camera's bounds, then the world's visibility from it (camera, then grid).
void UpdateCameraVisibility() {
    NotifyShellStep(EShellStep::UpdateCameraBounds);
    CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (camera) {
        camera->UpdateBounds();
    }
    // Visibility culling is off below "r_vis" 2: the submission then draws everything.
    const bool culling = camera && r_vis.GetInt() >= 2;
    NotifyShellStep(EShellStep::UpdateVisibilityFromCamera);
    if (culling) {
        g_world->m_visibility.BuildViewVisibility();
    }
    NotifyShellStep(EShellStep::UpdateVisibilityGrid);
    if (culling) {
        g_world->m_visibility.QueryVisible();
    }
}

// The listener is the world's camera; before it exists, the origin facing ahead.
void UpdateSound(float realFrameTime) {
    NotifyShellStep(EShellStep::SoundEngineUpdate);
    if (g_soundEngine != nullptr) {
        const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
        const Vec4 rotation = camera ? camera->GetWorldOrientation() : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        const Vec3 position = camera ? camera->GetWorldPosition() : Vec3{0.0f, 0.0f, 0.0f};
        g_soundEngine->Update(realFrameTime, rotation, position);
    }
}

void RenderWorld(const CSystem& system) {
    NotifyShellStep(EShellStep::WorldRender);
    if (g_world) {
        g_world->Render();
    }
    // No level before the start-up is done (nor a script call while the init thread runs scripts).
    if (system.m_initState.load() < 4 || !CGameMenuManager::IsAreaLoaded()) {
        DrawNoScene();
    }
}

}  // namespace TickLocal

// The order is the contract between the subsystems: each step reads what the earlier ones of the frame made.
void CSystem::Tick() {
    ++m_frameCounter;
    const int32_t delay = d_frame_delay.GetInt();
    if (delay > 0) {
        NotifyShellStepNumber(EShellStep::Sleep, delay);
        Platform().Sleep(uint32_t(delay));
    }
    // What the loading thread's scripts printed reaches the console on the main thread.
    FlushScriptOutput();

    CGameMenuManager& menus = GetGameMenuManager();
    const int32_t loadingState = menus.GetLoadingThreadState(nullptr);
    if (loadingState != 0 && loadingState != 3) {
        // A loading frame leaves the processor to the loading thread and does only the loading screen's work.
        if (loadingState == 1) {
            NotifyShellStep(EShellStep::ReleaseLoadingThread);
            menus.SignalLoadingScreenShown();
        }
        NotifyShellStep(EShellStep::ProcessInputEvents);
        ProcessInputEvents();
        UpdateFrameTimer();
        menus.UpdateLoadingScreen();
        TickLocal::DrawNoScene();
        HandOverFrame();
        NotifyShellStepNumber(EShellStep::Sleep, 10);
        Platform().Sleep(10);
        return;
    }

    const bool budgets = d_budgets.GetInt() != 0;
    if (budgets) {
        NotifyShellStep(EShellStep::BudgetBeginFrame);
        g_budgetInfo.BeginFrame();
    }
    UpdateInitState();
    if ((m_pauseFlags & PAUSE_LOAD_REQUESTED) != 0) {
        // No notification: the load's pause reaction already ran when the request was made.
        m_pauseFlags = (m_pauseFlags & PAUSE_LOW_WORD) | PAUSE_LOADING;
        TickLocal::UpdateCameraVisibility();
    }
    if ((m_pauseFlags & PAUSE_LOADING) == 0) {
        NotifyShellStep(EShellStep::EventManagerUpdate);
        if (g_eventManager != nullptr) {
            g_eventManager->Update();
        }
    }
    g_saveSystem.Update();
    if ((m_pauseFlags & PAUSE_LOADING) == 0) {
        NotifyShellStep(EShellStep::ProcessInputEvents);
        ProcessInputEvents();
        NotifyShellStep(EShellStep::UpdateInputFrame);
        UpdateInputFrame();
    }
    UpdateFrameTimer();
    TickLocal::UpdateSound(m_realFrameTime);
    NotifyShellStep(EShellStep::UpdateWind);
    GetAreaEnvironment().UpdateWind(m_gameTime);
    NotifyShellStep(EShellStep::UpdatePauseLook);
    GetAreaEnvironment().UpdateImageBlend(m_realFrameTime);
    if (g_world != nullptr) {
        if (m_pauseFlags == 0) {
            g_world->Tick(m_gameFrameTime);
        } else if ((m_pauseFlags & PAUSE_HIGH_WORD) == 0) {
            g_world->PausedTick();
        }
    }
    // Fades and engine-clock scenes run on real time; the rest on game time, which stands still in a pause.
    NotifyShellStep(EShellStep::AnimatixUpdate);
    GetAnimatixManager().Update(m_realFrameTime, m_gameFrameTime);
    NotifyShellStep(EShellStep::TextureManagerUpdateAll);
    g_textureManager.UpdateAll(float(m_gameTime));
    NotifyShellStep(EShellStep::FlushReleaseList);
    CUIItem::FlushReleaseList();
    if (m_initState.load() >= 4) {
        NotifyShellStep(EShellStep::AnimatixDrawAll);
        GetAnimatixManager().Draw();
    }
    if (m_initState.load() >= 4) {
        NotifyShellStep(EShellStep::UIFormsUpdate);
        GetUIFormsManager().Update();
        NotifyShellStep(EShellStep::ConsoleUpdate);
        g_console.Update();
    }
    NotifyShellStep(EShellStep::UpdatePostProcessParameters);
    if (g_renderer) {
        GetAreaEnvironment().PublishToFrame(*g_renderer->GetWritingFrameState());
    }
    TickLocal::RenderWorld(*this);
    menus.UpdateLoadingScreen();
    NotifyShellStep(EShellStep::UpdateHud);
    menus.UpdateHud();
    HandOverFrame();
    if (budgets) {
        // Drawn after the hand-over, so it lands in the next frame.
        NotifyShellStep(EShellStep::BudgetDraw);
        g_budgetInfo.Draw(m_realFrameTime);
    }
    if (s_load_streaming_lock.GetInt() == 0 || GetPendingAsyncJobCount() == 0) {
        NotifyShellStep(EShellStep::ShaderCacheSave);
        g_shaderCache.Save();
    }
}
