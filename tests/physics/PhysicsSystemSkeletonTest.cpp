// Skeleton-driven pieces: the bone-to-body map, teleport and velocity drives, settling, release and saved state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PhysicsSystemFixture.h"
#include "anim/AnimatedSkeleton.h"
#include "platform/physkit/PhysKitAnimation.h"
#include "platform/physkit/PhysKitBody.h"
#include "world/entities/EntityProxy.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsSystemController.h"
#include "world/physics/PhysicsSystemSkeleton.h"

namespace PhysicsSystemSkeletonTestLocal {

// Checks how the bones of a skeleton move the rigid bodies of a physics system. The fake source
// lets a test set bone poses by hand and counts how often it is sampled or advanced. SetUp breaks
// the crate so that x_Arm, record 4, is an entity of its own, and puts the skeleton at x 10 with
// the bone Arm at (1, 2, 3), which makes (11, 2, 3) the target of the arm's body. EnableAnimation
// switches driving on or off, and the work itself happens in the controller's Update, whose second
// argument is the time step. The last two tests load a skeleton by name instead of using the fake.
class FakeSkeleton : public IPhysicsSkeletonSource {
public:
    int GetBoneCount() const override { return int(names.size()); }
    const char* GetBoneName(int bone) const override { return names[size_t(bone)].c_str(); }
    void SamplePose() override { ++samples; }
    void Advance(float dt) override {
        ++advances;
        lastDt = dt;
    }
    // The pose is in the skeleton's model space; the skeleton's own placement is added outside
    // this class.
    physkit::Transform GetBoneModelTransform(int bone) const override { return pose[size_t(bone)]; }

