// CGameMenuManager: the loading screen, the loading thread and its step handshake with the main thread.
#include <cstdio>

#include "animatix/AnimatixManager.h"
#include "console/CVarTable.h"
#include "console/Console.h"
#include "core/CrtRand.h"
#include "core/EventManager.h"
#include "core/FileSystem.h"
#include "core/ShellTrace.h"
#include "core/Thread.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "menus/MenuWorldCalls.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"
#include "render/Renderer.h"
#include "render/VideoPlayer.h"
#include "render/scene/Draw2D.h"
#include "resources/AsyncIOThread.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"

namespace GameMenuLoadingLocal {

// Null means the platform's own sleep. LoadingSleep tests it on each call, so a replacement can be
// put in or taken out between loads.
CGameMenuManager::LoadingSleepFunc g_sleep = nullptr;

const String kProgress("progress");

// A script answer as an integer: a float truncated, anything else 0.
int32_t AnswerAsInt(const ScriptObject& answer) {
    // Null, strings, bools and other types all become 0, which the load steps treat as an answer
    // of its own. A caller that must tell a real 0 from a failed call asks IsNumeric as well.
    if (answer.m_Type == SCTYPE_INTEGER) {
        return answer.Integer();
    }
    if (answer.m_Type == SCTYPE_FLOAT) {
        return int32_t(answer.Float());
    }
    return 0;
}

bool IsNumeric(const ScriptObject& answer) { return answer.m_Type == SCTYPE_INTEGER || answer.m_Type == SCTYPE_FLOAT; }

// Gives a null object when there is no root table yet, so callers test IsNull before they call a
// method on it.
ScriptObject GetQWorld() {
    ScriptObject root;
    GetScriptRootTable(root);
    return root.IsNull() ? root : root.GetValueByName("q_World");
}

// root.AgentEvent(id, GAMEPLAY, event).
void CallAgentEvent(int32_t agentId, const char* event) {
    ScriptObject root;
    GetScriptRootTable(root);
    if (!root.IsNull()) {
        CScriptCall().BeginMethodByName(root, "AgentEvent").PushInt(agentId).PushInt(23).PushString(event).Finish();
    }
}

// The load passes 1 when the thread is about to start, 2 when the countdown after the load begins
// and 0 when play continues. Without a sound engine the call does nothing.
void SetSoundPauseState(int32_t state) {
    if (g_soundEngine) {
        g_soundEngine->SetPauseState(state);
    }
}

}  // namespace GameMenuLoadingLocal

// Runs the manager's loading body on its own thread and then raises a flag. EndLoadingThread polls
// that flag, so it can give up after a time limit instead of blocking in a join.
class CGameMenuManager::CLoadingThread : public CThread {
public:
    explicit CLoadingThread(CGameMenuManager& owner) : m_owner(owner) {}
    uint32_t Run() override {
        m_owner.RunLoadingThread();
        ended.store(true);
        return 0;
    }
    // Set as the body's very last act: a join then cannot block.
    std::atomic<bool> ended{false};

private:
    // Held by reference, so the manager must outlive the thread. It joins and deletes the thread
    // through JoinLoadingThread.
    CGameMenuManager& m_owner;
};

void CGameMenuManager::SetLoadingSleep(LoadingSleepFunc sleep) { GameMenuLoadingLocal::g_sleep = sleep; }

// Used by the loading thread's polling loops only. EndLoadingThread waits with the platform's
// sleep directly, so a replaced sleep does not change how its time limit is polled.
void CGameMenuManager::LoadingSleep(uint32_t milliseconds) const {
    if (GameMenuLoadingLocal::g_sleep) {
        GameMenuLoadingLocal::g_sleep(milliseconds);
    } else {
        iq::os::SleepMs(milliseconds);
    }
}

// --- Words shared with the loading thread

int32_t CGameMenuManager::GetLoadingThreadState(int32_t* kind) const {
    // The state runs 0 idle, 1 thread started and waiting for the screen, 2 screen shown and work
    // allowed, 3 thread joined and waiting to continue, then back to 0.
    ScopedLock guard(&m_loadingLock);
    if (kind != nullptr) {
        *kind = m_loadingScreenKind.load();
    }
    return m_loadingState.load();
}

void CGameMenuManager::SignalLoadingScreenShown() {
    ScopedLock guard(&m_loadingLock);
    // Releases the loading thread, which polls in RunLoadingThread until the state is at least 2.
    // Without this no script loading begins.
    m_loadingState = 2;
}

int32_t CGameMenuManager::GetLoadStep() const {
    ScopedLock guard(&m_loadingLock);
    return m_loadStep.load();
}

