// Drawing Animatix trees: triangle batches, the default submission through the 2-D seam, and the manager's
// draw order, rules and viewport resize.
#include "AnimatixSceneFixture.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "render/VideoPlayer.h"
#include "ui/UIContainer.h"

namespace AnimatixDrawTestLocal {

using EOp = CDraw2DRecorder::EOp;

// A drawer with an Animatix submission of its own: it records the roots it is handed.
class CSubmittingRecorder : public CDraw2DRecorder {
public:
    // Scenes drawn by the manager come without an entity. The diagonal of the transform adds up to
    // 4, as it does for an identity matrix. The alpha is cut to four characters, so 0.5 is
    // recorded as "0.50" and the tests can compare plain strings.
    bool SubmitAnimatixItems(CAnimatixObject* root, CEntityAnimatix* entity, uint32_t list, const float* transform,
                             float alpha) override {
        EXPECT_EQ(entity, nullptr);
        EXPECT_EQ(list, 23u);
        EXPECT_EQ(transform[0] + transform[5] + transform[10] + transform[15], 4.0f);
        submitted.push_back(std::string(root->id.c_str()) + " " + std::to_string(alpha).substr(0, 4));
        return true;
    }
    std::vector<std::string> submitted;
};

// The helpers fill playInfo by hand instead of evaluating a scene, so a test decides exactly what
// BuildTriangles gets to see.
class AnimatixDrawTest : public AnimatixSceneFixture {
protected:
    // An object drawing a quad of the given depth.
    AnimatixObjectPtr Quad(const char* id, float depth = 0.0f, bool border = false) {
        AnimatixObjectPtr object(new CAnimatixObject());
        object->id = String(id);
        Shape(object.Get(), depth, border);
        return object;
    }
    // The result is a plain pointer to an object in the parent's tree, so the tests use it only
    // while they hold the root.
    CAnimatixObject* Child(CAnimatixObject* parent, const char* id) {
        CAnimatixObject* child = parent->CreateChild(String(id));
        Shape(child, 0.0f, false);
        return child;
    }
    void Shape(CAnimatixObject* object, float depth, bool border) {
        CAnimatixPlayInfo& info = object->playInfo;
        info.shape.Clear();
        // The corners are P1 (0,0), P2 (10,0), P3 (10,10) and P4 (0,10). The tests tell triangles
        // and edges apart by these coordinates, so the order matters.
        const float corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        for (const auto& corner : corners) {
            CAnimatixShapeVertex vertex;
            vertex.x = corner[0];
            vertex.y = corner[1];
            info.shape.Add(vertex);
        }
        info.sprite.texture = m_texture;
        info.depth = depth;
        info.depthBorder = border;
    }
    static CAnimatixBatches Build(CAnimatixObject* root) {
        CAnimatixBatches batches;
        batches.Reset();
        root->BuildTriangles(batches);
        return batches;
    }
    static CAnimatixManager& M() { return GetAnimatixManager(); }

