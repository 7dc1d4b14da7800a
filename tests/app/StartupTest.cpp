// The start-up sequence: its order, the wait with the loading menu, the per-user folders, the benchmark
// switch, the shader cache seed, the resource extension order and the loading menu's progress bar.
#include "StartupFixture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/FileSystem.h"
#include "platform/os/MessageBox.h"

namespace {

using Startup = StartupFixture;
using Trace = StartupFixture::Trace;

// The loading menu's tree: a root with a hidden group holding the "progress" item.
AnimatixObjectPtr MakeLoadingMenu(float progressWidth) {
    // The returned pointer owns the root, and the group and the item are made through CreateChild
    // on their parent, so a caller keeps just the root.
    AnimatixObjectPtr root(new CAnimatixObject());
    CAnimatixObject* group = root->CreateChild(String("group"));
    // With the group hidden, a search that skips hidden items can't reach "progress"; the progress
    // bar test checks both kinds of search against this tree.
    group->visible = false;
    group->CreateChild(String("progress"))->playInfo.size.x = progressWidth;
    return root;
}

// The functions append their names to the root table's log, so a test can read back which of them
// ran and in what order. InitReady answers true at once, so the menu manager never holds up the
// sequence.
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

// Startup runs on the test's thread and returns after the init thread has reported in, so two
// traces are checked: the main thread's, cut into start, preload, wait and end, and the init
// thread's. The last part then drives the later states by hand, through UpdateInitState and the
// delayed events.
TEST_F(Startup, RunsItsStepsInOrderThenWaitsForTheInitThread) {
    // The script has to be in place before Startup, because the init thread loads it during that
    // call.
    WriteFile(std::string(GetScriptFolder().c_str()) + "init.nut", kInitScript);
    s_use_my_documents.SetInt(0);  // read-only for the console, not for code
    // The shipped loading menu, from the data folder of the checkout, where the file system looks for it.
    const String menuPath = CAnimatixObject::GetScenePath(String("hud\\loading_menu.aix"));
    {
        // The shipped bytes are registered in memory under the path Startup asks for, so the
        // result does not depend on which data the working folder holds.
        std::ifstream shipped(std::string(IQ_TEST_DATA_DIR) + "/../../data/animatix/hud/loading_menu.aix",
                              std::ios::binary);
        ASSERT_TRUE(shipped.good());
        const std::string bytes(std::istreambuf_iterator<char>(shipped), {});
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(menuPath, bytes.data(), int(bytes.size())));
    }
    // A guard object, so the menu is unregistered even when a failed ASSERT leaves the test early.
    struct Unregister {
        String path;
        ~Unregister() { g_fileSystem->UnregisterMemoryFile(path); }
    } const unregister{menuPath};
    // One event is queued before start-up, so the empty queue checked further down shows that it
    // was thrown away and not that there was none.
    system.PushInputEvent(CInputEvent::CHARACTER, 'x', 0, 0);
    // The hooks are lambdas without captures, so what they share with the test body has to be
    // static; it is therefore set anew before use.
    static uint32_t s_flagsInWait;
    // All bits set means "not sampled yet": the hook stores the pause flags at the first end of
    // frame and leaves them alone after that.
    s_flagsInWait = 0xFFFFFFFFu;
    // The main thread's own flag, passed on to the init thread at each end of frame.
    static std::atomic<bool> s_menuDrawn;
    s_menuDrawn = false;
    onMainCall = [](StartupFixture& f, const std::string& call) {
        if (call == "EndFrame" && s_flagsInWait == 0xFFFFFFFFu) s_flagsInWait = f.system.m_pauseFlags;
        if (call == "EndFrame" && f.system.m_loadingMenuDrawn) s_menuDrawn = true;
    };
    // The init thread's last step waits for the main thread's wait to draw the loading menu, so the wait is
    // seen even when the init thread would finish first.
    onOtherCall = [](StartupFixture& f, const std::string& call) {
        // rfind with position 0 is a prefix test, so the arguments after the callee's name don't
        // matter. The hook acts on the last call in the init thread's expected trace.
        if (call.rfind("OnPhysicsQualityChanged", 0) != 0) return;
        // At most 5000 sleeps of a millisecond or more: if the menu is never drawn, the test goes
        // on after some seconds and fails in its checks instead of hanging.
        for (int i = 0; i < 5000 && !s_menuDrawn; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // After the first drawn frame the thread waits for one more end of frame, so the trace
        // also holds a pass that follows the first draw. That is what the "once drawn, every pass
        // draws" check needs.
        const int drawnAt = f.endFrames.load();
        for (int i = 0; i < 5000 && f.endFrames.load() == drawnAt; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    system.Startup();
    // The hooks are taken off before the later frame tick and events, which are traced too and
    // must not run them.
    onMainCall = nullptr;
    onOtherCall = nullptr;
    // 0x10000 is the lowest bit of the high word. The flags read 0 again once Startup has
    // returned, as checked below.
    EXPECT_EQ(s_flagsInWait, 0x10000u) << "only the start-up's own flag while waiting";

    // TakeTrace empties the trace, so the whole main thread sequence is cut up from this one copy.
    Trace main = TakeTrace();
    const Trace expectedStart = {"ScriptSystemStartup",
                                 "CShaderCache::Load",
                                 "RegisterKeyNamesAndCommands",
                                 "RegisterRawInputDevices",
                                 "CSaveSystem::InitProfiles",
                                 "CConsole::Init",
                                 "LoadConfiguration",
                                 "IndexResourceFiles .anim .dds .png .tga .bmp .jpg",
                                 "CRenderer::Init",
                                 "CRenderer::InitResources",
                                 "LoadArrowCursor",
                                 "InitFonts",
                                 "CConsole::CreateConsoleWindow",
                                 "InitAnimatixRendering",
                                 "UpdateAspect",
                                 "CSoundEngine::Init",
                                 "SetPauseState 2",
                                 "UseSoundEngineOutput",
                                 "CVideoPlayer::Play 1 0 data\\cs\\intro.lst"};
    // Every texture of the loading menu is asked for once, the list collected anew before each.
    const Trace menuTextures = {"loading_bar", "loading_bar_frame", "loading_bg", "loading_spinner", "loading_title"};
    const Trace expectedAfter = {"CAnimatixManager::Start 0.2 0 1 0 hud\\loading_menu.aix", "PhysicsStartup 0"};
    // The preload is one collect and one get for each texture, then a last collect that finds
    // nothing more to ask for. With 19 start calls and 5 textures it ends at 19 + 2 * 5 + 1 = 30,
    // so collects stand at 19, 21 and so on to 29, and gets at 20 to 28.
    const size_t preloadEnd = expectedStart.size() + 2 * menuTextures.size() + 1;
    // An ASSERT, because the slices below would run past the end of a shorter trace.
    ASSERT_GT(main.size(), preloadEnd + expectedAfter.size());
    EXPECT_EQ(Trace(main.begin(), main.begin() + long(expectedStart.size())), expectedStart);
    Trace asked;
    for (size_t i = expectedStart.size(); i < preloadEnd; i += 2) {
        EXPECT_EQ(main[i], "CollectUsedTextures hud\\loading_menu.aix");
        // The last collect, at index 29 in the count above, has no get after it; the next entry
        // already belongs to expectedAfter.
        if (i + 1 < preloadEnd) {
            const std::string get = "CResourceManager<CTextureRes>::Get ";
            ASSERT_EQ(main[i + 1].rfind(get, 0), 0u) << main[i + 1];
            asked.push_back(main[i + 1].substr(get.size()));
        }
    }
    // The order in which the textures are asked for is left open. Sorting matches the alphabetical
    // menuTextures, and a texture asked for twice or left out still fails the comparison.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, menuTextures);
    EXPECT_EQ(Trace(main.begin() + long(preloadEnd), main.begin() + long(preloadEnd + expectedAfter.size())),
              expectedAfter);
    const size_t waitStart = preloadEnd + expectedAfter.size();

    // Every pass of the wait: the video query, the loading menu once its textures are ready (they are given
    // back then, one release each), input, the end of frame; afterwards the high word is cleared and, the
    // scripts being in, the change is told.
    const Trace expectedEnd = {"ScriptsLoaded", "UpdatePauseDucking false", "SetPaused false"};
    // The wait has no fixed length, so its end is found by counting back the closing calls from
    // the end of the trace.
    const size_t waitEnd = main.size() - expectedEnd.size();
    EXPECT_EQ(Trace(main.begin() + long(waitEnd), main.end()), expectedEnd);
    // Readiness queries and releases are taken out first, because their number depends on how the
    // textures load. What remains is a plain run of three-call and five-call passes.
    Trace passes;
    size_t releases = 0;
    for (size_t i = waitStart; i < waitEnd; ++i) {
        const std::string& call = main[i];
        if (call.rfind("CEngineRes::Release", 0) == 0) {
            ++releases;
        } else if (call.rfind("TextureIsReady", 0) != 0) {
            passes.push_back(call);
        }
    }
    // Textures that could be had (the default one, where the working folder has it) are given back once each.
    EXPECT_TRUE(releases == 0 || releases == menuTextures.size()) << releases;
    const Trace waiting = {"GetVideoPlayerState", "ProcessInputEvents", "EndFrame"};
    const Trace drawing = {"GetVideoPlayerState", "CAnimatixManager::UpdateScene", "CAnimatixObject::Draw 1",
                           "ProcessInputEvents", "EndFrame"};
    bool drawn = false;
    // Cuts the run into passes, moving on by the length of the kind of pass found, so a missing or
    // extra call shows up as a mismatch.
    for (size_t at = 0; at < passes.size();) {
        // The second call tells the two kinds apart: ProcessInputEvents means a waiting pass,
        // anything else a drawing one. The size test comes first, so passes[at + 1] is read only
        // when five calls are left.
        const bool draws = passes.size() - at >= drawing.size() && passes[at + 1] != "ProcessInputEvents";
        const Trace& expected = draws ? drawing : waiting;
        ASSERT_LE(at + expected.size(), passes.size()) << ::testing::PrintToString(passes);
        Trace got(passes.begin() + long(at), passes.begin() + long(at + expected.size()));
        // The first draw must be given time 0 exactly. Later times depend on the clock, so just
        // the callee's name is kept for the comparison with the shared drawing pattern.
        if (draws && !drawn) {
            EXPECT_EQ(got[1], "CAnimatixManager::UpdateScene 0") << "the loading time starts at the first draw";
            got[1] = "CAnimatixManager::UpdateScene";
        } else if (draws) {
            got[1] = got[1].substr(0, drawing[1].size());
        }
        EXPECT_EQ(got, expected) << ::testing::PrintToString(passes);
        EXPECT_TRUE(draws || !drawn) << "once drawn, every pass draws";
        drawn = drawn || draws;
        at += expected.size();
    }
    // Needed on its own, since a wait made up of waiting passes alone would get through the loop
    // without a failure.
    EXPECT_TRUE(drawn);

    // The complete list can be compared in order because these steps run one after another on the
    // init thread.
    EXPECT_EQ(TakeOtherTrace(), (Trace{"InitFlareRendering",
                                       "InitLightningRendering",
                                       "InitDecalGeometryBuffer",
                                       "InitPrimitiveRendering",
                                       "InitParticleRendering",
                                       "InitDecalRendering",
                                       "CWorld::CWorld",
                                       "LoadInitScript",
                                       "CSaveSystem::LoadActiveProfile",
                                       "CWorld::CreateDefaultCamera",
                                       "DoScriptFile gameplay/beginGame.nut",
                                       "CUIFormsManager::Init",
                                       "CUIFormsManager::ShowCursor",
                                       "CGameMenuManager::Init",
                                       "BuildActionList",
                                       "OnTextureQualityChanged r_texture_quality",
                                       "OnAAQualityChanged r_aa_quality",
                                       "OnShadowsQualityChanged r_shadows_quality",
                                       "OnPostProcessQualityChanged pp_quality",
                                       "OnParticleQualityChanged r_particle_quality",
                                       "OnRemainsQualityChanged g_remains_quality",
                                       "OnPhysicsQualityChanged g_physics_quality"}));

    // Progress as the work goes: 0.02 after the draw builders, 0.05 with the world, 0.75 after the scripts.
    ASSERT_GE(otherProgress.size(), 10u);
    EXPECT_FLOAT_EQ(otherProgress[6], 0.02f);  // CWorld::CWorld
    EXPECT_FLOAT_EQ(otherProgress[7], 0.05f);  // LoadInitScript
    EXPECT_FLOAT_EQ(otherProgress[8], 0.75f);  // CSaveSystem::LoadActiveProfile
    EXPECT_EQ(otherThreadName, "Init Thread");
    // State 1 is what ends the wait. The thread object and the job count of -1 are still there and
    // are settled by UpdateInitState, checked below.
    EXPECT_EQ(system.m_initState.load(), 1);
    EXPECT_FLOAT_EQ(system.m_startupProgress.load(), 0.8f);
    EXPECT_EQ(system.m_initialJobCount.load(), -1);
    EXPECT_EQ(system.m_pauseFlags, 0u);
    EXPECT_FALSE(system.m_inputBlocked);
    EXPECT_TRUE(system.m_discardEvents);
    EXPECT_EQ(system.QueuedInputEventCount(), 0u) << "input queued during the wait is dropped";
    // The loading menu plays, faded in, and its bar was moved to the start-up's progress.
    const int32_t menu = system.m_loadingMenu;
    CAnimatixObject* menuRoot = GetAnimatixManager().GetObject(menu);
    ASSERT_NE(menuRoot, nullptr);
    EXPECT_EQ(std::string(menuRoot->id.c_str()), "loading_menu");
    EXPECT_EQ(GetAnimatixManager().GetAlpha(menu), 0.0f) << "the frame tick fades it in";
    CAnimatixObject* bar = menuRoot->FindItemRecursive(String("progress"), false);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->curves[AIX_CHANNEL_POSITION]);
    // A single node shows that repeated updates replace the bar's position and don't add a key for
    // each frame.
    EXPECT_EQ(bar->curves[AIX_CHANNEL_POSITION]->nodes.Count(), 1u);
    EXPECT_TRUE(system.m_loadingMenuDrawn);
    EXPECT_FALSE(system.m_benchmarkMode);
    EXPECT_NE(g_world, nullptr);
    EXPECT_EQ(g_worldHierarchy, &g_world->m_hierarchy);
    // Init has run but StartInitAnimation has not; that one follows with state 4.
    EXPECT_EQ(ScriptText("log"), "Init ");
    EXPECT_STREQ(g_userFolder.c_str(), "local");
    EXPECT_STREQ(g_cacheFolder.c_str(), "local\\cache");
    EXPECT_STREQ(g_screenshotFolder.c_str(), "local\\screenshots");
    EXPECT_STREQ(g_renderer->screenshotFolder.c_str(), "local\\screenshots") << "the renderer writes there";
    EXPECT_TRUE(std::filesystem::is_directory(folder / "local" / "cache"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "local" / "screenshots"));
    // The aspect is height over width, so a wide viewport gives a value below 1.
    EXPECT_EQ(GetAnimatixManager().GetScreenAspect(), float(renderer->viewportHeight) / float(renderer->viewportWidth));

    // The state machine carries on in the frame tick and through the delayed events.
    system.UpdateInitState();
    EXPECT_EQ(system.m_initState.load(), 3);
    EXPECT_EQ(system.m_initThread, nullptr);
    EXPECT_EQ(system.m_initialJobCount.load(), 0);
    EXPECT_FLOAT_EQ(system.m_startupProgress.load(), 1.0f);
    // Drops what UpdateInitState caused, so the next trace holds just the calls made by the
    // delayed event.
    TakeTrace();
    // 0.49 and then 0.02 bracket a delay of half a second: nothing happens at 0.49, and the step
    // to state 4 has been made by 0.51.
    AdvanceEvents(0.49);
    EXPECT_EQ(system.m_initState.load(), 3);
    AdvanceEvents(0.02);
    EXPECT_EQ(system.m_initState.load(), 4);
    EXPECT_EQ(TakeTrace(), (Trace{"ClearTextureFades", "RequestVideoStop 0.2", "SetPauseState 0",
                                  "CAnimatixManager::Stop " + std::to_string(menu) + " 0.2", "StartInitAnimation"}));
    EXPECT_EQ(system.m_loadingMenu, -1);
    EXPECT_EQ(ScriptText("log"), "Init StartInitAnimation ");
    // Each event seems due only after the one before it has run, so the clock is moved in separate
    // steps and the trace taken after each one.
    AdvanceEvents(1.0);
    EXPECT_EQ(system.m_initState.load(), 5);
    EXPECT_EQ(TakeTrace(), (Trace{"GetArea", "ShowMenu main 0"}));
    AdvanceEvents(0.5);
    EXPECT_EQ(TakeTrace(), (Trace{"ExecConfigFile autoexec.cfg"}));
}

// Calls WaitForInitThread directly, with no init thread at all. The hook plays its part by setting
// m_initState to 1, which ends the wait.
TEST_F(Startup, TheWaitDrawsTheLoadingMenuOnlyWithoutAVideoAndWithItsTexturesReady) {
    system.m_loadingMenu = GetAnimatixManager().StartObject(0.0f, 0.0f, false, false, MakeLoadingMenu(100.0f));
    ASSERT_NE(system.m_loadingMenu, -1);
    // The init thread "finishes" after the given number of frames; meanwhile input must stay blocked.
    static int s_framesToRun;
    static bool s_blockedEveryFrame;
    onMainCall = [](StartupFixture& f, const std::string& call) {
        if (call == "EndFrame") {
            s_blockedEveryFrame = s_blockedEveryFrame && f.system.m_inputBlocked;
            // endFrames already includes the current frame when the hook runs, so with
            // s_framesToRun at 2 the state changes in the second EndFrame and the trace holds
            // exactly two passes.
            if (f.endFrames == s_framesToRun) f.system.m_initState = 1;
        }
    };
    struct Case {
        const char* what;
        bool video;
        int skipLogo;
        Trace expected;
    };
    // The loading time counts from the first draw, so the first pass updates the scene with 0 and
    // the second with 0.01.
    const Trace drawn = {"GetVideoPlayerState",
                         "CAnimatixManager::UpdateScene 0",
                         "CAnimatixObject::Draw 1",
                         "ProcessInputEvents",
                         "EndFrame",
                         "GetVideoPlayerState",
                         "CAnimatixManager::UpdateScene 0.01",
                         "CAnimatixObject::Draw 1",
                         "ProcessInputEvents",
                         "EndFrame"};
    const Case cases[] = {
        {"no video", false, 0, drawn},
        {"intro playing",
         true,
         0,
         {"GetVideoPlayerState", "ProcessInputEvents", "EndFrame", "GetVideoPlayerState", "ProcessInputEvents",
          "EndFrame"}},
        {"intro playing, logos skipped", true, 1, drawn},
    };
    // The cases share one system, so each starts by putting back the state, the drawn flag, the
    // frame count and the input block that the case before it left behind.
    for (const Case& c : cases) {
        g_videoPlayer.active = c.video;
        s_skip_logo.SetInt(c.skipLogo);
        system.m_initState = 0;
        system.m_loadingMenuDrawn = false;
        endFrames = 0;
        s_framesToRun = 2;
        s_blockedEveryFrame = true;
        // Starts unblocked, so a blocked value seen in the hook must come from the wait itself.
        system.m_inputBlocked = false;
        TakeTrace();
        system.WaitForInitThread();
        EXPECT_EQ(TakeTrace(), c.expected) << c.what;
        EXPECT_TRUE(s_blockedEveryFrame) << c.what;
        EXPECT_EQ(system.m_loadingMenuDrawn, !c.video || c.skipLogo == 1) << c.what;
    }

    // Textures still on their way hold the first draw back.
    g_videoPlayer.active = false;
    // A null entry counts as a texture that isn't ready. No video is active here, so this entry
    // alone holds the menu back, and s_framesToRun is still 2 from the last case, which gives two
    // waiting passes.
    system.m_preloadedTextures.Add(nullptr);
    system.m_initState = 0;
    system.m_loadingMenuDrawn = false;
    endFrames = 0;
    TakeTrace();
    system.WaitForInitThread();
    EXPECT_EQ(TakeTrace(), (Trace{"GetVideoPlayerState", "ProcessInputEvents", "EndFrame", "GetVideoPlayerState",
                                  "ProcessInputEvents", "EndFrame"}));
    EXPECT_FALSE(system.m_loadingMenuDrawn);
    // The null entry serves this check alone and is taken out again before the fixture is torn
    // down.
    system.m_preloadedTextures.Clear();
}

// The line is compared as a whole and with its case: a blank before or after the switch, a capital
// letter or a further word turns it off, and so does a null or empty line.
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

// Order 0 puts .dds right after .anim, 1 puts it last and 2 leaves the other image types out. A
// value outside these, such as 7, gives the same list as 0.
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
        // Joined into one string, so a single comparison covers both the content and the order of
        // the list.
        for (const String& e : list) joined += (joined.empty() ? "" : " ") + std::string(e.c_str());
        EXPECT_EQ(joined, c.expected) << c.order;
    }
}