void CGameMenuManager::GetLoadingProgress(float& shown, float& base, float& target) const {
    ScopedLock guard(&m_loadingLock);
    shown = m_progressShown;
    base = m_progressBase;
    target = m_progressTarget;
}

bool CGameMenuManager::HasLoadingThread() const {
    ScopedLock guard(&m_loadingLock);
    // A thread that has finished its work still counts until the main thread joins it, because
    // only the join clears the pointer.
    return m_loadingThread != nullptr;
}

// --- Requests

void CGameMenuManager::RequestLoadMap() {
    // A nonzero kind means a load is under way, and a second request is dropped without notice.
    // The kind goes back to 0 only at the very end, after the fade.
    if (m_loadingScreenKind.load() != 0) {
        return;
    }
    {
        ScopedLock guard(&m_loadingLock);
        // Kind and step are set before the thread exists, since it picks its script functions from
        // the kind and begins at step 0.
        m_loadingScreenKind = 1;
        m_loadStep = 0;
    }
    StartLoadingScreen(true);
}

void CGameMenuManager::RequestLoadWorld(bool fromSavedGame) {
    if (m_loadingScreenKind.load() != 0) {
        return;
    }
    {
        ScopedLock guard(&m_loadingLock);
        // Both kinds run the same LoadSaveGameInternal functions. They differ at the end, where
        // UpdateVideoAndFade calls LoadingIsCompleted for 2 and LoadingIsCompletedNormalSave for
        // 3.
        m_loadingScreenKind = fromSavedGame ? 2 : 3;
        m_loadStep = 0;
    }
    StartLoadingScreen(true);
}

void CGameMenuManager::LoadingStart(bool pauseGame) {
    if (m_loadingScreenKind.load() != 0) {
        return;
    }
    // Kind 4 is a loading screen without a level load: the thread only reads the save information.
    // The screen then stays until LoadingStop asks for its end.
    m_loadingScreenKind = 4;
    m_loadingStopRequest = false;
    StartLoadingScreen(pauseGame);
}

float CGameMenuManager::LoadingStop() {
    // Only leaves a request, which UpdateLoadingScreen honours once the thread is done and no
    // streaming jobs are pending. For other kinds the call does nothing, and the result is 0 in
    // either case.
    if (m_loadingScreenKind.load() == 4) {
        m_loadingStopRequest = true;
    }
    return 0.0f;
}

void CGameMenuManager::RestartLevel() {
    ShellTrace("CGameMenuManager::RestartLevel");
    if (m_loadingScreenKind.load() != 0) {
        return;
    }
    m_loadingScreenKind = 5;
    // With the name emptied, StartLoadingScreen falls through to a random loading video.
    m_loadingVideoName = String();
    StartLoadingScreen(true);
}

void CGameMenuManager::SetLoadingVideoName(const String& name) { m_loadingVideoName = name; }

// --- Starting

void CGameMenuManager::PlaceLoadingScene() {
    const IDraw2D& draw = GetDraw2D();
    float width = float(draw.GetScreenWidth());
    float height = float(draw.GetScreenHeight());
    // The renderer's viewport wins over the 2D screen size, but only when both its sides are
    // nonzero. Otherwise the scene would be laid out in an empty rectangle.
    if (g_renderer && g_renderer->viewportWidth != 0 && g_renderer->viewportHeight != 0) {
        width = float(g_renderer->viewportWidth);
        height = float(g_renderer->viewportHeight);
    }
    m_sceneRoot.Clear();
    m_sceneRoot.center = Vec2{width * 0.5f, height * 0.5f};
    m_sceneRoot.size = Vec2{width, height};
    m_sceneRoot.scale = Vec2{1.0f, 1.0f};
    m_sceneRoot.alpha = 1.0f;
}

void CGameMenuManager::SetLoadingChildVisible(const char* child, bool visible) {
    if (!m_loadingScene) {
        return;
    }
    if (CAnimatixObject* object = m_loadingScene->FindItemRecursive(String(child), false)) {
        object->SetVisible(visible);
    }
}

void CGameMenuManager::DrawLoadingScene(float alpha) {
    if (m_loadingScene) {
        CAnimatixObject::Draw(m_loadingScene.Get(), alpha);
    }
}

// The remainder picks 0 to 4, so a random value of 7 plays loading_2.bik. If the video cannot
// play, the scene's still background is shown and the video mode is 0. Mode 1 is a named video, 2
// a random one and 3 one whose stop is already queued.
bool CGameMenuManager::PlayRandomLoadingVideo() {
    char name[64];
    std::snprintf(name, sizeof(name), "data\\cs\\loading_%d.bik", CrtRand() % 5);
    if (g_videoPlayer.Play(false, true, false, String(name))) {
        m_videoMode = 2;
        return true;
    }
    SetLoadingChildVisible("bg", true);
    SetLoadingChildVisible("bg_picture", true);
    m_videoMode = 0;
    return false;
}