    AnimatixTexturePtr m_texture{new CAnimatixTexture()};
};

TEST_F(AnimatixDrawTest, QuadsMakeFansDepthCopiesAndWalls) {
    struct Case {
        float depth;
        bool border;
        uint32_t records;
    };
    // Four corners make a fan of 2 triangles. A depth doubles them to 4, a front and a back copy.
    // A border adds two wall triangles for each of the four edges, 4 + 8 = 12. A border without
    // depth has nothing to join and stays at 2.
    for (const Case& c : {Case{0.0f, false, 2}, Case{1.0f, false, 4}, Case{1.0f, true, 12}, Case{0.0f, true, 2}}) {
        AnimatixObjectPtr quad = Quad("q", c.depth, c.border);
        const CAnimatixBatches batches = Build(quad.Get());
        ASSERT_EQ(batches.BatchCount(), 1u);
        const auto& records = batches.Batch(0);
        ASSERT_EQ(records.Count(), c.records) << c.depth << " " << c.border;
        // The fan: (P1, P2, P3), then (P1, P3, P4); with depth a front and a back copy of each.
        const uint32_t step = c.depth != 0.0f ? 2 : 1;
        EXPECT_EQ(records[0].vertices[1].x, 10.0f);
        EXPECT_EQ(records[0].vertices[2].y, 10.0f);
        EXPECT_EQ(records[step].vertices[1].y, 10.0f);
        EXPECT_EQ(records[step].vertices[2].x, 0.0f);
        // The front copy lies half the depth forward and the back copy half the depth behind, so a
        // depth of 1 gives 0.5 and -0.5.
        EXPECT_EQ(records[0].depthOffsets[0], c.depth * 0.5f);
        if (c.depth != 0.0f) {
            EXPECT_EQ(records[1].depthOffsets[2], -0.5f);
        }
        if (c.records == 12) {
            // The first wall joins the front and back of the edge (P2, P3) of the first fan triangle.
            const CAnimatixTriangle& wall = records[4];
            EXPECT_EQ(wall.vertices[0].x, 10.0f);
            EXPECT_EQ(wall.vertices[0].y, 0.0f);
            EXPECT_EQ(wall.depthOffsets[0], 0.5f);
            EXPECT_EQ(wall.depthOffsets[1], -0.5f);
            EXPECT_EQ(wall.vertices[2].y, 10.0f);
            // The closing edge (P4, P1) comes last.
            EXPECT_EQ(records[10].vertices[0].y, 10.0f);
            EXPECT_EQ(records[10].vertices[2].y, 0.0f);
        }
        quad->ClearContent();
    }
}

TEST_F(AnimatixDrawTest, VisibilityRenderFlagWindowsColoursMasksAndOrder) {
    AnimatixObjectPtr root = Quad("root");
    // 0.999 * 255 is 254.745, which becomes 254 or 0xFE. The colour's own top byte is 0, so the FE
    // found below can only come from the alpha.
    root->playInfo.alpha = 0.999f;
    root->playInfo.color = 0x00123456u;
    CAnimatixObject* first = Child(root.Get(), "first");
    CAnimatixObject* second = Child(root.Get(), "second");
    first->playInfo.color = 0x00000001u;
    second->playInfo.color = 0x00000002u;
    CAnimatixBatches batches = Build(root.Get());
    // Three quads of two triangles share one batch: the root at 0 and 1, "second" at 2 and 3,
    // "first" at 4 and 5.
    ASSERT_EQ(batches.Batch(0).Count(), 6u);
    EXPECT_EQ(batches.Batch(0)[0].colour, 0xFE123456u) << "alpha 0.999 truncates to 254";
    EXPECT_EQ(batches.Batch(0)[2].colour & 0xFFu, 2u) << "the child added last comes first";
    EXPECT_EQ(batches.Batch(0)[4].colour & 0xFFu, 1u);

    // No own sprite: the children still draw. Hidden: nothing below either, external instance included.
    root->spriteRender = false;
    AnimatixObjectPtr external = Quad("ext");
    first->playInfo.externalInstance = external;
    // The total is 6 again but made up differently: the root's two triangles are gone and the
    // external instance under "first" brings two.
    EXPECT_EQ(Build(root.Get()).Batch(0).Count(), 6u);
    first->visible = false;
    // Only the two triangles of "second" are left.
    EXPECT_EQ(Build(root.Get()).Batch(0).Count(), 2u);
    first->visible = true;

    // A hosted window splits the batches after the host's own triangles and its external instance.
    Ptr<CUIWindow, PtrGuardianMultiThreadsSafe> window(
        new CUIWindow(uint32_t(-1), Ptr<CUIContainer>(new CUIContainer()), String("w")));
    first->window = window;
    // Without a child under the host there would be nothing to show in the batch after the window.
    Child(first, "inner");
    batches = Build(root.Get());
    ASSERT_EQ(batches.BatchCount(), 2u);
    ASSERT_EQ(batches.windows.Count(), 1u);
    EXPECT_EQ(batches.Batch(0).Count(), 6u) << "second, first and its external instance";
    EXPECT_EQ(batches.Batch(1).Count(), 2u) << "the host's child";
    // The window list is list memory (tag 16), not Animatix memory.
    const auto heldLists = [] {
        // The counts are gathered per thread, so they are flushed first; otherwise an allocation
        // just made could be absent from the shared figure.
        g_memoryManager->FlushThreadStats();
        return g_memoryStats[2 * MEMTAG_DYNARRAY + 1].first.load();
    };
    CAnimatixBatches hosting;
    hosting.Reset();
    // The count is taken after Reset and just before HostWindow, so a rise can only come from
    // storing the window.
    const uint64_t lists = heldLists();
    hosting.HostWindow(window);
    EXPECT_GT(heldLists(), lists);
    hosting.Reset();
    // With the window gone from "first", the builds below are no longer split by it.
    first->window.Release();
    window->ClearContent();  // the window and its client hold each other

    // An object without a mask name takes the root's base mask.
    CAnimatixPlayInfo rootInfo;
    rootInfo.baseMask = new CAnimatixSpriteSlot();
    AnimatixTexturePtr mask(new CAnimatixTexture());
    rootInfo.baseMask->texture = mask;
    // This is a plain pointer to a local that is declared after the root and so dies before it. It
    // has to be set back to null before the test ends.
    second->rootPlayInfo = &rootInfo;
    batches = Build(root.Get());
    // Record 0 belongs to "second": the root's own sprite is still switched off, and the child
    // added last is drawn first.
    EXPECT_EQ(batches.Batch(0)[0].maskTexture, mask.Get());
    second->spriteMask = String("own");
    batches = Build(root.Get());
    // The name alone turns the base mask off. No texture was loaded for "own", so the result is no
    // mask at all and not the root's.
    EXPECT_EQ(batches.Batch(0)[0].maskTexture, nullptr);
    second->rootPlayInfo = nullptr;
    rootInfo.Clear();
    external->ClearContent();
    root->ClearContent();
}

TEST_F(AnimatixDrawTest, DefaultSubmissionDrawsTheBatchesThroughTheSeam) {
    AnimatixObjectPtr root = Quad("root");
    root->playInfo.alpha = 1.0f;
    // Calls recorded earlier are dropped, so the counts below belong to this draw alone.
    m_draw.Clear();
    CAnimatixObject::Draw(root.Get(), 0.5f);
    const auto items = m_draw.CallsOf(EOp::PrimitiveItem);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].points.size(), 6u);
    // The full alpha 255 times 0.5 is 127.5, which comes out as 128. It is rounded here, whereas
    // building the batches truncates.
    EXPECT_EQ(items[0].colours[0] >> 24, 128u) << "the record's alpha times the draw alpha";
    CAnimatixObject::Draw(nullptr, 1.0f);
    // The count is still 1, so drawing a null root adds nothing.
    EXPECT_EQ(m_draw.CallsOf(EOp::PrimitiveItem).size(), 1u);
    root->ClearContent();
}