TEST_F(Startup, UserFolderIsUnderDocumentsOrLocal) {
    const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied at once, because the setenv below may invalidate the text that getenv points to.
    std::string savedText = saved != nullptr ? saved : "";
    std::string documents = (folder / "home" / "Docs").string();
    // Points the Documents folder into the test's own folder, where it does not exist yet, so the
    // real one is left alone and its creation can be checked.
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);

    String user = ChooseUserFolder(true);
    EXPECT_EQ(std::string(user.c_str()), documents + "\\Korvane Redline");
    EXPECT_TRUE(std::filesystem::is_directory(documents)) << "the Documents folder is made when missing";
    // The user path joins its parts with a backslash even on this platform. CreateDirectoryTree
    // has to take that as a folder separator, which the nested path in the next check confirms.
    CFileSystem::CreateDirectoryTree(String((std::string(user.c_str()) + "\\cache").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(documents) / "Korvane Redline" / "cache"));
    EXPECT_STREQ(ChooseUserFolder(false).c_str(), "local");

    // An unset variable is unset again and not left empty. The checks above are EXPECTs, so a
    // failed one still gets here.
    if (saved != nullptr) {
        setenv("XDG_DOCUMENTS_DIR", savedText.c_str(), 1);
    } else {
        unsetenv("XDG_DOCUMENTS_DIR");
    }
}

