// The lightning entity: settings and bolt lists, the late and post updates, the bolt simulation and its directions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "anim/CurvesManager.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "physics/PhysicsServices.h"
#include "world/World.h"
#include "world/effects/EntityLightning.h"
#include "world/effects/LightningMath.h"
#include "world/entities/EntityMesh.h"

namespace LightningTestLocal {

using Bolt = CEntityLightning::CLightning;

// One agent event, flattened from the call and its three arguments so that tests can compare plain
// fields.
struct SEvent {
    int32_t id, code, bolt;
    bool hidden;
    int32_t extra;
};
std::vector<SEvent> g_events;
// No test here changes it, so the game delta stays 0 and bolts advance only by the step passed to
// Tick.
float g_delta = 0.0f;

void RecordEvent(int32_t id, int32_t code, const SPhysicsEventArg* args, int32_t count) {
    // Checked before the arguments are read, since the next line indexes all three.
    ASSERT_EQ(count, 3);
    g_events.push_back({id, code, args[0].i, args[1].i != 0, args[2].i});
}
float Delta() { return g_delta; }

// A scripted ray: hits the segment that starts at point `g_hitFrom` of the bolt at fraction g_hitFraction.
Vec3 g_hitFrom{FLT_MAX, 0, 0};
float g_hitFraction = 0.5f;
// Holds the start of each ray cast, in order, so tests can check both how many segments a search
// visited and where it began.
std::vector<Vec3> g_rayStarts;
bool ScriptedRay(const Vec3& from, const Vec3& to, uint32_t mask, Vec3& hit, Vec3& normal, float& fraction) {
    // Each ray the entity casts must carry this one collision mask, whichever trace asked for it.
    EXPECT_EQ(mask, 0x5405201Eu);
    // Recorded before the comparison, so the ray that hits is counted as well as those that miss.
    g_rayStarts.push_back(from);
    if (from.x != g_hitFrom.x || from.y != g_hitFrom.y || from.z != g_hitFrom.z) {
        return false;
    }
    fraction = g_hitFraction;
    hit = LightningMath::Lerp(from, to, fraction);
    normal = Vec3{0, 0, 1};
    return true;
}

// Compares axis by axis with a strict limit. A NaN coordinate fails the comparison, so a broken
// position can't pass as near.
bool Near(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

// Gives each test its own world and replaces the process-wide hooks the entity calls: the agent
// event, the game delta and the ray. Anything a test swaps has to be restored in TearDown, or it
// leaks into the next test.
class LightningTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = new CWorld();
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
        // The copy is taken before the two hooks below are replaced.
        saved = GetPhysicsServices();
        GetPhysicsServices().agentEvent = RecordEvent;
        GetPhysicsServices().gameDelta = Delta;
        savedRay = CEntityLightning::s_castRay;
        CEntityLightning::s_castRay = ScriptedRay;
        g_events.clear();
        g_rayStarts.clear();
        g_hitFrom = Vec3{FLT_MAX, 0, 0};
        r_vis.SetInt(0);  // every octree entry counts as seen
        CrtSRand(1);
    }
    void TearDown() override {
        // The world goes first, together with its entities, while the globals still point at it.
        delete world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        // Only the two replaced hooks are put back, not the whole struct.
        GetPhysicsServices().agentEvent = saved.agentEvent;
        GetPhysicsServices().gameDelta = saved.gameDelta;
        CEntityLightning::s_castRay = savedRay;
        // Restored here and not in the test that swaps it, so an early exit from that test can't
        // leave the replacement in place.
        CEntityLightning::s_ragdollBonePosition = &CEntityLightning::RagdollBonePosition;
        for (CVar* var : {&g_enable_lightnings, &r_vis}) var->Set(var->GetDefault());
    }

