// The frame tick: the order of a normal frame, the loading frame, and what each pause situation runs.
#include <algorithm>
#include <set>

#include "SystemFixture.h"
#include "world/World.h"

namespace TickTestLocal {

// The steps a frame can run; other calls of the trace (what the input drain reads) are left out.
const std::set<std::string> kTickSteps = {"Sleep 10",
                                          "Sleep 3",
                                          "ReleaseLoadingThread",
                                          "ProcessInputEvents",
                                          "UpdateInputFrame",
                                          "UpdateLoadingScreen",
                                          "EndFrame",
                                          "CBudgetInfo::BeginFrame",
                                          "UpdateBounds",
                                          "UpdateVisibilityFromCamera",
                                          "UpdateVisibilityGrid",
                                          "CEventManager::Update",
                                          "CSaveSystem::Update",
                                          "CSoundEngine::Update",
                                          "UpdateWind",
                                          "UpdatePauseLook",
                                          "CWorld::Tick",
                                          "CWorld::PausedTick",
                                          "CAnimatixManager::Update",
                                          "UpdateAll",
                                          "FlushReleaseList",
                                          "CAnimatixManager::DrawAll",
                                          "CUIFormsManager::Update",
                                          "CConsole::Update",
                                          "UpdatePostProcessParameters",
                                          "CWorld::Render",
                                          "UpdateHud",
                                          "CBudgetInfo::Draw",
                                          "CShaderCache::Save"};

// Runs single frames of the system against a world of its own and compares the recorded calls. The
// constructor sets up a plain playing frame: budgets on, no delay, no streaming lock, no loading
// and a late init state. Each test then changes only the values it is about.
class Tick : public SystemFixture {
protected:
    Tick() {
        d_budgets.Set("1");
        d_frame_delay.Set("0");
        s_load_streaming_lock.Set("0");
        GetGameMenuManager().m_loadingState = 0;
        // Any value from 4 up lets the UI and console steps run, which the full frame order relies
        // on.
        system.m_initState = 5;
        previousWorld = g_world;
        g_world = &world;
        world.CreateDefaultCamera();
    }
    // The console variables, the menu manager and g_world are global and outlive the test, so they
    // are put back here. This body runs before the member world is destroyed, so g_world is not
    // left pointing at it.
    ~Tick() override {
        g_world = previousWorld;
        GetGameMenuManager().m_loadingState = 0;
        for (CVar* var : {&d_budgets, &d_frame_delay, &s_load_streaming_lock}) {
            var->Set(var->GetDefault());
        }
    }

    Trace RunTick() {
        // Drops the calls recorded during set-up or since the last frame, so that the result holds
        // this frame alone.
        TakeTrace();
        system.Tick();
        Trace steps;
        for (const std::string& call : TakeTrace()) {
            // The match is on the whole text, arguments included: "Sleep 3" passes, but "Sleep 5"
            // would be dropped. A new step or another delay needs an entry in kTickSteps before a
            // test can see it.
            if (kTickSteps.count(call) != 0) {
                steps.push_back(call);
            }
        }
        return steps;
    }

    CWorld world;
    CWorld* previousWorld = nullptr;

