// The flyer behaviour: tasks and their activation, zone tracking, the update, task steps, planning and the slots.
#include <cmath>
#include <string>
#include <vector>

#include "BehaviorFixture.h"
#include "FakeEntity.h"
#include "FlyerFixture.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/behaviours/FlyerMovementBehavior.h"
#include "ai/behaviours/FlyerWorldHooks.h"
#include "core/RandomGenerator.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsLayers.h"
#include "platform/physkit/PhysKitShape.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCVM.h"

namespace FlyerBehaviorTestLocal {

// Runs the flyer behaviour frame by frame against small hand-made zones. An assigned task is
// remembered apart from the active one: a stop leaves no task active, and being outside the zones
// can put a return task in its place until the flyer is back. Frame moves the clock and updates
// the flyer, while Step moves the physics, so tests that need real flight call both. Agent events
// are reduced to this record, whose text is the first argument's string or empty, and Events
// drains them between checks.
struct FlyerEvent {
    int32_t agentId;
    int32_t code;
    std::string text;
    bool operator==(const FlyerEvent& other) const = default;
};

class FlyerBehaviorTest : public BehaviorTest {
protected:
    void SetUp() override {
        BehaviorTest::SetUp();
        g_flyerZoneGraph.Clear();
        // The hooks are global and some tests replace them, so they are saved here and put back in
        // TearDown.
        m_savedFlyerHooks = g_flyerWorldHooks;
        // Static members outlive a test, so the time step and the event list are reset for the
        // next one.
        s_dt = 0.1f;
        s_flyerEvents.clear();
        GetPhysicsServices().gameDelta = [] { return s_dt; };
        GetPhysicsServices().agentEvent = [](int32_t id, int32_t code, const SPhysicsEventArg* args, int32_t count) {
            s_flyerEvents.push_back(FlyerEvent{id, code, count > 0 && args[0].s ? args[0].s : ""});
        };
    }
    void TearDown() override {
        // The base teardown comes before the zones are cleared: a flyer that is deleted takes
        // itself out of its zone's list, so the zones must still exist if the base deletes one.
        BehaviorTest::TearDown();
        g_flyerZoneGraph.Clear();
        g_flyerWorldHooks = m_savedFlyerHooks;
    }

    // A flyer of the group "air" at p, with its body.
    CFlyerMovementBehavior* MakeFlyer(int32_t id, const Vec3& p, bool body = false) {
        CAgent* agent = Make(id, BEHAVIOR_FLYER, p);
        auto* flyer = static_cast<CFlyerMovementBehavior*>(agent->movement);
        flyer->SetZoneId("air");
        // Without a body, the agent's position changes just when the test sets it or a task writes
        // it, which keeps geometry checks exact. With one, OnPositionChanged follows the attach,
        // before the first frame.
        if (body) {
            flyer->AttachPhysic(nullptr);
            flyer->OnPositionChanged();
        }
        return flyer;
    }
    // One frame: the clock moves, the flyer updates.
    void Frame(CFlyerMovementBehavior* flyer) {
        // The clock advances before the update, so timers set during Update are relative to the
        // s_now that the test reads afterwards.
        s_now += s_dt;
        flyer->Update();
    }
    std::vector<FlyerEvent> Events() {
        std::vector<FlyerEvent> events;
        // Swapping with an empty vector hands over the events and clears the shared list in one
        // step, so no event is counted twice.
        events.swap(s_flyerEvents);
        return events;
    }

    static float s_dt;
    static std::vector<FlyerEvent> s_flyerEvents;
    SFlyerWorldHooks m_savedFlyerHooks;
};

float FlyerBehaviorTest::s_dt = 0.1f;
std::vector<FlyerEvent> FlyerBehaviorTest::s_flyerEvents;

// Three zones in a row along x, 10 by 10 and 4 high, each overlapping the next by 2.
struct Corridor {
    // Members are initialized before the constructor's body runs, so Build sees the three zones.
    // They span x 0 to 10, 8 to 18 and 16 to 26: a and c do not touch, and a route between them
    // has to pass through b.
    CFlyerZone* a = MakeBoxZone(0, 0, 10, 10, 0, 4);
    CFlyerZone* b = MakeBoxZone(8, 0, 18, 10, 0, 4);
    CFlyerZone* c = MakeBoxZone(16, 0, 26, 10, 0, 4);
    Corridor() { g_flyerZoneGraph.Build(); }
};

}  // namespace FlyerBehaviorTestLocal

using namespace FlyerBehaviorTestLocal;

// A flyer with no zone of its group anywhere stays where it is, its body and all, over the fixture's floor:
// a flyer is held up by its steering, never pulled down by gravity.
TEST_F(FlyerBehaviorTest, AFlyerOutsideEveryZoneStaysWhereItIs) {
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{3, 4, 2.5f}, true);
    flyer->AssignTask_Idle(1.0f, -1.0f);
    // Forty frames of 0.1 seconds cover 4 seconds, long enough for gravity to show in a body 2.5
    // above the floor.
    for (int frame = 0; frame < 40; ++frame) {
        Frame(flyer);
        Step(s_dt);
    }
    EXPECT_NEAR(flyer->body->GetPosition().z, 2.5f, 1e-3f);
    EXPECT_NEAR(flyer->body->GetPosition().x, 3.0f, 1e-3f);
    EXPECT_EQ(Events().size(), 40u) << "FlyerHitEnviroment every frame";
}

