// The steering behaviours that keep NPCs apart and off the walls: wall avoidance and the off-mesh recovery,
// agent and debris avoidance, the blocker sidestep, and the agents manager's NPC walks behind them.
#include <cmath>
#include <vector>

#include "NPCFixture.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsManager.h"
#include "core/RandomGenerator.h"

namespace NPCAvoidanceTestLocal {

// The NPC as if following a path toward the target (no plan made).
void Follow(CNPCMoveBehavior* npc, const Vec3& target) {
    // Resize(0) drops the points of an earlier path, so the path is exactly the agent's place and
    // the target, with index 0 and the steering target agreeing with it. No planner runs, so the
    // callers need neither a mesh nor a graph.
    CSteeringAgent& steering = npc->steering;
    steering.state = PathLib::PATH_STATE_FOLLOWING;
    steering.path.Resize(0);
    steering.path.Add(npc->agent->position);
    steering.path.Add(target);
    steering.pathIndex = 0;
    steering.steeringTarget = target;
}

TEST_F(NPCTest, WallsPushAwayByDistanceAndTouchOverrides) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    CSteeringAgent& steering = npc->steering;
    struct Case {
        float x;
        bool following;
        uint32_t moveFlags;
        float reach;
        float weight;  // 0: nothing added
        float avoidanceWeight;
    };
    const Case cases[] = {
        {9.0f, true, 0, 2.0f, (1.0f - 0.5f / 1.5f) * 0.5f, 7.0f},  // 0.5 beyond the radius
        {9.6f, true, 0, 2.0f, 128.0f, 1.6f},                       // touching
        {9.0f, false, 0, 2.0f, 0.0f, 1.0f},                        // idle: only the radius is searched
        {5.0f, true, 0, 2.0f, 0.0f, 1.0f},                         // no wall within reach
        {9.0f, true, MOVE_DONT_USE_NAVMESH, 2.0f, 0.0f, 7.0f},     // skipped
        {9.4f, true, 0, 0.5f, 0.0f, 1.0f},                         // a reach not beyond the radius
    };
    for (const Case& c : cases) {
        npc->agent->position = Vec3{c.x, 0, 0};
        steering.state = c.following ? PathLib::PATH_STATE_FOLLOWING : PathLib::PATH_STATE_IDLE;
        steering.moveFlags = c.moveFlags;
        steering.constants[AVOID_WALLS_DIST] = c.reach;
        // The 7 is a marker. Where it is still 7 afterwards AvoidWalls left the weight alone, 1.0
        // means it was reset because no wall was found, and 1.6 is the value for touching.
        steering.avoidanceWeight = 7.0f;
        SSteeringBlend blend;
        steering.AvoidWalls(blend);
        EXPECT_NEAR(blend.directionWeight, c.weight, 1e-5f) << c.x;
        EXPECT_EQ(steering.avoidanceWeight, c.avoidanceWeight) << c.x;
        if (c.weight > 0.0f) {
            EXPECT_NEAR(blend.direction.x, -1.0f, 1e-5f);
            EXPECT_NEAR(blend.direction.y, 0.0f, 1e-5f);
            EXPECT_EQ(blend.speed, 0.5f);
            // Slowing down counts half as much as turning away: 0.333 gives about 0.167, and 128
            // gives 64.
            EXPECT_NEAR(blend.speedWeight, c.weight * 0.5f, 1e-5f);
        }
    }
}

