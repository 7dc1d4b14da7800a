// The loading screen: requests, the loading thread's script steps against the main thread's frames, the
// countdown and continue, the kill at shutdown, the easing of the bar, script video names and the skin upkeep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MenuTestSupport.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "platform/os/Clock.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace {

using Calls = std::vector<std::string>;

// The scripts' side of a load: every step logs itself and answers what the test set.
const char* const kLoadingScripts = R"(
    contAnswers <- [2]
    cont2Answer <- 0
    function LoadMapInternal() { ::Log("LoadMapInternal", []) }
    function LoadMapInternalCont() {
        ::Log("LoadMapInternalCont", [])
        return ::contAnswers.len() > 1 ? ::contAnswers.remove(0) : ::contAnswers[0]
    }
    function LoadMapInternalCont2() { ::Log("LoadMapInternalCont2", []); return ::cont2Answer }
    function LoadMapInternalCont3() { ::Log("LoadMapInternalCont3", []) }
    areaObject <- {
        LoadingIsCompleted = function() { ::Log("LoadingIsCompleted", []) }
        LoadingIsCompletedNormalSave = function() { ::Log("LoadingIsCompletedNormalSave", []) }
        InitTime = function() { ::Log("InitTime", []) }
    }
)";

uint32_t g_pauseFlags = 0;
bool g_inputBlocked = false;
int32_t g_pendingJobs = 0;

class GameMenuLoadingTest : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        ASSERT_TRUE(Run(kLoadingScripts));
        g_pauseFlags = 0;
        g_inputBlocked = false;
        g_pendingJobs = 0;
        CMenuShellServices services = GetMenuShellServices();
        services.setPauseFlag = [](uint32_t bits) { g_pauseFlags |= bits; };
        services.clearPauseFlag = [](uint32_t bits) { g_pauseFlags &= ~(bits & 0xFFFFu); };
        services.getPauseFlags = [] { return g_pauseFlags; };
        services.setLoadingFlag = [](bool) { g_pauseFlags |= 0x10000u; };
        services.clearLoadingFlags = [] { g_pauseFlags &= 0xFFFFu; };
        services.setInputBlocked = [](bool blocked) { g_inputBlocked = blocked; };
        services.isInputBlocked = [] { return g_inputBlocked; };
        services.getPendingResourceJobs = [] { return g_pendingJobs; };
        services.getRealFrameTime = [] { return GetSystem().m_realFrameTime; };
        services.getRealTime = [] { return GetSystem().m_runningTime; };
        SetMenuShellServices(&services);
        CGameMenuManager::SetLoadingSleep([](uint32_t) { iq::os::SleepMs(1); });
        InitMenus();
    }
    void TearDown() override {
        GetGameMenuManager().ResetState();
        CGameMenuManager::SetLoadingSleep(nullptr);
        MenuFixture::TearDown();
    }

    // One frame as the tick runs it during a load.
    void LoadingFrame(float dt = 0.016f) {
        CGameMenuManager& menus = GetGameMenuManager();
        if (menus.GetLoadingThreadState(nullptr) == 1) {
            menus.SignalLoadingScreenShown();
        }
        GetSystem().m_realFrameTime = dt;
        GetSystem().m_runningTime += dt;
        menus.UpdateLoadingScreen();
        iq::os::SleepMs(1);
    }
    // Frames until the state is reached; false when it is not within the limit.
    bool FramesUntilState(int32_t state, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            if (GetGameMenuManager().GetLoadingThreadState(nullptr) == state) return true;
            LoadingFrame();
        }
        return GetGameMenuManager().GetLoadingThreadState(nullptr) == state;
    }
    static Calls LoadCalls() {
        Calls calls;
        for (const std::string& call : TakeCalls()) {
            if (call.rfind("Load", 0) == 0 || call == "InitTime") calls.push_back(call);
        }
        return calls;
    }
};

