// The init thread's option lists, the start-up state machine of the frame tick, the finalisation and the
// system's start-up events.
#include "StartupFixture.h"

#include "resources/AsyncIOThread.h"

namespace {

using InitThread = StartupFixture;
using Trace = StartupFixture::Trace;

// The script side of the start-up: InitReady answers from the ready slot, and StartInitAnimation
// leaves its name in the root log. The string table puts "T:" before a key, so a looked-up text
// can be told from a literal such as "2x".
const char* const kMenus = R"(
    log <- ""
    q_menuManager <- {
        ready = true
        Init = function() {}
        InitReady = function() { return ready }
        StartInitAnimation = function() { ::log += "StartInitAnimation " }
    }
    q_StringTable <- {
        Get = function(key) { return "T:" + key }
    }
)";

// Joins the entries as value=text with single spaces, in list order, so one string comparison
// checks values, texts and order together. An empty list gives an empty string.
std::string Entries(const CVar& var) {
    std::string text;
    for (const TCVarEntry& e : var.desc.entries) {
        text += std::string(text.empty() ? "" : " ") + e.first.c_str() + "=" + e.second.c_str();
    }
    return text;
}

// A global because the callback is a plain function and has no object to count in.
int g_textureCallbacks = 0;
void CountTextureQualityCall(String, CVar*) { ++g_textureCallbacks; }

}  // namespace

// Three variables start in different positions: "7" and "1" are missing from the lists of
// r_texture_quality and r_sync, while "1" is an entry for g_physics_quality and has to survive.
TEST_F(InitThread, OptionListsAreLocalisedAndOutOfRangeValuesTakeTheFirstEntry) {
    StartScripts(kMenus);
    r_texture_quality.Set(String("7"));
    r_sync.Set(String("1"));
    g_physics_quality.Set(String("1"));
    r_texture_quality.AddChangeCallback(&CountTextureQualityCall);
    // Zeroed after the callback is added, so only the calls made by InstallStartupOptionLists are
    // counted.
    g_textureCallbacks = 0;

    InstallStartupOptionLists();

    // "7" is no entry: the first entry's value through Set (one call), then the callbacks once more.
    EXPECT_STREQ(r_texture_quality.GetValue().c_str(), "3");
    EXPECT_EQ(g_textureCallbacks, 2);
    // A value must be a member of the list, not just lie within its range: "1" is between 0 and 2,
    // but the entries are 2 and 0, so the first one, 2, is taken.
    EXPECT_STREQ(r_sync.GetValue().c_str(), "2");
    EXPECT_STREQ(g_physics_quality.GetValue().c_str(), "1") << "a valid value stays";
    EXPECT_EQ(r_texture_quality.desc.type, int32_t(ECVarType::Enum));
    EXPECT_STREQ(r_texture_quality.desc.description.c_str(), "Texture quality");
    // The lists keep their own order, which decides the fallback: this one runs from 3 down to 0,
    // so an invalid value becomes 3, the low textures.
    EXPECT_EQ(Entries(r_texture_quality),
              "3=T:UI_option_video_textures_low 2=T:UI_option_video_textures_normal "
              "1=T:UI_option_video_textures_high 0=T:UI_option_video_textures_ultra");
    EXPECT_EQ(Entries(g_difficulty), "0=T:UI_difficulty_0 1=T:UI_difficulty_1 2=T:UI_difficulty_2 3=T:UI_difficulty_3");
    // The stored value is an index, not the factor: 16x is saved as 4. Only the "off" text goes
    // through the string table.
    EXPECT_EQ(Entries(r_anisotropy), "0=T:UI_option_video_anizotropy_off 1=2x 2=4x 3=8x 4=16x");
    EXPECT_EQ(Entries(r_sync), "2=T:UI_option_video_render_synchr_enabled 0=T:UI_option_video_render_synchr_disabled");
    EXPECT_EQ(Entries(s_pad_autoaim),
              "0=T:UI_option_controls_pad_autoaim_never 1=T:UI_option_controls_pad_autoaim_firing "
              "2=T:UI_option_controls_pad_autoaim_always");
    for (const CVar* var : {&g_difficulty, &r_texture_quality, &r_aa_quality, &r_shadows_quality, &pp_quality,
                            &r_particle_quality, &r_anisotropy, &s_pad_layout_buttons, &s_pad_layout_sticks,
                            &s_pad_autoaim, &g_remains_quality, &g_physics_quality, &r_sync}) {
        EXPECT_EQ(var->desc.type, int32_t(ECVarType::Enum)) << var->name.c_str();
        EXPECT_EQ(var->desc.minValue, -1.0f) << var->name.c_str();
    }
    // The variable is global and outlives the test, so a callback left on it would go on counting
    // in later ones.
    r_texture_quality.RemoveChangeCallback(&CountTextureQualityCall);
}

