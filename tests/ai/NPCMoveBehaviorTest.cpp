// The NPC behaviour on real navigation: movement tasks and their planning, path following speeds and
// re-targeting, a walk round an occluder in a physics world, heading rules, the navigation guard, stops,
// pins, interpolation, the orientation lock, root motion and reservations.
#include <algorithm>
#include <cmath>

#include "FakeEntity.h"
#include "NPCFixture.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsManager.h"
#include "ai/TriggerZone.h"

namespace NPCMoveBehaviorTestLocal {

using PathLib::CPathfindManager;
using PathLib::GRAPH_ELEMENT_WALKABLE;

// Faces the agent (and its steering agent) along the yaw.
void Face(CNPCMoveBehavior* npc, float yaw) {
    // Yaw 0 faces +y, kPi / 2 faces +x and kPi faces -y. The rotation is written straight to the
    // agent, so OnOrientationChanged has to follow to bring the steering agent's yaw into line.
    npc->agent->rotation = YawQuat(yaw);
    npc->OnOrientationChanged();
}

// One steering update without a body: the blend it made.
const SSteeringBlend& SteerOnce(CNPCMoveBehavior* npc) {
    // Update's yaw and velocity are dropped. The reference returned is to the steering agent's own
    // last result, so it must be read before the next update overwrites it.
    float yaw;
    Vec3 v;
    npc->steering.Update(yaw, v);
    return npc->steering.lastResult;
}

// A failed plan returns 0 and raises the path event, an exact plan returns 1 and an adjusted goal
// returns 2. The start at z 0.6 shows that planning begins from the mesh below the agent and not
// from the agent's own height.
TEST_F(NPCTest, TaskMovePlansFromTheGroundedStartWithTheMoveFlags) {
    CNPCMoveBehavior* npc = MakeNPC(1, {-5, 0, 0.6f}, false);
    CSteeringAgent& steering = npc->steering;
    // No navigation: the start has no mesh under it.
    EXPECT_EQ(npc->TaskMove(Vec3{5, 0, 0}, 0, 0.5f, 0.0f), 0);
    EXPECT_EQ(TakeCodes(), std::vector<int32_t>{AGENT_EVENT_PATH_FAILED});
    EXPECT_EQ(steering.state, uint32_t(PathLib::PATH_STATE_FAILED));

    // The same NPC is used again once navigation exists, so a failed plan must not keep a later
    // one from working.
    PathLib::CNavGraph& graph = Navigation();
    PathLib::CPathNode* a = graph.AddNode(Vec3{-5, 0, 0}, GRAPH_ELEMENT_WALKABLE);
    PathLib::CPathNode* b = graph.AddNode(Vec3{5, 0, 0}, GRAPH_ELEMENT_WALKABLE);
    graph.AddLink(a, b, GRAPH_ELEMENT_WALKABLE);
    FinishGraph(graph);

    EXPECT_EQ(npc->TaskMove(Vec3{5, 2, 0}, MOVE_NO_RUN, 0.5f, 0.0f), 1);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(steering.state, uint32_t(PathLib::PATH_STATE_FOLLOWING));
    EXPECT_EQ(steering.start.z, 0.0f) << "grounded on the mesh";
    EXPECT_EQ(steering.arriveDistance, 0.5f);
    EXPECT_EQ(steering.planFlags, 0u);
    EXPECT_EQ(steering.moveFlags, uint32_t(MOVE_NO_RUN));
    // Start and goal see each other across the empty square, so the path is those two points
    // without the graph's nodes.
    ASSERT_EQ(steering.path.Count(), 2u);
    EXPECT_EQ(steering.pathIndex, 0u);

    struct Case {
        int32_t flags;
        float inexactRadius;
        uint32_t planFlags;
    };
    // Inexact goals set 2, and a radius above zero adds 4 to it. The line test sets 8 and ignores
    // the radius when inexact goals are not allowed, so the third case stays at 8.
    for (const Case& c : {Case{MOVE_ALLOW_INEXECT, 0.0f, 2u}, Case{MOVE_ALLOW_INEXECT, 1.5f, 6u},
                          Case{MOVE_LINE_TEST, 1.5f, 8u}, Case{MOVE_ALLOW_INEXECT | MOVE_LINE_TEST, 0.0f, 10u}}) {
        EXPECT_EQ(npc->TaskMove(Vec3{4, 0, 0}, c.flags, 0.0f, c.inexactRadius), 1);
        EXPECT_EQ(steering.planFlags, c.planFlags) << c.flags;
    }
    // The last case passed a radius of 0, so a zero radius leaves the earlier limit in place.
    EXPECT_EQ(steering.maxGoalAdjust, 1.5f);

    // A goal off the mesh: refused exactly, adjusted (result 2) when inexact.
    EXPECT_EQ(npc->TaskMove(Vec3{30, 0, 0}, 0, 0.0f, 0.0f), 0);
    EXPECT_EQ(TakeCodes(), std::vector<int32_t>{AGENT_EVENT_PATH_FAILED});
    EXPECT_EQ(npc->TaskMove(Vec3{30, 0, 0}, MOVE_ALLOW_INEXECT, 0.0f, 0.0f), 2);
    EXPECT_TRUE(steering.planFlags & PathLib::PLAN_GOAL_ADJUSTED);
    EXPECT_TRUE(TakeEvents().empty());
}

class NPCRoomTest : public NPCTest {
protected:
    // A room with an occluder at -2 .. 2 and a graph round it over (0, 6).
    void SetUp() override {
        // The order matters: the base fixture installs its hooks, Navigation makes the mesh and
        // the empty graph, FinishGraph needs the nodes and links in place, and the occluder is put
        // on the finished mesh.
        NPCTest::SetUp();
        PathLib::CNavGraph& graph = Navigation();
        PathLib::CPathNode* n[3] = {graph.AddNode(Vec3{-6, 0, 0}, GRAPH_ELEMENT_WALKABLE),
                                    graph.AddNode(Vec3{0, 6, 0}, GRAPH_ELEMENT_WALKABLE),
                                    graph.AddNode(Vec3{6, 0, 0}, GRAPH_ELEMENT_WALKABLE)};
        // The two outer nodes get no direct link, since the line between them runs through the
        // occluder. Each link passes its nearest corner at about 1.41, well clear of the radius of
        // 0.5.
        graph.AddLink(n[0], n[1], GRAPH_ELEMENT_WALKABLE);
        graph.AddLink(n[1], n[2], GRAPH_ELEMENT_WALKABLE);
        FinishGraph(graph);
        ASSERT_GE(CPathfindManager::CreateOccluderFromBox(Vec3{0, 0, 0}, Vec3{-2, -2, -1}, Vec3{2, 2, 3}, false, 0), 0);
    }
};

// Runs the whole chain of planning, steering, body and physics, frame by frame. Position is
// checked in every frame, because a path that cuts a corner could still end in the right place.
TEST_F(NPCRoomTest, AnNPCWalksRoundTheOccluderAndCompletesItsMove) {
    CNPCMoveBehavior* npc = MakeNPC(1, {-8, 0, 0});
    Step();
    Step();
    ASSERT_EQ(npc->TaskMove(Vec3{8, 0, 0}, 0, 0.3f, 0.0f), 1);
    ASSERT_GE(npc->steering.path.Count(), 3u) << "round the occluder";
    const CAgent* agent = npc->agent;
    int completed = 0;
    float fastest = 0.0f;
    // A limit of 100 s of game time, so that an NPC that gets stuck fails the checks below instead
    // of hanging the run.
    for (int frame = 0; frame < 3000 && completed == 0; ++frame) {
        Frame();
        for (const int32_t code : TakeCodes()) {
            EXPECT_NE(code, AGENT_EVENT_MOVE_BLOCKED);
            completed += code == AGENT_EVENT_MOVE_COMPLETED;
        }
        ASSERT_FALSE(std::fabs(agent->position.x) < 2.0f && std::fabs(agent->position.y) < 2.0f)
            << "inside the occluder at frame " << frame;
        // The y of the control state is the speed forward. Its peak must be exactly the full speed
        // of 1, neither short of it nor over.
        fastest = std::fmax(fastest, npc->controlState.y);
    }
    EXPECT_EQ(completed, 1);
    // The arrival distance of 0.3 with a little slack, as the NPC stops on entering that circle
    // and not on the goal.
    EXPECT_NEAR(agent->position.x, 8.0f, 0.35f);
    EXPECT_NEAR(agent->position.y, 0.0f, 0.35f);
    EXPECT_FLOAT_EQ(fastest, 1.0f);
    EXPECT_EQ(npc->steering.state, uint32_t(PathLib::PATH_STATE_IDLE));
    // More frames after arrival would show a completion raised a second time.
    for (int frame = 0; frame < 5; ++frame) Frame();
    EXPECT_TRUE(TakeEvents().empty()) << "completed once";
}

// A zone whose bottom is the floor the NPC walks on sees it walk in, in the zone's own update and in the agents
// manager's contact update alike: the body stands a hair inside the floor.
TEST_F(NPCRoomTest, AZoneOnTheFloorSeesAnNPCWalkIn) {
    auto* zone = static_cast<CTriggerZone*>(CTriggerZone::Create(TRIGGER_TYPE_DEFAULT));
    zone->SetHeight(2.0f);
    // The zone covers x 6.5 to 9.5 and y -2 to 2, from z 0 up to 2, so the place where the NPC
    // stops, near x 7.7, is well inside it and height is what decides.
    for (const Vec3& p : {Vec3{6.5f, -2, 0}, Vec3{9.5f, -2, 0}, Vec3{9.5f, 2, 0}, Vec3{6.5f, 2, 0}}) zone->AddPoint(p);
    CNPCMoveBehavior* npc = MakeNPC(1, {-8, 0, 0});
    Step();
    Step();
    ASSERT_EQ(npc->TaskMove(Vec3{8, 0, 0}, 0, 0.3f, 0.0f), 1);
    CAgent* agent = npc->agent;
    bool completed = false;
    for (int frame = 0; frame < 3000 && !completed; ++frame) {
        Frame();
        for (const int32_t code : TakeCodes()) completed = completed || code == AGENT_EVENT_MOVE_COMPLETED;
    }
    ASSERT_TRUE(completed);
    ASSERT_NEAR(agent->position.x, 8.0f, 0.35f);
    zone->UpdateObjectsInside();
    EXPECT_EQ(zone->GetObjectsInsideCount(), 1) << "standing at z " << agent->position.z;
    // The agent is taken off the zone's list and the zone off the agent's. If either were left,
    // the next count of 1 could be a remnant of the previous check.
    zone->RemoveObject(uint32_t(agent->id));
    npc->GetTriggerable()->zones.Clear();
    g_agentsManager.UpdateTriggerContacts(agent, agent->position, false);
    EXPECT_EQ(zone->GetObjectsInsideCount(), 1) << "standing at z " << agent->position.z;
    zone->RemoveObject(uint32_t(agent->id));
    npc->GetTriggerable()->zones.Clear();
    // A recorded position at x 5 lies outside the zone's edge at 6.5, so the step from there to
    // the present position leads in through the side.
    agent->recordedPosition = Vec3{5.0f, 0.0f, agent->position.z};
    g_agentsManager.UpdateTriggerContacts(agent, agent->position, true);
    EXPECT_EQ(zone->GetObjectsInsideCount(), 1) << "walking in at z " << agent->position.z;
}

// Three outcomes in turn: the end point is moved when a straight line allows it, a new plan is
// made when it does not, and the call fails when no plan can be made. No success may raise an
// event.
TEST_F(NPCRoomTest, TaskCorrectPathKeepsThePathWhenItCanElseReplans) {
    CNPCMoveBehavior* npc = MakeNPC(1, {-8, 0, 0}, false);
    CSteeringAgent& steering = npc->steering;
    ASSERT_EQ(npc->TaskMove(Vec3{-8, 5, 0}, 0, 0.0f, 0.0f), 1);
    EXPECT_EQ(npc->TaskCorrectPath(Vec3{-7, 6, 0}), 1);
    ASSERT_EQ(steering.path.Count(), 2u) << "the line is walkable";
    EXPECT_EQ(steering.path[1].x, -7.0f);
    // Behind the occluder from both the agent and the old end: a new plan round it.
    EXPECT_EQ(npc->TaskCorrectPath(Vec3{8, -1, 0}), 1);
    EXPECT_EQ(steering.path.Count(), 4u) << "under the occluder's corners";
    EXPECT_EQ(steering.state, uint32_t(PathLib::PATH_STATE_FOLLOWING));
    EXPECT_TRUE(TakeEvents().empty());
    // Far off the mesh there is no ground to plan from.
    npc->agent->position = Vec3{40, 0, 0};
    EXPECT_EQ(npc->TaskCorrectPath(Vec3{8, -1, 0}), 0);
    EXPECT_EQ(TakeCodes(), std::vector<int32_t>{AGENT_EVENT_PATH_FAILED});
}

TEST_F(NPCTest, PathFollowingSpeedFallsNearTheWaypoint) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    struct Case {
        float x;
        int32_t flags;
        float speed;
        uint32_t blendFlags;
    };
    const Case cases[] = {
        {0.0f, 0, 1.0f, 0},
        {0.0f, MOVE_NO_RUN, 0.5f, 0},
        {7.5f, 0, 0.625f, SSteeringBlend::DECELERATING},
        {7.5f, MOVE_NO_RUN, 0.375f, SSteeringBlend::DECELERATING},
        {7.5f, MOVE_NO_SMOOTH, 1.0f, SSteeringBlend::DECELERATING},
    };
    for (const Case& c : cases) {
        npc->agent->position = Vec3{c.x, 0, 0};
        // Facing the goal keeps TARGET_BEHIND out of the flags, which are compared as a whole.
        Face(npc, kPi / 2);
        ASSERT_EQ(npc->TaskMove(Vec3{9, 0, 0}, c.flags, 0.0f, 0.0f), 1);
        const SSteeringBlend& blend = SteerOnce(npc);
        EXPECT_FLOAT_EQ(blend.speed, c.speed) << c.x << " " << c.flags;
        EXPECT_EQ(blend.flags, c.blendFlags);
        EXPECT_FLOAT_EQ(blend.direction.x, 1.0f);
        EXPECT_EQ(blend.direction.y, 0.0f);
    }
}

