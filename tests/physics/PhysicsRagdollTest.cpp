// The skinned-mesh ragdoll: construction, modes, the frame's pose exchange, impulses, bone lookups, limbs, saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "../platform_physkit/PhysKitRagdollFixture.h"
#include "anim/AnimatedSkeleton.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "resources/HavokRes.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/SkinnedBoneMapObject.h"
#include "world/entities/SkinnedMeshRagdollBlend.h"
#include "world/physics/PhysicsRagdoll.h"

namespace PhysicsRagdollTestLocal {

using physkit::Body;
using physkit::QsTransform;
using physkit::Quaternion;

// Stands in for the loader of files. Names other than "arm" get an empty packfile instead of null,
// so their resource exists but holds no ragdoll.
physkit::Packfile* LoadArmOrNothing(const String& name) {
    if (std::strcmp(name.c_str(), "arm") == 0) {
        return PhysKitRagdollFixtureLocal::BuildArmRagdollPackfile();
    }
    return new physkit::Packfile();  // a file without a ragdoll
}

// Only the translation is set; the rotation keeps its default, no turn.
QsTransform Placed(float x, float y, float z) {
    QsTransform t;
    t.translation = {x, y, z, 0.0f};
    return t;
}

float AngleBetween(const Quaternion& a, const Quaternion& b) {
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::fmin(dot, 1.0f));
}

// The axis has to be of unit length, or the quaternion is not one either.
Quaternion AboutAxis(float x, float y, float z, float angle) {
    const float s = std::sin(angle / 2.0f);
    return {x * s, y * s, z * s, std::cos(angle / 2.0f)};
}

float Speed(const Body* body) {
    const physkit::Vector4 v = body->GetLinearVelocity();
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The arm has the ragdoll bones 0 to 3, each with a body, joined by three joints. The animation
// has two bones more: bone 4, a finger that goes with the hand's body 3, and bone 5, which goes
// with body 0.
class PhysicsRagdollTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(0));
        physics.Create();
        // The loader has to be in place before the first Get, which reads the file through it.
        previousLoader = SetHavokPackfileLoader(LoadArmOrNothing);
        resource = g_havokResManager.Get(String("arm"));
        ASSERT_NE(resource, nullptr);
        skeleton.Create(String("arm"), 7);
        ASSERT_TRUE(skeleton.IsValid());
        ragdoll = std::make_unique<CSkinnedMeshRagdoll>(resource, &entity);
        ASSERT_TRUE(ragdoll->IsValid());
    }
    // Users go before what they use: the ragdoll has bodies in the world and is built from the
    // resource, so it is freed first, and the loader is put back once the resources are gone.
    void TearDown() override {
        ragdoll.reset();  // may be gone already
        skeleton.Destroy();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previousLoader);
        physics.Destroy();
        PhysicsShutdown();
    }
    void AddFloor() {
        physkit::BodyCinfo info;
        info.shape = physkit::CreateBoxShape({50.0f, 50.0f, 0.5f}, 0.0f);
        // With a half height of 0.5 the top of the floor is at z = 0.
        info.position = {0.0f, 0.0f, -0.5f, 0.0f};
        info.motionType = physkit::MOTION_FIXED;
        info.filterInfo = uint32_t(GetLayerFromMask(EPL_LevelStatic));
        Body* floor = Body::Create(info);
        info.shape->RemoveReference();
        physics.world->AddBody(floor);
        // The world keeps the floor alive from here on, as the shape is kept by the body.
        floor->RemoveReference();
    }
    // One frame in the world's order: the blend falls and the ragdoll is driven before the step when time
    // passes, applied after it, and the snap check comes late.
    void Frame(float dt) {
        // With dt = 0 nothing falls, drives or steps, but the pose is still applied and the snap
        // check still runs, so Frame(0) puts the bodies in place without passing time.
        if (dt > 0.0f) {
            // Fall answers true when the weight has run out. The switch to driven comes before the
            // drive, so the animation already leads the bodies in that same frame.
            if (blend.Fall(dt)) {
                ragdoll->SetDriven();
            }
            ragdoll->DriveToAnimation(skeleton, dt, placed);
            physics.world->Step(dt);
        }
        ragdoll->ApplyToAnimation(skeleton, placed, blend.weight);
        ragdoll->SnapToAnimationIfNeeded(skeleton, placed);
    }
    // Ragdoll and blend keep separate state and have to be switched together; without the second
    // call the blend would not know that the bodies are to lead the pose.
    void EnableRagdoll() {
        ragdoll->EnableRagdoll();
        blend.OnEnableRagdoll();
    }
    // Looks in drivenInstance, which keeps all four bodies. After a limb is detached, instance
    // holds only the ones that are left.
    Body* BodyOf(int bone) const { return ragdoll->drivenInstance->GetBodyOfBone(bone); }
    physkit::Pose& AnimPose() { return *skeleton.GetPose(); }
    // The layer is in the low 5 bits of the filter info and the group in the upper 16.
    static int Layer(const Body* body) { return int(body->GetFilterInfo() & 31); }
    static int Group(const Body* body) { return int(body->GetFilterInfo() >> 16); }
    // How far each body is from the model transform of its bone in the animation's pose.
    void ExpectBodiesOnAnimation(float distance, float angle) {
        // Ragdoll bones 0 to 3 have the same numbers as their animation bones, so one index serves
        // both sides.
        for (int bone = 0; bone < 4; ++bone) {
            const QsTransform target = physkit::MultiplyTransforms(placed, AnimPose().GetBoneModel(bone));
            const physkit::Transform at = BodyOf(bone)->GetTransform();
            const float dx = at.position.x - target.translation.x, dy = at.position.y - target.translation.y,
                        dz = at.position.z - target.translation.z;
            EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), distance) << "bone " << bone;
            EXPECT_LT(AngleBetween(at.rotation, target.rotation), angle) << "bone " << bone;
        }
    }

    CPhysicsWorld physics;
    HavokPackfileLoader previousLoader = nullptr;
    CHavokRes* resource = nullptr;
    CEntitySkinnedMesh entity;
    CAnimAnimatedSkeleton skeleton;
    std::unique_ptr<CSkinnedMeshRagdoll> ragdoll;
    SSkinnedMeshRagdollBlend blend;
    // Lifted by 0.2 so that model space and world space differ: a body at z = 5 has to show up in
    // the pose at 4.8.
    QsTransform placed = Placed(0.0f, 0.0f, 0.2f);
};

