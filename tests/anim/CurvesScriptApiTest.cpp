// The script classes CCurvesManager and QIKBlockersManager: their rows against the API check data and scripts
// calling every row.
#include <gtest/gtest.h>

#include <string>

#include "../script_bind/ScriptApiTestSupport.h"
#include "anim/CurvesScriptApi.h"
#include "anim/IKBlockers.h"
#include "anim/IKBlockersScriptApi.h"
#include "console/CVarTable.h"

namespace CurvesScriptApiTestLocal {

using ScriptApiTestSupport::Root;

// Position 0.5 on this line gives 2, the value by which the tests recognise a curve that was
// really found.
const char* const kLine = "<curve><node position=\"(0,0)\"/><node position=\"(1,4)\"/></curve>";
// A colour text with an alpha curve alone is enough to load. It also serves as a valid text of the
// wrong kind for CreateCurve2D.
const char* const kColour = "<curve_color><curve id=\"alpha\"><node position=\"(0,1)\"/></curve></curve_color>";

// Gives each test a new script machine and empty global tables. Scripts run through Run; values
// come back through Eval, or as text through the script global _text. Int and Float suit plain
// numbers, Quat and Vec format whole objects.
class ScriptRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both tables are globals that outlive a test, so they are emptied here and again in
        // TearDown. The id counter of the curves is not set back by this, which is why the tests
        // work with returned ids and GetNextId() instead of fixed numbers.
        GetCurvesManager().ClearAllCurves();
        g_ikBlockers.Clear();
        ScriptSystemStartup();
        // A fatal failure here makes gtest skip the test body, so no test runs scripts without a
        // machine.
        ASSERT_NE(g_pScriptVM, nullptr);
        // Curve texts reach the scripts as globals: no quoting inside script text.
        ScriptObject text;
        ScriptObject::FromString(kLine, text);
        Root().SetObjectByName("kLine", text);
        ScriptObject::FromString(kColour, text);
        Root().SetObjectByName("kColour", text);
    }
    void TearDown() override {
        DestroyScriptHost();
        GetCurvesManager().ClearAllCurves();
        g_ikBlockers.Clear();
    }
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "curves_test.nut"); }
    static ScriptObject Eval(const std::string& expression) {
        return ScriptApiTestSupport::Eval(expression, "curves_test.nut");
    }
    static int32_t Int(const std::string& expression) { return Eval(expression).Integer(); }
    static float Float(const std::string& expression) { return Eval(expression).Float(); }
    // "W X Y Z" of a CPPQuat expression, or "X Y Z" of a CPPVec one, rounded to 4 places.
    static std::string Quat(const std::string& expression) {
        // The expression is evaluated once into a local, so a call inside it runs one time and not
        // four. Four decimals hide float noise: 0.70710677 prints as 0.7071.
        return Text("local q = " + expression + "; return format(\"%.4f %.4f %.4f %.4f\", q.W, q.X, q.Y, q.Z)");
    }
    static std::string Vec(const std::string& expression) {
        return Text("local v = " + expression + "; return format(\"%.4f %.4f %.4f\", v.X, v.Y, v.Z)");
    }
    // Wraps the body in a function that is called at once, so its locals stay out of the root
    // table and the body can use return. The result is put in the root slot _text, created or
    // overwritten by <-, and read from there. A result that is not a string becomes a marker text,
    // so the comparison in the test fails with a readable message.
    static std::string Text(const std::string& body) {
        EXPECT_TRUE(Run("_text <- (function() { " + body + " })()")) << body;
        const ScriptObject value = Root().GetValueByName("_text");
        return value.IsString() ? value.String()->Text() : std::string("<not a string>");
    }
    // The script error of a call, "<none>" when it succeeds.
    static std::string ErrorOf(const std::string& call) {
        // The return inside catch leaves the wrapping function with the error text. The last
        // return is reached when the call threw nothing. An error that is not a string gets its
        // own marker and so cannot pass for success.
        return Text("try { " + call +
                    "; } catch (e) { return typeof e == \"string\" ? e : \"<not a string>\" } "
                    "return \"<none>\"");
    }
};

TEST_F(ScriptRowsTest, RowsFollowTheCheckData) {
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const char* name : {"CCurvesManager", "QIKBlockersManager"})
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
}

