// The developer tools through scripts: QRender, Debug's drawing, tweaking and helpers, QVisualDebug, and the
// script tree window, with input through the forms manager.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "../ui/UIControlsTestSupport.h"
#include "app/DebugScriptApi.h"
#include "app/ScriptTreeWindow.h"
#include "app/ScriptValueTweaker.h"
#include "core/MemoryStats.h"
#include "core/RandomGenerator.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "platform/os/MessageBox.h"
#include "render/Renderer.h"
#include "render/scene/DebugDrawQueues.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlSimpleTree.h"
#include "ui/controls/UIControlTree.h"
#include "ui/controls/UIControlVector.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityOccluder.h"

namespace DebugScriptApiTestLocal {

using ScriptApiTestSupport::Root;
using EOp = CDraw2DRecorder::EOp;

// What the 3-D debug shapes were asked to draw, one line per call.
std::vector<std::string> g_shapes;
// Holds the sixteen floats of the latest spotlight, box or filled box. The next such call
// overwrites it and SetUp does not clear it, so it must be compared straight after the draw it
// belongs to.
std::vector<float> g_lastMatrix;

// %g drops trailing zeros and keeps six significant digits, so 10.0f becomes "10" and 9.6f becomes
// "9.6". The expected strings of the shape and vector checks are written in this form.
std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(v));
    return text;
}
// Padded to eight upper-case digits, so a colour with a zero alpha keeps its leading zeros in the
// recorded line.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", v);
    return text;
}
std::string Vec(Vec3 v) { return "(" + Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + ")"; }

// Builds a replacement for g_debugScriptDrawing. The lambdas capture nothing and append to the
// file's vectors, so the table can be copied and restored freely, and the order of g_shapes is the
// order of the calls. The arguments are written in the order the callback receives them, which is
// not the order the script passes them.
SDebugScriptDrawing Recorders() {
    SDebugScriptDrawing d;
    d.sphere = [](Vec3 c, uint32_t colour, float r) {
        g_shapes.push_back("sphere " + Vec(c) + " " + Hex(colour) + " " + Num(r));
    };
    // The circle gets its radius before its colour, the sphere the other way round. The recorded
    // lines keep that difference, so swapped arguments show up as a changed string.
    d.circle = [](Vec3 c, float r, uint32_t colour) {
        g_shapes.push_back("circle " + Vec(c) + " " + Num(r) + " " + Hex(colour));
    };
    d.controlZone = [](uint32_t colour, Vec3 c, float heading, float half, float inner, float outer, float middle) {
        g_shapes.push_back("zone " + Hex(colour) + " " + Vec(c) + " " + Num(heading) + " " + Num(half) + " " +
                           Num(inner) + " " + Num(outer) + " " + Num(middle));
    };
    d.spotlight = [](uint32_t outer, uint32_t inner, const float m[16], float innerRange, float outerRange,
                     float innerAngle, float outerAngle) {
        // Copies the floats instead of keeping the pointer, so a test can compare the matrix after
        // the draw call has returned.
        g_lastMatrix.assign(m, m + 16);
        g_shapes.push_back("spot " + Hex(outer) + " " + Hex(inner) + " " + Num(innerRange) + " " + Num(outerRange) +
                           " " + Num(innerAngle) + " " + Num(outerAngle));
    };
    d.box = [](const float m[16], uint32_t colour, const DebugBox& b) {
        g_lastMatrix.assign(m, m + 16);
        g_shapes.push_back("box " + Hex(colour) + " " + Vec(b.min) + " " + Vec(b.max));
    };
    d.filledBox = [](const float m[16], uint32_t colour, const DebugBox& b) {
        g_lastMatrix.assign(m, m + 16);
        g_shapes.push_back("filled " + Hex(colour) + " " + Vec(b.min) + " " + Vec(b.max));
    };
    d.text3D = [](const float p[3], uint32_t colour, const char* text, const float offset[2]) {
        g_shapes.push_back("text3d " + Vec({p[0], p[1], p[2]}) + " " + Hex(colour) + " " + text + " " + Num(offset[0]) +
                           "," + Num(offset[1]));
    };
    return d;
}

std::vector<std::string> g_boxes;
// A plain function, as SetMessageBoxRecorder is given its address. An error box with caption "C"
// and text "t" is recorded as "error C: t"; other icons all become "other ".
void RecordBox(iq::os::MessageBoxIcon icon, const char* caption, const char* text) {
    g_boxes.push_back(std::string(icon == iq::os::MessageBoxIcon::Error ? "error " : "other ") + caption + ": " + text);
}

