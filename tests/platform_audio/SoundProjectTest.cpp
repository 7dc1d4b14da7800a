// Reading sound projects: the good project's contents and every fault that must load nothing.
#include "AudioTestFixture.h"

#include <string>
#include <vector>

using namespace audio;

// Each case replaces the same in-memory file and loads it. The load must return the expected code,
// give no handle, and leave an error text holding both the file name and the fault. The lookups
// after it show that nothing read before the fault stayed registered.
TEST_F(AudioTest, ProjectFaultsLoadNothingAndNameFileAndFault) {
    struct Case {
        const char* name;
        std::string text;
        Result result;
        // A piece searched for inside the last error text, so the wording around it may change
        // without breaking the case.
        const char* fault;
    };
    // Left open on purpose: the cases built on it append their faulty element and close the root
    // themselves. The category comes before the fault, so a loader that registered categories
    // while still reading would leave "fresh" behind.
    const std::string good = R"(<soundproject format="1" name="p"><category name="fresh"/>)";
    // The last case is well formed by itself. It fails only because its name, "test", is already
    // taken by the project that LoadTestProject loads before the loop.
    const Case cases[] = {
        {"leading blank", R"( <soundproject format="1" name="p"/>)", RESULT_FORMAT, "start with '<'"},
        {"empty file", "", RESULT_FORMAT, "start with '<'"},
        {"broken xml", R"(<soundproject format="1" name="p"><group name="g"></soundproject>)", RESULT_FORMAT,
         "broken XML"},
        {"other root", R"(<project format="1" name="p"/>)", RESULT_FORMAT, "root element"},
        {"format 2", R"(<soundproject format="2" name="p"/>)", RESULT_FORMAT, "format '2'"},
        {"no name", R"(<soundproject format="1"/>)", RESULT_FORMAT, "no name"},
        {"unknown element", good + R"(<group name="g"><sample/></group></soundproject>)", RESULT_FORMAT,
         "unknown element 'sample'"},
        {"unknown category", good + R"(<event name="e" category="nope"/></soundproject>)", RESULT_FORMAT,
         "unknown category 'nope'"},
        {"bad number", good + R"(<event name="e" volume="1.5x"/></soundproject>)", RESULT_FORMAT, "bad number '1.5x'"},
        {"bad max_playbacks", good + R"(<event name="e" max_playbacks="0"/></soundproject>)", RESULT_FORMAT,
         "max_playbacks"},
        {"bad marker", good + R"(<event name="e"><sound file="a.wav"><marker ms="-1"/></sound></event></soundproject>)",
         RESULT_FORMAT, "bad number"},
        {"bad steal", good + R"(<event name="e" steal="random"/></soundproject>)", RESULT_FORMAT, "steal"},
        {"duplicate event", good + R"(<event name="e"/><event name="e"/></soundproject>)", RESULT_FORMAT,
         "duplicate path 'e'"},
        {"duplicate group", good + R"(<group name="g"/><group name="g"/></soundproject>)", RESULT_FORMAT,
         "duplicate path 'g'"},
        {"project loaded twice", R"(<soundproject format="1" name="test"/>)", RESULT_FORMAT, "duplicate path 'test'"},
    };
    LoadTestProject();
    // Counted after the test project is in, so the comparison at the end covers just the failing
    // loads.
    int categoriesBefore = 0;
    ASSERT_EQ(system->GetNumCategories(&categoriesBefore), RESULT_OK);
    for (const Case& c : cases) {
        AudioTestFixtureLocal::Files()["snd/case.fev"] = c.text;
        ProjectHandle loaded = ProjectHandle::Null;
        EXPECT_EQ(system->Load("snd/case.fev", &loaded), c.result) << c.name;
        EXPECT_EQ(loaded, ProjectHandle::Null) << c.name;
        EXPECT_NE(system->GetLastErrorText().find("snd/case.fev"), std::string::npos) << c.name;
        EXPECT_NE(system->GetLastErrorText().find(c.fault), std::string::npos)
            << c.name << ": " << system->GetLastErrorText();
        ProjectHandle found = ProjectHandle::Null;
        // The loop never loads a project named "p" successfully, so finding one would mean a
        // rejected project was kept. The same holds for the "fresh" category.
        EXPECT_EQ(system->GetProject("p", &found), RESULT_NOT_FOUND) << c.name;
        CategoryHandle fresh = CategoryHandle::Null;
        EXPECT_EQ(system->GetCategory("fresh", &fresh), RESULT_NOT_FOUND) << c.name;
    }
    int categoriesAfter = 0;
    ASSERT_EQ(system->GetNumCategories(&categoriesAfter), RESULT_OK);
    // The count backs up the lookup by name: it would also show a category left under master by a
    // name the loop does not ask for.
    EXPECT_EQ(categoriesAfter, categoriesBefore);

    ProjectHandle loaded = ProjectHandle::Null;
    // A file that cannot be found has its own result, apart from the format error that the
    // malformed texts give.
    EXPECT_EQ(system->Load("snd/absent.fev", &loaded), RESULT_FILE_NOT_FOUND);
}

