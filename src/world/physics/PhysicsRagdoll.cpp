// CSkinnedMeshRagdoll: construction, world entry and exit, mode switches and the pose exchange with the animation.
#include "world/physics/PhysicsRagdoll.h"

#include <cmath>

#include "anim/AnimatedSkeleton.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "platform/physkit/PhysKitWorld.h"
#include "resources/HavokRes.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"

namespace PhysicsRagdollLocal {

// Clones a ragdoll from a resource and exchanges poses between its bodies and an animated
// skeleton. In mode 0 the animation leads: its pose is mapped to the ragdoll's skeleton and the
// bodies are driven or snapped to it. In mode 1 the bodies lead, and their pose is mapped back and
// blended over the animation by a weight. Both directions share one ragdoll pose as scratch space,
// guarded by version numbers. A failed construction leaves the instance null, which the methods
// test before working.
constexpr uint32_t kRagdollCollisionCategory = 0x20000000;
constexpr uint8_t kRagdollBodyKind = 2;
constexpr int32_t kLayerRagdolls = 1;
constexpr int32_t kLayerRagdollsKeyFramed = 2;

// Gives 0 when there is no physics world or it has no collision filter.
int NewSystemGroup() {
    CPhysicsCollisionFilter* filter = g_pPhysicsWorld ? g_pPhysicsWorld->collisionFilter : nullptr;
    return filter ? filter->GetNewSystemGroup() : 0;
}

// The targets go back to the rest pose whether the motors are turned on or off, so a mode switch
// does not carry over targets set from an older pose.
void SetMotors(physkit::Ragdoll* ragdoll, bool on) {
    physkit::RagdollUtils::SetMotorsEnabled(*ragdoll, on);
    physkit::RagdollUtils::SetMotorTargetsToRest(*ragdoll);
}

}  // namespace PhysicsRagdollLocal

CSkinnedMeshRagdoll::CSkinnedMeshRagdoll(CHavokRes* resource, CEntitySkinnedMesh* entity) {
    physkit::RagdollInstance* record = resource ? resource->FindRagdollInstance() : nullptr;
    if (!record || !record->skeleton) {
        return;
    }
    physkit::SkeletonMapper* fromRagdoll = nullptr;
    physkit::SkeletonMapper* toRagdoll = nullptr;
    resource->FindSkeletonMappers(record->skeleton, fromRagdoll, toRagdoll);
    if (!fromRagdoll || !toRagdoll) {
        return;  // without both mappers there is no pose to exchange
    }
    instance = physkit::Ragdoll::Clone(*record);
    if (!instance) {
        return;
    }
    animToRagdoll = toRagdoll;
    ragdollToAnim = fromRagdoll;
    controller = new physkit::RagdollRigidBodyController(instance);
    pose = new physkit::Pose(*record->skeleton);

    // Sized once, before any address is taken: each body's user data points at its element, so
    // resizing this vector later would leave the bodies with dangling pointers.
    entityInfos.resize(size_t(instance->GetBodyCount()));
    for (int i = 0; i < instance->GetBodyCount(); ++i) {
        CPhysicsEntityInfo& info = entityInfos[size_t(i)];
        info.entity = entity;
        info.kind = PhysicsRagdollLocal::kRagdollBodyKind;
        info.bone = instance->GetBoneOfBody(i);
        info.collisionCategory = PhysicsRagdollLocal::kRagdollCollisionCategory;
        info.lowContactTime = 100.0f;
        instance->GetBody(i)->SetUserData(&info);
    }

    auto* motor = new physkit::PositionConstraintMotor();
    motor->maxForce = 1000.0f;
    motor->tau = 0.8f;
    motor->proportionalRecoveryVelocity = 5.0f;
    motor->constantRecoveryVelocity = 1.0f;
    physkit::RagdollUtils::PowerConstraints(*instance, motor, true);
    motor->RemoveReference();

    // Built from the bodies and constraints of the first instance, so the settings made on them
    // above apply here too.
    drivenInstance = physkit::Ragdoll::Create(instance->GetBodies(), instance->GetConstraints(),
                                              &instance->GetSkeleton(), instance->GetBoneToBody());
    mode = 0;
    SetCollisionGroup(instance, physkit::MOTION_KEYFRAMED, physkit::QUALITY_KEYFRAMED, EPL_RagdollsKeyFramed, true);
}