// The script host over the control fixture's forms manager and recorder, a renderer without a device, and
// recorders for the 3-D shapes and message boxes.
class DebugScriptApiTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    // The globals are saved and replaced before ScriptSystemStartup, so scripts find the test's
    // renderer and recorders from their first call. The assertion comes last: when it fails, gtest
    // skips the test body but still runs TearDown, which by then has every saved value it puts
    // back.
    void SetUp() override {
        UIControlsFixture::SetUp();
        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        g_renderer = m_renderer.get();
        m_savedDrawing = g_debugScriptDrawing;
        g_debugScriptDrawing = Recorders();
        g_shapes.clear();
        g_boxes.clear();
        m_savedBoxes = iq::os::SetMessageBoxRecorder(&RecordBox);
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    // Undoes SetUp with the script host going first, while the renderer, the recorders and any
    // test world are still in place for whatever its script objects reach as they are released.
    void TearDown() override {
        DestroyScriptHost();
        iq::os::SetMessageBoxRecorder(m_savedBoxes);
        g_debugScriptDrawing = m_savedDrawing;
        g_renderer = m_savedRenderer;
        m_renderer.reset();
        // Only a test that called MakeWorld has a saved world to put back. The global is switched
        // over before the delete, so g_world does not point at a world that is being destroyed.
        if (m_world) {
            g_world = m_savedWorld;
            g_worldHierarchy = nullptr;
            delete m_world;
        }
        Frame();
        UIControlsFixture::TearDown();
    }
    // To be called at most once in a test: a second call would lose the first world and save it as
    // the one to restore. The hierarchy pointer refers to a member of the new world, so both
    // globals must change together.
    void MakeWorld() {
        m_world = new CWorld();
        m_savedWorld = g_world;
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
    }
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "debug_api_test.nut"); }
    // Passes the result through the root table: the script stores it in slot _r and the C++ side
    // reads it back by name. tofloat() lets integer and float results be compared alike. A failing
    // script is reported but does not stop the read, which may then return what an earlier
    // expression left in the slot.
    static float Float(const std::string& e) {
        EXPECT_TRUE(Run("::_r <- (" + e + ").tofloat()")) << e;
        return Root().GetFloatByName("_r");
    }
    static int32_t Int(const std::string& e) {
        EXPECT_TRUE(Run("::_r <- (" + e + ")")) << e;
        // The number travels as a float and is cut to an integer, so it is exact only up to
        // 16777216. That is ample for the counts, ids and small values read here.
        return int32_t(Root().GetFloatByName("_r"));
    }
    // The string value of a script expression, "?" when it is none.
    static std::string Text(const std::string& e) {
        EXPECT_TRUE(Run("::_r <- (" + e + ")")) << e;
        // GetString looks a slot up by a script object and not by a C string, so the name is first
        // made into a script string.
        ScriptObject key;
        ScriptObject::FromString("_r", key);
        const char* text = Root().GetString(key);
        return text ? text : "?";
    }
    static bool Bool(const std::string& e) {
        EXPECT_TRUE(Run("::_r <- (" + e + ")")) << e;
        return Root().GetBoolByName("_r");
    }
    // "x,y,z" of a CPPVec expression.
    static std::string VecOf(const std::string& e) {
        // Uses a slot of its own, _v, so a vector read leaves the last scalar in _r alone.
        EXPECT_TRUE(Run("::_v <- " + e)) << e;
        const Vec3 v = Root().GetValueByName("_v").GetVec3();
        return Num(v.x) + "," + Num(v.y) + "," + Num(v.z);
    }
    // Types the text into a control through the forms manager, then Enter.
    void TypeAndEnter(CUIItem& control, const char* text, bool clearFirst) {
        // OnKey and OnChar name no control, so the focus decides which one receives the text.
        control.Focus();
        CUIFormsManager& forms = GetUIFormsManager();
        if (clearFirst) {
            // Backspace removes what lies left of the cursor, so the cursor first goes to the end.
            // Twelve strokes cover the short numbers these tests edit; a longer text would keep
            // its first characters.
            forms.OnKey(145, true);                        // End
            for (int i = 0; i < 12; ++i) forms.OnChar(8);  // Backspace
        }
        for (const char* p = text; *p; ++p) forms.OnChar(*p);
        forms.OnChar(13);  // Enter
    }
    // A button's click through the keyboard; the click arrives with the next frames.
    void Press(CUIControlButton& button) {
        button.Focus();
        GetUIFormsManager().OnKey(13, true);
        Frame();
        Frame();
    }
    // Looked up on each use instead of being kept, because the tweaker does not exist until a
    // script first uses it and is gone again after ShutdownScripts.
    static CScriptValueTweaker* Tweaker() { return FindScriptValueTweaker(); }
    // The tree window whose window has the title.
    static CScriptTreeWindow* TreeWindow(const char* title) {
        // Goes from the window back to its owner: the tree window is the observer of the UI window
        // it made. The first window with the title decides, and the cast gives null when its
        // observer is of another class.
        for (TTreeIterator<CUIFormsManager::TWindowSet> it(GetUIFormsManager().windows); !it.IsEnd(); it.Advance()) {
            const Ptr<CUIWindow>& w = *it;
            if (w->title == String(title)) return dynamic_cast<CScriptTreeWindow*>(w->observer);
        }
        return nullptr;
    }

    // Owns the object g_renderer points at during a test, so the global is put back before this is
    // reset.
    std::unique_ptr<CRenderer> m_renderer;
    CRenderer* m_savedRenderer = nullptr;
    SDebugScriptDrawing m_savedDrawing;
    iq::os::MessageBoxPresenter m_savedBoxes = nullptr;
    // Owned, and null until MakeWorld; TearDown takes a non-null value as the sign that the world
    // globals need restoring.
    CWorld* m_world = nullptr;
    CWorld* m_savedWorld = nullptr;
};