// The second wall pushes against the first one, scaled by its own closeness k. At width 1.6 each
// wall leaves a gap of 0.3, so k = 1 - 0.3 / 1.5 = 0.8, the weight is 0.4 and the direction that
// remains is 1 - 0.8 = 0.2. At width 2.4, k is about 0.533 and 0.467 remains.
TEST_F(NPCTest, NarrowCorridorsAddTheSecondWall) {
    Navigation();
    PathLib::CNavMesh& mesh = *PathLib::CPathfindManager::GetNavMesh();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    CSteeringAgent& steering = npc->steering;
    // An idle agent searches no further than its radius and would miss the walls in the wider
    // corridors.
    steering.state = PathLib::PATH_STATE_FOLLOWING;
    // Two triangles that share the diagonal from corner 0 to corner 2 cover the quad.
    const uint16_t corners[6] = {0, 2, 1, 0, 3, 2};
    struct Case {
        float width;
        float y;
        float weight;
        float directionY;
        bool pressed;
    };
    // Width 1.6: both walls 0.8 away, k = 0.8 each, pressed; width 0.9: touching both, the normals cancel.
    for (const Case& c : {Case{1.6f, 0.8f, 0.4f, 0.2f, true}, Case{0.9f, 0.4f, 128.0f, 0.0f, false},
                          Case{2.4f, 1.2f, (1.0f - 0.7f / 1.5f) * 0.5f, 0.7f / 1.5f, false}}) {
        const Vec3 quad[4] = {{-10, 0, 0}, {-10, c.width, 0}, {10, c.width, 0}, {10, 0, 0}};
        ASSERT_TRUE(mesh.CreateFromQuad(quad, corners));
        npc->agent->position = Vec3{0, c.y, 0};
        SSteeringBlend blend;
        steering.AvoidWalls(blend);
        EXPECT_NEAR(blend.directionWeight, c.weight, 1e-4f) << c.width;
        // In the middle of a corridor both walls are equally near, so either may count as the
        // first. The sign of y is therefore left open and its size alone is checked.
        EXPECT_NEAR(std::fabs(blend.direction.y), c.directionY, 1e-4f) << c.width;
        // The flag belongs to the middle width. At 0.9 the touching rule takes over, and at 2.4
        // the walls are too far away to press the NPC.
        EXPECT_EQ((blend.flags & SSteeringBlend::BETWEEN_WALLS) != 0, c.pressed) << c.width;
    }
}

// At x 10.5 the NPC is 0.5 past the border, near enough to be led back at full speed with weight
// 128. At x 15 it is 5 away, beyond the 2.5 searched, so there is no direction to give and the
// event is what remains.
TEST_F(NPCTest, OffTheMeshTheNPCHeadsBackOrReportsItEveryTwoSeconds) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {10.5f, 0, 0}, false);
    CSteeringAgent& steering = npc->steering;
    steering.state = PathLib::PATH_STATE_FOLLOWING;
    SSteeringBlend blend;
    steering.AvoidWalls(blend);
    EXPECT_EQ(blend.flags, uint32_t(SSteeringBlend::OFF_NAVMESH));
    EXPECT_NEAR(blend.direction.x, -1.0f, 1e-5f);
    EXPECT_EQ(blend.directionWeight, 128.0f);
    EXPECT_EQ(blend.speed, 1.0f);
    EXPECT_EQ(steering.avoidanceWeight, 50.0f);
    EXPECT_TRUE(TakeEvents().empty());

    // Nothing walkable within 2.5: nothing added; the event after 2 s of consecutive frames, then every 2 s.
    npc->agent->position = Vec3{15, 0, 0};
    // Collects the clock at each event, so that both the number of events and their spacing can be
    // checked after the loop.
    std::vector<float> raised;
    s_now = 1.0f;
    for (int frame = 0; frame < 200; ++frame, s_now += s_dt) {
        // The clock jumps before the call, so AvoidWalls sees 0.2 s and a frame between two calls
        // and no longer takes them as consecutive.
        if (frame == 150) s_now += 0.2f;  // a gap restarts the timing
        SSteeringBlend off;
        steering.AvoidWalls(off);
        EXPECT_FALSE(off.HasDirection());
        for (const AgentEventRecord& event : TakeEvents()) {
            EXPECT_EQ(event.code, AGENT_EVENT_STEERING_OUT_OF_NAVMESH);
            raised.push_back(s_now);
        }
    }
    // The events come at about 3.03 and 5.07, one frame late each time because the two seconds
    // must have passed in full. A third would be due at about 7.10, but the gap restarts the
    // timing at 6.2, which moves it to about 8.23, and the loop ends near 7.83.
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_NEAR(raised[0], 1.0f + 2.0f + s_dt, 1e-3f);
    EXPECT_NEAR(raised[1], raised[0] + 2.0f + s_dt, 1e-3f);
}