TEST_F(ScriptRowsTest, CurveTextsAreSharedAndFailedTextsTakeNoId) {
    CCurvesManager& m = GetCurvesManager();
    const int32_t a = Int("CCurvesManager.CreateCurve2D(kLine)");
    const int32_t b = Int("CCurvesManager.CreateCurve2D(kLine)");
    EXPECT_NE(a, b);
    ASSERT_TRUE(m.GetCurve(a));
    // Two ids, one object: the second call found the text in the cache.
    EXPECT_EQ(m.GetCurve(a).Get(), m.GetCurve(b).Get());
    EXPECT_FLOAT_EQ(Float("CCurvesManager.GetValue2D(" + std::to_string(a) + ", 0.5)"), 2.0f);

    const int32_t colour = Int("CCurvesManager.CreateCurveColor(kColour)");
    EXPECT_GE(colour, 0);
    // The cached text still takes a new id for each call. Nothing else creates a curve in between,
    // so the second id follows directly.
    EXPECT_EQ(Int("CCurvesManager.CreateCurveColor(kColour)"), colour + 1);
    const int32_t next = m.GetNextId();
    // The empty text, a text that is no curve and a text cached as the other kind.
    for (const char* text : {"\"\"", "\"<node/>\"", "\"junk\"", "kColour"})
        EXPECT_EQ(Int(std::string("CCurvesManager.CreateCurve2D(") + text + ")"), -1) << text;
    // These entries are pieces of script source: the quoted ones are string literals, while kLine
    // without quotes names the global set in SetUp. It is already cached as a 2D curve and so
    // cannot become a colour curve.
    for (const char* text : {"\"\"", "\"<node/>\"", "\"junk\"", "kLine"})
        EXPECT_EQ(Int(std::string("CCurvesManager.CreateCurveColor(") + text + ")"), -1) << text;
    EXPECT_EQ(m.GetNextId(), next);
    // The two entries are kLine and kColour. Neither the repeated creations nor the eight failed
    // ones added another.
    EXPECT_EQ(m.GetTextCount(), 2u);
    // A colour curve is not a 2D curve.
    EXPECT_EQ(Float("CCurvesManager.GetValue2D(" + std::to_string(colour) + ", 0.5)"), 0.0f);
}

TEST_F(ScriptRowsTest, CurvesBuiltNodeByNode) {
    CCurvesManager& m = GetCurvesManager();
    const int32_t line = Int("CCurvesManager.CreateCurve3D(-1)");
    ASSERT_TRUE(m.GetCurve3D(line));
    // A size of -1 selects the default from the console variable a_curve_default_size, so the test
    // reads the variable instead of a fixed number. A size such as 100 below is taken as given.
    EXPECT_EQ(m.GetCurve3D(line)->sampleCount, int32_t(a_curve_default_size.intValue));
    EXPECT_EQ(m.GetCurve3D(Int("CCurvesManager.CreateCurve3D(100)"))->sampleCount, 100);
    const std::string id = std::to_string(line);
    ASSERT_TRUE(Run("CCurvesManager.AddNode3D(" + id +
                    ", 0.0, 0.0, 0.0, -1.0);"
                    "CCurvesManager.AddNode3D(" +
                    id +
                    ", 1.0, 0.0, 0.0, -1.0);"
                    "CCurvesManager.AddNode3D(" +
                    id +
                    ", 2.0, 0.0, 0.0, -1.0);"
                    "CCurvesManager.MakeCurve3DSmooth(" +
                    id + ", 1.0, false);"));
    // Smoothing marks the middle node as a bezier node, which shows that the script call reached
    // this curve.
    EXPECT_TRUE(m.GetCurve3D(line)->nodes[1].bezier);
    EXPECT_EQ(Vec("CCurvesManager.GetValue3D(" + id + ", 1.0)"), "2.0000 0.0000 0.0000");
    // The first six characters hold X, so Y and Z are left out of the comparison. Half of the
    // length from x 0 to x 2 gives 1.0000.
    EXPECT_EQ(Vec("CCurvesManager.GetValue3D(" + id + ", 0.5)").substr(0, 6), "1.0000");
    // Looking along +X with +Z up.
    EXPECT_EQ(Quat("CCurvesManager.GetTangentOrientation(" + id + ", 0.5, 0.0, 0.0, 1.0)"),
              "0.7071 0.0000 0.0000 0.7071");

    const int32_t turn = Int("CCurvesManager.CreateCurveQuaternion(-1)");
    const std::string q = std::to_string(turn);
    ASSERT_TRUE(Run("CCurvesManager.AddNodeQuaternion(" + q + ", 0.5, 0.5, 0.5, 0.5);"));
    EXPECT_EQ(Quat("CCurvesManager.GetValueQuaternion(" + q + ", 0.3)"), "0.5000 0.5000 0.5000 0.5000");
    ASSERT_TRUE(Run("CCurvesManager.AddNodeQuaternionWithLengthPosition(" + q + ", 1.0, 0.0, 0.0, 0.0, 3.0);"));
    auto* stored = dynamic_cast<CCurveQuaternion*>(m.GetCurve(turn).Get());
    ASSERT_NE(stored, nullptr);
    // The count must hold before nodes[1] is read below; a fatal check stops the test here if the
    // second node did not arrive.
    ASSERT_EQ(stored->nodes.Count(), 2u);
    EXPECT_EQ(stored->nodes[1].positionTime, 3.0f);
    EXPECT_EQ(stored->nodes[1].value.w, 1.0f);  // stored x, y, z, w
    EXPECT_EQ(stored->nodes[1].value.x, 0.0f);
}

