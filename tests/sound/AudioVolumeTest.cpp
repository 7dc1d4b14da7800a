// Audio volumes over the null output: the outer box, starts and stops at its boundary, sound positions, the
// reverb on entry and exit, and the ownership of their sounds across releases and shutdown.
#include "SoundEngineFixture.h"
#include "sound/AudioVolume.h"
#include "sound/SoundInstance.h"

namespace AudioVolumeTestLocal {

constexpr const char* kVolumeProject = R"(<soundproject format="1" name="global">
<category name="ambient"/>
<reverb name="cave" room="-1000"/>
<group name="w">
<event name="wind" category="ambient" mode="3d" maxdistance="30" loop="1"><sound file="wind.wav"/></event>
<event name="hum" category="ambient" mode="3d" maxdistance="5" loop="1"><sound file="wind.wav"/></event>
</group>
</soundproject>)";

}  // namespace AudioVolumeTestLocal

class AudioVolumeTest : public SoundEngineTest {
protected:
    const char* GlobalProject() const override { return AudioVolumeTestLocal::kVolumeProject; }
    void SetUp() override {
        SoundEngineTest::SetUp();
        AddFile("data/sound/wind.wav", SoundEngineFixtureLocal::ReadBundled("wind.wav"));
        Start();
        engine->m_eventSystem->UseManualClock();
    }
    // A 10 x 10 square from the origin, 5 high.
    CAudioVolume* Square() {
        CAudioVolume* volume = CAudioVolume::Create(5.0f);
        for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}})
            volume->AddPoint(p.x, p.y, p.z);
        return volume;
    }
    void Frame(const Vec3& listener) {
        engine->m_eventSystem->AdvanceManualClock(0.05f);
        engine->Update(0.05f, Vec4{1.0f, 0.0f, 0.0f, 0.0f}, listener);
    }
    static void ExpectAt(const CSoundInstance* sound, const Vec3& at) {
        EXPECT_FLOAT_EQ(sound->position.x, at.x);
        EXPECT_FLOAT_EQ(sound->position.y, at.y);
        EXPECT_FLOAT_EQ(sound->position.z, at.z);
    }
};

