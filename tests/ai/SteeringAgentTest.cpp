// The steering agent on its own: turning, turn requests, its notifications as events, the blend record, the
// stopped and idle updates, and its script methods.
#include <cmath>

#include "NPCFixture.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"

namespace SteeringAgentTestLocal {

// RequestTurn takes radians while the table and the raised events are in degrees, so the tests
// multiply by this going in.
constexpr float kDegree = kPi / 180.0f;

// At pi per second a frame of 1/30 s turns by pi/30, so a quarter turn takes (pi/2) / (pi/30) = 15
// calls.
TEST_F(NPCTest, RotateTowardTurnsAtTheRateAndSnapsOnTheLastFrame) {
    CSteeringAgent& steering = MakeNPC(1, {0, 0, 0}, false)->steering;
    // Starts at 1 because the call that returns true ends the loop without counting itself: 14
    // unfinished calls and the finishing one give 15. The limit of 100 ends the loop if the turn
    // never arrives.
    int frames = 1;
    while (!steering.RotateToward(kPi / 2) && frames < 100) ++frames;
    EXPECT_EQ(frames, 15) << "pi per second at 30 frames per second";
    // Exact comparison on purpose: the last call stores the target itself, where adding up fifteen
    // steps would leave a rounding error.
    EXPECT_EQ(steering.currentYaw, kPi / 2);
    EXPECT_TRUE(steering.RotateToward(kPi / 2));
    // Across the wrap the short way round.
    steering.currentYaw = 3.1f;
    // From 3.1 up through pi to -3.0 is about 0.183 rad, more than one step of 0.105, so the call
    // reports an unfinished turn. The yaw becomes 3.205, which wraps to about -3.078; the long way
    // round would have lowered it to 2.995.
    EXPECT_FALSE(steering.RotateToward(-3.0f));
    EXPECT_NEAR(steering.currentYaw, WrapAngle(3.1f + kPi / 30), 1e-5f);
}

TEST_F(NPCTest, TurnRequestsAskTheScriptsForQuarterAndHalfTurns) {
    CSteeringAgent& steering = MakeNPC(4, {0, 0, 0}, false)->steering;
    struct Case {
        uint32_t flags;
        float degrees;
        int32_t raised;  // 0: no event
    };
    // The angles bracket the limits: 136 degrees gives a half turn and 134 does not, while 80
    // gives a quarter turn and 70 does not. The event carries the whole turn with the sign of the
    // request, so -80 raises -90. With only half turns allowed, 134 raises nothing rather than
    // falling back to a quarter.
    const Case cases[] = {
        {STEERING_HALF_TURNS, 136, 180},
        {STEERING_HALF_TURNS, -136, -180},
        {STEERING_QUARTER_TURNS, 134, 90},
        {STEERING_QUARTER_TURNS, -80, -90},
        {STEERING_HALF_TURNS | STEERING_QUARTER_TURNS, 70, 0},
        {STEERING_HALF_TURNS, 134, 0},
    };
    for (const Case& c : cases) {
        // Both answers are tried because the return value is the script's answer once an event is
        // raised, and false whatever the answer when none is.
        for (const bool answer : {false, true}) {
            steering.steeringFlags = c.flags;
            // With the yaw back at 0, the requested angle is also the angle to turn through.
            steering.currentYaw = 0.0f;
            s_answer = answer;
            const bool handled = steering.RequestTurn(c.degrees * kDegree);
            const auto events = TakeEvents();
            if (c.raised == 0) {
                EXPECT_TRUE(events.empty()) << c.degrees;
                EXPECT_FALSE(handled);
                continue;
            }
            // A fatal check, since the next line indexes the first event and that must not happen
            // on an empty list.
            ASSERT_EQ(events.size(), 1u) << c.degrees;
            EXPECT_EQ(events[0], (AgentEventRecord{4, AGENT_EVENT_STEER_WANNA_TURN, {float(c.raised)}}));
            EXPECT_EQ(handled, answer);
        }
    }
}

TEST_F(NPCTest, BlendedTurnsSendDegreesAndPutTheAimBackWhenDeclined) {
    CNPCMoveBehavior* npc = MakeNPC(2, {0, 0, 0}, false);
    CSteeringAgent& steering = npc->steering;
    steering.steeringFlags = STEERING_BLENDED_TURNS;
    s_answer = true;
    EXPECT_TRUE(steering.RequestTurn(-30 * kDegree));
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, AGENT_EVENT_STEER_WANNA_TURN_BLENDED);
    // Compared with a tolerance because the angle went from degrees to radians and back; the
    // quarter and half turns above send whole numbers and compare exactly.
    EXPECT_NEAR(events[0].args[0], -30.0f, 1e-3f);
    // Below the minimum angle, or small while walking fast: nothing asked.
    EXPECT_FALSE(steering.RequestTurn(2 * kDegree));
    // The same 30 degrees that was asked while standing is now too small, because walking raises
    // the limit to an eighth turn, 45 degrees.
    steering.velocity = Vec2{0, 1};
    EXPECT_FALSE(steering.RequestTurn(30 * kDegree));
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(steering.RequestTurn(60 * kDegree)) << "an eighth turn or more is asked while walking";
    TakeEvents();