TEST_F(GameMenuLoadingTest, AMapLoadRunsItsStepsThenWaitsForTheKeyAndNotifiesAfterTheFade) {
    CGameMenuManager& menus = GetGameMenuManager();
    ASSERT_TRUE(Run("::area = ::areaObject"));
    menus.RequestLoadMap();
    int32_t kind = 0;
    EXPECT_EQ(menus.GetLoadingThreadState(&kind), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(g_inputBlocked);
    EXPECT_EQ(g_pauseFlags, 0x10001u);
    EXPECT_FALSE(menus.IsLoadingClosed());
    // A second request during the load changes nothing.
    menus.RequestLoadWorld(true);
    menus.GetLoadingThreadState(&kind);
    EXPECT_EQ(kind, 1);

    ASSERT_TRUE(FramesUntilState(3));
    EXPECT_FALSE(menus.HasLoadingThread());
    EXPECT_EQ(LoadCalls(),
              (Calls{"LoadMapInternal", "LoadMapInternalCont", "LoadMapInternalCont2", "LoadMapInternalCont3"}));
    EXPECT_EQ(g_pauseFlags & 0xFFFF0000u, 0u);
    EXPECT_FLOAT_EQ(menus.GetLoadingCountdown(), 2.0f);

    // A release during the countdown does nothing.
    menus.ContinueAfterLoading();
    EXPECT_EQ(menus.GetLoadingThreadState(nullptr), 3);
    for (int i = 0; i < 30 && menus.GetLoadingCountdown() > 0.0f; ++i) LoadingFrame(0.1f);
    EXPECT_EQ(menus.GetLoadingCountdown(), 0.0f);
    EXPECT_EQ(g_pauseFlags, 1u);  // paused again under the screen
    LoadingFrame();
    EXPECT_FALSE(g_inputBlocked);

    menus.ContinueAfterLoading();
    EXPECT_EQ(menus.GetLoadingThreadState(nullptr), 0);
    EXPECT_TRUE(menus.IsLoadingClosed());
    EXPECT_EQ(g_pauseFlags, 0u);
    EXPECT_FLOAT_EQ(menus.GetSceneFadeTime(), 0.2f);
    LoadingFrame(0.1f);
    EXPECT_EQ(LoadCalls(), Calls{});
    LoadingFrame(0.15f);
    EXPECT_EQ(LoadCalls(), (Calls{"LoadingIsCompleted", "InitTime"}));
    menus.GetLoadingThreadState(&kind);
    EXPECT_EQ(kind, 0);
}

TEST_F(GameMenuLoadingTest, TheContinuationAnswersChooseTheSteps) {
    struct Case {
        const char* answers;  // what "...Cont" answers, in turn
        int cont2;
        Calls expected;
    };
    const Case cases[] = {
        {"[0]", 0, {"LoadMapInternal", "LoadMapInternalCont"}},
        {"[2]", 5, {"LoadMapInternal", "LoadMapInternalCont", "LoadMapInternalCont2", "LoadMapInternalCont3"}},
        {"[1]", 0, {"LoadMapInternal", "LoadMapInternalCont", "LoadMapInternalCont2", "LoadMapInternalCont3"}},
        {"[7, 0]",
         0,
         {
             "LoadMapInternal",
             "LoadMapInternalCont",
             "LoadMapInternalCont",
         }},
        {"[7.9, 2.2]",
         0,
         {"LoadMapInternal", "LoadMapInternalCont", "LoadMapInternalCont", "LoadMapInternalCont2",
          "LoadMapInternalCont3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        ASSERT_TRUE(Run(std::string("::contAnswers = ") + c.answers + "; ::cont2Answer = " + std::to_string(c.cont2)));
        TakeCalls();
        GetGameMenuManager().RequestLoadMap();
        ASSERT_TRUE(FramesUntilState(3));
        EXPECT_EQ(LoadCalls(), c.expected);
        GetGameMenuManager().ResetState();
        InitMenus();
    }
}

TEST_F(GameMenuLoadingTest, StreamingHoldsStepEightUntilNoJobIsPending) {
    CGameMenuManager& menus = GetGameMenuManager();
    ASSERT_TRUE(Run("::cont2Answer = 1"));
    g_pendingJobs = 3;
    menus.RequestLoadMap();
    for (int i = 0; i < 3000 && menus.GetLoadStep() != 8; ++i) LoadingFrame();
    ASSERT_EQ(menus.GetLoadStep(), 8);
    for (int i = 0; i < 20; ++i) LoadingFrame();
    EXPECT_EQ(menus.GetLoadStep(), 8);
    g_pendingJobs = 0;
    ASSERT_TRUE(FramesUntilState(3));
}

TEST_F(GameMenuLoadingTest, ASavedGameWhoseContinuationFailsEndsTheLoad) {
    // The world object has no "LoadSaveGameInternalCont" at all.
    ASSERT_TRUE(Run("::savedWorld <- { LoadSaveGameInternal = function() { ::Log(\"LoadSaveGameInternal\", []) } }"));
    ScriptObject world = Root().GetValueByName("savedWorld");
    SetRegisteredWorld(world);
    GetGameMenuManager().RequestLoadWorld(true);
    EXPECT_TRUE(FramesUntilState(3));
    EXPECT_EQ(LoadCalls(), Calls{"LoadSaveGameInternal"});
    SetRegisteredWorld(ScriptObject());
}

TEST_F(GameMenuLoadingTest, KillEndsAWaitingThreadAndReportsIt) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.RequestLoadMap();
    ASSERT_TRUE(menus.HasLoadingThread());
    EXPECT_TRUE(menus.KillLoadingThread());
    EXPECT_EQ(menus.GetLoadingThreadState(nullptr), 0);
    EXPECT_FALSE(menus.HasLoadingThread());
    EXPECT_TRUE(menus.IsLoadingClosed());
    // No step ran: the kill came before the go.
    EXPECT_EQ(LoadCalls(), Calls{});
}

TEST_F(GameMenuLoadingTest, ProgressReportsSetTheBarAndItCreepsTowardsTheTarget) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.LoadingStart(false);  // the thread waits for the go, so the words stay as set here
    float shown, base, target;
    menus.LoadingTick(0.5f, -1.0f);
    menus.GetLoadingProgress(shown, base, target);
    EXPECT_FLOAT_EQ(shown, 0.5f);
    EXPECT_FLOAT_EQ(target, -1.0f);
    menus.LoadingTick(0.2f, 0.4f);  // below the bar: it does not move back
    menus.GetLoadingProgress(shown, base, target);
    EXPECT_FLOAT_EQ(shown, 0.5f);
    EXPECT_TRUE(menus.KillLoadingThread());
}

TEST_F(GameMenuLoadingTest, ARequestWhileAKindIsSetDoesNothing) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.m_loadingScreenKind = 4;
    menus.RequestLoadMap();
    menus.RestartLevel();
    EXPECT_FALSE(menus.HasLoadingThread());
    EXPECT_EQ(menus.GetLoadingThreadState(nullptr), 0);
    EXPECT_FLOAT_EQ(menus.LoadingStop(), 0.0f);
}