// The NPC faces +y with its goal at -y. The first update behind the target keeps the usual
// re-selection one second ahead, 3.0 + 1.0. The second in a row sets the time to 0, which makes it
// due at the next update.
TEST_F(NPCTest, ATargetBehindTwiceInARowIsReselectedAtOnce) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    s_now = 3.0f;
    ASSERT_EQ(npc->TaskMove(Vec3{0, -5, 0}, 0, 0.0f, 0.0f), 1);
    EXPECT_TRUE(SteerOnce(npc).flags & SSteeringBlend::TARGET_BEHIND);
    EXPECT_EQ(npc->steering.nextReplanTime, 4.0f);
    s_now += s_dt;
    EXPECT_TRUE(SteerOnce(npc).flags & SSteeringBlend::TARGET_BEHIND);
    EXPECT_EQ(npc->steering.nextReplanTime, 0.0f);
    // Re-selected at the next update; facing it now, the target is ahead.
    s_now += s_dt;
    Face(npc, kPi);
    EXPECT_FALSE(SteerOnce(npc).flags & SSteeringBlend::TARGET_BEHIND);
    // One second from now again, which shows that the target was selected anew in this update.
    EXPECT_EQ(npc->steering.nextReplanTime, s_now + 1.0f);
}

// Three things make Step choose a new target: the time is reached, the target is very near, or it
// can no longer be walked to. In any other case the cached target is handed back as it is.
TEST_F(NPCTest, StepRetargetsOnTimeNearTheTargetOrWhenItIsNoLongerWalkable) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    CSteeringAgent& steering = npc->steering;
    const Vec3 p{0, 0, 0};
    struct Case {
        float now;
        Vec3 cachedTarget;
        bool retargets;
    };
    // Time counts from 11.0 itself. The target at (0.05, 0.05) is 0.07 away and counts as reached,
    // while 0.2 does not. The one at x 30 is off the mesh.
    const Case cases[] = {
        {10.5f, Vec3{9, 0, 0}, false},    {11.0f, Vec3{9, 0, 0}, true},  {10.5f, Vec3{0.05f, 0.05f, 0}, true},
        {10.5f, Vec3{0.2f, 0, 0}, false}, {10.5f, Vec3{30, 0, 0}, true},
    };
    for (const Case& c : cases) {
        s_now = 10.0f;
        ASSERT_EQ(npc->TaskMove(Vec3{9, 0, 0}, 0, 0.0f, 0.0f), 1);
        Vec3 target;
        // The first Step selects a target and sets the next time to 11.0, the state that the cases
        // then alter.
        ASSERT_TRUE(steering.Step(p, target));
        EXPECT_EQ(steering.nextReplanTime, 11.0f);
        // Swaps the cached target behind the agent's back while the path still ends at x 9. The x
        // that comes out therefore tells whether the cache was used.
        steering.steeringTarget = c.cachedTarget;
        s_now = c.now;
        ASSERT_TRUE(steering.Step(p, target));
        EXPECT_EQ(steering.nextReplanTime, c.retargets ? c.now + 1.0f : 11.0f) << c.cachedTarget.x;
        EXPECT_EQ(target.x, c.retargets ? 9.0f : c.cachedTarget.x);
    }
    EXPECT_TRUE(TakeEvents().empty());
}

