// Category ducking and volumes, pause states and the music player over the null output, with a manual
// clock and the game time set by the test.
#include <cmath>

#include "SoundEngineFixture.h"
#include "sound/SoundDucking.h"
#include "sound/SoundInstance.h"
#include "sound/SoundMusicPlayer.h"
#include "sound/SoundScriptApi.h"

namespace SoundCategoriesTestLocal {

// The game time that the clock installed in SetUp reads. It stands still unless a test assigns it;
// Frame moves the event system's clock and leaves this one alone.
float g_gameTime = 0.0f;

// Two weapon rules on "ambient" (0.5 and 0.3), a limited explosion rule on "gui", the pause duckings, and
// looping events of each category.
constexpr const char* kDuckProject = R"(<soundproject format="1" name="global">
<category name="music"/><category name="gui"/><category name="weapon"/><category name="explosion"/>
<category name="ambient"/>
<group name="category_ducking">
<property name="a" value="weapon, ambient, -6.0206, 0, 0, 0"/>
<property name="b" value="weapon, ambient, -10.4575749, 0, 0, 0"/>
<property name="c" value="explosion, gui, -20, 0, 0, 0, 2"/>
<event name="gamepaused" category="gui"><property name="#duck1" value="ambient, -20, 0, 0, 0.5"/></event>
<event name="gamepausedMovie" category="gui"><property name="#duck1" value="music, -60, 0, 0, 0"/></event>
</group>
<group name="w">
<event name="shot" category="weapon" loop="1"><sound file="wind.wav"/></event>
<event name="boom" category="explosion" loop="1"><sound file="wind.wav"/></event>
<event name="far" category="explosion" mode="3d" maxdistance="10" loop="1"><sound file="wind.wav"/>
<property name="#duck1" value="music, -6.0206, 0, 0, 0"/></event>
<event name="voice" category="gui" loop="1"><sound file="wind.wav"/>
<property name="#duck1" value="music, -6.0206, 0, 0, 0, 1"/></event>
<event name="bed" category="ambient" loop="1"><sound file="wind.wav"/></event>
</group>
</soundproject>)";

// The single marker at 1500 ms is what GetMarker(0) reports as 1.5 s. "calm" gives the music
// player a second event to switch to.
constexpr const char* kMusicTestProject = R"(<soundproject format="1" name="music">
<category name="music"/>
<group name="music">
<event name="credits" category="music"><sound file="click.wav"/></event>
<group name="combat">
<event name="combat" category="music" loop="1" stream="1"><sound file="combat.wav"><marker ms="1500"/></sound></event>
<event name="calm" category="music" loop="1"><sound file="wind.wav"/></event>
</group>
</group>
</soundproject>)";

}  // namespace SoundCategoriesTestLocal