TEST_F(AudioVolumeTest, TheOuterBoxGrowsByTheSoundsReach) {
    CAudioVolume* volume = Square();
    EXPECT_FLOAT_EQ(volume->outerMin.x, -10.0f) << "no sounds: grown by 10";
    EXPECT_FLOAT_EQ(volume->outerMax.z, 15.0f);
    volume->AddSound(nullptr);
    EXPECT_EQ(volume->sounds.Count(), 0u);
    volume->AddSound(SoundInstanceInit("global/w/wind", 0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(volume->outerMin.x, -36.0f) << "range 30: grown by 1.2 x 30";
    EXPECT_FLOAT_EQ(volume->outerMax.y, 46.0f);
    volume->AddPoint(12.0f, 5.0f, 0.0f);
    EXPECT_FLOAT_EQ(volume->outerMax.x, 42.0f) << "a later point: the new box grown by 30";
    EXPECT_FLOAT_EQ(volume->outerMin.x, -30.0f);
    EXPECT_TRUE(CAudioVolume::IsInside(volume, 11.0f, 5.0f, 5.0f));
    EXPECT_FALSE(CAudioVolume::IsInside(volume, 11.0f, 9.0f, 1.0f));
    EXPECT_FALSE(CAudioVolume::IsInside(nullptr, 1.0f, 1.0f, 1.0f));
    CAudioVolume::Destroy(volume);
    EXPECT_EQ(engine->m_audioVolumes.Count(), 0u);
    EXPECT_EQ(engine->m_instances.Count(), 0u);
}

TEST_F(AudioVolumeTest, SoundsStartStopAndFollowTheListener) {
    CAudioVolume* volume = Square();
    CSoundInstance* hum = SoundInstanceInit("global/w/hum", 0.0f, 0.0f, 0.0f);
    volume->AddSound(hum);  // range 5: the reach stays 10
    Frame(Vec3{100.0f, 5.0f, 2.0f});
    EXPECT_FALSE(hum->IsPlaying(false));

    Frame(Vec3{20.0f, 5.0f, 2.0f});  // on the outer boundary: inside it
    EXPECT_TRUE(hum->IsPlaying(false));
    ExpectAt(hum, Vec3{10.0f, 5.0f, 2.0f});
    Frame(Vec3{5.0f, 5.0f, 8.0f});  // above the area, within half the reach
    ExpectAt(hum, Vec3{5.0f, 5.0f, 5.0f});
    Frame(Vec3{15.0f, -3.0f, 9.0f});  // beside it: the outline point, z clamped
    ExpectAt(hum, Vec3{10.0f, 0.0f, 5.0f});
    Frame(Vec3{4.0f, 6.0f, 1.0f});
    ExpectAt(hum, Vec3{4.0f, 6.0f, 1.0f});

    // A sound added inside the outer box restarts all at the next update.
    CSoundInstance* wind = SoundInstanceInit("global/w/wind", 0.0f, 0.0f, 0.0f);
    volume->AddSound(wind);
    EXPECT_FALSE(wind->IsPlaying(false));
    Frame(Vec3{4.0f, 6.0f, 1.0f});
    EXPECT_TRUE(wind->IsPlaying(false));

    Frame(Vec3{100.0f, 5.0f, 2.0f});  // leaving the outer box (now grown by 36): stopped with fade-out
    EXPECT_TRUE(hum->halted);
    EXPECT_TRUE(wind->halted);

    // A released sound leaves the volume, which then frees it no second time.
    ReleaseSoundInstance(wind);
    EXPECT_EQ(volume->sounds.Count(), 1u);
    CAudioVolume::Destroy(volume);
    EXPECT_EQ(engine->m_instances.Count(), 0u);
}

TEST_F(AudioVolumeTest, EnteringAndLeavingSwitchTheReverb) {
    CAudioVolume* volume = Square();
    engine->RequestReverb(String("cave"), -2000);
    engine->ApplyPendingReverb();
    volume->SetReverb("cave", -500, true);
    Frame(Vec3{50.0f, 5.0f, 2.0f});  // set while outside: nothing yet
    EXPECT_EQ(engine->m_reverbRoom, -2000);

    Frame(Vec3{5.0f, 5.0f, 2.0f});
    EXPECT_EQ(volume->savedReverbValue, -2000) << "the reverb before entry is saved";
    String name;
    EXPECT_EQ(engine->GetCurrentReverb(name), -500);
    engine->RequestReverb(String("cave"), -3000);  // changed meanwhile: not captured a second time
    engine->ApplyPendingReverb();
    Frame(Vec3{6.0f, 5.0f, 2.0f});
    EXPECT_EQ(volume->savedReverbValue, -2000);

    Frame(Vec3{50.0f, 5.0f, 2.0f});  // leaving restores the saved one
    EXPECT_EQ(engine->GetCurrentReverb(name), -2000);

    Frame(Vec3{5.0f, 5.0f, 2.0f});
    CAudioVolume::Destroy(volume);  // destroyed while inside: reverb off
    EXPECT_TRUE(engine->m_reverbPending.IsEmpty());
    EXPECT_EQ(engine->m_reverbRoom, -10000);
}

TEST_F(AudioVolumeTest, ShutdownLeavesHeldVolumesWithoutFreedSounds) {
    CAudioVolume* volume = Square();
    volume->AddSound(SoundInstanceInit("global/w/wind", 0.0f, 0.0f, 0.0f));
    g_soundEngine = nullptr;
    engine.reset();
    EXPECT_EQ(volume->sounds.Count(), 0u);
    CAudioVolume::Destroy(volume);  // safe after the engine is gone
}
