// The script classes CAnimatix and CAnimatixObject: their rows against the API check data, scripts calling
// them on a playing scene, and the counted references script values hold.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AnimatixSceneFixture.h"
#include "animatix/AnimatixScriptApi.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassTable.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCString.h"

namespace AnimatixScriptApiTestLocal {

// The member lines "kind name signature notes" of one class in the check data.
std::vector<std::string> AixExpectedRows(const std::string& className) {
    std::vector<std::string> rows;
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../script_bind/data/api-members.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) f.push_back(field);
        if (f.size() >= 4 && f[0] == className) rows.push_back(f[1] + " " + f[2] + " " + f[3] + " " + (f.size() > 4 ? f[4] : ""));
    }
    return rows;
}

// Collects one class's rows in the check data's words.
class CAixRowSink : public ScriptBind::IScriptApiSink {
public:
    explicit CAixRowSink(std::string name) : className(std::move(name)) {}
    void AddRow(uintptr_t, const char* name, const ScriptBind::ScriptApiRow& row) override {
        using ScriptBind::EScriptMemberKind;
        if (className != name) return;
        std::string kind = row.kind == EScriptMemberKind::Method   ? "method"
                           : row.kind == EScriptMemberKind::Static ? "static"
                           : row.kind == EScriptMemberKind::Var    ? "var"
                                                                   : "other";
        std::string signature;
        if (row.kind == EScriptMemberKind::Var) {
            signature = row.varType == ScriptBind::EScriptVarType::Bool ? "bool" : "?";
        } else if (row.describe) {
            ScriptBind::CSignatureText text;
            row.describe(text);
            signature = text.text;
        }
        std::string notes;
        for (uint32_t argument = 1; argument <= 16; ++argument)
            if (row.flags & ScriptBind::ApiNullOk(argument))
                notes += (notes.empty() ? "" : ",") + std::string("nullok=") + std::to_string(argument);
        rows.push_back(kind + " " + row.name + " " + signature + " " + notes);
    }
    void MarkComplete(uintptr_t tag) override {
        const ScriptBind::ScriptClassInfo* info = ScriptBind::FindScriptClass(uint32_t(tag));
        complete = complete || (info && className == info->name);
    }
    std::string className;
    std::vector<std::string> rows;
    bool complete = false;
};

}  // namespace AnimatixScriptApiTestLocal

class AnimatixScriptApiTest : public AnimatixSceneFixture {
protected:
    void SetUp() override {
        AnimatixSceneFixture::SetUp();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        DestroyScriptHost();
        AnimatixSceneFixture::TearDown();
    }
    static bool Run(const std::string& source) {
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "aixtest.nut");
        if (main.IsNull()) return false;
        CScriptCall().BeginClosure(main).Finish();
        return true;
    }
    static ScriptObject Root() { return ScriptObject(g_pScriptVM->m_RootTable); }
};

TEST_F(AnimatixScriptApiTest, RowsFollowTheCheckData) {
    using namespace AnimatixScriptApiTestLocal;
    for (const char* name : {"CAnimatix", "CAnimatixObject"}) {
        CAixRowSink sink(name);
        uint32_t count = 0;
        const ScriptBind::ScriptApiVisitor* families = ScriptBind::GetScriptApiFamilies(count);
        for (uint32_t i = 0; i < count; ++i) families[i](sink);
        EXPECT_TRUE(sink.complete) << name;
        EXPECT_EQ(sink.rows, AixExpectedRows(name)) << name;
    }
}