// The arrival distance is 1.5. From (4.8, 1.8) the goal is 1.22 away but the post stands exactly
// halfway, so with the line test this does not count as arrived. From (5.9, 0.6) it is 1.40 away
// with a clear line, and from (6, 0.4) it is 1.6, too far.
TEST_F(NPCTest, ArrivalWithinTheRadiusNeedsALineOnlyWithTheLineTest) {
    Navigation();
    // A post beside the planned line, on the line from (4.8, 1.8) to the goal.
    ASSERT_GE(CPathfindManager::CreateOccluderFromBox(Vec3{5.4f, 1.9f, 0}, Vec3{-0.05f, -0.05f, -1},
                                                      Vec3{0.05f, 0.05f, 3}, false, 0),
              0);
    CNPCMoveBehavior* npc = MakeNPC(1, {6, -3, 0}, false);
    CSteeringAgent& steering = npc->steering;
    struct Case {
        int32_t flags;
        Vec3 at;
        bool arrives;
    };
    for (const Case& c : {Case{0, Vec3{4.8f, 1.8f, 0}, true}, Case{MOVE_LINE_TEST, Vec3{4.8f, 1.8f, 0}, false},
                          Case{MOVE_LINE_TEST, Vec3{5.9f, 0.6f, 0}, true}, Case{0, Vec3{6, 0.4f, 0}, false}}) {
        // The plan is made from the same far point each time, as the agent must not be within the
        // arrival distance yet. It is then placed at the case's position.
        npc->agent->position = Vec3{6, -3, 0};
        ASSERT_EQ(npc->TaskMove(Vec3{6, 2, 0}, c.flags, 1.5f, 0.0f), 1);
        npc->agent->position = c.at;
        Vec3 target;
        const bool stepped = steering.Step(c.at, target);
        const std::vector<int32_t> codes = TakeCodes();
        // Counts completions by themselves, so that another event in the list does not disturb the
        // result.
        const auto completions = std::count(codes.begin(), codes.end(), AGENT_EVENT_MOVE_COMPLETED);
        EXPECT_EQ(completions, c.arrives ? 1 : 0) << c.flags << " " << c.at.x;
        if (c.arrives) {
            // On arrival Step hands out no target and returns false, and the agent falls back to
            // idle.
            EXPECT_FALSE(stepped);
            EXPECT_EQ(steering.state, uint32_t(PathLib::PATH_STATE_IDLE));
        }
    }
}

