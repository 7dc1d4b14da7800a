// Script-driven movement: the per-frame script function, moves with their ray reports (level, entities, water),
// local moves, rotations toward a rotation or a point, and the updateable switch.
#include <cmath>
#include <string>

#include "BehaviorFixture.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/behaviours/CustomMoveBehavior.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsRotation.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"
#include "world/entities/Entity.h"

namespace CustomMoveBehaviorTestLocal {

float s_customDt = 0.5f;

// An entity with a fixed id that an agent controls.
class OwnedEntity : public CEntity {
public:
    // m_id is inherited, so it is assigned in the constructor's body; an initializer list can name
    // just the class's own members and bases.
    OwnedEntity(int32_t id, int32_t agentId) : m_agentId(agentId) { m_id = id; }
    int32_t GetAgent() const override { return m_agentId; }

private:
    int32_t m_agentId;
};

class CustomTest : public BehaviorTest {
protected:
    void SetUp() override {
        BehaviorTest::SetUp();
        s_customDt = 0.5f;
        // The lambda reads s_customDt at each call, so a test may change the step after SetUp.
        GetPhysicsServices().gameDelta = [] { return s_customDt; };
        agent = Make(4, BEHAVIOR_CUSTOM, Vec3{0.0f, 0.0f, 1.0f});
        custom = static_cast<CCustomMoveBehavior*>(agent->movement);
    }
    static Vec3 Forward(const CAgent* a) { return RotateToWorld(a->rotation, Vec3{0.0f, 1.0f, 0.0f}); }

    CAgent* agent = nullptr;
    CCustomMoveBehavior* custom = nullptr;
};

}  // namespace CustomMoveBehaviorTestLocal
using namespace CustomMoveBehaviorTestLocal;

// The reference count read after the lookup is the baseline: registering Move adds one,
// registering Other gives it back. The log proves the calls: nothing from the first Update, then
// an integer id 4 and a float 0.5, then one call of Other.
TEST_F(CustomTest, TheFunctionGetsTheAgentIdAndDtOncePerUpdateAndIsHeldOnce) {
    ScriptSystemStartup();
    ASSERT_NE(g_pScriptVM, nullptr);
    const std::string source = R"(
        log <- ""
        function Move(id, dt) { ::log += typeof id + typeof dt + ":" + id + "," + dt + ";" }
        function Other(id, dt) { ::log += "other;" }
    )";
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "custom.nut");
    ASSERT_FALSE(main.IsNull());
    CScriptCall().BeginClosure(main).Finish();
    ScriptObject root(g_pScriptVM->m_RootTable);
    ScriptObject move = root.GetValueByName("Move");
    ScriptObject other = root.GetValueByName("Other");
    const uint32_t moveRefs = move.RefCounted()->m_uRef;

    custom->Update();  // no function: nothing
    custom->SetCustomFunction(move, false);
    EXPECT_EQ(move.RefCounted()->m_uRef, moveRefs + 1);
    custom->Update();
    custom->SetCustomFunction(other, false);
    EXPECT_EQ(move.RefCounted()->m_uRef, moveRefs) << "the old function is let go";
    custom->Update();
    EXPECT_STREQ(root.GetValueByName("log").String()->Text(), "integerfloat:4,0.5;other;");

    // The behaviour's reference and the local handles are dropped before DestroyScriptHost, so
    // none of them outlives the script machine.
    custom->SetCustomFunction(ScriptObject(), false);
    main.SetNull();
    move.SetNull();
    other.SetNull();
    root.SetNull();
    DestroyScriptHost();
}