TEST_F(PhysicsRagdollTest, ConstructionMarksTheBodiesAndKeyframesThemOnTheirOwnGroup) {
    ASSERT_EQ(ragdoll->entityInfos.size(), 4u);
    ASSERT_EQ(ragdoll->drivenInstance->GetBodyCount(), 4);
    const int group = Group(BodyOf(0));
    EXPECT_NE(group, 0);
    for (int i = 0; i < 4; ++i) {
        const Body* body = ragdoll->instance->GetBody(i);
        const CPhysicsEntityInfo* info = AsEntityInfo(body->GetUserData());
        // The bodies hold raw pointers to the elements of entityInfos, so that vector must not
        // grow or be copied elsewhere while they exist.
        ASSERT_EQ(info, &ragdoll->entityInfos[size_t(i)]);
        EXPECT_EQ(info->entity, &entity);
        EXPECT_EQ(info->kind, 2);
        EXPECT_EQ(info->bone, i);
        EXPECT_EQ(info->collisionCategory, 0x20000000u);
        EXPECT_EQ(body->GetMotionType(), physkit::MOTION_KEYFRAMED);
        EXPECT_EQ(body->GetQualityType(), physkit::QUALITY_KEYFRAMED);
        EXPECT_EQ(Layer(body), 2);
        EXPECT_EQ(Group(body), group);
        // Before any limb is detached the two instances hold the same bodies.
        EXPECT_EQ(ragdoll->drivenInstance->GetBody(i), body);
    }
    for (const physkit::Constraint* joint : ragdoll->drivenInstance->GetConstraints()) {
        EXPECT_NE(joint->GetMotor(), nullptr);
        EXPECT_TRUE(joint->IsMotorEnabled());
    }
    EXPECT_EQ(ragdoll->mode, 0);
    // The bodies have not been put on an animation yet, so the first apply or late check has to
    // snap them.
    EXPECT_EQ(ragdoll->needsSnap, 1);

    // A file without a ragdoll leaves an empty one that answers neutrally.
    CHavokRes* empty = g_havokResManager.Get(String("plain"));
    CSkinnedMeshRagdoll none(empty, &entity);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetMass(0), -1.0f);
    EXPECT_EQ(none.DetachLimb(1), -1);
    EXPECT_EQ(none.GetRootBone(0), -1);
    // The largest float as minimum marks an empty box, which takes on the first box it is joined
    // with.
    EXPECT_EQ(none.GetBoneBounds(0).min.x, 3.402823466e38f);
    // The calls from here on must pass without effect. The fixture's own ragdoll is not in the
    // world either, so the body count has to stay 0.
    none.AddToWorld(&physics);
    none.EnableRagdoll();
    none.ApplyToAnimation(skeleton, placed, 1.0f);
    EXPECT_EQ(physics.world->GetBodyCount(), 0);
}