TEST_F(GameMenuLoadingTest, ScriptsReportProgressFromTheThreadAndReenterTheLockFromTheMainThread) {
    CGameMenuManager& menus = GetGameMenuManager();
    // The thread's step reports progress; the main thread's Clear under the loading lock ticks again.
    ASSERT_TRUE(
        Run("::contAnswers = [0]\n"
            "function LoadMapInternal() { QMenu.LoadingTickProgress(0.3, 0.6) }\n"
            "::area = ::areaObject\n"
            "q_menuManager.Clear = function(a, b) { ::Log(\"Clear\", [a, b]); QMenu.LoadingTick(0.9) }\n"
            "QMenu.RequestLoadMap()"));
    ASSERT_TRUE(FramesUntilState(3));
    float shown, base, target;
    menus.GetLoadingProgress(shown, base, target);
    EXPECT_FLOAT_EQ(base, 0.3f);
    EXPECT_FLOAT_EQ(target, 0.6f);
    const Calls calls = TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Clear false true"), calls.end());
}

TEST_F(GameMenuLoadingTest, WithoutALoadingThreadTheNextFrameEndsTheLoad) {
    CGameMenuManager& menus = GetGameMenuManager();
    ASSERT_TRUE(Run("::area = ::areaObject"));
    s_disable_loading_thread.SetInt(1);
    menus.RequestLoadMap();
    s_disable_loading_thread.SetInt(0);
    EXPECT_FALSE(menus.HasLoadingThread());
    EXPECT_EQ(menus.GetLoadingThreadState(nullptr), 0);
    EXPECT_TRUE(menus.IsLoadingClosed());
    EXPECT_EQ(g_pauseFlags, 0u);
    LoadingFrame();
    EXPECT_EQ(LoadCalls(), (Calls{"LoadingIsCompleted", "InitTime"}));
    int32_t kind = -1;
    menus.GetLoadingThreadState(&kind);
    EXPECT_EQ(kind, 0);
}

TEST_F(GameMenuLoadingTest, ALoadingScreenOnlyPhaseWaitsForLoadingStopThenOpensTheMainMenu) {
    CGameMenuManager& menus = GetGameMenuManager();
    ASSERT_TRUE(Run("::area = ::areaObject; QMenu.LoadingStart(true)"));
    ASSERT_TRUE(FramesUntilState(3));
    for (int i = 0; i < 5; ++i) LoadingFrame(0.5f);
    EXPECT_EQ(menus.GetLoadingThreadState(nullptr), 3);
    TakeTrace();
    ASSERT_TRUE(Run("::stopAnswer <- QMenu.LoadingStop(true)"));
    LoadingFrame();
    EXPECT_EQ(menus.GetLoadingThreadState(nullptr), 0);
    const Calls trace = TakeTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "StartInitAnimation"), trace.end());
    LoadingFrame(0.3f);
    // No completion notice for this kind.
    EXPECT_EQ(LoadCalls(), Calls{});
}

bool g_minimised = false;
bool g_active = true;
double g_lastInput = 0.0;