// A steering agent without a body turns on the spot here, since nothing moves its position. Speed
// must wait until the heading is close enough, or the NPC would swing out in a curve.
TEST_F(NPCTest, HeadingTurnsTowardThePathBeforeSpeedingUp) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    CSteeringAgent& steering = npc->steering;
    ASSERT_EQ(npc->TaskMove(Vec3{8, 0, 0}, 0, 0.0f, 0.0f), 1);
    float yaw;
    Vec3 v;
    steering.Update(yaw, v);
    // Desired yaw moves 4 dt of the way to +x; the turn is not done, so the speed stays at the current 0.
    EXPECT_FLOAT_EQ(steering.desiredYaw, (4.0f / 30.0f) * kPi / 2);
    // The yaw follows the desired yaw at a turning rate of kPi per second, so one frame turns it
    // by kPi / 30, about 0.105, half of the 0.209 the desired yaw has moved.
    EXPECT_FLOAT_EQ(yaw, kPi / 30);
    EXPECT_EQ(v.y, 0.0f);
    for (int frame = 0; frame < 40; ++frame) steering.Update(yaw, v);
    EXPECT_NEAR(yaw, kPi / 2, 0.01f);
    EXPECT_GT(v.y, 0.0f);
    // The velocity is in the NPC's own frame, y forward and x sideways. Without sidesteps it walks
    // the way it faces.
    EXPECT_EQ(v.x, 0.0f);

    // Sidesteps while locked: facing +y, walking +x is a sideways velocity.
    steering.velocity = Vec2{0, 0};
    Face(npc, 0.0f);
    steering.AllowSidesteps();
    // The lock holds the heading at +y while the path still leads to +x, so the whole movement has
    // to show up as x.
    npc->LockOrientationToPosition(0, 5, 0);
    npc->Update();
    EXPECT_NEAR(npc->controlState.x, 1.0f / 30.0f, 1e-6f);
    EXPECT_NEAR(npc->controlState.y, 0.0f, 1e-6f);
}

