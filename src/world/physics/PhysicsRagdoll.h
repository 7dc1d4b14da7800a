// CSkinnedMeshRagdoll: the ragdoll of a skinned mesh - driven by its animation, released, cut into limbs, saved.
#pragma once

// The ragdoll comes from the skinned mesh's kit file: its bodies, joints and skeleton, and the two skeleton
// mappers between the animation skeleton and the ragdoll skeleton. While the creature lives the ragdoll is
// driven (mode 0): powered joints and the rigid-body controller make its bodies follow the animation, so that
// they push and are hit like the animated body. Released (mode 1) the motors go slack, the bodies fall and
// the animation takes its pose from them, optionally blended. Limbs cut off become sub-ragdolls of their own
// that hang from the rest while the remaining bones keep the animation.
//
// Bone numbers are ragdoll-skeleton bones unless said otherwise; numbers outside the skeleton answer -1, an
// empty name, an empty box or nothing. World transforms place the model space of both skeletons.

#include <cstdint>
#include <vector>

#include "core/BoundingBox.h"
#include "core/String.h"
#include "core/Vec.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsUserData.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitPose.h"

class CAnimAnimatedSkeleton;
class CEntitySkinnedMesh;
class CHavokRes;
class CPhysicsWorld;

namespace physkit {
class Ragdoll;
class RagdollRigidBodyController;
}  // namespace physkit

// The saved form of a ragdoll as the script values carry it: a table with "BoneTransforms" (7 numbers per
// body) and "Limbs" (one number per limb), or the older array of 12 numbers per body.
struct SRagdollSavedState {
    bool isArray = false;
    std::vector<float> array;
    bool hasBoneTransforms = false;
    std::vector<float> boneTransforms;
    bool hasLimbs = false;
    std::vector<int32_t> limbs;
};

class CSkinnedMeshRagdoll {
public:
    // A limb's root bone in the saved "Limbs" carries this bit when the limb was out of the world.
    static constexpr int32_t kLimbOutOfWorld = 0x8000;

    // Without a ragdoll in the resource, or without both mappers, the object stays empty (IsValid false) and
    // every operation answers its neutral result.
    CSkinnedMeshRagdoll(CHavokRes* resource, CEntitySkinnedMesh* entity);
    ~CSkinnedMeshRagdoll();
    CSkinnedMeshRagdoll(const CSkinnedMeshRagdoll&) = delete;
    CSkinnedMeshRagdoll& operator=(const CSkinnedMeshRagdoll&) = delete;

    bool IsValid() const { return instance != nullptr; }

    void AddToWorld(CPhysicsWorld* world);
    void RemoveFromWorld();
    void SetDriven();
    void EnableRagdoll();
    void SetCollisionGroup(physkit::Ragdoll* inst, physkit::MotionType motionType, physkit::QualityType quality,
                           uint32_t layerMask, bool newGroup);
    // Script OverrideRagdollCollisionGroup: keeps the current group, motion and quality by mode.
    void OverrideCollisionGroup(uint32_t layerMask);

    // The per-frame pose exchange with the animation.
    void DriveToAnimation(CAnimAnimatedSkeleton& skeleton, float dt, const physkit::QsTransform& worldTransform);
    void SnapToAnimation(CAnimAnimatedSkeleton& skeleton, const physkit::QsTransform& worldTransform);
    void ApplyToAnimation(CAnimAnimatedSkeleton& skeleton, const physkit::QsTransform& worldTransform, float weight);
    void SnapToAnimationIfNeeded(CAnimAnimatedSkeleton& skeleton, const physkit::QsTransform& worldTransform);
    // The blend of a mapped ragdoll transform m (weight w) with the animation's s (weight 1 - w).
    static physkit::QsTransform BlendBoneTransform(const physkit::QsTransform& m, const physkit::QsTransform& s,
                                                   float w);

    void Freeze(bool freeze);
    void Deactivate();
    void Pause(bool pause);

    // Bone lookups.
    physkit::Ragdoll* FindInstanceForBone(int bone) const;
    int GetRagdollBoneForAnimBone(int animBone) const;
    void GetAnimBonesForRagdollBone(int bone, std::vector<int>& out) const;
    int GetRootBone(int bone) const;
    int GetBoneByName(const char* name) const;
    String GetBoneNameById(int bone) const;
    float GetMass(int bone) const;
    BoundingBox GetBoneBounds(int bone) const;
    // The world centre of mass of the bone's body; false without one.
    bool GetBonePosition(int bone, Vec3& out) const;
    // The world position of the bone's body (its origin, not its centre of mass); false without one.
    bool GetBoneBodyPosition(int bone, Vec3& out) const;
    bool GetBoneRotation(int bone, SPhysicsRotation& out) const;
    // The world box of the bone's body; false without one.
    bool GetBoneBodyBounds(int bone, BoundingBox& out) const;
    Vec3 GetRootPosition() const;
    Vec3 GetRootLocalCenterOfMass() const;
    float GetSpeed() const;
    int GetParentBone(int bone) const;
    void SetBoneLockTranslation(int bone, bool locked);
    int GetDisabledBonesCount() const { return int(limbRagdollBones.size()); }
    int GetDisabledBone(int index) const;

    // Forces and properties.
    void Impulse(const Vec3& impulse);
    void ImpulseToBone(const Vec3& impulse, int bone, float falloff);
    void SetMassMultiplier(float factor);
    void SetGravityFactor(float factor);
    void SetBoneLayer(int bone, uint32_t layerMask);
    // Steps between two ragdoll bones over the parent chains.
    int GetBoneDistance(int a, int b) const;

    // Limbs.
    int DetachLimb(int bone);
    void RemoveLimbFromWorld(int index);
    int GetLimbCount() const { return int(limbs.size()); }
    physkit::Ragdoll* GetLimb(int index) const;

    // Saved state.
    SRagdollSavedState Serialize() const;
    bool Unserialize(const SRagdollSavedState& value);
    void GetBodyTransforms(std::vector<float>& out) const;
    bool SetBodyTransforms(const std::vector<float>& values);

    physkit::Ragdoll* instance = nullptr;
    physkit::Ragdoll* drivenInstance = nullptr;
    std::vector<physkit::Ragdoll*> limbs;
    physkit::RagdollRigidBodyController* controller = nullptr;
    physkit::Pose* pose = nullptr;
    const physkit::SkeletonMapper* animToRagdoll = nullptr;
    const physkit::SkeletonMapper* ragdollToAnim = nullptr;
    std::vector<CPhysicsEntityInfo> entityInfos;
    std::vector<uint8_t> limbRagdollBones;
    std::vector<uint8_t> animatedBones;
    uint8_t mode = 0;
    uint8_t needsSnap = 1;
    uint8_t instantDriving = 0;
    uint8_t frozen = 0;

private:
    // The animation pose mapped onto the ragdoll pose, skipped while neither pose was written since the last
    // mapping: the mapping of an unchanged pose gives the same transforms.
    void MapAnimationPose(physkit::Pose& animPose);
    uint64_t mappedAnimVersion = 0;
    uint64_t mappedRagdollVersion = 0;

    void SwitchMode(uint8_t newMode, int32_t layer, bool motorsOn);
    int GetAnimBoneCount() const;
    // The kit world the bodies go to, null without a physics world.
    physkit::World* KitWorld() const;

    CPhysicsWorld* physicsWorld = nullptr;
    // The animation's pose kept while the ragdoll's is mapped over it, reused every frame.
    std::vector<physkit::QsTransform> savedAnimation;
};
