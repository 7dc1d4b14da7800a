// The start-up sequence: its order, the wait with the loading menu, the per-user folders, the benchmark
// switch, the shader cache seed, the resource extension order and the loading menu's progress bar.
#include "StartupFixture.h"

#include <cstdlib>

#include "core/FileSystem.h"

namespace {

using Startup = StartupFixture;
using Trace = StartupFixture::Trace;

// The loading menu's tree: a root with a hidden group holding the "progress" item.
AnimatixObjectPtr MakeLoadingMenu(float progressWidth) {
    AnimatixObjectPtr root(new CAnimatixObject());
    CAnimatixObject* group = root->CreateChild(String("group"));
    group->visible = false;
    group->CreateChild(String("progress"))->playInfo.size.x = progressWidth;
    return root;
}

const char* const kInitScript = R"(
    log <- ""
    q_menuManager <- {
        ready = true
        Init = function() { ::log += "Init " }
        InitReady = function() { return ready }
        StartInitAnimation = function() { ::log += "StartInitAnimation " }
    }
    q_StringTable <- {
        Get = function(key) { return "T:" + key }
    }
)";

}  // namespace

TEST_F(Startup, RunsItsStepsInOrderThenWaitsForTheInitThread) {
    WriteFile(std::string(GetScriptFolder().c_str()) + "init.nut", kInitScript);
    s_use_my_documents.SetInt(0);  // read-only for the console, not for code
    CAnimatixManager& animatix = GetAnimatixManager();
    animatix.m_usedTextures.Add(String("ui\\a"));
    animatix.m_usedTextures.Add(String("ui\\b"));
    animatix.m_startResult = 7;
    animatix.m_rootObject = MakeLoadingMenu(128.0f);
    system.PushInputEvent(CInputEvent::CHARACTER, 'x', 0, 0);
    static uint32_t s_flagsInWait;
    s_flagsInWait = 0xFFFFFFFFu;
    onMainCall = [](StartupFixture& f, const std::string& call) {
        if (call == "EndFrame" && s_flagsInWait == 0xFFFFFFFFu) s_flagsInWait = f.system.m_pauseFlags;
    };
    // The init thread's last step waits for one pass of the main thread's wait, so the wait is seen even when
    // the init thread would finish first.
    onOtherCall = [](StartupFixture& f, const std::string& call) {
        if (call.rfind("OnPhysicsQualityChanged", 0) != 0) return;
        for (int i = 0; i < 5000 && f.endFrames.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    system.Startup();
    onMainCall = nullptr;
    onOtherCall = nullptr;
    EXPECT_EQ(s_flagsInWait, 0x10000u) << "only the start-up's own flag while waiting";

    Trace main = TakeTrace();
    const Trace expectedStart = {
        "ScriptSystemStartup", "CShaderCache::Load", "RegisterKeyNamesAndCommands", "RegisterRawInputDevices",
        "CSaveSystem::InitProfiles", "CConsole::Init", "LoadConfiguration",
        "IndexResourceFiles .anim .dds .png .tga .bmp .jpg", "CRenderer::Init", "CRenderer::InitResources",
        "LoadArrowCursor", "InitFonts", "CConsole::CreateConsoleWindow", "InitAnimatixRendering", "UpdateAspect",
        "CSoundEngine::Init", "SetPauseState 2", "UseSoundEngineOutput", "CVideoPlayer::Play 1 0 data\\cs\\intro.lst",
        "CollectUsedTextures hud\\loading_menu.aix", "CResourceManager<CTextureRes>::Get ui\\a",
        "CollectUsedTextures hud\\loading_menu.aix", "CResourceManager<CTextureRes>::Get ui\\b",
        "CollectUsedTextures hud\\loading_menu.aix", "CAnimatixManager::Start hud\\loading_menu.aix 0.2 0 1 0",
        "PhysicsStartup 0"};
    ASSERT_GT(main.size(), expectedStart.size());
    EXPECT_EQ(Trace(main.begin(), main.begin() + long(expectedStart.size())), expectedStart);

    // Every pass of the wait: the video query, the loading menu (no preloads: drawn at once), input, the
    // end of frame; afterwards the high word is cleared and, the scripts being in, the change is told.
    const Trace pass = {"GetVideoPlayerState", "SetObjectTime", "CAnimatixObject::Draw 1", "ProcessInputEvents",
                        "EndFrame"};
    const Trace expectedEnd = {"ScriptsLoaded", "UpdatePauseDucking false", "SetPaused false"};
    size_t waitEnd = main.size() - expectedEnd.size();
    EXPECT_EQ(Trace(main.begin() + long(waitEnd), main.end()), expectedEnd);
    size_t passes = (waitEnd - expectedStart.size()) / pass.size();
    ASSERT_GE(passes, 1u);
    ASSERT_EQ(expectedStart.size() + passes * pass.size(), waitEnd);
    for (size_t p = 0; p < passes; ++p) {
        for (size_t i = 0; i < pass.size(); ++i) {
            std::string call = main[expectedStart.size() + p * pass.size() + i];
            EXPECT_EQ(call.substr(0, pass[i].size()), pass[i]) << "pass " << p;
        }
    }
    EXPECT_EQ(main[expectedStart.size() + 1], "SetObjectTime 0") << "the loading time starts at the first draw";

    EXPECT_EQ(TakeOtherTrace(),
              (Trace{"InitFlareRendering", "InitLightningRendering", "InitDecalGeometryBuffer", "InitPrimitiveRendering",
                     "InitParticleRendering", "InitDecalRendering", "CWorld::CWorld", "LoadInitScript",
                     "CSaveSystem::LoadActiveProfile", "CWorld::CreateDefaultCamera",
                     "DoScriptFile gameplay/beginGame.nut", "CUIFormsManager::Init", "CUIFormsManager::ShowCursor",
                     "CGameMenuManager::Init", "BuildActionList", "OnTextureQualityChanged r_texture_quality",
                     "OnAAQualityChanged r_aa_quality", "OnShadowsQualityChanged r_shadows_quality",
                     "OnPostProcessQualityChanged pp_quality", "OnParticleQualityChanged r_particle_quality",
                     "OnRemainsQualityChanged g_remains_quality", "OnPhysicsQualityChanged g_physics_quality"}));

    // Progress as the work goes: 0.02 after the draw builders, 0.05 with the world, 0.75 after the scripts.
    ASSERT_GE(otherProgress.size(), 10u);
    EXPECT_FLOAT_EQ(otherProgress[6], 0.02f);  // CWorld::CWorld
    EXPECT_FLOAT_EQ(otherProgress[7], 0.05f);  // LoadInitScript
    EXPECT_FLOAT_EQ(otherProgress[8], 0.75f);  // CSaveSystem::LoadActiveProfile
    EXPECT_EQ(otherThreadName, "Init Thread");
    EXPECT_EQ(system.m_initState.load(), 1);
    EXPECT_FLOAT_EQ(system.m_startupProgress.load(), 0.8f);
    EXPECT_EQ(system.m_initialJobCount.load(), -1);
    EXPECT_EQ(system.m_pauseFlags, 0u);
    EXPECT_FALSE(system.m_inputBlocked);
    EXPECT_TRUE(system.m_discardEvents);
    EXPECT_EQ(system.QueuedInputEventCount(), 0u) << "input queued during the wait is dropped";
    EXPECT_EQ(system.m_loadingMenu, 7);
    EXPECT_TRUE(system.m_loadingMenuDrawn);
    EXPECT_FALSE(system.m_benchmarkMode);
    EXPECT_NE(g_world, nullptr);
    EXPECT_EQ(g_worldHierarchy, &g_world->m_hierarchy);
    EXPECT_EQ(ScriptText("log"), "Init ");
    EXPECT_STREQ(g_userFolder.c_str(), "local");
    EXPECT_STREQ(g_cacheFolder.c_str(), "local\\cache");
    EXPECT_STREQ(g_screenshotFolder.c_str(), "local\\screenshots");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "local" / "cache"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "local" / "screenshots"));
    EXPECT_EQ(GetAnimatixManager().m_aspect, float(renderer->viewportHeight) / float(renderer->viewportWidth));

    // The state machine carries on in the frame tick and through the delayed events.
    system.UpdateInitState();
    EXPECT_EQ(system.m_initState.load(), 3);
    EXPECT_EQ(system.m_initThread, nullptr);
    EXPECT_EQ(system.m_initialJobCount.load(), 0);
    EXPECT_FLOAT_EQ(system.m_startupProgress.load(), 1.0f);
    TakeTrace();
    AdvanceEvents(0.49);
    EXPECT_EQ(system.m_initState.load(), 3);
    AdvanceEvents(0.02);
    EXPECT_EQ(system.m_initState.load(), 4);
    EXPECT_EQ(TakeTrace(), (Trace{"ClearTextureFades", "RequestVideoStop 0.2", "SetPauseState 0",
                                  "CAnimatixManager::Stop 7 0.2", "StartInitAnimation"}));
    EXPECT_EQ(system.m_loadingMenu, -1);
    EXPECT_EQ(ScriptText("log"), "Init StartInitAnimation ");
    AdvanceEvents(1.0);
    EXPECT_EQ(system.m_initState.load(), 5);
    EXPECT_EQ(TakeTrace(), (Trace{"GetArea", "ShowMenu main 0"}));
    AdvanceEvents(0.5);
    EXPECT_EQ(TakeTrace(), (Trace{"ExecConfigFile autoexec.cfg"}));
}