CSkinnedMeshRagdoll::~CSkinnedMeshRagdoll() {
    // Bodies left in a world would keep pointing at the entity infos that go with this object.
    if (drivenInstance) {
        drivenInstance->RemoveFromWorld();
    }
    for (physkit::Ragdoll* limb : limbs) {
        limb->RemoveFromWorld();
    }
    // The controller was constructed on the instance, so it is deleted before the reference to
    // that instance is given up.
    delete controller;
    delete pose;
    for (physkit::Ragdoll* limb : limbs) {
        limb->RemoveReference();
    }
    if (drivenInstance) {
        drivenInstance->RemoveReference();
    }
    if (instance) {
        instance->RemoveReference();
    }
}

// Prefers the world last passed to AddToWorld. RemoveFromWorld does not clear it, which lets
// Pause(false) return the bodies to the world they left.
physkit::World* CSkinnedMeshRagdoll::KitWorld() const {
    if (physicsWorld) {
        return physicsWorld->world;
    }
    return g_pPhysicsWorld ? g_pPhysicsWorld->world : nullptr;
}

void CSkinnedMeshRagdoll::AddToWorld(CPhysicsWorld* world) {
    if (!drivenInstance || !world || !world->world) {
        return;
    }
    physicsWorld = world;
    if (drivenInstance->AddToWorld(world->world)) {
        for (physkit::Body* body : drivenInstance->GetBodies()) {
            world->world->UpdateCollisionFilterOnBody(body);
        }
    }
}

void CSkinnedMeshRagdoll::RemoveFromWorld() {
    if (!instance) {
        return;
    }
    instance->RemoveFromWorld();
    for (physkit::Ragdoll* limb : limbs) {
        if (limb->GetBodyCount() > 0 && limb->GetBody(0)->GetWorld()) {
            limb->RemoveFromWorld();
        }
    }
}

// Shared by both mode changes. The bodies become dynamic either way; what differs is the collision
// layer and whether the motors run. Every switch also takes a new system group, given to all the
// bodies alike.
void CSkinnedMeshRagdoll::SwitchMode(uint8_t newMode, int32_t layer, bool motorsOn) {
    if (!instance) {
        return;
    }
    mode = newMode;
    const uint32_t group = uint32_t(PhysicsRagdollLocal::NewSystemGroup());
    for (physkit::Body* body : instance->GetBodies()) {
        // Bits 5 to 14 of the old value survive, the group goes in from bit 16 and the layer into
        // the low five bits. With group 3 and layer 1, 0x00020062 becomes 0x00030061.
        body->SetFilterInfo((body->GetFilterInfo() & 0x7FE0u) | (group << 16) | uint32_t(layer));
        body->SetMotionType(physkit::MOTION_DYNAMIC);
        body->SetQualityType(physkit::QUALITY_CRITICAL);
        // A body already in a world needs its filter refreshed for the new value; one outside is
        // refreshed when AddToWorld puts it in.
        if (physkit::World* world = body->GetWorld()) {
            world->UpdateCollisionFilterOnBody(body);
        }
    }
    PhysicsRagdollLocal::SetMotors(drivenInstance, motorsOn);
    for (physkit::Ragdoll* limb : limbs) {
        PhysicsRagdollLocal::SetMotors(limb, motorsOn);
    }
}

void CSkinnedMeshRagdoll::SetDriven() { SwitchMode(0, PhysicsRagdollLocal::kLayerRagdollsKeyFramed, true); }

void CSkinnedMeshRagdoll::EnableRagdoll() { SwitchMode(1, PhysicsRagdollLocal::kLayerRagdolls, false); }

// Moves all bodies of one ragdoll to a layer, motion type and quality. With newGroup false the
// group is read from the first body and written to all, so the bodies are expected to share one; a
// ragdoll without bodies changes nothing.
void CSkinnedMeshRagdoll::SetCollisionGroup(physkit::Ragdoll* inst, physkit::MotionType motionType,
                                            physkit::QualityType quality, uint32_t layerMask, bool newGroup) {
    if (!inst) {
        return;
    }
    int32_t group = 0;
    if (newGroup) {
        group = PhysicsRagdollLocal::NewSystemGroup();
    } else if (inst->GetBodyCount() > 0) {
        group = physkit::GroupFilter::GetSystemGroupFromFilterInfo(inst->GetBody(0)->GetFilterInfo());
    }
    const int32_t layer = GetLayerFromMask(layerMask);
    for (physkit::Body* body : inst->GetBodies()) {
        // The shape gets the same layer and group as its body, so the two must be changed
        // together.
        SetShapeCollectionFilterInfo(body->GetShape(), layer, group);
        body->SetFilterInfo((uint32_t(group) << 16) | (body->GetFilterInfo() & 0x7FE0u) | uint32_t(layer & 31));
        body->SetMotionType(motionType);
        body->Activate();
        body->SetQualityType(quality);
        if (physkit::World* world = body->GetWorld()) {
            world->UpdateCollisionFilterOnBody(body);
        }
    }
}