// Checks that names, properties, ids and group indexes agree however they are reached: by full
// path, by index, or by climbing from an event to its parents.
TEST_F(AudioTest, ProjectGroupsPropertiesAndEventIdsFollowTheDocument) {
    LoadTestProject();
    const char* name = nullptr;
    ASSERT_EQ(system->ProjectGetInfo(project, &name), RESULT_OK);
    EXPECT_STREQ(name, "test");

    GroupHandle weapons = GroupHandle::Null;
    // Through the system a path starts with the project's name; through the project, as with
    // "weapons/pistol" further down, that first part is left out.
    ASSERT_EQ(system->GetGroup("test/weapons", false, &weapons), RESULT_OK);
    int count = 0;
    ASSERT_EQ(system->GroupGetNumProperties(weapons, &count), RESULT_OK);
    // The indexes below depend on this count: with 2 properties, 0 and 1 are valid and 2 is the
    // first that must be refused.
    ASSERT_EQ(count, 2);
    const char* value = nullptr;
    ASSERT_EQ(system->GroupGetPropertyByIndex(weapons, 0, &value), RESULT_OK);
    // The value comes back as one piece of text, commas and spaces included; splitting it is left
    // to the caller.
    EXPECT_STREQ(value, "weapon, music, -6");
    ASSERT_EQ(system->GroupGetPropertyByIndex(weapons, 1, &value), RESULT_OK);
    EXPECT_STREQ(value, "b");
    EXPECT_EQ(system->GroupGetPropertyByIndex(weapons, 2, &value), RESULT_BAD_INDEX);

    // Walking ids with information handles and climbing the groups rebuilds each full path.
    ASSERT_EQ(system->ProjectGetNumEvents(project, &count), RESULT_OK);
    std::vector<std::string> paths;
    // Ids have no gaps: each number from 0 to count - 1 must give an event, or the assert ends the
    // test.
    for (int id = 0; id < count; ++id) {
        EventHandle event = EventHandle::Null;
        ASSERT_EQ(system->ProjectGetEventByProjectID(project, id, EVENT_INFOONLY, &event), RESULT_OK);
        EventInfo info;
        ASSERT_EQ(system->EventGetInfo(event, &info), RESULT_OK);
        std::string path = info.name;
        GroupHandle group = GroupHandle::Null;
        ASSERT_EQ(system->EventGetParentGroup(event, &group), RESULT_OK);
        // For "shot" the first turn makes "pistol/shot" and the second "weapons/pistol/shot"; the
        // parent of "weapons" is Null, which ends the climb. An event outside any group starts
        // with Null and keeps its bare name.
        while (group != GroupHandle::Null) {
            ASSERT_EQ(system->GroupGetInfo(group, &name), RESULT_OK);
            path = std::string(name) + "/" + path;
            ASSERT_EQ(system->GroupGetParentGroup(group, &group), RESULT_OK);
        }
        paths.push_back(path);
    }
    // The comparison covers order as well as content: ids 0 to 2 belong to the pistol group, and
    // the events outside any group follow from id 3. Adding or moving an event in the test project
    // shifts the ids after it.
    const std::vector<std::string> expected = {"weapons/pistol/shot",
                                               "weapons/pistol/quiet",
                                               "weapons/pistol/fail",
                                               "loop",
                                               "fade",
                                               "silent",
                                               "voice",
                                               "linear",
                                               "missing",
                                               "bad",
                                               "stream"};
    EXPECT_EQ(paths, expected);

    int groups = 0;
    ASSERT_EQ(system->ProjectGetNumGroups(project, &groups), RESULT_OK);
    // Nested groups count here: "weapons" and the "pistol" inside it make 2. Index 1 must then
    // give the same handle as the path lookup.
    EXPECT_EQ(groups, 2);
    GroupHandle pistol = GroupHandle::Null;
    ASSERT_EQ(system->ProjectGetGroup(project, "weapons/pistol", false, &pistol), RESULT_OK);
    GroupHandle byIndex = GroupHandle::Null;
    ASSERT_EQ(system->ProjectGetGroupByIndex(project, 1, false, &byIndex), RESULT_OK);
    EXPECT_EQ(byIndex, pistol);
}