TEST_F(Startup, TheWaitDrawsTheLoadingMenuOnlyWithoutAVideoAndWithItsTexturesReady) {
    GetAnimatixManager().m_rootObject = MakeLoadingMenu(100.0f);
    system.m_loadingMenu = 3;
    // The init thread "finishes" after the given number of frames; meanwhile input must stay blocked.
    static int s_framesToRun;
    static bool s_blockedEveryFrame;
    onMainCall = [](StartupFixture& f, const std::string& call) {
        if (call == "EndFrame") {
            s_blockedEveryFrame = s_blockedEveryFrame && f.system.m_inputBlocked;
            if (f.endFrames == s_framesToRun) f.system.m_initState = 1;
        }
    };
    struct Case {
        const char* what;
        bool video;
        int skipLogo;
        Trace expected;
    };
    const Trace drawn = {"GetVideoPlayerState", "SetObjectTime 0", "CAnimatixObject::Draw 1", "ProcessInputEvents",
                         "EndFrame", "GetVideoPlayerState", "SetObjectTime 0.01", "CAnimatixObject::Draw 1",
                         "ProcessInputEvents", "EndFrame"};
    const Case cases[] = {
        {"no video", false, 0, drawn},
        {"intro playing", true, 0,
         {"GetVideoPlayerState", "ProcessInputEvents", "EndFrame", "GetVideoPlayerState", "ProcessInputEvents",
          "EndFrame"}},
        {"intro playing, logos skipped", true, 1, drawn},
    };
    for (const Case& c : cases) {
        g_videoPlayer.open = c.video;
        s_skip_logo.SetInt(c.skipLogo);
        system.m_initState = 0;
        system.m_loadingMenuDrawn = false;
        endFrames = 0;
        s_framesToRun = 2;
        s_blockedEveryFrame = true;
        system.m_inputBlocked = false;
        TakeTrace();
        system.WaitForInitThread();
        EXPECT_EQ(TakeTrace(), c.expected) << c.what;
        EXPECT_TRUE(s_blockedEveryFrame) << c.what;
        EXPECT_EQ(system.m_loadingMenuDrawn, !c.video || c.skipLogo == 1) << c.what;
    }

    // Textures still on their way hold the first draw back.
    g_videoPlayer.open = false;
    system.m_preloadedTextures.Add(nullptr);
    system.m_initState = 0;
    system.m_loadingMenuDrawn = false;
    endFrames = 0;
    TakeTrace();
    system.WaitForInitThread();
    EXPECT_EQ(TakeTrace(), (Trace{"GetVideoPlayerState", "ProcessInputEvents", "EndFrame", "GetVideoPlayerState",
                                  "ProcessInputEvents", "EndFrame"}));
    EXPECT_FALSE(system.m_loadingMenuDrawn);
    system.m_preloadedTextures.Clear();
}

