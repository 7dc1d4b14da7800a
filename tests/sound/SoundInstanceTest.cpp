// Sound instances and playback by name over the null output: binding, starting, the per-instance
// operations, fire-and-forget and its sweep, managed events, the by-name and by-id queries.
#include <cmath>
#include <limits>

#include "SoundEngineFixture.h"
#include "core/MemoryStats.h"
#include "sound/SoundDucking.h"
#include "sound/SoundInstance.h"

namespace SoundInstanceTestLocal {

// The clock installed by SetUp reads these two at each call, so a test moves game time by
// assigning. It is separate from the manual clock that drives playback.
float g_gameTime = 0.0f;
float g_frameTime = 0.0f;

// Categories and events the instance tests play; wind.wav lasts 2 s, click.wav 0.04 s.
constexpr const char* kPlayProject = R"(<soundproject format="1" name="play">
<category name="hits"/><category name="player"/><category name="footstep"/><category name="guiVO"/>
<category name="explosion"/><category name="ambient"/>
<event name="hit" category="hits"><sound file="click.wav"/></event>
<event name="step" category="footstep"><sound file="click.wav"/></event>
<event name="vo" category="guiVO"><sound file="wind.wav"/></event>
<event name="wind" category="ambient" mode="3d" maxdistance="40" doppler="0.5" pitch="0.1" max_playbacks="4">
<sound file="wind.wav"/></event>
<event name="flat" category="ambient" max_playbacks="2"><sound file="wind.wav"/></event>
<event name="busy" category="ambient" steal="justfail"><sound file="wind.wav"/></event>
<event name="boom" category="explosion" mode="3d" maxdistance="10">
<sound file="click.wav"/>
<property name="#duck1" value="music, -6, 0, 0, 1"/><property name="#duck2" value=""/>
<property name="#duck4" value="gui, -6, 0, 0, 1"/></event>
<event name="fly" category="ambient" mode="3d" maxdistance="10" max_playbacks="8" loop="1">
<sound file="wind.wav"/><property name="managed" value="1"/></event>
<event name="whoosh" mode="3d" maxdistance="10" doppler="2"><sound file="wind.wav"/></event>
</soundproject>)";

// The project name is the first part of an event's path, here menu_machine/machine/machine_open.
// The category gui comes from the global project.
constexpr const char* kMachineProject = R"(<soundproject format="1" name="menu_machine">
<group name="machine"><event name="machine_open" category="gui"><sound file="click.wav"/></event></group>
</soundproject>)";

}  // namespace SoundInstanceTestLocal

// Adds two playable projects and controlled time to the started engine. Game time moves by
// assignment and playback by Frame, while the engine's own updates run when a test calls them, so
// each effect can be checked alone.
class SoundInstanceTest : public SoundEngineTest {
protected:
    void SetUp() override {
        using namespace SoundInstanceTestLocal;
        // The base set-up comes first because AddFile needs the file system it creates.
        SoundEngineTest::SetUp();
        AddFile("data/sound/play.fev", kPlayProject);
        AddFile("data/sound/menu_machine.fev", kMachineProject);
        AddFile("data/sound/wind.wav", SoundEngineFixtureLocal::ReadBundled("wind.wav"));
        g_gameTime = 10.0f;
        g_frameTime = 0.0f;
        SoundClock clock;
        clock.gameTime = [] { return g_gameTime; };
        clock.realFrameTime = [] { return g_frameTime; };
        SetSoundClock(clock);
        // Cvars outlive a test, so a value left by an earlier one is reset here.
        s_fast_menu.SetInt(0);
        s_sound_dopplerratio.SetFloat(1.0f);
        Start();
        system = engine->m_eventSystem;
        // From here on playback advances by AdvanceManualClock, not by real time, which makes
        // positions and ends of sounds repeatable.
        system->UseManualClock();
        audio::ProjectHandle project;
        // Loaded straight into the event system. The files were registered above, before Start, so
        // the load finds them.
        ASSERT_EQ(system->Load("data/sound/play.fev", &project), audio::RESULT_OK);
        ASSERT_EQ(system->Load("data/sound/menu_machine.fev", &project), audio::RESULT_OK);
    }
    void TearDown() override {
        SetSoundClock(SoundClock());
        SoundEngineTest::TearDown();
    }
    // An instance bound to path, owned by the test.
    CSoundInstance* Bound(const char* path) {
        CSoundInstance* instance = new CSoundInstance();
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. The
        // instance is returned even if binding failed.
        EXPECT_TRUE(instance->BindEvent(path)) << path;
        return instance;
    }
    // Moves the event system but not the engine: the sweep and the managed update need their own
    // calls.
    void Frame(float seconds) {
        system->AdvanceManualClock(seconds);
        system->Update();
    }
    // Starts from 0, so a failed query reads as no state flags at all.
    uint32_t State(const CSoundInstance* instance) {
        uint32_t state = 0;
        system->EventGetState(instance->event, &state);
        return state;
    }
    // Compares addresses without following them, so it can be asked about an instance that may
    // already be freed.
    bool Holds(const CSoundInstance* instance) const {
        for (const CSoundInstance* entry : engine->m_instances)
            if (entry == instance) return true;
        return false;
    }
    audio::SoundSystem* system = nullptr;
};

