// Trigger zones: the zone update's window and rules, events, flags, moveable zones and occluders.
#include <cmath>
#include <vector>

#include "AiFixture.h"
#include "ai/TriggerZone.h"
#include "pathlib/PathfindManager.h"

namespace {

// A zone over the square 0..10 from z 0 to 5.
CTriggerZone* SquareZone(int32_t type = TRIGGER_TYPE_DEFAULT) {
    CTriggerZone* zone = static_cast<CTriggerZone*>(CTriggerZone::Create(type));
    zone->SetHeight(5.0f);
    // The corners go round the square in order; the outline joins neighbouring points, so another
    // order would make it cross itself.
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}}) zone->AddPoint(p);
    return zone;
}

// Copies in the zone's own order without sorting, so comparing the result also checks that the ids
// are kept ascending.
std::vector<uint32_t> Inside(const CTriggerZone* zone) {
    return std::vector<uint32_t>(zone->objectsInside.begin(), zone->objectsInside.end());
}

// A rotation about z as a quaternion with w first: the half angle's cosine in front, its sine in
// the z component at the end.
Vec4 Yaw(float angle) { return Vec4{std::cos(angle / 2), 0.0f, 0.0f, std::sin(angle / 2)}; }

}  // namespace

TEST_F(AiTest, ZoneUpdateCollectsAndRaisesInIdOrder) {
    CTriggerZone* zone = SquareZone();
    const int32_t z = zone->id;
    // The agents are added out of id order, so the ascending order of the events below has to come
    // from the zone and not from the order of insertion.
    AddAgent(5, Vec3{2, 2, 0});
    CAgent* edge = AddAgent(3, Vec3{10, 5, 0});  // on the box boundary, on the outline
    CAgent* tall = AddAgent(7, Vec3{5, 5, 4.5f});
    // Height is tested with the offset included: 4.5 + 1.0 = 5.5 lies above the top at 5, although
    // the position alone would be inside.
    tall->collisionVerticalOffset = 1.0f;  // raised above the top
    AddAgent(9, Vec3{12, 5, 0});
    AddAgent(4, Vec3{5, 5, 0}, COLLISION_IS_PLAYER);  // not a creature
    AddAgent(6, Vec3{5, 5, -0.5f});                   // below the bottom

    zone->UpdateObjectsInside();
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{z, TRIGGER_ENTERED, 3}, {z, TRIGGER_ENTERED, 5}}));
    EXPECT_EQ(Inside(zone), (std::vector<uint32_t>{3, 5}));
    // Membership is kept on both sides: the zone lists the agent and the agent lists the zone. The
    // two must change together.
    EXPECT_EQ(ZonesOf(edge), std::vector<uint32_t>{uint32_t(z)});
    EXPECT_EQ(zone->GetObjectsInsideCount(), 2);
    EXPECT_EQ(zone->GetObjectInside(1), 5);
    // Two agents are inside, so 2 is the first index past the end; an index out of range gives -1
    // instead of an id.
    EXPECT_EQ(zone->GetObjectInside(2), -1);
    EXPECT_EQ(zone->GetObjectInside(-1), -1);

    zone->UpdateObjectsInside();
    EXPECT_TRUE(TakeEvents().empty()) << "nobody moved";

    // Leaves and entries interleave by id.
    edge->position = Vec3{15, 5, 0};
    AddAgent(1, Vec3{1, 1, 1});
    AddAgent(8, Vec3{8, 8, 1});
    // Old and new members are compared in one pass over the ids: 1 enters, 3 leaves, 5 is in both
    // and stays silent, 8 enters.
    zone->UpdateObjectsInside();
    EXPECT_EQ(TakeEvents(),
              (std::vector<ZoneEvent>{{z, TRIGGER_ENTERED, 1}, {z, TRIGGER_LEFT, 3}, {z, TRIGGER_ENTERED, 8}}));
    EXPECT_TRUE(ZonesOf(edge).empty());
    EXPECT_EQ(Inside(zone), (std::vector<uint32_t>{1, 5, 8}));
}

TEST_F(AiTest, ZoneUpdateWalksTheRecordedWindow) {
    CTriggerZone* zone = SquareZone();
    // Recorded left of the box: the walk starts past it even though it now stands inside.
    CAgent* early = AddAgent(1, Vec3{-3, 5, 0});
    // Writing the position directly leaves the recorded x at -3, and the recorded x decides where
    // the walk begins.
    early->position = Vec3{5, 5, 0};
    // Recorded inside, now beyond the box's far x: the walk stops at it, and the agent after it is not seen.
    CAgent* stopper = AddAgent(2, Vec3{4, 5, 0});
    stopper->position = Vec3{20, 5, 0};
    // Recorded at x 6, behind the stopper's 4, so it is reached only if the walk gets past the
    // stopper.
    AddAgent(3, Vec3{6, 5, 0});
    zone->UpdateObjectsInside();
    EXPECT_TRUE(TakeEvents().empty());
    stopper->position = Vec3{4, 5, 0};
    zone->UpdateObjectsInside();
    // With the stopper back inside, the walk goes on to agent 3. Agent 1 is still missing, because
    // its record has not changed.
    EXPECT_EQ(Inside(zone), (std::vector<uint32_t>{2, 3}));
}