// Traced along y, the rays run 0 to 4, 0 to 5, 4 to 6 and 5 to 9. The box spans 2.75 to 3.25, so
// the first two hit it and the third starts beyond it. The fourth meets the entity's box at 8 -
// 0.25 = 7.75, and its report names the controlling agent 9 and entity 77.
TEST_F(CustomTest, MovesReportWhatTheirRayCrossesAndHappenAnyway) {
    AddStaticBox(Vec3{1.0f, 0.25f, 2.0f}, Vec3{0.0f, 3.0f, 2.0f});  // faces y = 2.75
    custom->MoveTo(0.0f, 4.0f, 1.0f);
    std::vector<AgentEventRecord> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, AGENT_EVENT_COLLIDE);
    // Owner -1, the hit, no entity (0, 0, 0), the normal; the first ray starts at the agent (z stays 1).
    const std::vector<float> expected{-1, 0, 2.75f, 1, 0, 0, 0, 0, -1, 0};
    ASSERT_EQ(events[0].args.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(events[0].args[i], expected[i], 1e-4f) << i;
    EXPECT_EQ(agent->position.y, 4.0f) << "never blocked";

    // The next ray starts where the agent stood before (y = 0): it crosses the box again.
    custom->MoveTo(0.0f, 5.0f, 1.0f);
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_COLLIDE).size(), 1u);
    custom->MoveTo(0.0f, 6.0f, 1.0f);  // from y = 4
    EXPECT_TRUE(TakeEvents().empty());

    // A body of an entity that agent 9 controls.
    OwnedEntity entity(77, 9);
    CPhysicsEntityInfo info(&entity);
    physkit::BodyCinfo cinfo;
    cinfo.shape = physkit::CreateBoxShape(physkit::Vector4{1.0f, 0.25f, 2.0f, 0.0f}, 0.0f);
    cinfo.position = physkit::Vector4{0.0f, 8.0f, 2.0f, 0.0f};
    cinfo.motionType = physkit::MOTION_FIXED;
    cinfo.filterInfo = GetLayerFromMask(EPL_LevelStatic);
    cinfo.userData = &info;
    physkit::Body* body = physkit::Body::Create(cinfo);
    // Gives up the creator's reference to the shape; the body has its own and keeps the shape
    // alive.
    cinfo.shape->RemoveReference();
    physics.world->AddBody(body);
    custom->MoveTo(0.0f, 9.0f, 1.0f);
    events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    const std::vector<float> withEntity{9, 0, 7.75f, 1, 77, -1, -1, 0, -1, 0};
    ASSERT_EQ(events[0].args.size(), withEntity.size());
    for (size_t i = 0; i < withEntity.size(); ++i) EXPECT_NEAR(events[0].args[i], withEntity[i], 1e-4f) << i;
    // The body's user data points at the local info, which points at the local entity, so the body
    // leaves the world before they go out of scope.
    physics.world->RemoveBody(body);
    body->RemoveReference();
}

// The water's centre is at z = -5 with half height 5, so a drop from z = 3 to -2 crosses the
// surface at 0. The water test is armed by SetCustomFunction's second argument, even with a null
// function, and one report disarms it.
TEST_F(CustomTest, WaterIsReportedOncePerRegistration) {
    // Water beyond the floor, surface at z = 0.
    physics.water.CreatePhantom(Vec3{0.0f, 80.0f, -5.0f}, SPhysicsRotation{}, Vec3{5.0f, 5.0f, 5.0f}, Vec3{0, 0, 0},
                                1.0f, 0.0f, 1.0f, 800);
    agent->position = Vec3{0.0f, 80.0f, 3.0f};
    custom->MoveTo(0.0f, 80.0f, -2.0f);  // water test off
    EXPECT_TRUE(TakeEvents().empty());
    custom->SetCustomFunction(ScriptObject(), true);
    // A zero previousPosition makes the ray start at the agent itself. Without this reset it would
    // start where an earlier move left off, and the drop through the surface would not be
    // repeated.
    custom->previousPosition = Vec3{0.0f, 0.0f, 0.0f};
    agent->position = Vec3{0.0f, 80.0f, 3.0f};
    custom->MoveTo(0.0f, 80.0f, -2.0f);
    std::vector<AgentEventRecord> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, AGENT_EVENT_COLLIDEWATER);
    ASSERT_EQ(events[0].args.size(), 4u);
    EXPECT_EQ(events[0].args[0], -1.0f);
    EXPECT_NEAR(events[0].args[2], 80.0f, 1e-4f);
    EXPECT_NEAR(events[0].args[3], 0.0f, 1e-4f) << "at the surface";
    EXPECT_EQ(agent->position.z, -2.0f);
    custom->previousPosition = Vec3{0.0f, 0.0f, 0.0f};
    agent->position = Vec3{0.0f, 80.0f, 3.0f};
    custom->MoveTo(0.0f, 80.0f, -2.0f);
    EXPECT_TRUE(TakeEvents().empty()) << "off after one report";
    custom->SetCustomFunction(ScriptObject(), true);
    custom->previousPosition = Vec3{0.0f, 0.0f, 0.0f};
    agent->position = Vec3{0.0f, 80.0f, 3.0f};
    custom->MoveTo(0.0f, 80.0f, -2.0f);
    EXPECT_EQ(TakeIdEvents(AGENT_EVENT_COLLIDEWATER).size(), 1u);
}

