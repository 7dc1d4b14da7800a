// CVisibilityScene: the view and shadow passes, the queries, "v_lock", IsEntryVisible and the visibility events.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "console/CVarTable.h"
#include "render/Renderer.h"
#include "render/scene/SceneMath.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityOccluder.h"

namespace VisibilitySceneTestLocal {

// A drawn entity with a 1-unit box at its position, controlled by an agent (or not).
class Drawn : public CEntityRenderable {
public:
    // An agent of -1 stands for an entity no agent controls. The bits are a parameter so that the
    // event tests can place a lightning entity.
    explicit Drawn(int32_t agent = -1, uint16_t bits = ENTITY_DECAL) : CEntityRenderable(bits), agent(agent) {}
    int32_t GetAgent() const override { return agent; }
    int32_t agent;
};

// Lives outside the fixture so that the load hook, a lambda without captures, can read it.
bool g_loading = false;

// A world whose default camera stands at the origin looking along -z (x right, y up).
class VisibilitySceneTest : public ::testing::Test {
protected:
    // Points the world globals at a fresh world before creating the camera, and keeps the previous
    // g_world for the destructor.
    VisibilitySceneTest() : world(new CWorld()) {
        previous = g_world;
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
        world->CreateDefaultCamera();
        camera = world->GetDefaultCamera();
        camera->SetPosition({0, 0, 0});
        Update(camera);
        g_loading = false;
        CVisibilityScene::s_loadInProgress = [] { return g_loading; };
    }
    // The console variables and the area environment outlive a test, so they are put back to
    // defaults here. The world is deleted while g_world still points at it; the old pointer is
    // restored afterwards.
    ~VisibilitySceneTest() override {
        for (CVar* v : {&r_vis, &v_lock, &v_bsp_insert_into_beamtree}) {
            v->Set(v->GetDefault());
        }
        CVisibilityScene::s_loadInProgress = nullptr;
        GetAreaEnvironment().Reset();
        delete world;
        g_world = previous;
        g_worldHierarchy = nullptr;
    }
    // The hierarchy must run first: bounds taken before it would be built from the old world
    // matrix.
    void Update(CEntity* entity) {
        world->m_hierarchy.UpdateAll();
        entity->UpdateBounds();
    }
    // Adds the entity to the world before moving it, so it has its place there when the bounds are
    // refreshed. The fixture never deletes the returned pointer itself.
    Drawn* Place(const Vec3& at, int32_t agent = -1, uint16_t bits = ENTITY_DECAL) {
        Drawn* drawn = new Drawn(agent, bits);
        drawn->AddToWorld(world);
        Move(drawn, at);
        return drawn;
    }
    void Move(CEntity* entity, const Vec3& at) {
        entity->SetPosition(at);
        Update(entity);
    }
    // The query tests entries against the trees, so the view tree has to be built first.
    void Pass() {
        Scene().BuildViewVisibility();
        Scene().QueryVisible();
    }
    // Looks up the result of the last query by octree entry, so a move shows up only after another
    // Pass.
    bool Seen(const CEntity* entity) { return Scene().IsEntryVisible(entity->m_octreeEntry); }
    CVisibilityScene& Scene() { return world->m_visibility; }