// The caller sets the loading kind first. Returns true when a loading thread was started and false
// when the thread is disabled by the console variable, which is not a failure.
bool CGameMenuManager::StartLoadingScreen(bool pauseGame) {
    ShellTrace("CGameMenuManager::StartLoadingScreen", pauseGame ? "true" : "false");
    g_console.SetOpen(false, true);
    ClearMessages(true);
    MenuShellSetInputBlocked(true);
    m_sceneTime = 0.0f;

    const String data = g_fileSystem ? g_fileSystem->GetDataFolder() : String();
    const AnimatixObjectPtr scene =
        GetAnimatixManager().PreLoad(String::Format("%s\\animatix\\hud\\loading.aix", data.c_str()));
    if (m_loadingScene) {
        m_loadingScene->ClearContent();
        m_loadingScene = nullptr;
    }
    if (scene) {
        // The screen works on a clone, because it hides children, replaces the bar's position
        // curve and clears the content at the end, none of which is meant for the preloaded
        // object.
        AnimatixObjectPtr clone(new CAnimatixObject());
        if (clone) {
            clone->Clone(*scene);
            clone->clipChildren = true;
            m_loadingScene = clone;
        }
    }

    m_sceneFadeLeft = 0.0f;
    PlaceLoadingScene();
    if (m_loadingScene) {
        m_loadingScene->RewindTree(true);
        // An update of zero seconds comes before the first SetLoadingProgress, which does nothing
        // while the bar has no width.
        m_loadingScene->Update(0.0f, &m_sceneRoot, AnimatixAtlasPtr());
    }
    SetLoadingProgress(0.01f);

    if (s_disable_loading_thread.GetInt() != 0) {
        // The scripts load on their own and keep the screen alive through LoadingTick.
        m_loadingClosed = true;
        {
            ScopedLock guard(&m_loadingLock);
            m_loadingFinished = false;
            // A null thread pointer is what makes LoadingTick draw the frames itself instead of
            // just storing the progress.
            m_loadingThread = nullptr;
        }
        SetLoadingChildVisible("bg_picture", true);
        SetLoadingChildVisible("bg", true);
        DrawLoadingScene(1.0f);
        if (GetMenuShellServices().endFrame) {
            GetMenuShellServices().endFrame();
        }
        // With m_loadingClosed set, the next UpdateLoadingScreen takes its closed branch, where
        // UpdateVideoAndFade drops the scene, sends the completion notices and frees the kind for
        // another load.
        return false;
    }

    GameMenuLoadingLocal::SetSoundPauseState(1);
    MenuShellSetInputBlocked(true);
    {
        ScopedLock guard(&m_loadingLock);
        m_progressShown = m_progressBase = 0.0f;
        m_progressTarget = 0.01f;
    }

    bool playing = false;
    // The tests run left to right, so a name that fails IsSafeVideoName never reaches the player.
    // Any failure here leads to a random video instead.
    if (!m_loadingVideoName.IsEmpty() && IsSafeVideoName(m_loadingVideoName) &&
        g_videoPlayer.Play(true, false, true, m_loadingVideoName)) {
        m_videoMode = 1;
        playing = true;
    }
    if (!playing) {
        PlayRandomLoadingVideo();
    }

    if (pauseGame) {
        if (GetMenuShellServices().setLoadingFlag) {
            GetMenuShellServices().setLoadingFlag(true);
        }
        // Bit 1 is the load's pause flag. UpdateLoadingScreen clears it when the countdown starts,
        // and ContinueAfterLoading clears it at the end.
        if ((MenuShellGetPauseFlags() & 1u) == 0) {
            MenuShellSetPauseFlag(1u);
        }
    }

    m_mostPendingJobs = 0;
    m_loadingClosed = false;
    // A kill request left from an earlier load would make the new thread quit at its first check,
    // so it is cleared before the start.
    m_loadingKillRequest = false;
    // The lock is held until the thread pointer is stored and the thread started. The new thread
    // needs the same lock to read the state, so it cannot get past its wait before this setup is
    // complete.
    ScopedLock guard(&m_loadingLock);
    m_loadingState = 1;
    m_loadingFinished = false;
    m_loadingThread = new CLoadingThread(*this);
    m_loadingThread->Start();
    return true;
}

// --- The loading thread

bool CGameMenuManager::CallLoadingFunction(const ScriptObject& object, const char* name, ScriptObject* result) {
    // False means a kill was requested and the function was not called; the result is then
    // untouched. True only says the call was made, so a script error shows in the answer and not
    // here.
    if (m_loadingKillRequest.load()) {
        return false;
    }
    ScriptObject answer;
    // The loading lock is not held during the script call. The main thread can keep drawing, and
    // scripts can report through LoadingTick, which takes that lock.
    CScriptCall().BeginMethodByName(object, name).CallWithResult(answer);
    if (result) {
        *result = answer;
    }
    return true;
}