TEST_F(AnimatixScriptApiTest, ScriptsDriveAPlayingScene) {
    AnimatixObjectPtr root = Read(
        "<animatix id=\"r\" timeline_length=\"4\">"
        "<object id=\"c\" timeline_length=\"2\"><object id=\"g\" timeline_length=\"1\" /></object>"
        "</animatix>");
    const int32_t handle = Play(root);
    GetAnimatixManager().Update(0.5f, 0.5f);
    CAnimatixObject* c = root->FindItem("c");
    ASSERT_NE(c, nullptr);

    ASSERT_TRUE(Run("local h = " + std::to_string(handle) + ";"
                    "local r = CAnimatixObject.GetById(h);"
                    "local c = r.FindItem(\"c\");"
                    "c.SetVisible(false); g_hidden <- c.visible; c.visible = true; g_shown <- c.IsVisible();"
                    "c.SetSize(3.0, 4.0); g_sizeY <- c.SizeY();"
                    "c.SetRotation(3.14159265);"
                    "g_parent <- c.FindItem(\"g\").GetParentName(1);"
                    "g_same <- c.FindItem(\"g\").GetParent(0).GetParentName(0);"
                    "g_missing <- CAnimatixObject.IsNull(r.FindItem(\"zz\"));"
                    "g_noRoot <- CAnimatixObject.IsNull(CAnimatixObject.GetById(h + 100));"
                    "g_alpha <- CAnimatix.SetAlpha(h, 0.5);"
                    "g_badStart <- CAnimatix.Start(\"no_such_scene\", 0.0);"));
    EXPECT_FALSE(Root().GetBoolByName("g_hidden"));
    EXPECT_TRUE(Root().GetBoolByName("g_shown"));
    EXPECT_TRUE(c->visible);
    EXPECT_FLOAT_EQ(Root().GetFloatByName("g_sizeY"), 4.0f);
    ASSERT_TRUE(c->curves[AIX_CHANNEL_ROTATION]);
    EXPECT_NEAR(c->curves[AIX_CHANNEL_ROTATION]->nodes[0].value.y, 0.5f, 1e-6f);
    EXPECT_STREQ(Root().GetValueByName("g_parent").String()->Text(), "r");
    EXPECT_STREQ(Root().GetValueByName("g_same").String()->Text(), "r");
    EXPECT_TRUE(Root().GetBoolByName("g_missing"));
    EXPECT_TRUE(Root().GetBoolByName("g_noRoot"));
    EXPECT_TRUE(Root().GetBoolByName("g_alpha"));
    EXPECT_EQ(Root().GetValueByName("g_badStart").Integer(), -1);

    // Stopping clears the tree; a second stop finds no scene.
    ASSERT_TRUE(Run("local h = " + std::to_string(handle) + ";"
                    "g_stopped <- CAnimatix.Stop(h); g_stoppedAgain <- CAnimatix.Stop(h);"));
    EXPECT_TRUE(Root().GetBoolByName("g_stopped"));
    EXPECT_FALSE(Root().GetBoolByName("g_stoppedAgain"));
}

TEST_F(AnimatixScriptApiTest, ScriptValuesHoldACountedReference) {
    AnimatixObjectPtr root = Read("<animatix id=\"r\"><object id=\"c\" /></animatix>");
    CAnimatixObject* c = root->FindItem("c");
    ASSERT_NE(c, nullptr);
    const int32_t handle = Play(root);
    const int32_t before = c->refCount;

    // A script holds the child and its curve: one reference each, kept after the tree lets go of the child.
    ASSERT_TRUE(Run("g_child <- CAnimatixObject.GetById(" + std::to_string(handle) + ").FindItem(\"c\");"
                    "g_curve <- g_child.GetAlphaCurve();"));
    EXPECT_EQ(c->refCount, before + 1);
    AnimatixObjectPtr probe(c);  // keeps the count readable after the script lets go
    ASSERT_TRUE(root->RemoveChild(c));
    const int32_t detached = c->refCount;
    ASSERT_TRUE(Run("g_child.SetDeltaLength(7.0); g_childNull <- CAnimatixObject.IsNull(g_child);"));
    EXPECT_FALSE(Root().GetBoolByName("g_childNull"));
    EXPECT_FLOAT_EQ(c->timelineLengthBase, 7.0f);

    // Letting go of the script values gives the reference back.
    ASSERT_TRUE(Run("g_child = null; g_curve = null;"));
    EXPECT_EQ(c->refCount, detached - 1);
}