TEST_F(PhysicsRagdollTest, ModeSwitchesMoveEveryBodyToANewGroupAndSwitchTheMotors) {
    ragdoll->AddToWorld(&physics);
    EXPECT_EQ(physics.world->GetBodyCount(), 4);
    EXPECT_EQ(physics.world->GetConstraintCount(), 3);
    const int keyframedGroup = Group(BodyOf(0));

    // Releasing turns the bodies dynamic with critical quality, moves them to layer 1 under a new
    // group and switches the joint motors off.
    ragdoll->EnableRagdoll();
    const int ragdollGroup = Group(BodyOf(0));
    EXPECT_NE(ragdollGroup, keyframedGroup);
    for (int bone = 0; bone < 4; ++bone) {
        EXPECT_EQ(Layer(BodyOf(bone)), 1);
        EXPECT_EQ(Group(BodyOf(bone)), ragdollGroup);
        EXPECT_EQ(BodyOf(bone)->GetMotionType(), physkit::MOTION_DYNAMIC);
        EXPECT_EQ(BodyOf(bone)->GetQualityType(), physkit::QUALITY_CRITICAL);
    }
    for (const physkit::Constraint* joint : ragdoll->drivenInstance->GetConstraints()) {
        EXPECT_FALSE(joint->IsMotorEnabled());
    }

    // Going back gives a third group, layer 2 and running motors. The bodies stay dynamic here,
    // unlike the keyframed ones right after construction, because the motors are to move them.
    ragdoll->SetDriven();
    EXPECT_EQ(ragdoll->mode, 0);
    const int drivenGroup = Group(BodyOf(0));
    EXPECT_NE(drivenGroup, ragdollGroup);
    for (int bone = 0; bone < 4; ++bone) {
        EXPECT_EQ(Layer(BodyOf(bone)), 2);
        EXPECT_EQ(Group(BodyOf(bone)), drivenGroup);
        EXPECT_EQ(BodyOf(bone)->GetMotionType(), physkit::MOTION_DYNAMIC);
    }
    for (const physkit::Constraint* joint : ragdoll->drivenInstance->GetConstraints()) {
        EXPECT_TRUE(joint->IsMotorEnabled());
        EXPECT_NEAR(joint->GetMotorTarget().w, 1.0f, 1e-5f);  // the rest pose is straight
    }

    // The override keeps the group and takes motion and quality from the mode.
    ragdoll->OverrideCollisionGroup(EPL_LevelDynamic);
    EXPECT_EQ(Layer(BodyOf(2)), 4);
    EXPECT_EQ(Group(BodyOf(2)), drivenGroup);
    EXPECT_EQ(BodyOf(2)->GetMotionType(), physkit::MOTION_KEYFRAMED);
    // The same override in the released mode gives dynamic bodies, where the driven mode gave
    // keyframed ones.
    ragdoll->EnableRagdoll();
    ragdoll->OverrideCollisionGroup(EPL_LevelDynamic);
    EXPECT_EQ(BodyOf(2)->GetMotionType(), physkit::MOTION_DYNAMIC);
    EXPECT_EQ(BodyOf(2)->GetQualityType(), physkit::QUALITY_CRITICAL);

    // The joints leave the world together with the bodies.
    ragdoll->RemoveFromWorld();
    EXPECT_EQ(physics.world->GetBodyCount(), 0);
    EXPECT_EQ(physics.world->GetConstraintCount(), 0);
}

TEST_F(PhysicsRagdollTest, FreezeDeactivatePauseAndDestructionInTheWorld) {
    ragdoll->AddToWorld(&physics);
    ragdoll->EnableRagdoll();
    // Gives one body a speed, so that the zero after Freeze is something Freeze has done.
    BodyOf(2)->SetLinearVelocity({0.0f, 0.0f, -3.0f, 0.0f});
    ragdoll->Freeze(true);
    EXPECT_EQ(ragdoll->frozen, 1);
    for (int bone = 0; bone < 4; ++bone) {
        EXPECT_EQ(BodyOf(bone)->GetMotionType(), physkit::MOTION_KEYFRAMED);
        EXPECT_EQ(Speed(BodyOf(bone)), 0.0f);
    }
    // Thawing goes back to the motion type of the current mode, which is dynamic because the
    // ragdoll had been released.
    ragdoll->Freeze(false);
    EXPECT_EQ(BodyOf(2)->GetMotionType(), physkit::MOTION_DYNAMIC);

    ragdoll->Deactivate();
    for (int bone = 0; bone < 4; ++bone) {
        EXPECT_FALSE(BodyOf(bone)->IsActive());
    }

    // Pausing takes bodies and joints out of the world; ending the pause puts them back without
    // being given the world again.
    ragdoll->Pause(true);
    EXPECT_EQ(physics.world->GetBodyCount(), 0);
    ragdoll->Pause(false);
    EXPECT_EQ(physics.world->GetBodyCount(), 4);
    EXPECT_EQ(physics.world->GetConstraintCount(), 3);
    ragdoll->AddToWorld(&physics);  // already in: nothing
    EXPECT_EQ(physics.world->GetBodyCount(), 4);

    // Destroyed in the world, it takes its bodies out with it.
    ASSERT_EQ(ragdoll->DetachLimb(3), 0);
    // The hand now belongs to a limb and no longer to the main instance, so a count of 0 shows
    // that the destructor removes the limbs as well.
    ragdoll.reset();
    EXPECT_EQ(physics.world->GetBodyCount(), 0);
    EXPECT_EQ(physics.world->GetConstraintCount(), 0);
}