// Each row runs a single step from state 1. State 3 means that nothing holds the start-up back,
// state 2 that it still waits. The first row is the ready baseline for the others.
TEST_F(InitThread, StateStepWaitsForPreloadsJobsInitReadyAndTheIntro) {
    StartScripts(kMenus);
    GetGameMenuManager().Init();
    // With a worker running, the dummy jobs queued below could be taken off the list before the
    // step counts them.
    ASSERT_FALSE(g_asyncIOThread.hasWorker);
    struct Case {
        const char* what;
        const char* readyAnswer;  // script text of q_menuManager.ready; null removes InitReady
        bool preloadsReady;
        int jobs;
        int streamingLock;
        bool video;
        int skipLogo;
        int expectedState;
    };
    const Case cases[] = {
        {"all ready", "true", true, 0, 1, false, 0, 3},
        {"InitReady false", "false", true, 0, 1, false, 0, 2},
        {"InitReady null", "null", true, 0, 1, false, 0, 2},
        {"InitReady 0", "0", true, 0, 1, false, 0, 2},
        {"InitReady 1", "1", true, 0, 1, false, 0, 3},
        {"InitReady missing", nullptr, true, 0, 1, false, 0, 2},
        {"textures not on the device", "true", false, 0, 1, false, 0, 2},
        {"streaming jobs pending", "true", true, 2, 1, false, 0, 2},
        {"jobs do not lock the load", "true", true, 2, 0, false, 0, 3},
        {"intro playing", "true", true, 0, 1, true, 0, 2},
        {"intro playing, logos skipped", "true", true, 0, 1, true, 1, 3},
    };
    for (const Case& c : cases) {
        // The answer is pasted in as script text, so null, 0, 1 and true reach the step as
        // different script values. The <- operator creates a missing slot, which gives the rows
        // after "InitReady missing" their function back.
        std::string script = c.readyAnswer != nullptr
                                 ? std::string("q_menuManager.InitReady <- function() { return ") + c.readyAnswer + " }"
                                 : std::string("delete q_menuManager.InitReady");
        ScriptObject main = sc_compilebuffer(script.data(), int32_t(script.size()), "case.nut");
        ASSERT_FALSE(main.IsNull()) << script;
        // Compiling only yields a closure; the slot changes when it runs.
        CScriptCall().BeginClosure(main).Finish();
        if (!c.preloadsReady) system.m_preloadedTextures.Add(nullptr);
        for (int i = 0; i < c.jobs; ++i) g_asyncIOThread.jobs.Add(AsyncIOJob{});
        s_load_streaming_lock.SetInt(c.streamingLock);
        g_videoPlayer.active = c.video;
        s_skip_logo.SetInt(c.skipLogo);
        system.m_initState = 1;
        // -1 marks the job count as not yet sampled. Without this reset a row would keep the
        // sample of the row before it.
        system.m_initialJobCount = -1;

        system.UpdateInitState();
        EXPECT_EQ(system.m_initState.load(), c.expectedState) << c.what;
        // With the streaming lock off the sample is 0 even though two jobs are queued, so they
        // neither delay the state nor count in the progress.
        EXPECT_EQ(system.m_initialJobCount.load(), c.streamingLock ? c.jobs : 0) << c.what;

        // Textures, jobs and events scheduled for the system would otherwise carry over into the
        // next row.
        system.m_preloadedTextures.Clear();
        g_asyncIOThread.jobs.Clear();
        g_eventManager->CancelEventsFor(&system);
    }
}