// Runs each test on an engine that is already started, with the two projects above in place of the
// fixture's own, so the tests here do not call Start themselves. Time has two sources: g_gameTime
// for the engine's game clock and the manual clock of the event system.
class SoundCategoriesTest : public SoundEngineTest {
protected:
    const char* GlobalProject() const override { return SoundCategoriesTestLocal::kDuckProject; }
    const char* MusicProject() const override { return SoundCategoriesTestLocal::kMusicTestProject; }
    void SetUp() override {
        using namespace SoundCategoriesTestLocal;
        SoundEngineTest::SetUp();
        AddFile("data/sound/wind.wav", SoundEngineFixtureLocal::ReadBundled("wind.wav"));
        AddFile("data/sound/combat.wav", SoundEngineFixtureLocal::ReadBundled("combat.wav"));
        g_gameTime = 10.0f;
        // The clock and both volume settings are in place before Start, so the engine does not see
        // other values first.
        SoundClock clock;
        clock.gameTime = [] { return g_gameTime; };
        SetSoundClock(clock);
        // A value other than 1 lets the tests tell a category that follows this setting from one
        // left at full volume.
        s_sound_musicvolume.SetFloat(0.5f);
        s_sound_volume.SetFloat(1.0f);
        Start();
        system = engine->m_eventSystem;
        // From here on event time moves by AdvanceManualClock, so fades and loading do not depend
        // on how fast the test runs. It has to follow Start, which provides the event system.
        system->UseManualClock();
    }
    void TearDown() override {
        // The clock and the setting are global and outlive the fixture; a default clock keeps
        // later tests from reading g_gameTime.
        SetSoundClock(SoundClock());
        s_sound_musicvolume.SetFloat(0.7f);
        SoundEngineTest::TearDown();
    }
    // The ducking factor in the engine's table, before any volume is multiplied in. The lookup is
    // dereferenced unchecked, so the category must be one the project declares.
    float Duck(const char* category) { return *engine->m_categoryDuck.FindValue(String(category)); }
    // Reads the volume the event system holds, which is the final product and not the engine's own
    // factors. Starting at -1, outside the range of 0 to 1, keeps a volume that was not written
    // from passing for a real one.
    float CategoryVolume(const char* name) {
        audio::CategoryHandle category = audio::CategoryHandle::Null;
        float volume = -1.0f;
        system->GetCategory(name, &category);
        system->CategoryGetVolume(category, &volume);
        return volume;
    }
    // The result starts as false, so a false answer means "running" only for a category the
    // project declares.
    bool CategoryPaused(const char* name) {
        audio::CategoryHandle category = audio::CategoryHandle::Null;
        bool paused = false;
        system->GetCategory(name, &category);
        system->CategoryGetPaused(category, &paused);
        return paused;
    }
    // Instances of the event, in list order.
    std::vector<CSoundInstance*> Named(const char* path) {
        std::vector<CSoundInstance*> found;
        // The list can hold empty slots, hence the null test. List order matters to the pause
        // test, which takes the first match as the older instance.
        for (CSoundInstance* instance : engine->m_instances)
            if (instance && instance->eventName == String(path)) found.push_back(instance);
        return found;
    }
    // Moves the event system's clock first, so that the engine's update already sees what the
    // events did in that time. Tests that need instances freed or music advanced use this; those
    // about ducking alone call UpdateCategoryDucking.
    void Frame(float seconds) {
        system->AdvanceManualClock(seconds);
        engine->Update(seconds, Vec4{1.0f, 0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});
    }
    audio::SoundSystem* system = nullptr;
};

TEST_F(SoundCategoriesTest, GlobalRulesTakeTheSmallestFactorAndVolumesCarryTheirFactors) {
    using SoundCategoriesTestLocal::g_gameTime;
    // One looping event per trigger category: the shot drives both "ambient" rules, the boom
    // drives the one on "gui".
    CSoundInstance* shot = engine->PlayAndForget("global/w/shot", nullptr, false);
    ASSERT_NE(shot, nullptr);
    ASSERT_NE(engine->PlayAndForget("global/w/boom", nullptr, false), nullptr);
    ASSERT_TRUE(engine->SetCategoryVolume("ambient", 0.5f));
    engine->UpdateCategoryDucking(0.1f);  // idle rules enter their attack
    engine->UpdateCategoryDucking(0.1f);  // attack 0: the level at once
    // The factors are not multiplied, which would give 0.15. The levels come from decibels:
    // -6.0206 is 0.5, -10.4575749 is 0.3, and the -20 on "gui" is 0.1.
    EXPECT_NEAR(Duck("ambient"), 0.3f, 1e-4f) << "two rules at 0.5 and 0.3 leave 0.3";
    EXPECT_NEAR(Duck("gui"), 0.1f, 1e-4f);
    EXPECT_FLOAT_EQ(Duck("weapon"), 1.0f);
    EXPECT_EQ(*engine->m_audibleCount.FindValue(String("weapon")), 1);
    // 0.3 from ducking times 0.5 from SetCategoryVolume.
    EXPECT_NEAR(CategoryVolume("ambient"), 0.15f, 1e-4f) << "duck factor times the script factor";
    EXPECT_FLOAT_EQ(CategoryVolume("music"), 0.5f) << "music follows s_sound_musicvolume";
    EXPECT_FLOAT_EQ(CategoryVolume("weapon"), 1.0f);

    // The explosion rule's limit: 2 s of game time after the latest audible start, though it still plays.
    g_gameTime = 12.5f;
    // The boom started at game time 10, so its limit ended at 12. Even with hold and release at 0,
    // a ducked rule takes two updates to return to 1.
    engine->UpdateCategoryDucking(0.1f);
    engine->UpdateCategoryDucking(0.1f);
    EXPECT_FLOAT_EQ(Duck("gui"), 1.0f);
    // The limit ends the rule's trigger and leaves the count alone: the boom is still audible.
    EXPECT_EQ(*engine->m_audibleCount.FindValue(String("explosion")), 1);
    // The shot's rules have no limit, so the same jump in time does not touch them.
    EXPECT_NEAR(Duck("ambient"), 0.3f, 1e-4f);

    // A category that was audible and is no longer lets its rules go (release 0: at once).
    shot->StopImmediately();
    engine->UpdateCategoryDucking(0.1f);
    engine->UpdateCategoryDucking(0.1f);
    EXPECT_FLOAT_EQ(Duck("ambient"), 1.0f);
    EXPECT_EQ(*engine->m_audibleCount.FindValue(String("explosion")), 1);
}