    CWorld* world;
    CWorld* previous = nullptr;
    CEntityCamera* camera = nullptr;
};

TEST_F(VisibilitySceneTest, TheViewPassCullsByThePyramidAndBuildsTheViewPolygon) {
    Drawn* ahead = Place({0, 0, -20});
    Drawn* behind = Place({0, 0, 20});
    // 200 units sideways at a depth of 20 is about 84 degrees off the view axis, well outside the
    // pyramid.
    Drawn* aside = Place({-200, 0, -20});
    Pass();
    EXPECT_TRUE(Seen(ahead));
    EXPECT_FALSE(Seen(behind));
    EXPECT_FALSE(Scene().IsEntryVisible(aside->m_octreeEntry));
    EXPECT_EQ(Scene().GetVisibleRenderables().Count(), 1u);
    EXPECT_TRUE(Scene().AreResultsFresh());
    // A query marks its results fresh until a consumer takes them; this call clears that mark.
    Scene().MarkResultsUsed();
    EXPECT_FALSE(Scene().AreResultsFresh());
    // With no occluder in the world, the tree holds just four nodes, one for each side of the view
    // pyramid.
    EXPECT_EQ(Scene().ViewTree().nodes.Count(), 4u);
    for (int i = 0; i < 16; ++i) {
        // Compared exactly: the scene must hold the same floats as the camera's centre eye, not a
        // recomputed matrix.
        EXPECT_EQ(Scene().ViewMatrix()[i], camera->m_inverseViewProjection[CAMERA_EYE_CENTRE][i]);
    }
    // The far face of the frustum slice between 1 and 500.
    Vec3 corners[8];
    GetFrustumSliceCorners(camera->m_inverseViewProjection[CAMERA_EYE_CENTRE], 1.0f, 500.0f, corners);
    const PortalPolygon& polygon = Scene().ViewPolygon();
    // Stops the test on a wrong count, because the loop below indexes four points.
    ASSERT_EQ(polygon.count, 4u);
    EXPECT_EQ(polygon.edgeFlags, 0u);
    for (int i = 0; i < 4; ++i) {
        // Corners 4 to 7 are the far face, in the same order as the polygon's points.
        EXPECT_EQ(polygon.points[i].x, corners[4 + i].x);
        EXPECT_EQ(polygon.points[i].z, corners[4 + i].z);
        EXPECT_NEAR(polygon.points[i].z, -500.0f, 0.5f);
    }
}

// The wall reaches 5 units to either side at depth 10, so its shadow reaches 5 x 30 / 10 = 15
// units at depth 30. The entity at x = 0 is covered, while the one at x = 20 clears the edge even
// with its box.
TEST_F(VisibilitySceneTest, OccludersHideWhatLiesBehindThemUnlessSwitchedOff) {
    Drawn* hidden = Place({0, 0, -30});
    Drawn* beside = Place({20, 0, -30});
    CEntityOccluder* wall = CEntityOccluder::CreateOccluder();
    const int32_t c = wall->AddConvex();
    wall->AddVertex(c, -5, -5, -10, 0);
    wall->AddVertex(c, 5, -5, -10, 0);
    wall->AddVertex(c, 5, 5, -10, 0);
    wall->AddVertex(c, -5, 5, -10, 0);
    // Comes after the last vertex, so the occluder is built from the complete quad.
    wall->Rebuild("wall");
    Pass();
    EXPECT_FALSE(Seen(hidden));
    EXPECT_TRUE(Seen(beside));
    wall->SetActive(false);
    Pass();
    EXPECT_TRUE(Seen(hidden));
    // Switched on again so that the console variable alone can explain why the entity is visible
    // in the next pass.
    wall->SetActive(true);
    v_bsp_insert_into_beamtree.SetInt(0);
    Pass();
    EXPECT_TRUE(Seen(hidden));
}

TEST_F(VisibilitySceneTest, LockFreezesTheTreesWhileEntitiesStillMoveInAndOut) {
    Drawn* mover = Place({0, 0, 20});
    Drawn* leaver = Place({0, 0, -20});
    Pass();
    EXPECT_FALSE(Seen(mover));
    EXPECT_TRUE(Seen(leaver));
    // Set after a full Pass, so there is already a tree looking along -z to freeze.
    v_lock.SetInt(1);
    // The camera turns to face the other way: the frozen view still looks along -z.
    camera->SetOrientation({0, 0, 1, 0});
    Update(camera);
    Move(mover, {0, 0, -25});
    Move(leaver, {0, 0, 25});
    // Under the lock the query still runs against current bounds; only the trees stay as they
    // were. A tree built from the turned camera would give the opposite answers.
    Pass();
    EXPECT_TRUE(Seen(mover));
    EXPECT_FALSE(Seen(leaver));
    v_lock.SetInt(0);
    // Nothing has moved since the last pass, so the swapped results come from the rebuilt tree of
    // the turned camera.
    Pass();
    EXPECT_FALSE(Seen(mover));
    EXPECT_TRUE(Seen(leaver));
}

TEST_F(VisibilitySceneTest, WithoutCullingEveryEntryIsVisibleAndNoEventIsRecorded) {
    Drawn* ahead = Place({0, 0, -20});
    Pass();
    // The first index past the end of the result bits; with culling on, such an entry reads as not
    // visible.
    const uint16_t beyond = uint16_t(Scene().GetVisibleRenderableBits().BitCount());
    EXPECT_FALSE(Scene().IsEntryVisible(beyond));
    r_vis.SetInt(1);
    for (uint16_t id : {uint16_t(0), beyond, uint16_t(0xFFFE)}) {
        // In this mode the answer is true without consulting the bits, so even indices far out of
        // range are accepted.
        EXPECT_TRUE(Scene().IsEntryVisible(id));
    }
    // Returns the entity's current visibility, which is true for anything in this mode.
    EXPECT_TRUE(Scene().SetVisibilityEvents(ahead->GetId(), true));
    r_vis.SetInt(2);
    // The request above was not recorded: the entity becomes visible without an answer owed.
    Scene().DispatchVisibilityEvents();
    EXPECT_TRUE(Scene().SetVisibilityEvents(ahead->GetId(), false));  // seen in that submission
    // No entity has this id, so the answer is false.
    EXPECT_FALSE(Scene().SetVisibilityEvents(99999, true));
}

TEST_F(VisibilitySceneTest, TheShadowQueryUsesTheSweptTreeOfThePreviousFrame) {
    auto renderer = std::make_unique<CRenderer>();
    CRenderer* savedRenderer = g_renderer;
    // The scene reads the cascades through the global renderer, so it is swapped for the length of
    // the test.
    g_renderer = renderer.get();
    float* cascades = renderer->GetWritingFrameState()->environment.cascades;
    // Cascade index 2 is the last one; the offset then selects its world-to-shadow matrix.
    float* outermost = cascades + 2 * kCascadeStride + kCascadeWorldToShadow;
    for (int i = 0; i < 16; ++i) {
        // Elements 0, 5, 10 and 15 form the diagonal, so 100 world units map to 1 in shadow space;
        // element 15 is then set back to 1 to keep w unscaled.
        outermost[i] = (i % 5 == 0) ? 0.01f : 0.0f;
    }
    outermost[15] = 1.0f;
    // Already unit length: 0.1296 + 0.2304 + 0.64 = 1.
    GetAreaEnvironment().sunDirection = {0.36f, 0.48f, 0.8f, 0.0f};
    Drawn* ahead = Place({0, 0, -20});
    Pass();
    // Pass builds no shadow tree, so its query finds no casters.
    EXPECT_TRUE(Scene().GetShadowCasters().IsEmpty());
    Scene().BuildShadowVisibility(100.0f);
    EXPECT_EQ(Scene().ShadowMatrix()[0], 0.01f);
    EXPECT_EQ(Scene().ShadowMatrix()[15], 1.0f);
    EXPECT_EQ(Scene().ShadowTree().direction.z, 0.8f);
    EXPECT_GE(Scene().ShadowTree().nodes.Count(), 4u);
    // A second query is needed to fill the caster list; building the shadow tree does not do it.
    Scene().QueryVisible();
    ASSERT_EQ(Scene().GetShadowCasters().Count(), 1u);
    // The list holds octree entries, not entity ids, and agrees with the bit set checked next.
    EXPECT_EQ(Scene().GetShadowCasters()[0], ahead->m_octreeEntry);
    EXPECT_TRUE(Scene().GetShadowCasterBits().TestBit(ahead->m_octreeEntry));
    g_renderer = savedRenderer;
}

// The script world records its EntityVisibleEvent calls.
class VisibilityEventsTest : public VisibilitySceneTest {
protected:
    // Runs after the fixture's constructor, so the C++ world exists before the script host starts.
    // Compiling only yields a closure; running it creates the "world" slot that is then looked up
    // and registered as the receiver of events.
    void SetUp() override {
        ScriptSystemStartup();
        const std::string source = R"(
            world <- { log = "", EntityVisibleEvent = function(id, visible) { log += "" + id + (visible ? "+ " : "- ") } }
        )";
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "events.nut");
        ASSERT_FALSE(main.IsNull());
        CScriptCall().BeginClosure(main).Finish();
        const ScriptObject root(g_pScriptVM->m_RootTable);
        SetRegisteredWorld(root.GetValueByName("world"));
    }
    // GoogleTest calls this before the fixture's destructor, so the script host is gone before the
    // world is deleted.
    void TearDown() override { DestroyScriptHost(); }
    // The fallback text keeps a missing or mistyped log from passing as an empty one.
    std::string Log() {
        const ScriptObject root(g_pScriptVM->m_RootTable);
        const ScriptObject log = root.GetValueByName("world").GetValueByName("log");
        return log.IsString() ? std::string(log.String()->Text()) : std::string("<not a string>");
    }
    // Events are worked out from the query's results, so dispatching comes after the pass.
    void Submission() {
        Pass();
        Scene().DispatchVisibilityEvents();
    }
};