// This phase starts at 0.8 and shares out the last 0.2 by finished jobs: 0.8 + 0.2 * (sampled -
// left) / sampled. The sample stays at 4 while the queue shrinks.
TEST_F(InitThread, ProgressCountsDownTheJobsSampledOnTheFirstStep) {
    StartScripts(kMenus);
    GetGameMenuManager().Init();
    system.m_loadingMenu =
        GetAnimatixManager().StartObject(0.0f, 0.0f, false, false, AnimatixObjectPtr(new CAnimatixObject()));
    ASSERT_NE(system.m_loadingMenu, -1);
    system.m_initState = 1;
    system.m_initialJobCount = -1;
    for (int i = 0; i < 4; ++i) g_asyncIOThread.jobs.Add(AsyncIOJob{});
    system.UpdateInitState();
    EXPECT_EQ(system.m_initialJobCount.load(), 4);
    EXPECT_FLOAT_EQ(system.m_startupProgress.load(), 0.8f);
    EXPECT_EQ(system.m_initState.load(), 2);
    // Not ready and no video: the loading menu is drawn by the step.
    EXPECT_EQ(TakeTrace().back(), "CAnimatixObject::Draw 1");

    // Index 0 works three times because the removal fills the gap from the end. One of four jobs
    // is left, so 3/4 are done and the progress is 0.95.
    g_asyncIOThread.jobs.RemoveAtSwap(0);
    g_asyncIOThread.jobs.RemoveAtSwap(0);
    g_asyncIOThread.jobs.RemoveAtSwap(0);
    system.UpdateInitState();
    EXPECT_FLOAT_EQ(system.m_startupProgress.load(), 0.8f + 0.2f * 0.75f);
    EXPECT_EQ(system.m_initState.load(), 2);

    g_asyncIOThread.jobs.Clear();
    // The earlier steps have drawn the menu, so the flag is cleared by hand to reach the case
    // where it was not drawn before the start-up became ready.
    system.m_loadingMenuDrawn = false;
    TakeTrace();
    system.UpdateInitState();
    EXPECT_FLOAT_EQ(system.m_startupProgress.load(), 1.0f);
    EXPECT_EQ(system.m_initState.load(), 3);
    EXPECT_NE(TakeTrace().back(), "CAnimatixObject::Draw 1") << "a loading menu never drawn is not drawn now";
    system.UpdateInitState();  // state 3 draws only a menu drawn before
    EXPECT_TRUE(TakeTrace().empty());
    // The step leaves these states alone; 4 and 5 are set by the finalisation and the events that
    // follow it.
    for (int state : {0, 4, 5}) {
        system.m_initState = state;
        system.UpdateInitState();
        EXPECT_EQ(system.m_initState.load(), state);
    }
}