// The pass keeps each category's place in the tables: a change made between settled updates, to a script
// factor, the music setting or the category itself, reaches the category in the next update.
TEST_F(SoundCategoriesTest, SettledCategoriesFollowChangesMadeBetweenUpdates) {
    // Enough updates for the volumes to settle, so that what follows tests a pass that has nothing
    // of its own to change.
    for (int i = 0; i < 3; ++i) engine->UpdateCategoryDucking(0.1f);
    EXPECT_FLOAT_EQ(CategoryVolume("ambient"), 1.0f);
    ASSERT_TRUE(engine->SetCategoryVolume("ambient", 0.25f));
    s_sound_musicvolume.SetFloat(0.2f);
    engine->UpdateCategoryDucking(0.1f);
    EXPECT_FLOAT_EQ(CategoryVolume("ambient"), 0.25f);
    EXPECT_FLOAT_EQ(CategoryVolume("music"), 0.2f);
    audio::CategoryHandle weapon = audio::CategoryHandle::Null;
    ASSERT_EQ(system->GetCategory("weapon", &weapon), audio::RESULT_OK);
    // Written straight to the event system, behind the engine's tables. The factors for "weapon"
    // are still 1 times 1, so a pass that skipped the write because its own result had not changed
    // would leave 0.6 here.
    system->CategorySetVolume(weapon, 0.6f);
    engine->UpdateCategoryDucking(0.1f);
    EXPECT_FLOAT_EQ(CategoryVolume("weapon"), 1.0f) << "the pass writes its own volume back";
}

TEST_F(SoundCategoriesTest, InstanceRulesSkipFarExplosionsAndHoldTheirLimitWhilePaused) {
    CSoundInstance* far = new CSoundInstance();
    ASSERT_TRUE(far->BindEvent("global/w/far"));
    // Placed at 9 with a maxdistance of 10, and before Play, so the position is known when the
    // instance starts and is marked as far.
    far->SetPosition(Vec3{9.0f, 0.0f, 0.0f});
    ASSERT_TRUE(far->Play());
    EXPECT_TRUE(far->farExplosion);
    engine->UpdateCategoryDucking(0.1f);
    // Two updates would bring this rule, with its attack of 0, down to 0.5; a factor of 1
    // therefore means it was not triggered at all.
    engine->UpdateCategoryDucking(0.1f);
    EXPECT_FLOAT_EQ(Duck("music"), 1.0f) << "a far explosion drives none of its rules";
    // Created with new and not handed to the engine's sweep, so the test releases it.
    ReleaseSoundInstance(far);

    // This rule belongs to the event and its last field is a duration of 1 s, counted down by the
    // seconds passed to the update. The game time stands still throughout, unlike in the explosion
    // rule's limit.
    CSoundInstance* voice = engine->PlayAndForget("global/w/voice", nullptr, false);
    ASSERT_NE(voice, nullptr);
    engine->SetCategoriesPaused(true);
    // 4 x 0.5 s is twice the duration, yet nothing is taken from it, and the rule goes on ducking
    // in the meantime.
    for (int i = 0; i < 4; ++i) engine->UpdateCategoryDucking(0.5f);
    EXPECT_FLOAT_EQ(voice->duckings[0]->remaining, 1.0f) << "the limit does not run down while paused";
    EXPECT_NEAR(Duck("music"), 0.5f, 1e-4f);
    engine->SetCategoriesPaused(false);
    // Leaves 0.4 s of the duration, so the music is still ducked; the next 0.6 s uses that up.
    engine->UpdateCategoryDucking(0.6f);
    EXPECT_NEAR(Duck("music"), 0.5f, 1e-4f);
    engine->UpdateCategoryDucking(0.6f);  // the limit ran out: released (release 0)
    engine->UpdateCategoryDucking(0.1f);
    EXPECT_FLOAT_EQ(Duck("music"), 1.0f);
}