// The shipped cache is copied when it has content and either the two versions differ or the user
// has no cache. The version file goes along with the copy: shipped v2 over user v1 leaves SHIP and
// v2, while without a shipped cache the user's USER and v0 stay.
TEST_F(Startup, ShaderCacheSeedCopiesOnlyOnAVersionChange) {
    struct Case {
        const char* what;
        const char* shipped;     // null: no shipped cache
        const char* shippedVer;  // null: no shipped version file
        const char* user;        // null: no user cache
        const char* userVer;     // null: no user version file
        const char* expectUser;  // null: still missing
        const char* expectVer;   // null: still missing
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
        // Both folders are cleared for each case, because a file left by the one before would
        // stand in for one that should be missing.
        std::filesystem::remove_all(folder / "data");
        std::filesystem::remove_all(folder / "cache");
        std::filesystem::create_directories(folder / "cache");
        if (c.shipped != nullptr) WriteFile("data/default_cache.bin", c.shipped);
        if (c.shippedVer != nullptr) WriteFile("data/default_cache.bin.ver", c.shippedVer);
        if (c.user != nullptr) WriteFile("cache/cache.bin", c.user);
        if (c.userVer != nullptr) WriteFile("cache/cache.bin.ver", c.userVer);

        SeedShaderCache(String("cache"));
        // A missing file gets a text of its own, so it can't be mistaken for an empty one.
        auto contentOf = [this](const char* name) {
            return std::filesystem::exists(folder / name) ? ReadFile(name) : std::string("<missing>");
        };
        EXPECT_EQ(contentOf("cache/cache.bin"), c.expectUser ? c.expectUser : "<missing>") << c.what;
        EXPECT_EQ(contentOf("cache/cache.bin.ver"), c.expectVer ? c.expectVer : "<missing>") << c.what;
    }

    // A copy that cannot be saved (a folder stands where the file goes) is not marked current.
    std::filesystem::remove_all(folder / "cache");
    // A folder named cache.bin makes the save fail. If the version file were written all the same,
    // it would claim that v9 is in place when no cache was saved.
    std::filesystem::create_directories(folder / "cache" / "cache.bin");
    WriteFile("data/default_cache.bin", "SHIP");
    WriteFile("data/default_cache.bin.ver", "v9");
    SeedShaderCache(String("cache"));
    EXPECT_FALSE(std::filesystem::exists(folder / "cache" / "cache.bin.ver"));
}