TEST_F(DebugScriptApiTest, TheFourClassesAreComplete) {
    // The rows of the bound classes are gathered once, and each class is then checked against the
    // same collection.
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const char* name : {"QRender", "Debug", "QVisualDebug", "CScriptTreeWindow"}) {
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
    }
}

TEST_F(DebugScriptApiTest, ViewportSafeRegionAndOccluders) {
    m_renderer->viewportWidth = 1920;
    m_renderer->viewportHeight = 1080;
    EXPECT_EQ(Float("QRender.GetViewportWidth()"), 1920.0f);
    EXPECT_EQ(Float("QRender.GetViewportHeight()"), 1080.0f);
    // The top bit is set here. Read as a signed number the width would reach the script as
    // -2147483648, so the check pins down the unsigned conversion.
    m_renderer->viewportWidth = 0x80000000u;
    EXPECT_EQ(Float("QRender.GetViewportWidth()"), 2147483648.0f);
    // The safe region is worked out from the mode size by UpdateSafeRegion, not from the viewport,
    // whose width is still the huge value set above. At 1920 x 1080 the region is the whole
    // screen.
    m_renderer->modeWidth = 1920;
    m_renderer->modeHeight = 1080;
    m_renderer->UpdateSafeRegion();
    EXPECT_EQ(VecOf("CPPVec(QRender.GetSafeRegionX(), QRender.GetSafeRegionY(), QRender.GetSafeRegionW())"),
              "0,0,1920");
    EXPECT_EQ(Float("QRender.GetSafeRegionH()"), 1080.0f);

    EXPECT_FALSE(Bool("QRender.ActivateOccluder(\"door\", false)"));  // no world
    MakeWorld();
    // Two occluders share one name on purpose: a single ActivateOccluder call must switch both.
    for (const char* name : {"door", "door"}) {
        CEntityOccluder* occluder = CEntityOccluder::CreateOccluder();
        const int32_t convex = occluder->AddConvex();
        // One square convex for each occluder, which gives one face each, so the two of them count
        // as 2 below.
        for (Vec2 p : {Vec2{0, 0}, Vec2{2, 0}, Vec2{2, 2}, Vec2{0, 2}}) occluder->AddVertex(convex, p.x, p.y, 0, 0);
        occluder->Rebuild(name);
    }
    // Counts the faces whose active flag is set. It reads the tree anew on each call, so it can be
    // used before and after every switch.
    auto active = [&] {
        uint32_t n = 0;
        for (int32_t a : m_world->m_visibility.OccluderTree().faceActive) n += a != 0;
        return n;
    };
    ASSERT_EQ(active(), 2u);
    EXPECT_TRUE(Bool("QRender.ActivateOccluder(\"door\", false)"));
    EXPECT_EQ(active(), 0u);
    // An unknown name is reported as false, which lets a script tell a misspelt occluder from a
    // switched one.
    EXPECT_FALSE(Bool("QRender.ActivateOccluder(\"window\", true)"));
    EXPECT_TRUE(Bool("QRender.ActivateOccluder(\"door\", true)"));
    EXPECT_EQ(active(), 2u);
}

TEST_F(DebugScriptApiTest, FadeToBlackCoversTheViewportWithTheAmountsAlpha) {
    m_renderer->viewportWidth = 1920;
    m_renderer->viewportHeight = 1080;
    // The expected alphas fit a scale of 256 capped at 255: 0.99 * 256 = 253.44 gives 253 and 0.5
    // * 256 gives 128, where a scale of 255 would give 252.45 and 127.5. 0.995 already counts as
    // full black, 2.0 is capped, and -0.5 gives the same 128 as 0.5.
    const struct {
        const char* amount;
        uint32_t alpha;
    } cases[] = {{"1.0", 255}, {"0.995", 255}, {"0.99", 253}, {"2.0", 255}, {"-0.5", 128}, {"0.5", 128}, {"0.0", 0}};
    for (const auto& c : cases) {
        // Emptied for each amount, so the single rectangle asserted below belongs to this call.
        recorder.Clear();
        ASSERT_TRUE(Run(std::string("Debug.FadeToBlack(") + c.amount + ")"));
        const auto rects = recorder.CallsOf(EOp::Rect);
        ASSERT_EQ(rects.size(), 1u) << c.amount;
        // Alpha sits in the top byte and the colour below it is black, so an amount of 0.5 draws
        // 0x80000000.
        EXPECT_EQ(rects[0].colours[0], c.alpha << 24) << c.amount;
        EXPECT_EQ(rects[0].points[0].x, 0.0f);
        EXPECT_EQ(rects[0].points[0].y, 0.0f);
        EXPECT_EQ(rects[0].points[1].x, 1920.0f);
        EXPECT_EQ(rects[0].points[1].y, 1080.0f);
    }
}