TEST_F(FlyerBehaviorTest, TaskDefaultsFlagsAndActivation) {
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{5, 5, 2});
    EXPECT_EQ(flyer->GetDefaultCollisionFlags(), 309u);
    // Clearing this by hand lets tasks start with no zone around; otherwise an assignment such as
    // Idle would be replaced by the return task.
    flyer->outsideZones = false;

    struct Case {
        EFlyerTask kind;
        uint32_t flags;
    };
    for (const Case& test :
         {Case{FLYER_TASK_IDLE, 0}, Case{FLYER_TASK_STEER_TO, 0}, Case{FLYER_TASK_FLY_AROUND_TARGET, 0},
          Case{FLYER_TASK_INTERPOLATE_POSITION, 9}, Case{FLYER_TASK_FOLLOW_ZONE_PATH, 4},
          Case{FLYER_TASK_FOLLOW_ANIMPATH, 11}, Case{FLYER_TASK_SCRIPT_CONTROL, 3}, Case{FLYER_TASK_NONE, 0}}) {
        // taskFlags is replaced at each activation, not added to: ScriptControl leaves 3 right
        // after FollowAnimpath's 11. The three kinds whose flags contain 1 are the ones these
        // tests run with no zone around.
        flyer->ActivateTask(test.kind);
        EXPECT_EQ(flyer->taskFlags, test.flags) << test.kind;
        EXPECT_EQ(flyer->activeTask, test.kind);
    }
    flyer->SetTask(FLYER_TASK_IDLE);
    EXPECT_EQ(flyer->idle.height, -1.0f);
    EXPECT_EQ(flyer->idle.speed, 1.0f);
    flyer->flyAround.nextDirectionCheck = 99.0f;  // what another kind's storage would have left
    flyer->SetTask(FLYER_TASK_FLY_AROUND_TARGET);
    EXPECT_EQ(flyer->flyAround.height, 5.0f);
    EXPECT_FLOAT_EQ(flyer->flyAround.orbitSpeed, 0.2f);
    EXPECT_EQ(flyer->flyAround.nextDirectionCheck, 0.0f) << "each kind starts from its own defaults";
    // The last argument decides the orbit flags: a speed of 0.5 sets 5, and a speed of 0 clears
    // them again.
    flyer->AssignTask_FlyAroundTarget(7, 4, 2, 0.5f);
    EXPECT_EQ(flyer->flyAround.flags, 5u);
    flyer->AssignTask_FlyAroundTarget(7, 4, 2, 0.0f);
    EXPECT_EQ(flyer->flyAround.flags, 0u);

    // Stopped: every assignment stays None; the last resume starts the task.
    flyer->TaskStop(1);
    flyer->TaskStop(2);
    flyer->AssignTask_Idle(2.0f, 3.0f);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_NONE);
    EXPECT_EQ(flyer->assignedTask, FLYER_TASK_IDLE);
    flyer->TaskResume(1);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_NONE);
    flyer->TaskResume(2);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_IDLE);
    EXPECT_EQ(flyer->idle.speed, 2.0f);

    // Outside the zones: back to them, unless the task runs outside; interpolation skips the rule.
    flyer->outsideZones = true;
    flyer->AssignTask_SteerTo(1, 2, 3, 1, 0);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_RETURN_TO_ZONE);
    EXPECT_EQ(flyer->assignedTask, FLYER_TASK_STEER_TO);
    // Interpolation becomes active although stop 4 is held and the flyer is outside the zones, so
    // neither rule may be applied to it.
    flyer->TaskStop(4);
    flyer->InterpolatePosition(1, 2, 3, 0.5f, 1.0f);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_INTERPOLATE_POSITION);
    EXPECT_EQ(flyer->taskFlags, 9u);
    EXPECT_TRUE(flyer->IsInterpolatingPosition());
    flyer->TaskResume(4);

    // CorrectTask_SteerTo only while SteerTo is assigned.
    flyer->CorrectTask_SteerTo(9, 9, 9);
    EXPECT_EQ(flyer->steerTo.target.x, 1.0f);
    flyer->AssignTask_SteerTo(1, 2, 3, 1, 0);
    // A correction replaces the target and leaves the rest of the task, such as its speed of 1,
    // untouched.
    flyer->CorrectTask_SteerTo(9, 8, 7);
    EXPECT_EQ(flyer->steerTo.target.y, 8.0f);
    EXPECT_EQ(flyer->steerTo.speed, 1.0f);
}