// Waits for the screen to be shown, does the work the kind asks for and sets m_loadingFinished. A
// kill request skips the work but still reaches that last step.
void CGameMenuManager::RunLoadingThread() {
    SetThreadName(iq::os::CurrentThreadId(), "Loading Thread");
    for (;;) {
        if (m_loadingKillRequest.load()) {
            break;
        }
        int32_t state;
        {
            ScopedLock guard(&m_loadingLock);
            state = m_loadingState.load();
        }
        if (state >= 2) {
            break;
        }
        LoadingSleep(25);
    }
    int32_t kind = 0;
    {
        ScopedLock guard(&m_loadingLock);
        kind = m_loadingScreenKind.load();
    }
    if (!m_loadingKillRequest.load()) {
        if (kind == 1 || kind == 2 || kind == 3) {
            RunLoadingSteps(kind == 1);
        } else if (kind == 5) {
            // Without a q_World there is nothing to restart, and the load simply finishes.
            const ScriptObject world = GameMenuLoadingLocal::GetQWorld();
            if (!world.IsNull()) {
                CScriptCall().BeginMethodByName(world, "RestartGame").PushBool(1).Finish();
            }
        } else if (kind == 4) {
            g_saveSystem.EnsureSaveInfoLoaded(false);
        }
    }
    ScopedLock guard(&m_loadingLock);
    m_loadingFinished = true;
}

// Shares m_loadStep with AdvanceLoadStep: this thread acts on steps 0, 3, 6 and 9, and the main
// thread moves the others on. The longest path is 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12. An answer of 1
// at step 3 goes 3, 10, 11, 6 instead. Step 12 ends the loop.
void CGameMenuManager::RunLoadingSteps(bool map) {
    ScriptObject object;
    if (map) {
        GetScriptRootTable(object);
    } else {
        GetScriptWorld(object);
    }
    const char* const names[4] = {map ? "LoadMapInternal" : "LoadSaveGameInternal",
                                  map ? "LoadMapInternalCont" : "LoadSaveGameInternalCont",
                                  map ? "LoadMapInternalCont2" : "LoadSaveGameInternalCont2",
                                  map ? "LoadMapInternalCont3" : "LoadSaveGameInternalCont3"};
    for (;;) {
        if (m_loadingKillRequest.load()) {
            return;
        }
        int32_t step;
        {
            ScopedLock guard(&m_loadingLock);
            step = m_loadStep.load();
        }
        if (step == 12) {
            return;
        }
        // While this stays -1 the step is not written, so the same function is called again after
        // the sleep.
        int32_t next = -1;
        if (step == 0) {
            if (!CallLoadingFunction(object, names[0], nullptr)) {
                return;
            }
            next = 1;
        } else if (step == 3) {
            ScriptObject answer;
            if (!CallLoadingFunction(object, names[1], &answer)) {
                return;
            }
            const int32_t value = GameMenuLoadingLocal::AnswerAsInt(answer);
            if (value == 1) {
                next = 10;
            } else if (value == 2) {
                next = 4;
            } else if (map && value == 0) {
                // For a map an answer of 0 ends the load here, without the last two functions.
                // Anything not numeric also reads as 0 and ends it the same way.
                next = 12;
            } else if (!map && !GameMenuLoadingLocal::IsNumeric(answer)) {
                // A failed call (script error, no such function) would be retried for ever behind a
                // screen that takes no input: end the load instead.
                m_loadingFailure = names[1];
                // The failure name is a string literal, so the pointer stays valid until the main
                // thread picks it up and prints it.
                next = 12;
            }
        } else if (step == 6) {
            ScriptObject answer;
            if (!CallLoadingFunction(object, names[2], &answer)) {
                return;
            }
            // Both answers lead to step 9. A nonzero one goes by way of 7 and 8, where the main
            // thread may hold the load until streaming jobs are done.
            next = GameMenuLoadingLocal::AnswerAsInt(answer) == 0 ? 9 : 7;
        } else if (step == 9) {
            {
                // Step 12 is published before the last call, so the main thread stops stepping
                // while that call runs. It still cannot join early, because m_loadingFinished is
                // set only after this method returns.
                ScopedLock guard(&m_loadingLock);
                m_loadStep = 12;
            }
            CallLoadingFunction(object, names[3], nullptr);
            return;
        }
        if (next >= 0) {
            ScopedLock guard(&m_loadingLock);
            m_loadStep = next;
        }
        LoadingSleep(50);
    }
}