TEST_F(DebugScriptApiTest, DrawingMembersPassTheirShapes) {
    recorder.Clear();
    // One script draws everything: the 2-D members end up in the fixture's recorder, the 3-D ones
    // in g_shapes. Debug.DrawLine, with its seven arguments, shows up in neither, so the recorder
    // must hold one line only, that of DrawLine2D.
    ASSERT_TRUE(
        Run("Debug.DrawRect2D(100, 100, 10, 10, 0x11223344);"
            "Debug.DrawLine2D(1, 2, 3, 4, 0xFF00FF00);"
            "Debug.PrintText2D(\"hello\", 5, 6, 0xFFFFFFFF);"
            "Debug.DrawLine(1, 2, 3, 4, 5, 6, 7);"
            "Debug.DrawSphere(1, 2, 3, 4, 0xFF0000FF);"
            "Debug.DrawCircle(1, 2, 3, 4, 0xFF00FF00);"
            "Debug.DrawControlZone(1, 2, 3, 0.5, 90, 1, 3, 2, 0xFFFFFFFF);"
            "Debug.DrawSpotlight(0xFF000000, 0, 0, 0, 1, 0, 0, 0, 10, 30, 60);"
            "Debug.PrintText3D(\"label\", 1, 2, 3, 0xFF102030);"));
    const auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(rects.size(), 1u);
    // Corners in any order: the drawer puts them in order.
    EXPECT_EQ(std::min(rects[0].points[0].x, rects[0].points[1].x), 10.0f);
    // The script gives (100,100) first and (10,10) second, so taking the smaller x and the larger
    // y keeps the check independent of which corner is stored first.
    EXPECT_EQ(std::max(rects[0].points[0].y, rects[0].points[1].y), 100.0f);
    EXPECT_EQ(rects[0].colours[0], 0x11223344u);
    const auto lines = recorder.CallsOf(EOp::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points[1].y, 4.0f);
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "hello");
    // The script passes only text, position and colour. Font, list and scale are chosen by
    // PrintText2D itself.
    EXPECT_EQ(texts[0].font, "generic");
    EXPECT_EQ(texts[0].list, 23u);
    EXPECT_EQ(texts[0].scale, 1.0f);
    // The two angle conversions use different factors, and each is pinned as it is: the zone's 90
    // degrees become about 1.5708, while the spotlight's 30 and 60 use 0.017444445 and become
    // about 0.52333 and 1.04667. The spotlight script passes one colour and one range, 10; the
    // inner colour and the inner range 9.6 are supplied on the C++ side.
    EXPECT_EQ(g_shapes,
              (std::vector<std::string>{
                  "sphere (1,2,3) FF0000FF 4",
                  "circle (1,2,3) 4 FF00FF00",
                  "zone FFFFFFFF (1,2,3) 0.5 " + Num(90.0f * 0.017453292f) + " 1 3 2",
                  "spot FF000000 FF7F33FF 9.6 10 " + Num(30.0f * 0.017444445f) + " " + Num(60.0f * 0.017444445f),
                  "text3d (1,2,3) FF102030 label 0,0",
              }));
    // The identity quaternion places the spotlight at its position unrotated.
    const std::vector<float> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(g_lastMatrix, identity);
}

TEST_F(DebugScriptApiTest, BoxesTakeTheUnnormalisedQuaternion) {
    // (w, x, y, z) = (0, 0, 0, 2): a half turn about z, scaled by the unnormalised length.
    ASSERT_TRUE(Run("Debug.DrawBox(0xFF00FF00, 5, 6, 7, 0, 0, 0, 2, 1, 2, 3)"));
    // The quaternion is used without being normalised: the first two diagonal terms are 1 - 2 *
    // 2^2 = -7, where a unit quaternion would give -1. The position lands in the last row,
    // elements 12 to 14. This must be compared before the next draw overwrites the matrix.
    EXPECT_EQ(g_lastMatrix, (std::vector<float>{-7, 0, 0, 0, 0, -7, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}));
    ASSERT_TRUE(Run("Debug.DrawFilledBox(0xFF00FF00, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1)"));
    // w = x = 1: 2(yz - wx) = -2 and 2(yz + wx) = 2, 1 - 2(x^2 + z^2) = -1.
    EXPECT_EQ(g_lastMatrix, (std::vector<float>{1, 0, 0, 0, 0, -1, -2, 0, 0, 2, -1, 0, 0, 0, 0, 1}));
    // The script passes half sizes, and the box spans them to both sides of its origin: 1, 2, 3
    // becomes (-1,-2,-3) to (1,2,3).
    EXPECT_EQ(g_shapes,
              (std::vector<std::string>{"box FF00FF00 (-1,-2,-3) (1,2,3)", "filled FF00FF00 (-1,-1,-1) (1,1,1)"}));
}