TEST_F(VisibilityEventsTest, EnteringAndLeavingTheViewGiveOneEventEach) {
    Drawn* watched = Place({0, 0, -20}, 7);
    Drawn* quiet = Place({0, 0, -22}, 8);  // never asks
    // Has a valid agent, so its absence from the log is down to the lightning bit alone.
    Drawn* bolt = Place({0, 0, -24}, 9, ENTITY_LIGHTNING);
    Drawn* ownerless = Place({0, 0, -26});
    for (CEntity* e : {static_cast<CEntity*>(watched), static_cast<CEntity*>(bolt), static_cast<CEntity*>(ownerless)}) {
        // The return value is the state known so far; no submission has run yet, so it is false
        // although the entities stand in view.
        EXPECT_FALSE(Scene().SetVisibilityEvents(e->GetId(), true));
    }
    Submission();
    // Repeats the same view: an event marks a change, so the log must not gain a second "7+ ".
    Submission();
    // The logged number is the agent, not the entity id; the entity without an agent has nobody to
    // report to.
    EXPECT_EQ(Log(), "7+ ");
    // Its visibility is tracked even though no event was sent for it.
    EXPECT_TRUE(Scene().SetVisibilityEvents(bolt->GetId(), true));  // lightning reads the answer itself
    Move(watched, {0, 0, 30});
    Submission();
    Submission();
    EXPECT_EQ(Log(), "7+ 7- ");
    (void)quiet;
}

TEST_F(VisibilityEventsTest, NothingIsSentDuringALoadAndGoneEntitiesAreSkipped) {
    Drawn* watched = Place({0, 0, -20}, 3);
    Drawn* doomed = Place({0, 0, -21}, 4);
    Scene().SetVisibilityEvents(watched->GetId(), true);
    Scene().SetVisibilityEvents(doomed->GetId(), true);
    g_loading = true;
    Submission();
    EXPECT_EQ(Log(), "");
    g_loading = false;
    // The change held back during the load is still pending and goes out with the first submission
    // after it.
    Submission();
    EXPECT_EQ(Log(), "3+ 4+ ");
    // Leaving the world after the query: its entry is freed before the submission's events.
    Pass();
    world->RemoveEntity(doomed);
    // Completes the removal while the last query's results still include the entity; doomed must
    // not be used from here on.
    world->FlushDeletes();
    Scene().DispatchVisibilityEvents();
    Submission();
    // The removed entity gets no closing "4- ", and the watched one has not changed, so the log
    // stays as it was.
    EXPECT_EQ(Log(), "3+ 4+ ");
}

}  // namespace VisibilitySceneTestLocal