// The main thread's half of the handshake, called once per frame under the loading lock. It moves
// one step at a time, so 1 to 3 takes two frames. Steps 0, 3, 6 and 9 fall to the default and wait
// for the loading thread.
void CGameMenuManager::AdvanceLoadStep() {
    const int32_t step = m_loadStep.load();
    const bool streamingLock = s_load_streaming_lock.GetInt() != 0;
    switch (step) {
        case 1:
            m_loadStep = 2;
            break;
        case 2:
            m_loadStep = 3;
            break;
        case 4:
            m_loadStep = 5;
            break;
        case 5:
            m_loadStep = 6;
            break;
        case 7:
            m_loadStep = 8;
            break;
        case 8: {
            const auto jobs = GetMenuShellServices().getPendingResourceJobs;
            // With the streaming lock on, step 8 repeats each frame until no resource jobs are
            // pending. Without the lock or the query it passes at once.
            if (!streamingLock || !jobs || jobs() <= 0) {
                m_loadStep = 9;
            }
            break;
        }
        case 10:
            m_loadStep = 11;
            break;
        case 11:
            // Waits for the IO thread's pending releases, again only with the streaming lock on,
            // then joins the common path at step 6.
            if (!streamingLock || g_asyncIOThread.pendingReleases.load() <= 0) {
                m_loadStep = 6;
            }
            break;
        default:
            break;
    }
}

void CGameMenuManager::JoinLoadingThread() {
    if (m_loadingThread) {
        m_loadingThread->Wait();
        delete m_loadingThread;
        m_loadingThread = nullptr;
    }
}

// Needs a live thread pointer. On a timeout it returns false with the kill request still set and
// the thread object kept, so a later call can try again.
bool CGameMenuManager::EndLoadingThread() {
    // The thread ends at its next check: the script call in progress finishes first.
    m_loadingKillRequest = true;
    const int64_t frequency = iq::os::PerformanceFrequency();
    const int64_t start = iq::os::PerformanceCounter();
    while (!m_loadingThread->ended.load()) {
        // Ticks over ticks per second: 5,000,000 ticks at 10,000,000 per second are 0.5 s,
        // compared as 500 ms with the limit.
        const double waited = double(iq::os::PerformanceCounter() - start) / double(frequency);
        if (waited * 1000.0 >= double(m_killWaitMs)) {
            return false;
        }
        iq::os::SleepMs(1);
    }
    JoinLoadingThread();
    return true;
}

bool CGameMenuManager::KillLoadingThread() {
    ShellTrace("KillLoadingThread");
    // With no thread to end, the state is just reset and the screen marked closed.
    if (m_loadingState.load() == 0 || m_loadingThread == nullptr) {
        m_loadingState = 0;
        m_loadingClosed = true;
        return true;
    }
    // On a timeout the state and the closed flag stay as they are, since the thread is still
    // running and may use them.
    if (!EndLoadingThread()) {
        return false;
    }
    m_loadingState = 0;
    m_loadingClosed = true;
    return true;
}

// --- Progress

void CGameMenuManager::EaseProgress(float dt) {
    if (m_progressTarget > m_progressShown) {
        // Full speed is 0.015 per second, halved once the shown value passes the base plus half
        // the target. With base 0 and target 0.4 the bar slows at 0.2 to 0.0075 per second. It
        // never passes the target and never goes back.
        const float speed = m_progressBase + 0.5f * m_progressTarget >= m_progressShown ? 1.0f : 0.5f;
        float shown = m_progressShown + speed * dt * 0.015f;
        if (shown > m_progressTarget) {
            shown = m_progressTarget;
        }
        m_progressShown = shown < 0.0f ? 0.0f : shown;
    }
}

// Works in two ways. With a loading thread it only stores the values, and UpdateLoadingScreen
// draws them. Without one it updates, draws and presents the scene itself, because the caller is
// busy loading.
void CGameMenuManager::LoadingTick(float progress, float target) {
    ScopedLock guard(&m_loadingLock);
    if (m_loadingThread) {
        // A report below the shown value does not pull the bar back, but its target is still
        // taken.
        if (progress >= m_progressShown) {
            m_progressShown = progress < 0.0f ? 0.0f : (progress > 1.0f ? 1.0f : progress);
        }
        m_progressBase = m_progressShown;
        m_progressTarget = target;
        return;
    }
    if (!m_loadingScene) {
        return;
    }
    const int64_t now = iq::os::PerformanceCounter();
    const double elapsed = double(now - m_lastLoadingTickCounter) / double(iq::os::PerformanceFrequency());
    // Calls less than 0.03 s after the last drawn frame return at once, so frequent reports cost
    // little. The time is not lost: it counts toward the next frame that is drawn.
    if (elapsed < 0.03) {
        return;
    }
    m_sceneTime += float(elapsed);
    m_lastLoadingTickCounter = now;
    m_loadingScene->Update(m_sceneTime, &m_sceneRoot, AnimatixAtlasPtr());
    SetLoadingProgress(progress > 0.01f ? progress : 0.01f);
    DrawLoadingScene(1.0f);
    if (GetMenuShellServices().endFrame) {
        GetMenuShellServices().endFrame();
    }
}