TEST_F(PhysicsRagdollTest, DrivenBodiesFollowAnAnimatedSwingAndReleasedLimbsFall) {
    AddFloor();
    ragdoll->AddToWorld(&physics);
    ragdoll->SetDriven();
    Frame(0.0f);  // the late check snaps the bodies onto the animation once
    EXPECT_EQ(ragdoll->needsSnap, 0);
    ExpectBodiesOnAnimation(1e-4f, 1e-3f);

    const float dt = 1.0f / 60.0f;
    for (int frame = 1; frame <= 60; ++frame) {
        const float t = float(frame) * dt;
        // Bone 1 swings about z by up to 0.6 radians, about 34 degrees, as 0.6 * sin(3t).
        AnimPose().SetBoneLocal(1, [&] {
            QsTransform local = AnimPose().GetBoneLocal(1);
            local.rotation = AboutAxis(0, 0, 1, 0.6f * std::sin(3.0f * t));
            return local;
        }());
        Frame(dt);
    }
    // Motors trail a moving target, so the limits are 5 cm and 10 degrees, against a tenth of a
    // millimetre right after a snap.
    ExpectBodiesOnAnimation(0.05f, 10.0f * 3.14159265f / 180.0f);

    // Released, the arm drops towards the floor.
    const float handHeight = BodyOf(3)->GetPosition().z;
    // The fixture's version is needed here: Frame applies the pose with the blend's weight, which
    // has to be raised along with the release.
    EnableRagdoll();
    for (int frame = 0; frame < 60; ++frame) {
        Frame(dt);
    }
    EXPECT_LT(BodyOf(3)->GetPosition().z, handHeight - 0.2f);
    // The animation now takes its pose from the bodies.
    const QsTransform hand = physkit::MultiplyTransforms(placed, AnimPose().GetBoneModel(3));
    EXPECT_NEAR(hand.translation.z, BodyOf(3)->GetPosition().z, 1e-3f);

    // A blended disable hands the ragdoll back to the animation once the weight runs out.
    blend.DisableBlended(0.24f);  // runs out within the 15th frame
    // 14 frames make 0.233 s, short of 0.24, so the ragdoll is still released. The fifteenth
    // reaches 0.25 and the switch happens in that frame.
    for (int frame = 0; frame < 14; ++frame) {
        Frame(dt);
    }
    EXPECT_EQ(ragdoll->mode, 1);
    EXPECT_GT(blend.weight, 0.0f);
    Frame(dt);
    EXPECT_EQ(ragdoll->mode, 0);
    EXPECT_EQ(blend.weight, 0.0f);
    EXPECT_FALSE(blend.active);
    EXPECT_EQ(Layer(BodyOf(3)), 2);
}

// With instantDriving set, the bodies match the pose exactly although bone 2 jumps by 0.2 radians
// each frame. The controller's drive count of 0 shows that the motors' path is not taken at all.
TEST_F(PhysicsRagdollTest, InstantDrivingSnapsEveryFrameInsteadOfDriving) {
    ragdoll->AddToWorld(&physics);
    ragdoll->SetDriven();
    ragdoll->instantDriving = 1;
    for (int frame = 1; frame <= 5; ++frame) {
        QsTransform local = AnimPose().GetBoneLocal(2);
        local.rotation = AboutAxis(0, 1, 0, 0.2f * float(frame));
        AnimPose().SetBoneLocal(2, local);
        Frame(1.0f / 60.0f);
        ExpectBodiesOnAnimation(1e-4f, 1e-3f);
    }
    EXPECT_EQ(ragdoll->controller->GetDriveCount(), 0);
}

TEST_F(PhysicsRagdollTest, ApplyToAnimationByModeWeightAndLimbs) {
    ragdoll->AddToWorld(&physics);
    ragdoll->SetDriven();
    // Driven without limbs: the animation is left alone.
    BodyOf(2)->SetPosition({5.0f, 5.0f, 5.0f, 0.0f});
    // Weight 1 would hand the whole pose to the bodies, but in the driven mode it is not looked
    // at: bone 2 stays at x = 0.6 although its body is far away.
    ragdoll->ApplyToAnimation(skeleton, placed, 1.0f);
    EXPECT_NEAR(AnimPose().GetBoneModel(2).translation.x, 0.6f, 1e-5f);

    // Released at weight 1 the animation's bones are the bodies'.
    ragdoll->EnableRagdoll();
    ragdoll->ApplyToAnimation(skeleton, placed, 1.0f);
    EXPECT_NEAR(AnimPose().GetBoneModel(2).translation.x, 5.0f, 1e-4f);
    EXPECT_NEAR(AnimPose().GetBoneModel(2).translation.z, 4.8f, 1e-4f);
    // The finger has no body: it keeps its place below the hand.
    EXPECT_NEAR(AnimPose().GetBoneLocal(4).translation.x, 0.1f, 1e-5f);

    // Half weight: halfway between the animation's local transform and the ragdoll's.
    ragdoll->SnapToAnimation(skeleton, placed);
    // Puts the animation back at rest, so that the root alone differs from its body. The body's x
    // of 1 gives 0.5 at half weight; its z of 1.2 is 1.0 in model space, the same as the
    // animation's, and stays.
    AnimPose().SetToReferencePose();
    BodyOf(0)->SetPosition({1.0f, 0.0f, 1.2f, 0.0f});
    ragdoll->ApplyToAnimation(skeleton, placed, 0.5f);
    EXPECT_NEAR(AnimPose().GetBoneLocal(0).translation.x, 0.5f, 1e-4f);
    EXPECT_NEAR(AnimPose().GetBoneLocal(0).translation.z, 1.0f, 1e-4f);
}

