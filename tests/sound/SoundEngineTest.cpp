// The sound engine's start-up sequence and its fallbacks, the speaker-mode label, the registry and shutdown.
#include "SoundEngineFixture.h"

#include <algorithm>

#include "sound/SoundBank.h"
#include "sound/SoundInstance.h"
#include "sound/SoundMusicPlayer.h"

// Compares the complete call log, so an extra, missing or swapped driver call fails the test, as
// does a changed argument.
TEST_F(SoundEngineTest, InitRunsTheStartUpInOrder) {
    Start();
    const std::vector<std::string> expected = {"GetNumDrivers",
                                               "SetOutput 6",
                                               "GetDriverCaps 0",
                                               "SetSpeakerMode 2",
                                               "SetSoftwareChannels 384",
                                               "GetDriverInfo 0 256",
                                               "SetSoftwareFormat 48000 2 0 8 1",
                                               "Init 64 0x8A",
                                               "SetAdvancedSettings 24 60 32",
                                               "SetFileSystem -1"};
    EXPECT_EQ(calls, expected);
    EXPECT_NE(engine->m_music, nullptr);
    EXPECT_NE(Bank("data/sound/global.fev"), nullptr) << "the global project loads through the file hooks";
    EXPECT_EQ(engine->m_speakerMode, audio::SPEAKER_STEREO);
    String label;
    ASSERT_TRUE(engine->GetSpeakerModeLabel(label));
    EXPECT_STREQ(label.c_str(), "sound_speakermode_stereo");
}

// Each row scripts the null drivers and the two force cvars, starts an engine of its own and
// compares the call log with the calls the row wants and the one it rules out.
TEST_F(SoundEngineTest, DriverScriptsChooseTheFallbacks) {
    struct Case {
        const char* what;
        audio::NullDriverScript drivers;
        bool forceStereo, forceMono;
        bool started;
        int32_t speakerMode;              // as the engine keeps it
        // Other calls may lie between the wanted ones; a row names just those that mark its
        // fallback.
        std::vector<std::string> wanted;  // calls that must appear, in this order
        const char* unwanted;             // a call that must not appear
    };
    audio::NullDriverScript none;
    none.count = 0;
    audio::NullDriverScript surround;
    surround.speakerMode = audio::SPEAKER_5POINT1;
    audio::NullDriverScript sigmatel;
    sigmatel.name = "SigmaTel High Definition Audio";
    sigmatel.caps = audio::CAPS_EMULATED;
    audio::NullDriverScript picky;
    picky.speakerMode = audio::SPEAKER_7POINT1;
    // The first Init gets this error, yet the row expects a started engine: after the failure the
    // engine switches to stereo and calls Init again.
    picky.initResult = audio::RESULT_OUTPUT_CREATE_BUFFER;
    // The speaker mode kept by the engine is the one the driver reports, not the one it sets: with
    // stereo forced on a 5.1 driver it calls SetSpeakerMode 2 but m_speakerMode stays
    // SPEAKER_5POINT1. With both cvars set, mono is chosen.
    const Case cases[] = {
        {"no driver",
         none,
         false,
         false,
         false,
         kSoundSpeakerModeUnknown,
         {"GetNumDrivers", "SetOutput 2"},
         "GetDriverCaps 0"},
        {"mono wins", surround, true, true, true, audio::SPEAKER_5POINT1, {"SetSpeakerMode 1"}, "SetSpeakerMode 2"},
        {"stereo forced",
         surround,
         true,
         false,
         true,
         audio::SPEAKER_5POINT1,
         {"SetSpeakerMode 2"},
         "SetSpeakerMode 5"},
        {"SigmaTel",
         sigmatel,
         false,
         false,
         true,
         audio::SPEAKER_STEREO,
         {"SetDSPBufferSize 1024 10", "SetSoftwareFormat 48000 5 0 0 1"},
         "SetSoftwareFormat 48000 2 0 8 1"},
        {"retry in stereo",
         picky,
         false,
         false,
         true,
         audio::SPEAKER_7POINT1,
         {"SetSpeakerMode 6", "Init 64 0x8A", "SetSpeakerMode 2", "Init 64 0x8A", "SetAdvancedSettings 24 60 32"},
         "SetDSPBufferSize 1024 10"},
    };
    for (const Case& c : cases) {
        // The log still holds the calls of the previous row, including those from the end of its
        // engine. Without the clear they could satisfy or spoil this row.
        calls.clear();
        audio::ScriptNullDrivers(c.drivers);
        // Both cvars are written for each row, so a forced mode does not carry over to the next
        // one.
        s_sound_forcestereo.SetInt(c.forceStereo ? 1 : 0);
        s_sound_forcemono.SetInt(c.forceMono ? 1 : 0);
        // Local to the loop body, so this engine is gone before the next row scripts the drivers.
        CSoundEngine local;
        EXPECT_EQ(local.Init(), c.started) << c.what;
        EXPECT_EQ(local.m_speakerMode, c.speakerMode) << c.what;
        // The search goes on from the last match itself, so equal strings in a row need a
        // different one between them to stand for two calls. In the retry row "SetSpeakerMode 2"
        // separates the two Init calls. Once a call is not found, from is at the end and the
        // remaining ones fail too.
        auto from = calls.begin();
        for (const std::string& call : c.wanted) {
            from = std::find(from, calls.end(), call);
            EXPECT_NE(from, calls.end()) << c.what << ": " << call;
        }
        EXPECT_EQ(std::find(calls.begin(), calls.end(), c.unwanted), calls.end()) << c.what << ": " << c.unwanted;
        // The music player exists exactly when the start succeeded.
        EXPECT_EQ(local.m_music != nullptr, c.started) << c.what;
    }
    EXPECT_GE(kSoundMinimumVersion, 0x43603u);
}