// Changes the layer but keeps the system group, and picks the motion type from the mode: dynamic
// while the ragdoll leads, keyframed while the animation does.
void CSkinnedMeshRagdoll::OverrideCollisionGroup(uint32_t layerMask) {
    if (mode == 1) {
        SetCollisionGroup(instance, physkit::MOTION_DYNAMIC, physkit::QUALITY_CRITICAL, layerMask, false);
    } else {
        SetCollisionGroup(instance, physkit::MOTION_KEYFRAMED, physkit::QUALITY_KEYFRAMED, layerMask, false);
    }
}

void CSkinnedMeshRagdoll::MapAnimationPose(physkit::Pose& animPose) {
    // Skips the mapping only if neither pose has changed since the last one. The ragdoll pose must
    // be checked as well, because ApplyToAnimation overwrites it with the bodies' pose. A stored
    // version of 0 stands for never mapped.
    if (mappedAnimVersion != 0 && animPose.GetVersion() == mappedAnimVersion &&
        pose->GetVersion() == mappedRagdollVersion) {
        return;
    }
    physkit::MapPose(*animToRagdoll, animPose, *pose);
    mappedAnimVersion = animPose.GetVersion();
    // Read after the mapping, which itself writes this pose.
    mappedRagdollVersion = pose->GetVersion();
}

// Does nothing in mode 1, nor under instant driving, where the snapping methods place the bodies
// instead. Limbs get motor targets from the mapped pose before the controller drives the ragdoll
// towards it.
void CSkinnedMeshRagdoll::DriveToAnimation(CAnimAnimatedSkeleton& skeleton, float dt,
                                           const physkit::QsTransform& worldTransform) {
    physkit::Pose* animPose = skeleton.GetPose();
    if (!instance || !animPose || mode != 0 || instantDriving) {
        return;
    }
    MapAnimationPose(*animPose);
    for (physkit::Ragdoll* limb : limbs) {
        physkit::RagdollUtils::SetMotorTargetsFromPose(*limb, *pose);
    }
    controller->DriveToPose(dt, *pose, worldTransform);
}

void CSkinnedMeshRagdoll::SnapToAnimation(CAnimAnimatedSkeleton& skeleton, const physkit::QsTransform& worldTransform) {
    physkit::Pose* animPose = skeleton.GetPose();
    if (!instance || !animPose) {
        return;
    }
    MapAnimationPose(*animPose);
    instance->SetPoseModelSpace(*pose, worldTransform);
    // The bodies have just jumped, so the controller must not carry on from its state before the
    // jump.
    controller->Reset();
}

void CSkinnedMeshRagdoll::SnapToAnimationIfNeeded(CAnimAnimatedSkeleton& skeleton,
                                                  const physkit::QsTransform& worldTransform) {
    // Covers mode 0 without limbs. ApplyToAnimation returns early in that case and does the same
    // snap itself when there are limbs, so a pending request is served by one or the other.
    if (mode == 0 && limbs.empty() && (needsSnap || instantDriving)) {
        SnapToAnimation(skeleton, worldTransform);
        needsSnap = 0;
    }
}

// Blends the mapped transform m by w with the saved animation s by 1 - w, for w from 0 to 1. With
// w = 0.25, a translation of 4 in m and 8 in s gives 1 + 6 = 7.
physkit::QsTransform CSkinnedMeshRagdoll::BlendBoneTransform(const physkit::QsTransform& m,
                                                             const physkit::QsTransform& s, float w) {
    const float v = 1.0f - w;
    physkit::QsTransform out;
    out.translation = {m.translation.x * w + s.translation.x * v, m.translation.y * w + s.translation.y * v,
                       m.translation.z * w + s.translation.z * v, 0.0f};
    out.scale = {m.scale.x * w + s.scale.x * v, m.scale.y * w + s.scale.y * v, m.scale.z * w + s.scale.z * v, 0.0f};
    const physkit::Quaternion& a = m.rotation;
    const physkit::Quaternion& b = s.rotation;
    // Opposite hemispheres: the mapped rotation joins on the animation's side, or the sum could vanish.
    const float wm = (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) < 0.0f ? -w : w;
    physkit::Quaternion q{a.x * wm + b.x * v, a.y * wm + b.y * v, a.z * wm + b.z * v, a.w * wm + b.w * v};
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The weighted sum is not of unit length in general, so it is normalised; a zero sum falls
    // back to the animation's rotation instead of dividing by zero.
    if (length > 0.0f) {
        q = {q.x / length, q.y / length, q.z / length, q.w / length};
    } else {
        q = b;
    }
    out.rotation = q;
    return out;
}