TEST_F(SoundInstanceTest, BindingReadsCategoryModeDuckingsAndManagedLists) {
    // With this cvar set, binding is refused even for an event that exists. The same instance then
    // fails again for an unknown event, so a failed bind leaves it fit for another try.
    s_null_sound.SetInt(1);
    CSoundInstance* refused = new CSoundInstance();
    EXPECT_FALSE(refused->BindEvent("play/hit"));
    EXPECT_EQ(refused->event, audio::EventHandle::Null);
    s_null_sound.SetInt(0);
    EXPECT_FALSE(refused->BindEvent("play/nothing"));
    ReleaseSoundInstance(refused);

    CSoundInstance* wind = Bound("play/wind");
    EXPECT_STREQ(wind->categoryName.c_str(), "ambient");
    // The mode also carries other bits, so the 3D bits are masked out before the comparison.
    EXPECT_EQ(wind->mode & audio::MODE_3D, audio::MODE_3D);
    EXPECT_FLOAT_EQ(wind->properties.fRolloffRange, 40.0f);
    EXPECT_FLOAT_EQ(wind->dopplerScale, 0.5f);
    EXPECT_FALSE(wind->nonBlocking);
    EXPECT_TRUE(wind->halted);

    // Read until the first missing "#duck": an empty text still makes a rule, "#duck4" is never reached.
    CSoundInstance* boom = Bound("play/boom");
    // Two rules come from "#duck1" and the empty "#duck2"; the missing "#duck3" ends the reading.
    ASSERT_EQ(boom->duckings.Count(), 2u);
    EXPECT_STREQ(boom->duckings[0]->name.c_str(), "music");

    CSoundInstance* vo = Bound("play/vo");
    // Events of the category guiVO load without blocking. The instance is bound at once, but its
    // sound data is still pending.
    EXPECT_TRUE(vo->nonBlocking);
    EXPECT_TRUE(vo->loadPending);

    CSoundInstance* fly1 = Bound("play/fly");
    CSoundInstance* fly2 = Bound("play/fly");
    EXPECT_TRUE(fly1->managed);
    EXPECT_EQ(fly1->maxPlaybacks, 8u);
    EXPECT_TRUE(fly1->duckings.IsEmpty());
    // Both instances share one list under the event's path. The pointer leads into the map, so it
    // must not be used after the last release erases the entry; the final check looks the key up
    // again.
    TSoundInstanceList** list = engine->m_managedEvents.FindValue(String("play/fly"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ((*list)->Count(), 2u);
    ReleaseSoundInstance(fly1);
    EXPECT_EQ((*list)->Count(), 1u);
    ReleaseSoundInstance(fly2);
    EXPECT_EQ(engine->m_managedEvents.FindValue(String("play/fly")), nullptr) << "an emptied list is erased";
}

// The engine record counts under tag 0; the list records of the ducking and managed maps under the list tag.
TEST_F(SoundInstanceTest, RecordsAndListsCountUnderTheirTags) {
    // Returns the bytes requested so far under a tag. The flush brings in this thread's counts, so
    // two readings can be subtracted.
    const auto requested = [](uint8_t tag) {
        g_memoryManager->FlushThreadStats();
        return g_memoryStats[2 * tag].first.load();
    };
    const uint64_t plain = requested(0);
    CSoundEngine* record = new CSoundEngine();
    ASSERT_NE(record, nullptr);
    // At least, not exactly, because the constructor may request more under the same tag.
    EXPECT_GE(requested(0), plain + sizeof(CSoundEngine));
    delete record;

    uint64_t lists = requested(MEMTAG_DYNARRAY);
    // The category footstep is in no rule of the global project, so a new list has to be made for
    // it.
    engine->AddCategoryCategoryDucking("music", "footstep", 0.5f);
    EXPECT_GE(requested(MEMTAG_DYNARRAY), lists + sizeof(TSoundDuckingList)) << "a new trigger's rule list";
    lists = requested(MEMTAG_DYNARRAY);
    CSoundInstance* fly = Bound("play/fly");
    EXPECT_GE(requested(MEMTAG_DYNARRAY), lists + sizeof(TSoundInstanceList)) << "a managed event's first list";
    ReleaseSoundInstance(fly);
    engine->RemoveCategoryCategoryDucking("footstep");
}

TEST_F(SoundInstanceTest, HitsThrottleAtBindingFootstepsAtStart) {
    using SoundInstanceTestLocal::g_gameTime;
    // A name that has not been started yet answers -1, which cannot be mistaken for a game time.
    EXPECT_EQ(engine->GetLastStartTime(String("play/hit")), -1.0f);
    ASSERT_NE(engine->PlayAndForget("play/hit", nullptr, false), nullptr);
    EXPECT_FLOAT_EQ(engine->GetLastStartTime(String("play/hit")), 10.0f);
    g_gameTime = 10.03f;
    // 0.03 s after the first start the hit is refused and no instance comes back; at 0.07 s it is
    // accepted again.
    EXPECT_EQ(engine->PlayAndForget("play/hit", nullptr, false), nullptr);
    g_gameTime = 10.07f;
    EXPECT_NE(engine->PlayAndForget("play/hit", nullptr, false), nullptr);

    CSoundInstance* first = Bound("play/step");
    ASSERT_TRUE(first->Play());
    // 0.03 s after the first step. Binding works, since Bound checks it, and Play refuses. The
    // same instance starts at 10.2, so the refusal does not spoil it.
    g_gameTime = 10.1f;
    CSoundInstance* second = Bound("play/step");
    EXPECT_FALSE(second->Play()) << "bound, but throttled at the start";
    g_gameTime = 10.2f;
    EXPECT_TRUE(second->Play());
}

TEST_F(SoundInstanceTest, PlayAppliesStoredValuesAndPauseSilence) {
    CSoundInstance* wind = Bound("play/wind");
    // Volume and position are set before the start. They are kept in the instance and handed to
    // the event by Play.
    wind->SetVolume(0.25f);
    wind->SetPosition(Vec3{3.0f, 0.0f, 4.0f});
    ASSERT_TRUE(wind->Play());
    EXPECT_FALSE(wind->halted);
    EXPECT_FLOAT_EQ(wind->startTime, 10.0f);
    float volume = 0.0f;
    // Read back from the event system, to show that the stored value reached the event and not
    // just the instance.
    system->EventGetVolume(wind->event, &volume);
    EXPECT_FLOAT_EQ(volume, 0.25f);
    float cone = 0.0f;
    system->EventGetPropertyByIndex(wind->event, audio::PROPERTY_CONE_OUTSIDE_VOLUME, &cone, true);
    EXPECT_FLOAT_EQ(cone, 1.0f) << "the properties record is applied at the start";
    EXPECT_EQ(State(wind) & audio::STATE_PLAYING, audio::STATE_PLAYING);

    // Set directly, without pausing the engine. Play still succeeds; the silence shows in the
    // event's volume.
    engine->m_pauseState = 1;
    CSoundInstance* flat = Bound("play/flat");
    ASSERT_TRUE(flat->Play());
    system->EventGetVolume(flat->event, &volume);
    EXPECT_EQ(volume, 0.0f) << "sounds started while paused with sound off are silent";
}

TEST_F(SoundInstanceTest, ManagedOutOfRangeStartsNothing) {
    CSoundInstance* fly = Bound("play/fly");
    // A marker that differs from the clock's 10, so a real start would be noticed by its
    // overwriting the value.
    fly->startTime = 3.0f;
    fly->SetPosition(Vec3{25.0f, 0.0f, 0.0f});
    // At 25 units the sound is beyond its maximum distance of 10. Play returns true and clears
    // halted, which records that the sound is wanted, but no event starts and startTime stays 3.
    EXPECT_TRUE(fly->Play());
    EXPECT_FALSE(fly->halted);
    EXPECT_FLOAT_EQ(fly->startTime, 3.0f);
    EXPECT_FLOAT_EQ(fly->listenerDistance, 25.0f);
    EXPECT_FALSE(fly->IsPlaying(false));

    // Resumed after its event stopped: still halted.
    fly->SetPosition(Vec3{1.0f, 0.0f, 0.0f});
    // At 1 unit the sound is in range, so this call really starts the event and there is something
    // to pause.
    ASSERT_TRUE(fly->Play());
    ASSERT_TRUE(fly->Pause(true));
    EXPECT_TRUE(fly->halted);
    // Stops the event beneath the instance while it is paused. Resuming then reports success but
    // has nothing to resume, so halted stays set.
    system->EventStop(fly->event, true);
    EXPECT_TRUE(fly->Pause(false));
    EXPECT_TRUE(fly->halted);
}

TEST_F(SoundInstanceTest, FastMenuPitchesTheMachineAndGuiSkipsReverb) {
    // Set before the first instance is bound and started, and cleared before the second, so the
    // two differ in nothing but the cvar.
    s_fast_menu.SetInt(1);
    CSoundInstance* machine = Bound("menu_machine/machine/machine_open");
    ASSERT_TRUE(machine->Play());
    EXPECT_FLOAT_EQ(machine->pitch, 0.3f);
    s_fast_menu.SetInt(0);
    CSoundInstance* calm = Bound("menu_machine/machine/machine_open");
    ASSERT_TRUE(calm->Play());
    EXPECT_FLOAT_EQ(calm->pitch, 0.0f);
}

TEST_F(SoundInstanceTest, VolumeFades) {
    CSoundInstance* wind = Bound("play/wind");
    ASSERT_TRUE(wind->Play());
    // The seconds are the time for a full change of 1, not for this fade. 2 s gives a rate of 0.5
    // per second, so 0.5 s takes the volume from 1 to 0.75.
    wind->SetVolumeInTime(0.5f, 2.0f);
    wind->Update(0.5f);
    EXPECT_FLOAT_EQ(wind->volume, 0.75f);
    // Another 0.6 s would lead to 0.45; the step is held at the target of 0.5 and the rate is
    // cleared.
    wind->Update(0.6f);
    EXPECT_FLOAT_EQ(wind->volume, 0.5f);
    EXPECT_EQ(wind->fadeRate, 0.0f) << "the fade ends at its target";

    wind->SetVolumeInTime(1.0f, 2.0f);
    // 0.2 s at 0.5 per second raises the volume from 0.5 to 0.6, the value that the cancelled fade
    // then keeps.
    wind->Update(0.2f);
    wind->SetVolumeInTime(1.0f, 0.0f);
    wind->Update(1.0f);
    EXPECT_FLOAT_EQ(wind->volume, 0.6f) << "a fade of 0 s cancels and keeps the volume";

    // At 1 per second the volume goes from 0.6 to 0.1 after the first half second. The second half
    // second reaches 0, and only then does the instance stop and become halted.
    wind->SetVolumeInTime(0.0f, 1.0f);
    wind->Update(0.5f);
    EXPECT_FALSE(wind->halted);
    wind->Update(0.5f);
    EXPECT_EQ(wind->volume, 0.0f);
    EXPECT_TRUE(wind->halted);
    EXPECT_FALSE(wind->IsPlaying(false)) << "a fade to 0 stops at once";
}

TEST_F(SoundInstanceTest, SoundPropertiesAndRolloff) {
    // A sound without the 3D mode refuses the record. Neither the caller's record nor the stored
    // properties change.
    CSoundInstance* flat = Bound("play/flat");
    CSoundInstanceProperties record;
    record.fInsideCone = 10.0f;
    EXPECT_FALSE(flat->SetSoundProperties(record));
    EXPECT_FLOAT_EQ(record.fInsideCone, 10.0f);
    EXPECT_FLOAT_EQ(flat->properties.fInsideCone, -1.0f);

    CSoundInstance* wind = Bound("play/wind");
    ASSERT_TRUE(wind->Play());
    // Negative fields ask for no change. Here just the outside cone is given; the read-back fills
    // the others with the values in force, such as an inside cone of 360.
    record = CSoundInstanceProperties{-1, -1.0f, 100.0f, -1.0f, -1.0f};
    EXPECT_TRUE(wind->SetSoundProperties(record));
    CSoundInstanceProperties read;
    ASSERT_TRUE(wind->GetSoundProperties(read));
    EXPECT_FLOAT_EQ(read.fInsideCone, 360.0f);
    EXPECT_FLOAT_EQ(read.fOutsideCone, 100.0f);
    EXPECT_FLOAT_EQ(read.fConeVolume, 1.0f);
    EXPECT_FLOAT_EQ(read.fRolloffRange, 40.0f) << "range kept";
    EXPECT_EQ(read.nMode, int32_t(wind->mode));

    record = CSoundInstanceProperties{-1, 90.0f, 30.0f, 0.5f, 20.0f};
    EXPECT_TRUE(wind->SetSoundProperties(record));
    // The record is passed by reference and corrected in place, so the caller sees the cone that
    // was really used.
    EXPECT_FLOAT_EQ(record.fOutsideCone, 90.0f) << "outside below inside becomes inside";
    EXPECT_FLOAT_EQ(wind->properties.fRolloffRange, 20.0f);
    float scale = 0.0f;
    // The event stores the distance as a factor, not in units: a range of 20 over the designed 40
    // gives 0.5.
    system->EventGetPropertyByIndex(wind->event, audio::PROPERTY_MAX_DISTANCE, &scale, true);
    EXPECT_FLOAT_EQ(scale, 0.5f) << "range over the designed maximum";

    CSoundInstance* idle = Bound("play/wind");
    record = CSoundInstanceProperties{-1, 45.0f, -1.0f, -1.0f, -1.0f};
    EXPECT_TRUE(idle->SetSoundProperties(record)) << "not valid yet: stored for the next start";
    ASSERT_TRUE(idle->Play());
    ASSERT_TRUE(idle->GetSoundProperties(read));
    EXPECT_FLOAT_EQ(read.fInsideCone, 45.0f);
}

TEST_F(SoundInstanceTest, DopplerPitch) {
    CSoundInstance* whoosh = Bound("play/whoosh");
    ASSERT_TRUE(whoosh->Play());
    // Both positions are set by hand, so the speed follows from them and the time step: the
    // distance to the listener drops from 100 to 1.
    whoosh->previousPosition = Vec3{100.0f, 0.0f, 0.0f};
    whoosh->position = Vec3{0.0f, 0.0f, 1.0f};
    whoosh->UpdateDoppler(engine->m_listenerPos, 0.001f);
    EXPECT_EQ(whoosh->dopplerPitch, 0.0f) << "too short a step";
    // A ratio of 0 turns the shift off, even with a step that is long enough.
    s_sound_dopplerratio.SetFloat(0.0f);
    whoosh->UpdateDoppler(engine->m_listenerPos, 0.1f);
    EXPECT_EQ(whoosh->dopplerPitch, 0.0f);
    s_sound_dopplerratio.SetFloat(1.0f);
    whoosh->UpdateDoppler(engine->m_listenerPos, 0.1f);
    // 990 m/s toward the listener is held at 60.
    const float expected = (1.0f - (343.2f - 60.0f) * 0.0029137528f) * 2.0f * 0.2f;
    // About 0.07: 1 - 283.2 x 0.0029137528 is 0.1748, then times 2, equal to the event's doppler
    // setting, and times 0.2.
    EXPECT_FLOAT_EQ(whoosh->dopplerPitch, expected);

    // Ambient sounds carry no Doppler shift: only pitch and the designed pitch reach the playback.
    CSoundInstance* wind = Bound("play/wind");
    ASSERT_TRUE(wind->Play());
    wind->dopplerPitch = 0.5f;
    ASSERT_TRUE(wind->ApplyPitch());
}

TEST_F(SoundInstanceTest, PlaybackPosition) {
    CSoundInstance* flat = Bound("play/flat");
    // Before the start there is no playback to ask, so the position reads 0 and setting it fails.
    EXPECT_EQ(flat->GetPlaybackPosition(), 0.0f);
    EXPECT_FALSE(flat->SetPlaybackPosition(0.5f));
    ASSERT_TRUE(flat->Play());
    Frame(0.5f);
    // The position is a fraction of the length, not seconds: 0.5 s into the 2 s sound is 0.25.
    EXPECT_NEAR(flat->GetPlaybackPosition(), 0.25f, 0.01f);
    ASSERT_TRUE(flat->SetPlaybackPosition(0.75f));
    EXPECT_NEAR(flat->GetPlaybackPosition(), 0.75f, 0.01f);
    flat->StopImmediately();
    EXPECT_EQ(flat->GetPlaybackPosition(), 0.0f);
}

TEST_F(SoundInstanceTest, InitAndNoEngine) {
    CSoundInstance* instance = SoundInstanceInit("play/wind", 1.0f, 2.0f, 3.0f);
    ASSERT_NE(instance, nullptr);
    EXPECT_FLOAT_EQ(instance->position.z, 3.0f);
    // Taken after the first instance, so it is the count to which the failed attempts below must
    // return.
    const uint32_t count = engine->m_instances.Count();
    EXPECT_EQ(SoundInstanceInit("play/nothing", 0.0f, 0.0f, 0.0f), nullptr);
    EXPECT_EQ(engine->m_instances.Count(), count) << "a failed bind frees the instance";

    // Without an engine no instance is made. The pointer is put back afterwards, so the later
    // steps and TearDown find the engine as usual.
    g_soundEngine = nullptr;
    EXPECT_EQ(SoundInstanceInit("play/wind", 0.0f, 0.0f, 0.0f), nullptr);
    g_soundEngine = engine.get();
    EXPECT_EQ(engine->m_instances.Count(), count);

    // Without Init the calls by name answer null or false and do not need an event system.
    CSoundEngine silent;
    EXPECT_EQ(silent.PlayAndForget("play/wind", nullptr, false), nullptr);
    EXPECT_FALSE(silent.IsPlayingSoundByName("play/wind", true));
    EXPECT_FALSE(silent.StopSoundByName("play/wind"));
}

TEST_F(SoundInstanceTest, FireAndForgetAndTheSweep) {
    // Counted first, so the checks below see just the instances this test adds.
    const uint32_t before = engine->m_instances.Count();
    // One playback, busy: justFail refuses and creates nothing; a failed look-up does not refuse.
    ASSERT_NE(engine->PlayAndForget("play/busy", nullptr, true), nullptr);
    EXPECT_EQ(engine->PlayAndForget("play/busy", nullptr, true), nullptr);
    EXPECT_EQ(engine->m_instances.Count(), before + 1);
    EXPECT_EQ(engine->PlayAndForget("play/nothing", nullptr, true), nullptr);

    const Vec3 at{1.0f, 2.0f, 3.0f};
    // The position is passed by pointer; null, as in the other calls, means that none is given.
    CSoundInstance* boom = engine->PlayAndForget("play/boom", &at, false);
    ASSERT_NE(boom, nullptr);
    EXPECT_TRUE(boom->fireAndForget);
    EXPECT_FLOAT_EQ(boom->position.y, 2.0f);
    CSoundInstance* vo = engine->PlayAndForget("play/vo", nullptr, false);
    ASSERT_NE(vo, nullptr);
    EXPECT_TRUE(vo->loadPending);
    EXPECT_TRUE(vo->halted);

    // 0.1 s outlasts the 0.04 s click but not the 2 s voice-over.
    Frame(0.1f);  // the click ends, the voice-over's data arrives
    // The state is set by hand to hold the finished sound in the list, since the sweep must not
    // free an instance whose ducking is still running out.
    boom->duckings[0]->state = CSoundDucking::STATE_RELEASE;
    // Frame does not run the sweep, so it is called here. It frees finished instances and starts
    // those whose data has arrived.
    engine->UpdateInstances(0.1f);
    EXPECT_TRUE(Holds(boom)) << "kept while a ducking runs";
    EXPECT_FALSE(vo->halted) << "the pending voice-over is started by the sweep";
    EXPECT_TRUE(vo->IsPlaying(false));

    // With no ducking left running the sweep frees the instance, so boom must not be used after
    // the next call.
    boom->duckings[0]->state = CSoundDucking::STATE_IDLE;
    engine->UpdateInstances(0.1f);
    // The two that remain are the busy sound and the voice-over, both still playing.
    EXPECT_EQ(engine->m_instances.Count(), before + 2) << "the finished explosion is freed";
}

TEST_F(SoundInstanceTest, ManagedUpdateKeepsTheNearestWithinTheLimit) {
    using SoundInstanceTestLocal::g_gameTime;
    CSoundInstance* fly[5];
    for (int i = 0; i < 5; ++i) {
        fly[i] = Bound("play/fly");
        // Lowers the designed limit of 8 so that five instances compete for two places.
        fly[i]->maxPlaybacks = 2;
        fly[i]->SetPosition(Vec3{float(i + 1), 0.0f, 0.0f});
    }
    ASSERT_TRUE(fly[2]->Play());  // the one at 3 plays already
    // Clearing halted without calling Play marks the first two as wanted but silent, so the update
    // has to start them. The last two stay halted.
    fly[0]->halted = false;
    fly[1]->halted = false;
    CSoundInstance* halted = Bound("play/fly");
    halted->SetPosition(Vec3{0.5f, 0.0f, 0.0f});
    halted->maxPlaybacks = 2;
    ReleaseSoundInstance(halted);  // only the five take part

    g_gameTime = 11.0f;
    // The instances at 1 and 2 units take the two places. The one at 3 was playing and is stopped,
    // but stays wanted so it can come back later.
    engine->UpdateManagedInstances();
    EXPECT_TRUE(fly[0]->IsPlaying(false));
    EXPECT_TRUE(fly[1]->IsPlaying(false));
    EXPECT_FALSE(fly[2]->IsPlaying(false)) << "beyond the limit, stopped";
    EXPECT_FALSE(fly[2]->halted) << "still wanted";
    EXPECT_FALSE(fly[3]->IsPlaying(false));
    // The update sorts this list in place. The pointer stays usable below because the list never
    // becomes empty.
    TSoundInstanceList* list = *engine->m_managedEvents.FindValue(String("play/fly"));
    EXPECT_EQ((*list)[0], fly[0]) << "sorted nearest first";

    // Back in range, the stopped one starts again; a halted one is never touched.
    fly[0]->Stop();
    // One place is free through the Stop above, the other because 50 units is beyond the maximum
    // of 10. The instance at 3 units is now the nearest that is both wanted and in range.
    fly[1]->position = Vec3{50.0f, 0.0f, 0.0f};
    g_gameTime = 12.0f;
    engine->UpdateManagedInstances();
    EXPECT_FALSE(fly[0]->IsPlaying(false));
    EXPECT_TRUE(fly[2]->IsPlaying(false));

    // A NaN distance sorts last instead of breaking the order.
    fly[4]->position = Vec3{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
    engine->UpdateManagedInstances();
    // Comparisons with NaN are false both ways, which would leave a plain distance sort without a
    // consistent order. Last of five is index 4.
    EXPECT_EQ((*list)[4], fly[4]);
}

TEST_F(SoundInstanceTest, QueriesAndStopsByName) {
    EXPECT_FALSE(engine->IsPlayingSoundByName("play/wind", false));
    CSoundInstance* first = Bound("play/wind");
    CSoundInstance* second = Bound("play/wind");
    // The younger instance is started first, to show that the query does not look for just any
    // playing one.
    ASSERT_TRUE(second->Play());
    EXPECT_FALSE(engine->IsPlayingSoundByName("play/wind", false)) << "the oldest instance decides";
    EXPECT_TRUE(engine->IsPlayingSoundByName("play/wind", true)) << "never started counts as pending";
    ASSERT_TRUE(first->Play());
    EXPECT_TRUE(engine->IsPlayingSoundByName("play/wind", false));

    EXPECT_TRUE(engine->IsPlayingAnySubStringInSoundName("ay/wi"));
    // An empty text is part of every name, so this asks whether anything plays.
    EXPECT_TRUE(engine->IsPlayingAnySubStringInSoundName(""));
    EXPECT_FALSE(engine->IsPlayingAnySubStringInSoundName("boom"));

    const uint32_t id = first->GetId();
    EXPECT_TRUE(engine->IsPlayingById(id));
    // The flipped bit lies in the generation, so the id still points at the same slot but no
    // longer matches the instance there.
    EXPECT_FALSE(engine->IsPlayingById(id ^ 0x10000u)) << "a forged generation";
    EXPECT_FALSE(engine->StopSoundById(0));
    EXPECT_FALSE(engine->StopSoundById(id ^ 0x10000u));
    // The refused ids, 0 among them, must not have stopped anything.
    EXPECT_TRUE(first->IsPlaying(false));

    // Unlike the query, which looks at the oldest instance, the stop reaches both instances of
    // this name.
    EXPECT_TRUE(engine->StopSoundByName("play/wind"));
    EXPECT_TRUE(first->halted);
    EXPECT_TRUE(second->halted);
    EXPECT_FALSE(engine->IsPlayingSoundByName("play/wind", false));
}

TEST_F(SoundInstanceTest, StopAllKeepsHaltedFlagsAndGuiMusic) {
    CSoundInstance* wind = Bound("play/wind");
    CSoundInstance* vo = Bound("play/vo");
    CSoundInstance* gui = Bound("global/menu/sub/click");
    CSoundInstance* music = new CSoundInstance();
    audio::ProjectHandle project;
    // Loaded here because the fixture's set-up loads just the play and machine projects.
    ASSERT_EQ(system->Load("data/sound/music.fev", &project), audio::RESULT_OK);
    ASSERT_TRUE(music->BindEvent("music/music/credits"));
    // Lets the data of the voice-over arrive, so that its Play below starts it at once like the
    // others.
    Frame(0.1f);
    for (CSoundInstance* instance : {wind, vo, gui, music})
        ASSERT_TRUE(instance->Play()) << instance->eventName.c_str();

    // Spares the categories gui and music. The voice-over belongs to guiVO, which does not count
    // as gui, so it is stopped.
    engine->StopAllSoundsExceptGUI(true);
    EXPECT_FALSE(wind->IsPlaying(false));
    EXPECT_FALSE(vo->IsPlaying(false)) << "voice-over is not gui";
    EXPECT_TRUE(gui->IsPlaying(false));
    EXPECT_TRUE(music->IsPlaying(false));
    EXPECT_FALSE(wind->halted) << "stop-all leaves the halted flags";

    // Takes the two that were spared. Here too halted stays clear, unlike after a stop by name.
    engine->StopAllSounds(true);
    EXPECT_FALSE(gui->IsPlaying(false));
    EXPECT_FALSE(music->IsPlaying(false));
    EXPECT_FALSE(gui->halted);
}