TEST_F(SoundEngineTest, SpeakerModeLabels) {
    // Indexed by speaker mode. Mode 0 and the values past the known modes, here 8 and 9, share the
    // unknown label.
    const char* labels[] = {"sound_speakermode_unknown", "sound_speakermode_mono",
                            "sound_speakermode_stereo",  "sound_speakermode_40",
                            "sound_speakermode_50",      "sound_speakermode_51",
                            "sound_speakermode_71",      "sound_speakermode_stereo_prologic",
                            "sound_speakermode_unknown", "sound_speakermode_unknown"};
    // Never initialised, so the label call returns false and must leave the caller's string as it
    // was.
    CSoundEngine idle;
    String label("kept");
    EXPECT_FALSE(idle.GetSpeakerModeLabel(label)) << "no event system";
    EXPECT_STREQ(label.c_str(), "kept");
    Start();
    for (int32_t mode = 0; mode <= 9; ++mode) {
        // The label is worked out from this field at each call, so writing it directly is enough
        // and no restart is needed.
        engine->m_speakerMode = mode;
        ASSERT_TRUE(engine->GetSpeakerModeLabel(label));
        EXPECT_STREQ(label.c_str(), labels[mode]) << mode;
    }
    // A start that failed before the driver was asked keeps "unknown".
    audio::NullDriverScript none;
    none.count = 0;
    audio::ScriptNullDrivers(none);
    // Unlike idle, this engine has run Init. The start fails, but the event system is there, so
    // the label call returns true.
    CSoundEngine silent;
    EXPECT_FALSE(silent.Init());
    ASSERT_TRUE(silent.GetSpeakerModeLabel(label));
    EXPECT_STREQ(label.c_str(), "sound_speakermode_unknown");
}

// The inner scope makes the destructor run within the test, after an explicit Shutdown on an
// engine that was never started.
TEST_F(SoundEngineTest, ARecordWithoutInitIsHarmless) {
    {
        CSoundEngine scriptObject;
        EXPECT_EQ(scriptObject.m_speakerMode, kSoundSpeakerModeUnknown);
        EXPECT_STREQ(scriptObject.m_reverbPending.c_str(), "*empty*");
        EXPECT_EQ(scriptObject.m_reverbCurrent.room, -10000);
        EXPECT_EQ(scriptObject.m_reverbTarget.flags, 0x33Fu);
        EXPECT_EQ(scriptObject.m_masterVolume, -1.0f);
        EXPECT_FALSE(scriptObject.LoadSoundBank(true, "data/sound/global.fev"));
        EXPECT_TRUE(scriptObject.Shutdown());
    }
    SUCCEED();
}

