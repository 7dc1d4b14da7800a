// Quitting, the shutdown's order and the sound restart.
#include <atomic>
#include <cstdlib>
#include "platform/os/Clock.h"

#include "SystemFixture.h"
#include "TestScriptWorld.h"
#include "anim/AnimEvents.h"
#include "anim/CurvesManager.h"
#include "saves/SaveSystem.h"
#include "world/World.h"

namespace ShutdownTestLocal {

using TestScriptWorldSupport::TestScriptWorld;

// A real asynchronous profile save without a profile folder: it runs its frames and writes nothing.
void StartSave() { ASSERT_TRUE(g_saveSystem.RequestSave(1, false, false, false, String(), String(), String())); }
// Blocks until the save started by StartSave has ended, so that no save runs on into the next case
// or test.
void FinishSave() { g_saveSystem.WaitForSave(); }

// Checks what CSystem::Quit does in each situation: ask, save the profile and stop, or do nothing
// for now. The base fixture supplies `system` and the trace. The script world supplies GetArea,
// whose answer the tests steer through ::area.
class Quit : public SystemFixture {
protected:
    Quit() {
        ResetNeighbours();
        system.m_running = true;
        // 5 counts as a completed start-up. With 4 the quit writes no profile, as a later test
        // checks.
        system.m_initState = 5;
        // The slot ::area is created here with "<-", because the plain "=" used by the tests only
        // works on a slot that exists.
        EXPECT_TRUE(TestScriptWorld::Run("::area <- null; ::world.GetArea <- function() { return ::area }"));
    }
    ~Quit() override { ResetNeighbours(); }

    // The menu manager and the save system are global, so their state is cleared both before and
    // after each test.
    static void ResetNeighbours() {
        GetGameMenuManager().m_loadingState = 0;
        GetGameMenuManager().m_currentMenuName = String();
        FinishSave();
    }

    // The calls of the quit that matter here: the question, the profile save.
    Trace QuitCalls(bool forced) {
        // Drops the calls made while the case was set up, so that only those of the quit are left.
        TakeTrace();
        system.Quit(forced);
        Trace calls;
        for (const std::string& call : TakeTrace()) {
            if (call == "ShowMenu exit 0" || call == "ScriptSaveProfile" || call == "DataFinalize") {
                calls.push_back(call);
            }
        }
        return calls;
    }

