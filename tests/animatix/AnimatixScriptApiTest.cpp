// The script classes CAnimatix, CAnimatixObject and CCurve2D: their rows against the API check data, scripts calling
// them on a playing scene, and the counted references script values hold.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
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

// Short scripts run against scenes playing in the Animatix manager, and each outcome is checked
// from two sides: the values a script leaves in the root table and the C++ objects it changed.
// Results leave a script through `<-` slots, because its locals end with the run, and scene
// handles enter it as numbers written into its source. The scene fixture comes up before the
// script system and goes down after the script host, so the order in SetUp and TearDown matters.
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
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "aixtest.nut"); }
    static ScriptObject Root() { return ScriptObject(g_pScriptVM->m_RootTable); }
};

TEST_F(AnimatixScriptApiTest, RowsFollowTheCheckData) {
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    // One collected set of rows serves all three classes; a further script class is covered only
    // once its name is added here.
    for (const char* name : {"CAnimatix", "CAnimatixObject", "CCurve2D"})
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
}

TEST_F(AnimatixScriptApiTest, ScriptsDriveAPlayingScene) {
    // Three levels, r over c over g, so that a parent lookup from g has two different answers.
    AnimatixObjectPtr root = Read(
        "<animatix id=\"r\" timeline_length=\"4\">"
        "<object id=\"c\" timeline_length=\"2\"><object id=\"g\" timeline_length=\"1\" /></object>"
        "</animatix>");
    const int32_t handle = Play(root);
    GetAnimatixManager().Update(0.5f, 0.5f);
    CAnimatixObject* c = root->FindItem("c");
    ASSERT_NE(c, nullptr);

    // Visibility is written by method and read as a property, then the other way round, so both
    // routes must reach the same flag. The handle h + 100 belongs to no scene here.
    ASSERT_TRUE(Run("local h = " + std::to_string(handle) +
                    ";"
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
    // The script passes an angle in radians and the curve keeps turns: 3.14159265 is half a turn,
    // so the first node holds 0.5 in y.
    EXPECT_NEAR(c->curves[AIX_CHANNEL_ROTATION]->nodes[0].value.y, 0.5f, 1e-6f);
    // Parent levels count from 0 at the direct parent: for g, level 0 is c and level 1 is r.
    EXPECT_STREQ(Root().GetValueByName("g_parent").String()->Text(), "r");
    EXPECT_STREQ(Root().GetValueByName("g_same").String()->Text(), "r");
    EXPECT_TRUE(Root().GetBoolByName("g_missing"));
    EXPECT_TRUE(Root().GetBoolByName("g_noRoot"));
    EXPECT_TRUE(Root().GetBoolByName("g_alpha"));
    // A failed start reports -1 instead of raising a script error, so the script still runs to its
    // end.
    EXPECT_EQ(Root().GetValueByName("g_badStart").Integer(), -1);

    // Stopping clears the tree; a second stop finds no scene.
    ASSERT_TRUE(Run("local h = " + std::to_string(handle) +
                    ";"
                    "g_stopped <- CAnimatix.Stop(h); g_stoppedAgain <- CAnimatix.Stop(h);"));
    EXPECT_TRUE(Root().GetBoolByName("g_stopped"));
    EXPECT_FALSE(Root().GetBoolByName("g_stoppedAgain"));
}

TEST_F(AnimatixScriptApiTest, ScriptValuesHoldACountedReference) {
    AnimatixObjectPtr root = Read("<animatix id=\"r\"><object id=\"c\" /></animatix>");
    CAnimatixObject* c = root->FindItem("c");
    ASSERT_NE(c, nullptr);
    const int32_t handle = Play(root);
    // Counts are compared as differences from this value, so the test doesn't depend on how many
    // references the tree holds. The raw pointer c adds none.
    const int32_t before = c->refCount;

    // A script holds the child and its curve: one reference each, kept after the tree lets go of the child.
    ASSERT_TRUE(Run("g_child <- CAnimatixObject.GetById(" + std::to_string(handle) +
                    ").FindItem(\"c\");"
                    "g_curve <- g_child.GetAlphaCurve();"));
    // Only g_child counts here: g_curve refers to the curve, which has its own count.
    EXPECT_EQ(c->refCount, before + 1);
    AnimatixObjectPtr probe(c);  // keeps the count readable after the script lets go
    ASSERT_TRUE(root->RemoveChild(c));
    // Taken after both the probe was added and the tree let go, so the next difference is the
    // script's reference alone.
    const int32_t detached = c->refCount;
    ASSERT_TRUE(Run("g_child.SetDeltaLength(7.0); g_childNull <- CAnimatixObject.IsNull(g_child);"));
    EXPECT_FALSE(Root().GetBoolByName("g_childNull"));
    EXPECT_FLOAT_EQ(c->timelineLengthBase, 7.0f);

    // Letting go of the script values gives the reference back.
    ASSERT_TRUE(Run("g_child = null; g_curve = null;"));
    EXPECT_EQ(c->refCount, detached - 1);
}

TEST_F(AnimatixScriptApiTest, ScriptsEditAnObjectsCurveAndKeepItAfterTheObjectDropsIt) {
    AnimatixObjectPtr root =
        Read("<animatix id=\"r\" timeline_length=\"4\"><object id=\"c\" timeline_length=\"2\" /></animatix>");
    CAnimatixObject* c = root->FindItem("c");
    ASSERT_NE(c, nullptr);
    const int32_t handle = Play(root);
    // Each call runs a script and then one 0.25 update, as playInfo is read only after the scene
    // has ticked. The four calls add up to 1.0, within the child's length of 2.
    auto alphaAfter = [&](const std::string& source) {
        EXPECT_TRUE(Run(source)) << source;
        GetAnimatixManager().Update(0.25f, 0.25f);
        return c->playInfo.alpha;
    };
    // Both nodes hold 0.25, so the expected alpha doesn't depend on the scene's time or on how
    // values between nodes are found.
    EXPECT_NEAR(alphaAfter("g_curve <- CAnimatixObject.GetById(" + std::to_string(handle) +
                           ").FindItem(\"c\").GetAlphaCurve();"
                           "g_curve.AddNode(0.0, 0.25, false); g_curve.AddNode(1.0, 0.25, true);"),
                0.25f, 1e-4f);
    // A raw pointer: once the object drops its curve, it stays valid only through the script's
    // g_curve.
    CCurve2D* curve = c->curves[AIX_CHANNEL_ALPHA].Get();
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->nodes.Count(), 2u);
    EXPECT_FALSE(curve->nodes[0].brk);
    EXPECT_TRUE(curve->nodes[1].brk);
    // An empty curve leaves the alpha alone.
    EXPECT_NEAR(alphaAfter("g_curve.Clear();"), 1.0f, 1e-4f);
    EXPECT_NEAR(alphaAfter("g_curve.AddNode(0.0, 0.5, false);"), 0.5f, 1e-4f);

    // The object lets go of its curve; the script's value still holds it and edits it.
    const int32_t held = curve->refCount;
    c->curves[AIX_CHANNEL_ALPHA] = nullptr;
    EXPECT_EQ(curve->refCount, held - 1);
    ASSERT_TRUE(Run("g_curve.AddNode(1.0, 0.75, false);"));
    EXPECT_EQ(curve->nodes.Count(), 2u);
    // The empty script just ticks the scene. The detached curve still has nodes of 0.5 and 0.75,
    // yet alpha returns to 1.
    EXPECT_NEAR(alphaAfter(""), 1.0f, 1e-4f) << "the object has no alpha curve now";
    // Don't read curve below this line, as the script's reference may have been its last.
    ASSERT_TRUE(Run("g_curve.Clear(); g_curve = null;"));
}
