// The sound engine's frame step over the null output: the listener's axes, occlusion by ray tests against
// walls the test installs, and the reverb blend between presets.
#include <cmath>
#include <string>
#include <vector>

#include "SoundEngineFixture.h"
#include "core/ShellTrace.h"
#include "sound/AudioVolume.h"
#include "sound/SoundInstance.h"

namespace SoundFrameTestLocal {

float g_gameTime = 0.0f;

// A wall across the x axis from x0 to x1; rays along x hit its first face. `firstOnly` misses every ray that
// starts at the listener (x = 0).
struct Wall {
    bool present = false;
    float x0 = 0.0f, x1 = 0.0f;
    bool firstOnly = false;
} g_wall;

bool CastAgainstWall(const Vec3& from, const Vec3& to, Vec3& hit) {
    if (!g_wall.present || (g_wall.firstOnly && from.x == 0.0f)) return false;
    if (from.x > to.x && from.x >= g_wall.x1 && to.x <= g_wall.x1) {
        hit = Vec3{g_wall.x1, from.y, from.z};
        return true;
    }
    if (from.x < to.x && from.x <= g_wall.x0 && to.x >= g_wall.x0) {
        hit = Vec3{g_wall.x0, from.y, from.z};
        return true;
    }
    return false;
}

constexpr const char* kFrameProject = R"(<soundproject format="1" name="global">
<category name="ambient"/>
<reverb name="room" room="-1000" decaytime="2.5" reflections="-1646"/>
<group name="w">
<event name="wind" category="ambient" mode="3d" maxdistance="40" loop="1"><sound file="wind.wav"/></event>
</group>
</soundproject>)";

void RecordFrameCall(void* context, const char* callee, const char*) {
    static_cast<std::vector<std::string>*>(context)->push_back(callee);
}

}  // namespace SoundFrameTestLocal

class SoundFrameTest : public SoundEngineTest {
protected:
    const char* GlobalProject() const override { return SoundFrameTestLocal::kFrameProject; }
    void SetUp() override {
        using namespace SoundFrameTestLocal;
        SoundEngineTest::SetUp();
        AddFile("data/sound/wind.wav", SoundEngineFixtureLocal::ReadBundled("wind.wav"));
        g_gameTime = 10.0f;
        g_wall = Wall();
        SoundClock clock;
        clock.gameTime = [] { return g_gameTime; };
        SetSoundClock(clock);
        SetSoundRayCast(&CastAgainstWall);
        Start();
        system = engine->m_eventSystem;
        system->UseManualClock();
    }
    void TearDown() override {
        SetSoundRayCast(nullptr);
        SetSoundClock(SoundClock());
        SoundEngineTest::TearDown();
    }
    void Frame(float seconds, const Vec3& listener = Vec3{0.0f, 0.0f, 0.0f},
               const Vec4& rotation = Vec4{1.0f, 0.0f, 0.0f, 0.0f}) {
        system->AdvanceManualClock(seconds);
        engine->Update(seconds, rotation, listener);
    }
    CSoundInstance* Wind(const Vec3& at) {
        CSoundInstance* wind = SoundInstanceInit("global/w/wind", at.x, at.y, at.z);
        EXPECT_NE(wind, nullptr);
        wind->SetOccludable(1.0f);
        EXPECT_TRUE(wind->Play());
        return wind;
    }
    audio::SoundSystem* system = nullptr;
};