// The centre may go as far as 9.5. The numbers fit a look one second ahead: from 8.8 the full
// speed would lead to 9.77 but half of it to 9.28, so the move is halved. From 9.2 even half leads
// to 9.68, so it stops.
TEST_F(NPCTest, NavigationGuardHalvesOrStopsAMoveOffTheMesh) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    CSteeringAgent& steering = npc->steering;
    struct Case {
        float x;
        float speed;
    };
    // Heading +x at about 0.97 toward the edge at 10 (radius 0.5).
    for (const Case& c : {Case{7.0f, 0.9667f}, Case{8.8f, 0.4833f}, Case{9.2f, 0.0f}}) {
        npc->agent->position = Vec3{c.x, 0, 0};
        Face(npc, kPi / 2);
        ASSERT_EQ(npc->TaskMove(Vec3{9.4f, 0, 0}, 0, 0.0f, 0.0f), 1);
        // Set after TaskMove so that each case starts at full speed. One frame of slowing toward
        // the near goal leaves 1 - 1 / 30 = 0.9667.
        steering.velocity = Vec2{0, 1};
        float yaw;
        Vec3 v;
        steering.Update(yaw, v);
        EXPECT_NEAR(v.y, c.speed, 1e-3f) << c.x;
    }
    // Moves that ignore the mesh are not guarded.
    ASSERT_EQ(npc->TaskMove(Vec3{9.4f, 0, 0}, MOVE_DONT_USE_NAVMESH, 0.0f, 0.0f), 1);
    steering.velocity = Vec2{0, 1};
    float yaw;
    Vec3 v;
    steering.Update(yaw, v);
    EXPECT_NEAR(v.y, 0.9667f, 1e-3f);
}