// The arguments are right, forward and up per second, scaled by the 0.5 second step. Right 2 gives
// 1 along -y, forward 4 gives 2 along +x, and up 6 gives 3 on top of the starting height 1, hence
// z = 4.
TEST_F(CustomTest, LocalMovesArePerSecondInTheAgentsAxes) {
    agent->rotation = YawQuat(kPi / 2);  // forward is +x, right is -y
    custom->MoveInLocalSpace(2.0f, 4.0f, 6.0f);
    EXPECT_NEAR(agent->position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(agent->position.y, -1.0f, 1e-5f);
    EXPECT_NEAR(agent->position.z, 4.0f, 1e-5f);
}

// The rate limits the quaternion's half-angle: 45 per second over 0.5 seconds is 22.5 of the 45
// degrees that a quarter turn needs. The case that falls short must stay last in the table,
// because the check after the loop reads the rotation it leaves.
TEST_F(CustomTest, RotateReachesTheTargetOrEitherSignOfIt) {
    const Vec4 start = YawQuat(0.0f);
    struct Case {
        const char* what;
        Vec4 target;
        float rate;
        bool reached;
    };
    const Vec4 quarter = YawQuat(kPi / 2);
    const Vec4 negated{-quarter[0], -quarter[1], -quarter[2], -quarter[3]};
    const Case cases[] = {
        {"the current rotation", start, 1.0f, true},
        {"its negation is the same rotation", Vec4{-1, 0, 0, 0}, 1.0f, true},
        {"a quarter turn in one large step", quarter, 1000.0f, true},
        {"the negated quarter turn too", negated, 1000.0f, true},
        {"a quarter turn (half-angle 45 degrees) in steps of 22.5", quarter, 45.0f, false},
    };
    for (const Case& c : cases) {
        agent->rotation = start;
        EXPECT_EQ(custom->Rotate(c.target[0], c.target[1], c.target[2], c.target[3], c.rate), c.reached) << c.what;
        if (c.reached) {
            // On arrival the target is stored with its own sign: the target -1, 0, 0, 0 leaves -1
            // in the first component, not the equal rotation's 1.
            EXPECT_EQ(agent->rotation[0], c.target[0]) << c.what;
        }
    }
    EXPECT_NEAR(YawOfQuat(agent->rotation), kPi / 4, 1e-5f) << "half of the quarter turn";
}

// From the agent at (0, 0, 1), the point (3, 0, 5) lies at offset (3, 0, 4) of length 5, so
// forward becomes (0.6, 0, 0.8). Unlike Rotate, the rate here counts the real angle: 45 over half
// a second turns the agent by 22.5 degrees.
TEST_F(CustomTest, RotateToTurnsTheForwardAxisOntoThePoint) {
    EXPECT_TRUE(custom->RotateTo(0.0f, 5.0f, 1.0f, 1.0f)) << "already facing";
    EXPECT_TRUE(custom->RotateTo(3.0f, 0.0f, 5.0f, 10000.0f));
    const Vec3 f = Forward(agent);
    EXPECT_NEAR(f.x, 0.6f, 1e-5f);
    EXPECT_NEAR(f.z, 0.8f, 1e-5f);

    agent->rotation = YawQuat(0.0f);
    EXPECT_FALSE(custom->RotateTo(0.0f, 1.0f, 2.0f, 45.0f)) << "45 degrees up take two steps of 22.5";
    EXPECT_NEAR(Forward(agent).z, std::sin(kPi / 8), 1e-5f);
    EXPECT_TRUE(custom->RotateTo(0.0f, 1.0f, 2.0f, 45.0f));
    EXPECT_NEAR(Forward(agent).z, std::sin(kPi / 4), 1e-5f);

    // Straight behind: one step about x first.
    agent->rotation = YawQuat(0.0f);
    // Opposite directions define no single turning axis, so x is used. The step is 90 * 0.5 = 45
    // degrees, which the quaternion holds as the half-angle pi / 8.
    EXPECT_FALSE(custom->RotateTo(0.0f, -5.0f, 1.0f, 90.0f));
    EXPECT_NEAR(agent->rotation[0], std::cos(kPi / 8), 1e-6f);
    EXPECT_NEAR(agent->rotation[1], std::sin(kPi / 8), 1e-6f);
}

// A repeated SetUpdateable(false) must not announce a second change, so the list holds one entry
// after two calls.
TEST_F(CustomTest, NotUpdateableLeavesThePerFrameListButStillMoves) {
    EXPECT_TRUE(agent->updatedEveryFrame);
    custom->SetUpdateable(false);
    custom->SetUpdateable(false);
    EXPECT_EQ(s_updatedChanges, (std::vector<std::pair<CAgent*, bool>>{{agent, false}}));
    EXPECT_FALSE(agent->updatedEveryFrame);
    custom->MoveTo(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(agent->position.x, 1.0f);
    custom->SetUpdateable(true);
    EXPECT_EQ(s_updatedChanges.back(), (std::pair<CAgent*, bool>{agent, true}));
}