TEST_F(ScriptRowsTest, UnknownIdsAndOtherKindsAnswerNeutrallyAndChangeNothing) {
    CCurvesManager& m = GetCurvesManager();
    const int32_t line = Int("CCurvesManager.CreateCurve3D(-1)");
    const int32_t turn = Int("CCurvesManager.CreateCurveQuaternion(-1)");
    const int32_t flat = Int("CCurvesManager.CreateCurve2D(kLine)");
    // Each id is unknown to the rows of the other kinds; 999 to all.
    struct Case {
        int32_t id;
        bool is2D, is3D, isQuat;
    } cases[] = {
        {999, false, false, false}, {line, false, true, false}, {turn, false, false, true}, {flat, true, false, false}};
    for (const Case& c : cases) {
        const std::string id = std::to_string(c.id);
        // The same five calls go to each id. The 3D curve takes the first three, the quaternion
        // curve the last two, the 2D curve and 999 none. Run must still succeed, because an id
        // that does not fit is ignored and raises no script error.
        ASSERT_TRUE(Run("CCurvesManager.AddNode3D(" + id +
                        ", 1.0, 2.0, 3.0, -1.0);"
                        "CCurvesManager.AddNode3D(" +
                        id +
                        ", 4.0, 5.0, 6.0, -1.0);"
                        "CCurvesManager.MakeCurve3DSmooth(" +
                        id +
                        ", 1.0, true);"
                        "CCurvesManager.AddNodeQuaternion(" +
                        id +
                        ", 0.0, 1.0, 0.0, 0.0);"
                        "CCurvesManager.AddNodeQuaternionWithLengthPosition(" +
                        id + ", 0.0, 0.0, 1.0, 0.0, 2.0);"))
            << id;
        // The matching kind is left out, since its curve has real values to return. The three
        // other ids must give the neutral value: zero for numbers and vectors, (1, 0, 0, 0) for
        // rotations.
        if (!c.is2D) {
            EXPECT_EQ(Float("CCurvesManager.GetValue2D(" + id + ", 0.5)"), 0.0f) << id;
        }
        if (!c.is3D) {
            EXPECT_EQ(Vec("CCurvesManager.GetValue3D(" + id + ", 0.5)"), "0.0000 0.0000 0.0000") << id;
            EXPECT_EQ(Quat("CCurvesManager.GetTangentOrientation(" + id + ", 0.5, 0.0, 0.0, 1.0)"),
                      "1.0000 0.0000 0.0000 0.0000")
                << id;
        }
        if (!c.isQuat) {
            EXPECT_EQ(Quat("CCurvesManager.GetValueQuaternion(" + id + ", 0.5)"), "1.0000 0.0000 0.0000 0.0000") << id;
        }
    }
    // The calls above must not have created a curve under the unknown id.
    EXPECT_FALSE(m.GetCurve(999));
    // The line got its two nodes from AddNode3D and the turn its two from the quaternion calls.
    // The flat curve still has the two from its text.
    EXPECT_EQ(m.GetCurve3D(line)->nodes.Count(), 2u);
    EXPECT_EQ(dynamic_cast<CCurveQuaternion*>(m.GetCurve(turn).Get())->nodes.Count(), 2u);
    EXPECT_EQ(dynamic_cast<CCurve2D*>(m.GetCurve(flat).Get())->nodes.Count(), 2u);
}