TEST_F(AiTest, FlagsDecideWhoCounts) {
    CTriggerZone* zone = SquareZone();
    const int32_t z = zone->id;
    // Carries both bits: the creature bit makes it count for the zone at all, the player bit lets
    // it pass the player-only flag.
    CAgent* player = AddAgent(3, Vec3{2, 2, 0}, COLLISION_IS_CREATURE | COLLISION_IS_PLAYER);
    AddAgent(5, Vec3{3, 3, 0});
    CAgent* ghost = AddAgent(8, Vec3{4, 4, 0});
    zone->UpdateObjectsInside();
    TakeEvents();
    // The agent is gone but its id is still in the zone's list, the state the next checks depend
    // on.
    Vanish(ghost);

    // Changing the flags checks the present members at once and raises their leaving inside the
    // call, without waiting for an update.
    zone->SetFlags(TRIGGER_FLAGS_PLAYER_ONLY);
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{z, TRIGGER_LEFT, 5}}));
    EXPECT_EQ(Inside(zone), (std::vector<uint32_t>{3, 8})) << "the player still matches, the vanished agent stays";
    zone->SetFlags(TRIGGER_FLAGS_DISABLED);
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{z, TRIGGER_LEFT, 3}}));
    EXPECT_TRUE(ZonesOf(player).empty());
    EXPECT_EQ(Inside(zone), std::vector<uint32_t>{8});

    zone->UpdateObjectsInside();
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{z, TRIGGER_LEFT, 8}})) << "gone agents leave with their id";
    // Agents 3 and 5 still stand within the square, so it is the flag that keeps them out, not
    // their position.
    zone->UpdateObjectsInside();
    EXPECT_TRUE(TakeEvents().empty()) << "a disabled zone collects nobody";
    EXPECT_TRUE(Inside(zone).empty());

    zone->SetFlags(TRIGGER_FLAGS_DEFAULT);
    EXPECT_TRUE(TakeEvents().empty()) << "new matches wait for the next update";
}

TEST_F(AiTest, HandlerMayDestroyTheZone) {
    CTriggerZone* zone = SquareZone();
    // The id is copied first because the handler destroys the zone during the update; the pointer
    // must not be used after that.
    const int32_t z = zone->id;
    AddAgent(1, Vec3{1, 1, 0});
    AddAgent(2, Vec3{2, 2, 0});
    // Runs for both events, so the second call names a zone that is already destroyed.
    s_onEvent = [](const ZoneEvent& event) { g_agentsManager.DestroyTrigger(event[0]); };
    zone->UpdateObjectsInside();
    // The second entry is still reported after the first handler call destroyed the zone, so
    // raising the events must not depend on the zone still existing.
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{z, TRIGGER_ENTERED, 1}, {z, TRIGGER_ENTERED, 2}}));
    EXPECT_EQ(g_agentsManager.GetTriggerById(z), nullptr);
}

