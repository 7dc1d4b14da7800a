// The init thread, its work, the option lists it installs, the start-up state machine and its events.
#include "app/InitThread.h"

#include "animatix/AnimatixManager.h"
#include "app/InputManager.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/Configuration.h"
#include "console/Console.h"
#include "core/EventManager.h"
#include "menus/GameMenuManager.h"
#include "platform/os/Thread.h"
#include "render/Renderer.h"
#include "render/scene/SceneRendering.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "sound/SoundEngine.h"
#include "ui/UIFormsManager.h"
#include "world/World.h"

namespace InitThreadLocal {

// The four event names drive the end of the start-up: Post queues one with a delay and
// CSystem::OnEvent compares the incoming name with them. The usual chain is finalize, then push
// main menu, then autoexec. In benchmark mode the benchmark event takes the place of the last two.
const String kEventSystemInitFinalize("eventSystemInitFinalize");
const String kEventPushMainMenu("eventPushMainMenu");
const String kEventRunBenchmark("eventRunBenchmark");
const String kEventExecAutoexec("eventExecAutoexec");

// Init states.
constexpr int32_t kInitThreadDone = 1;
// Held from the first UpdateInitState call after the init thread reports done, until preloads,
// streaming jobs, the menu manager and the intro video all let the start-up go on.
constexpr int32_t kInitWaiting = 2;
// Everything is loaded and the finalize event is queued; until it arrives, UpdateInitState only
// keeps the loading menu drawn.
constexpr int32_t kInitReady = 3;
// FinalizeInit has begun. With a main menu to come, the state stays here until the push event is
// handled.
constexpr int32_t kInitFinalized = 4;
// The last state. UpdateInitState does nothing more once it is reached.
constexpr int32_t kInitComplete = 5;

// One option: a label that is a localisation key, or a plain label.
TCVarEntry Keyed(const char* value, const char* key) { return TCVarEntry(String(value), Localize(String(key))); }
TCVarEntry Plain(const char* value, const char* label) { return TCVarEntry(String(value), String(label)); }

// Without an event manager the event is dropped silently, and whatever step it was to start does
// not run. The target is the system object, whose OnEvent handles the name.
void Post(const String& event, float delay, CSystem* target) {
    if (g_eventManager != nullptr) {
        g_eventManager->PostEventDelayed(event, delay, 0, target);
    }
}

// Background jobs that hold the start-up back; none when streaming does not lock the load.
int32_t BlockingJobCount() { return s_load_streaming_lock.GetInt() != 0 ? GetPendingAsyncJobCount() : 0; }

void DrawLoadingMenu(int32_t handle) { CAnimatixObject::Draw(GetAnimatixManager().GetObject(handle), 1.0f); }

// One console line when the start-up is over, so a run without a screen shows how far it came.
void AnnounceStartupComplete(const char* where) {
    g_console.Print(nullptr, CConsole::kSuccessColour, "Start-up complete: %s\n", where);
}

}  // namespace InitThreadLocal

// Results reach the main thread through members of the system object, such as m_initState and
// m_startupProgress; the return value is always 0 and says nothing about success.
uint32_t CSystem::CSystemInitThread::Run() {
    SetThreadName(iq::os::CurrentThreadId(), "Init Thread");
    m_system.InitializeOnThread();
    return 0;
}