TEST_F(NPCTest, NearbyNPCsPushByTheirDistanceAndAvoidanceWeight) {
    CRandomGenerator::Seed(7);
    struct Case {
        Vec3 other;
        uint32_t code;
        float otherWeight;
        Vec2 direction;
        float weight;  // 0: nothing
    };
    // Radii 0.5: g = distance - 1, f = 0.125 g^2 - g + 2.
    const float f3 = 0.125f * 9.0f - 3.0f + 2.0f;
    // The overlapping case takes g as 0 rather than -0.5, hence f = 2. In the last case f would
    // still be about 0.02 at distance 4.6, so the zero there comes from a limit on distance and
    // not from the curve.
    const Case cases[] = {
        {Vec3{1.5f, 0, 0}, BEHAVIOR_CREATURE, 1.0f, Vec2{-1, 0}, 0.8f},
        {Vec3{0, 4, 0}, BEHAVIOR_CREATURE, 1.0f, Vec2{0, -f3}, f3 * 0.8f},
        {Vec3{0, 4, 0}, BEHAVIOR_CREATURE, 10.0f, Vec2{0, -1}, 0.8f},
        {Vec3{0.5f, 0, 0}, BEHAVIOR_CREATURE, 1.0f, Vec2{-1, 0}, 0.8f},  // overlapping: f = 2
        {Vec3{1.5f, 0, 2.6f}, BEHAVIOR_CREATURE, 1.0f, Vec2{0, 0}, 0.0f},
        {Vec3{1.5f, 0, -0.4f}, BEHAVIOR_CREATURE, 1.0f, Vec2{-1, 0}, 0.8f},
        {Vec3{1.5f, 0, 0}, BEHAVIOR_PLAYER_CREATURE, 1.0f, Vec2{0, 0}, 0.0f},
        {Vec3{1.5f, 0, 0}, BEHAVIOR_FLYER, 1.0f, Vec2{0, 0}, 0.0f},
        {Vec3{0, 4.6f, 0}, BEHAVIOR_CREATURE, 1.0f, Vec2{0, 0}, 0.0f},
    };
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    for (const Case& c : cases) {
        CAgent* other = Make(2, c.code, c.other);
        // Some cases use behaviours other than the NPC one, for which AsNPC may give null, so the
        // weight is set only where there is a steering agent to hold it.
        if (CNPCMoveBehavior* otherNpc = AsNPC(other->movement)) otherNpc->steering.avoidanceWeight = c.otherWeight;
        SSteeringBlend blend;
        npc->steering.AvoidAgents(blend);
        EXPECT_NEAR(blend.directionWeight, c.weight, 1e-5f) << c.other.x << " " << c.other.y << " " << c.other.z;
        EXPECT_NEAR(blend.direction.x, c.direction.x, 1e-5f);
        EXPECT_NEAR(blend.direction.y, c.direction.y, 1e-5f);
        // Neighbours change the direction but ask for no change of speed.
        EXPECT_EQ(blend.speedWeight, 0.0f);
        // The next case reuses id 2 and expects a single neighbour, so the other agent must be
        // gone first.
        Destroy(other);
    }
    // On the same spot: along +x with a random sideways part.
    CAgent* twin = Make(2, BEHAVIOR_CREATURE, Vec3{0, 0, 0});
    SSteeringBlend blend;
    npc->steering.AvoidAgents(blend);
    EXPECT_GT(blend.direction.x, 0.99f);
    EXPECT_NE(blend.direction.y, 0.0f);
    EXPECT_LT(std::fabs(blend.direction.y), 0.1f);
    Destroy(twin);
}