TEST_F(DebugScriptApiTest, ProjectionAndWalkablePoints) {
    EXPECT_EQ(VecOf("Debug.ProjectPointToScreen(1, 2, 3)"), "0,0,-1");  // no world
    m_renderer->viewportWidth = 1920;
    m_renderer->viewportHeight = 1080;
    MakeWorld();
    m_world->CreateDefaultCamera();
    // A projection whose w is -z: points at negative z lie in front of the camera.
    float* m = m_world->GetDefaultCamera()->m_viewProjection[CAMERA_EYE_CENTRE];
    // Points are multiplied as rows, so the -1 at the end of the third row makes w = -z.
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
    std::memcpy(m, projection, sizeof(projection));
    // z = 5 gives w = -5, a point behind the camera, and the answer is the same (0,0,-1) as
    // without a world.
    EXPECT_EQ(VecOf("Debug.ProjectPointToScreen(0, 0, 5)"), "0,0,-1");
    // z = -4 gives w = 4 and x = 2 / 4 = 0.5, which maps to (0.5 + 1) / 2 * 1920 = 1440; y = 0 is
    // the middle, 540. The third component is -1 for a visible point too, so it does not tell the
    // cases apart.
    EXPECT_EQ(VecOf("Debug.ProjectPointToScreen(2, 0, -4)"), "1440,540,-1");

    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    ASSERT_NE(mesh, nullptr);
    // The mesh belongs to the pathfinding manager and not to this test, so its graphs are dropped
    // both before use and at the end.
    mesh->DestroyGraphs();
    EXPECT_EQ(VecOf("Debug.WalkablePoint()"), "0,0,0");  // no graph
    const float radii[2] = {0.5f, 1.0f};
    ASSERT_TRUE(mesh->CreateGraphs(2, radii));
    EXPECT_EQ(VecOf("Debug.WalkablePoint()"), "0,0,0");  // the last graph has no node
    // WalkablePoint takes its point from the last graph, so the nodes go into index 1 while graph
    // 0 stays empty.
    PathLib::CNavGraph* last = mesh->GetGraph(1);
    ASSERT_TRUE(last->nodes.Reserve(4));
    // Node i stands at x = i, so the x of the returned point names the node that was picked.
    for (int i = 0; i < 4; ++i) ASSERT_NE(last->AddNode(Vec3{float(i), 10.0f, 0.0f}, 0), nullptr);
    // Seeding, drawing once and seeding again predicts the pick. This holds as long as
    // WalkablePoint makes RandomInt(0, 3) its first draw; another draw ahead of it would shift the
    // result.
    CRandomGenerator::Seed(7);
    const int32_t drawn = CRandomGenerator::RandomInt(0, 3);
    CRandomGenerator::Seed(7);
    EXPECT_EQ(VecOf("Debug.WalkablePoint()"), Num(float(drawn)) + ",10,0");
    mesh->DestroyGraphs();
}

TEST_F(DebugScriptApiTest, TweakedIntegersAreEditedInTheWindow) {
    // The callback logs each value it is given, so the tests below can check both the latest value
    // and the number of calls.
    ASSERT_TRUE(Run("calls <- []; function f(v) { calls.append(v); }"));
    // Reading an unknown name gives 0, and even this read creates the tweaker, as the next check
    // shows.
    EXPECT_EQ(Float("Debug.GetTweakFloat(\"nothing\")"), 0.0f);
    ASSERT_NE(Tweaker(), nullptr);
    EXPECT_FALSE(Tweaker()->GetWindow());  // made on first use, without a window

    ASSERT_TRUE(Run("Debug.TweakInt(\"speed\", 5, f)"));
    EXPECT_EQ(Int("Debug.GetTweakInt(\"speed\")"), 5);
    const Ptr<CUIWindow> window = Tweaker()->GetWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(std::string(window->title.c_str()), "Script tweakables");
    EXPECT_TRUE(window->visible);
    ASSERT_EQ(Tweaker()->GetValueCount(), 1u);
    Frame();
    // This reference is good only until the name is tweaked again, which replaces the control.
    CUIItem& control = *Tweaker()->GetValue(0).control;
    TypeAndEnter(control, "7", true);
    EXPECT_EQ(Int("calls.top()"), 7);
    EXPECT_EQ(Int("Debug.GetTweakInt(\"speed\")"), 7);
    // Every control event calls back, also with the same value.
    const int32_t before = Int("calls.len()");
    // Enter alone goes to the control that still has the focus from the typing above.
    GetUIFormsManager().OnChar(13);
    EXPECT_EQ(Int("calls.len()"), before + 1);
    EXPECT_EQ(Int("calls.top()"), 7);

    // A second tweak of the name replaces the value and its control.
    ASSERT_TRUE(Run("Debug.TweakInt(\"speed\", 5, f)"));
    EXPECT_EQ(Tweaker()->GetValueCount(), 1u);
    // The old control has left the container as well, otherwise there would be two children here.
    EXPECT_EQ(window->GetContainer()->children.Count(), 1u);
    // The new tweak's starting value wins over the 7 typed before.
    EXPECT_EQ(Int("Debug.GetTweakInt(\"speed\")"), 5);

    // The last value stopped hides the window; the next tweak shows it, and restores it when minimised.
    ASSERT_TRUE(Run("Debug.StopTweaking(\"speed\")"));
    EXPECT_FALSE(window->visible);
    EXPECT_EQ(Tweaker()->GetValueCount(), 0u);
    ASSERT_TRUE(Run("Debug.TweakFloat(\"gravity\", 9.5, f)"));
    EXPECT_TRUE(window->visible);
    window->SetMinimized(true);
    ASSERT_TRUE(Run("Debug.TweakFloatBoundings(\"drag\", 0.25, 0, 1, f)"));
    EXPECT_FALSE(window->minimized);
    // Hiding, showing and restoring all act on the same window; no second one is made.
    EXPECT_EQ(Tweaker()->GetWindow(), window);
    // Stopping an unknown name is ignored, so gravity and drag both stay.
    ASSERT_TRUE(Run("Debug.StopTweaking(\"unknown\")"));
    EXPECT_EQ(Tweaker()->GetValueCount(), 2u);
}