TEST_F(Startup, BenchmarkModeNeedsTheExactWholeCommandLine) {
    struct Case {
        const char* line;
        bool on;
    };
    for (Case c : {Case{"-benchmark", true}, Case{"/benchmark", true}, Case{nullptr, false}, Case{"", false},
                   Case{"-Benchmark", false}, Case{"-benchmark ", false}, Case{" -benchmark", false},
                   Case{"-benchmark x", false}, Case{"benchmark", false}}) {
        EXPECT_EQ(IsBenchmarkCommandLine(c.line), c.on) << (c.line != nullptr ? c.line : "(null)");
    }
}

TEST_F(Startup, ResourceExtensionsFollowTheDdsOrder) {
    struct Case {
        int32_t order;
        const char* expected;
    };
    for (Case c : {Case{0, ".anim .dds .png .tga .bmp .jpg"}, Case{1, ".anim .png .tga .bmp .jpg .dds"},
                   Case{2, ".anim .dds"}, Case{7, ".anim .dds .png .tga .bmp .jpg"}}) {
        TDynArray<String> list;
        GetResourceExtensions(c.order, list);
        std::string joined;
        for (const String& e : list) joined += (joined.empty() ? "" : " ") + std::string(e.c_str());
        EXPECT_EQ(joined, c.expected) << c.order;
    }
}

