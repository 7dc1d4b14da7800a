// The application object: pause flags, frame timer, preload check, window activation, resource converters.
#include "SystemFixture.h"

#include <cstdio>
#include <memory>

#include "app/PhysicsServicesInstall.h"
#include "core/FileDataConvert.h"
#include "physics/PhysicsServices.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "resources/AsyncIOThread.h"
#include "sound/SoundInstance.h"

namespace {

using SystemPause = SystemFixture;

}  // namespace

TEST_F(SystemPause, GameplayPauseTellsSoundAndScriptsThenStartsThePauseLook) {
    AreaEnvironment& environment = GetAreaEnvironment();
    // Six different values show which ones the pause look replaces: index 0 goes from 1 to 0.3 and
    // index 3 from 4 to 1, while the others are copied from the level image.
    for (uint32_t i = 0; i < IMAGE_PARAMETER_COUNT; ++i) environment.levelImage.values[i] = float(i + 1);
    // The timer starts away from zero so that its reset is visible. The same is done again before
    // the pause is cleared.
    environment.imageBlendTimer = 0.15f;

    system.SetPauseFlag(CSystem::PAUSE_MENU);
    EXPECT_EQ(system.m_pauseFlags, 0x1u);
    // The order counts here: sound is told before the scripts. TakeTrace also empties the record,
    // so each later comparison sees only what was called since.
    EXPECT_EQ(TakeTrace(), (Trace{"UpdatePauseDucking true", "SetPaused true"}));
    const float expected[] = {0.3f, 2.0f, 3.0f, 1.0f, 5.0f, 6.0f};
    for (uint32_t i = 0; i < IMAGE_PARAMETER_COUNT; ++i) {
        EXPECT_EQ(environment.overrideImage.values[i], expected[i]) << i;
    }
    EXPECT_EQ(environment.imageBlendMode, IMAGE_BLEND_TO_OVERRIDE);
    EXPECT_EQ(environment.imageBlendTimer, 0.0f);

    system.SetPauseFlag(CSystem::PAUSE_MENU);  // already set: nothing
    EXPECT_TRUE(TakeTrace().empty());

    environment.imageBlendTimer = 0.1f;
    system.ClearPauseFlag(CSystem::PAUSE_MENU);
    EXPECT_EQ(system.m_pauseFlags, 0u);
    EXPECT_EQ(TakeTrace(), (Trace{"UpdatePauseDucking false", "SetPaused false"}));
    EXPECT_EQ(environment.imageBlendMode, IMAGE_BLEND_TO_LEVEL);
    EXPECT_EQ(environment.imageBlendTimer, 0.0f);
}

// The look depends on the menu bit, while the calls to sound and scripts depend on whether any
// pause is set at all. The debug pause alone therefore makes the calls but leaves the level image
// in place.
TEST_F(SystemPause, DebugPauseAloneSetsPausedWithoutThePauseLook) {
    system.SetPauseFlag(CSystem::PAUSE_DEBUG);
    EXPECT_EQ(TakeTrace(), (Trace{"UpdatePauseDucking true", "SetPaused true"}));
    EXPECT_EQ(GetAreaEnvironment().imageBlendMode, IMAGE_BLEND_LEVEL);

    // Under the debug pause a menu pause changes only the look.
    system.SetPauseFlag(CSystem::PAUSE_MENU);
    EXPECT_TRUE(TakeTrace().empty());
    EXPECT_EQ(GetAreaEnvironment().imageBlendMode, IMAGE_BLEND_TO_OVERRIDE);
}