TEST_F(AnimatixDrawTest, ManagerDrawsByDepthThenStartOrderUnderItsRules) {
    // The recorder is declared before the scope that makes it the current drawer, so it outlives
    // that scope.
    CSubmittingRecorder recorder;
    recorder.SetScreenSize(800, 600);
    CDraw2DRecorder::CScope scope(recorder);
    Scene("a.aix", "<animatix id=\"a\" timeline_length=\"9\" />");
    Scene("b.aix", "<animatix id=\"b\" timeline_length=\"9\" />");
    Scene("c.aix", "<animatix id=\"c\" timeline_length=\"9\" />");
    // The second argument is the depth. "b" has 1 and is drawn before "a" and "c", which share 2
    // and keep the order in which they were started.
    const int32_t a = M().Start(0.0f, 2.0f, false, false, String("a"));
    const int32_t b = M().Start(0.0f, 1.0f, false, false, String("b"));
    const int32_t c = M().Start(0.0f, 2.0f, false, false, String("c"));
    M().SetAlpha(c, 0.5f);
    // Each call forgets the previous submissions and draws once, so a result shows one frame and
    // nothing left over.
    auto drawn = [&]() {
        recorder.submitted.clear();
        M().Draw();
        return recorder.submitted;
    };
    EXPECT_EQ(drawn(), (std::vector<std::string>{"b 1.00", "a 1.00", "c 0.50"}));
    M().SetDepth(a, 2.0f);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"b 1.00", "a 1.00", "c 0.50"})) << "same depth keeps the place";
    M().SetDepth(b, 2.0f);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"a 1.00", "c 0.50", "b 1.00"})) << "another depth appends";

    M().SetVisible(a, false);
    // The menus answer "not in game" here (whatever menus the program links).
    const AnimatixMenusInGameQuery menusInGame = AnimatixMenusInGame;
    // The query is a global hook. It is replaced by a fixed answer here and put back below, so
    // that other tests see the program's own.
    AnimatixMenusInGame = [] { return false; };
    GetSystem().m_pauseFlags = CSystem::PAUSE_MENU;
    M().SetDrawInPause(c, false);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"b 1.00"})) << "hidden, and not drawn in pause";
    GetSystem().m_pauseFlags = 0;
    // "c" is still missing without a pause, because it may not draw in pause and the hook says
    // that no game is running. "b" kept its default and draws both times.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"b 1.00"})) << "outside a pause only in game";
    AnimatixMenusInGame = menusInGame;

    g_videoPlayer.active = true;
    ASSERT_TRUE(g_videoPlayer.IsVideoPlaying());
    EXPECT_TRUE(drawn().empty()) << "a video covers the scenes";
    M().SetDrawOverVideo(b);
    // "c" was not given leave to draw over a video, and "a" is hidden since the steps above, so
    // only "b" comes through.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"b 1.00"}));
    g_videoPlayer.active = false;

    r_draw_animatix.SetInt(0);
    EXPECT_TRUE(drawn().empty());
    // The variable is global, and the hover check below needs drawing to be on again.
    r_draw_animatix.Set(r_draw_animatix.GetDefault());

    // With d_animatix the hovered objects get an opaque red rectangle.
    M().SetScriptId(b, 4);
    recorder.Clear();
    // The point is the middle of the 800x600 screen, inside the scene, which covers all of it.
    // That is why the rectangle below is 800 wide.
    M().UpdateHoverByHandle(b, 400.0f, 300.0f);
    d_animatix.SetInt(1);
    drawn();
    // The default is restored before the assertions, since a failed ASSERT leaves the test at once
    // and would keep the variable set.
    d_animatix.Set(d_animatix.GetDefault());
    const auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].colours[0], 0xFFFF0000u);
    EXPECT_EQ(rects[0].points[1].x - rects[0].points[0].x, 800.0f);
}

