// CSystem::Tick: one frame of the main loop, a loading frame or a normal frame, in a fixed order.
#include "app/System.h"
#include "app/TickNeighbours.h"
#include "app/StartupNeighbours.h"
#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "menus/GameMenuManager.h"
#include "script/host/ScriptHost.h"

// The order is the contract between the subsystems: each step reads what the earlier ones of the frame made.
void CSystem::Tick() {
    ++m_frameCounter;
    const int32_t delay = d_frame_delay.GetInt();
    if (delay > 0) {
        ShellSleep(Platform(), uint32_t(delay));
    }
    // What the loading thread's scripts printed reaches the console on the main thread.
    FlushScriptOutput();

    CGameMenuManager& menus = GetGameMenuManager();
    const int32_t loadingState = menus.GetLoadingThreadState(nullptr);
    if (loadingState != 0 && loadingState != 3) {
        // A loading frame leaves the processor to the loading thread and does only the loading screen's work.
        if (loadingState == 1) {
            MenuManagerReleaseLoadingThread();
        }
        SystemProcessInputEvents(*this);
        UpdateFrameTimer();
        MenuManagerUpdateLoadingScreen();
        RendererDrawNoScene();
        RendererEndFrame(*this);
        ShellSleep(Platform(), 10);
        return;
    }

    const bool budgets = d_budgets.GetInt() != 0;
    if (budgets) {
        BudgetInfoBeginFrame();
    }
    UpdateInitState();
    if ((m_pauseFlags & PAUSE_LOAD_REQUESTED) != 0) {
        // No notification: the load's pause reaction already ran when the request was made.
        m_pauseFlags = (m_pauseFlags & PAUSE_LOW_WORD) | PAUSE_LOADING;
        WorldUpdateCameraVisibility();
    }
    if ((m_pauseFlags & PAUSE_LOADING) == 0) {
        ShellEventManagerUpdate();
    }
    SaveSystemUpdate();
    if ((m_pauseFlags & PAUSE_LOADING) == 0) {
        SystemProcessInputEvents(*this);
        ShellTrace("UpdateInputFrame");
        UpdateInputFrame();
    }
    UpdateFrameTimer();
    SoundEngineUpdate(m_realFrameTime);
    EnvironmentUpdateWind();
    EnvironmentUpdatePauseLook();
    if (m_pauseFlags == 0) {
        WorldTick(m_gameFrameTime);
    } else if ((m_pauseFlags & PAUSE_HIGH_WORD) == 0) {
        WorldPausedTick();
    }
    AnimatixManagerUpdate();
    TextureManagerUpdateAll(m_gameTime);
    UIItemFlushReleaseList();
    if (m_initState.load() >= 4) {
        AnimatixManagerDrawAll();
    }
    if (m_initState.load() >= 4) {
        UIFormsManagerUpdate();
        ConsoleUpdate();
    }
    ShellUpdatePostProcessParameters();
    WorldRender();
    MenuManagerUpdateLoadingScreen();
    MenuManagerUpdateHud();
    RendererEndFrame(*this);
    if (budgets) {
        // Drawn after the hand-over, so it lands in the next frame.
        BudgetInfoDraw();
    }
    if (s_load_streaming_lock.GetInt() == 0 || GetPendingAsyncJobCount() == 0) {
        ShaderCacheSave();
    }
}