// The expected values fit progress times viewport width over bar width, with 0.01 as the least:
// 0.1 * 800 / 400 = 0.2. The later 0.05 would give 0.1, which is behind 0.2, so the bar stays.
TEST_F(Startup, ProgressBarStartsAtOnePercentAndNeverMovesBack) {
    renderer->viewportWidth = 800;
    AnimatixObjectPtr root = MakeLoadingMenu(400.0f);
    CAnimatixObject* item = root->FindItemRecursive(String("progress"), false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(root->FindItemRecursive(String("progress"), true), nullptr) << "its group is hidden";
    // A reference to the item's curve slot and not a copy, so a curve set there by a later update
    // is seen; until there is one, barAt gives -1.
    const AnimatixCurvePtr& bar = item->curves[AIX_CHANNEL_POSITION];
    auto barAt = [&]() { return bar ? bar->nodes[0].value.x : -1.0f; };

    struct Step {
        float progress;
        float width;
        float expected;
    };
    // The steps build on one another, since each starts from the bar position the last one left;
    // changing their order changes the expected values.
    for (Step s : {Step{0.0f, 400.0f, 0.01f}, Step{0.005f, 400.0f, 0.01f}, Step{0.1f, 400.0f, 0.2f},
                   Step{0.05f, 400.0f, 0.2f},  // never back
                   Step{0.3f, 0.0f, 0.2f},     // no width yet: left alone
                   Step{0.3f, -5.0f, 0.2f}, Step{0.3f, 800.0f, 0.3f}}) {
        system.m_startupProgress = s.progress;
        item->playInfo.size.x = s.width;
        system.UpdateLoadingProgress(root.Get());
        EXPECT_FLOAT_EQ(barAt(), s.expected) << s.progress << " " << s.width;
        // Each update rewrites the one node, and y stays at 0.5 while x moves.
        ASSERT_EQ(bar->nodes.Count(), 1u);
        EXPECT_FLOAT_EQ(bar->nodes[0].value.y, 0.5f);
    }
    system.UpdateLoadingProgress(nullptr);  // no loading menu: nothing to move
    root->ClearContent();
}

// The reset is requested through a flag and carried out inside UpdateFrameTimer, so the timer's
// values change only in the step that owns them.
TEST_F(Startup, TheInitThreadsTimerResetIsDoneByTheNextTimerStep) {
    platform.AdvanceClock(0.5);
    system.UpdateFrameTimer();
    // The game time must be above zero first, or the zero checked after the reset would prove
    // nothing.
    ASSERT_GT(system.m_gameTime, 0.0);
    double running = system.m_runningTime;

    system.m_frameTimerResetRequested = true;
    platform.AdvanceClock(0.25);
    system.UpdateFrameTimer();
    EXPECT_EQ(system.m_gameTime, 0.0);
    EXPECT_EQ(system.m_gameFrameTime, 0.0f);
    EXPECT_EQ(system.m_previousGameFrameTime, 0.0f);
    EXPECT_EQ(system.m_realFrameTime, 0.0f);
    // The running time is neither zeroed nor moved by the 0.25 seconds that passed before the
    // reset step.
    EXPECT_EQ(system.m_runningTime, running) << "the running time goes on";
    EXPECT_FALSE(system.m_frameTimerResetRequested.load());

    platform.AdvanceClock(0.05);
    system.UpdateFrameTimer();
    // The frame is 0.05 long and not 0.3, so the time before the reset is not counted in.
    EXPECT_NEAR(system.m_realFrameTime, 0.05, 1e-6) << "counted from the reset";
}

TEST_F(Startup, BenchmarkSkipsTheIntroAndTheRenderThreadKeepsAProcessorFree) {
    s_use_my_documents.SetInt(0);
    r_render_thread.SetInt(1);
    // The command line is set before Startup, which derives m_benchmarkMode from it.
    system.m_commandLine = "/benchmark";
    system.Startup();
    Trace main = TakeTrace();
    EXPECT_TRUE(system.m_benchmarkMode);
    // Counted by prefix, so a video started with any arguments would be found.
    EXPECT_EQ(std::count_if(main.begin(), main.end(),
                            [](const std::string& call) { return call.rfind("CVideoPlayer::Play", 0) == 0; }),
              0);
    // With the render thread on, physics is started with 1; the first test, which leaves
    // r_render_thread alone, expects 0.
    EXPECT_EQ(std::count(main.begin(), main.end(), "PhysicsStartup 1"), 1);
    EXPECT_EQ(system.m_initState.load(), 1);
}

namespace StartupDeviceFailureLocal {

// The recorder is a plain function without a context argument, so what it receives is kept in
// globals.
std::string g_boxCaption;
std::string g_boxText;
void RecordBox(iq::os::MessageBoxIcon, const char* caption, const char* text) {
    g_boxCaption = caption;
    g_boxText = text;
}

TEST_F(Startup, WithoutAGraphicsDeviceItSaysSoAndStopsBeforeDrawing) {
    static_cast<gfx::RecordingSystem*>(renderer->system)->createDeviceResult = gfx::kErrNotAvailable;
    // The recorder takes the place of the real message box for this call. The previous presenter
    // is put back right after Startup, before an ASSERT could leave the test.
    const iq::os::MessageBoxPresenter previous = iq::os::SetMessageBoxRecorder(&RecordBox);
    // Set by hand, so the false checked below shows that the failed start-up cleared it.
    system.m_running = true;
    system.Startup();
    iq::os::SetMessageBoxRecorder(previous);
    EXPECT_TRUE(system.m_startupFailed);
    EXPECT_FALSE(system.m_running);
    EXPECT_EQ(g_boxCaption, "Error occured!");
    EXPECT_EQ(g_boxText, "The game cannot start.\n\nCannot create the graphics device");
    const Trace main = TakeTrace();
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(main.back(), "CRenderer::Init") << "nothing after the renderer's start-up runs";
    // The shutdown that follows stops the threads the renderer started.
    renderer->StopRenderThread();
}

}  // namespace StartupDeviceFailureLocal