TEST_F(FlyerBehaviorTest, ZoneTrackingAndReturnToZone) {
    Corridor zones;
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{5, 5, 2});
    CAgent* agent = flyer->agent;
    flyer->SetMovementSpeed(3.0f, 10.0f);
    flyer->AssignTask_SteerTo(9, 5, 2, 1.0f, 0.0f);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_RETURN_TO_ZONE) << "no zone yet";

    Frame(flyer);
    EXPECT_EQ(flyer->zoneId, zones.a->id);
    EXPECT_FALSE(flyer->outsideZones);
    ASSERT_EQ(zones.a->flyers.Count(), 1u);
    // The zone lists the flyer's flight record, not the behaviour, so the address of that member
    // is what has to match.
    EXPECT_EQ(zones.a->flyers[0], &flyer->flight);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_STEER_TO) << "the return step found the zones";
    EXPECT_EQ(flyer->GetCurrentZone(), zones.a);

    // Into B only: the zone changes.
    agent->position = Vec3{15, 5, 2};
    Frame(flyer);
    EXPECT_EQ(flyer->zoneId, zones.b->id);
    EXPECT_EQ(zones.a->flyers.Count(), 0u);

    // Out of every zone: back toward B's centre; the old zone stays.
    agent->position = Vec3{15, 20, 2};
    // From (15, 20, 2) to the centre (13, 5, 2) the offset is (-2, -15, 0), of length sqrt(4 +
    // 225). The last zone stays recorded, which gives the flyer a place to return to.
    Frame(flyer);
    EXPECT_TRUE(flyer->outsideZones);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_RETURN_TO_ZONE);
    EXPECT_EQ(flyer->zoneId, zones.b->id);
    EXPECT_NEAR(flyer->controlState.x, -2.0f / std::sqrt(229.0f), 1e-4f) << "toward B's centre (13, 5, 2)";
    EXPECT_NEAR(flyer->controlState.y, -15.0f / std::sqrt(229.0f), 1e-4f);

    // Back inside: SteerTo resumes with its old target.
    agent->position = Vec3{5, 5, 2};
    Frame(flyer);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_STEER_TO);
    EXPECT_EQ(flyer->zoneId, zones.a->id);
    EXPECT_EQ(flyer->steerTo.target.x, 9.0f);

    // SetZoneId with the same name leaves the zone; the next update enters it again.
    flyer->SetZoneId("air");
    EXPECT_EQ(flyer->zoneId, -1);
    EXPECT_EQ(flyer->GetCurrentZone(), nullptr);
    EXPECT_EQ(zones.a->flyers.Count(), 0u);
    Frame(flyer);
    EXPECT_EQ(flyer->zoneId, zones.a->id);

    // Far from every zone of the group.
    flyer->SetZoneId("elsewhere");
    EXPECT_STREQ(flyer->GetZoneId().c_str(), "elsewhere");
    // The control vector is remembered because an unknown group leaves the flyer nowhere to go:
    // the two frames report and must not steer.
    const Vec3 control = flyer->controlState;
    Events();
    Frame(flyer);
    Frame(flyer);
    EXPECT_EQ(Events(), (std::vector<FlyerEvent>{{1, 23, "FlyerHitEnviroment"}, {1, 23, "FlyerHitEnviroment"}}));
    EXPECT_EQ(flyer->controlState.x, control.x) << "no movement";

    // The flyer list keeps its slots: the last flyer fills the freed one.
    CFlyerMovementBehavior* second = MakeFlyer(2, Vec3{5, 5, 2});
    CFlyerMovementBehavior* third = MakeFlyer(3, Vec3{5, 5, 2});
    second->EnterZone(zones.a);
    third->EnterZone(zones.a);
    EXPECT_EQ(third->flight.zoneSlot, 1);
    // The freed slot 0 is filled by the last entry, so that flyer's own zoneSlot must change from
    // 1 to 0. A stale slot would make its later removal hit the wrong entry.
    second->LeaveZone();
    EXPECT_EQ(third->flight.zoneSlot, 0);
    EXPECT_EQ(zones.a->flyers[0], &third->flight);
    // Deleted without a detach, it leaves the list too.
    delete third;
    Make(9, BEHAVIOR_CUSTOM);  // keeps the fixture's agent table busy while the flyer is gone
    EXPECT_EQ(zones.a->flyers.Count(), 0u);
    third = nullptr;
    // Agent 3 still points at the deleted flyer, so its pointer is cleared before anything can use
    // or delete it again.
    for (auto& owned : m_agents)
        if (owned->id == 3) owned->movement = nullptr;
}

TEST_F(FlyerBehaviorTest, SteerToReports) {
    Corridor zones;
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{5, 5, 2});
    Frame(flyer);
    Events();

    // Within 1: FLIGHT_COMPLETED every frame, nothing added.
    flyer->AssignTask_SteerTo(5.5f, 5, 2, 1, 0);
    Frame(flyer);
    Frame(flyer);
    EXPECT_EQ(Events(),
              (std::vector<FlyerEvent>{{1, AGENT_EVENT_FLIGHT_COMPLETED, ""}, {1, AGENT_EVENT_FLIGHT_COMPLETED, ""}}));
    EXPECT_EQ(flyer->flight.steering.weight, 0.0f);

    // Look-ahead 0 never blocks; a look-ahead that leaves the zones does.
    flyer->CorrectTask_SteerTo(5, 40, 2);
    Frame(flyer);
    EXPECT_TRUE(Events().empty());
    // Looking 8 ahead from y = 5 toward the target reaches y = 13, past the edge at 10, so the
    // flight is blocked. Toward x = 25 the same distance ends at x = 13, inside b.
    flyer->steerTo.lookAhead = 8.0f;
    Frame(flyer);
    EXPECT_EQ(Events(), (std::vector<FlyerEvent>{{1, AGENT_EVENT_FLIGHT_BLOCKED, ""}}));
    flyer->CorrectTask_SteerTo(25, 5, 2);  // through the linked zones: clear
    Frame(flyer);
    EXPECT_TRUE(Events().empty());

    // A handler that takes the agent out of the world stops the update at once.
    GetPhysicsServices().agentEvent = [](int32_t, int32_t, const SPhysicsEventArg*, int32_t) { s_world.clear(); };
    flyer->CorrectTask_SteerTo(5.5f, 5, 2);
    // A marker value: the target within 1 raises the completion event, the handler empties the
    // world, and Update must then leave this untouched.
    flyer->controlState = Vec3{0.25f, 0, 0};
    Frame(flyer);
    EXPECT_EQ(flyer->controlState.x, 0.25f) << "no control vector written";
}