// A second project repeats "weapon" and "hall" with other values, adds "ambient", and has an event
// in "pistols". It must share what the first project registered without changing it.
TEST_F(AudioTest, CategoriesAndPresetsAreSystemWideAndTheFirstDefinitionWins) {
    LoadTestProject();
    AudioTestFixtureLocal::Files()["snd/other.fev"] =
        R"(<soundproject format="1" name="other"><category name="weapon" volume="0.9"/><category name="ambient"/>)"
        R"(<reverb name="hall" room="0"/><event name="e" category="pistols"/></soundproject>)";
    ProjectHandle other = ProjectHandle::Null;
    // The event's category "pistols" is not defined in this file, so the load succeeds only if
    // categories of projects loaded earlier are found too.
    ASSERT_EQ(system->Load("snd/other.fev", &other), RESULT_OK) << system->GetLastErrorText();

    int count = 0;
    ASSERT_EQ(system->GetNumCategories(&count), RESULT_OK);
    ASSERT_EQ(count, 3) << "weapon, music, ambient under master; pistols is nested";
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        CategoryHandle category = CategoryHandle::Null;
        ASSERT_EQ(system->GetCategoryByIndex(i, &category), RESULT_OK);
        const char* name = nullptr;
        ASSERT_EQ(system->CategoryGetInfo(category, &name), RESULT_OK);
        names.push_back(name);
    }
    // The repeated "weapon" adds no second entry and keeps its place; only "ambient" is new, and
    // it goes to the end.
    EXPECT_EQ(names, (std::vector<std::string>{"weapon", "music", "ambient"}));
    CategoryHandle weapon = CategoryHandle::Null;
    ASSERT_EQ(system->GetCategory("weapon", &weapon), RESULT_OK);
    float volume = 0.0f;
    ASSERT_EQ(system->CategoryGetVolume(weapon, &volume), RESULT_OK);
    // 0.5 is the value already in place; 0.9 here would mean the second project had overwritten
    // it.
    EXPECT_FLOAT_EQ(volume, 0.5f);

    ReverbProperties hall;
    ASSERT_EQ(system->GetReverbPreset("hall", &hall), RESULT_OK);
    // The second definition asked for room 0, so -1000 shows that the first one stands.
    EXPECT_EQ(hall.room, -1000);
    EXPECT_FLOAT_EQ(hall.decayTime, 2.5f);
    EXPECT_EQ(hall.flags, 0x33Fu) << "fields a preset leaves out keep the off preset's values";
    const char* name = nullptr;
    // From here on `hall` is only a place for the call to write to. With "cave" at index 1 and
    // index 2 refused there are two presets, so the repeated "hall" added none.
    ASSERT_EQ(system->GetReverbPresetByIndex(1, &hall, &name), RESULT_OK);
    EXPECT_STREQ(name, "cave");
    EXPECT_EQ(system->GetReverbPresetByIndex(2, &hall, &name), RESULT_BAD_INDEX);
    EXPECT_EQ(system->GetReverbPreset("attic", &hall), RESULT_NOT_FOUND);
}

