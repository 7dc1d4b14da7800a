// Tests of CPhysicsTrigger: enter events of entities and characters, their order, and who never triggers.
#include <gtest/gtest.h>

#include <memory>

#include "PhysicsServicesRecorder.h"
#include "PhysicsTestKit.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsTrigger.h"
#include "physics/PhysicsWorld.h"

namespace PhysicsTriggerTestLocal {

using PhysicsServicesRecorderLocal::Recorder;
using PhysicsServicesRecorderLocal::ScopedRecorder;
using PhysicsServicesRecorderLocal::TestEntity;

// Drops small boxes into a trigger volume, steps the kit world and compares what DispatchEvents
// sends to the recorder. The step finds the overlaps and DispatchEvents delivers them, so every
// expected event needs both, in that order. CPhysicsTrigger is given no world, so the fixture puts
// its own CPhysicsWorld, wrapped around the kit world, in g_pPhysicsWorld for the length of each
// test. Who a box stands for hangs on its user data: an entity info or a character.
class AgentOwner : public CPhysicsCharacter::COwner {
public:
    CPhysicsCharacter::SAgentRecord* GetAgentRecord() override { return withRecord ? &record : nullptr; }
    CPhysicsCharacter::SAgentRecord record{77, nullptr};
    bool withRecord = true;
};

class TestCharacter : public CPhysicsCharacter {
public:
    explicit TestCharacter(COwner* owner) : CPhysicsCharacter(1.0f, owner) {}
    void AddImpulse(const Vec3&, bool, uint8_t) override {}
    float GetMass() const override { return 1.0f; }
};

class PhysicsTriggerTest : public PhysicsTestKitLocal::PhysicsKitTest {
protected:
    // The base SetUp has to run first, since it creates the world and filter used here. Gravity is
    // off so that the boxes stay where they are put and remain inside over several steps.
    void SetUp() override {
        PhysicsKitTest::SetUp();
        world->SetGravity(physkit::Vector4{0, 0, 0, 0});
        physicsWorld.world = world;
        physicsWorld.collisionFilter = filter;
        savedWorld = g_pPhysicsWorld;
        g_pPhysicsWorld = &physicsWorld;
    }
    // The global goes back first, and the borrowed pointers are cleared before the base releases
    // the world, so physicsWorld is not left holding a released one.
    void TearDown() override {
        g_pPhysicsWorld = savedWorld;
        physicsWorld.world = nullptr;
        physicsWorld.collisionFilter = nullptr;
        PhysicsKitTest::TearDown();
    }
    physkit::Body* Box(float x, physkit::MotionType motion, void* userData, uint32_t layer = 8) {
        return Add(physkit::CreateBoxShape(physkit::Vector4{0.25f, 0.25f, 0.25f, 0.0f}), physkit::Vector4{x, 0, 0, 0},
                   motion, layer, userData);
    }

    CPhysicsWorld physicsWorld;
    CPhysicsWorld* savedWorld = nullptr;
    Recorder recorder;
};

TEST_F(PhysicsTriggerTest, EnteringBodiesReportOnceInReverseOrder) {
    ScopedRecorder scoped(recorder);
    // Size 4 gives half extents of 2, so the volume spans -2 to 2 and all four boxes lie inside
    // it. The 4 and the 900 come back as the first argument and the object id of each event.
    auto trigger = std::make_unique<CPhysicsTrigger>(4, 900, Vec3{0, 0, 0}, SPhysicsRotation{}, Vec3{4, 4, 4});
    ASSERT_NE(trigger->phantom, nullptr);
    EXPECT_EQ(trigger->phantom->GetFilterInfo(), 19u);
    EXPECT_EQ(trigger->phantom->GetShape()->GetHalfExtents().x, 2.0f);
    EXPECT_TRUE(trigger->IsTrigger());
    EXPECT_EQ(trigger->GetOwner(), 900);

    TestEntity first(11, 101), second(12, 102);
    CPhysicsEntityInfo firstInfo(&first), secondInfo(&second);
    secondInfo.bone = 3;
    Box(-0.5f, physkit::MOTION_DYNAMIC, &firstInfo);
    Box(0.5f, physkit::MOTION_DYNAMIC, &secondInfo);
    // Both carry a valid entity, so their silence comes from the motion type and not from missing
    // user data.
    CPhysicsEntityInfo fixedInfo(&first), keyframedInfo(&first);
    Box(1.2f, physkit::MOTION_FIXED, &fixedInfo);
    Box(-1.2f, physkit::MOTION_KEYFRAMED, &keyframedInfo);
    trigger->DispatchEvents();
    EXPECT_TRUE(recorder.events.empty());  // nothing before a step

    Run(1);
    trigger->DispatchEvents();
    ASSERT_EQ(recorder.events.size(), 2u);
    // Recorded in body order: the later one comes first.
    const struct { int32_t objectId, entityId, bone; } expected[] = {{102, 12, 3}, {101, 11, -1}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& event = recorder.events[i];
        EXPECT_EQ(event.objectId, 900);
        EXPECT_EQ(event.code, 33);
        ASSERT_EQ(event.args.size(), 4u);
        EXPECT_EQ(event.args[0].i, 4);
        EXPECT_EQ(event.args[1].i, expected[i].objectId);
        EXPECT_EQ(event.args[2].i, expected[i].entityId);
        EXPECT_EQ(event.args[3].i, expected[i].bone);
    }

    Run(5);  // staying inside reports nothing
    trigger->DispatchEvents();
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST_F(PhysicsTriggerTest, CharactersReportTheirAgent) {
    ScopedRecorder scoped(recorder);
    CPhysicsTrigger trigger(1, 5, Vec3{0, 0, 0}, SPhysicsRotation{}, Vec3{4, 4, 4});
    AgentOwner owner, silent;
    // An owner without a record leaves its character nothing to report, so just one of the two
    // boxes gives an event.
    silent.withRecord = false;
    TestEntity entity(21, 201);
    owner.record.entity = &entity;
    TestCharacter agent(&owner), nobody(&silent);
    Box(0.0f, physkit::MOTION_DYNAMIC, &agent);
    Box(1.0f, physkit::MOTION_DYNAMIC, &nobody);
    Run(1);
    trigger.DispatchEvents();
    ASSERT_EQ(recorder.events.size(), 1u);
    // The record supplies the id 77 where an entity would give its object id (201 here), while the
    // entity id 21 still comes from the record's entity.
    EXPECT_EQ(recorder.events[0].args[1].i, 77);
    EXPECT_EQ(recorder.events[0].args[2].i, 21);
    EXPECT_EQ(recorder.events[0].args[3].i, -1);
}

TEST_F(PhysicsTriggerTest, QueuedEventsAreFreedWithTheTrigger) {
    ScopedRecorder scoped(recorder);
    auto trigger = std::make_unique<CPhysicsTrigger>(2, 6, Vec3{0, 0, 0}, SPhysicsRotation{}, Vec3{2, 2, 2});
    TestEntity entity(31, 301);
    CPhysicsEntityInfo info(&entity);
    Box(0.0f, physkit::MOTION_DYNAMIC, &info);
    Run(1);
    // The step has queued an enter event that was not dispatched. Destroying the trigger must drop
    // it unsent and take the phantom out of the world.
    trigger.reset();
    EXPECT_EQ(world->GetPhantomCount(), 0);
    EXPECT_TRUE(recorder.events.empty());
}

}  // namespace PhysicsTriggerTestLocal