TEST_F(GameMenuLoadingTest, AutopauseOpensTheMenuWhenAwayUnlessSomethingHoldsIt) {
    CGameMenuManager& menus = GetGameMenuManager();
    CMenuShellServices services = GetMenuShellServices();
    services.isWindowMinimised = [] { return g_minimised; };
    services.isWindowActive = [] { return g_active; };
    services.getLastInputTime = [] { return g_lastInput; };
    services.setLastInputTime = [](double t) { g_lastInput = t; };
    SetMenuShellServices(&services);
    struct Case {
        const char* name;
        bool minimised, active;
        double idle;
        uint32_t pauseFlags;
        bool stack, blocked, benchmark;
        bool fires;  // seen as the last-input time moved to now
    };
    const Case cases[] = {
        {"playing", false, true, 10.0, 0, false, false, false, false},
        {"minimised", true, true, 10.0, 0, false, false, false, true},
        {"inactive", false, false, 10.0, 0, false, false, false, true},
        {"idle", false, true, 180.0, 0, false, false, false, true},
        {"paused", true, true, 10.0, 1, false, false, false, false},
        {"loading", true, true, 10.0, 0x10000, false, false, false, false},
        {"menu open", true, true, 10.0, 0, true, false, false, false},
        {"input blocked", true, true, 10.0, 0, false, true, false, false},
        {"benchmark", true, true, 10.0, 0, false, false, true, false},
    };
    ASSERT_TRUE(Run("::area = ::areaObject"));
    for (const Case& c : cases) {
        g_minimised = c.minimised;
        g_active = c.active;
        GetSystem().m_runningTime = 1000.0;
        g_lastInput = 1000.0 - c.idle;
        g_pauseFlags = c.pauseFlags;
        g_inputBlocked = c.blocked;
        menus.SetBenchmarkRun(c.benchmark);
        SetStack(c.stack ? std::vector<std::string>{"ingame"} : std::vector<std::string>{});
        menus.UpdateMenuUpkeep();
        EXPECT_EQ(g_lastInput == 1000.0, c.fires) << c.name;
    }
    // Without a level nothing pauses.
    ASSERT_TRUE(Run("::area = null"));
    g_minimised = true;
    g_pauseFlags = 0;
    g_inputBlocked = false;
    menus.SetBenchmarkRun(false);
    SetStack({});
    g_lastInput = 990.0;
    menus.UpdateMenuUpkeep();
    EXPECT_EQ(g_lastInput, 990.0);
}

TEST(VideoNames, ScriptNamesStayInsideTheDataFolder) {
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {{"intro", true},      {"extras\\credits", true}, {"/etc/passwd", false}, {"\\root", false},
                          {"c:\\video", false}, {"..\\..\\secret", false}, {"cs/../x.bik", false}, {"", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeVideoName(String(c.name)), c.safe) << c.name;
    }
}

TEST_F(GameMenuLoadingTest, TheSkinJittersWithinItsAmplitudeAndTheFocusPulses) {
    CGameMenuManager& menus = GetGameMenuManager();
    Ptr<CUIWindowSkin> skin = menus.GetWindowSkin();
    ASSERT_TRUE(skin);
    skin->spacing = 4.0f;
    g_pauseFlags = 0x10000u;  // loading alone: nothing past the pulse runs
    CrtSRand(7);
    // The first frame draws interval, y and x.
    CrtSRand(7);
    const float interval = 0.5f - float(CrtRand()) / 32767.0f * 0.3f;
    const float y = -4.0f + float(CrtRand()) / 32767.0f * 8.0f;
    const float x = -4.0f + float(CrtRand()) / 32767.0f * 8.0f;
    CrtSRand(7);
    GetSystem().m_realFrameTime = 0.01f;
    menus.UpdateMenuUpkeep();
    GetSystem().m_realFrameTime = interval / 2.0f;
    menus.UpdateMenuUpkeep();
    EXPECT_NEAR(skin->shadowOffset.x, x / 2.0f, 1e-4f);
    EXPECT_NEAR(skin->shadowOffset.y, y / 2.0f, 1e-4f);

    const uint32_t* focus = skin->values.FindValue(g_strSkinFocus);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(*focus >> 24, 0u);
    menus.m_keyboardNavigation = true;
    for (double t : {0.0, 0.3, 1.1}) {
        GetSystem().m_runningTime = t;
        menus.UpdateMenuUpkeep();
        const uint32_t alpha = *skin->values.FindValue(g_strSkinFocus) >> 24;
        EXPECT_EQ(alpha, uint32_t(int32_t((std::sin(t * 7.0) + 1.0) * 0.5 * 50.0 + 10.0))) << t;
    }
    EXPECT_EQ(TakeCalls(), Calls{});  // no UpdateQueuedEvents while loading
}

}  // namespace