TEST_F(FlyerBehaviorTest, PlotsAndFliesAZonePath) {
    Corridor zones;
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{2, 5, 2}, true);
    flyer->SetMovementSpeed(4.0f, 8.0f);
    flyer->AssignTask_Idle(1.0f, -1.0f);
    Frame(flyer);
    ASSERT_EQ(flyer->zoneId, zones.a->id);

    ScriptSystemStartup();
    ASSERT_NE(g_pScriptVM, nullptr);
    // The planner asks this function about zone ids. It accepts just c's id, so the route has to
    // lead from a through b to c.
    const std::string source = "function Far(id) { return id == " + std::to_string(zones.c->id) + " }\n";
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "plan.nut");
    ASSERT_FALSE(main.IsNull());
    CScriptCall().BeginClosure(main).Finish();
    ScriptObject root(g_pScriptVM->m_RootTable);
    ScriptObject far = root.GetValueByName("Far");
    ASSERT_TRUE(flyer->AssignTask_PlotPathProcedural(far));
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_FOLLOW_ZONE_PATH);
    ASSERT_EQ(flyer->zonePath.points.Count(), 3u);
    EXPECT_EQ(flyer->zonePath.goal, zones.c);

    Events();
    bool completed = false;
    // The limit of 3000 frames, 300 seconds of flight, keeps a flyer that never arrives from
    // hanging the test. The update runs before the physics step, and a blocked report ends the
    // test at once.
    for (int frame = 0; frame < 3000 && !completed; ++frame) {
        Frame(flyer);
        for (const FlyerEvent& event : Events()) {
            ASSERT_NE(event.code, AGENT_EVENT_MOVE_BLOCKED) << "frame " << frame;
            completed = completed || event.code == AGENT_EVENT_MOVE_COMPLETED;
        }
        Step(s_dt);
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(flyer->zoneId, zones.c->id);
    EXPECT_TRUE(flyer->zonePath.reached);

    // A plan that finds nothing idles with no task.
    ScriptObject none = root.GetValueByName("NoSuchFunction");
    // A failed plan also drops the task that was there before, leaving both the assigned and the
    // active one at None.
    EXPECT_FALSE(flyer->AssignTask_PlotPathProcedural(none));
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_NONE);
    EXPECT_EQ(flyer->assignedTask, FLYER_TASK_NONE);
    main.SetNull();
    far.SetNull();
    root.SetNull();
    DestroyScriptHost();
}

TEST_F(FlyerBehaviorTest, ZonePathBisectsABlockedSegment) {
    // One U-shaped zone: the straight line from the left arm to the right one crosses the gap.
    MakeFlyerZone({{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}}, 0, 4, "air");
    g_flyerZoneGraph.Build();
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{5, 8, 2});
    flyer->AssignTask_Idle(1.0f, -1.0f);
    Frame(flyer);
    // The path is built by hand with both ends in zone 0, because a planned route would not cross
    // the gap between x = 10 and 20.
    flyer->zonePath.points.Clear();
    flyer->zonePath.points.Add(FlyerPathPoint{Vec3{5, 8, 2}, 0});
    flyer->zonePath.points.Add(FlyerPathPoint{Vec3{25, 8, 2}, 0});
    flyer->zonePath.index = 0;
    flyer->zonePath.nextCheckTime = 0.0f;
    flyer->flight.position = Vec3{5, 8, 2};
    // The segment is 20 long from x = 5. Halving tries 15 and 10, which fail, then 7.5, 8.75 and
    // 9.375, which are visible. The last one is 0.625 from the failed 10, below the limit of 1, so
    // the search ends there.
    ASSERT_TRUE(flyer->AdvanceZonePath());
    EXPECT_EQ(flyer->zonePath.index, 0);
    EXPECT_NEAR(flyer->zonePath.steerPoint.x, 9.375f, 1e-4f) << "the last visible point, within 1 of the edge";

    // Before the re-check time nothing changes; near the steer point it is checked at once.
    flyer->zonePath.steerPoint = Vec3{0, 0, 0};
    EXPECT_TRUE(flyer->AdvanceZonePath());
    EXPECT_EQ(flyer->zonePath.steerPoint.x, 0.0f);
    flyer->zonePath.steerPoint = Vec3{5.2f, 8, 2};
    EXPECT_TRUE(flyer->AdvanceZonePath());
    EXPECT_NEAR(flyer->zonePath.steerPoint.x, 9.375f, 1e-4f);
}