// The push is mass * 0.02 * (1 - e / 3), cut off at 1, and the weight is 0.75 of it. The crate
// gives 100 * 0.02 * 2 / 3 = 1.33, cut to 1; the light one gives 0.4 and so a weight of 0.3.
TEST_F(NPCTest, HeavyDebrisNearbyPushesAway) {
    // Static, so that the hook's lambda can read it without a capture.
    static std::vector<SDebrisObject> s_objects;
    g_npcMoveHooks.forEachMapObject = [](const Vec3&, const Vec3&, DebrisVisitor visit, void* context) {
        for (const SDebrisObject& object : s_objects) visit(context, object);
    };
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    struct Case {
        SDebrisObject object;
        Vec2 direction;
        float weight;
    };
    // A box from x 1 to 2 (e = 1): mass x 0.02 x (1 - 1/3) away from its centre.
    const SDebrisObject crate{Vec3{1, -0.5f, 0}, Vec3{2, 0.5f, 1}, true, 100.0f, Vec3{1.5f, 0, 0.5f}};
    SDebrisObject light = crate;
    light.mass = 30.0f;
    // Moves the bounds and leaves the mass centre at 1.5. The near side at 3.1 lies just past the
    // distance of 3 where the push reaches zero, so the range is measured to the box.
    SDebrisObject far = crate;
    far.boundsMin.x = 3.1f;
    far.boundsMax.x = 4.0f;
    SDebrisObject inert = crate;
    inert.pushes = false;
    const float lightPush = 30.0f * 0.02f * (2.0f / 3.0f);
    const Case cases[] = {
        {crate, Vec2{-1, 0}, 0.75f},
        {light, Vec2{-lightPush, 0}, lightPush * 0.75f},
        {far, Vec2{0, 0}, 0.0f},
        {inert, Vec2{0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        s_objects = {c.object};
        SSteeringBlend blend;
        npc->steering.AvoidDebris(blend);
        EXPECT_NEAR(blend.directionWeight, c.weight, 1e-5f) << c.object.mass;
        EXPECT_NEAR(blend.direction.x, c.direction.x, 1e-5f);
    }
    // Pressed between walls, or with importance 0: skipped.
    s_objects = {crate};
    SSteeringBlend pressed;
    // The flag is set by hand here; in the corridor test above it is AvoidWalls that raises it.
    // Debris must not push an NPC that has no room to give way.
    pressed.flags = SSteeringBlend::BETWEEN_WALLS;
    npc->steering.AvoidDebris(pressed);
    EXPECT_FALSE(pressed.HasDirection());
    npc->steering.constants[IMPORTANCE_AVOIDDEBRIS] = 0.0f;
    SSteeringBlend none;
    npc->steering.AvoidDebris(none);
    EXPECT_FALSE(none.HasDirection());
    // The list is static and would otherwise keep its crate after the test.
    s_objects.clear();
}

// The blocker stands 0.3 to the left of a path along +x. The NPC steps away from a standing one,
// to -y, and away from the side an oncoming one is drifting to.
TEST_F(NPCTest, AStandingOrOncomingNPCOnThePathIsSidesteppedAndAGhostNeverSidesteps) {
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    Follow(npc, Vec3{8, 0, 0});
    struct Case {
        Vec3 at;
        float yaw;
        Vec3 control;
        bool sidesteps;
        float side;  // y of the sidestep direction
    };
    // Yaw 0 faces +y and kPi / 2 faces +x. A yaw of -kPi / 2 - 0.3 therefore walks back along the
    // path while drifting to -y, which makes +y the free side; with + 0.3 the drift and the answer
    // are mirrored. A control state of zero marks a standing NPC.
    const Case cases[] = {
        {Vec3{3, 0.3f, 0}, 0.0f, Vec3{0, 0, 0}, true, -1.0f},             // standing
        {Vec3{3, 0.3f, 0}, -kPi / 2 - 0.3f, Vec3{0, 1, 0}, true, 1.0f},   // coming against the path, to its left
        {Vec3{3, 0.3f, 0}, -kPi / 2 + 0.3f, Vec3{0, 1, 0}, true, -1.0f},  // coming against the path, to its right
        {Vec3{3, 0.3f, 0}, kPi / 2, Vec3{0, 1, 0}, false, 0.0f},          // walking the same way
        {Vec3{3, 1.1f, 0}, 0.0f, Vec3{0, 0, 0}, false, 0.0f},             // beside the path
        {Vec3{-1.5f, 0, 0}, 0.0f, Vec3{0, 0, 0}, false, 0.0f},            // behind
    };
    for (const Case& c : cases) {
        CAgent* other = Make(2, BEHAVIOR_CREATURE, c.at);
        other->rotation = YawQuat(c.yaw);
        AsNPC(other->movement)->controlState = c.control;
        SSteeringBlend blend;
        npc->steering.SidestepBlocker(blend);
        if (c.sidesteps) {
            // One radius is taken off the distance between the centres: 3.015 - 0.5 = 2.515, so
            // the weight is (5 - 2.515) * 0.2 * 0.9, about 0.447.
            const float g = std::sqrt(9.0f + 0.09f) - 0.5f;
            EXPECT_NEAR(blend.directionWeight, (5.0f - g) * 0.2f * 0.9f, 1e-5f);
            EXPECT_NEAR(blend.direction.x, 0.0f, 1e-6f);
            EXPECT_NEAR(blend.direction.y, c.side, 1e-6f) << c.yaw;
            EXPECT_EQ(blend.speed, 0.5f);
        } else {
            EXPECT_FALSE(blend.HasDirection()) << c.at.x << " " << c.yaw;
        }
        Destroy(other);
    }
    // The same blocker as in the first case, which was sidestepped, so the ghost flag alone
    // accounts for the empty blend.
    CAgent* other = Make(2, BEHAVIOR_CREATURE, Vec3{3, 0.3f, 0});
    npc->agent->collisionFlags |= COLLISION_GHOST;
    SSteeringBlend ghost;
    npc->steering.SidestepBlocker(ghost);
    EXPECT_FALSE(ghost.HasDirection());
    npc->agent->collisionFlags &= ~uint32_t(COLLISION_GHOST);
    Destroy(other);
}

// Both NPCs have bodies here, because the impulse flags checked below live on the body. The second
// one, 0.7 away, overlaps the first, whose radii add up to 1.0.
TEST_F(NPCTest, CreaturesInTheWayAndEvasion) {
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0});
    Follow(npc, Vec3{8, 0, 0});
    EXPECT_FALSE(npc->steering.IsCreatureInTheWay());
    EXPECT_FALSE(npc->CanPerformCreatureEvasion());
    CNPCMoveBehavior* other = MakeNPC(2, {0.7f, 0, 0});
    EXPECT_TRUE(npc->steering.IsCreatureInTheWay());
    EXPECT_TRUE(npc->CanPerformCreatureEvasion()) << "free from 2.0 ahead";
    // A wall of NPCs along the whole path: nowhere to go.
    std::vector<CNPCMoveBehavior*> wall;
    // The row covers x 1.5 to 8.5 in steps of 1, closer than any gap a body of radius 0.5 could
    // use, and reaches past the end of the path at 8. These NPCs have no bodies, so evasion is
    // refused on account of the agents alone.
    for (int i = 0; i < 8; ++i) wall.push_back(MakeNPC(10 + i, {1.5f + float(i), 0, 0}, false));
    EXPECT_FALSE(npc->CanPerformCreatureEvasion());
    // Either push flag of either body answers false.
    other->body->impulseActive = true;
    EXPECT_FALSE(npc->steering.IsCreatureInTheWay());
    other->body->impulseActive = false;
    npc->body->impulseSet = true;
    EXPECT_FALSE(npc->steering.IsCreatureInTheWay());
    npc->body->impulseSet = false;
    // The overlapping NPC is still there, but without a path being followed nothing counts as in
    // the way.
    npc->steering.state = PathLib::PATH_STATE_IDLE;
    EXPECT_FALSE(npc->steering.IsCreatureInTheWay());
}

}  // namespace NPCAvoidanceTestLocal