TEST_F(AnimatixDrawTest, AViewportResizeKeepsTheRelativePosition) {
    Scene("a.aix", "<animatix id=\"a\" timeline_length=\"9\" />");
    const int32_t centred = M().Start(0.0f, 0.0f, false, false, String("a"));
    const int32_t moved = M().Start(0.0f, 0.0f, false, false, String("a"));
    M().SetPosition(moved, 0.25f, 0.5f);
    m_draw.SetScreenSize(1000, 500);
    // Changing the recorder's size does not move the scenes by itself. The event makes the manager
    // lay them out again, and no Update is needed before the new values can be read.
    EXPECT_TRUE(M().OnEvent(String("eventViewportResized"), 0, 0, 0.0f));
    const CAnimatixPlayInfo& one = M().FindByHandle(centred)->rootInfo;
    const CAnimatixPlayInfo& two = M().FindByHandle(moved)->rootInfo;
    EXPECT_EQ(one.size.x, 1000.0f);
    EXPECT_EQ(one.center.x, 500.0f);
    EXPECT_EQ(one.center.y, 250.0f);
    // The position is kept as a fraction of the screen: 0.25 * 1000 = 250 across and 0.5 * 500 =
    // 250 down.
    EXPECT_EQ(two.center.x, 250.0f);
    EXPECT_EQ(two.center.y, 250.0f);
}

}  // namespace AnimatixDrawTestLocal