// Gives each console variable a fixed list of pairs: the string value it stores and the label
// shown for it. InitializeOnThread calls this after the menu manager's Init, since the difficulty
// names come from that manager. When adding an option, the value must be one that the code reading
// the variable understands, because the label plays no part there.
void InstallStartupOptionLists() {
    using InitThreadLocal::Keyed;
    using InitThreadLocal::Plain;
    CGameMenuManager& menus = GetGameMenuManager();
    g_difficulty.SetDescriptor(CVarDesc::CreateEnum(
        String("Game difficulty"), TCVarEntry(String("0"), menus.GetDifficultyName(0)),
        TCVarEntry(String("1"), menus.GetDifficultyName(1)), TCVarEntry(String("2"), menus.GetDifficultyName(2)),
        TCVarEntry(String("3"), menus.GetDifficultyName(3))));
    // This scale runs backwards: 3 is low and 0 is ultra, while the other quality lists grow with
    // the value. The entries are still listed from low to ultra.
    r_texture_quality.SetDescriptor(
        CVarDesc::CreateEnum(String("Texture quality"), Keyed("3", "UI_option_video_textures_low"),
                             Keyed("2", "UI_option_video_textures_normal"), Keyed("1", "UI_option_video_textures_high"),
                             Keyed("0", "UI_option_video_textures_ultra")));
    // The value is an index, not a sample count: 3 selects the entry labelled fsaa4.
    r_aa_quality.SetDescriptor(CVarDesc::CreateEnum(
        String("Anti aliasing"), Keyed("0", "UI_option_video_aa_none"), Keyed("1", "UI_option_video_aa_mlaa"),
        Keyed("2", "UI_option_video_aa_fsaa2"), Keyed("3", "UI_option_video_aa_fsaa4")));
    r_shadows_quality.SetDescriptor(
        CVarDesc::CreateEnum(String("Shadows quality"), Keyed("0", "UI_option_video_shadows_low"),
                             Keyed("1", "UI_option_video_shadows_medium"), Keyed("2", "UI_option_video_shadows_high")));
    pp_quality.SetDescriptor(CVarDesc::CreateEnum(String("Post process quality"), Keyed("0", "UI_option_video_pp_low"),
                                                  Keyed("1", "UI_option_video_pp_medium"),
                                                  Keyed("2", "UI_option_video_pp_high")));
    r_particle_quality.SetDescriptor(CVarDesc::CreateEnum(
        String("Particle quality"), Keyed("0", "UI_option_video_particles_low"),
        Keyed("1", "UI_option_video_particles_medium"), Keyed("2", "UI_option_video_particles_high"),
        Keyed("3", "UI_option_video_particles_ultra")));
    // The label is two to the power of the value, so 3 shows as 8x and 4 as 16x; 0 is the off
    // entry. The factors are the same in every language and need no localisation key.
    r_anisotropy.SetDescriptor(CVarDesc::CreateEnum(String("Anisotropy"), Keyed("0", "UI_option_video_anizotropy_off"),
                                                    Plain("1", "2x"), Plain("2", "4x"), Plain("3", "8x"),
                                                    Plain("4", "16x")));
    s_pad_layout_buttons.SetDescriptor(CVarDesc::CreateEnum(String("Pad buttons layout"),
                                                            Keyed("0", "UI_option_controls_pad_layout_default"),
                                                            Keyed("1", "UI_option_controls_pad_layout_lefty")));
    s_pad_layout_sticks.SetDescriptor(CVarDesc::CreateEnum(String("Pad sticks layout"),
                                                           Keyed("0", "UI_option_controls_pad_layout_default"),
                                                           Keyed("1", "UI_option_controls_pad_layout_lefty")));
    s_pad_autoaim.SetDescriptor(CVarDesc::CreateEnum(
        String("Pad autoaim"), Keyed("0", "UI_option_controls_pad_autoaim_never"),
        Keyed("1", "UI_option_controls_pad_autoaim_firing"), Keyed("2", "UI_option_controls_pad_autoaim_always")));
    g_remains_quality.SetDescriptor(
        CVarDesc::CreateEnum(String("Remains quality"), Keyed("0", "UI_option_video_remains_low"),
                             Keyed("1", "UI_option_video_remains_medium"), Keyed("2", "UI_option_video_remains_high"),
                             Keyed("3", "UI_option_video_remains_ultra")));
    g_physics_quality.SetDescriptor(CVarDesc::CreateEnum(String("Physics quality"),
                                                         Keyed("0", "UI_option_video_physics_default"),
                                                         Keyed("1", "UI_option_video_physics_ultra")));
    // Only 2 and 0 are offered, so a variable holding 1 matches no entry of this list.
    r_sync.SetDescriptor(CVarDesc::CreateEnum(String("Render sync"),
                                              Keyed("2", "UI_option_video_render_synchr_enabled"),
                                              Keyed("0", "UI_option_video_render_synchr_disabled")));
}