    // Arm2 comes before Arm on purpose: a search that accepted a matching beginning would stop at
    // bone 0.
    std::vector<std::string> names{"Arm2", "Arm", "Leg"};
    std::vector<physkit::Transform> pose = std::vector<physkit::Transform>(3);
    // Sampling and advancing are counted apart, so a test can tell the one sample at creation from
    // the advance in each driven update.
    int samples = 0;
    int advances = 0;
    float lastDt = -1.0f;
};

class PhysicsSystemSkeletonTest : public PhysicsSystemFixtureLocal::PhysicsSystemTest {
protected:
    void SetUp() override {
        PhysicsSystemTest::SetUp();
        controller = std::make_unique<CPhysicsSystemController>(5);
        ASSERT_TRUE(controller->InitializePhysicSystem(String("wall"), String("wall"), SPhysicsRotation{}, Vec3{}, 0x10,
                                                       0x20, 1.0f, false, false, true));
        // Breaking the crate makes x_Arm a piece of its own.
        SPhysicsForce shot;
        // Entity 1 is Dcrate. The arm has no entity before this break, so the lookup by name below
        // depends on it.
        shot.type = 0;
        shot.entity = controller->GetEntity(1);
        ASSERT_EQ(controller->Break(shot, false, false).flags, 7u);
        arm = static_cast<CEntityStaticMesh*>(controller->GetEntity(controller->GetEntityIndexByName("x_Arm")));
        ASSERT_NE(arm, nullptr);
        auto source = std::make_unique<FakeSkeleton>();
        // The raw pointer is taken before the source is moved into the controller. It only borrows
        // the object and must not be used once the skeleton is gone.
        fake = source.get();
        fake->pose[1].position = {1.0f, 2.0f, 3.0f, 0.0f};
        skeleton = controller->CreateSkeleton(std::move(source), Vec3{10.0f, 0.0f, 0.0f}, SPhysicsRotation{}, false);
        body = controller->system->bodies[4].body;
    }
    void TearDown() override {
        // The controller goes first, while the resources its system was loaded from still exist.
        controller.reset();
        PhysicsSystemTest::TearDown();
    }
    std::unique_ptr<CPhysicsSystemController> controller;
    CPhysicsSystemSkeleton* skeleton = nullptr;
    FakeSkeleton* fake = nullptr;
    CEntityStaticMesh* arm = nullptr;
    physkit::Body* body = nullptr;
};

// A bone finds its body through the part of the body name that names a bone: Arm matches x_Arm,
// while Arm2 and Leg match nothing.
TEST_F(PhysicsSystemSkeletonTest, BonesMapToBodiesByExactName) {
    EXPECT_EQ(fake->samples, 1);  // the first sample
    EXPECT_EQ(fake->advances, 0);
    ASSERT_EQ(skeleton->boneToBody.size(), 3u);
    EXPECT_EQ(skeleton->boneToBody[0], CPhysicsSystemSkeleton::kNoBody);
    EXPECT_EQ(skeleton->boneToBody[1], 4);
    EXPECT_EQ(skeleton->boneToBody[2], CPhysicsSystemSkeleton::kNoBody);
    // Entry 1 is the crate's root record. It stays listed after the crate was destroyed, with
    // x_Arm as its first child.
    EXPECT_TRUE(controller->GetSystemInfo()[1].children[0].animated);
    EXPECT_FALSE(controller->GetSystemInfo()[0].animated);
}

// Without teleport the body is given the velocity that covers the distance to the bone within one
// step. With a step of zero there is no such velocity, so the body stays put and only the entity
// is placed.
TEST_F(PhysicsSystemSkeletonTest, VelocityDriveReachesTheBoneInOneStepAndEntitiesFollowAtDtZero) {
    const physkit::Vector4 before = body->GetPosition();
    controller->Update(0.0f, 0.0f);  // idle: nothing
    EXPECT_EQ(fake->advances, 0);
    skeleton->EnableAnimation(true, false);
    controller->Update(0.0f, 0.0f);
    // A zero step still advances the source once animation is on; the idle update before it did
    // not.
    EXPECT_EQ(fake->advances, 1);
    EXPECT_EQ(body->GetPosition().x, before.x);
    // The entity is the bone's target through the body's model offset (the arm's model origin is at x 7).
    EXPECT_NEAR(arm->worldPosition.x, 11.0f - 7.0f, 1e-4f);
    EXPECT_NEAR(arm->worldPosition.z, 3.0f, 1e-4f);
    controller->Update(0.0f, 0.5f);
    const physkit::Vector4 v = body->GetLinearVelocity();
    // The arm starts at x 7, so (11 - 7) / 0.5 gives 8. For y and z the distances 2 and 3 give 4
    // and 6.
    EXPECT_NEAR(v.x, (11.0f - before.x) / 0.5f, 1e-3f);
    EXPECT_NEAR(v.y, 4.0f, 1e-3f);
    EXPECT_NEAR(v.z, 6.0f, 1e-3f);
}

// Switching off with settling takes two more updates: the first drives the body once more, the
// second stops it and goes idle.
TEST_F(PhysicsSystemSkeletonTest, SettlingDrivesOnceThenStopsDeadThenIdles) {
    arm->AddToWorld();
    // With teleport set, Update writes the target position at once, so positions can be checked
    // without stepping the world.
    skeleton->teleport = true;
    skeleton->EnableAnimation(true, false);
    controller->Update(0.0f, 0.1f);
    EXPECT_NEAR(body->GetPosition().x, 11.0f, 1e-4f);
    skeleton->EnableAnimation(false, true);
    EXPECT_EQ(skeleton->driveState, CPhysicsSystemSkeleton::DriveOnceThenSettle);
    // The bone moves after the switch-off, so reaching 10 + 2 = 12 proves that the last drive
    // still took place.
    fake->pose[1].position.x = 2.0f;
    controller->Update(0.0f, 0.1f);
    EXPECT_NEAR(body->GetPosition().x, 12.0f, 1e-4f);
    // A velocity is set by hand so that the settling step has something to remove. It must come
    // out as exactly zero, not merely smaller.
    body->SetLinearVelocity({3.0f, 0.0f, 0.0f, 0.0f});
    controller->Update(0.0f, 0.1f);
    EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(skeleton->driveState, CPhysicsSystemSkeleton::DriveIdle);
    // An idle skeleton must not even advance its source, so the count is compared across one more
    // update.
    const int advances = fake->advances;
    controller->Update(0.0f, 0.1f);
    EXPECT_EQ(fake->advances, advances);
    // Without settling: one more drive, then idle.
    skeleton->EnableAnimation(true, false);
    skeleton->EnableAnimation(false, false);
    EXPECT_EQ(skeleton->driveState, CPhysicsSystemSkeleton::DriveOnceThenIdle);
}

// Prepare makes the driven body dynamic and takes its gravity away. Both Cleanup and releasing a
// single entity give the gravity back, but only the release also removes the bone's mapping.
TEST_F(PhysicsSystemSkeletonTest, PrepareCleanupAndReleasedPieces) {
    skeleton->DynamicAnimationPrepare();
    EXPECT_EQ(body->GetGravityFactor(), 0.0f);
    EXPECT_EQ(body->GetMotionType(), physkit::MOTION_DYNAMIC);
    skeleton->DynamicAnimationCleanup();
    EXPECT_EQ(body->GetGravityFactor(), 1.0f);
    skeleton->DynamicAnimationPrepare();
    skeleton->DisableAnimationOnEntity(arm);
    EXPECT_EQ(skeleton->boneToBody[1], CPhysicsSystemSkeleton::kNoBody);
    EXPECT_EQ(body->GetGravityFactor(), 1.0f);
    // A released piece no longer follows.
    skeleton->teleport = true;
    skeleton->EnableAnimation(true, false);
    const float x = body->GetPosition().x;
    controller->Update(0.0f, 0.1f);
    EXPECT_EQ(body->GetPosition().x, x);
    // The map is rebuilt from the names, so DynamicAnimationBreak has an entry to clear.
    skeleton->BuildBoneToBody();
    skeleton->DynamicAnimationBreak();
    EXPECT_EQ(skeleton->boneToBody[1], CPhysicsSystemSkeleton::kNoBody);
}

// Mapping is indexed by bone and pinned by body record, so three bones and five bodies give arrays
// of different lengths. The arm is bone 1 but record 4.
TEST_F(PhysicsSystemSkeletonTest, AnimationStateRoundTripsAndRejectsShortArrays) {
    controller->PinEntity(arm, true);
    const SPhysicsAnimationState saved = skeleton->SerializeAnimationState();
    ASSERT_EQ(saved.mapping.size(), 3u);
    EXPECT_EQ(saved.mapping[1], 4);
    ASSERT_EQ(saved.pinned.size(), 5u);
    EXPECT_TRUE(saved.pinned[4]);
    EXPECT_FALSE(saved.pinned[1]);
    // Mapping and pin are both undone first, so what is checked next comes from the saved state.
    skeleton->DynamicAnimationBreak();
    controller->PinEntity(arm, false);
    EXPECT_TRUE(skeleton->DeserializeAnimationState(saved));
    EXPECT_EQ(skeleton->boneToBody[1], 4);
    // Restoring the pin also changes the body: a pinned piece is keyframed.
    EXPECT_EQ(body->GetMotionType(), physkit::MOTION_KEYFRAMED);
    SPhysicsAnimationState shortState = saved;
    shortState.mapping.pop_back();
    // The map is cleared again, so a rejected state that was applied in part would show in the
    // last check.
    skeleton->DynamicAnimationBreak();
    EXPECT_FALSE(skeleton->DeserializeAnimationState(shortState));
    SPhysicsAnimationState wrong = saved;
    // With five bodies, 99 is no record. The state is refused as a whole: its entry for bone 1 is
    // still a valid 4, yet it must not be applied.
    wrong.mapping[0] = 99;
    EXPECT_FALSE(skeleton->DeserializeAnimationState(wrong));
    EXPECT_EQ(skeleton->boneToBody[1], CPhysicsSystemSkeleton::kNoBody);
}

// A skeleton file "bridge": Arm2 at (5, 0, 0) and Arm at (1, 2, 3) under the root, no animation (the pose is
// the reference pose).
std::string BridgeSkeletonPackfile() {
    auto skeleton = std::make_unique<physkit::Skeleton>();
    skeleton->bones = {{"root", -1, false}, {"Arm2", 0, false}, {"Arm", 0, false}};
    skeleton->referencePose.resize(3);
    // Entries follow the order of the bones. Arm2 gets a place of its own, so driving the arm from
    // the wrong bone would give x 15 instead of 11.
    skeleton->referencePose[1].translation = {5.0f, 0.0f, 0.0f, 0.0f};
    skeleton->referencePose[2].translation = {1.0f, 2.0f, 3.0f, 0.0f};
    auto container = std::make_unique<physkit::AnimationContainer>();
    container->skeletons.push_back(std::move(skeleton));
    physkit::Packfile* file = new physkit::Packfile();
    file->Add(std::move(container));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(physkit::WritePackfileBytes(*file, bytes, nullptr));
    file->RemoveReference();
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(PhysicsSystemSkeletonTest, NamedSkeletonMakesAProxyMapsBonesAndDrivesFromItsPose) {
    folder.WriteFile("bridge.hkx", BridgeSkeletonPackfile());
    // In this file the bones are root, Arm2 and Arm, so the arm is bone 2 here and not 1 as in the
    // fake. With true as the last argument the body is placed within Update, without the test
    // setting teleport.
    CPhysicsSystemSkeleton* named =
        controller->CreateSkeleton(String("bridge"), Vec3{10.0f, 0.0f, 0.0f}, SPhysicsRotation{}, true);
    ASSERT_NE(controller->GetSkeleton(), nullptr);
    EXPECT_EQ(controller->GetSkeleton()->GetBoneCount(), 3);
    // The proxy is in the world with a transform node for the attachments, placed where asked.
    CEntityProxy* proxy = static_cast<CEntityProxy*>(controller->GetRootEntity());
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->InWorld());
    EXPECT_GE(proxy->GetTransformId(), 0);
    EXPECT_EQ(proxy->worldPosition.x, 10.0f);
    // "x_Arm" follows Arm, not Arm2.
    ASSERT_EQ(named->boneToBody.size(), 3u);
    EXPECT_EQ(named->boneToBody[1], CPhysicsSystemSkeleton::kNoBody);
    EXPECT_EQ(named->boneToBody[2], 4);
    named->EnableAnimation(true, false);
    controller->Update(0.0f, 0.1f);
    EXPECT_NEAR(body->GetPosition().x, 11.0f, 1e-4f);
    EXPECT_NEAR(body->GetPosition().y, 2.0f, 1e-4f);
    EXPECT_NEAR(body->GetPosition().z, 3.0f, 1e-4f);
    // Moving the proxy moves what the bones drive.
    proxy->SetLocalTransform(Vec3{0.0f, 0.0f, 20.0f}, Vec4{1.0f, 0.0f, 0.0f, 0.0f});
    controller->Update(0.0f, 0.1f);
    EXPECT_NEAR(body->GetPosition().z, 23.0f, 1e-4f);
    // Leaving the world takes the proxy along; coming back brings it in again.
    controller->DetachFromWorld();
    EXPECT_FALSE(proxy->InWorld());
    controller->AttachToWorld(0.0f);
    EXPECT_TRUE(proxy->InWorld());
}

// A name without a file still gives a skeleton object and a root entity, so callers get no null.
// The bone map is empty, and enabling animation moves nothing.
TEST_F(PhysicsSystemSkeletonTest, UnknownSkeletonDrivesNothing) {
    CPhysicsSystemSkeleton* named =
        controller->CreateSkeleton(String("nosuchskeleton"), Vec3{}, SPhysicsRotation{}, true);
    EXPECT_TRUE(named->boneToBody.empty());
    EXPECT_NE(controller->GetRootEntity(), nullptr);
    const float x = body->GetPosition().x;
    named->EnableAnimation(true, false);
    controller->Update(0.0f, 0.1f);
    EXPECT_EQ(body->GetPosition().x, x);
    EXPECT_FALSE(controller->GetSystemInfo()[1].children[0].animated);
}

}  // namespace PhysicsSystemSkeletonTestLocal
