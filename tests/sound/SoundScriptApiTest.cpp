// The script classes CSoundInstance and CSoundEngine: their rows against the API check data, ownership of
// script values, instances the engine frees reading as null, and the statics without an engine.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "SoundEngineFixture.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassTable.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCApi.h"
#include "sound/SoundInstance.h"
#include "sound/SoundScriptApi.h"

// Runs short script programs against the script-facing sound classes and compares what the scripts
// see with the engine's own instance list. The fixture starts the script system on top of the
// engine fixture. A program leaves its results in root table slots, which the C++ side reads back
// by name once Run has returned. The tests that play sounds call Start before their first program,
// and slots set by one program stay available to the next within the same test.
class SoundScriptApiTest : public SoundEngineTest {
protected:
    void SetUp() override {
        SoundEngineTest::SetUp();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    // Reverses SetUp: the script host goes first, so script values still held in the root table do
    // not outlast the base fixture's teardown.
    void TearDown() override {
        DestroyScriptHost();
        SoundEngineTest::TearDown();
    }
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "soundtest.nut"); }
    static ScriptObject Global(const char* name) { return ScriptObject(g_pScriptVM->m_RootTable).GetValueByName(name); }
    static bool GlobalBool(const char* name) { return ScriptObject(g_pScriptVM->m_RootTable).GetBoolByName(name); }
    // Moves the event system's clock and the engine by the same step. The clock half relies on the
    // test having called UseManualClock.
    void Sweep(float seconds) {
        engine->m_eventSystem->AdvanceManualClock(seconds);
        engine->Update(seconds, Vec4{1.0f, 0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});
    }
};

TEST_F(SoundScriptApiTest, RowsFollowTheCheckData) {
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const char* name : {"CAudioVolume", "CSoundInstance", "CSoundEngine"})
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
}

TEST_F(SoundScriptApiTest, InitValuesOwnTheirInstanceAndFreedInstancesReadNull) {
    Start();
    engine->m_eventSystem->UseManualClock();
    // Serves both as the baseline for the later counts and as the index of the first instance the
    // script adds.
    const uint32_t before = engine->m_instances.Count();
    // Four sounds are requested, but the unknown name yields a null value instead of a script
    // error and one instance is deleted again, so two remain. The query matches because "sub/cl"
    // lies inside "global/menu/sub/click".
    ASSERT_TRUE(
        Run("g_owned <- CSoundInstance.Init(\"global/menu/sub/click\", 1, 2, 3);"
            "g_deleted <- CSoundInstance.Init(\"global/menu/sub/click\", 0, 0, 0);"
            "g_refused <- CSoundInstance.Init(\"global/menu/sub/none\", 0, 0, 0);"
            "g_refusedNull <- CSoundInstance.IsNull(g_refused);"
            "g_ownedId <- g_owned.GetId(); g_volume <- g_owned.GetVolume();"
            "CSoundInstance.Delete(g_deleted); g_deletedNull <- CSoundInstance.IsNull(g_deleted);"
            "g_forgot <- CSoundEngine.PlayAndForget(\"global/menu/sub/click\", 0, 0, 0);"
            "g_forgotPlaying <- CSoundEngine.IsPlayingAny_SubStringInSoundName(\"sub/cl\");"));
    EXPECT_TRUE(GlobalBool("g_refusedNull"));
    EXPECT_TRUE(GlobalBool("g_deletedNull"));
    EXPECT_TRUE(GlobalBool("g_forgotPlaying"));
    EXPECT_NE(Global("g_ownedId").Integer(), 0);
    EXPECT_FLOAT_EQ(ScriptObject(g_pScriptVM->m_RootTable).GetFloatByName("g_volume"), 1.0f);
    ASSERT_EQ(engine->m_instances.Count(), before + 2);  // the owned one and the fire-and-forget one
    const CSoundInstance* owned = engine->m_instances[before];
    // Init was given 1, 2, 3 after the name, so y is 2.
    EXPECT_FLOAT_EQ(owned->position.y, 2.0f);

    // The frame's sweep frees the finished fire-and-forget sound: its script value reads null and frees nothing.
    for (int frame = 0; frame < 10 && engine->m_instances.Count() > before + 1; ++frame) Sweep(0.05f);
    // The loop gives up after ten steps of 0.05, half a second in all, so a sound that never
    // finished is caught here.
    ASSERT_EQ(engine->m_instances.Count(), before + 1);
    ASSERT_TRUE(Run("g_forgotNull <- CSoundInstance.IsNull(g_forgot); g_forgot = null;"));
    EXPECT_TRUE(GlobalBool("g_forgotNull"));
    EXPECT_EQ(engine->m_instances.Count(), before + 1);

    // Dropping the owning value frees the instance; dropping a deleted one frees nothing twice.
    ASSERT_TRUE(Run("g_owned = null; g_deleted = null;"));
    // The count falls by exactly one, for g_owned; g_deleted lost its instance earlier.
    EXPECT_EQ(engine->m_instances.Count(), before);
}

TEST_F(SoundScriptApiTest, AnOwnedValueOutlivingTheEngineReleasesNothing) {
    Start();
    ASSERT_TRUE(Run("g_owned <- CSoundInstance.Init(\"global/menu/sub/click\", 0, 0, 0);"));
    ASSERT_EQ(engine->m_instances.Count(), 1u);
    // Cleared before the reset so the global never points at a destroyed engine.
    g_soundEngine = nullptr;
    engine.reset();  // shutdown frees the instance
    // Run must still succeed: without an engine the statics answer null or false and raise no
    // script error. IsNull is asked before g_owned is dropped, so both reading and releasing the
    // stale value are covered.
    ASSERT_TRUE(
        Run("g_null <- CSoundInstance.IsNull(g_owned); g_owned = null;"
            "g_init <- CSoundInstance.Init(\"global/menu/sub/click\", 0, 0, 0);"
            "g_initNull <- CSoundInstance.IsNull(g_init);"
            "g_playing <- CSoundEngine.IsPlayingSoundByName(\"global/menu/sub/click\");"
            "g_forgot <- CSoundEngine.PlayAndForget(\"global/menu/sub/click\", 0, 0, 0);"
            "g_forgotNull <- CSoundInstance.IsNull(g_forgot);"
            "g_bank <- CSoundEngine.LoadSoundBank(\"data/sound/music.fev\", true);"));
    EXPECT_TRUE(GlobalBool("g_null"));
    EXPECT_TRUE(GlobalBool("g_initNull"));
    EXPECT_FALSE(GlobalBool("g_playing"));
    EXPECT_TRUE(GlobalBool("g_forgotNull"));
    EXPECT_FALSE(GlobalBool("g_bank"));
}