// The body of the init thread, run once from start to end. It sets up rendering helpers, creates
// the world, loads the scripts and the profile, then brings up forms, menus, input actions and
// option lists. Progress goes from 0.02 to 0.8 here; UpdateInitState covers the rest on the main
// thread. Each NotifyShellStep stands before its step, so the last one reported is the step that
// was under way if the start-up stops.
void CSystem::InitializeOnThread() {
    // The draw builders' shader lists and geometry buffers.
    NotifyShellStep(EShellStep::InitFlareRendering);
    InitFlareRendering();
    NotifyShellStep(EShellStep::InitLightningRendering);
    InitLightningRendering();
    NotifyShellStep(EShellStep::InitDecalGeometryBuffer);
    InitDecalGeometryBuffer();
    NotifyShellStep(EShellStep::InitPrimitiveRendering);
    InitPrimitiveRendering();
    NotifyShellStep(EShellStep::InitParticleRendering);
    InitParticleRendering();
    NotifyShellStep(EShellStep::InitDecalRendering);
    InitDecalRendering();
    m_startupProgress = 0.02f;
    g_world = new CWorld();
    // Points into the world object just created, so it is valid only as long as that world lives
    // and must be set again if the world is replaced.
    g_worldHierarchy = &g_world->m_hierarchy;
    // Animatix cannot see the world: the shell connects the two.
    CWorld::s_dispatchAnimatixEvents = [] { GetAnimatixManager().DispatchEvents(); };
    CAnimatixObject::s_stereoCamera = WorldStereoCamera;
    // The visibility events wait while a load is in progress.
    CVisibilityScene::s_loadInProgress = [] { return (GetSystem().m_pauseFlags & CSystem::PAUSE_LOADING) != 0; };
    m_startupProgress = 0.05f;
    NotifyShellStep(EShellStep::LoadInitScript);
    // Runs after the world and its callbacks are in place. Progress jumps from 0.05 to 0.75 across
    // this one call, as nothing in this function updates it in between.
    LoadInitScript();
    m_startupProgress = 0.75f;
    g_saveSystem.LoadActiveProfile();
    // The timer fields belong to the main thread, which is running its frames now: it does the reset.
    m_frameTimerResetRequested = true;
    g_world->CreateDefaultCamera();
    NotifyShellStep(EShellStep::DoScriptFile, "gameplay/beginGame.nut");
    DoScriptFile("gameplay/beginGame.nut");
    NotifyShellStep(EShellStep::UIFormsInit);
    CUIFormsManager& forms = GetUIFormsManager();
    forms.Init();
    // With ui_enabled at 0 the forms manager is still initialised, but it is neither enabled nor
    // given a cursor.
    if (ui_enabled.GetInt() != 0) {
        forms.Enable();
        NotifyShellStep(EShellStep::UIFormsShowCursor);
        forms.ShowCursor(uintptr_t(Platform().GetCursor()));
    }
    GetGameMenuManager().Init();
    NotifyShellStep(EShellStep::BuildActionList);
    GetInputManager().BuildActionList();
    InstallStartupOptionLists();
    // From this store on, the main thread may act on the finished state while the two lines below
    // are still to run. UpdateInitState therefore joins this thread before it touches
    // m_initialJobCount or m_startupProgress; without that join these late writes could overwrite
    // its values.
    m_initState = InitThreadLocal::kInitThreadDone;
    m_startupProgress = 0.8f;
    // -1 means not counted yet; UpdateInitState replaces it once with the number of blocking jobs.
    m_initialJobCount = -1;
}

// Waits for the init thread to end, then deletes it and clears the pointer, which makes repeated
// calls harmless: later ones return at once. It must not be called on the init thread, which would
// then wait for itself.
void CSystem::JoinInitThread() {
    if (m_initThread == nullptr) {
        return;
    }
    m_initThread->Wait();
    delete m_initThread;
    m_initThread = nullptr;
}

// Moves the start-up on after the init thread is done, and is meant to be called repeatedly: a
// call that finds something unfinished returns and leaves the state for the next one to test
// again. It goes from done through waiting to ready; the later states are set by FinalizeInit and
// OnEvent.
void CSystem::UpdateInitState() {
    using namespace InitThreadLocal;
    // Read once, so the whole call works on one value even if the init thread stores a new one
    // meanwhile; the next call sees the change.
    const int32_t state = m_initState.load();
    if (state == kInitReady) {
        if (m_loadingMenuDrawn) {
            DrawLoadingMenu(m_loadingMenu);
        }
        return;
    }
    // Leaves both when the init thread is still working and when finalizing has already begun.
    if (state != kInitThreadDone && state != kInitWaiting) {
        return;
    }
    m_initState = kInitWaiting;
    JoinInitThread();
    // The starting count is taken only once, as the fixed base against which later calls measure
    // progress.
    if (m_initialJobCount.load() == -1) {
        m_initialJobCount = BlockingJobCount();
    }
    const int32_t initial = m_initialJobCount.load();
    // With 40 jobs at first and 10 left, done is 30 / 40 = 0.75 and the progress is 0.8 + 0.2 *
    // 0.75 = 0.95. With no blocking jobs at the start, done is 1 straight away, which also avoids
    // a division by zero.
    const float done = initial > 0 ? float(initial - BlockingJobCount()) / float(initial) : 1.0f;
    m_startupProgress = 0.8f + 0.2f * done;
    UpdateLoadingProgress(GetAnimatixManager().GetObject(m_loadingMenu));

    // The tests stop at the first failure, so the menu manager is not asked until preloads are
    // released and the jobs are finished. Pending jobs are ignored when s_load_streaming_lock is
    // 0.
    const bool ready = ReleasePreloadsWhenReady() &&
                       (s_load_streaming_lock.GetInt() == 0 || GetPendingAsyncJobCount() == 0) &&
                       GetGameMenuManager().IsInitReady();
    if (!ready) {
        // While still waiting, the loading menu is drawn only if no video is playing and the
        // preloads are released.
        if (!IsVideoPlaying() && ReleasePreloadsWhenReady()) {
            DrawLoadingMenu(m_loadingMenu);
        }
        return;
    }
    // The intro keeps the start-up waiting unless logos are skipped.
    if (IsVideoPlaying() && s_skip_logo.GetInt() != 1) {
        return;
    }
    // Set before the event is posted: the next call takes the early return at the top, so the
    // finalize event is queued only once.
    m_initState = kInitReady;
    JoinInitThread();
    Post(kEventSystemInitFinalize, 0.5f, this);
    if (m_loadingMenuDrawn) {
        DrawLoadingMenu(m_loadingMenu);
    }
}