    // Locked onto an agent: the turn aims where the tracking takes the aim, and a refusal puts it back.
    CAgent* target = Make(3, BEHAVIOR_CREATURE, Vec3{5, 0, 0});
    // Standing again, so that the higher limit for walking plays no part in what follows.
    steering.velocity = Vec2{0, 0};
    steering.currentYaw = 0.0f;
    npc->LockOrientationToObject(target);
    steering.SetLookTarget(npc->lock.targetPosition);
    // The target moves after the aim was taken at (5, 0), which leaves the tracking a distance to
    // cover during the request.
    target->position = Vec3{0, -5, 0};
    s_answer = false;
    // The requested yaw equals the current one, so the event can only come from the tracked aim.
    // Rate 5 over 1/30 s is a step of 1/6: (5, 0) + (-5, -5) / 6 = (25/6, -5/6).
    EXPECT_FALSE(steering.RequestTurn(0.0f));
    events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    // One frame of tracking at rate 5 moves the aim a sixth of the way: (25/6, -5/6).
    EXPECT_NEAR(events[0].args[0], YawOfDirection(25.0f / 6, -5.0f / 6) * 57.29578f, 1e-3f);
    // The refusal has to undo both halves of the aim, the tracked position of the lock and the
    // look yaw derived from it; (5, 0) seen from the origin is the yaw pi/2. Restoring only one
    // would leave the two disagreeing.
    EXPECT_EQ(npc->lock.targetPosition.x, 5.0f);
    EXPECT_EQ(npc->lock.targetPosition.y, 0.0f);
    EXPECT_NEAR(steering.lookYaw, kPi / 2, 1e-6f);
}