// Moves the bar by giving its position curve a single fixed node. The bar only moves forward, so
// callers may pass a smaller value without making it jump back.
void CGameMenuManager::SetLoadingProgress(float progress) {
    if (!m_loadingScene) {
        return;
    }
    CAnimatixObject* bar = m_loadingScene->FindItemRecursive(GameMenuLoadingLocal::kProgress, false);
    if (!bar) {
        return;
    }
    const float width = bar->GetRectSize().x;
    // A bar not laid out yet has no width to measure against.
    if (!(width > 0.0f)) {
        return;
    }
    // The position is counted in bar widths: half progress on a 1920 wide screen with a 960 wide
    // bar gives 1.0.
    const float x = progress * float(GetDraw2D().GetScreenWidth()) / width;
    CCurve2D* curve = bar->GetPositionCurve();
    if (!curve) {
        return;
    }
    // A curve with one node is one this method has set, or a fixed position. Any other curve
    // counts as 0, so the first positive progress replaces it.
    const float current = curve->nodes.Count() == 1 ? curve->nodes[0].value.x : 0.0f;
    if (x > current) {
        curve->Clear();
        curve->AddNode(Vec2{x, 0.5f});
    }
}

// --- The per-frame update

void CGameMenuManager::UpdateLoadingScreen() {
    // While a load is open this draws the screen, moves the steps on and then takes the finished
    // load through its countdown. Once it is closed, the menus and the fade are served instead.
    ShellTrace("UpdateLoadingScreen");
    const float dt = MenuShellRealFrameTime();
    if (!m_loadingClosed.load()) {
        ScopedLock guard(&m_loadingLock);
        // The console belongs to the main thread: the loading thread leaves its failure here.
        if (const char* failed = m_loadingFailure.exchange(nullptr)) {
            g_console.Print(nullptr, CConsole::kFailureColour, "%s failed; the load ends\n", failed);
        }
        if (m_loadingScene) {
            m_sceneTime += dt;
            m_loadingScene->Update(m_sceneTime, &m_sceneRoot, AnimatixAtlasPtr());
            EaseProgress(dt);
            // The script part of the load fills the bar from 0.01 to 0.75, so a shown 0.5 draws at
            // 0.38. The rest is left for streaming and the countdown.
            SetLoadingProgress(m_progressShown * 0.74f + 0.01f);
            DrawLoadingScene(1.0f);
        }
        const int32_t kind = m_loadingScreenKind.load();
        if (kind >= 1 && kind <= 3 && m_loadStep.load() != 12) {
            AdvanceLoadStep();
            return;
        }
        const auto jobsQuery = GetMenuShellServices().getPendingResourceJobs;
        // Counts as 0 when the streaming lock is off or no query is installed, so the load then
        // waits for the thread alone.
        const int32_t pending = s_load_streaming_lock.GetInt() != 0 && jobsQuery ? jobsQuery() : 0;
        if (m_loadingFinished.load() && pending == 0) {
            if (GetMenuShellServices().clearLoadingFlags) {
                GetMenuShellServices().clearLoadingFlags();
            }
            // Joining with the loading lock held cannot deadlock: m_loadingFinished was set under
            // the same lock, so seeing it here means the thread has released the lock for the last
            // time.
            JoinLoadingThread();
            if (kind == 4) {
                m_loadingState = 3;
                if (m_loadingStopRequest.load()) {
                    // ContinueAfterLoading refuses to act while the countdown is above 0, so it is
                    // cleared first.
                    m_postLoadCountdown = 0.0f;
                    SetLoadingProgress(1.0f);
                    // ContinueAfterLoading takes the loading lock again while this method holds
                    // it, so the lock must let one thread enter twice.
                    ContinueAfterLoading();
                }
                return;
            }
            // The first frame after the join starts a 2 second countdown, with the pause flag off
            // and the world's warm-up begun. Later frames find state 3 and only count down.
            if (m_loadingState.load() != 3) {
                m_progressShown = 0.0f;
                m_postLoadCountdown = 2.0f;
                MenuShellClearPauseFlag(1u);
                GameMenuLoadingLocal::SetSoundPauseState(2);
                m_loadingState = 3;
                ClearMenuStack(true);
                if (!GetWorldArea().IsNull()) {
                    MenuWorldBeginWarmup();
                    CreateSurvivalHud();
                }
            } else {
                float countdown = m_postLoadCountdown - dt;
                countdown = countdown < 0.0f ? 0.0f : (countdown > 2.0f ? 2.0f : countdown);
                m_postLoadCountdown = countdown;
                // Fills the last quarter of the bar over the 2 seconds: with 1 second left it is
                // 0.125 + 0.75 = 0.875. If the shown value is already further, it creeps on by
                // 0.01 per second.
                float bar = (2.0f - countdown) * 0.125f + 0.75f;
                if (m_progressShown > bar) {
                    bar = m_progressShown + dt * 0.01f;
                }
                m_progressShown = bar;
                SetLoadingProgress(bar);
            }
            // The game is paused again for the last 0.3 s and stays so until ContinueAfterLoading,
            // unless some pause flag is already set.
            if (m_postLoadCountdown < 0.3f && MenuShellGetPauseFlags() == 0) {
                MenuShellSetPauseFlag(1u);
            }
            if (m_postLoadCountdown > 0.0f) {
                return;
            }
            // A named video that is still playing is left to run. Mode 3 keeps the stop from being
            // queued again, since this part runs every frame until the load is continued.
            if (m_videoMode == 2 || (m_videoMode == 1 && !g_videoPlayer.IsVideoPlaying())) {
                if (g_renderer) {
                    g_renderer->QueueVideoStop(0.2f);
                }
                m_videoMode = 3;
            }
            SetLoadingProgress(1.0f);
            SetLoadingChildVisible("progress_all", false);
            SetLoadingChildVisible("bg_picture", false);
            SetLoadingChildVisible("bg", false);
            // A benchmark run does not wait for a key.
            if (MenuShellIsBenchmarkMode()) {
                ContinueAfterLoading();
                return;
            }
            // Input has been blocked since the screen started. It opens here so that the prompt
            // can be answered.
            if (MenuShellIsInputBlocked()) {
                MenuShellSetInputBlocked(false);
            }
            SetLoadingChildVisible("press_any_key_to_skip", true);
            return;
        }
        if (m_videoMode == 1 && !g_videoPlayer.IsVideoPlaying()) {
            if (g_renderer) {
                g_renderer->QueueVideoStop(0.0f);
            }
            if (!PlayRandomLoadingVideo()) {
                SetLoadingChildVisible("press_any_key_to_skip", false);
            }
        }
        if (m_loadingFinished.load()) {
            if (GetMenuShellServices().clearLoadingFlags) {
                GetMenuShellServices().clearLoadingFlags();
            }
            if (pending > m_mostPendingJobs) {
                m_mostPendingJobs = pending;
            }
            const float most = float(m_mostPendingJobs > 0 ? m_mostPendingJobs : 1);
            // Streaming fills 0.75 to 0.95 by the share of jobs done, measured against the most
            // seen pending. With 40 at most and 10 left it is 30 * 0.2 / 40 + 0.75 = 0.90.
            const float bar = float(m_mostPendingJobs - pending) * 0.2f / most + 0.75f;
            if (bar > m_progressShown) {
                m_progressShown = m_progressBase = bar;
                // The target is one job's share ahead, so the bar can ease forward between two
                // finished jobs.
                m_progressTarget = bar + 0.2f / most;
                SetLoadingProgress(bar);
            } else {
                EaseProgress(dt);
                SetLoadingProgress(m_progressShown);
            }
        }
        return;
    }
    // Only here, with no loading thread in the scripts: the menus asked for before Init open now.
    ReplayQueuedMenus();
    UpdateVideoAndFade(dt);
    UpdateMenuUpkeep();
}