// Runs when the finalize event arrives. It ends the loading presentation, then either leads to the
// main menu or completes the start-up directly.
void CSystem::FinalizeInit() {
    using namespace InitThreadLocal;
    // Changing the state first stops UpdateInitState from drawing the loading menu, whose handle
    // is given up below.
    m_initState = kInitFinalized;
    NotifyShellStep(EShellStep::ClearTextureFades);
    g_renderer->ClearTextureFades();
    NotifyShellStep(EShellStep::RequestVideoStop, "0.2");
    g_renderer->QueueVideoStop(0.2f);
    if (g_soundEngine != nullptr) {
        g_soundEngine->SetPauseState(0);
    }
    // A handle of -1 means there is no loading menu to stop; it is reset so that the stopped
    // animation is not used again.
    if (m_loadingMenu != -1) {
        GetAnimatixManager().Stop(m_loadingMenu, 0.2f);
        m_loadingMenu = -1;
    }
    // Benchmark mode skips the main menu even when the menu is not disabled, and in the other
    // branch it also wins over autoexec.cfg, which is then not posted.
    if (d_disable_main_menu.GetInt() == 0 && !m_benchmarkMode) {
        GetGameMenuManager().StartInitAnimation();
        Post(kEventPushMainMenu, s_fast_menu.GetInt() != 0 ? 0.33f : 1.0f, this);
    } else {
        m_initState = kInitComplete;
        AnnounceStartupComplete(m_benchmarkMode ? "running the benchmark" : "the main menu is disabled");
        Post(m_benchmarkMode ? kEventRunBenchmark : kEventExecAutoexec, 0.1f, this);
    }
    JoinInitThread();
}

// Returns true for the four start-up events and false for any other name.
bool CSystem::OnEvent(const String& event, uintptr_t, uint32_t, float) {
    using namespace InitThreadLocal;
    if (event == kEventPushMainMenu) {
        m_initState = kInitComplete;
        // The announcement and the follow-up event belong to the first push only; a later push
        // event can still open the menu below.
        if (!m_mainMenuEventSeen) {
            m_mainMenuEventSeen = true;
            AnnounceStartupComplete("at the main menu");
            if (m_benchmarkMode) {
                Post(kEventRunBenchmark, 0.1f, this);
                return true;
            }
            // Queued with a delay, so the main menu below is requested before autoexec.cfg runs.
            Post(kEventExecAutoexec, 0.5f, this);
        }
        // The main menu is left out when the script world already has an area, or when it is
        // disabled.
        if (!ScriptWorldHasArea() && d_disable_main_menu.GetInt() == 0) {
            GetGameMenuManager().ShowMenu(String("main"), 0);
        }
        return true;
    }
    if (event == kEventExecAutoexec) {
        // The player's own start-up lines show what they did, as typed lines do.
        NotifyShellStep(EShellStep::ExecConfigFile, "autoexec.cfg");
        ExecConfigFile(String("autoexec.cfg"), true);
        return true;
    }
    if (event == kEventRunBenchmark) {
        NotifyShellStep(EShellStep::ExecuteString, "benchmark");
        CCommands::ExecuteString(String("benchmark"));
        return true;
    }
    if (event == kEventSystemInitFinalize) {
        FinalizeInit();
        return true;
    }
    return false;
}