namespace NPCAvoidanceTestLocal {

// The strip is 3 wide and two bodies of radius 0.5 need 2, so there is room to pass only if both
// give way. They walk straight at each other, with an offset of 0.1.
TEST_F(NPCTest, TwoNPCsCrossingInACorridorPassEachOther) {
    Navigation();
    PathLib::CNavMesh& mesh = *PathLib::CPathfindManager::GetNavMesh();
    const Vec3 quad[4] = {{-10, -1.5f, 0}, {-10, 1.5f, 0}, {10, 1.5f, 0}, {10, -1.5f, 0}};
    const uint16_t corners[6] = {0, 2, 1, 0, 3, 2};
    ASSERT_TRUE(mesh.CreateFromQuad(quad, corners));
    // Avoidance draws random numbers, so a fixed seed keeps the run the same each time.
    CRandomGenerator::Seed(11);
    CNPCMoveBehavior* a = MakeNPC(1, {-6, 0, 0});
    CNPCMoveBehavior* b = MakeNPC(2, {6, 0.1f, 0});
    a->agent->rotation = YawQuat(kPi / 2);
    a->OnOrientationChanged();
    b->agent->rotation = YawQuat(-kPi / 2);
    b->OnOrientationChanged();
    // Two physics steps let the bodies settle on the floor before the moves begin.
    Step();
    Step();
    ASSERT_EQ(a->TaskMove(Vec3{6, 0, 0}, 0, 0.3f, 0.0f), 1);
    ASSERT_EQ(b->TaskMove(Vec3{-6, 0.1f, 0}, 0, 0.3f, 0.0f), 1);
    std::vector<int32_t> completed;
    // At 30 frames a second this allows 50 s. The loop ends early once two moves are complete.
    for (int frame = 0; frame < 1500 && completed.size() < 2; ++frame) {
        Frame();
        for (const AgentEventRecord& event : TakeEvents())
            if (event.code == AGENT_EVENT_MOVE_COMPLETED) completed.push_back(event.agentId);
    }
    ASSERT_EQ(completed.size(), 2u);
    // The count does not tell which NPC arrived, so the positions confirm that both got across.
    // Arriving within 0.3 of x 6 leaves an NPC beyond 5.5.
    EXPECT_GT(a->agent->position.x, 5.5f);
    EXPECT_LT(b->agent->position.x, -5.5f);
}

}  // namespace NPCAvoidanceTestLocal