TEST_F(FlyerBehaviorTest, InterpolatePositionSnapsWithoutTime) {
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{0, 0, 2}, true);
    flyer->aimPitch = 0.3f;
    flyer->flight.roll = 0.2f;
    // A duration of 0 must finish in one frame rather than divide by it. Pitch and roll go back to
    // 0, since the caller gives a position and a yaw and nothing else.
    flyer->InterpolatePosition(4, 5, 6, 1.0f, 0.0f);
    Frame(flyer);
    EXPECT_FALSE(flyer->IsInterpolatingPosition());
    EXPECT_EQ(flyer->agent->position.x, 4.0f);
    EXPECT_EQ(flyer->yaw, 1.0f);
    EXPECT_EQ(flyer->aimPitch, 0.0f);
    EXPECT_EQ(flyer->flight.roll, 0.0f);
    EXPECT_NEAR(flyer->body->GetPosition().z, 6.0f, 1e-4f);

    // Halfway in two frames.
    flyer->InterpolatePosition(8, 5, 6, 2.0f, 0.2f);
    Frame(flyer);
    EXPECT_NEAR(flyer->agent->position.x, 6.0f, 1e-4f);
    EXPECT_NEAR(flyer->yaw, 1.5f, 1e-4f);
    EXPECT_TRUE(flyer->IsInterpolatingPosition());
}

TEST_F(FlyerBehaviorTest, FollowAnimpath) {
    static float s_speed;
    static int s_applied;
    // Function-local statics can be used by the lambdas without a capture but keep their values
    // between runs, so they are reset here. A negative speed makes the speed hook return false, as
    // if the path had no speed of its own.
    s_speed = -1.0f;
    s_applied = 0;
    // A straight path along x, 20 long; progress is distance / 20.
    g_flyerWorldHooks.animPathExists = [](int32_t id) { return id == 4; };
    g_flyerWorldHooks.animPathSpeed = [](int32_t, float, float& value) {
        value = s_speed;
        return s_speed >= 0.0f;
    };
    g_flyerWorldHooks.animPathAdvance = [](int32_t, float progress, float distance, float& next, Vec3& point) {
        next = progress + distance / 20.0f;
        point = Vec3{next * 20.0f, 0, 0};
    };
    g_flyerWorldHooks.animPathRotation = [](int32_t, float) { return Vec4{0.70710677f, 0, 0, 0.70710677f}; };
    g_flyerWorldHooks.animPathApplyTime = [](int32_t, float, bool) { ++s_applied; };

    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{0, 0, 5});
    // MakeFlyer is called without a body so that the capsule can be queued first; the attach then
    // gives the body a shape whose layer can be watched.
    flyer->CreateCapsule(EPL_Character0, 0.5f, 0.0f, 1.0f);
    flyer->AttachPhysic(nullptr);
    flyer->OnPositionChanged();
    // Reads the layer from the list shape at each call, so a change the task makes to the live
    // body is seen.
    auto layer = [&] { return int32_t(flyer->body->listShape->GetChildFilterInfo(0) & 31); };
    ASSERT_EQ(layer(), GetLayerFromMask(EPL_Character0));
    flyer->SetMovementSpeed(2.0f, 1.0f);
    flyer->AssignTask_FollowAnimpath(0, 0, 5, 1, 0, 0, 0, 4, false, 0.0f);
    EXPECT_EQ(flyer->taskFlags, 11u);
    EXPECT_EQ(layer(), GetLayerFromMask(EPL_NoCollisions)) << "no collisions while on the path";
    EXPECT_EQ(s_applied, 1) << "the start";
    EXPECT_EQ(flyer->GetFollowAnimpathProgress(), 0.0f);

    // No speed object: s v dt.
    Frame(flyer);
    // Speed 2 over 0.1 seconds is a distance of 0.2, and on a path 20 long that is 0.01 of
    // progress.
    EXPECT_NEAR(flyer->animpath.progress, 0.2f / 20.0f, 1e-6f);
    EXPECT_TRUE(flyer->animpath.attached);
    EXPECT_EQ(s_applied, 2);
    // A speed value of 0 still advances 5 percent.
    s_speed = 0.0f;
    const float before = flyer->animpath.progress;
    Frame(flyer);
    // A path speed of 0 is raised to 0.05, so progress grows by 0.05 * 0.01 = 0.0005 and the flyer
    // cannot stall on the path.
    EXPECT_NEAR(flyer->animpath.progress - before, 0.05f * 0.2f / 20.0f, 1e-6f);
    // Far from the body it lets go and is placed again.
    flyer->animpath.offset = Vec3{0, 10, 5};
    Frame(flyer);
    EXPECT_TRUE(flyer->animpath.attached);
    EXPECT_NEAR(flyer->body->GetPosition().y, 10.0f, 1e-4f);
    // The path's rotation when asked.
    flyer->animpath.applyRotation = true;
    Frame(flyer);
    EXPECT_NEAR(flyer->yaw, 1.5707964f, 1e-5f) << "the agent's rotation came from the path and gave the yaw";

    // The end reports completion; 1.0 outside the task; the layer comes back when the task changes.
    s_speed = -1.0f;
    // One more frame adds 0.01 and takes progress past 1, which ends the path.
    flyer->animpath.progress = 0.999f;
    Events();
    Frame(flyer);
    EXPECT_EQ(Events(), (std::vector<FlyerEvent>{{1, AGENT_EVENT_FLIGHT_COMPLETED, ""}}));
    // Marked as inside so that Idle itself becomes active and ends the path task; the body's saved
    // layer must then come back.
    flyer->outsideZones = false;
    flyer->AssignTask_Idle(1.0f, -1.0f);
    EXPECT_EQ(flyer->GetFollowAnimpathProgress(), 1.0f);
    EXPECT_EQ(layer(), GetLayerFromMask(EPL_Character0)) << "the character layer again after the task";
}