TEST_F(PhysicsRagdollTest, BlendJoinsOppositeHemispheresInsteadOfCancelling) {
    QsTransform anim;
    anim.rotation = AboutAxis(0, 0, 1, 0.7f);
    QsTransform mapped = anim;
    // The negated quaternion is the same rotation, but adding the two in equal parts would give
    // zero. The blend has to flip one of them first and scale the result back to unit length.
    mapped.rotation = {-anim.rotation.x, -anim.rotation.y, -anim.rotation.z, -anim.rotation.w};
    mapped.translation = {2.0f, 0.0f, 0.0f, 0.0f};
    const QsTransform half = CSkinnedMeshRagdoll::BlendBoneTransform(mapped, anim, 0.5f);
    EXPECT_NEAR(AngleBetween(half.rotation, anim.rotation), 0.0f, 1e-3f);
    EXPECT_NEAR(half.rotation.x * half.rotation.x + half.rotation.y * half.rotation.y +
                    half.rotation.z * half.rotation.z + half.rotation.w * half.rotation.w,
                1.0f, 1e-5f);
    EXPECT_NEAR(half.translation.x, 1.0f, 1e-6f);

    // Halfway from no turn to 1 radian has to be 0.5 radians about the same axis.
    QsTransform quarter;
    quarter.rotation = AboutAxis(0, 0, 1, 1.0f);
    const QsTransform blended = CSkinnedMeshRagdoll::BlendBoneTransform(quarter, QsTransform{}, 0.5f);
    EXPECT_NEAR(AngleBetween(blended.rotation, AboutAxis(0, 0, 1, 0.5f)), 0.0f, 1e-3f);
}

TEST_F(PhysicsRagdollTest, ImpulsesShareByMassAndFallOffAlongTheBones) {
    ragdoll->AddToWorld(&physics);
    ragdoll->EnableRagdoll();
    // Shared by mass: every body gets the same speed, J / M.
    ragdoll->Impulse(Vec3{16.0f, 0.0f, 0.0f});
    // The four masses add up to 16, so an impulse of 16 gives every body a speed of 1 and the
    // joints are not strained.
    for (int bone = 0; bone < 4; ++bone) {
        EXPECT_NEAR(BodyOf(bone)->GetLinearVelocity().x, 1.0f, 1e-5f) << bone;
    }
    // Stopped again so that the next impulse is read on its own.
    for (int bone = 0; bone < 4; ++bone) {
        BodyOf(bone)->SetLinearVelocity({});
    }
    // Falloff 0.5 from the hand: per unit mass hand, forearm, upper arm 4 : 2 : 1.
    ragdoll->ImpulseToBone(Vec3{0.0f, 10.0f, 0.0f}, 3, 0.5f);
    const float hand = BodyOf(3)->GetLinearVelocity().y;
    EXPECT_GT(hand, 0.0f);
    // Every joint away from the hand halves the speed, so the root, three joints off, gets an
    // eighth.
    EXPECT_NEAR(BodyOf(2)->GetLinearVelocity().y, hand / 2.0f, 1e-5f);
    EXPECT_NEAR(BodyOf(1)->GetLinearVelocity().y, hand / 4.0f, 1e-5f);
    EXPECT_NEAR(BodyOf(0)->GetLinearVelocity().y, hand / 8.0f, 1e-5f);
    for (int bone = 0; bone < 4; ++bone) {
        BodyOf(bone)->SetLinearVelocity({});
    }
    // No falloff: the bone's body alone takes it all.
    ragdoll->ImpulseToBone(Vec3{0.0f, 0.0f, 2.0f}, 3, 0.0f);
    // The hand has a mass of 1, so the impulse of 2 becomes a speed of 2.
    EXPECT_NEAR(BodyOf(3)->GetLinearVelocity().z, 2.0f, 1e-5f);
    EXPECT_EQ(BodyOf(2)->GetLinearVelocity().z, 0.0f);
    ragdoll->ImpulseToBone(Vec3{0.0f, 0.0f, 2.0f}, 40, 0.5f);  // no such bone: nothing

    struct Case {
        int a, b, d;
    } cases[] = {{3, 3, 0}, {3, 1, 2}, {1, 3, 2}, {0, 3, 3}, {3, 9, 4}};
    // The distance counts joints and is the same in both directions. A bone that does not exist
    // gives 4 here, more than the 3 between the two ends of the arm, and not -1.
    for (const Case& c : cases) {
        EXPECT_EQ(ragdoll->GetBoneDistance(c.a, c.b), c.d) << c.a << "-" << c.b;
    }
}

TEST_F(PhysicsRagdollTest, MassGravityAndBoneLayer) {
    ragdoll->SetMassMultiplier(2.0f);
    // The multipliers add up by multiplication instead of replacing each other: 2 * 3 = 6 takes
    // the root from 10 to 60 and the hand from 1 to 6.
    ragdoll->SetMassMultiplier(3.0f);
    EXPECT_NEAR(ragdoll->GetMass(0), 60.0f, 1e-4f);
    EXPECT_NEAR(ragdoll->GetMass(3), 6.0f, 1e-5f);

    ragdoll->SetGravityFactor(1.3f);  // 0x3FA66666 keeps 0x3FA6
    // Only the upper 16 bits of the float are kept. 0x3FA60000 is 1 + 38/128 = 1.296875, so a
    // factor read back is not always the one that was set.
    EXPECT_EQ(BodyOf(1)->GetGravityFactor(), 1.296875f);

    const uint32_t before = BodyOf(3)->GetFilterInfo();
    ragdoll->SetBoneLayer(3, EPL_Projectile | EPL_ProjectileLowRes);
    // The mask clears the five layer bits and bit 15 and keeps all the rest, so the group stays
    // the same while the layer becomes 6.
    EXPECT_EQ(BodyOf(3)->GetFilterInfo(), (before & 0xFFFF7FE0u) | 6u);
    ragdoll->SetBoneLayer(12, EPL_Projectile);  // no such bone: nothing
}