TEST_F(NPCTest, NotificationsRaiseTheirEventsOnceAndKeepTheStateChange) {
    CSteeringAgent& steering = MakeNPC(7, {0, 0, 0}, false)->steering;
    struct Case {
        void (*notify)(CSteeringAgent&);
        uint32_t state;  // 99: unchanged
        int32_t code;    // 0: no event
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        {[](CSteeringAgent& s) { s.OnPathFinished(); }, PathLib::PATH_STATE_IDLE, AGENT_EVENT_MOVE_COMPLETED},
        {[](CSteeringAgent& s) { s.OnStopped(); }, PathLib::PATH_STATE_IDLE, AGENT_EVENT_MOVE_COMPLETED},
        {[](CSteeringAgent& s) { s.OnPathBlocked(); }, PathLib::PATH_STATE_BLOCKED, AGENT_EVENT_MOVE_BLOCKED},
        {[](CSteeringAgent& s) { s.OnPathFailed(); }, PathLib::PATH_STATE_FAILED, AGENT_EVENT_PATH_FAILED},
        {[](CSteeringAgent& s) { s.OnNoStartNode(); }, 99, AGENT_EVENT_STEERING_OUT_OF_NAVGRAPH},
        {[](CSteeringAgent& s) { s.OnState5(); }, PathLib::PATH_STATE_5, 0},
        {[](CSteeringAgent& s) { s.OnPlanningStarted(); }, PathLib::PATH_STATE_PLANNING, 0},
    };
    for (const Case& c : cases) {
        // All three fields are set anew for each row, so a change made by one notification cannot
        // pass for the work of the next. The 42 must still be there after the row that expects an
        // unchanged state.
        steering.state = 42;
        steering.moveFlags = MOVE_NO_RUN;
        steering.steeringFlags = STEERING_LOCKED;
        c.notify(steering);
        EXPECT_EQ(steering.state, c.state == 99 ? 42u : c.state);
        // A code of 0 becomes an empty list, so the comparison also fails on an unexpected event
        // or on one raised twice.
        const std::vector<int32_t> expected = c.code ? std::vector<int32_t>{c.code} : std::vector<int32_t>{};
        EXPECT_EQ(TakeCodes(), expected) << c.code;
        // Leaving the navigation graph and starting to plan keep the move flags; the other
        // notifications in the table end or interrupt the movement and clear them.
        const bool keepsMoveFlags =
            c.code == AGENT_EVENT_STEERING_OUT_OF_NAVGRAPH || c.state == PathLib::PATH_STATE_PLANNING;
        EXPECT_EQ(steering.moveFlags, keepsMoveFlags ? uint32_t(MOVE_NO_RUN) : 0u) << c.code;
    }
    EXPECT_EQ(steering.steeringFlags, uint32_t(STEERING_LOCKED)) << "only the suspension clears the lock";
    // OnState5 is the suspension meant above: it clears the steering flags, the lock included.
    steering.OnState5();
    EXPECT_EQ(steering.steeringFlags, 0u);
    // The number given to Notify travels as the event's float argument, behind the agent's id 7.
    steering.Notify(12);
    EXPECT_EQ(TakeEvents(), (std::vector<AgentEventRecord>{{7, AGENT_EVENT_RUN_CUSTOM_AI, {12.0f}}}));
}

TEST_F(NPCTest, BlendRecordKeepsWeightedMeans) {
    SSteeringBlend blend;
    EXPECT_FALSE(blend.HasDirection());
    blend.AddDirection(Vec2{0, 1}, 0.0f);
    // A negative weight is ignored just like the zero above, so the speed stays at its starting
    // value of 1.
    blend.AddSpeed(0.2f, -1.0f);
    EXPECT_FALSE(blend.HasDirection()) << "no weight adds nothing";
    EXPECT_EQ(blend.speed, 1.0f);
    // The first direction is neither scaled by its weight nor normalised: x stays 3, not 1.5 or
    // 0.6. The weight only counts once a second addition is averaged in.
    blend.AddDirection(Vec2{3, 4}, 0.5f);
    blend.AddSpeed(0.5f, 0.5f);
    EXPECT_EQ(blend.direction.x, 3.0f) << "the first addition is taken unchanged";
    EXPECT_EQ(blend.speed, 0.5f);
    // The weights now total 0.5 + 1.5 = 2. The direction becomes (3, 4) * 0.5 / 2 = (0.75, 1), and
    // the speed (0.5 * 0.5 + 1.0 * 1.5) / 2 = 0.875.
    blend.AddDirection(Vec2{0, 0}, 1.5f);
    blend.AddSpeed(1.0f, 1.5f);
    EXPECT_FLOAT_EQ(blend.direction.x, 0.75f);
    EXPECT_FLOAT_EQ(blend.direction.y, 1.0f);
    EXPECT_FLOAT_EQ(blend.speed, 0.875f);
}