// The offset's rotation places the path as rotations place agents: a path running along local +y under a quarter
// turn (yaw pi/2, facing +x) runs along +x, the way a flyer with that rotation faces.
TEST_F(FlyerBehaviorTest, FollowAnimpathTurnsThePathAsAgentsAreTurned) {
    g_flyerWorldHooks.animPathExists = [](int32_t) { return true; };
    g_flyerWorldHooks.animPathAdvance = [](int32_t, float progress, float distance, float& next, Vec3& point) {
        next = progress + distance / 20.0f;
        point = Vec3{0, next * 20.0f, 0};
    };
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{5, 5, 5}, true);
    flyer->SetMovementSpeed(2.0f, 1.0f);
    const float half = 0.70710677f;
    flyer->AssignTask_FollowAnimpath(5, 5, 5, half, 0, 0, half, 4, false, 0.0f);
    Frame(flyer);
    Frame(flyer);
    // Two frames cover 0.4 along the path's local +y, and the quarter turn lays that along world
    // +x, so x becomes 5.4 while y stays at 5.
    EXPECT_NEAR(flyer->agent->position.x, 5.0f + 0.4f, 1e-4f) << "two frames of s v dt along +x";
    EXPECT_NEAR(flyer->agent->position.y, 5.0f, 1e-4f);
}

TEST_F(FlyerBehaviorTest, ScriptControlAndTheEnvironmentCheck) {
    // The box spans z 3 to 7 around the flyer at z = 4, so the body overlaps it from the start.
    AddStaticBox(Vec3{2, 2, 2}, Vec3{30, 0, 5});
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{30, 0, 4}, true);
    Step(s_dt);
    Step(s_dt);  // the body's warm-up

    ScriptSystemStartup();
    ASSERT_NE(g_pScriptVM, nullptr);
    const std::string source =
        "function Push() { return { X = 0.5, Y = -0.25, Z = 0 } }\n"
        "function Other() { return null }\n";
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "control.nut");
    ASSERT_FALSE(main.IsNull());
    CScriptCall().BeginClosure(main).Finish();
    ScriptObject root(g_pScriptVM->m_RootTable);
    ScriptObject push = root.GetValueByName("Push");
    ScriptObject other = root.GetValueByName("Other");
    const uint32_t pushRefs = push.RefCounted()->m_uRef;

    // The task holds its own reference to the function, which is why the count grows by one.
    // Assigning another function or another task must release it, or the script object would never
    // be freed.
    flyer->AssignTask_ScriptControl(push);
    EXPECT_EQ(push.RefCounted()->m_uRef, pushRefs + 1);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_SCRIPT_CONTROL) << "runs outside the zones";
    Events();
    Frame(flyer);
    EXPECT_NEAR(flyer->controlState.x, 0.5f, 1e-5f);
    EXPECT_NEAR(flyer->controlState.y, -0.25f, 1e-5f);
    Frame(flyer);
    EXPECT_EQ(Events(), (std::vector<FlyerEvent>{{1, 23, "FlyerHitEnviroment"}, {1, 23, "FlyerHitEnviroment"}}))
        << "the body is inside the box, outside the zones";

    flyer->AssignTask_ScriptControl(other);
    EXPECT_EQ(push.RefCounted()->m_uRef, pushRefs) << "the first function is released";
    flyer->outsideZones = false;
    flyer->AssignTask_Idle(1, -1);
    EXPECT_TRUE(flyer->scriptFunction.IsNull());

    // Interpolation never checks.
    flyer->InterpolatePosition(30, 0, 4, 0, 10.0f);
    Frame(flyer);
    EXPECT_TRUE(Events().empty());
    main.SetNull();
    push.SetNull();
    other.SetNull();
    root.SetNull();
    DestroyScriptHost();
}