TEST_F(SystemPause, LoadingFlagsChangeOnlyTheirOwnBits) {
    // The argument chooses between two loading bits and does not switch one on and off: true sets
    // 0x10000, and false sets 0x20000 once no load is under way.
    system.SetLoadingFlag(true);
    EXPECT_EQ(system.m_pauseFlags, 0x10000u);
    EXPECT_EQ(TakeTrace(), (Trace{"UpdatePauseDucking true", "SetPaused true"}));

    system.SetLoadingFlag(true);
    system.SetLoadingFlag(false);    // a load in progress: no request on top of it
    system.ClearPauseFlag(0x10000);  // only low-word bits are cleared here
    system.ClearPauseFlag(0x2);      // not set
    EXPECT_EQ(system.m_pauseFlags, 0x10000u);
    EXPECT_TRUE(TakeTrace().empty());

    // The scripts are not in yet: the flags clear silently.
    system.SetPauseFlag(CSystem::PAUSE_MENU);
    // Drops what the setup step recorded, so the next comparison covers ClearLoadingFlags alone.
    TakeTrace();
    // The mask goes from 0x10001 to 0x1: the menu bit stays, and with it the pause look. The one
    // entry in the trace is the question whether the scripts are loaded.
    system.ClearLoadingFlags();
    EXPECT_EQ(system.m_pauseFlags, 0x1u);
    EXPECT_EQ(TakeTrace(), (Trace{"ScriptsLoaded"}));
    EXPECT_EQ(GetAreaEnvironment().imageBlendMode, IMAGE_BLEND_TO_OVERRIDE);

    system.ClearPauseFlag(CSystem::PAUSE_MENU);
    TakeTrace();
    system.SetLoadingFlag(false);
    EXPECT_EQ(system.m_pauseFlags, 0x20000u);
    EXPECT_EQ(TakeTrace(), (Trace{"UpdatePauseDucking true", "SetPaused true"}));

    // Now the scripts count as loaded and no other pause bit is left, so clearing the loading bit
    // brings the mask to 0 and both sound and scripts hear that the pause is over.
    SetScriptsLoaded(true);
    system.ClearLoadingFlags();
    EXPECT_EQ(system.m_pauseFlags, 0u);
    EXPECT_EQ(TakeTrace(), (Trace{"ScriptsLoaded", "UpdatePauseDucking false", "SetPaused false"}));
}

TEST_F(SystemPause, FrameTimerClampsScalesAndStopsGameTimeWhilePaused) {
    // The real frame time keeps the full 0.5 s, but the game advances by 0.1 s at most in one
    // frame. Running time follows the real clock, so the two sums part here.
    platform.AdvanceClock(0.5);
    system.UpdateFrameTimer();
    EXPECT_FLOAT_EQ(system.m_realFrameTime, 0.5f);
    EXPECT_EQ(system.m_gameFrameTime, 0.1f);
    // Game time is a double that adds up float steps, so after one frame it equals the float 0.1f
    // widened to double and not the double 0.1.
    EXPECT_EQ(system.m_gameTime, double(0.1f));
    EXPECT_DOUBLE_EQ(system.m_runningTime, 0.5);

    // At half speed a real frame of 0.1 s gives a game step of 0.05 s, and the total becomes 0.15
    // s. The step before it remains readable as the previous frame time.
    system.m_timeScale = 0.5f;
    platform.AdvanceClock(0.1);
    system.UpdateFrameTimer();
    EXPECT_FLOAT_EQ(system.m_gameFrameTime, 0.05f);
    EXPECT_FLOAT_EQ(system.m_previousGameFrameTime, 0.1f);
    EXPECT_NEAR(system.m_gameTime, 0.15, 1e-6);

    system.SetPauseFlag(CSystem::PAUSE_DEBUG);
    double gameTime = system.m_gameTime;
    // Two paused frames add nothing to game time, while running time goes on: 0.5 + 0.1 + 0.2 +
    // 0.2 = 1.0.
    for (int i = 0; i < 2; ++i) {
        platform.AdvanceClock(0.2);
        system.UpdateFrameTimer();
        EXPECT_EQ(system.m_gameFrameTime, 0.0f);
    }
    EXPECT_EQ(system.m_gameTime, gameTime);
    EXPECT_NEAR(system.m_runningTime, 1.0, 1e-6);
}

