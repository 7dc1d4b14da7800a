// The bundled demo sounds: the committed files are soundgen's output, and the engine starts on them.
#include "SoundEngineFixture.h"

#include <set>

#include "soundgen/SoundGen.h"

// Checks the demo sounds from two sides that share the generator's list of files. The first test
// compares each committed file byte for byte with what the generator makes now, so a change to the
// generator has to be committed together with its new output. The second registers the generated
// bytes in memory, starts an engine on them and looks up and plays events, so it tests the content
// and not the files on disk.
TEST(SoundDemoFiles, TheCommittedFilesAreTheGeneratorsOutput) {
    const std::vector<soundgen::DemoFile> files = soundgen::MakeDemoSoundFiles();
    // With an empty list the loop below would compare nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    size_t total = 0;
    for (const soundgen::DemoFile& file : files) {
        EXPECT_EQ(SoundEngineFixtureLocal::ReadBundled(file.name.c_str()), file.bytes)
            << file.name << " differs: run soundgen data/sound";
        total += file.bytes.size();
    }
    // Keeps the bundled data as a whole under 1 MiB, 1048576 bytes.
    EXPECT_LT(total, 1024u * 1024u);
}

TEST_F(SoundEngineTest, TheEngineStartsOnTheDemoData) {
    // Registered before Start, because the engine reads the global project while starting.
    for (const soundgen::DemoFile& file : soundgen::MakeDemoSoundFiles())
        AddFile(("data/sound/" + file.name).c_str(), file.bytes);
    Start();
    EXPECT_EQ(engine->m_categoryDuck.Count(), 9u);
    // Counts triggers and not rules, as the map holds one list per trigger.
    EXPECT_EQ(engine->m_duckingRules.Count(), 2u);
    // Start does not bring in the music project, and its events are listed only once it is loaded.
    ASSERT_TRUE(engine->LoadSoundBank(true, "data/sound/music.fev"));
    TDynArray<String> names;
    ASSERT_TRUE(engine->ListEvents(names));
    std::set<std::string> listed;
    for (const String& name : names) listed.insert(name.c_str());
    for (const char* wanted : {"global/category_ducking/gamepaused", "global/category_ducking/gamepausedMovie",
                               "global/menu_machine/machine/machine", "global/menu/click", "global/world/explosion",
                               "music/music/credits", "music/music/menu", "music/music/combat/combat"})
        EXPECT_EQ(listed.count(wanted), 1u) << wanted;
    TDynArray<String> presets;
    ASSERT_TRUE(engine->GetReverbPresetNames(presets));
    EXPECT_EQ(presets.Count(), 2u);

    // The combat music: eight channels with markers, playable.
    audio::EventHandle combat = audio::EventHandle::Null;
    ASSERT_EQ(engine->m_eventSystem->GetEvent("music/music/combat/combat", audio::EVENT_DEFAULT, &combat),
              audio::RESULT_OK);
    ASSERT_EQ(engine->m_eventSystem->EventStart(combat), audio::RESULT_OK);
    audio::SoundHandle sound = audio::SoundHandle::Null;
    // An event handle also serves as a channel handle here. The event is started first, so that
    // there is a current sound to ask for.
    ASSERT_EQ(engine->m_eventSystem->ChannelGetCurrentSound(static_cast<audio::ChannelHandle>(combat), &sound),
              audio::RESULT_OK);
    int markers = 0;
    ASSERT_EQ(engine->m_eventSystem->SoundGetNumSyncPoints(sound, &markers), audio::RESULT_OK);
    // Markers in the project arrive as sync points of the sound.
    EXPECT_EQ(markers, 3);
    for (const char* path :
         {"global/menu/click", "global/world/footstep", "global/world/wind", "music/music/credits"}) {
        audio::EventHandle event = audio::EventHandle::Null;
        ASSERT_EQ(engine->m_eventSystem->GetEvent(path, audio::EVENT_DEFAULT, &event), audio::RESULT_OK) << path;
        EXPECT_EQ(engine->m_eventSystem->EventStart(event), audio::RESULT_OK) << path;
    }
}