// Acts only in state 3, with the countdown over and the screen not yet closed. It closes the
// screen itself, so a second call does nothing.
void CGameMenuManager::ContinueAfterLoading() {
    ShellTrace("CGameMenuManager::ContinueAfterLoading");
    if (m_loadingState.load() != 3 || m_postLoadCountdown > 0.0f || m_loadingClosed.load()) {
        return;
    }
    SetLoadingChildVisible("press_any_key_to_skip", false);
    SetLoadingProgress(1.0f);
    m_sceneFadeLeft = 0.2f;
    if ((MenuShellGetPauseFlags() & 1u) != 0) {
        MenuShellClearPauseFlag(1u);
    }
    GameMenuLoadingLocal::SetSoundPauseState(0);
    if (g_renderer) {
        g_renderer->QueueVideoStop(0.2f);
    }
    m_videoMode = 0;
    // From the next frame UpdateLoadingScreen takes its closed branch, which runs the fade set
    // above.
    m_loadingClosed = true;
    {
        ScopedLock guard(&m_loadingLock);
        m_loadingState = 0;
    }
    m_mostPendingJobs = 0;
    if (g_renderer) {
        g_renderer->ClearTextureFades();
    }
    m_keyboardNavigation = false;
    m_padConnected = false;
    MenuWorldEndWarmup();
    // A screen-only phase gives its kind back at once, so the end of the fade sends no completion
    // notice. The other kinds keep theirs until then, which also keeps new loads out during the
    // fade.
    if (m_loadingScreenKind.load() == 4) {
        m_loadingScreenKind = 0;
        if (d_disable_main_menu.GetInt() == 0 && !MenuShellIsBenchmarkMode()) {
            StartInitAnimation();
            if (g_eventManager) {
                const float delay = s_fast_menu.GetInt() != 0 ? 0.33f : 1.0f;
                const auto listener = GetMenuShellServices().getSystemListener;
                g_eventManager->PostEventDelayed(String("eventPushMainMenu"), delay, 0,
                                                 listener ? listener() : nullptr);
            }
        }
    }
}