// Stop reasons are held as bits, and the steering agent stays stopped until the last one is taken
// away. A caller must therefore resume with the reason it stopped with.
TEST_F(NPCTest, StopsResumesPinsAndTheDefaults) {
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0});
    CSteeringAgent& steering = npc->steering;
    EXPECT_EQ(npc->agent->collisionFlags & kBehaviorOwnedFlags, 0x1135u);
    EXPECT_EQ(steering.radius, npc->agent->radius);
    npc->TaskStop(STOP_AI);
    npc->TaskStop(STOP_AI_ACTIVITY);
    npc->TaskResume(STOP_AI);
    EXPECT_TRUE(steering.steeringFlags & STEERING_STOPPED) << "one reason is left";
    npc->TaskResume(STOP_AI_ACTIVITY);
    EXPECT_FALSE(steering.steeringFlags & STEERING_STOPPED);

    Step();
    Step();
    // Pinning does two things that must be undone together: it adds a stop reason and sets the
    // given freeze bit on the body.
    npc->Pin(true, 1);
    EXPECT_EQ(npc->stopReasons, int32_t(STOP_PINNED));
    EXPECT_TRUE(npc->body->freezeFlags & 1);
    npc->Pin(false, 1);
    EXPECT_EQ(npc->stopReasons, 0);
    EXPECT_FALSE(npc->body->freezeFlags & 1);

    npc->SetCollisionGroup(3);
    EXPECT_EQ(steering.sizeClass, 2u);
    EXPECT_EQ(uint32_t(npc->GetCollisionTestDefaultFlags()), 1u << 10);
    // The steering force is the direction of the last blend, with nothing vertical.
    steering.lastResult.direction = Vec2{0.25f, -0.5f};
    Vec3 force;
    npc->GetSteeringForce(force);
    EXPECT_EQ(force.x, 0.25f);
    EXPECT_EQ(force.y, -0.5f);
    EXPECT_EQ(force.z, 0.0f);
    npc->SetTurningRate(2.0f);
    EXPECT_EQ(steering.constants[TURNING_RATE], 2.0f);
    npc->EnableTurningAnimations(true, false, true);
    // Compared under the mask of all turn animations, so the switch passed as false has to leave
    // its bit clear.
    EXPECT_EQ(steering.steeringFlags & STEERING_TURN_ANIMATIONS,
              uint32_t(STEERING_QUARTER_TURNS | STEERING_BLENDED_TURNS));

    steering.currentYaw = 0.0f;
    // Exactly 0.1 away from the desired yaw is not turning yet; anything more is.
    steering.desiredYaw = 0.1f;
    EXPECT_FALSE(npc->IsTurning());
    steering.desiredYaw = 0.1001f;
    EXPECT_TRUE(npc->IsTurning());

    // As with the rotation, a radius written to the agent reaches steering through its change
    // call.
    npc->agent->radius = 0.8f;
    npc->OnRadiusChanged();
    EXPECT_EQ(steering.radius, 0.8f);
    npc->TaskIdle();
    EXPECT_EQ(steering.state, uint32_t(PathLib::PATH_STATE_IDLE));
}