TEST_F(ScriptRowsTest, DeletedAndClearedIdsAreUnknownWhileHoldersKeepTheirCurves) {
    CCurvesManager& m = GetCurvesManager();
    const int32_t a = Int("CCurvesManager.CreateCurve2D(kLine)");
    const int32_t b = Int("CCurvesManager.CreateCurve2D(kLine)");
    // An engine object shares the text's curve as a path animator or an emitter does.
    Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe> holder = m.LoadCurve2D(String(kLine));
    ASSERT_TRUE(holder);
    ASSERT_TRUE(Run("CCurvesManager.DeleteCurve(" + std::to_string(a) + ")"));
    EXPECT_EQ(Float("CCurvesManager.GetValue2D(" + std::to_string(a) + ", 0.5)"), 0.0f);
    // Deleting a takes away one id, not the shared curve: b refers to the same object and still
    // gives 2.
    EXPECT_FLOAT_EQ(Float("CCurvesManager.GetValue2D(" + std::to_string(b) + ", 0.5)"), 2.0f);

    // Read before the clear, so that the last check can show that the counter did not go back.
    const int32_t next = m.GetNextId();
    ASSERT_TRUE(Run("CCurvesManager.ClearAllCurves()"));
    EXPECT_EQ(Float("CCurvesManager.GetValue2D(" + std::to_string(b) + ", 0.5)"), 0.0f);
    // The cache lets go of the text although holder still refers to its curve.
    EXPECT_EQ(m.GetTextCount(), 0u);
    EXPECT_FALSE(m.GetCurve(b));
    Vec2 out;
    // The holder's reference keeps the curve alive without id or cache entry, and it still
    // evaluates: y at 0.5 is 4 * 0.5 = 2.
    EXPECT_FLOAT_EQ(holder->Evaluate(out, 0.5f, Vec2{1, 1}).y, 2.0f);
    EXPECT_GE(Int("CCurvesManager.CreateCurve3D(-1)"), next);
}