// Serves a named video playing without an open loading screen, then the fade, then the final
// release of the load. That order lets the last faded frame be drawn before the scene is dropped.
void CGameMenuManager::UpdateVideoAndFade(float dt) {
    if (m_videoMode == 1) {
        if (!g_videoPlayer.IsVideoPlaying()) {
            // With a menu still on the stack, the pause flag is left set.
            if (GetMenuStackSize() == 0) {
                MenuShellClearPauseFlag(1u);
            }
            GameMenuLoadingLocal::SetSoundPauseState(0);
            MenuShellSetLastInputTime(MenuShellRealTime());
            MenuShellSetInputBlocked(false);
            MenuShellClearInputEvents();
            m_videoMode = 0;
            GetAnimatixManager().Stop(m_videoOverlay, 0.2f);
            m_videoOverlay = -1;
            if (m_videoAgentId != -1) {
                // The id is copied and cleared before the event, so a script that starts another
                // video from its handler does not have the new id wiped.
                const int32_t agent = m_videoAgentId;
                m_videoAgentId = -1;
                GameMenuLoadingLocal::CallAgentEvent(agent, "VideoDone");
            }
        } else if (m_videoSkipDelay > 0.0f) {
            m_videoSkipDelay -= dt;
            if (m_videoSkipDelay <= 0.0f) {
                // Keys pressed before the prompt appears are thrown away, so they cannot count as
                // an answer to it.
                MenuShellClearInputEvents();
                if (CAnimatixObject* overlay = GetAnimatixManager().GetObject(m_videoOverlay)) {
                    if (CAnimatixObject* prompt = overlay->FindItemRecursive(String("press_any_key_to_skip"), false)) {
                        prompt->SetVisible(true);
                    }
                }
            }
        }
    }
    if (m_sceneFadeLeft > 0.0f) {
        m_sceneFadeLeft -= dt;
        // Turns the remaining 0.2 s into an alpha: 0.2 gives 1.0 and 0.1 gives 0.5.
        DrawLoadingScene(m_sceneFadeLeft * 5.0f);
    }
    // A load whose scene could not be had still ends here, or no later load could start.
    if (m_sceneFadeLeft <= 0.0f && (m_loadingScene || m_loadingScreenKind.load() != 0)) {
        m_sceneFadeLeft = 0.0f;
        if (m_loadingScene) {
            m_loadingScene->ClearContent();
            m_loadingScene = nullptr;
        }
        MenuShellSetLastInputTime(MenuShellRealTime());
        MenuShellSetInputBlocked(false);
        m_levelCompleted = false;
        if (GetMenuShellServices().releasePadButtons) {
            GetMenuShellServices().releasePadButtons();
        }
        m_pendingMenuName = String();
        const int32_t kind = m_loadingScreenKind.load();
        const ScriptObject area = GetWorldArea();
        if (!area.IsNull()) {
            // Kinds 1, 2 and 5 share one notice and kind 3 has its own. Kind 4 gets none, and it
            // can still be set here when the loading thread is disabled.
            if (kind == 1 || kind == 2 || kind == 5) {
                CScriptCall().BeginMethodByName(area, "LoadingIsCompleted").Finish();
            } else if (kind == 3) {
                CScriptCall().BeginMethodByName(area, "LoadingIsCompletedNormalSave").Finish();
            }
            // A loading-screen-only phase has given its kind back already (0): it gets no notice.
            if (kind != 4 && kind != 0) {
                CScriptCall().BeginMethodByName(area, "InitTime").Finish();
            }
        }
        // Reset only after the script notices, so a load requested from inside one of them is
        // dropped like any request during a load.
        m_loadingScreenKind = 0;
    }
}