TEST_F(SoundFrameTest, TheListenerTakesItsAxesFromTheStoredRotation) {
    struct Case {
        Vec4 rotation;
        audio::Vector3 forward, up;
    };
    const Case cases[] = {
        {Vec4{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
        {Vec4{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Frame(0.01f, Vec3{1.0f, 2.0f, 3.0f}, c.rotation);
        const audio::NullOutput* out = system->GetNullOutput();
        EXPECT_FLOAT_EQ(out->listenerForward.x, c.forward.x);
        EXPECT_FLOAT_EQ(out->listenerForward.y, c.forward.y);
        EXPECT_FLOAT_EQ(out->listenerForward.z, c.forward.z);
        EXPECT_FLOAT_EQ(out->listenerUp.x, c.up.x);
        EXPECT_FLOAT_EQ(out->listenerUp.y, c.up.y);
        EXPECT_FLOAT_EQ(out->listenerUp.z, c.up.z);
        EXPECT_FLOAT_EQ(out->listenerPosition.y, 2.0f);
    }
    EXPECT_FLOAT_EQ(engine->m_listenerPos.z, 3.0f);

    // Without the event system nothing happens at all.
    CSoundEngine idle;
    idle.Update(0.1f, Vec4{1.0f, 0.0f, 0.0f, 0.0f}, Vec3{5.0f, 5.0f, 5.0f});
    EXPECT_FLOAT_EQ(idle.m_listenerPos.x, 0.0f);
}

TEST_F(SoundFrameTest, OcclusionFollowsTheWallsThickness) {
    using namespace SoundFrameTestLocal;
    g_wall = Wall{true, 4.0f, 5.0f, false};
    CSoundInstance* wind = Wind(Vec3{10.0f, 0.0f, 0.0f});  // the start measures once
    for (int frame = 0; frame < 29; ++frame) Frame(1.0f / 60.0f);
    EXPECT_NEAR(wind->occlusionTarget, 0.4975f, 1e-4f);
    EXPECT_LT(wind->occlusion, 0.4975f);
    Frame(1.0f / 60.0f);
    EXPECT_NEAR(wind->occlusion, 0.4975f, 1e-4f) << "reached in about half a second";

    // No obstacle: decays at 1 per second once the next rays run.
    g_wall.present = false;
    g_gameTime += 0.2f;
    Frame(0.25f);
    EXPECT_FLOAT_EQ(wind->occlusionTarget, -1.0f);
    EXPECT_NEAR(wind->occlusion, 0.2475f, 1e-4f);
    Frame(0.5f);
    EXPECT_FLOAT_EQ(wind->occlusion, 0.0f);

    // Thick walls occlude fully; beyond the maximum distance the occlusion jumps by 1 a frame.
    g_wall = Wall{true, 2.0f, 5.0f, false};
    g_gameTime += 0.2f;
    Frame(0.1f, Vec3{-35.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(wind->occlusionTarget, 1.0f);
    EXPECT_FLOAT_EQ(wind->occlusion, 1.0f);
    Frame(0.01f, Vec3{-40.0f, 0.0f, 0.0f});  // 50 units: beyond 1.2 x 40, dropped at once
    EXPECT_FLOAT_EQ(wind->occlusion, 0.0f);

    // A second ray that misses gives 0.01.
    g_wall = Wall{true, 4.0f, 5.0f, true};
    g_gameTime += 0.2f;
    Frame(0.1f);
    EXPECT_FLOAT_EQ(wind->occlusionTarget, 0.01f);
    ReleaseSoundInstance(wind);
}

TEST_F(SoundFrameTest, ReverbBlendsToTheRequestedPresetOverOneSecond) {
    audio::ReverbProperties applied;
    Frame(0.1f);  // the first update passes the off preset once
    EXPECT_FLOAT_EQ(engine->m_reverbBlend, -1.0f);
    ASSERT_EQ(system->GetReverbProperties(&applied), audio::RESULT_OK);
    EXPECT_EQ(applied.room, -10000);

    engine->RequestReverb(String("room"), -500);
    engine->RequestReverb(String(), 0);  // leaving another volume in the same frame
    Frame(0.1f);
    String name;
    EXPECT_EQ(engine->GetCurrentReverb(name), -500);
    EXPECT_STREQ(name.c_str(), "room");
    EXPECT_FLOAT_EQ(engine->m_reverbBlend, 1.0f);
    Frame(0.5f);  // u = 0: still the start
    Frame(0.5f);  // u = 0.5
    ASSERT_EQ(system->GetReverbProperties(&applied), audio::RESULT_OK);
    EXPECT_EQ(applied.room, -5250);
    EXPECT_NEAR(applied.decayTime, 1.75f, 1e-5f);
    Frame(0.5f);
    Frame(0.1f);  // the exact target on the frame after the timer reached 0
    ASSERT_EQ(system->GetReverbProperties(&applied), audio::RESULT_OK);
    EXPECT_EQ(applied.room, -500);
    EXPECT_FLOAT_EQ(applied.decayTime, 2.5f);
    EXPECT_EQ(applied.reflections, -1646);
    EXPECT_FLOAT_EQ(engine->m_reverbBlend, -1.0f);

    // An unknown preset clears the request and keeps the target.
    engine->RequestReverb(String("nowhere"), -100);
    EXPECT_FALSE(engine->ApplyPendingReverb());
    EXPECT_STREQ(engine->m_reverbPending.c_str(), kSoundNoReverbRequest);
    EXPECT_EQ(engine->m_reverbTarget.room, -500);
    EXPECT_FALSE(engine->ApplyPendingReverb());

    engine->RequestReverb(String(), 0);
    EXPECT_TRUE(engine->ApplyPendingReverb());
    EXPECT_EQ(engine->m_reverbTarget.room, -10000);
    EXPECT_TRUE(engine->m_reverbName.IsEmpty());
}

TEST_F(SoundFrameTest, UpdateRunsItsStepsInOrder) {
    using namespace SoundFrameTestLocal;
    CAudioVolume* volume = CAudioVolume::Create(5.0f);
    ASSERT_NE(volume, nullptr);
    volume->AddPoint(0.0f, 0.0f, 0.0f);
    volume->AddPoint(4.0f, 4.0f, 0.0f);
    std::vector<std::string> calls;
    SetShellTraceSink(&RecordFrameCall, &calls);
    Frame(0.05f);
    SetShellTraceSink(nullptr, nullptr);
    const std::vector<std::string> expected = {"UpdateMasterVolume",
                                               "UpdateInstances",
                                               "ReleaseFinishedInstances",
                                               "Set3DListenerAttributes",
                                               "CAudioTrigger::UpdateListener",
                                               "UpdateCategoryDucking",
                                               "UpdateReverbBlend",
                                               "UpdateOcclusion",
                                               "UpdateManagedInstances",
                                               "ApplyPendingReverb",
                                               "CSoundMusicPlayer::Update",
                                               "EventSystem::update"};
    EXPECT_EQ(calls, expected);
    CAudioVolume::Destroy(volume);
}

TEST_F(SoundFrameTest, TheWeightedOcclusionPairReachesTheOutput) {
    using namespace SoundFrameTestLocal;
    g_wall = Wall{true, 2.0f, 5.0f, false};  // 3 units: fully occluded
    CSoundInstance* wind = Wind(Vec3{10.0f, 0.0f, 0.0f});
    wind->SetOccludable(0.5f);
    for (int frame = 0; frame < 70 && wind->occlusion < 1.0f; ++frame) Frame(1.0f / 60.0f);
    ASSERT_FLOAT_EQ(wind->occlusion, 1.0f);
    Frame(1.0f / 60.0f);  // the frame's render sees the pair last applied
    const audio::NullOutput* out = system->GetNullOutput();
    ASSERT_EQ(out->Voices().size(), 1u);
    // Direct 1 x 0.5 filters the high frequencies by half; reverb 0.9 x 0.5 leaves 0.55 of the send.
    EXPECT_NEAR(out->Voices()[0].lowPassGain, 0.5f, 1e-5f);
    EXPECT_NEAR(out->Voices()[0].reverbSend, 0.55f, 1e-5f);
    ReleaseSoundInstance(wind);
}