TEST_F(ScriptRowsTest, BlockersFromScript) {
    // (w, x) = (h, h), scalar first: the rectangle stands in the XZ plane, its normal turned to +Y as engine
    // orientations turn it.
    ASSERT_TRUE(
        Run("local turn = CPPQuat(0.70710678, 0.70710678, 0.0, 0.0);"
            "QIKBlockersManager.AddBlocker(9, CPPVec(1.0, 2.0, 3.0), turn, 2.0, -6.0);"
            "QIKBlockersManager.AddBlocker(4, CPPVec(0.0, 0.0, 0.0), CPPQuat(), 1.0, 1.0);"
            "QIKBlockersManager.AddBlocker(9, CPPVec(7.0, 7.0, 7.0), CPPQuat(), 8.0, 8.0);"));
    // Three calls leave two blockers, since the second one with id 9 is refused.
    ASSERT_EQ(g_ikBlockers.Count(), 2u);
    // The table is sorted by id, so 4 comes before 9 although 9 was added first.
    EXPECT_EQ(g_ikBlockers[0].id, 4u);
    const CIKBlocker& b = g_ikBlockers[1];
    EXPECT_EQ(b.id, 9u);
    // The sizes are stored as halves without sign: 2 / 2 = 1 and |-6| / 2 = 3. Had the refused
    // call replaced the blocker, both would be 4.
    EXPECT_FLOAT_EQ(b.halfX, 1.0f);
    EXPECT_FLOAT_EQ(b.halfY, 3.0f);
    EXPECT_NEAR(b.normal.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b.normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(b.normal.z, 0.0f, 1e-6f);
    // A turn whose components all differ reaches the table as the engine-side call with (w, x, y, z) places it.
    ASSERT_TRUE(
        Run("QIKBlockersManager.AddBlocker(30, CPPVec(1.0, 2.0, 3.0), CPPQuat(0.5, 0.1, 0.7, 0.5), 2.0, 4.0);"));
    // The same placement without the script binding, as the reference. The rotation has unit
    // length: 0.25 + 0.01 + 0.49 + 0.25 = 1.
    QIKBlockersManager::AddBlocker(20, Vec3{1, 2, 3}, SIKOrientation{0.5f, 0.1f, 0.7f, 0.5f}, 2, 4);
    ASSERT_EQ(g_ikBlockers.Count(), 4u);
    // The ids are now 4, 9, 20 and 30 in sorted order, so the reference is at index 2 and the
    // scripted blocker at index 3.
    const CIKBlocker& same = g_ikBlockers[2];
    const CIKBlocker& scripted = g_ikBlockers[3];
    ASSERT_EQ(scripted.id, 30u);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ(scripted.worldToLocal[row][column], same.worldToLocal[row][column]) << row << column;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(scripted.bounds[i], same.bounds[i]) << i;

    // The second AddBlocker of 9 changed nothing, so one RemoveBlocker takes it; absent ids are ignored.
    ASSERT_TRUE(
        Run("QIKBlockersManager.RemoveBlocker(9); QIKBlockersManager.RemoveBlocker(12345);"
            "QIKBlockersManager.RemoveBlocker(-1);"));
    // Of the three ids removed, 9 alone was present. The others keep their order.
    ASSERT_EQ(g_ikBlockers.Count(), 3u);
    EXPECT_EQ(g_ikBlockers[0].id, 4u);
    EXPECT_EQ(g_ikBlockers[1].id, 20u);
    EXPECT_EQ(g_ikBlockers[2].id, 30u);
}

TEST_F(ScriptRowsTest, WrongArgumentsFailWithTheBindersTextAndCallNothing) {
    CCurvesManager& m = GetCurvesManager();
    // Read before the one valid creation, so that the final check can expect exactly one id more.
    const int32_t next = m.GetNextId();
    const int32_t line = Int("CCurvesManager.CreateCurve3D(-1)");
    const std::string id = std::to_string(line);
    // The error is the start of the expected message. The call with CPPQuat in place of CPPVec is
    // a special case: both are class instances, so it is the type tag that tells them apart and
    // not the basic script type.
    struct Case {
        std::string call, error;
    } cases[] = {
        {"CCurvesManager.CreateCurve3D(\"7\")", "wrong argument type, expected 'integer'"},
        {"CCurvesManager.CreateCurve2D(5)", "wrong argument type, expected 'string'"},
        {"CCurvesManager.CreateCurve2D()", "wrong number of parameters"},
        {"CCurvesManager.AddNode3D(\"" + id + "\", 1.0, 2.0, 3.0, -1.0)", "wrong argument type, expected 'integer'"},
        {"CCurvesManager.AddNode3D(" + id + ", 1.0, 2.0, 3.0)", "wrong number of parameters"},
        {"CCurvesManager.DeleteCurve(\"" + id + "\")", "wrong argument type, expected 'integer'"},
        {"QIKBlockersManager.AddBlocker(\"1\", CPPVec(), CPPQuat(), 1.0, 1.0)",
         "wrong argument type, expected 'integer'"},
        {"QIKBlockersManager.AddBlocker(1, CPPQuat(), CPPQuat(), 1.0, 1.0)", "invalid type tag"},
        {"QIKBlockersManager.AddBlocker(1, CPPVec(), CPPQuat(), 1.0)", "wrong number of parameters"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call).substr(0, c.error.size()), c.error) << c.call;
    // The one id is that of line. The failing CreateCurve3D and CreateCurve2D calls took none.
    EXPECT_EQ(m.GetNextId(), next + 1);
    // DeleteCurve got the right id, but as a string, and must not have converted it and deleted
    // the curve.
    EXPECT_TRUE(m.GetCurve(line));
    // Both faulty AddNode3D calls named this curve, so a node here would mean that one was carried
    // out despite its error.
    EXPECT_TRUE(m.GetCurve3D(line)->nodes.Count() == 0);
    EXPECT_EQ(g_ikBlockers.Count(), 0u);
}

}  // namespace CurvesScriptApiTestLocal
