// Animation control and blocked movement: root motion kept on the mesh (free moves, deflections, squeezes and
// blocks), turning under animation control, and the reports of an NPC held against a real wall.
#include <cmath>
#include <vector>

#include "FakeEntity.h"
#include "NPCFixture.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "core/RandomGenerator.h"
#include "physics/PhysicsCharacterNPC.h"

namespace NPCAnimationControlTestLocal {

// Root motion for the test's entity, and an entity at the origin the hooks answer for.
Vec3 s_motion{0, 0, 0};
Vec4 s_turn{1, 0, 0, 0};
bool s_visible = true;
CFakeEntity s_standIn;
CEntityBase* const kEntity = &s_standIn;

class NPCAnimatedTest : public NPCTest {
protected:
    void SetUp() override {
        NPCTest::SetUp();
        s_motion = Vec3{0, 0, 0};
        s_turn = Vec4{1, 0, 0, 0};
        s_visible = true;
        g_npcMoveHooks.hasRootMotion = [](CEntityBase* entity) { return entity == kEntity; };
        g_npcMoveHooks.rootMotionVelocity = [](CEntityBase*, float) { return s_motion; };
        g_npcMoveHooks.rootMotionDelta = [](CEntityBase*, float, Vec3& velocity, Vec4& rotation) {
            velocity = s_motion;
            rotation = s_turn;
        };
        g_npcMoveHooks.isEntityVisible = [](CEntityBase*) { return s_visible; };
    }
    // An NPC with the test's entity, its body settled on the floor.
    CNPCMoveBehavior* MakeAnimated(const Vec3& p, float yaw) {
        CNPCMoveBehavior* npc = MakeNPC(1, p);
        npc->agent->entity = kEntity;
        npc->agent->rotation = YawQuat(yaw);
        npc->OnOrientationChanged();
        Step();
        Step();
        return npc;
    }
    static Vec3 Commanded(const CNPCMoveBehavior* npc) { return npc->body->commandedVelocity; }
};

TEST_F(NPCAnimatedTest, RootMotionStaysOnTheMesh) {
    Navigation();
    struct Case {
        Vec3 at;
        float yaw;
        int32_t flags;
        Vec3 velocity;  // x and y
        bool reported;
    };
    const int32_t report = ANIMCONTROL_REPORT_COLLISIONS;
    const Case cases[] = {
        {Vec3{0, 0, 0}, 0.0f, 0, Vec3{0, 2, 0}, false},  // walkable: the turned root motion
        {Vec3{0, 0, 0}, kPi / 2, 0, Vec3{2, 0, 0}, false},
        {Vec3{9.6f, 0, 0}, kPi / 2, report, Vec3{-2, 0, 0}, false},  // squeezed: away from the border
        {Vec3{9.8f, 0, 0}, kPi / 2, report, Vec3{0, 0, 0}, true},    // no room even for half the radius
        {Vec3{9.8f, 0, 0}, kPi / 2, 0, Vec3{0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        CNPCMoveBehavior* npc = MakeAnimated(c.at, c.yaw);
        npc->AnimationControl(true, c.flags);
        s_motion = Vec3{0, 2, 0};
        npc->Update();
        EXPECT_NEAR(Commanded(npc).x, c.velocity.x, 1e-4f) << c.at.x << " " << c.flags;
        EXPECT_NEAR(Commanded(npc).y, c.velocity.y, 1e-4f) << c.at.x << " " << c.flags;
        const std::vector<AgentEventRecord> events = TakeEvents();
        if (c.reported) {
            EXPECT_EQ(events, (std::vector<AgentEventRecord>{{1, AGENT_EVENT_PHYSICS_BLOCK_MOVEMENT, {0.5f}}}));
            EXPECT_TRUE(npc->blocked);
        } else {
            EXPECT_TRUE(events.empty());
        }
        Destroy(npc->agent);
    }
}

TEST_F(NPCAnimatedTest, ABlockedStepIsDeflectedSideways) {
    Navigation();
    CRandomGenerator::Seed(3);
    CNPCMoveBehavior* npc = MakeAnimated(Vec3{9.45f, 0, 0}, kPi / 2);
    npc->AnimationControl(true, 0);
    s_motion = Vec3{0, 2, 0};
    npc->Update();
    const Vec3 v = Commanded(npc);
    // Some angle of 10 to 60 degrees passes; the step is shortened and turned off the border.
    const float speed = std::sqrt(v.x * v.x + v.y * v.y);
    EXPECT_GT(std::fabs(v.y), 0.0f);
    EXPECT_LT(speed, 2.0f * 0.88f);
    EXPECT_GT(speed, 2.0f * 0.25f);
    EXPECT_LT(9.45f + v.x / 30.0f, 9.5f + 1e-3f);
    // A paused frame reads no root motion.
    s_dt = 0.0f;
    npc->Update();
    EXPECT_EQ(Commanded(npc).x, 0.0f);
    EXPECT_EQ(Commanded(npc).y, 0.0f);
}

TEST_F(NPCAnimatedTest, FreeMovesTurnsAndHeight) {
    // No mesh under the agent: the root motion as it is, turned into the world.
    CNPCMoveBehavior* npc = MakeAnimated(Vec3{0, 0, 0}, kPi / 2);
    npc->AnimationControl(true, 0);
    s_motion = Vec3{0, 2, 1};
    npc->Update();
    EXPECT_NEAR(Commanded(npc).x, 2.0f, 1e-4f);
    EXPECT_NEAR(Commanded(npc).y, 0.0f, 1e-4f);
    EXPECT_LT(Commanded(npc).z, 0.5f) << "no vertical root motion without CONTROL_Z";
    npc->AnimationControl(false, 0);
    npc->AnimationControl(true, ANIMCONTROL_CONTROL_Z);
    npc->Update();
    EXPECT_FLOAT_EQ(Commanded(npc).z, 1.0f);
    EXPECT_EQ(static_cast<CNPCPhysicsCharacter*>(npc->body)->animationControlled, 1);
    npc->AnimationControl(false, 0);
    EXPECT_EQ(static_cast<CNPCPhysicsCharacter*>(npc->body)->animationControlled, 0);

    // CONTROL_TURN: the root's rotation turns the creature.
    s_turn = YawQuat(0.25f);
    npc->AnimationControl(true, ANIMCONTROL_CONTROL_TURN);
    npc->Update();
    EXPECT_NEAR(npc->yaw, kPi / 2 + 0.25f, 1e-5f);
    EXPECT_EQ(npc->steering.currentYaw, npc->yaw);
    npc->AnimationControl(false, 0);

    // ALLOW_TURN: a locked creature turns toward its target at the turning rate.
    s_motion = Vec3{0, 0, 0};
    npc->agent->rotation = YawQuat(0.0f);
    npc->OnOrientationChanged();
    npc->LockOrientationToPosition(5, 0, 0);
    npc->AnimationControl(true, ANIMCONTROL_ALLOW_TURN);
    npc->Update();
    EXPECT_NEAR(npc->yaw, kPi / 30, 1e-5f);
    npc->AnimationControl(true, 0);
    npc->Update();
    EXPECT_NEAR(npc->yaw, kPi / 30, 1e-5f) << "without ALLOW_TURN the yaw stays";
}

class NPCWallTest : public NPCAnimatedTest {
protected:
    // A physics wall from x 2 to 2.5 that the navigation does not know; the NPC walks into it along +x.
    CNPCMoveBehavior* WalkIntoTheWall(bool withEntity) {
        Navigation();
        AddStaticBox(Vec3{0.25f, 5, 2}, Vec3{2.25f, 0, 2});
        CNPCMoveBehavior* npc = withEntity ? MakeAnimated(Vec3{0, 0, 0}, kPi / 2) : MakeNPC(1, {0, 0, 0});
        if (!withEntity) {
            npc->agent->rotation = YawQuat(kPi / 2);
            npc->OnOrientationChanged();
            Step();
            Step();
        }
        EXPECT_EQ(npc->TaskMove(Vec3{8, 0, 0}, 0, 0.3f, 0.0f), 1);
        return npc;
    }
    struct SReport {
        float time;
        int32_t code;
        float arg;
    };
    std::vector<SReport> Run(int frames) {
        std::vector<SReport> reports;
        for (int i = 0; i < frames; ++i) {
            Frame();
            for (const AgentEventRecord& e : TakeEvents())
                reports.push_back(SReport{s_now, e.code, e.args.empty() ? -1.0f : e.args[0]});
        }
        return reports;
    }
};

TEST_F(NPCWallTest, ABlockedNPCReportsAfterAQuarterSecondThenEveryHalfAndOnceFreed) {
    CNPCMoveBehavior* npc = WalkIntoTheWall(false);
    std::vector<SReport> reports = Run(150);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_LT(npc->agent->position.x, 1.6f);
    for (const SReport& r : reports) EXPECT_EQ(r.code, AGENT_EVENT_PHYSICS_BLOCK_MOVEMENT);
    const float blockedSince = npc->blockedSince;
    EXPECT_NEAR(reports[0].arg, 0.25f, 1.5f * s_dt);
    EXPECT_NEAR(reports[0].time - blockedSince, reports[0].arg, 1e-4f);
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_NEAR(reports[i].time - reports[i - 1].time, 0.5f, 1.5f * s_dt) << i;
        EXPECT_GT(reports[i].arg, reports[i - 1].arg);
    }

    // Stopped where it stands: no reports, and the next one is kept a quarter second off.
    npc->TaskStop(STOP_AI);
    npc->steering.velocity = Vec2{0, 0};
    EXPECT_TRUE(Run(10).empty());
    EXPECT_TRUE(npc->blocked);
    EXPECT_NEAR(npc->nextBlockedReport, s_now + 0.25f, 1e-4f);
    // Taken 0.5 away: one report of 0.0, then nothing.
    npc->agent->position = Vec3{-1, 0, 0};
    npc->OnPositionChanged();
    reports = Run(30);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, AGENT_EVENT_PHYSICS_BLOCK_MOVEMENT);
    EXPECT_EQ(reports[0].arg, 0.0f);
    EXPECT_FALSE(npc->blocked);
}

TEST_F(NPCWallTest, AnNPCOutOfSightJumpsAheadWhereItsBodyFits) {
    CNPCMoveBehavior* npc = WalkIntoTheWall(true);
    s_visible = true;
    s_motion = Vec3{0, 1, 0};  // the root motion walks it at 1
    std::vector<SReport> reports = Run(90);
    ASSERT_FALSE(reports.empty());
    EXPECT_GT(reports[0].arg, 0.0f) << "seen: it stays stuck";
    EXPECT_LT(npc->agent->position.x, 1.6f);
    s_visible = false;
    reports.clear();
    for (int frame = 0; frame < 30 && reports.empty(); ++frame) reports = Run(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, AGENT_EVENT_PHYSICS_BLOCK_MOVEMENT);
    EXPECT_EQ(reports[0].arg, 0.0f);
    // 1.05 ahead still touches the wall; 2.05 ahead (about 3.55) is past it.
    EXPECT_NEAR(npc->agent->position.x, 3.55f, 0.1f);
}

TEST_F(NPCWallTest, ACreatureInTheWayIsReportedInstead) {
    CNPCMoveBehavior* npc = WalkIntoTheWall(false);
    MakeNPC(2, {1.0f, 0, 0})->Pin(true, 1);  // held in place: it cannot be pushed away
    const std::vector<SReport> reports = Run(60);
    ASSERT_FALSE(reports.empty());
    for (const SReport& r : reports) EXPECT_EQ(r.code, AGENT_EVENT_CREATURE_BLOCK_MOVEMENT);
    EXPECT_FALSE(npc->blocked);
}

}  // namespace NPCAnimationControlTestLocal