TEST_F(Startup, UserFolderIsUnderDocumentsOrLocal) {
    const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
    std::string savedText = saved != nullptr ? saved : "";
    std::string documents = (folder / "home" / "Docs").string();
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);

    String user = ChooseUserFolder(true);
    EXPECT_EQ(std::string(user.c_str()), documents + "\\Korvane Redline");
    EXPECT_TRUE(std::filesystem::is_directory(documents)) << "the Documents folder is made when missing";
    CFileSystem::CreateDirectoryTree(String((std::string(user.c_str()) + "\\cache").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(documents) / "Korvane Redline" / "cache"));
    EXPECT_STREQ(ChooseUserFolder(false).c_str(), "local");

    if (saved != nullptr) {
        setenv("XDG_DOCUMENTS_DIR", savedText.c_str(), 1);
    } else {
        unsetenv("XDG_DOCUMENTS_DIR");
    }
}

TEST_F(Startup, ShaderCacheSeedCopiesOnlyOnAVersionChange) {
    struct Case {
        const char* what;
        const char* shipped;      // null: no shipped cache
        const char* shippedVer;   // null: no shipped version file
        const char* user;         // null: no user cache
        const char* userVer;      // null: no user version file
        const char* expectUser;   // null: still missing
        const char* expectVer;    // null: still missing
    };
    const Case cases[] = {
        {"same version keeps the user's cache", "SHIP", "v1", "USER", "v1", "USER", "v1"},
        {"no user version takes the shipped one", "SHIP", "v2", "USER", nullptr, "SHIP", "v2"},
        {"another version takes the shipped one", "SHIP", "v2", "USER", "v1", "SHIP", "v2"},
        {"no user cache takes the shipped one", "SHIP", "v1", nullptr, "v1", "SHIP", "v1"},
        {"no shipped cache writes nothing", nullptr, "v3", "USER", "v0", "USER", "v0"},
        {"an empty shipped cache writes nothing", "", "v3", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder / "data");
        std::filesystem::remove_all(folder / "cache");
        std::filesystem::create_directories(folder / "cache");
        if (c.shipped != nullptr) WriteFile("data/default_cache.bin", c.shipped);
        if (c.shippedVer != nullptr) WriteFile("data/default_cache.bin.ver", c.shippedVer);
        if (c.user != nullptr) WriteFile("cache/cache.bin", c.user);
        if (c.userVer != nullptr) WriteFile("cache/cache.bin.ver", c.userVer);

        SeedShaderCache(String("cache"));
        auto contentOf = [this](const char* name) {
            return std::filesystem::exists(folder / name) ? ReadFile(name) : std::string("<missing>");
        };
        EXPECT_EQ(contentOf("cache/cache.bin"), c.expectUser ? c.expectUser : "<missing>") << c.what;
        EXPECT_EQ(contentOf("cache/cache.bin.ver"), c.expectVer ? c.expectVer : "<missing>") << c.what;
    }

    // A copy that cannot be saved (a folder stands where the file goes) is not marked current.
    std::filesystem::remove_all(folder / "cache");
    std::filesystem::create_directories(folder / "cache" / "cache.bin");
    WriteFile("data/default_cache.bin", "SHIP");
    WriteFile("data/default_cache.bin.ver", "v9");
    SeedShaderCache(String("cache"));
    EXPECT_FALSE(std::filesystem::exists(folder / "cache" / "cache.bin.ver"));
}