TEST_F(DebugScriptApiTest, VectorsAndReadsOfAnotherKind) {
    // A vector's callback gets three separate numbers and not one CPPVec, hence the three
    // parameters.
    ASSERT_TRUE(Run("got <- null; function g(x, y, z) { got = [x, y, z]; }"));
    ASSERT_TRUE(Run("Debug.TweakVecBoundings(\"v\", 1, 2, 3, 0, 10, g)"));
    EXPECT_EQ(VecOf("Debug.GetTweakVec(\"v\")"), "1,2,3");
    auto* vector = dynamic_cast<CUIControlVector*>(Tweaker()->GetValue(0).control.Get());
    ASSERT_NE(vector, nullptr);
    // The one pair of bounds in the call applies to x, y and z alike.
    for (const Ptr<CUIControlLineEdit>& component : vector->components) {
        EXPECT_EQ(component->minValue, 0.0f);
        EXPECT_EQ(component->maxValue, 10.0f);
    }
    Frame();
    TypeAndEnter(*vector->components[1], "4", true);
    // Only y was edited, yet the callback receives the whole vector, with x and z unchanged.
    EXPECT_EQ(VecOf("CPPVec(got[0], got[1], got[2])"), "1,4,3");
    EXPECT_EQ(VecOf("Debug.GetTweakVec(\"v\")"), "1,4,3");

    ASSERT_TRUE(Run(
        "Debug.TweakFloat(\"f\", -2.75, g); Debug.TweakInt(\"i\", 9, g); Debug.TweakIntBoundings(\"b\", 3, 0, 5, g)"));
    // The conversion cuts toward zero: -2.75 reads as -2, where rounding down would give -3.
    EXPECT_EQ(Int("Debug.GetTweakInt(\"f\")"), -2);
    // A vector read as a number gives its x; in the other direction, a number read as a vector
    // fills x and leaves y and z at 0.
    EXPECT_EQ(Int("Debug.GetTweakInt(\"v\")"), 1);
    EXPECT_EQ(Float("Debug.GetTweakFloat(\"i\")"), 9.0f);
    EXPECT_EQ(Float("Debug.GetTweakFloat(\"v\")"), 1.0f);
    EXPECT_EQ(VecOf("Debug.GetTweakVec(\"f\")"), "-2.75,0,0");
    EXPECT_EQ(VecOf("Debug.GetTweakVec(\"i\")"), "9,0,0");
    EXPECT_EQ(Int("Debug.GetTweakInt(\"b\")"), 3);
    EXPECT_EQ(VecOf("Debug.GetTweakVec(\"nothing\")"), "0,0,0");
    EXPECT_EQ(Int("Debug.GetTweakInt(\"nothing\")"), 0);
}

TEST_F(DebugScriptApiTest, TheTweakerLeavesItsControlsAtShutdown) {
    ASSERT_TRUE(Run("function f(v) {}; Debug.TweakInt(\"speed\", 5, f)"));
    // These references keep the control and the window alive through the shutdown, so their state
    // can be looked at afterwards.
    const Ptr<CUIControl> control = Tweaker()->GetValue(0).control;
    const Ptr<CUIWindow> window = Tweaker()->GetWindow();
    ShutdownScripts();
    EXPECT_EQ(Tweaker(), nullptr);
    // A tweaker left in this list would be called on the control's next event, after it has been
    // destroyed.
    EXPECT_TRUE(control->observers.IsEmpty());
    EXPECT_TRUE(window->closed);
}