TEST_F(FlyerBehaviorTest, ScriptMethodsAndSlots) {
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{0, 0, 2}, true);

    // Dodge: a direction from two draws, then idling at speed 1 with no height.
    CRandomGenerator::Seed(11);
    const float u1 = float(CRandomGenerator::NextUnit()), u2 = float(CRandomGenerator::NextUnit());
    // Seeding again replays the two draws that the test has just taken, so the dodge direction can
    // be worked out beforehand. The first draw gives the heading over a full circle; the second
    // gives the pitch, from -90 degrees at 0 to about +70 degrees near 1.
    CRandomGenerator::Seed(11);
    flyer->AssignTask_Dodge();
    const float turn = u1 * 6.2831855f, pitch = u2 * 2.7925268f - 1.5707964f;
    EXPECT_NEAR(flyer->controlState.x, -std::sin(turn) * std::cos(pitch), 1e-5f);
    EXPECT_NEAR(flyer->controlState.z, std::sin(pitch), 1e-5f);
    EXPECT_EQ(flyer->assignedTask, FLYER_TASK_IDLE);
    EXPECT_EQ(flyer->idle.height, -1.0f);

    // LimitVelocity(-1): speed multiplier x cruise speed.
    flyer->SetSpeedMultiplier(2.0f);
    flyer->SetMovementSpeed(3.0f, 1.0f);
    flyer->flight.velocity = Vec3{10, 0, 0};
    // With -1 the limit is 2 * 3 = 6, so 10 is cut to 6. The later limit of 8 leaves 6 alone,
    // because a limit never speeds the flyer up.
    flyer->LimitVelocity(-1.0f);
    EXPECT_FLOAT_EQ(flyer->flight.velocity.x, 6.0f);
    flyer->LimitVelocity(8.0f);
    EXPECT_FLOAT_EQ(flyer->flight.velocity.x, 6.0f);

    // Turning, velocity and the slots.
    flyer->flight.turnRate = 0.05f;
    EXPECT_FALSE(flyer->IsTurning());
    flyer->flight.turnRate = -0.06f;
    EXPECT_TRUE(flyer->IsTurning());
    EXPECT_EQ(flyer->GetCurrentTurningRate(), -0.06f);
    // The reported velocity adds the body's pushes to the flight output: 1 + 0.5 = 1.5 along x and
    // 3 - 1 = 2 along z.
    flyer->flight.outputVelocity = Vec3{1, 2, 3};
    flyer->body->impulse[0] = 0.5f;
    flyer->body->verticalVelocity = -1.0f;
    Vec3 velocity;
    flyer->GetVelocity(velocity);
    EXPECT_FLOAT_EQ(velocity.x, 1.5f);
    EXPECT_FLOAT_EQ(velocity.z, 2.0f);
    flyer->AnimationControl(true, 3);
    // The mode 3 sits in the low bits beside the switch bit 0x10; turning control off clears both.
    EXPECT_EQ(flyer->animationControl, 0x13u);
    flyer->AnimationControl(false, 3);
    EXPECT_EQ(flyer->animationControl, 0u);

    flyer->lock.targetId = 5;
    flyer->LockOrientationToPosition(1, 2, 3);
    EXPECT_TRUE(flyer->IsOrientationLocked());
    EXPECT_EQ(flyer->lock.targetId, 5) << "the target id is kept";
    Vec3 locked;
    flyer->GetLockedTarget(locked);
    EXPECT_EQ(locked.y, 2.0f);
    flyer->SetTargetingRate(7.0f);
    flyer->SetMoveApproximationStaticConst(0.5f);
    flyer->SetMoveApproximationDistanceConst(0.25f);
    EXPECT_EQ(flyer->lock.targetingRate, 7.0f);
    EXPECT_EQ(flyer->lock.moveApproximationDistanceConst, 0.25f);
    flyer->UnlockOrientation();
    EXPECT_FALSE(flyer->IsOrientationLocked());
    EXPECT_EQ(flyer->lock.targetId, -1);
    flyer->SetPreferedFriendsSeparation(2, 3, 4);
    EXPECT_EQ(flyer->flight.separationFar, 4.0f);

    // The agent's rotation sets the yaw.
    flyer->agent->rotation = YawQuat(0.7f);
    flyer->OnOrientationChanged();
    EXPECT_NEAR(flyer->yaw, 0.7f, 1e-5f);
}

TEST_F(FlyerBehaviorTest, FlyAroundTargetFindsItsTarget) {
    Corridor zones;
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{5, 5, 2});
    CAgent* target = Make(2, BEHAVIOR_CUSTOM, Vec3{15, 5, 1});
    Frame(flyer);

    Vec3 position;
    EXPECT_TRUE(flyer->FindTargetPosition(2, position));
    EXPECT_EQ(position.x, 15.0f) << "the agent's stored position";
    flyer->lock.targetId = 2;
    flyer->lock.targetPosition = Vec3{1, 1, 1};
    EXPECT_TRUE(flyer->FindTargetPosition(2, position));
    EXPECT_EQ(position.x, 1.0f) << "the lock record's point for its target, locked or not";
    EXPECT_FALSE(flyer->FindTargetPosition(3, position));
    // The lock record takes precedence over the agent's stored position, so it is cleared here;
    // otherwise the orbit below would aim at (1, 1, 1).
    flyer->lock.targetId = -1;

    // Orbit flags gain 0x8 every half second; far from the target the flyer plans into the zone nearest to it.
    flyer->AssignTask_FlyAroundTarget(2, 2.0f, 1.0f, 0.5f);
    // x = 24 lies in c alone while the flyer is in a, so it cannot orbit yet and plans a path with
    // c as its goal.
    target->position = Vec3{24, 5, 1};
    Frame(flyer);
    EXPECT_FLOAT_EQ(flyer->flyAround.nextDirectionCheck, s_now + 0.5f);
    EXPECT_FLOAT_EQ(flyer->flyAround.nextReplan, s_now + 4.0f);
    EXPECT_TRUE(flyer->flyAround.pathInUse);
    EXPECT_EQ(flyer->zonePath.goal, zones.c);
    (void)target;
}