    // Ask only for names listed in kTickSteps; for others the answer is false even when the call
    // was made, because RunTick has filtered them out.
    static bool Has(const Trace& trace, const std::string& call) {
        return std::find(trace.begin(), trace.end(), call) != trace.end();
    }
};

TEST_F(Tick, NormalFrameRunsTheStepsInOrder) {
    const uint32_t frame = system.m_frameCounter;
    // The whole list is compared, so an extra, lost or moved step fails the test. The three
    // visibility steps belong to kTickSteps but must not appear in a plain frame.
    const Trace expected = {"CBudgetInfo::BeginFrame",
                            "CEventManager::Update",
                            "CSaveSystem::Update",
                            "ProcessInputEvents",
                            "UpdateInputFrame",
                            "CSoundEngine::Update",
                            "UpdateWind",
                            "UpdatePauseLook",
                            "CWorld::Tick",
                            "CAnimatixManager::Update",
                            "UpdateAll",
                            "FlushReleaseList",
                            "CAnimatixManager::DrawAll",
                            "CUIFormsManager::Update",
                            "CConsole::Update",
                            "UpdatePostProcessParameters",
                            "CWorld::Render",
                            "UpdateLoadingScreen",
                            "UpdateHud",
                            "EndFrame",
                            "CBudgetInfo::Draw",
                            "CShaderCache::Save"};
    EXPECT_EQ(RunTick(), expected);
    EXPECT_EQ(system.m_frameCounter, frame + 1);
}

TEST_F(Tick, LoadingFrameReleasesTheLoadingThreadOnceAndDoesOnlyTheLoadingScreen) {
    CGameMenuManager& menus = GetGameMenuManager();
    // State 1 asks for the release of the loading thread. The frame does that and moves on to 2,
    // so the next frame skips the release but is otherwise the same.
    menus.m_loadingState = 1;
    system.m_pauseFlags = CSystem::PAUSE_LOADING;
    const Trace first = {"ReleaseLoadingThread", "ProcessInputEvents", "UpdateLoadingScreen", "EndFrame", "Sleep 10"};
    EXPECT_EQ(RunTick(), first);
    EXPECT_EQ(menus.m_loadingState, 2);
    // State 2 holds across frames: this tick does not change it, and each such frame ends with the
    // 10 ms sleep.
    const Trace next = {"ProcessInputEvents", "UpdateLoadingScreen", "EndFrame", "Sleep 10"};
    EXPECT_EQ(RunTick(), next);
    EXPECT_EQ(menus.m_loadingState, 2);
}

TEST_F(Tick, PauseSituationsDecideEventsInputAndTheWorld) {
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t loadingState;
        bool eventsAndInput;
        const char* world;  // the world step run, or "" for none
    };
    // PAUSE_LOADING decides events and input: they stop in the two rows that have it and run in
    // the rest. It also outranks the menu pause, as the fourth row runs no world step at all, not
    // even PausedTick. Neither row takes the short loading frame, because the loading state is 0
    // or 3.
    const Case cases[] = {
        {"playing", 0, 0, true, "CWorld::Tick"},
        {"menu open", CSystem::PAUSE_MENU, 0, true, "CWorld::PausedTick"},
        {"debug pause", CSystem::PAUSE_DEBUG, 0, true, "CWorld::PausedTick"},
        {"load in progress", CSystem::PAUSE_LOADING | CSystem::PAUSE_MENU, 0, false, ""},
        {"level loaded, screen waiting", CSystem::PAUSE_LOADING, 3, false, ""},
        {"level loaded, screen cleared", 0, 3, true, "CWorld::Tick"},
    };
    for (const Case& c : cases) {
        // All rows run on the same system object, so both values are set anew for each one.
        system.m_pauseFlags = c.flags;
        GetGameMenuManager().m_loadingState = c.loadingState;
        const double gameTime = system.m_gameTime;
        // Time has to pass before the frame; otherwise the check that game time stands still would
        // hold even for a clock that runs.
        platform.AdvanceClock(0.02);
        const Trace steps = RunTick();
        EXPECT_EQ(Has(steps, "CEventManager::Update"), c.eventsAndInput) << c.what;
        EXPECT_EQ(Has(steps, "ProcessInputEvents"), c.eventsAndInput) << c.what;
        EXPECT_EQ(Has(steps, "UpdateInputFrame"), c.eventsAndInput) << c.what;
        // Saving, sound and animation updates run in every row, whatever the pause.
        EXPECT_TRUE(Has(steps, "CSaveSystem::Update")) << c.what;
        EXPECT_TRUE(Has(steps, "CSoundEngine::Update")) << c.what;
        EXPECT_TRUE(Has(steps, "CAnimatixManager::Update")) << c.what;
        EXPECT_EQ(Has(steps, "CWorld::Tick"), std::string(c.world) == "CWorld::Tick") << c.what;
        // At most one of the two world steps is expected; the empty string in a row matches
        // neither.
        EXPECT_EQ(Has(steps, "CWorld::PausedTick"), std::string(c.world) == "CWorld::PausedTick") << c.what;
        // Game time is compared exactly, since a paused frame must not add even a rounding step.
        // Rows without flags are left out because time may advance there.
        if (c.flags != 0) {
            EXPECT_EQ(system.m_gameTime, gameTime) << c.what << ": game time stands while paused";
        }
    }
}