TEST_F(PhysicsRagdollTest, BoneLookups) {
    struct Case {
        int animBone, ragdollBone;
    } cases[] = {{0, 0}, {2, 2}, {4, 3}, {5, 0}, {-1, -1}, {99, -1}};
    // The finger, animation bone 4, finds the hand's body, and bone 5 finds the root's. Numbers
    // outside the skeleton give -1.
    for (const Case& c : cases) {
        EXPECT_EQ(ragdoll->GetRagdollBoneForAnimBone(c.animBone), c.ragdollBone) << c.animBone;
    }
    std::vector<int> anim;
    ragdoll->GetAnimBonesForRagdollBone(3, anim);
    EXPECT_EQ(anim, (std::vector<int>{3, 4}));
    anim.clear();
    ragdoll->GetAnimBonesForRagdollBone(0, anim);
    EXPECT_EQ(anim, (std::vector<int>{0, 5}));

    EXPECT_EQ(ragdoll->GetBoneByName("forearm"), 2);
    // Names are compared with their case.
    EXPECT_EQ(ragdoll->GetBoneByName("Forearm"), -1);
    EXPECT_STREQ(ragdoll->GetBoneNameById(3).c_str(), "hand");
    EXPECT_STREQ(ragdoll->GetBoneNameById(9).c_str(), "");
    EXPECT_EQ(ragdoll->GetMass(1), 3.0f);
    EXPECT_EQ(ragdoll->GetMass(-2), -1.0f);
    EXPECT_EQ(ragdoll->GetParentBone(3), 2);
    EXPECT_EQ(ragdoll->GetParentBone(0), -1);
    // Parents are asked for by ragdoll bone, and there are only 0 to 3 of those; the finger's
    // number 4 means nothing here.
    EXPECT_EQ(ragdoll->GetParentBone(4), -1);
    EXPECT_EQ(ragdoll->GetRootBone(3), 0);
    EXPECT_EQ(ragdoll->GetRootBone(17), -1);
    ragdoll->SetBoneLockTranslation(2, true);
    EXPECT_TRUE(ragdoll->instance->GetSkeleton().bones[2].lockTranslation);
    // There is no bone 8, so the call must pass without touching the skeleton.
    ragdoll->SetBoneLockTranslation(8, true);

    const BoundingBox box = ragdoll->GetBoneBounds(1);
    EXPECT_NEAR(box.min.x, 0.0f, 1e-5f);
    EXPECT_NEAR(box.max.x, 0.9f + 0.075f, 0.1f);
    const BoundingBox none = ragdoll->GetBoneBounds(6);
    // A bone without a body has the empty box, its minimum above its maximum.
    EXPECT_GT(none.min.x, none.max.x);

    Vec3 position;
    EXPECT_TRUE(ragdoll->GetBonePosition(2, position));
    EXPECT_FALSE(ragdoll->GetBonePosition(4, position));
    // Still 1.0 and not 1.2: nothing has snapped the bodies to the placed animation yet.
    EXPECT_NEAR(ragdoll->GetRootPosition().z, 1.0f, 1e-5f);
}

TEST_F(PhysicsRagdollTest, DetachLimbCutsTheJointAndLetsTheLimbGo) {
    ragdoll->AddToWorld(&physics);
    ragdoll->SetDriven();
    // Joint 1 ties bone 2 to bone 1. It is fetched beforehand and read after the cut, which works
    // because drivenInstance keeps the joint and only disables it.
    physkit::Constraint* elbow = ragdoll->drivenInstance->GetConstraint(1);
    // The result is the index of the new limb, counted from 0; -1 means that nothing was detached.
    EXPECT_EQ(ragdoll->DetachLimb(2), 0);
    EXPECT_FALSE(elbow->IsEnabled());
    EXPECT_EQ(elbow->GetWorld(), nullptr);
    // The arm splits into two and two: instance keeps bones 0 and 1 and is what the controller
    // drives from now on, while the limb takes 2 and 3.
    EXPECT_EQ(ragdoll->instance->GetBodyCount(), 2);
    EXPECT_EQ(ragdoll->controller->GetRagdoll(), ragdoll->instance);
    ASSERT_EQ(ragdoll->GetLimbCount(), 1);
    physkit::Ragdoll* limb = ragdoll->GetLimb(0);
    EXPECT_EQ(limb->GetBodyCount(), 2);
    // The limb gets a group of its own, shared by its bodies, and the released layer 1 although
    // the rest of the ragdoll is still driven.
    EXPECT_NE(Group(limb->GetBody(0)), Group(BodyOf(0)));
    EXPECT_EQ(Group(limb->GetBody(0)), Group(limb->GetBody(1)));
    EXPECT_EQ(Layer(limb->GetBody(1)), 1);
    EXPECT_EQ(limb->GetBody(1)->GetMotionType(), physkit::MOTION_DYNAMIC);
    EXPECT_TRUE(limb->GetConstraint(0)->IsMotorEnabled());

    // The finger goes with the hand, so animation bones 2, 3 and 4 leave the list. The disabled
    // bones below are ragdoll bones, so they are just 2 and 3.
    EXPECT_EQ(ragdoll->animatedBones, (std::vector<uint8_t>{0, 1, 5}));
    EXPECT_EQ(ragdoll->GetDisabledBonesCount(), 2);
    EXPECT_EQ(ragdoll->GetDisabledBone(0), 2);
    EXPECT_EQ(ragdoll->GetDisabledBone(1), 3);
    EXPECT_EQ(ragdoll->GetDisabledBone(2), -1);
    EXPECT_EQ(ragdoll->GetDisabledBone(-1), -1);

    // The disabled joint stops the walk; the limb's bones look up in the limb.
    EXPECT_EQ(ragdoll->GetRootBone(3), 2);
    EXPECT_EQ(ragdoll->GetRootBone(1), 0);
    EXPECT_EQ(ragdoll->FindInstanceForBone(3), limb);
    // Still answered after the cut, from the limb that now holds the bone.
    EXPECT_EQ(ragdoll->GetMass(3), 1.0f);

    // Without a body, or already detached: -1. The root frees the whole ragdoll.
    EXPECT_EQ(ragdoll->DetachLimb(3), -1);
    EXPECT_EQ(ragdoll->DetachLimb(30), -1);
    EXPECT_EQ(ragdoll->DetachLimb(0), -1);
    // Asking for the root gives -1 as no limb is made, but the call is not without effect: the
    // whole ragdoll is now released.
    EXPECT_EQ(ragdoll->mode, 1);

    // Only the limb's bodies leave the world; the rest stays. An index without a limb, such as the
    // 5 below, does nothing.
    ragdoll->RemoveLimbFromWorld(0);
    EXPECT_EQ(limb->GetBody(0)->GetWorld(), nullptr);
    EXPECT_NE(BodyOf(0)->GetWorld(), nullptr);
    ragdoll->RemoveLimbFromWorld(5);
}