// The finalisation stops in state 4 while the main menu event is outstanding and goes straight to
// 5 otherwise. Benchmark mode wins over the menu settings and also replaces autoexec. With a menu,
// autoexec follows half a second after the menu event: 1 and 1.5, or 0.35 and 0.85 for the fast
// menu.
TEST_F(InitThread, FinalisationSchedulesTheMainMenuBenchmarkOrAutoexec) {
    struct Case {
        const char* what;
        bool benchmark;
        int disableMainMenu;
        int fastMenu;
        bool areaLoaded;
        Trace expected;  // the calls of the events over the next two seconds, after the finalisation's own
        int stateAfterFinalize;
    };
    const Case cases[] = {
        {"main menu",
         false,
         0,
         0,
         false,
         {"@1", "GetArea", "ShowMenu main 0", "@1.5", "ExecConfigFile autoexec.cfg"},
         4},
        {"fast menu",
         false,
         0,
         1,
         false,
         {"@0.35", "GetArea", "ShowMenu main 0", "@0.85", "ExecConfigFile autoexec.cfg"},
         4},
        {"a level area loaded", false, 0, 0, true, {"@1", "GetArea", "@1.5", "ExecConfigFile autoexec.cfg"}, 4},
        {"main menu disabled", false, 1, 0, false, {"@0.1", "ExecConfigFile autoexec.cfg"}, 5},
        {"benchmark", true, 0, 0, false, {"@0.1", "ExecuteString benchmark"}, 5},
        {"benchmark, main menu disabled", true, 1, 0, false, {"@0.1", "ExecuteString benchmark"}, 5},
    };
    StartScripts(std::string(kMenus) + R"(
        world <- { area = null, GetArea = function() { return area } }
    )");
    GetGameMenuManager().Init();
    ScriptObject world;
    {
        ScriptObject root;
        GetScriptRootTable(root);
        world = root.GetValueByName("world");
    }
    SetRegisteredWorld(world);
    g_soundEngine = new CSoundEngine();
    for (const Case& c : cases) {
        system.m_benchmarkMode = c.benchmark;
        d_disable_main_menu.SetInt(c.disableMainMenu);
        s_fast_menu.SetInt(c.fastMenu);
        world.SetInt("area", c.areaLoaded ? 1 : 0);
        // The integer 0 and null are different values to a script, so a row without an area
        // overwrites the 0 with null.
        if (!c.areaLoaded) world.SetValue(ScriptObject(ScriptVM::CreateString("area")), ScriptObject());
        // Left set by an earlier row, this flag would keep the menu event from scheduling autoexec
        // again.
        system.m_mainMenuEventSeen = false;
        system.m_loadingMenu = -1;
        system.m_initState = 3;
        TakeTrace();

        system.FinalizeInit();
        EXPECT_EQ(system.m_initState.load(), c.stateAfterFinalize) << c.what;
        Trace finalize = TakeTrace();
        bool animated = !c.benchmark && c.disableMainMenu == 0;
        EXPECT_EQ(finalize.back(), animated ? "StartInitAnimation" : "SetPauseState 0") << c.what;

        // Deliver over two seconds, in the order of the times above, marking each delivery time.
        Trace seen;
        double now = 0.0;
        // The delivery times of all rows merged, in ascending order. A call that came at another
        // time would be marked with the next time listed, and the comparison would fail.
        double sorted[] = {0.1, 0.35, 0.85, 1.0, 1.5, 2.0};
        for (double t : sorted) {
            // One millisecond past the mark makes an event due exactly then count as delivered.
            // Subtracting now keeps the extra from adding up: 0.101 first, then 0.25 to reach
            // 0.351.
            AdvanceEvents(t - now + 0.001);
            now = t + 0.001;
            Trace calls = TakeTrace();
            if (!calls.empty()) {
                char mark[16];
                std::snprintf(mark, sizeof(mark), "@%g", t);
                seen.push_back(mark);
                seen.insert(seen.end(), calls.begin(), calls.end());
            }
        }
        EXPECT_EQ(seen, c.expected) << c.what;
        EXPECT_EQ(system.m_initState.load(), 5) << c.what;
        g_eventManager->CancelEventsFor(&system);
    }
    world.SetNull();
    SetRegisteredWorld(ScriptObject());
}

// The menu event shows the menu each time it comes, but only the first one schedules autoexec. The
// 0.6 seconds below cover its delay of 0.5.
TEST_F(InitThread, AutoexecRunsOnceAndOtherEventsAreNotTheSystems) {
    StartScripts(kMenus);
    system.m_mainMenuEventSeen = false;
    EXPECT_TRUE(system.OnEvent(String("eventPushMainMenu"), 0, 0, 0.0f));
    EXPECT_TRUE(system.OnEvent(String("eventPushMainMenu"), 0, 0, 0.0f));
    AdvanceEvents(0.6);
    Trace calls = TakeTrace();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ExecConfigFile autoexec.cfg"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowMenu main 0"), 2);

    // State 3 is set so that a change made by the unknown event would show.
    system.m_initState = 3;
    EXPECT_FALSE(system.OnEvent(String("eventSomethingElse"), 0, 0, 0.0f));
    EXPECT_TRUE(TakeTrace().empty());
    EXPECT_EQ(system.m_initState.load(), 3);
}