TEST_F(NPCTest, StoppedAndIdleAgentsStayStill) {
    CSteeringAgent& steering = MakeNPC(1, {0, 0, 0}, false)->steering;
    steering.currentYaw = 0.7f;
    steering.velocity = Vec2{0.0f, 1.0f};
    steering.steeringFlags = STEERING_STOPPED;
    // Differs from the agent's yaw of 0.7, so the check after Update shows that the output was
    // really written.
    float yaw = 0.0f;
    Vec3 v;
    steering.Update(yaw, v);
    EXPECT_EQ(yaw, 0.7f);
    EXPECT_EQ(steering.desiredYaw, 0.7f);
    EXPECT_FLOAT_EQ(v.y, 1.0f - 1.0f / 30.0f) << "slows by ACCELERATION per second";
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(steering.avoidanceWeight, 10.0f);

    // Idle, no path, no script: no direction, no motion.
    steering.steeringFlags = 0;
    // Clears what the slowing down left over, so any motion in the next update would have to come
    // from the idle path.
    steering.velocity = Vec2{0, 0};
    steering.Update(yaw, v);
    EXPECT_EQ(yaw, 0.7f);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_FALSE(steering.lastResult.HasDirection());
}

TEST_F(NPCTest, ScriptMethodsOfTheSteeringAgent) {
    CSteeringAgent& steering = MakeNPC(1, {0, 0, 0}, false)->steering;
    steering.currentYaw = 3.0f;
    steering.desiredYaw = -3.0f;
    // The plain difference is -3 - 3 = -6; adding a full turn gives 0.2832, the shorter way across
    // the wrap.
    EXPECT_NEAR(steering.GetTurningState(), 0.2831853f, 1e-5f) << "the shorter way";
    steering.SetConstant(ACCELERATION, 2.5f);
    EXPECT_EQ(steering.constants[ACCELERATION], 2.5f);
    // Covers an index below the table, 13, and one far beyond it; a write that got through would
    // show as the 9 looked for below.
    for (const int32_t index : {-1, 13, 100}) steering.SetConstant(index, 9.0f);
    for (const float constant : steering.constants)
        EXPECT_NE(constant, 9.0f) << "an index outside the table changes nothing";
    steering.velocity = Vec2{1, 2};
    steering.ResetMovement();
    EXPECT_EQ(steering.velocity.y, 0.0f);
    steering.DontUseAnimturnOnMove();
    steering.AllowSidesteps();
    // Compared as a whole, so each call has to add its own bit without dropping the other or
    // setting more.
    EXPECT_EQ(steering.steeringFlags, uint32_t(STEERING_NO_ANIMTURN_ON_MOVE | STEERING_SIDESTEPS));
    EXPECT_EQ(steering.GetPathDistanceToTarget(), 0.0f);
    steering.goal = Vec3{4, 4, 9};
    steering.path.Add(Vec3{0, 0, 0});
    steering.path.Add(Vec3{1, 0, 0});
    // The last path point (1, 0) lies 5 from the goal (4, 4). Counting the goal's height of 9
    // would give about 10.3.
    EXPECT_FLOAT_EQ(steering.GetPathDistanceToTarget(), 5.0f) << "in x and y";
}

TEST_F(NPCTest, PathPointAheadWalksTheTargetThenThePath) {
    CSteeringAgent& steering = MakeNPC(1, {0, 0, 0}, false)->steering;
    // The last leg rises by 2 over a length of 3 in x and y, which makes the height and the way
    // lengths are measured visible in the results.
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{4, 0, 0}, Vec3{4, 3, 2}}) steering.path.Add(p);
    steering.pathIndex = 0;
    steering.steeringTarget = Vec3{2, 0, 0};
    Vec3 p;
    EXPECT_FALSE(steering.GetPathPointAhead(1.0f, p));
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    // The walk spends 2 to the steering target and 2 more to (4, 0), then 1.5 of the last leg.
    // That leg counts as 3 long, in x and y, so the point is halfway: y 1.5, z 1. The point at
    // pathIndex is not visited again after the target.
    EXPECT_FALSE(steering.GetPathPointAhead(5.5f, p));
    EXPECT_FLOAT_EQ(p.x, 4.0f);
    EXPECT_FLOAT_EQ(p.y, 1.5f);
    EXPECT_FLOAT_EQ(p.z, 1.0f) << "height interpolated";
    // True means the path ended before the distance was used up; the result is then the last path
    // point.
    EXPECT_TRUE(steering.GetPathPointAhead(50.0f, p));
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(p.z, 2.0f);
}

}  // namespace SteeringAgentTestLocal