TEST_F(SoundCategoriesTest, MasterVolumeCategoryVolumesAndScriptRules) {
    s_sound_volume.SetFloat(0.4f);
    engine->UpdateMasterVolume();
    EXPECT_FLOAT_EQ(CategoryVolume("master"), 0.4f);
    audio::CategoryHandle master = audio::CategoryHandle::Null;
    system->GetCategory("master", &master);
    // Marks the category with a value the engine did not send. Unlike the ducking pass, which
    // writes its volumes back, UpdateMasterVolume leaves it alone while s_sound_volume stays at
    // 0.4.
    system->CategorySetVolume(master, 0.9f);
    engine->UpdateMasterVolume();
    EXPECT_FLOAT_EQ(CategoryVolume("master"), 0.9f) << "sent only when the setting changed";

    EXPECT_TRUE(engine->SetCategoryVolume("weapon", 1.7f));
    // Factors above 1 are cut to 1, here from 1.7, so a script cannot raise a category over its
    // normal volume.
    EXPECT_FLOAT_EQ(*engine->m_categoryVolume.FindValue(String("weapon")), 1.0f);
    EXPECT_FALSE(engine->SetCategoryVolume("nothing", 0.5f));
    // Accepted and reported as success, but the music volume is still taken from
    // s_sound_musicvolume.
    EXPECT_TRUE(engine->SetCategoryVolume("music", 0.1f));
    engine->UpdateCategoryDucking(0.1f);
    EXPECT_FLOAT_EQ(CategoryVolume("music"), 0.5f) << "music ignores the script factor";

    // Scripts pass (trigger, ducked, level): a linear level with 2/1/2 s, the same pair twice gives two rules.
    SoundScript::AddCategoryCategoryDucking("weapon", "music", 0.25f);
    SoundScript::AddCategoryCategoryDucking("weapon", "music", 0.25f);
    TSoundDuckingList* rules = *engine->m_duckingRules.FindValue(String("weapon"));
    // Two rules from the project plus two from the script. New ones go to the end, so index 3 is
    // the last one added.
    ASSERT_EQ(rules->Count(), 4u);
    const CSoundDucking* added = (*rules)[3];
    EXPECT_STREQ(added->name.c_str(), "music");
    // Taken as it is, with no conversion from decibels as in the rule text of a project.
    EXPECT_FLOAT_EQ(added->level, 0.25f);
    EXPECT_FLOAT_EQ(added->attack, 2.0f);
    EXPECT_FLOAT_EQ(added->hold, 1.0f);
    EXPECT_FLOAT_EQ(added->release, 2.0f);
    SoundScript::RemoveCategoryCategoryDucking("weapon");  // also the two rules of the project
    EXPECT_EQ(engine->m_duckingRules.FindValue(String("weapon")), nullptr);
    // With no rules left for the trigger, a further removal has to be harmless.
    SoundScript::RemoveCategoryCategoryDucking("weapon");
}