TEST_F(AiTest, MoveableZoneKeepsItsBoxUnderAnyYaw) {
    CMoveableTriggerZone* zone = static_cast<CTriggerZone*>(CTriggerZone::Create(TRIGGER_TYPE_MOVEABLE))->AsMoveable();
    ASSERT_NE(zone, nullptr);
    zone->SetHeight(3.0f);
    zone->SetPosition(5.0f, 6.0f, 1.0f);
    // All four corners lie 10 from the centre, so the box is the centre (5, 6) plus and minus 10
    // at every yaw. A box fitted to the turned corners would shrink: at 0.3 they reach only 10 *
    // cos(0.3) = 9.55.
    for (const Vec3& corner : {Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{-10, 0, 0}, Vec3{0, -10, 0}})
        zone->ComputePoint(corner);
    for (float angle : {0.0f, 0.3f, 1.0f, 2.5f, -1.2f}) {
        const Vec4 q = Yaw(angle);
        zone->SetOrientation(q[0], q[1], q[2], q[3]);
        EXPECT_FLOAT_EQ(zone->boxMin.x, -5.0f) << angle;
        EXPECT_FLOAT_EQ(zone->boxMax.x, 15.0f) << angle;
        EXPECT_FLOAT_EQ(zone->boxMin.y, -4.0f) << angle;
        EXPECT_FLOAT_EQ(zone->boxMax.y, 16.0f) << angle;
        EXPECT_FLOAT_EQ(zone->boxMin.z, 1.0f);
        EXPECT_FLOAT_EQ(zone->boxMax.z, 4.0f);
        // The first corner (10, 0) turned by the yaw.
        EXPECT_NEAR(zone->outline[0].x, 5.0f + 10.0f * std::cos(angle), 1e-4f) << angle;
        // The minus sign fixes the direction of turning: a positive yaw takes the +x corner
        // towards -y.
        EXPECT_NEAR(zone->outline[0].y, 6.0f - 10.0f * std::sin(angle), 1e-4f) << angle;
    }

    // Pitch and roll are dropped: yaw 0.7 times a roll of 0.4 stores the plain yaw of 0.7.
    const float half = 0.35f, tilt = 0.2f;
    const float c1 = std::cos(half), s1 = std::sin(half), c2 = std::cos(tilt), s2 = std::sin(tilt);
    // The product of the yaw quaternion (c1, 0, 0, s1) and the roll (c2, s2, 0, 0), written out.
    const Vec4 tilted{c1 * c2, c1 * s2, s1 * s2, s1 * c2};
    const Vec4 reduced = CMoveableTriggerZone::ReduceToYaw(tilted);
    EXPECT_EQ(reduced[1], 0.0f);
    EXPECT_EQ(reduced[2], 0.0f);
    // Dropping x and y leaves (c1 * c2, s1 * c2), which has length c2. Scaling back to length 1
    // removes that factor; without it, w would be 0.921 instead of 0.939.
    EXPECT_NEAR(reduced[0], std::cos(half), 1e-5f);
    EXPECT_NEAR(reduced[3], std::sin(half), 1e-5f);

    // Move holds until the next re-placing; unchanged or negated input re-places nothing.
    zone->Move(100.0f, 0.0f, 0.0f);
    const Vec4 stored = zone->rotation;
    // A quaternion and its negative describe the same rotation, so this must count as unchanged.
    zone->SetOrientation(-stored[0], -stored[1], -stored[2], -stored[3]);
    // Move shifted only the placed shape, not the stored position, so (5, 6, 1) is still the same
    // place to the zone and the box keeps its -5 + 100 = 95.
    zone->SetPosition(5.0f, 6.0f, 1.0f);
    zone->SetTransformation(5.0f, 6.0f, 1.0f, stored[0], stored[1], stored[2], stored[3]);
    EXPECT_FLOAT_EQ(zone->boxMin.x, 95.0f) << "still moved";
    // Changing z alone is enough for a full rebuild, which also drops the earlier shift in x.
    zone->SetPosition(5.0f, 6.0f, 2.0f);
    EXPECT_FLOAT_EQ(zone->boxMin.x, -5.0f) << "rebuilt from the local shape";
    EXPECT_FLOAT_EQ(zone->boxMin.z, 2.0f);
}

TEST_F(AiTest, MovingAZoneRaisesEventsInsideTheCall) {
    CMoveableTriggerZone* zone = static_cast<CTriggerZone*>(CTriggerZone::Create(TRIGGER_TYPE_MOVEABLE))->AsMoveable();
    zone->SetHeight(2.0f);
    for (const Vec3& corner : {Vec3{-1, -1, 0}, Vec3{1, -1, 0}, Vec3{1, 1, 0}, Vec3{-1, 1, 0}})
        zone->ComputePoint(corner);
    AddAgent(4, Vec3{20, 0, 0});
    // No update is called in this test; placing the zone over the agent has to collect it by
    // itself.
    zone->SetPosition(20.0f, 0.0f, 0.0f);
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{zone->id, TRIGGER_ENTERED, 4}}));
    // The last four values are w, x, y, z, so 1, 0, 0, 0 means no rotation.
    zone->SetTransformation(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(TakeEvents(), (std::vector<ZoneEvent>{{zone->id, TRIGGER_LEFT, 4}}));
    // Both outlines must go: a local shape left behind would come back with the next re-placing.
    zone->Clear();
    EXPECT_EQ(zone->localOutline.Count(), 0u);
    EXPECT_EQ(zone->outline.Count(), 0u);
}

TEST_F(AiTest, ComputePointAndOccluders) {
    CTriggerZone* zone = static_cast<CTriggerZone*>(CTriggerZone::Create(TRIGGER_TYPE_DEFAULT));
    zone->SetHeight(4.0f);
    const Vec4 quarter = Yaw(1.5707964f);
    for (const Vec3& local : {Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{2, 2, 0}})
        zone->ComputePoint(Vec3{10, 10, 1}, quarter, local);
    ASSERT_EQ(zone->outline.Count(), 3u);
    // The local point (2, 0) turned by a quarter becomes (0, -2), and the origin (10, 10) takes it
    // to (10, 8). The top is the origin's z of 1 plus the height of 4.
    EXPECT_NEAR(zone->outline[1].x, 10.0f, 1e-4f);
    EXPECT_NEAR(zone->outline[1].y, 8.0f, 1e-4f);
    EXPECT_FLOAT_EQ(zone->boxMax.z, 5.0f);

    // The occluders are spawned into this empty navigation data, so it has to exist before the
    // loop and is unloaded only after each occluder is removed.
    PathLib::CPathfindManager::CreateEmptyNavigationData();
    for (bool persistent : {true, false}) {
        const int32_t id = zone->SpawnOccluder(persistent, 1);
        EXPECT_GE(id, 0) << persistent;
        PathLib::CPathfindManager::RemoveOccluder(id);
    }
    PathLib::CPathfindManager::UnloadNavigation();
}