TEST_F(FlyerBehaviorTest, IdleWandersAndChecksItsDirection) {
    // The zone reaches 50 to either side, so a wandering flyer does not meet its edge and a new
    // direction has another cause.
    MakeBoxZone(-50, -50, 50, 50, 0, 20);
    g_flyerZoneGraph.Build();
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{0, 0, 10});
    flyer->AssignTask_Idle(2.0f, -1.0f);
    Frame(flyer);  // into the zone; the return step hands back to Idle
    ASSERT_EQ(flyer->activeTask, FLYER_TASK_IDLE);
    CRandomGenerator::Seed(3);
    const float r1 = float(CRandomGenerator::NextUnit()), r2 = float(CRandomGenerator::NextUnit()),
                r3 = float(CRandomGenerator::NextUnit());
    // Seeding again replays the draws in their order: how long to keep the direction, 2.5 to 4
    // seconds, then the heading, then the pitch between -45 and +45 degrees. A third draw of 0.5
    // would mean level flight.
    CRandomGenerator::Seed(3);
    Frame(flyer);  // past the first wander time: a new direction
    const float t = 6.2831855f * r2, q = 1.5707964f * r3 - 0.78539819f;
    EXPECT_FLOAT_EQ(flyer->idle.wanderUntil, s_now + 2.5f + 1.5f * r1);
    EXPECT_NEAR(flyer->idle.wander.x, -std::sin(t) * std::cos(q), 1e-5f);
    EXPECT_NEAR(flyer->idle.wander.z, std::sin(q), 1e-5f);
    EXPECT_FLOAT_EQ(flyer->idle.nextCheck, s_now + 0.1f);
    const Vec3 wander = flyer->idle.wander;
    const float until = flyer->idle.wanderUntil;

    // Checked every 0.1 s: kept while the control follows it, replaced when the control points against it.
    s_now = flyer->idle.nextCheck;
    flyer->controlState = wander;
    Frame(flyer);
    EXPECT_EQ(flyer->idle.wanderUntil, until);
    flyer->controlState = Vec3{-wander.x, -wander.y, -wander.z};
    // The check just made moved nextCheck 0.1 ahead, and this frame merely reaches it, so the
    // opposing control is not looked at yet.
    Frame(flyer);
    EXPECT_EQ(flyer->idle.wanderUntil, until) << "not yet time for a check";
    s_now = flyer->idle.nextCheck;
    flyer->controlState = Vec3{-wander.x, -wander.y, -wander.z};
    Frame(flyer);
    EXPECT_NE(flyer->idle.wanderUntil, until);
    // Too slow a control also asks for a new one.
    const float later = flyer->idle.wanderUntil;
    s_now = flyer->idle.nextCheck;
    // The direction is right but the length is a tenth of the unit wander vector, so this tests
    // the speed condition apart from the direction one.
    flyer->controlState = Vec3{0.1f * flyer->idle.wander.x, 0.1f * flyer->idle.wander.y, 0.1f * flyer->idle.wander.z};
    Frame(flyer);
    EXPECT_NE(flyer->idle.wanderUntil, later);
}

TEST_F(FlyerBehaviorTest, RootMotionStaysInTheZones) {
    Corridor zones;
    g_flyerWorldHooks.rootMotion = [](CEntityBase*, float, Vec3& velocity) {
        velocity = Vec3{0, 2, 0};
        return true;
    };
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{5, 5, 2});
    CFakeEntity stand;
    flyer->agent->entity = &stand;  // only handed to the hook
    Frame(flyer);
    EXPECT_EQ(flyer->flight.outputVelocity.y, 0.0f) << "animation control off";
    // The hook delivers a velocity in either case; the animation control switch decides whether it
    // reaches the flight output.
    flyer->AnimationControl(true, 0);
    Frame(flyer);
    EXPECT_FLOAT_EQ(flyer->flight.outputVelocity.y, 2.0f);
    // From y = 9.5 a look 0.7 ahead ends at 10.2, past the edge at 10, so the motion is dropped
    // instead of carrying the flyer out.
    flyer->agent->position = Vec3{5, 9.5f, 2};  // 0.7 ahead leaves the zones
    Frame(flyer);
    EXPECT_EQ(flyer->flight.outputVelocity.y, 0.0f);
    flyer->agent->entity = nullptr;
    (void)zones;
}

TEST_F(FlyerBehaviorTest, FliesBackIntoItsZonesAndResumes) {
    Corridor zones;
    // The flyer starts 4 beyond the edge at y = 10 and has a body, since it must really fly back.
    CFlyerMovementBehavior* flyer = MakeFlyer(1, Vec3{5, 14, 2}, true);
    flyer->SetMovementSpeed(3.0f, 6.0f);
    flyer->AssignTask_SteerTo(9, 5, 2, 1.0f, 0.0f);
    Frame(flyer);
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_RETURN_TO_ZONE);
    EXPECT_EQ(flyer->zoneId, -1) << "the nearest zone is steered to, not entered";
    EXPECT_LT(flyer->controlState.y, 0.0f);
    // At most 600 frames, a minute of flight. Stepping before the update lets the loop's condition
    // judge the task right after the flyer has seen its new position.
    for (int frame = 0; frame < 600 && flyer->activeTask != FLYER_TASK_STEER_TO; ++frame) {
        Step(s_dt);
        Frame(flyer);
    }
    EXPECT_EQ(flyer->activeTask, FLYER_TASK_STEER_TO);
    EXPECT_EQ(flyer->zoneId, zones.a->id);
    EXPECT_EQ(flyer->steerTo.target.x, 9.0f) << "the old target";
}