TEST_F(SystemPause, RunningTimeKeepsMillisecondsAfterDaysOfFrames) {
    // Three days of 60 Hz frames: a float sum would have stopped growing long before.
    system.m_runningTime = 3.0 * 24 * 3600;
    system.m_gameTime = system.m_runningTime;
    platform.AdvanceClock(1.0 / 60.0);
    system.UpdateFrameTimer();
    // At 259200 s neighbouring floats lie 1/64 s apart, so a float sum would grow by about 0.0156
    // instead of 0.0167 and miss the tolerance of 1e-6.
    EXPECT_NEAR(system.m_runningTime - 3.0 * 24 * 3600, 1.0 / 60.0, 1e-6);
    EXPECT_NEAR(system.m_gameTime - 3.0 * 24 * 3600, 1.0 / 60.0, 1e-6);
}

TEST_F(SystemPause, PreloadsAreReleasedOnceAllAreReady) {
    // An empty list counts as ready, and no texture is asked.
    EXPECT_TRUE(system.ReleasePreloadsWhenReady());
    EXPECT_TRUE(TakeTrace().empty());

    // Textures are ready once the renderer's slot of each holds a device texture.
    auto renderer = std::make_unique<CRenderer>();
    CRenderer* savedRenderer = g_renderer;
    g_renderer = renderer.get();
    // Handle 0 stands for no texture, so a placeholder takes that slot and the two textures get
    // real handles.
    renderer->textureTable.Append(TextureSlot{});  // slot 0: none
    CTextureRes first(String("first")), second(String("second"));
    for (CTextureRes* texture : {&first, &second}) {
        texture->hasDeviceData = true;
        texture->deviceHandle = renderer->textureTable.Append(TextureSlot{});
        // This reference plays the part of the one a preload holds; the release further down has
        // to give it back.
        texture->AddRef(false);
    }
    // The trace names a resource by its address, which is known only at run time, so the expected
    // text has to be built here in the same form.
    auto traced = [](const char* callee, const CTextureRes& texture) {
        char text[64];
        std::snprintf(text, sizeof(text), "%s %p", callee, static_cast<const void*>(&texture));
        return std::string(text);
    };
    system.m_preloadedTextures.Add(&first);
    system.m_preloadedTextures.Add(&second);
    EXPECT_FALSE(system.ReleasePreloadsWhenReady());
    EXPECT_EQ(TakeTrace(), (Trace{traced("TextureIsReady", first)}));  // stops at the first that is not ready

    // A made-up address that is only compared with null and never followed. One texture gets it as
    // its full texture and the other as its thumbnail, so either of the two is enough to be ready.
    auto* deviceTexture = reinterpret_cast<gfx::IBaseTexture*>(uintptr_t(0x40));
    renderer->textureTable[uint32_t(first.deviceHandle)].fullTexture = deviceTexture;
    renderer->textureTable[uint32_t(second.deviceHandle)].thumbnail = deviceTexture;
    system.m_preloadedTextures.Add(nullptr);
    EXPECT_FALSE(system.ReleasePreloadsWhenReady());  // a texture that could not be made is never ready
    TakeTrace();
    // The null entry is the last of three, so removing it leaves the first two in their order,
    // which the trace below relies on.
    system.m_preloadedTextures.RemoveAtSwap(2);

    uint32_t capacity = system.m_preloadedTextures.Capacity();
    EXPECT_TRUE(system.ReleasePreloadsWhenReady());
    // Every texture is asked before the first one is released, so a list that is only partly ready
    // is never partly released. Afterwards the list is empty but keeps its storage.
    EXPECT_EQ(TakeTrace(), (Trace{traced("TextureIsReady", first), traced("TextureIsReady", second),
                                  traced("CEngineRes::Release", first), traced("CEngineRes::Release", second)}));
    EXPECT_EQ(system.m_preloadedTextures.Count(), 0u);
    EXPECT_EQ(system.m_preloadedTextures.Capacity(), capacity);
    EXPECT_EQ(first.GetRefCount(), 0) << "the preload's reference was given back";

    // The made-up addresses are taken out before the renderer and the textures are destroyed, so
    // that no cleanup can take them for real device textures.
    renderer->textureTable[uint32_t(first.deviceHandle)].fullTexture = nullptr;
    renderer->textureTable[uint32_t(second.deviceHandle)].thumbnail = nullptr;
    g_renderer = savedRenderer;
}