TEST_F(SoundEngineTest, TheRegistryKeepsOrderAndIgnoresStrangers) {
    Start();
    // The constructor registers the instance with the engine in g_soundEngine, so no
    // RegisterInstance call is needed here.
    CSoundInstance* a = new CSoundInstance();
    CSoundInstance* b = new CSoundInstance();
    CSoundInstance* c = new CSoundInstance();
    CSoundInstance stranger;  // registered too; removed below
    // The stranger lives on the stack and must leave the list before shutdown, which frees the
    // registered instances.
    engine->UnregisterInstance(&stranger);
    ASSERT_EQ(engine->m_instances.Count(), 3u);
    engine->UnregisterInstance(c);
    EXPECT_EQ(engine->m_instances.Count(), 2u) << "the last entry shortens the list";
    engine->RegisterInstance(c);
    // The list is a, b, c again at this point. Removing a shifts the others down to b, c; filling
    // the gap with the last entry would give c, b.
    engine->UnregisterInstance(a);
    ASSERT_EQ(engine->m_instances.Count(), 2u);
    EXPECT_EQ(engine->m_instances[0], b);
    EXPECT_EQ(engine->m_instances[1], c) << "a middle entry keeps the order";
    engine->UnregisterInstance(&stranger);
    EXPECT_EQ(engine->m_instances.Count(), 2u) << "an absent entry changes nothing";
    // Put back so that shutdown frees it; an unregistered instance would leak.
    engine->RegisterInstance(a);
    // Shutdown releases and frees them all.
}

TEST_F(SoundEngineTest, ReleaseStopsUnregistersAndLeavesTheManagedList) {
    // The managed state is put together by hand here, without BindEvent, so the test controls each
    // part that the release has to undo.
    Start();
    CSoundInstance* managed = new CSoundInstance();
    managed->managed = true;
    // The name is also the key under which the release looks for the managed list, so it must
    // equal the key used in Set.
    managed->eventName = String("global/menu/sub/click");
    ASSERT_EQ(engine->m_eventSystem->GetEvent("global/menu/sub/click", audio::EVENT_DEFAULT, &managed->event),
              audio::RESULT_OK);
    ASSERT_EQ(engine->m_eventSystem->EventStart(managed->event), audio::RESULT_OK);
    managed->halted = false;
    // Once in the map the list belongs to the engine, and releasing its last instance removes the
    // entry.
    auto* list = NewSoundList<TSoundInstanceList>();
    list->Add(managed);
    engine->m_managedEvents.Set(managed->eventName, list);
    // Copied now, because managed must not be read after its release while the event's state is
    // still to be checked.
    const audio::EventHandle event = managed->event;

    ReleaseSoundInstance(managed);
    uint32_t state = 0;
    ASSERT_EQ(engine->m_eventSystem->EventGetState(event, &state), audio::RESULT_OK);
    EXPECT_EQ(state & audio::STATE_PLAYING, 0u) << "stopped";
    EXPECT_TRUE(engine->m_instances.IsEmpty());
    EXPECT_EQ(engine->m_managedEvents.FindValue(String("global/menu/sub/click")), nullptr) << "the emptied list goes";
}

TEST_F(SoundEngineTest, ShutdownReleasesEverythingOnce) {
    Start();
    // The pointers are dropped on purpose: the registry holds the instances and Shutdown has to
    // free them.
    new CSoundInstance();
    new CSoundInstance();
    ASSERT_TRUE(engine->LoadSoundBank(false, "data/sound/music.fev"));
    EXPECT_TRUE(engine->Shutdown());
    EXPECT_EQ(engine->m_music, nullptr);
    EXPECT_TRUE(engine->m_instances.IsEmpty());
    EXPECT_TRUE(engine->m_duckingRules.IsEmpty());
    EXPECT_TRUE(engine->m_banks.IsEmpty());
    EXPECT_EQ(engine->m_eventSystem, nullptr);
    // Shutdown must stand being repeated, since it runs again when TearDown destroys the engine.
    EXPECT_TRUE(engine->Shutdown()) << "the destructor's second run finds nothing";
}