    TestScriptWorld scripts;
};

// The order is part of the check: the script's save comes before the data is finalised.
const Trace kSavesProfile = {"ScriptSaveProfile", "DataFinalize"};
const Trace kAsksTheQuestion = {"ShowMenu exit 0"};

TEST_F(Quit, ClosingTheWindowByWhereThePlayerIs) {
    struct Case {
        const char* what;
        bool levelLoaded;
        const char* topMenu;
        int32_t loadingState;
        // Only zero or not matters: any other number starts the same save, so 3 and 2 below behave
        // alike.
        int32_t saveFrames;
        bool blocked;
        uint32_t flags;
        Trace calls;
        bool quits;
    };
    const Case cases[] = {
        {"main menu", false, "main", 0, 0, false, 0, kSavesProfile, true},
        {"in a level", true, "", 0, 0, false, 0, kAsksTheQuestion, false},
        {"question already on top", true, "exit", 0, 0, false, 0, {}, false},
        {"during a level load", false, "", 2, 0, false, CSystem::PAUSE_LOADING, {}, false},
        {"while saving", false, "", 0, 3, false, 0, {}, false},
        {"blocked in a level: no question", true, "", 0, 0, true, 0, kSavesProfile, true},
        {"blocked, load running: waits", true, "", 1, 0, true, 0, {}, false},
        {"blocked, saving: waits", true, "", 0, 2, true, 0, {}, false},
        {"start-up flag in a level: no question", true, "", 0, 0, false, CSystem::PAUSE_LOADING, kSavesProfile, true},
    };
    for (const Case& c : cases) {
        // Also waits for the save of the case before, which would otherwise make this case look
        // like "while saving".
        ResetNeighbours();
        // A table stands for a loaded level and null for none, as returned by the script's
        // GetArea.
        EXPECT_TRUE(TestScriptWorld::Run(c.levelLoaded ? "::area = {}" : "::area = null"));
        GetGameMenuManager().m_currentMenuName = c.topMenu;
        GetGameMenuManager().m_loadingState = c.loadingState;
        if (c.saveFrames) StartSave();
        system.m_inputBlocked = c.blocked;
        system.m_pauseFlags = c.flags;
        // Set again for each case, because a case that quits leaves it false.
        system.m_running = true;
        EXPECT_EQ(QuitCalls(false), c.calls) << c.what;
        EXPECT_EQ(system.m_running, !c.quits) << c.what;
    }
}

TEST_F(Quit, ForcedQuitSkipsTheQuestionAndTheWaiting) {
    EXPECT_TRUE(TestScriptWorld::Run("::area = {}"));
    // Both reasons to wait hold at once, a load state of 2 and a running save, and the forced quit
    // still saves and stops.
    GetGameMenuManager().m_loadingState = 2;
    StartSave();
    EXPECT_EQ(QuitCalls(true), kSavesProfile);
    EXPECT_FALSE(system.m_running);
}

// The loading thread may be inside the scripts when a forced quit comes (a frame cap, a signal): the quit stops
// it before writing the profile, and leaves the profile alone while it does not end.
TEST_F(Quit, ForcedQuitDuringALoadStopsTheLoadingThreadFirst) {
    // These are static because the hook below captures nothing and can reach only objects with
    // static lifetime.
    static std::atomic<bool> s_hold{false};
    static std::atomic<bool> s_inside{false};
    CGameMenuManager::SetLoadingSleep([](uint32_t) {
        // Tells the test that the loading thread has reached its sleep. It then stays there for as
        // long as s_hold is set, deaf to a kill request.
        s_inside = true;
        while (s_hold.load()) iq::os::SleepMs(1);
    });
    CGameMenuManager& menus = GetGameMenuManager();
    // Shortened so that the quit gives up soon on the held thread; 5000 is put back at the end.
    menus.SetLoadingKillWait(50);

    // Must be set before the thread starts, or the thread could slip through its first sleep.
    s_hold = true;
    s_inside = false;
    menus.LoadingStart(false);
    while (!s_inside.load()) iq::os::SleepMs(1);
    EXPECT_EQ(QuitCalls(true), Trace{}) << "a thread that does not end: no profile from this thread";
    EXPECT_FALSE(system.m_running);
    // The quit gave up waiting but did not forget the thread, so it can still be killed once it is
    // let go.
    EXPECT_TRUE(menus.HasLoadingThread());
    s_hold = false;
    EXPECT_TRUE(menus.KillLoadingThread());
    menus.m_loadingScreenKind = 0;

    system.m_running = true;
    // Cleared before the second start, or the wait below would end at once on the first thread's
    // mark.
    s_inside = false;
    menus.LoadingStart(false);
    while (!s_inside.load()) iq::os::SleepMs(1);
    EXPECT_EQ(QuitCalls(true), kSavesProfile) << "the thread ends at the request, then the profile is written";
    EXPECT_FALSE(menus.HasLoadingThread());
    EXPECT_FALSE(system.m_running);

    menus.m_loadingScreenKind = 0;
    // The hook and the kill wait outlive this test, so both are put back for the ones that follow.
    CGameMenuManager::SetLoadingSleep(nullptr);
    menus.SetLoadingKillWait(5000);
}

TEST_F(Quit, NoProfileBeforeTheStartUpCompletedOrInBenchmarkMode) {
    system.m_initState = 4;
    EXPECT_EQ(QuitCalls(false), Trace{});
    EXPECT_FALSE(system.m_running);

    // Now the start-up is complete, so benchmark mode alone must hold back the profile, even on a
    // forced quit.
    system.m_initState = 5;
    system.m_benchmarkMode = true;
    system.m_running = true;
    EXPECT_EQ(QuitCalls(true), Trace{});
    EXPECT_FALSE(system.m_running);
}

// Gives the shutdown a heap-allocated sound engine, no world and no save left over from another
// test. After a shutdown the engine pointer is null, and the delete in the destructor then does
// nothing.
class Shutdown : public SystemFixture {
protected:
    Shutdown() {
        // The shutdown deletes the engine and the world.
        g_soundEngine = new CSoundEngine();
        g_world = nullptr;
        FinishSave();
    }
    ~Shutdown() override {
        delete g_soundEngine;
        g_soundEngine = nullptr;
        FinishSave();
    }
};

TEST_F(Shutdown, TearsDownInOrderOnceAfterLettingARunningSaveFinish) {
    // Curves by id and by text, and a shared animation event list, for the shutdown to let go of.
    CCurvesManager& curves = GetCurvesManager();
    ASSERT_GE(curves.CreateCurve2D("<curve><node position=\"(0,0)\"/><node position=\"(1,4)\"/></curve>"), 0);
    // Keeps the id, so that the lookup after the shutdown can show that the curve is gone.
    const int32_t line = curves.CreateCurve3D(-1);
    {
        // The cursor ends with this block, so what remains afterwards is the shared list alone.
        CAnimEventCursor cursor(1, nullptr, 1.0f);
        CAnimEvents::SetupEvents(cursor, "walk", ScriptObject(), ScriptObject());
    }
    // Proves that the list exists now; without this the null check after the shutdown would show
    // nothing.
    ASSERT_NE(CAnimEvents::FindSharedList("walk"), nullptr);
    StartSave();
    // Clears the calls of the setup, so the trace starts with the shutdown's first look at the
    // save.
    TakeTrace();
    system.Shutdown();
    // The first frame runs the save's scripts, the second ends it.
    const Trace expected = {"CSaveSystem::Update",
                            "ScriptSaveProfile",
                            "Sleep 10",
                            "CSaveSystem::Update",
                            "Sleep 10",
                            "CShaderCache::Save",
                            "KillLoadingThread",
                            "CVideoPlayer::Stop",
                            "ReleaseEnvironmentResources",
                            "CAnimatixManager::Clear",
                            "ShutdownScripts",
                            "ClearAnimationEvents",
                            "DeleteSoundEngine",
                            "DeleteWorld",
                            "CConsole::Shutdown",
                            "CUIFormsManager::Shutdown",
                            "ShutdownDecalRendering",
                            "ShutdownAnimatixRendering",
                            "ShutdownParticleRendering",
                            "ShutdownFonts",
                            "ShutdownPrimitiveRendering",
                            "DestroyAllResourceManagers",
                            "StopRenderThread",
                            "CRenderer::Shutdown",
                            "ShutdownPhysics",
                            "RemoveBindHandlerCommands",
                            "ClearCurves",
                            "FlushReleaseList"};
    EXPECT_EQ(TakeTrace(), expected);
    EXPECT_TRUE(system.m_shutDown);
    EXPECT_EQ(g_soundEngine, nullptr);
    EXPECT_EQ(g_world, nullptr);
    EXPECT_FALSE(curves.GetCurve(line));
    EXPECT_EQ(curves.GetTextCount(), 0u);
    EXPECT_EQ(CAnimEvents::FindSharedList("walk"), nullptr);

    // A second shutdown must do nothing at all, not even report a call.
    system.Shutdown();
    EXPECT_EQ(TakeTrace(), Trace{});
}

TEST_F(Shutdown, FlagIsSetRightAfterTheFirstCacheSave) {
    struct Probe {
        CSystem* system;
        std::vector<std::string> flagged;  // calls made with the shut-down flag set
    } probe{&system, {}};
    // Takes the place of the fixture's own sink, so from here on the calls go to the probe.
    SetShellCallSink(
        [](void* context, const char* callee, const char*) {
            auto* p = static_cast<Probe*>(context);
            if (p->system->m_shutDown) p->flagged.push_back(callee);
        },
        &probe);
    system.Shutdown();
    // The probe lives on this test's stack, so the sink must be gone before the test returns.
    SetShellCallSink(nullptr, nullptr);
    ASSERT_FALSE(probe.flagged.empty());
    // The full order has "CShaderCache::Save" just before this call, so the flag was still clear
    // during the save and set before the thread was killed.
    EXPECT_EQ(probe.flagged.front(), "KillLoadingThread");
}

TEST_F(Shutdown, LoadingThreadThatDoesNotEndEndsTheProcessWithNothingTornDown) {
    // This style runs the child as a fresh start of the test program instead of a bare fork, which
    // matters as the body starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the two outcomes apart: 0 when the shutdown itself ends the process, 3
    // when it returns to the test.
    EXPECT_EXIT(
        {
            // The thread sleeps for ever before its first script step, so the kill request is never seen.
            static std::atomic<bool> s_sleeping{false};
            CGameMenuManager::SetLoadingSleep([](uint32_t) {
                s_sleeping = true;
                for (;;) iq::os::SleepMs(1000);
            });
            GetGameMenuManager().SetLoadingKillWait(50);
            GetGameMenuManager().LoadingStart(false);
            while (!s_sleeping) iq::os::SleepMs(1);
            system.Shutdown();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

class RestartSound : public SystemFixture {
protected:
    RestartSound() {
        // The script functions log into ::calls, so the test can see that they really ran and not
        // only that the shell reported the step.
        EXPECT_TRUE(
            TestScriptWorld::Run("::world.PurgeCache <- function() { ::calls.append(\"world.PurgeCache\") };"
                                 "::world.SoundInit <- function() { ::calls.append(\"world.SoundInit\") };"
                                 "::menus <- { SoundInit = function() { ::calls.append(\"menus.SoundInit\") } }"));
        GetGameMenuManager().m_menuStack = TestScriptWorld::Root().GetValueByName("menus");
    }
    ~RestartSound() override {
        // The menu manager holds a script table, which must be released while the script world
        // still exists; that member is destroyed after this body.
        GetGameMenuManager().ReleaseScriptObjects();
        // Only an engine made with new may be deleted; the fixture's own `sound` object is not
        // one.
        if (g_soundEngine != &sound) delete g_soundEngine;
        g_soundEngine = nullptr;
    }

    TestScriptWorld scripts;
};

TEST_F(RestartSound, RebuildsTheEngineAndTellsTheScripts) {
    g_soundEngine = new CSoundEngine();
    TakeTrace();
    system.RestartSound();
    // The cache is purged while the old engine still exists, and the scripts hear SoundInit only
    // once the new one is initialised and in use.
    const Trace expected = {"ScriptWorld PurgeCache",   "DeleteSoundEngine",    "CreateSoundEngine",
                            "CSoundEngine::Init",       "UseSoundEngineOutput", "ScriptWorld SoundInit",
                            "ScriptMenuStack SoundInit"};
    EXPECT_EQ(TakeTrace(), expected);
    EXPECT_NE(g_soundEngine, nullptr);
    const std::vector<std::string> scriptCalls = {"world.PurgeCache", "world.SoundInit", "menus.SoundInit"};
    EXPECT_EQ(TestScriptWorld::TakeCalls(), scriptCalls);
}

// Without an engine the restart creates none and leaves the scripts alone, so the trace and the
// script log both stay empty.
TEST_F(RestartSound, NothingWithoutASoundEngine) {
    g_soundEngine = nullptr;
    TakeTrace();
    system.RestartSound();
    EXPECT_EQ(TakeTrace(), Trace{});
    EXPECT_EQ(g_soundEngine, nullptr);
    EXPECT_EQ(TestScriptWorld::TakeCalls(), std::vector<std::string>{});
}

}  // namespace ShutdownTestLocal
