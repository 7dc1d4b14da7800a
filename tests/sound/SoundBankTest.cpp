// Banks, start-up loading of rules and category tables, event groups and the editor lists.
#include "SoundEngineFixture.h"

#include <set>

#include "console/Console.h"
#include "sound/SoundBank.h"
#include "sound/SoundDucking.h"
#include "sound/SoundInstance.h"

namespace SoundBankTestLocal {
// Copies the names into a multiset, so a comparison ignores the order of the list but still
// notices a name that appears twice.
std::multiset<std::string> Names(const TDynArray<String>& names) {
    std::multiset<std::string> set;
    for (const String& name : names) set.insert(name.c_str());
    return set;
}
}  // namespace SoundBankTestLocal

TEST_F(SoundEngineTest, ABankLoadsOnceAndOneReleaseUnloadsIt) {
    Start();
    CSoundBank* global = Bank("data/sound/global.fev");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->refcount, 1);
    // The second load finds the bank in place and returns true with refcount still at 1, which is
    // why a single release below is enough to unload it.
    EXPECT_TRUE(engine->LoadSoundBank(true, "data/sound/global.fev"));
    EXPECT_EQ(global->refcount, 1) << "a repeated load does not count";
    EXPECT_FALSE(engine->ReleaseSoundBank("data/sound/never.fev"));
    EXPECT_TRUE(engine->ReleaseSoundBank("data/sound/global.fev"));
    EXPECT_EQ(Bank("data/sound/global.fev"), nullptr);
    // Asks the event system as well as the engine's own list: the project itself has to be gone,
    // not just its entry.
    audio::ProjectHandle project = audio::ProjectHandle::Null;
    EXPECT_EQ(engine->m_eventSystem->GetProject("global", &project), audio::RESULT_NOT_FOUND);
    EXPECT_FALSE(engine->ReleaseSoundBank("data/sound/global.fev"));

    // A release that fails (the project went behind the engine's back) leaves the entry at count 0.
    ASSERT_TRUE(engine->LoadSoundBank(false, "data/sound/music.fev"));
    CSoundBank* music = Bank("data/sound/music.fev");
    // Releasing the project directly on the event system leaves the engine's entry with a handle
    // that no longer names a project, which is what makes the next release fail.
    ASSERT_EQ(engine->m_eventSystem->ProjectRelease(music->project), audio::RESULT_OK);
    EXPECT_FALSE(engine->ReleaseSoundBank("data/sound/music.fev"));
    ASSERT_EQ(Bank("data/sound/music.fev"), music);
    EXPECT_EQ(music->refcount, 0);
    EXPECT_TRUE(engine->LoadSoundBank(false, "data/sound/music.fev")) << "present: reported loaded";
}

TEST_F(SoundEngineTest, NullSoundAndBadProjectsRefuse) {
    Start();
    s_null_sound.SetInt(1);
    EXPECT_FALSE(engine->LoadSoundBank(false, "data/sound/music.fev"));
    // Back to 0 before the next cases, otherwise they would be refused for this setting and not
    // for the fault they are about.
    s_null_sound.SetInt(0);

    const int linesBefore = g_console.lineCount;
    EXPECT_FALSE(engine->LoadSoundBank(false, "data/sound/absent.fev"));
    EXPECT_EQ(g_console.lineCount, linesBefore) << "a missing file stays silent";
    // The XML is well formed, so the refusal comes from reading the project's elements and not
    // from parsing the text.
    AddFile("data/sound/bad.fev", "<soundproject format=\"1\" name=\"bad\"><nonsense/></soundproject>");
    EXPECT_FALSE(engine->LoadSoundBank(false, "data/sound/bad.fev"));
    EXPECT_EQ(Bank("data/sound/bad.fev"), nullptr);
    // One printed line (the console wraps it at its width): the file and the fault.
    ASSERT_GT(g_console.lineCount, linesBefore);
    std::string printed;
    // GetLine counts back from the newest line, so running down to 0 joins the wrapped pieces in
    // printed order: three new lines are read as 2, 1, 0.
    for (int back = g_console.lineCount - linesBefore - 1; back >= 0; --back)
        if (const CConsole::CLine* line = g_console.GetLine(back)) printed += line->text ? line->text : "";
    EXPECT_NE(printed.find("data/sound/bad.fev"), std::string::npos) << printed;
    EXPECT_NE(printed.find("unknown element"), std::string::npos) << printed;
    // The search starts at index 1 to pass over a "Sound" that opens the text; a later one would
    // mean a second message.
    EXPECT_EQ(printed.find("Sound", 1), std::string::npos) << "one message: " << printed;
}