// A duration of zero still goes through the update: the call freezes the body and stops steering,
// and the next Update places the NPC and lifts both. Code that reads the position right after the
// call must allow for that.
TEST_F(NPCTest, InterpolationWithTimeZeroEndsAtTheNextUpdate) {
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0});
    Step();
    Step();
    npc->InterpolatePosition(2, 3, 0, 1.0f, 0.0f);
    EXPECT_TRUE(npc->IsInterpolatingPosition());
    EXPECT_TRUE(npc->body->freezeFlags & 4);
    EXPECT_TRUE(npc->steering.steeringFlags & STEERING_STOPPED);
    npc->Update();
    EXPECT_FALSE(npc->IsInterpolatingPosition());
    // Compared exactly, because the end is set to the target itself and not approached.
    EXPECT_EQ(npc->agent->position.x, 2.0f);
    EXPECT_EQ(npc->agent->position.y, 3.0f);
    EXPECT_EQ(npc->yaw, 1.0f);
    EXPECT_EQ(npc->steering.currentYaw, 1.0f);
    EXPECT_FALSE(npc->body->freezeFlags & 4);
    EXPECT_EQ(npc->stopReasons, 0);

    // Over a second: a third of the way after a third of it.
    npc->InterpolatePosition(5, 3, 0, 1.0f, 1.0f);
    // Ten frames of 1 / 30 s are a third of the second: from x 2 toward 5 that is 2 + 3 / 3 = 3.
    for (int frame = 0; frame < 10; ++frame) npc->Update();
    EXPECT_NEAR(npc->agent->position.x, 3.0f, 1e-4f);
    EXPECT_TRUE(npc->IsInterpolatingPosition());
    npc->AnimationControl(true, ANIMCONTROL_CONTROL_TURN);
    EXPECT_FALSE(npc->IsInterpolatingPosition()) << "animation control ends it";
    EXPECT_TRUE(npc->IsUnderAnimationControl());
    EXPECT_TRUE(npc->IsTurning());
    // Equality shows that the interpolation has withdrawn its own stop reason. If it were left
    // behind, ending animation control would not free the NPC.
    EXPECT_EQ(npc->stopReasons, int32_t(STOP_ANIMATION_CONTROL));
    npc->AnimationControl(false, 0);
    EXPECT_EQ(npc->stopReasons, 0);
}

// Looking up is a negative pitch, taken from the height over the horizontal distance. For (3, 4,
// 5) both are 5, which gives -45 degrees.
TEST_F(NPCTest, TheLockAimsThePitchAtItsTarget) {
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    struct Case {
        Vec3 target;
        float pitch;
    };
    // A target straight above has no horizontal distance, and the pitch is then 0 instead of -90
    // degrees.
    for (const Case& c : {Case{Vec3{3, 4, 5}, -std::atan2(5.0f, 5.0f)}, Case{Vec3{0, 4, -4}, std::atan2(4.0f, 4.0f)},
                          Case{Vec3{0, 0, 5}, 0.0f}}) {
        npc->LockOrientationToPosition(c.target.x, c.target.y, c.target.z);
        npc->Update();
        EXPECT_FLOAT_EQ(npc->aimPitch, c.pitch);
        EXPECT_TRUE(npc->steering.steeringFlags & STEERING_LOCKED);
    }
    Vec3 locked;
    npc->GetLockedTarget(locked);
    EXPECT_EQ(locked.z, 5.0f);
    // Unlocking has to reset the pitch as well, or the NPC would go on aiming at its old target.
    npc->UnlockOrientation();
    EXPECT_FALSE(npc->IsOrientationLocked());
    EXPECT_EQ(npc->aimPitch, 0.0f);
    EXPECT_FALSE(npc->steering.steeringFlags & STEERING_LOCKED);
}

TEST_F(NPCTest, TheLockAimsFromTheEntityPlacementNotItsCentreOfMass) {
    // A body whose centre of mass lies 1 above its placement (a ragdoll's root, a mesh's body).
    class CMassAbove : public CFakeEntity {
    public:
        Vec3 GetCenterOfMass() const override { return Vec3{position.x, position.y, position.z + 1.0f}; }
    };
    CMassAbove entity;
    entity.position = Vec3{0, 0, 2};
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    npc->agent->entity = &entity;
    npc->LockOrientationToPosition(0, 4, 6);
    npc->Update();
    // From the placement at z 2 the target is 4 up and 4 away, so 45 degrees. From the centre of
    // mass at z 3 it would be 3 up, about 37 degrees, and the check would fail.
    EXPECT_FLOAT_EQ(npc->aimPitch, -std::atan2(4.0f, 4.0f));
    // The entity lives on this function's stack while the NPC belongs to the fixture, so the
    // pointer must be gone before the function returns.
    npc->agent->entity = nullptr;
}