// Writes the bodies' pose into the animation, in mode 1 or when there are limbs. MapPose
// overwrites the animation pose, so whatever has to be kept or blended is saved first.
void CSkinnedMeshRagdoll::ApplyToAnimation(CAnimAnimatedSkeleton& skeleton, const physkit::QsTransform& worldTransform,
                                           float weight) {
    physkit::Pose* animPose = skeleton.GetPose();
    if (!instance || !animPose || (mode != 1 && limbs.empty())) {
        return;
    }
    if (mode == 0 && (needsSnap || instantDriving)) {
        SnapToAnimation(skeleton, worldTransform);
        needsSnap = 0;
    }
    drivenInstance->GetPoseModelSpace(*pose, worldTransform);
    const int bones = animPose->GetBoneCount();
    std::vector<physkit::QsTransform>& saved = savedAnimation;
    saved.resize(static_cast<size_t>(bones));
    if (mode == 0) {
        for (int bone = 0; bone < bones; ++bone) {
            // The space saved must match the one written back below: local transforms for
            // blending, model transforms for restoring a bone as it was.
            saved[size_t(bone)] = weight < 1.0f ? animPose->GetBoneLocal(bone) : animPose->GetBoneModel(bone);
        }
        physkit::MapPose(*ragdollToAnim, *pose, *animPose);
        for (uint8_t bone : animatedBones) {
            // The list is not tied to this skeleton's size, so an index past the last bone is
            // skipped before it can reach the saved array.
            if (bone >= bones) {
                continue;
            }
            if (weight >= 1.0f) {
                animPose->SetBoneModel(bone, saved[bone]);
            } else {
                animPose->SetBoneLocal(bone, BlendBoneTransform(animPose->GetBoneLocal(bone), saved[bone], weight));
            }
        }
        return;
    }
    // At full weight nothing of the animation remains, so saving and blending are skipped.
    if (weight == 1.0f) {
        physkit::MapPose(*ragdollToAnim, *pose, *animPose);
        return;
    }
    // Unlike mode 0, every bone takes part in the blend here.
    for (int bone = 0; bone < bones; ++bone) {
        saved[size_t(bone)] = animPose->GetBoneLocal(bone);
    }
    physkit::MapPose(*ragdollToAnim, *pose, *animPose);
    for (int bone = 0; bone < bones; ++bone) {
        animPose->SetBoneLocal(bone, BlendBoneTransform(animPose->GetBoneLocal(bone), saved[size_t(bone)], weight));
    }
}

void CSkinnedMeshRagdoll::Freeze(bool freeze) {
    if (!drivenInstance) {
        return;
    }
    frozen = freeze ? 1 : 0;
    for (physkit::Body* body : drivenInstance->GetBodies()) {
        if (freeze) {
            body->Activate();
            body->SetMotionType(physkit::MOTION_KEYFRAMED);
            // A keyframed body keeps moving at its current velocity, so both velocities must be
            // zeroed for it to stand still.
            body->SetLinearVelocity({});
            body->SetAngularVelocity({});
        } else {
            body->SetMotionType(physkit::MOTION_DYNAMIC);
        }
    }
}

void CSkinnedMeshRagdoll::Deactivate() {
    if (!drivenInstance) {
        return;
    }
    for (physkit::Body* body : drivenInstance->GetBodies()) {
        body->Deactivate();
    }
}

// Pausing takes the bodies out of the world instead of freezing them. Resuming adds them again and
// refreshes their collision filters, and does nothing when no world is available.
void CSkinnedMeshRagdoll::Pause(bool pause) {
    if (!drivenInstance) {
        return;
    }
    if (pause) {
        RemoveFromWorld();
        return;
    }
    physkit::World* world = KitWorld();
    if (world && drivenInstance->AddToWorld(world)) {
        for (physkit::Body* body : drivenInstance->GetBodies()) {
            world->UpdateCollisionFilterOnBody(body);
        }
    }
}