TEST_F(SoundCategoriesTest, PauseStatesStopDuckAndHandTheirDuckingsToTheSweep) {
    CSoundInstance* bed = engine->PlayAndForget("global/w/bed", nullptr, false);
    ASSERT_NE(bed, nullptr);
    // A stopped fire-and-forget instance would be freed by the sweep, and the pointer used below
    // would dangle. In return the test has to release it at the end.
    bed->fireAndForget = false;  // kept by the test
    engine->SetPauseState(1);
    EXPECT_FALSE(bed->IsPlaying(false)) << "stopped at once";
    ASSERT_EQ(Named("global/category_ducking/gamepaused").size(), 1u);
    CSoundInstance* pause = Named("global/category_ducking/gamepaused")[0];
    EXPECT_TRUE(pause->IsPlaying(false));
    // While the pause lasts the engine keeps this instance itself. Were it fire-and-forget, the
    // sweep could free it and the engine would lose the ducking it has to stop later.
    EXPECT_FALSE(pause->fireAndForget);
    EXPECT_TRUE(engine->GetPaused());
    EXPECT_TRUE(CategoryPaused("ambient"));
    // Music and the interface keep running through a pause, and the pause ducking is itself a
    // "gui" event.
    EXPECT_FALSE(CategoryPaused("music"));
    EXPECT_FALSE(CategoryPaused("gui"));
    EXPECT_FLOAT_EQ(CategoryVolume("music"), 0.5f) << "the volumes are applied in the same call";

    // Started while everything is off: silent.
    CSoundInstance* shot = engine->PlayAndForget("global/w/shot", nullptr, false);
    ASSERT_NE(shot, nullptr);
    float volume = -1.0f;
    system->EventGetVolume(shot->event, &volume);
    EXPECT_FLOAT_EQ(volume, 0.0f);
    shot->StopImmediately();

    // A playing pause ducking is not started twice.
    CSoundEngine::UpdatePauseDucking(engine.get(), true);
    EXPECT_EQ(Named("global/category_ducking/gamepaused").size(), 1u);
    CSoundEngine::UpdatePauseDucking(engine.get(), false);  // state 1: nothing
    EXPECT_TRUE(pause->IsPlaying(false));

    engine->SetPauseState(2);
    EXPECT_EQ(engine->m_pauseState, 2);
    // Going from state 1 to 2 carries the running ducking over and does not start another.
    EXPECT_EQ(Named("global/category_ducking/gamepaused").size(), 1u);

    // Running again: the engine's pause ducking stops and the sweep frees it after its release.
    engine->SetPauseState(0);
    EXPECT_FALSE(engine->GetPaused());
    EXPECT_FALSE(CategoryPaused("ambient"));
    // The flag is how the instance changes hands: from here the engine's sweep is responsible for
    // freeing it, and the test must not use the pointer after the frames below.
    EXPECT_TRUE(pause->fireAndForget);
    // Ten frames of 0.2 s make 2 s, well beyond the 0.5 s release of the "ambient" rule.
    for (int i = 0; i < 10; ++i) Frame(0.2f);
    EXPECT_TRUE(Named("global/category_ducking/gamepaused").empty());
    EXPECT_FLOAT_EQ(Duck("ambient"), 1.0f);

    // Video: the movie ducking restarts and keeps running; the one it replaces goes to the sweep.
    engine->SetPauseState(3);
    engine->SetPauseState(3);
    std::vector<CSoundInstance*> movies = Named("global/category_ducking/gamepausedMovie");
    // Setting the same state again starts a second instance, so for a moment there are two. The
    // first in the list is the replaced one, already marked for the sweep.
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_TRUE(movies[0]->fireAndForget);
    EXPECT_FALSE(movies[1]->fireAndForget);
    for (int i = 0; i < 5; ++i) Frame(0.2f);
    movies = Named("global/category_ducking/gamepausedMovie");
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_TRUE(movies[0]->IsPlaying(false));
    // The rule's -60 counts as silence: converted as a plain decibel value it would leave 0.001,
    // which this tolerance rejects.
    EXPECT_NEAR(Duck("music"), 0.0f, 1e-6f);

    engine->SetPauseState(7);
    EXPECT_EQ(engine->m_pauseState, 7);
    EXPECT_EQ(Named("global/category_ducking/gamepausedMovie").size(), 1u) << "other values are only stored";
    // Stopped long ago, but still owned by the test since fireAndForget was cleared.
    ReleaseSoundInstance(bed);
}

