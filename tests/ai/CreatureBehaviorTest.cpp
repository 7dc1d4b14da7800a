// The creature base: its body, queued shapes, pins, mass, speed, forces, ghost mode, orientation, the body's
// owner reports and the transform written after each step.
#include <cmath>

#include "BehaviorFixture.h"
#include "FakeEntity.h"
#include "ai/AgentEvents.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "physics/PhysicsCharacterNPC.h"
#include "physics/PhysicsLayers.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"

namespace CreatureBehaviorTestLocal {

// Checks how a creature behaviour and its physics body work together before and after
// AttachPhysic. Shapes, mass, maximum force and pins given early are held by the behaviour and
// take effect when the body is made. A new body needs two Step calls before it moves freely, so
// the velocity test steps first. Motion reads through the body pointer and needs an attached body;
// the bodiless test calls the same methods with none.
physkit::MotionType Motion(CCreatureMoveBehavior* creature) { return creature->body->GetBody()->GetMotionType(); }

// Quaternion product with the scalar part in x. It does not commute: pitch (c, s, 0, 0) times yaw
// (C, 0, 0, S) has z = -s * S, the reverse order has z = +s * S.
Vec4 Hamilton(const Vec4& a, const Vec4& b) {
    return Vec4{a.x * b.x - a.y * b.y - a.z * b.z - a.w * b.w, a.x * b.y + a.y * b.x + a.z * b.w - a.w * b.z,
                a.x * b.z - a.y * b.w + a.z * b.x + a.w * b.y, a.x * b.w + a.y * b.z - a.z * b.y + a.w * b.x};
}

}  // namespace CreatureBehaviorTestLocal
using namespace CreatureBehaviorTestLocal;

// Both requests come while body is null, so they wait in pendingShapes until AttachPhysic builds
// the body and empties the queue. Order matters because shapeFilterInfos is indexed by shape: the
// first request must keep its layer at index 0.
TEST_F(BehaviorTest, ShapesQueuedBeforeTheBodyAreAppliedInOrderAtAttach) {
    CAgent* agent = Make(1, BEHAVIOR_CREATURE, Vec3{0, 0, 2});
    CCreatureMoveBehavior* npc = Creature(agent);
    npc->CreateCapsule(EPL_Character0, 0.4f, 0.0f, 1.8f);
    npc->CreateCylinder(EPL_CharacterDynamic, 0.6f, 0.2f, 1.0f);
    EXPECT_EQ(npc->body, nullptr);
    EXPECT_EQ(npc->pendingShapes.Count(), 2u);

    npc->AttachPhysic(nullptr);
    ASSERT_NE(npc->body, nullptr);
    EXPECT_TRUE((dynamic_cast<CNPCPhysicsCharacter*>(npc->body) != nullptr));
    EXPECT_EQ(npc->pendingShapes.Count(), 0u);
    ASSERT_EQ(npc->body->shapes.Count(), 2u);
    EXPECT_EQ(int32_t(npc->body->shapeFilterInfos[0] & 31), GetLayerFromMask(EPL_Character0));
    EXPECT_EQ(int32_t(npc->body->shapeFilterInfos[1] & 31), GetLayerFromMask(EPL_CharacterDynamic));
    EXPECT_EQ(npc->body->owner, static_cast<CPhysicsCharacter::COwner*>(npc));

    // Later requests wait for the next attach; clearing drops both the body's shapes and the queue.
    npc->CreateCapsule(EPL_Character1, 0.3f, 0.0f, 1.0f);
    npc->ClearCollisionShape();
    EXPECT_EQ(npc->body->shapes.Count(), 0u);
    EXPECT_EQ(npc->pendingShapes.Count(), 0u);
}