// Steering gives the direction and root motion the speed: a velocity of 0.5 forward with root
// motion of 2 commands 2.
TEST_F(NPCTest, RootMotionSetsTheSpeedAndAPausedFrameStands) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0});
    Step();
    Step();
    static CFakeEntity s_standIn;  // at the origin; the hooks answer for its root motion
    // Static, so that the hook lambdas can use it without a capture.
    static CEntityBase* s_entity;
    s_entity = &s_standIn;
    npc->agent->entity = s_entity;
    g_npcMoveHooks.hasRootMotion = [](CEntityBase* entity) { return entity == s_entity; };
    g_npcMoveHooks.rootMotionVelocity = [](CEntityBase*, float dt) {
        EXPECT_GT(dt, 0.0f) << "never asked for a paused frame";
        return Vec3{0.0f, 2.0f, 0.0f};
    };
    npc->steering.velocity = Vec2{0, 0.5f};
    npc->TaskStop(STOP_AI);
    // TaskStop's effects are taken back and the flag is then set by itself, with no reason behind
    // it. With an acceleration of 0 the stopped agent cannot lose its 0.5, so a direction remains
    // to be scaled.
    npc->steering.steeringFlags &= ~uint32_t(STEERING_STOPPED);
    npc->stopReasons = 0;
    npc->steering.constants[ACCELERATION] = 0.0f;
    npc->steering.steeringFlags |= STEERING_STOPPED;  // keeps the velocity: no acceleration
    npc->Update();
    EXPECT_FLOAT_EQ(npc->body->commandedVelocity.y, 2.0f) << "the direction at the root motion's speed";
    // A frame time of zero must lead to a plain zero velocity, not to a 0 / 0, and the hook above
    // must not be called.
    s_dt = 0.0f;
    npc->Update();
    EXPECT_EQ(npc->body->commandedVelocity.y, 0.0f);
    EXPECT_FALSE(std::isnan(npc->body->commandedVelocity.x));
    npc->agent->entity = nullptr;
}

// A path weight makes the links of a planned path dearer, so that other plans tend to go
// elsewhere. It is set before TaskMove because the links are reserved with the plan.
TEST_F(NPCRoomTest, ReservationsWeighAndTheCreatureHookReleasesThem) {
    CNPCMoveBehavior* npc = MakeNPC(1, {-8, 0, 0});
    npc->OnSpawn();
    npc->steering.SetPathWeight(3.0f);
    ASSERT_EQ(npc->TaskMove(Vec3{8, 0, 0}, 0, 0.0f, 0.0f), 1);
    ASSERT_GT(npc->steering.reservedLinks.Count(), 0u);
    PathLib::CNavGraph* graph = npc->steering.GetGraph();
    // Reservations are kept as link ids, so the link is looked up in the graph.
    PathLib::CPathLink* link = graph->GetLinkById(npc->steering.reservedLinks[0]);
    ASSERT_NE(link, nullptr);
    // Either link of the room is about 8.49 long, so a weight of 3 adds about 25.5 to its cost.
    EXPECT_FLOAT_EQ(link->extraCost, 3.0f * link->length);
    // The release must reach both sides: the NPC's list is emptied and the graph's links get their
    // cost back. A cost left behind would burden later plans.
    CPathfindManager::GetCreatureCollisions()->ReleaseAllReservations();
    EXPECT_EQ(npc->steering.reservedLinks.Count(), 0u);
    EXPECT_FLOAT_EQ(link->extraCost, 0.0f);
    // A negative result would mean unreachable, so zero and above count as success.
    EXPECT_GE(npc->steering.CheckTargetReachable(8, 0, 0, -1.0f), 0.0f);
}

// For an agent without the NPC behaviour TaskSteer refuses and TaskNoSteer is simply called
// without effect on the rest. IsLocationSafe does answer for it, but with a radius of 0.
TEST_F(NPCTest, ScriptSteeringFunctionsActOnNPCsOnly) {
    Navigation();
    CAgent* player = Make(2, BEHAVIOR_PLAYER_CREATURE, Vec3{0, 0, 0});
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    EXPECT_FALSE(TaskSteer(player, ScriptObject(), 4));
    TaskNoSteer(player);
    EXPECT_TRUE(IsLocationSafe(player, 9.9f, 0, 0)) << "radius 0 for other agents";
    // With a radius of 0.5 a body at 9.9 would reach 10.4, past the border at 10, while at 9.4 it
    // ends at 9.9.
    EXPECT_FALSE(IsLocationSafe(npc->agent, 9.9f, 0, 0));
    EXPECT_TRUE(IsLocationSafe(npc->agent, 9.4f, 0, 0));
    // With the creature check every creature counts, the asking one too: its own place is not safe.
    CNPCMoveBehavior* standing = MakeNPC(3, {3, 0, 0});
    // Switches on the creature check. The place at 3.2 is only 0.2 from the NPC itself and is
    // refused, while 6.0 is clear of every creature here.
    standing->steering.meshFlags |= 0x2;
    EXPECT_FALSE(IsLocationSafe(standing->agent, 3.2f, 0, 0));
    EXPECT_TRUE(IsLocationSafe(standing->agent, 6.0f, 0, 0));
    EXPECT_TRUE(TaskSteer(npc->agent, ScriptObject(), 4));
    EXPECT_TRUE(npc->steering.steeringFlags & STEERING_SCRIPT);
    EXPECT_EQ(npc->steering.moveFlags, 4u);
    TaskNoSteer(npc->agent);
    EXPECT_FALSE(npc->steering.steeringFlags & STEERING_SCRIPT);
}

}  // namespace NPCMoveBehaviorTestLocal