TEST_F(Tick, LoadRequestBecomesLoadingWithoutNotificationAndUpdatesTheCameraFirst) {
    system.m_pauseFlags = CSystem::PAUSE_LOAD_REQUESTED | CSystem::PAUSE_MENU;
    const Trace steps = RunTick();
    // Only the request bit is exchanged for the loading bit; the menu pause stays set.
    EXPECT_EQ(system.m_pauseFlags, uint32_t(CSystem::PAUSE_LOADING | CSystem::PAUSE_MENU));
    // Taking the first five steps needs a frame with at least that many. No CEventManager::Update
    // stands before CSaveSystem::Update, so the new loading state already governs the frame that
    // made the change.
    const Trace head(steps.begin(), steps.begin() + 5);
    const Trace expectedHead = {"CBudgetInfo::BeginFrame", "UpdateBounds", "UpdateVisibilityFromCamera",
                                "UpdateVisibilityGrid", "CSaveSystem::Update"};
    EXPECT_EQ(head, expectedHead);
    EXPECT_FALSE(Has(steps, "CWorld::PausedTick"));
    // No pause reaction: the scripts' "SetPaused" and the sound ducking stay out of the frame.
    EXPECT_EQ(sound.m_pauseState, 0);
}

TEST_F(Tick, UiAndConsoleOnlyFromInitStateFour) {
    // The values 3 and 4 sit on either side of the limit; 0 and 5 show that nothing changes
    // further away from it.
    for (int32_t state : {0, 3, 4, 5}) {
        system.m_initState = state;
        const Trace steps = RunTick();
        EXPECT_EQ(Has(steps, "CAnimatixManager::DrawAll"), state >= 4) << state;
        EXPECT_EQ(Has(steps, "CUIFormsManager::Update"), state >= 4) << state;
        EXPECT_EQ(Has(steps, "CConsole::Update"), state >= 4) << state;
    }
}

TEST_F(Tick, FrameDelayBudgetsAndTheShaderCacheSave) {
    // A negative delay must not be taken as a wait of its size.
    d_frame_delay.Set("-5");
    EXPECT_FALSE(Has(RunTick(), "Sleep 3"));
    d_frame_delay.Set("3");
    const Trace delayed = RunTick();
    // Calling front() on an empty vector is undefined, so an empty trace has to end the test here.
    ASSERT_FALSE(delayed.empty());
    // The delay comes ahead of everything else, even the start of the budget measurement.
    EXPECT_EQ(delayed.front(), "Sleep 3");
    d_frame_delay.Set("0");

    // One variable governs both ends of the measurement, so the start and the drawing disappear
    // together.
    d_budgets.Set("0");
    const Trace noBudgets = RunTick();
    EXPECT_FALSE(Has(noBudgets, "CBudgetInfo::BeginFrame"));
    EXPECT_FALSE(Has(noBudgets, "CBudgetInfo::Draw"));

    // With the streaming lock on, the save waits for the background jobs (none are pending here).
    s_load_streaming_lock.Set("1");
    EXPECT_TRUE(Has(RunTick(), "CShaderCache::Save"));
}

}  // namespace TickTestLocal