// The warm-up takes two freeze bits, 8 and 16, so a new body reads 24. The first step clears 8,
// the second clears 16, and the body turns dynamic once no bit is left. Pins share this field and
// can outlast the warm-up.
TEST_F(BehaviorTest, ANewBodyIsFrozenThroughItsFirstTwoStepsAndPinsKeepIt) {
    CAgent* npcAgent = Make(1, BEHAVIOR_CREATURE, Vec3{0, 0, 3});
    CCreatureMoveBehavior* npc = Creature(npcAgent);
    npc->AttachPhysic(nullptr);
    npc->OnPositionChanged();
    EXPECT_EQ(npc->body->freezeFlags, 24);
    Step();
    EXPECT_EQ(npc->body->freezeFlags, 16);
    EXPECT_EQ(Motion(npc), physkit::MOTION_KEYFRAMED);
    EXPECT_NEAR(npcAgent->position.z, 3.0f, 1e-5f) << "a frozen body does not fall";
    Step();
    EXPECT_EQ(npc->body->freezeFlags, 0);
    EXPECT_EQ(Motion(npc), physkit::MOTION_DYNAMIC);

    // Releasing one of two pins leaves the body frozen by the other.
    npc->Pin(true, 1);
    npc->Pin(true, 4);
    npc->Pin(false, 1);
    EXPECT_EQ(Motion(npc), physkit::MOTION_KEYFRAMED);
    npc->Pin(false, 4);
    EXPECT_EQ(Motion(npc), physkit::MOTION_DYNAMIC);

    // A pin made before the body exists (the shell's, while the player's input is blocked) is kept for it.
    CCreatureMoveBehavior* player = Creature(Make(2, BEHAVIOR_PLAYER_CREATURE, Vec3{5, 0, 1}));
    player->Pin(true, 1);
    player->Pin(true, 2);
    // Pin 2 is released before there is a body and must leave no trace: the attach yields 25,
    // which is pin 1 plus 8 and 16, and two steps bring it down to 1.
    player->Pin(false, 2);
    player->AttachPhysic(nullptr);
    EXPECT_EQ(player->body->freezeFlags, 25);
    Step();
    Step();
    EXPECT_EQ(player->body->freezeFlags, 1);
    EXPECT_EQ(Motion(player), physkit::MOTION_KEYFRAMED) << "still pinned after the warm-up steps";
    player->Pin(false, 1);
    EXPECT_EQ(Motion(player), physkit::MOTION_DYNAMIC);
}

// Mass is set both before and after the attach, since a stored value and a live body take
// different paths. The physics mass is ten times the behaviour's: 2 gives 20, 3 gives 30.
TEST_F(BehaviorTest, BodySettingsForcesAndVelocity) {
    CAgent* agent = Make(1, BEHAVIOR_CREATURE, Vec3{0, 0, 0.01f});
    CCreatureMoveBehavior* npc = Creature(agent);
    npc->SetMaxForce(500.0f);
    npc->SetMass(2.0f);
    npc->AttachPhysic(nullptr);
    EXPECT_EQ(npc->body->maxForce, 500.0f) << "the stored force makes the body";
    EXPECT_FLOAT_EQ(npc->body->GetBody()->GetMass(), 20.0f);
    npc->SetMass(3.0f);
    EXPECT_FLOAT_EQ(npc->body->GetBody()->GetMass(), 30.0f);
    npc->SetMovementSpeed(2.5f, 0.5f);
    EXPECT_EQ(npc->body->maxSpeed, 2.5f);
    EXPECT_EQ(npc->accelerationMultiplier, 0.5f);

    npc->ApplyForce(Vec3{4, 5, 6}, true, 1);
    EXPECT_EQ(npc->body->impulse[0], 4.0f);
    EXPECT_EQ(npc->body->verticalVelocity, 6.0f);
    // No Step lies between the two calls, so they compete within one frame by their last argument:
    // type 0 loses to type 1.
    npc->ApplyForce(Vec3{9, 9, 9}, true, 0);
    EXPECT_EQ(npc->body->impulse[0], 4.0f) << "a weaker force type in the same frame is ignored";

    // Two steps end the warm-up freeze, so the body is dynamic when its velocity is set; the third
    // step then refreshes body->velocity, which GetVelocity returns.
    Step();
    Step();
    npc->body->GetBody()->SetLinearVelocity({1.0f, 0.0f, 0.0f, 0.0f});
    Step();
    Vec3 v;
    npc->GetVelocity(v);
    EXPECT_EQ(v.x, npc->body->velocity.x);
    EXPECT_GT(v.x, 0.0f);

    npc->SetGhostMode(true);
    EXPECT_TRUE(agent->collisionFlags & COLLISION_GHOST);
    npc->SetGhostMode(false);
    EXPECT_FALSE(agent->collisionFlags & COLLISION_GHOST);
}

TEST_F(BehaviorTest, WithoutABodyEveryBodyOperationIsSkipped) {
    CAgent agent;
    agent.id = 3;
    CCreatureMoveBehavior bare(&agent, 1);  // the base makes no body
    agent.movement = &bare;
    bare.CreateCapsule(EPL_Character0, 0.5f, 0.0f, 2.0f);
    bare.AttachPhysic(nullptr);
    EXPECT_EQ(bare.body, nullptr);
    EXPECT_EQ(bare.pendingShapes.Count(), 1u) << "kept for a body that may come";
    bare.SetMass(4.0f);
    bare.SetMovementSpeed(3.0f, 1.0f);
    bare.ApplyForce(Vec3{1, 1, 1}, false, 1);
    bare.OnPositionChanged();
    bare.PostPhysicsUpdate();
    bare.SetGhostMode(true);
    bare.Pin(false, 1);
    // Starting from 7s shows that GetVelocity writes its output even without a body; an early
    // return would leave a sum of 21.
    Vec3 v{7, 7, 7};
    bare.GetVelocity(v);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f);
    EXPECT_FALSE(bare.OnGround());
    EXPECT_EQ(bare.mass, 4.0f);
    bare.ClearCollisionShape();
    EXPECT_EQ(bare.pendingShapes.Count(), 0u);
    bare.DetachPhysic(nullptr);
}