// Releasing a project must invalidate what was handed out from it: the playing event, the
// information handle, the group and the project handle itself. Using one afterwards has to give an
// error result.
TEST_F(AudioTest, ReleasingAProjectMakesItsHandlesStale) {
    LoadTestProject();
    EventHandle playing = Play("test/loop");
    EventHandle info = Fetch("test/loop", EVENT_INFOONLY);
    GroupHandle group = GroupHandle::Null;
    ASSERT_EQ(system->GetGroup("test/weapons", false, &group), RESULT_OK);
    ASSERT_EQ(system->ProjectRelease(project), RESULT_OK);
    uint32_t state = 0;
    EXPECT_EQ(system->EventGetState(playing, &state), RESULT_INVALID_HANDLE);
    EXPECT_EQ(system->EventGetState(info, &state), RESULT_INVALID_HANDLE);
    EXPECT_EQ(system->GroupGetNumProperties(group, reinterpret_cast<int*>(&state)), RESULT_INVALID_HANDLE);
    EXPECT_EQ(system->ProjectRelease(project), RESULT_INVALID_HANDLE);
    // The same file loads again under fresh handles.
    LoadTestProject();
    // The old handle must not come to mean the newly loaded event, although the same path exists
    // again.
    EXPECT_EQ(system->EventGetState(playing, &state), RESULT_INVALID_HANDLE);
}

// Works without the fixture, so it creates, initialises and releases its own system, and it reads
// the project from a real path on disk.
TEST(SoundDemoData, TheBundledGlobalProjectLoadsFromDisk) {
    ResetNullDrivers();
    SoundSystem* system = nullptr;
    ASSERT_EQ(SoundSystem::Create(&system), RESULT_OK);
    system->UseManualClock();
    ASSERT_EQ(system->Init(64, INIT_RIGHT_HANDED | INIT_OCCLUSION_LOWPASS | INIT_VOLUME_ZERO_VIRTUAL), RESULT_OK);
    ProjectHandle project = ProjectHandle::Null;
    // The data directory is a macro set by the build; the path climbs two levels from it to reach
    // the bundled data.
    const std::string path = std::string(IQ_TEST_DATA_DIR) + "/../../data/sound/global.fev";
    ASSERT_EQ(system->Load(path.c_str(), &project), RESULT_OK) << system->GetLastErrorText();
    GroupHandle ducking = GroupHandle::Null;
    // This handle is not used again, so a failure need not stop the test. The event handles below
    // are asserted because EventStart needs them.
    EXPECT_EQ(system->GetGroup("global/category_ducking", false, &ducking), RESULT_OK);
    EventHandle click = EventHandle::Null;
    ASSERT_EQ(system->GetEvent("global/menu/click", EVENT_DEFAULT, &click), RESULT_OK) << system->GetLastErrorText();
    EXPECT_EQ(system->EventStart(click), RESULT_OK);
    EventHandle paused = EventHandle::Null;
    ASSERT_EQ(system->GetEvent("global/category_ducking/gamepaused", EVENT_DEFAULT, &paused), RESULT_OK);
    EXPECT_EQ(system->EventStart(paused), RESULT_OK);
    system->Release();
}