    // A straight bolt from the origin along +X of `length`, in the world (the world deletes it).
    CEntityLightning* Make(float length, int32_t bolts = 1) {
        // The entity comes back inactive: a test has to call SetActive before Tick has any effect
        // on the bolts.
        CEntityLightning* e = CEntityLightning::CreateLightning();
        e->SetEndPosition(length, 0, 0);
        e->SetLightningsNumber(bolts);
        e->Create();
        return e;
    }
    // A bolt whose start point never moves (radius 0, zero speed range) but swings its handle in a cone.
    CEntityLightning* CreateBoltWithNormal() {
        CEntityLightning* e = Make(4);
        e->SetActive(true);
        e->SetStartNormal(0, 0, 1);
        e->SetStartMaxCone(0.5f);
        // The second Create is needed because Make has already built a bolt with the old settings.
        // Fetch bolt references only after it.
        e->Create();
        return e;
    }
    void Tick(CEntityLightning* e, float dt) {
        world->m_hierarchy.UpdateAll();
        e->Update(dt);
    }

    CWorld* world = nullptr;
    SPhysicsServices saved{};
    decltype(CEntityLightning::s_castRay) savedRay = nullptr;
};

TEST_F(LightningTest, BoltListFollowsCreateAndBadIndicesDoNothing) {
    CEntityLightning* e = CEntityLightning::CreateLightning();
    EXPECT_TRUE(e->IsKind(ENTITY_LIGHTNING));
    EXPECT_EQ(e->m_bolts.Count(), 0u);
    const SEntityBox box = e->GetBounds();
    // Until an update has measured the bolts, the bounds are a unit box around the entity.
    EXPECT_TRUE(Near(box.min, Vec3{-1, -1, -1}) && Near(box.max, Vec3{1, 1, 1})) << "no late update yet";

    e->SetLightningsNumber(3);
    EXPECT_EQ(e->m_bolts.Count(), 0u) << "the count takes effect at Create";
    e->Create();
    ASSERT_EQ(e->m_bolts.Count(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(e->m_bolts[uint32_t(i)]->index, i);
        EXPECT_TRUE(e->IsHidden(i)) << "a fresh bolt starts hidden";
    }
    EXPECT_NE(e->m_bolts[0], e->m_bolts[1]);

    // One below the range, one just past it and one far out, with valid indices 0 to 2. Setters
    // ignore them and getters answer false or 0, so a false from IsHidden does not prove that the
    // bolt exists.
    for (int32_t bad : {-1, 3, 1000}) {
        e->SetStartFx(bad, 7);
        e->AddSegmentFx(bad, 7);
        EXPECT_FALSE(e->IsHidden(bad));
        EXPECT_EQ(e->GetSegmentFxCount(bad), 0u);
    }
    // Effects sit gap + 1 points apart, so -1 would make the spacing zero.
    e->SetSegmentFxGap(-1);
    EXPECT_EQ(e->GetSegmentFxCount(0), 0u) << "a gap of -1 would divide by zero";
    e->SetSegmentFxGap(0);
    // With no gap, each point between the two ends counts, which is the point count less 2.
    EXPECT_EQ(e->GetSegmentFxCount(0), uint32_t(e->m_bolts[0]->PointCount() - 2));
}

TEST_F(LightningTest, PointCountFromPathAndSegmentLength) {
    struct Case {
        float segment, path;
        // The count is the whole segments that fit plus one: 8 / 0.3 = 26.7 gives 26 + 1 = 27. It
        // is held between 3 and kMaxPoints, so 8 / 5 = 1.6 gives 2 and is raised to 3. A zero,
        // negative or NaN segment length also falls back to 3.
        int32_t n;
    } cases[] = {{1, 0, 3}, {1, -1, 3}, {1, 8, 9},   {2, 8, 5},     {5, 8, 3},
                 {0, 8, 3}, {-1, 8, 3}, {NAN, 8, 3}, {0.3f, 8, 27}, {0.001f, 1000, CEntityLightning::kMaxPoints}};
    for (const Case& c : cases) {
        EXPECT_EQ(Bolt::PointCount(c.segment, c.path), c.n) << c.segment << " over " << c.path;
    }
    // 1 + 10 samples per segment fill the sample buffer at most.
    EXPECT_LE(1 + 10 * (CEntityLightning::kMaxPoints - 1), int32_t(CEntityLightning::kMaxSamples));
    // The straight path measures 1.5 x the distance of the ends.
    CEntityLightning* e = Make(16.0f / 3.0f);
    EXPECT_EQ(e->m_bolts[0]->PointCount(), 9);
}

TEST_F(LightningTest, NothingRunsInactiveOrDisabled) {
    CEntityLightning* e = Make(4);
    e->SetScriptId(5);
    Tick(e, 0.1f);
    e->PostUpdate();
    EXPECT_TRUE(e->IsHidden(0));
    // The bolt's clock stands still too, so inactive time does not count towards its phases.
    EXPECT_EQ(e->m_bolts[0]->time, 0.0f);
    EXPECT_TRUE(g_events.empty());

    e->SetActive(true);
    // The console switch stops even an active entity. Once it is back on, the next update carries
    // on as usual.
    g_enable_lightnings.SetInt(0);
    Tick(e, 0.1f);
    EXPECT_EQ(e->m_bolts[0]->time, 0.0f);
    g_enable_lightnings.SetInt(1);
    Tick(e, 0.1f);
    EXPECT_FALSE(e->IsHidden(0)) << "visible after the first update";
}

TEST_F(LightningTest, VisibilityEventsReachScriptsInTheNextPostUpdate) {
    CEntityLightning* e = Make(4, 2);
    e->SetActive(true);
    e->SetVisibleTime(0.2f, 0.2f);
    e->SetHiddenTime(1.0f, 1.0f);
    e->SetExtraId(77);
    // This update turns both bolts visible, a change that would be reported if the entity had an
    // owner.
    Tick(e, 0.1f);
    e->PostUpdate();
    EXPECT_TRUE(g_events.empty()) << "no owner: nothing is queued";

    e->SetAgent(9);
    // 0.3 s exceeds the visible time of 0.2 s, and the hidden time of 1 s keeps the bolts from
    // turning back, so there is exactly one change per bolt.
    Tick(e, 0.3f);  // past the visible phase: both bolts turn hidden
    EXPECT_TRUE(g_events.empty()) << "events wait for the post update";
    e->PostUpdate();
    ASSERT_EQ(g_events.size(), 2u);
    // Events come out in bolt order, each with the bolt's index, its new hidden state and the
    // entity's extra id.
    for (int32_t i = 0; i < 2; ++i) {
        const SEvent& ev = g_events[size_t(i)];
        EXPECT_EQ(ev.id, 9);
        EXPECT_EQ(ev.code, 20);
        EXPECT_EQ(ev.bolt, i);
        EXPECT_TRUE(ev.hidden);
        EXPECT_EQ(ev.extra, 77);
    }
    e->PostUpdate();
    EXPECT_EQ(g_events.size(), 2u) << "the queue is emptied";
}

TEST_F(LightningTest, UnseenEntityStopsAfterItsFirstUpdate) {
    r_vis.SetInt(2);  // no view query ran: the entry counts as unseen
    CEntityLightning* e = Make(4);
    e->SetActive(true);
    Tick(e, 0.1f);
    const float time = e->m_bolts[0]->time;
    EXPECT_GT(time, 0.0f) << "the first update always simulates";
    Tick(e, 0.1f);
    EXPECT_EQ(e->m_bolts[0]->time, time) << "bolts keep their state while unseen";
    EXPECT_EQ(e->m_bolts[0]->PointCount(), 6);
}

TEST_F(LightningTest, HiddenEntityWithoutAnOctreeEntryStopsAfterItsFirstUpdate) {
    r_vis.SetInt(2);
    CEntityLightning* e = Make(4);
    e->SetActive(true);
    e->SetVisible(false);
    // Hiding the entity takes it out of the octree, so this case has no entry to ask, unlike the
    // test above, whose entry exists but is unseen.
    ASSERT_EQ(e->m_octreeEntry, OCTREE_ENTRY_NONE);
    Tick(e, 0.1f);
    const float time = e->m_bolts[0]->time;
    EXPECT_GT(time, 0.0f);
    Tick(e, 0.1f);
    EXPECT_EQ(e->m_bolts[0]->time, time) << "no entry is never seen: a hidden bolt does not blink on for scripts";
}

TEST_F(LightningTest, StillStartPointWithZeroSpeedRestartsEveryUpdate) {
    CEntityLightning* e = CreateBoltWithNormal();
    Bolt& b = *e->m_bolts[0];
    std::vector<Vec3> handles;
    for (int i = 0; i < 3; ++i) {
        Tick(e, 0.05f);
        // With radius 0 the target equals the start, so each move is over at once. The timer
        // returns to 0 in each update and a new handle is drawn.
        EXPECT_EQ(b.points[0].timer, 0.0f) << "a new cycle on every update";
        EXPECT_TRUE(Near(b.points[0].current, b.points[0].to)) << "moves of length 0";
        handles.push_back(b.startHandleNew);
    }
    // Fails only if all three handles coincide, so two close draws in a row are tolerated.
    EXPECT_FALSE(Near(handles[0], handles[1]) && Near(handles[1], handles[2])) << "a new handle each time";
}

TEST_F(LightningTest, StartPointMovesHoldAndJump) {
    // A radius with a zero speed range: the move never starts (infinite move time), the point holds its target.
    CEntityLightning* e = CreateBoltWithNormal();
    e->SetStartRadius(0.5f);
    e->Create();
    Bolt& b = *e->m_bolts[0];
    // Read before the first update, while the point still rests where Create put it.
    const Vec3 held = b.points[0].from;
    for (int i = 0; i < 4; ++i) {
        Tick(e, 0.1f);
        EXPECT_TRUE(std::isinf(b.points[0].moveDuration));
        EXPECT_TRUE(Near(b.points[0].current, held));
        // The point does have a target elsewhere. It just makes no progress, because any elapsed
        // time is a zero share of an infinite move.
        EXPECT_FALSE(Near(b.points[0].to, held));
    }
    // Jump chance 1 with a speed: every new cycle lands at its target at once and stays there.
    e->SetStartJumpChance(1.0f);
    e->SetStartMoveSpeed(1.0f, 1.0f);
    // Each cycle then holds for about 0.3 / 0.05 = 6 updates, so the ten below include the change
    // from one cycle to the next.
    e->SetSegmentNotMoveTime(0.3f, 0.3f);
    e->Create();  // fresh bolts
    // Taken anew because Create replaces the bolts. The earlier reference must not be used after
    // it.
    Bolt& c = *e->m_bolts[0];
    for (int i = 0; i < 10; ++i) {
        Tick(e, 0.05f);
        EXPECT_EQ(c.points[0].moveDuration, 0.0f);
        // The update that draws a new cycle leaves the point where it was; every update inside the cycle holds it.
        if (c.points[0].timer > 0.0f) {
            EXPECT_TRUE(Near(c.points[0].current, c.points[0].to)) << i;
        }
    }
}

TEST_F(LightningTest, EndTraceCutsTheBoltAndMovesTheEndEffect) {
    CEntityLightning* e = Make(9.0f);  // L 13.5: 14 points
    e->SetActive(true);
    e->SetEndPosTrace(true, true);
    Bolt& b = *e->m_bolts[0];
    const int32_t n = b.PointCount();
    ASSERT_EQ(n, 14);
    Tick(e, 0.01f);
    EXPECT_EQ(b.drawLast, n - 1);
    // 14 points make 13 segments and, with no hit, one ray for each.
    EXPECT_EQ(g_rayStarts.size(), size_t(n - 1)) << "from point 0, no hit";

    // World positions are taken from the points as the last update left them (world = local here).
    g_hitFrom = b.points[2].current;
    g_hitFraction = 0.37f;
    g_rayStarts.clear();
    // A step of zero time keeps the points where they were when the hit was chosen.
    Tick(e, 0.0f);
    EXPECT_EQ(b.drawLast, 3);
    EXPECT_FLOAT_EQ(b.drawLastFraction, 0.37f);
    EXPECT_TRUE(Near(b.endFxPosition, LightningMath::Lerp(b.points[2].world, b.points[3].world, 0.37f)));
    EXPECT_EQ(g_rayStarts.size(), 3u) << "the search stops at the first hit";

    // From the middle, a start trace: only the start effect moves.
    e->SetEndPosTrace(false, false);
    e->SetStartPosTrace(true);
    g_hitFrom = b.points[2].current;
    g_rayStarts.clear();
    Tick(e, 0.0f);
    // A start trace leaves the bolt drawn to its last point, and so does switching the end trace
    // off: the cut at point 3 does not linger.
    EXPECT_EQ(b.drawLast, n - 1);
    // The search goes down through the points, yet each ray still runs from the lower point to the
    // higher one, so 0.37 is measured from point 2 towards point 3.
    EXPECT_TRUE(Near(b.startFxPosition, LightningMath::Lerp(b.points[2].world, b.points[3].world, 0.37f)));
    EXPECT_TRUE(Near(b.endFxPosition, b.points[size_t(n - 1)].current));
    ASSERT_FALSE(g_rayStarts.empty());
    EXPECT_TRUE(Near(g_rayStarts[0], b.points[size_t(n / 2)].world)) << "the start search walks down from n / 2";
}

TEST_F(LightningTest, SegmentEffectsSitOnEveryGapPlusOnePointAndExtrasAreSkipped) {
    CEntityLightning* e = Make(16.0f / 3.0f);  // 9 points
    e->SetActive(true);
    e->SetSegmentFxGap(1);
    // With gap 1 the effects sit on points 2, 4 and 6. Those are the ones between the ends, and
    // the count leaves out the last point, 8.
    EXPECT_EQ(e->GetSegmentFxCount(0), 3u);
    std::vector<CEntity*> fx;
    for (int i = 0; i < 5; ++i) {
        CEntity* f = new CEntity();
        f->AddToWorld(world);
        // A place no bolt point reaches, so an effect that was never moved is easy to recognise.
        f->SetPosition(Vec3{-5, -5, -5});
        e->AddSegmentFx(0, f->GetId());
        fx.push_back(f);
    }
    Tick(e, 0.01f);
    const Bolt& b = *e->m_bolts[0];
    // Four effects are placed although the count is 3: the fourth goes to point 2 x 4 = 8, the
    // bolt's end.
    for (int j = 0; j < 4; ++j) {
        EXPECT_TRUE(Near(fx[size_t(j)]->GetPosition(), b.points[size_t(2 * (j + 1))].current)) << j;
    }
    EXPECT_TRUE(Near(fx[4]->GetPosition(), Vec3{-5, -5, -5})) << "point 10 does not exist";
}

TEST_F(LightningTest, EndFollowsAnEntityOrItsBone) {
    CEntityLightning* e = Make(4);
    e->SetActive(true);
    e->SetPosition(Vec3{1, 0, 0});
    CEntitySkinnedMesh* mesh = new CEntitySkinnedMesh();
    mesh->AddToWorld(world);
    mesh->SetPosition(Vec3{3, 4, 0});
    e->SetEndPositionEntity(mesh->GetId(), -1);
    Tick(e, 0.01f);
    // The end is stored relative to the entity: the mesh at (3, 4, 0) less the entity at (1, 0,
    // 0). It is read again in each update, so the end follows when the mesh moves.
    EXPECT_TRUE(Near(e->m_endPosition, Vec3{2, 4, 0})) << "in the entity's frame";

    e->SetEndPositionEntity(mesh->GetId(), 2);
    mesh->SetPosition(Vec3{3, 5, 0});
    Tick(e, 0.01f);
    EXPECT_TRUE(Near(e->m_endPosition, Vec3{2, 5, 0})) << "no ragdoll: the mesh's position";

    // Static because the hook is a plain function pointer, and a lambda that converts to one can't
    // capture a local.
    static bool bodyFound = false;
    CEntityLightning::s_ragdollBonePosition = [](CEntity*, int32_t, bool& hasRagdoll, Vec3& out) {
        // The two results differ: hasRagdoll says whether to use bones at all, the return value
        // whether this bone has a body. Only a missing ragdoll falls back to the mesh's position.
        // With a ragdoll but no body, the point written to out is ignored.
        hasRagdoll = true;
        out = Vec3{7, 7, 7};
        return bodyFound;
    };
    Tick(e, 0.01f);
    EXPECT_TRUE(Near(e->m_endPosition, Vec3{2, 5, 0})) << "a bone without a body: the end stays";
    bodyFound = true;
    Tick(e, 0.01f);
    EXPECT_TRUE(Near(e->m_endPosition, Vec3{6, 7, 7}));
}

TEST_F(LightningTest, CurveOverridesTheEnds) {
    const int32_t id = GetCurvesManager().CreateCurve3D(32);
    auto curve = GetCurvesManager().GetCurve3D(id);
    ASSERT_TRUE(curve);
    curve->AddNode(Vec3{0, 0, 0});
    curve->AddNode(Vec3{0, 8, 0});
    CEntityLightning* e = CEntityLightning::CreateLightning();
    e->SetCurve(id);
    e->SetActive(true);
    e->Create();
    EXPECT_TRUE(Near(e->m_endPosition, Vec3{0, 8, 0}));
    EXPECT_NEAR(curve->length, 8.0f, 1e-3f);
    // The curve's length of 8 gives 9 points, where 1.5 x 8 = 12 would give 13. The measured
    // length is passed on because rounding just below 8 would drop a point.
    EXPECT_EQ(e->m_bolts[0]->PointCount(), Bolt::PointCount(1.0f, curve->length)) << "the curve's length, not 1.5 x";
    // Setting a start by hand does not last while a curve is attached: the next update takes both
    // ends from the curve's nodes.
    e->SetStartPosition(5, 5, 5);
    Tick(e, 0.01f);
    EXPECT_TRUE(Near(e->m_startPosition, Vec3{0, 0, 0}));
    e->SetCurve(-1);
    EXPECT_FALSE(e->m_curve);
    // The test's own handle is let go before the curve is deleted by its id.
    curve.Release();
    GetCurvesManager().DeleteCurve(id);
}

TEST_F(LightningTest, DirectionFunctions) {
    const Vec3 up{0, 0, 1};
    for (int i = 0; i < 8; ++i) {
        // Equal lower and upper angles fix the tilt at 0.5 radians and leave only the turn around
        // the axis to chance.
        const Vec3 c = CEntityLightning::GetRandFromCone(up, 0.5f, 0.5f);
        EXPECT_NEAR(std::acos(LightningMath::Dot(c, up)), 0.5f, 1e-4f);
        EXPECT_NEAR(LightningMath::Dot(CEntityLightning::RandomPerpendicular(up), up), 0.0f, 1e-5f);
    }
    // Covers a direction along +Z that is not of unit length, one at a right angle to it, an
    // oblique one and the zero vector.
    for (const Vec3& d : {Vec3{0, 0, 2}, Vec3{1, 0, 0}, Vec3{0.3f, -0.8f, 0.2f}, Vec3{0, 0, 0}}) {
        const Vec4 q = CEntityLightning::OrientationFromDirection(d);
        const Vec3 z = LightningMath::Rotate(q, Vec3{0, 0, 1});
        const float len = LightningMath::Length(d);
        if (len == 0.0f) {
            // One infinite or NaN component would make the sum non-finite, so this checks all four
            // at once.
            EXPECT_TRUE(std::isfinite(q[0] + q[1] + q[2] + q[3])) << "a zero direction stays finite";
            continue;
        }
        // The orientation has to carry +Z onto the normalised direction, whatever the length of
        // the input.
        EXPECT_TRUE(Near(z, LightningMath::Scale(d, 1.0f / len), 1e-3f));
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-3f);
    }
    for (int i = 0; i < 8; ++i) {
        const Vec2 cell = CEntityLightning::RandomAtlasCell();
        EXPECT_TRUE(cell.x == 0.0f || cell.x == 0.5f);
        EXPECT_TRUE(std::fabs(cell.y - 0.2f) < 1e-6f || std::fabs(cell.y - 0.4f) < 1e-6f);
    }
}

}  // namespace LightningTestLocal