TEST_F(PhysicsRagdollTest, WithALimbTheAnimationKeepsItsBonesAndTheLimbHangsFromTheBodies) {
    AddFloor();
    ragdoll->AddToWorld(&physics);
    ragdoll->SetDriven();
    ASSERT_EQ(ragdoll->DetachLimb(2), 0);
    // A detached limb asks for a new snap, because the bodies and the animation are matched up
    // differently from then on.
    EXPECT_EQ(ragdoll->needsSnap, 1);
    for (int frame = 0; frame < 60; ++frame) {
        Frame(1.0f / 60.0f);
    }
    EXPECT_EQ(ragdoll->needsSnap, 0);  // the first apply snapped
    // The upper arm keeps the animation; the limb hangs below it as its bodies do (off only by how far the
    // driven upper arm body trails its animated bone).
    EXPECT_NEAR(AnimPose().GetBoneModel(1).translation.z, 1.0f, 1e-3f);
    const QsTransform hand = physkit::MultiplyTransforms(placed, AnimPose().GetBoneModel(3));
    EXPECT_NEAR(hand.translation.z, BodyOf(3)->GetPosition().z, 0.01f);
    // The shoulder stays at 1.2 in the world, 1.0 plus the 0.2 of the placement, while the limb
    // has dropped below it.
    EXPECT_LT(BodyOf(3)->GetPosition().z, 1.0f);
}

TEST_F(PhysicsRagdollTest, SavedStateRestoresLimbsAndTransforms) {
    ragdoll->AddToWorld(&physics);
    ragdoll->EnableRagdoll();
    ASSERT_EQ(ragdoll->DetachLimb(2), 0);
    ragdoll->RemoveLimbFromWorld(0);
    BodyOf(1)->SetPosition({1.0f, 2.0f, 3.0f, 0.0f});
    const SRagdollSavedState saved = ragdoll->Serialize();
    // Seven numbers for each of the four bodies: the position and then the quaternion with w last.
    // Body 1 starts at index 7, so its w is at 7 + 6 = 13.
    ASSERT_EQ(saved.boneTransforms.size(), 28u);
    EXPECT_EQ(saved.boneTransforms[7], 1.0f);
    EXPECT_EQ(saved.boneTransforms[13], 1.0f);  // w of an unturned body
    ASSERT_TRUE(saved.hasLimbs);
    // A limb is saved as the bone it was cut at, here 2; the bit 0x8000 is added when it has been
    // taken out of the world.
    EXPECT_EQ(saved.limbs, (std::vector<int32_t>{2 | 0x8000}));
    // The first ragdoll goes before the second is built, so that the bodies of only one are in the
    // world.
    ragdoll.reset();

    CSkinnedMeshRagdoll restored(resource, &entity);
    restored.AddToWorld(&physics);
    SRagdollSavedState withJunk = saved;
    // A limb entry that names no bone is skipped and does not make the restore fail: the count
    // below is still 1.
    withJunk.limbs.push_back(77);  // names no bone
    // Moving as the pose it had before; the saved bodies start still.
    restored.drivenInstance->GetBody(1)->SetLinearVelocity({1.5f, 0.0f, -3.0f, 0.0f});
    restored.drivenInstance->GetBody(1)->SetAngularVelocity({0.0f, 4.0f, 0.0f, 0.0f});
    ASSERT_TRUE(restored.Unserialize(withJunk));
    // The transforms are saved without velocities, so the ones set above have to be cleared, or
    // the restored bodies would fly on with them.
    EXPECT_EQ(Speed(restored.drivenInstance->GetBody(1)), 0.0f);
    const physkit::Vector4 spin = restored.drivenInstance->GetBody(1)->GetAngularVelocity();
    EXPECT_EQ(std::fabs(spin.x) + std::fabs(spin.y) + std::fabs(spin.z), 0.0f);
    ASSERT_EQ(restored.GetLimbCount(), 1);
    // The ragdoll was added to the world before the restore, so the bit has to take this limb out
    // again.
    EXPECT_EQ(restored.GetLimb(0)->GetBody(0)->GetWorld(), nullptr);
    EXPECT_EQ(restored.drivenInstance->GetBody(1)->GetPosition().y, 2.0f);

    // Transforms whose length is not a multiple of 7 are passed over.
    SRagdollSavedState odd;
    odd.hasBoneTransforms = true;
    odd.boneTransforms.assign(27, 0.0f);
    // 27 is not a multiple of 7. The call still answers true, but the body keeps its earlier
    // position, y = 2.
    EXPECT_TRUE(restored.Unserialize(odd));
    EXPECT_EQ(restored.drivenInstance->GetBody(1)->GetPosition().y, 2.0f);
}