// Quaternions hold half angles, so yaw 1.2 becomes 0.6 and pitch -0.4 becomes -0.2.
// GetYawOrientation returns pitch times yaw, not yaw alone: z is -sin(-0.2) * sin(0.6), about
// 0.112, and the reverse order would give -0.112.
TEST_F(BehaviorTest, YawAndPitchOrientations) {
    CCreatureMoveBehavior* npc = Creature(Make(1, BEHAVIOR_CREATURE));
    npc->yaw = 1.2f;
    npc->aimPitch = -0.4f;
    Vec4 pitch, both;
    npc->GetPitchOrientation(pitch);
    EXPECT_FLOAT_EQ(pitch.x, std::cos(-0.2f));
    EXPECT_FLOAT_EQ(pitch.y, std::sin(-0.2f));
    EXPECT_EQ(pitch.z, 0.0f);
    npc->GetYawOrientation(both);
    const Vec4 expected = Hamilton(pitch, Vec4{std::cos(0.6f), 0.0f, 0.0f, std::sin(0.6f)});
    EXPECT_FLOAT_EQ(both.x, expected.x);
    EXPECT_FLOAT_EQ(both.y, expected.y);
    EXPECT_FLOAT_EQ(both.z, expected.z);
    EXPECT_FLOAT_EQ(both.w, expected.w);
    EXPECT_NE(both.z, 0.0f) << "pitch then yaw: the product has a y part";
    npc->controlState = Vec3{1, 2, 3};
    npc->TaskIdle();
    EXPECT_EQ(npc->controlState.x + npc->controlState.y + npc->controlState.z, 0.0f);
}

// Sixty steps give sixty placements, so the two frozen steps write the entity as well.
// heightOffset is added for the entity alone; the agent keeps the body's own height.
TEST_F(BehaviorTest, PostPhysicsUpdateMovesTheAgentAndWritesItsEntity) {
    CFakeEntity entityStandIn;
    const std::vector<std::pair<Vec3, bool>>& written = entityStandIn.placements;
    CAgent* agent = Make(1, BEHAVIOR_CREATURE, Vec3{0, 0, 2});
    agent->entity = &entityStandIn;
    agent->heightOffset = 0.25f;
    CCreatureMoveBehavior* npc = Creature(agent);
    npc->AttachPhysic(nullptr);
    npc->OnPositionChanged();
    for (int i = 0; i < 60; ++i) Step();
    EXPECT_LT(agent->position.z, 1.0f) << "the body fell onto the floor";
    EXPECT_EQ(agent->position.z, npc->body->GetPosition().z);
    ASSERT_EQ(written.size(), 60u);
    EXPECT_FLOAT_EQ(written.back().first.z, agent->position.z + 0.25f);
    EXPECT_TRUE(written.back().second) << "written straight into the hierarchy";
    EXPECT_EQ(agent->recordedPosition.z, agent->position.z) << "the proximity list follows";
    // The entity is a local of this test while the agent belongs to the fixture, so the pointer is
    // cleared before the entity goes out of scope.
    agent->entity = nullptr;
}

// Calls the behaviour through the owner pointer that the body holds. The velocity report carries
// body->velocity as set by hand, the fall report the 7.5 given to OnLanded, and comparing the
// whole list fixes their order and rules out extra reports.
TEST_F(BehaviorTest, TheBodysOwnerReportsToTheScripts) {
    CAgent* agent = Make(6, BEHAVIOR_FLYER);
    CCreatureMoveBehavior* flyer = Creature(agent);
    CFakeEntity entityStandIn;
    agent->entity = &entityStandIn;
    CPhysicsCharacter::SAgentRecord* record = flyer->GetAgentRecord();
    EXPECT_EQ(record->objectId, 6);
    EXPECT_EQ(record->entity, agent->entity);
    agent->entity = nullptr;

    flyer->AttachPhysic(nullptr);
    flyer->body->velocity = Vec3{1, 2, 3};
    CPhysicsCharacter::COwner* owner = flyer->body->owner;
    owner->Unused();
    owner->OnLanded(7.5f);
    owner->OnStartedFalling();
    EXPECT_EQ(TakeEvents(), (std::vector<AgentEventRecord>{{6, AGENT_EVENT_VELOCITY_HIGH, {1, 2, 3}},
                                                           {6, AGENT_EVENT_FALLEN_FROM_HEIGHT, {7.5f}},
                                                           {6, AGENT_EVENT_FALLING, {}}}));
}