TEST_F(DebugScriptApiTest, MessageBoxesWorldCheckTimerAndNoOps) {
    EXPECT_EQ(Float("Debug.TimerEnd()"), 0.0f);  // before any TimerStart
    // Of the three levels only -1 opens a box. The caption comes from the API and the script
    // supplies just the text.
    ASSERT_TRUE(Run("Debug.MsgBox(0, \"quiet\"); Debug.MsgBox(1, \"quiet\"); Debug.MsgBox(-1, \"broken\")"));
    EXPECT_EQ(g_boxes, std::vector<std::string>{"error Error occured!: broken"});
    EXPECT_TRUE(Bool("Debug.CheckWorldIsEmpty()"));
    MakeWorld();
    EXPECT_TRUE(Bool("Debug.CheckWorldIsEmpty()"));
    ASSERT_TRUE(Run("Debug.TimerStart()"));
    const float elapsed = Float("Debug.TimerEnd()");
    EXPECT_GE(elapsed, 0.0f);
    // A loose upper limit: it only rules out a time counted from some other starting point,
    // without depending on the speed of the machine.
    EXPECT_LT(elapsed, 60.0f);
    EXPECT_FALSE(Bool("Debug.IsDebuggerConnected()"));
    // These calls must accept their arguments and return without a script error. DebugBreak in
    // particular must not halt the test program.
    ASSERT_TRUE(
        Run("Debug.DebugBreak(); Debug.StartProfiler(\"a\"); Debug.StopProfiler(\"a\");"
            "Debug.CountProfiler(\"a\", 1); Debug.HandleError(\"e\", true)"));

    // QVisualDebug: Clear empties the queues; the other members queue nothing.
    g_debugDrawQueues[DEBUG_DRAW_TEXTS].Add(DebugDrawRecord{});
    ASSERT_TRUE(
        Run("local p = CPPVec(1, 2, 3);"
            "QVisualDebug.AddLine(\"t\", 1, p, p, 0, 1); QVisualDebug.AddSphere(\"t\", 1, p, 1, 0, 1);"
            "QVisualDebug.AddBox(\"t\", 1, p, p, 0, 1); QVisualDebug.AddCone(\"t\", 1, p, p, 1, 1, 0, 1);"
            "QVisualDebug.AddText(\"t\", 1, p, \"x\", 1, 1, 0, 1); QVisualDebug.RemoveLine(\"t\", 1);"
            "QVisualDebug.RemoveSphere(\"t\", 1); QVisualDebug.RemoveBox(\"t\", 1);"
            "QVisualDebug.RemoveCone(\"t\", 1); QVisualDebug.RemoveText(\"t\", 1)"));
    uint32_t queued = 0;
    for (const auto& queue : g_debugDrawQueues) queued += queue.Count();
    // The one record is the text added by hand above. A total of 1 shows that the Add members
    // queued nothing and that the Remove members did not take it away.
    EXPECT_EQ(queued, 1u);
    ASSERT_TRUE(Run("QVisualDebug.Clear()"));
    queued = 0;
    for (const auto& queue : g_debugDrawQueues) queued += queue.Count();
    EXPECT_EQ(queued, 0u);
}

// A script world that logs its quick-look calls.
constexpr const char* kQuickLookWorld =
    "looks <- [];"
    "class LookWorld {"
    "  function QuickLook() { ::looks.append(\"all\"); }"
    "  function QuickLookById(id) { ::looks.append(\"id \" + id); }"
    "  function QuickLookByTag(t) { ::looks.append(\"tag '\" + t + \"'\"); }"
    "  function QuickLookByName(n) { ::looks.append(\"name '\" + n + \"'\"); }"
    "  function QuickLookNone() { ::looks.append(\"none\"); }"
    "  function QuickLookUpdate() { ::looks.append(\"update\"); }"
    "}"
    "QSystem.RegisterWorld(LookWorld());";