TEST_F(PhysicsRagdollTest, OlderArraysNeedTwelveNumbersPerBody) {
    // The matrix rows (0, -1, 0), (1, 0, 0), (0, 0, 1) take x to y, which is +90 degrees about z.
    // Read by columns instead, the turn would come out the other way.
    auto Record = [](float x) {
        // Position, then a quarter turn about z row by row.
        return std::vector<float>{x, 0.0f, 4.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    };
    SRagdollSavedState older;
    older.isArray = true;
    for (int i = 0; i < 4; ++i) {
        const std::vector<float> r = Record(float(i));
        older.array.insert(older.array.end(), r.begin(), r.end());
    }
    // 4 bodies * 12 numbers = 48, the only length that fits this ragdoll.
    ASSERT_TRUE(ragdoll->Unserialize(older));
    EXPECT_EQ(BodyOf(3)->GetPosition().x, 3.0f);
    EXPECT_NEAR(AngleBetween(BodyOf(3)->GetRotation(), AboutAxis(0, 0, 1, 1.5707963f)), 0.0f, 1e-3f);

    // 24 numbers are two bodies: not this ragdoll's four.
    older.array.resize(24);
    // A value that would show: if the array were applied in part before it is refused, body 0
    // would move to x = 9. It has to stay at 0.
    older.array[0] = 9.0f;
    EXPECT_FALSE(ragdoll->Unserialize(older));
    EXPECT_EQ(BodyOf(0)->GetPosition().x, 0.0f);
    // 13 is not a whole number of bodies, and an empty array is refused too.
    older.array.resize(13);
    EXPECT_FALSE(ragdoll->Unserialize(older));
    older.array.clear();
    EXPECT_FALSE(ragdoll->Unserialize(older));
}

TEST_F(PhysicsRagdollTest, ABoneMapObjectFollowsTheBodyOfItsBone) {
    // The entity holds a plain pointer to a ragdoll that the fixture owns, so it is cleared again
    // at the end of the test, before TearDown frees the ragdoll.
    entity.m_ragdoll = ragdoll.get();
    CSkinnedBoneMapObject hand(&entity, 4);  // animation bone 4 maps to the hand's body (ragdoll bone 3)
    EXPECT_EQ(hand.GetBoneId(), 4);
    EXPECT_EQ(hand.GetEntity(), &entity);
    Vec3 body;
    ASSERT_TRUE(ragdoll->GetBonePosition(3, body));
    const Vec3 at = hand.GetPosition();
    EXPECT_EQ(at.x, body.x);
    EXPECT_EQ(at.z, body.z);
    Vec3 min, max;
    hand.GetBounds(min, max);
    EXPECT_LE(min.x, at.x);
    EXPECT_GE(max.x, at.x);
    EXPECT_LT(min.z, max.z);

    // The grid is shared beyond this test, so it is set up here with room for the hand and emptied
    // at the end.
    CEntityMapObjectGrid& grid = GetEntityMapObjectGrid();
    grid.Init(Vec3{-20, -20, -20}, Vec3{20, 20, 20});
    hand.Register();
    int32_t cx, cy;
    grid.GetCell(at.x, at.y, cx, cy);
    ASSERT_EQ(grid.GetCellList(cx, cy).Count(), 1u);
    EXPECT_EQ(grid.GetUpdateableObjects().Count(), 1u);
    {
        // Bone 99 has no body, so the bounds are the empty box with minimum above maximum. The
        // count after the scope shows that the destroyed object leaves nothing behind in the grid.
        CSkinnedBoneMapObject unmapped(&entity, 99);
        unmapped.GetBounds(min, max);
        EXPECT_GT(min.x, max.x);
        unmapped.Register();
    }  // leaves the grid as it goes
    EXPECT_EQ(grid.GetUpdateableObjects().Count(), 1u);
    // Taken out by hand before the grid is cleared, so that neither the grid nor the object refers
    // to the other when the scope ends.
    hand.Unregister();
    EXPECT_FALSE(grid.Contains(&hand));
    grid.Clear();
    entity.m_ragdoll = nullptr;
}

}  // namespace PhysicsRagdollTestLocal