TEST_F(SoundCategoriesTest, GuiAndMusicPauseByTheirCategories) {
    // The second argument says whether the interface goes along; with false the "gui" category
    // keeps its state.
    engine->SetMusicPaused(true, false);
    EXPECT_TRUE(CategoryPaused("music"));
    EXPECT_FALSE(CategoryPaused("gui"));
    engine->SetMusicPaused(true, true);
    EXPECT_TRUE(CategoryPaused("gui"));
    // Resumes the interface alone, so the two pauses can be lifted separately.
    engine->SetGuiPaused(false);
    EXPECT_FALSE(CategoryPaused("gui"));
    EXPECT_TRUE(CategoryPaused("music"));
    engine->SetMusicPaused(false, true);
    EXPECT_FALSE(CategoryPaused("music"));

    EXPECT_FALSE(engine->IsCreditsMusicPlaying());
    ASSERT_TRUE(engine->LoadSoundBank(true, "data/sound/music.fev"));
    // Made as an ordinary instance and not through the music player, so the answer has to come
    // from looking at the instances.
    CSoundInstance* credits = SoundInstanceInit("music/music/credits", 0.0f, 0.0f, 0.0f);
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(engine->IsCreditsMusicPlaying()) << "any instance of the credits music counts";
    ReleaseSoundInstance(credits);
}