TEST_F(DebugScriptApiTest, TreeWindowButtonsCallTheWorldsQuickLooks) {
    ASSERT_TRUE(Run(kQuickLookWorld));
    // The script variable w holds the window object, so it lives until the script lets go of it.
    ASSERT_TRUE(Run("w <- CScriptTreeWindow(\"t\")"));
    CScriptTreeWindow* tree = TreeWindow("t");
    ASSERT_NE(tree, nullptr);
    const Ptr<CUIWindow> window = tree->GetWindow();
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->fixedSize.x, 600.0f);
    EXPECT_EQ(window->fixedSize.y, 700.0f);
    const char* names[] = {"tag", "id", "name", "all", "clear"};
    // The button order is fixed here because the presses below go by index: 0 tag, 1 id, 2 name, 3
    // all, 4 clear.
    for (int i = 0; i < CScriptTreeWindow::kButtonCount; ++i) {
        EXPECT_EQ(std::string(tree->GetButton(i)->name.c_str()), names[i]);
    }
    window->SetActive(true, true);
    Frame();

    Press(*tree->GetButton(1));  // by id, empty query
    Press(*tree->GetButton(0));  // by tag, empty query
    // A query that starts with digits and ends in letters separates the lookups: by id only the
    // leading number, 42, is used, while by name the whole text is passed.
    TypeAndEnter(*tree->GetQueryField(), "42abc", false);
    EXPECT_EQ(std::string(tree->GetQuery().c_str()), "42abc");
    Press(*tree->GetButton(1));
    Press(*tree->GetButton(2));
    Press(*tree->GetButton(3));
    Press(*tree->GetButton(4));
    // Reports a toggled row straight to the tree control, which ends in the world's
    // QuickLookUpdate without any button being pressed.
    tree->GetTree()->OnItemRowToggled(Ptr<CUIItem>(static_cast<CUIControl*>(tree->GetTree()->simpleTree.Get())), 1,
                                      true);
    // Joining the log into one string checks order, arguments and number of calls in a single
    // comparison. An empty query shows up as id 0 and as an empty tag.
    ASSERT_TRUE(Run("joined <- \"\"; foreach (i, v in looks) joined += (i > 0 ? \"|\" : \"\") + v;"));
    EXPECT_EQ(Text("joined"), "id 0|tag ''|id 42|name '42abc'|all|none|update");

    // A world without the methods: the clicks call nothing.
    ASSERT_TRUE(Run("looks.clear(); QSystem.RegisterWorld({})"));
    Press(*tree->GetButton(3));
    EXPECT_EQ(Int("looks.len()"), 0);
}

TEST_F(DebugScriptApiTest, TreeWindowItemsAndVisibility) {
    // The window object itself is a block of the engine allocator under tag 0 (an empty one makes no UI).
    g_memoryManager->FlushThreadStats();
    // The statistics are flushed before each reading so that this thread's allocations are in the
    // shared counter. The check still holds after the delete, so this counter is not lowered when
    // the block is freed. It compares with "at least", since other allocations may be counted as
    // well.
    const uint64_t before = g_memoryStats[2 * MEMTAG_DEFAULT].first.load();
    delete CScriptTreeWindow::Create(nullptr);
    g_memoryManager->FlushThreadStats();
    EXPECT_GE(g_memoryStats[2 * MEMTAG_DEFAULT].first.load(), before + sizeof(CScriptTreeWindow));
    ASSERT_TRUE(Run("w <- CScriptTreeWindow(\"items\")"));
    CScriptTreeWindow* tree = TreeWindow("items");
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Bool("w.IsVisible()"));
    ASSERT_TRUE(Run("w.Toggle()"));
    EXPECT_FALSE(Bool("w.IsVisible()"));
    ASSERT_TRUE(Run("sub <- w.AddSubItem(\"loose\", -1)"));
    EXPECT_FALSE(Bool("w.IsVisible()"));  // a sub item leaves the window hidden
    // Three levels are built so that the removal below has to reach a child of a child. The
    // window, still hidden after the loose sub item, is visible again after this script.
    ASSERT_TRUE(
        Run("root <- w.AddRootItem(\"root\"); child <- w.AddSubItem(\"child\", root);"
            "grandchild <- w.AddSubItem(\"grandchild\", child); w.SetCaption(\"renamed\", root)"));
    EXPECT_TRUE(Bool("w.IsVisible()"));
    const CUIControlSimpleTree& simple = *tree->GetTree()->simpleTree;
    EXPECT_EQ(std::string(simple.itemMap.FindValue(Int("root"))->caption.c_str()), "renamed");
    EXPECT_EQ(simple.itemMap.FindValue(Int("sub"))->parent, -1);
    const uint32_t changes = tree->GetTree()->changeCounter;
    // Removing the root takes the whole branch with it, down to the grandchild, while the loose
    // item with parent -1 stays.
    ASSERT_TRUE(Run("w.RemoveItem(root)"));
    EXPECT_GT(tree->GetTree()->changeCounter, changes);
    EXPECT_EQ(simple.itemMap.FindValue(Int("grandchild")), nullptr);
    EXPECT_NE(simple.itemMap.FindValue(Int("sub")), nullptr);
    // The child went with its root; asking for an id that no longer exists answers false.
    EXPECT_FALSE(Bool("w.IsItemOpen(child)"));
    EXPECT_GT(Int("w.AddRootItem(\"again\")"), Int("grandchild"));  // ids are never reused

    // Released by its script: the controls forget it and the window closes.
    const Ptr<CUIWindow> window = tree->GetWindow();
    // Holding the button and the window here lets them outlive the script object, so the test can
    // see that they were let go properly.
    const Ptr<CUIControlButton> button = tree->GetButton(0);
    // Drops the script's reference to the window object, which destroys the C++ side at once; no
    // frame is needed in between.
    ASSERT_TRUE(Run("w = null"));
    EXPECT_TRUE(window->closed);
    EXPECT_TRUE(button->observers.IsEmpty());
}

}  // namespace DebugScriptApiTestLocal