TEST_F(SystemPause, ActivationAutopausesSoundAndTheCaptureFollows) {
    struct Case {
        const char* what;
        bool wasActive;
        bool activated;
        bool minimised;
        bool autopause;
        bool credits;
        Trace expected;
    };
    // The application counts as active only when it is activated and not minimised. Sound is
    // touched when that state changes and autopause is on, so being activated while minimised, or
    // staying active, calls nothing. Coming back during the credits releases the GUI sounds and
    // leaves the music alone.
    const Case cases[] = {
        {"deactivated", true, false, false, true, false, {"SetMusicPaused true true"}},
        {"minimised", true, true, true, true, false, {"SetMusicPaused true true"}},
        {"activated", false, true, false, true, false, {"IsCreditsMusicPlaying", "SetMusicPaused false true"}},
        {"activated in the credits", false, true, false, true, true, {"IsCreditsMusicPlaying", "SetGuiPaused false"}},
        {"activated but minimised", false, true, true, true, false, {}},
        {"still active", true, true, false, true, false, {}},
        {"autopause off", true, false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        system.m_active = c.wasActive;
        g_autopause_enabled.SetInt(c.autopause ? 1 : 0);
        // The credits page plays its music as an ordinary instance.
        CSoundInstance* credits = c.credits ? new CSoundInstance() : nullptr;
        if (credits) credits->eventName = String("music/music/credits");
        // The wish starts as the opposite of the earlier state. In the two rows where the active
        // state does not change, this shows that the wish is written all the same.
        capture.m_captureWanted = !c.wasActive;
        capture.m_captureHeld = true;
        // Creating the credits instance may leave entries of its own, which are dropped here.
        TakeTrace();

        system.OnActivate(c.activated, c.minimised);
        EXPECT_EQ(TakeTrace(), c.expected) << c.what;
        bool active = c.activated && !c.minimised;
        EXPECT_EQ(system.m_active, active) << c.what;
        EXPECT_EQ(system.m_minimised, c.minimised) << c.what;
        EXPECT_EQ(capture.m_captureWanted, active) << c.what;
        EXPECT_EQ(capture.m_captureHeld, active) << c.what;  // deactivation gives the capture back at once
        ReleaseSoundInstance(credits);
    }

    // Without a sound engine only the capture is concerned.
    g_soundEngine = nullptr;
    system.m_active = true;
    capture.m_captureHeld = true;
    system.OnActivate(false, false);
    EXPECT_TRUE(TakeTrace().empty());
    EXPECT_FALSE(capture.m_captureHeld);
}

TEST_F(SystemPause, ResourceConvertersNameTheResourceInsideTheQuotes) {
    struct Case {
        CFileDataConvert::EFileDataConvertType type;
        const char* text;
        const char* expected;
    };
    for (Case c :
         {Case{CFileDataConvert::FDC_TEXTURE, "\"brick\"", "CResourceManager<CTextureRes>::Get brick"},
          Case{CFileDataConvert::FDC_TEXTURE, "x", "CResourceManager<CTextureRes>::Get"},
          Case{CFileDataConvert::FDC_SHADER, "\"opaque/wall\"", "CResourceManager<CShaderRes>::Get opaque/wall"},
          Case{CFileDataConvert::FDC_SHADER, "\"\"", "CResourceManager<CShaderRes>::Get"}}) {
        // The destination starts with a value that is not null, so that a null answer can be told
        // from no answer at all.
        void* destination = reinterpret_cast<void*>(uintptr_t(0xBAD));
        CFileDataConvert binding;
        binding.type = c.type;
        binding.destination = &destination;
        CFileDataConvert::Convert(binding, c.text);
        // The name is what stands between the quotes. Text without quotes, like a pair with
        // nothing between, gives an empty name, and the manager is asked even then.
        EXPECT_EQ(TakeTrace(), Trace{c.expected}) << c.text;
        EXPECT_NE(destination, reinterpret_cast<void*>(uintptr_t(0xBAD))) << "the manager's answer is written";
        if (c.type == CFileDataConvert::FDC_TEXTURE) {
            EXPECT_EQ(destination, nullptr) << "no texture loads yet: the answer is null";
        }
    }
}

TEST_F(SystemPause, VideoAndBackgroundJobQueriesReadTheirSubsystems) {
    // The shell asks the player: a held last frame with nothing queued and no fade is not playing.
    struct Case {
        bool active, atEnd, hold;
        uint32_t videosLeft;
        float fade;
        bool playing;
    };
    // Without an active player, queued videos and a running fade do not matter. With one, the
    // answer is no only when all four conditions meet: at the end, held, nothing left in the list
    // and no fade. The other active rows each break at least one of them.
    for (Case c : {Case{false, false, false, 3, 1.0f, false}, Case{true, false, false, 0, 0.0f, true},
                   Case{true, true, false, 0, 0.0f, true}, Case{true, true, true, 0, 0.0f, false},
                   Case{true, true, true, 2, 0.0f, true}, Case{true, true, true, 0, 0.5f, true}}) {
        g_videoPlayer.active = c.active;
        g_videoPlayer.atEnd = c.atEnd;
        g_videoPlayer.hold = c.hold;
        g_videoPlayer.playListLength = c.videosLeft;
        g_videoPlayer.fadeRemaining = c.fade;
        EXPECT_EQ(IsVideoPlaying(), c.playing) << c.active << c.atEnd << c.hold << c.videosLeft << c.fade;
    }
    g_videoPlayer.Reset();

    // No worker runs in the tests: the queue and the busy flag are set by hand.
    ASSERT_FALSE(g_asyncIOThread.hasWorker);
    // The count is the number of queued jobs plus one for the job being worked on, so 4 becomes 5
    // once the busy flag is set.
    for (int i = 0; i < 4; ++i) g_asyncIOThread.jobs.Add(AsyncIOJob{});
    EXPECT_EQ(GetPendingAsyncJobCount(), 4);
    g_asyncIOThread.busy = true;
    EXPECT_EQ(GetPendingAsyncJobCount(), 5);
    g_asyncIOThread.busy = false;
    g_asyncIOThread.jobs.Clear();
}

namespace {

struct CDelayedEventProbe : IEventListener {
    int delivered = 0;
    bool OnEvent(const String&, uintptr_t, uint32_t, float) override {
        ++delivered;
        return true;
    }
};

}  // namespace

TEST(SystemGlobal, EventDelaysRunOnTheApplicationsRunningTime) {
    ASSERT_NE(g_eventManager, nullptr);
    CSystem& global = GetSystem();
    double saved = global.m_runningTime;
    global.m_runningTime = 100.0;
    CDelayedEventProbe probe;
    // Posted at 100 with a delay of 2, the event is due at 102: it is still waiting at 101 and
    // delivered at 102.5. The manager holds a pointer to the local probe, so delivery has to
    // happen before the test returns.
    g_eventManager->PostEventDelayed(String("eventSystemProbe"), 2.0f, 0, &probe);
    global.m_runningTime = 101.0;
    g_eventManager->Update();
    EXPECT_EQ(probe.delivered, 0);
    global.m_runningTime = 102.5;
    g_eventManager->Update();
    EXPECT_EQ(probe.delivered, 1);
    global.m_runningTime = saved;
}

// The physics layer's clocks are the shell's: entities that step by the game frame time move in the game.
TEST(SystemGlobal, PhysicsServicesReadTheGameClocks) {
    SPhysicsServices& services = GetPhysicsServices();
    // The services are one global table reached by reference, so a copy of the whole table is kept
    // and written back at the end.
    const SPhysicsServices saved = services;
    CSystem& system = GetSystem();
    const float savedDelta = system.m_gameFrameTime;
    InstallShellPhysicsServices();
    // The field is changed after the installation, which shows that the service reads the clock at
    // each call and does not keep the value it had when installed.
    system.m_gameFrameTime = 0.025f;
    EXPECT_FLOAT_EQ(services.gameDelta(), 0.025f);
    system.m_gameFrameTime = savedDelta;
    services = saved;
}