TEST_F(SoundEngineTest, ReloadStopsEverythingAndKeepsTheMusicBank) {
    Start();
    ASSERT_TRUE(engine->LoadSoundBank(false, "data/sound/music.fev"));
    const audio::ProjectHandle musicBefore = Bank("data/sound/music.fev")->project;
    const audio::ProjectHandle globalBefore = Bank("data/sound/global.fev")->project;
    CSoundInstance* playing = new CSoundInstance();
    // The event is taken from the music project because that project outlives the reload, so its
    // handle can still be asked for its state afterwards.
    ASSERT_EQ(engine->m_eventSystem->GetEvent("music/music/credits", audio::EVENT_DEFAULT, &playing->event),
              audio::RESULT_OK);
    ASSERT_EQ(engine->m_eventSystem->EventStart(playing->event), audio::RESULT_OK);

    engine->ReloadBanks();
    uint32_t state = 0;
    ASSERT_EQ(engine->m_eventSystem->EventGetState(playing->event, &state), audio::RESULT_OK);
    EXPECT_EQ(state, 0u) << "stopped at once";
    EXPECT_EQ(Bank("data/sound/music.fev")->project, musicBefore);
    CSoundBank* global = Bank("data/sound/global.fev");
    EXPECT_NE(global->project, globalBefore) << "read again";
    EXPECT_NE(global->project, audio::ProjectHandle::Null);
    // Reading the project again swaps the handle inside the bank and does not add to its count.
    EXPECT_EQ(global->refcount, 1);
}

TEST_F(SoundEngineTest, EventGroupsLoadAndRelease) {
    Start();
    EXPECT_TRUE(engine->LoadEventGroup("global", "menu"));
    EXPECT_TRUE(engine->ReleaseEventGroup("global", "menu"));
    EXPECT_FALSE(engine->LoadEventGroup("global", "nosuch"));
    EXPECT_FALSE(engine->LoadEventGroup("nosuch", ""));
    // An empty group name asks for the whole project, and one group that fails to load fails the
    // call. Once the sample is registered below the same call succeeds, so an earlier failure is
    // not held against the group.
    EXPECT_FALSE(engine->LoadEventGroup("global", "")) << "the broken group stops the walk";
    AddFile("data/sound/missing.wav", SoundEngineFixtureLocal::ReadBundled("click.wav"));
    EXPECT_TRUE(engine->LoadEventGroup("global", ""));
    EXPECT_TRUE(engine->ReleaseEventGroup("global", "broken"));
    EXPECT_FALSE(engine->ReleaseEventGroup("global", "nosuch"));
}

TEST_F(SoundEngineTest, StartUpReadsTheRulesAndTheCategoryTables) {
    Start();
    std::multiset<std::string> rules;
    // Each map value is a list, since one trigger can duck several categories: "weapon" has a rule
    // for "music" and one for "gui".
    for (TSoundMapIterator<TSoundDuckingList*> it(engine->m_duckingRules); !it.IsEnd(); it.Advance())
        for (CSoundDucking* rule : *it->value) rules.insert(std::string(it->key.c_str()) + ">" + rule->name.c_str());
    EXPECT_EQ(rules, (std::multiset<std::string>{"weapon>music", "weapon>gui", "gui>music"}));
    TSoundDuckingList* const* weapon = engine->m_duckingRules.FindValue(String("weapon"));
    ASSERT_NE(weapon, nullptr);
    ASSERT_EQ((*weapon)->Count(), 2u);
    EXPECT_STREQ((**weapon)[0]->name.c_str(), "music") << "appended in property order";
    EXPECT_EQ((**weapon)[1]->maxAfterStart, 2.0f);

    std::set<std::string> categories;
    // to_string writes six decimals, so four characters keep two of them: 0.75 becomes "0.750000"
    // and then "0.75".
    for (TSoundMapIterator<float> it(engine->m_categoryDuck); !it.IsEnd(); it.Advance())
        categories.insert(std::string(it->key.c_str()) + "=" + std::to_string(it->value).substr(0, 4));
    EXPECT_EQ(categories, (std::set<std::string>{"music=0.75", "gui=1.00", "weapon=0.50"}));
    EXPECT_EQ(engine->m_categoryVolume.Count(), 3u);
    for (TSoundMapIterator<float> it(engine->m_categoryVolume); !it.IsEnd(); it.Advance()) EXPECT_EQ(it->value, 1.0f);
}

TEST_F(SoundEngineTest, EditorListsNameEveryEventAndPreset) {
    CSoundEngine idle;
    TDynArray<String> names;
    // An engine that was not started lists no events and counts that as success, while the preset
    // query reports failure.
    EXPECT_TRUE(idle.ListEvents(names));
    EXPECT_TRUE(names.IsEmpty());
    EXPECT_FALSE(idle.GetReverbPresetNames(names));

    Start();
    ASSERT_TRUE(engine->ListEvents(names));
    // A path is the project, its groups and the event; an event outside any group follows the
    // project directly, as in "global/top". "global/broken/gone" is listed even though its group
    // cannot load.
    const std::multiset<std::string> once = {"global/category_ducking/gamepaused", "global/menu/sub/click",
                                             "global/broken/gone", "global/top"};
    EXPECT_EQ(SoundBankTestLocal::Names(names), once);
    ASSERT_TRUE(engine->ListEvents(names));
    // Names are appended, 4 + 4 = 8, so a caller that wants a fresh list has to empty the array
    // first.
    EXPECT_EQ(names.Count(), 8u) << "a second call lists everything again";

    TDynArray<String> presets;
    ASSERT_TRUE(engine->GetReverbPresetNames(presets));
    ASSERT_EQ(presets.Count(), 2u);
    EXPECT_STREQ(presets[0].c_str(), "off");
    EXPECT_STREQ(presets[1].c_str(), "room");
}