TEST_F(SoundCategoriesTest, MusicStartsFadesItsStemsAndStopsWhenAllAreSilent) {
    EXPECT_FALSE(engine->InitMusic(""));
    EXPECT_FALSE(engine->InitMusic("music/music/combat/combat")) << "the music project is not loaded";
    // A refused event must not leave its name behind, or a later InitMusic with that name could be
    // taken for one that is already set up.
    EXPECT_TRUE(engine->m_music->name.IsEmpty());
    ASSERT_TRUE(engine->LoadSoundBank(true, "data/sound/music.fev"));
    CSoundMusicPlayer& music = *engine->m_music;
    // A stem is a pair of channels, left then right: stem n uses level[2n] and level[2n + 1], so
    // these two are stem 1.
    music.level[2] = music.level[3] = 0.75f;  // levels survive a new event
    ASSERT_TRUE(engine->InitMusic("music/music/combat/combat"));
    EXPECT_EQ(music.flags, int32_t(CSoundMusicPlayer::FLAG_PAUSE));
    EXPECT_FLOAT_EQ(music.fadeTime[0], 1.0f);
    EXPECT_FLOAT_EQ(music.level[2], 0.75f);
    // Without a channel there is nothing to measure: the position is -1, and so is a marker.
    EXPECT_EQ(engine->MusicGetPlaybackPosition(), -1);
    EXPECT_FLOAT_EQ(engine->GetMarker(0), -1.0f);

    Frame(0.01f);
    Frame(0.01f);
    // Initialising only asks for the pause; the frames carry it out once the data is loaded, and
    // then the flag is cleared.
    EXPECT_EQ(music.flags, 0) << "loaded and paused";
    EXPECT_TRUE(engine->InitMusic("music/music/combat/combat"));
    EXPECT_EQ(music.flags, int32_t(CSoundMusicPlayer::FLAG_PAUSE)) << "an idle event is only paused again";

    ASSERT_TRUE(engine->StartMusic(12.5f));
    EXPECT_EQ(music.startMs, 12500u);
    // The channel appears during an update and not inside StartMusic. The loop is bounded so that
    // a start that fails ends in the assertion below and does not hang.
    for (int i = 0; i < 6 && music.channel == audio::ChannelHandle::Null; ++i) Frame(0.01f);
    ASSERT_NE(music.channel, audio::ChannelHandle::Null);
    EXPECT_NE(engine->MusicGetPlaybackPosition(), -1);
    EXPECT_FLOAT_EQ(engine->GetMarker(0), 1.5f);
    // The sound has one marker, so any index past 0 gives -1.
    EXPECT_FLOAT_EQ(engine->GetMarker(3), -1.0f);
    // A frame of zero length lets the engine handle its request without moving playback or fades.
    Frame(0.0f);  // the resume request
    EXPECT_FALSE(engine->StartMusic(1.0f)) << "already playing";
    EXPECT_TRUE(engine->InitMusic("music/music/combat/combat")) << "the same name keeps what plays";
    // No pause is requested this time, in contrast to the idle event above, so asking for the
    // running music again does not interrupt it.
    EXPECT_EQ(music.flags, 0);

    // Stem 0 up and stem 3 down over 2 s; stems 1 and 2 keep their levels.
    music.level[6] = music.level[7] = 1.0f;
    // The targets are set along with the levels; a level that differs from its target would move
    // during the frames below.
    music.level[2] = music.level[3] = music.target[2] = music.target[3] = 0.75f;
    // One value per stem and then the fade time; a negative value leaves that stem's target as it
    // is.
    ASSERT_TRUE(engine->SetMusicLevel(1.0f, -1.0f, -1.0f, 0.0f, 2.0f));
    Frame(1.0f);
    // Halfway through the 2 s: stem 0 has risen from 0 to 0.5 and stem 3 has fallen from 1 to 0.5,
    // both channels of a stem together.
    EXPECT_FLOAT_EQ(music.level[0], 0.5f);
    EXPECT_FLOAT_EQ(music.level[1], 0.5f);
    EXPECT_FLOAT_EQ(music.level[6], 0.5f);
    EXPECT_FLOAT_EQ(music.level[2], 0.75f);
    EXPECT_FLOAT_EQ(music.target[2], 0.75f);
    // 2.5 s in all, past the end of the fade: the levels stop at their targets and do not
    // overshoot.
    Frame(1.5f);
    EXPECT_FLOAT_EQ(music.level[0], 1.0f);
    EXPECT_FLOAT_EQ(music.level[7], 0.0f);
    // Even speakers carry the left channels, odd speakers the right ones.
    const std::vector<audio::VoiceRecord>& voices = system->GetNullOutput()->Voices();
    ASSERT_EQ(voices.size(), 1u);
    ASSERT_TRUE(voices[0].hasSpeakerLevels);
    for (int speaker = 0; speaker < 8; ++speaker) {
        const int side = speaker % 2;
        for (int input = 0; input < 8; ++input)
            EXPECT_FLOAT_EQ(voices[0].speakerLevels[speaker][input], input % 2 == side ? music.level[input] : 0.0f)
                << speaker << " " << input;
    }

    // At once with no time to fade over; every left level at 0 stops the event, the handles stay.
    ASSERT_TRUE(engine->SetMusicLevel(0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(music.level[2], 0.0f);
    uint32_t state = 0;
    system->EventGetState(music.event, &state);
    EXPECT_EQ(state & audio::STATE_PLAYING, 0u);
    // Stopping keeps the channel handle, so a handle that is not null does not mean that music is
    // playing.
    EXPECT_NE(music.channel, audio::ChannelHandle::Null);

    // Another name: the old event's data freed, a new one fetched; release keeps the name.
    ASSERT_TRUE(engine->InitMusic("music/music/combat/calm"));
    EXPECT_STREQ(music.name.c_str(), "music/music/combat/calm");
    EXPECT_EQ(music.channel, audio::ChannelHandle::Null);
    // Gives up the event but not the name, so the name alone does not tell whether an event is
    // held.
    engine->ReleaseMusic();
    EXPECT_EQ(music.event, audio::EventHandle::Null);
    EXPECT_STREQ(music.name.c_str(), "music/music/combat/calm");
}