TEST_F(Startup, ProgressBarStartsAtOnePercentAndNeverMovesBack) {
    renderer->viewportWidth = 800;
    AnimatixObjectPtr root = MakeLoadingMenu(400.0f);
    CAnimatixObject* item = root->FindItemRecursive(String("progress"), false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(root->FindItemRecursive(String("progress"), true), nullptr) << "its group is hidden";
    const AnimatixCurvePtr& bar = item->curves[AIX_CHANNEL_POSITION];
    auto barAt = [&]() { return bar ? bar->nodes[0].value.x : -1.0f; };

    struct Step {
        float progress;
        float width;
        float expected;
    };
    for (Step s : {Step{0.0f, 400.0f, 0.01f}, Step{0.005f, 400.0f, 0.01f}, Step{0.1f, 400.0f, 0.2f},
                   Step{0.05f, 400.0f, 0.2f},  // never back
                   Step{0.3f, 0.0f, 0.2f},     // no width yet: left alone
                   Step{0.3f, -5.0f, 0.2f}, Step{0.3f, 800.0f, 0.3f}}) {
        system.m_startupProgress = s.progress;
        item->playInfo.size.x = s.width;
        system.UpdateLoadingProgress(root.Get());
        EXPECT_FLOAT_EQ(barAt(), s.expected) << s.progress << " " << s.width;
        ASSERT_EQ(bar->nodes.Count(), 1u);
        EXPECT_FLOAT_EQ(bar->nodes[0].value.y, 0.5f);
    }
    system.UpdateLoadingProgress(nullptr);  // no loading menu: nothing to move
    root->ClearContent();
}

TEST_F(Startup, TheInitThreadsTimerResetIsDoneByTheNextTimerStep) {
    platform.AdvanceClock(0.5);
    system.UpdateFrameTimer();
    ASSERT_GT(system.m_gameTime, 0.0);
    double running = system.m_runningTime;

    system.m_frameTimerResetRequested = true;
    platform.AdvanceClock(0.25);
    system.UpdateFrameTimer();
    EXPECT_EQ(system.m_gameTime, 0.0);
    EXPECT_EQ(system.m_gameFrameTime, 0.0f);
    EXPECT_EQ(system.m_previousGameFrameTime, 0.0f);
    EXPECT_EQ(system.m_realFrameTime, 0.0f);
    EXPECT_EQ(system.m_runningTime, running) << "the running time goes on";
    EXPECT_FALSE(system.m_frameTimerResetRequested.load());

    platform.AdvanceClock(0.05);
    system.UpdateFrameTimer();
    EXPECT_NEAR(system.m_realFrameTime, 0.05, 1e-6) << "counted from the reset";
}

TEST_F(Startup, BenchmarkSkipsTheIntroAndTheRenderThreadKeepsAProcessorFree) {
    s_use_my_documents.SetInt(0);
    r_render_thread.SetInt(1);
    system.m_commandLine = "/benchmark";
    system.Startup();
    Trace main = TakeTrace();
    EXPECT_TRUE(system.m_benchmarkMode);
    EXPECT_EQ(std::count_if(main.begin(), main.end(),
                            [](const std::string& call) { return call.rfind("CVideoPlayer::Play", 0) == 0; }),
              0);
    EXPECT_EQ(std::count(main.begin(), main.end(), "PhysicsStartup 1"), 1);
    EXPECT_EQ(system.m_initState.load(), 1);
}
