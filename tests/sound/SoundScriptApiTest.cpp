// The script classes CSoundInstance and CSoundEngine: their rows against the API check data, ownership of
// script values, instances the engine frees reading as null, and the statics without an engine.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

namespace SoundScriptApiTestLocal {

// The member lines "kind name signature notes" of one class in the check data.
std::vector<std::string> ExpectedRows(const std::string& className)
{
    std::vector<std::string> rows;
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../script_bind/data/api-members.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t'))
            f.push_back(field);
        if (f.size() >= 4 && f[0] == className)
            rows.push_back(f[1] + " " + f[2] + " " + f[3] + " " + (f.size() > 4 ? f[4] : ""));
    }
    return rows;
}

class CSoundRowSink : public ScriptBind::IScriptApiSink {
public:
    explicit CSoundRowSink(std::string name) : className(std::move(name)) {}
    void AddRow(uintptr_t, const char* name, const ScriptBind::ScriptApiRow& row) override
    {
        using ScriptBind::EScriptMemberKind;
        if (className != name)
            return;
        const char* kind = row.kind == EScriptMemberKind::Method ? "method"
                           : row.kind == EScriptMemberKind::Static ? "static"
                                                                   : "other";
        ScriptBind::CSignatureText text;
        if (row.describe)
            row.describe(text);
        std::string notes;
        for (uint32_t argument = 1; argument <= 16; ++argument)
            if (row.flags & ScriptBind::ApiNullOk(argument))
                notes += (notes.empty() ? "" : ",") + std::string("nullok=") + std::to_string(argument);
        rows.push_back(std::string(kind) + " " + row.name + " " + text.text + " " + notes);
    }
    void MarkComplete(uintptr_t tag) override
    {
        const ScriptBind::ScriptClassInfo* info = ScriptBind::FindScriptClass(uint32_t(tag));
        complete = complete || (info && className == info->name);
    }
    std::string className;
    std::vector<std::string> rows;
    bool complete = false;
};

CSoundRowSink VisitRows(const char* className)
{
    CSoundRowSink sink(className);
    uint32_t count = 0;
    const ScriptBind::ScriptApiVisitor* families = ScriptBind::GetScriptApiFamilies(count);
    for (uint32_t i = 0; i < count; ++i)
        families[i](sink);
    return sink;
}

} // namespace SoundScriptApiTestLocal

class SoundScriptApiTest : public SoundEngineTest {
protected:
    void SetUp() override
    {
        SoundEngineTest::SetUp();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override
    {
        DestroyScriptHost();
        SoundEngineTest::TearDown();
    }
    static bool Run(const std::string& source)
    {
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "soundtest.nut");
        if (main.IsNull())
            return false;
        CScriptCall().BeginClosure(main).Finish();
        return true;
    }
    static ScriptObject Global(const char* name)
    {
        return ScriptObject(g_pScriptVM->m_RootTable).GetValueByName(name);
    }
    static bool GlobalBool(const char* name) { return ScriptObject(g_pScriptVM->m_RootTable).GetBoolByName(name); }
    void Sweep(float seconds)
    {
        engine->m_eventSystem->AdvanceManualClock(seconds);
        engine->Update(seconds, Vec4{1.0f, 0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 0.0f});
    }
};

TEST_F(SoundScriptApiTest, RowsFollowTheCheckData)
{
    using namespace SoundScriptApiTestLocal;
    for (const char* name : {"CAudioVolume", "CSoundInstance", "CSoundEngine"}) {
        const CSoundRowSink sink = VisitRows(name);
        const std::vector<std::string> want = ExpectedRows(name);
        ASSERT_FALSE(want.empty()) << name;
        if (sink.complete) {
            EXPECT_EQ(sink.rows, want) << name;
            continue;
        }
        size_t at = 0;
        for (const std::string& row : sink.rows) {
            while (at < want.size() && want[at] != row)
                ++at;
            EXPECT_LT(at, want.size()) << name << ": " << row;
            ++at;
        }
    }
    EXPECT_TRUE(VisitRows("CSoundInstance").complete);
    EXPECT_TRUE(VisitRows("CSoundEngine").complete);
    EXPECT_TRUE(VisitRows("CAudioVolume").complete);
}

TEST_F(SoundScriptApiTest, InitValuesOwnTheirInstanceAndFreedInstancesReadNull)
{
    Start();
    engine->m_eventSystem->UseManualClock();
    const uint32_t before = engine->m_instances.Count();
    ASSERT_TRUE(Run("g_owned <- CSoundInstance.Init(\"global/menu/sub/click\", 1, 2, 3);"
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
    EXPECT_FLOAT_EQ(owned->position.y, 2.0f);

    // The frame's sweep frees the finished fire-and-forget sound: its script value reads null and frees nothing.
    for (int frame = 0; frame < 10 && engine->m_instances.Count() > before + 1; ++frame)
        Sweep(0.05f);
    ASSERT_EQ(engine->m_instances.Count(), before + 1);
    ASSERT_TRUE(Run("g_forgotNull <- CSoundInstance.IsNull(g_forgot); g_forgot = null;"));
    EXPECT_TRUE(GlobalBool("g_forgotNull"));
    EXPECT_EQ(engine->m_instances.Count(), before + 1);

    // Dropping the owning value frees the instance; dropping a deleted one frees nothing twice.
    ASSERT_TRUE(Run("g_owned = null; g_deleted = null;"));
    EXPECT_EQ(engine->m_instances.Count(), before);
}

TEST_F(SoundScriptApiTest, AnOwnedValueOutlivingTheEngineReleasesNothing)
{
    Start();
    ASSERT_TRUE(Run("g_owned <- CSoundInstance.Init(\"global/menu/sub/click\", 0, 0, 0);"));
    ASSERT_EQ(engine->m_instances.Count(), 1u);
    g_soundEngine = nullptr;
    engine.reset();  // shutdown frees the instance
    ASSERT_TRUE(Run("g_null <- CSoundInstance.IsNull(g_owned); g_owned = null;"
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
