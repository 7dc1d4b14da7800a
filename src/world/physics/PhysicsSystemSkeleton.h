// CPhysicsSystemSkeleton: a skeleton whose bones drive the pieces of a breakable object named after them.
#pragma once

// A body named with a letter, '_' and a bone name follows that bone while the animation runs: set to the
// bone's transform (teleport) or moved there by velocity so that it keeps colliding. Pieces can be released
// one by one or all at once, and then fall freely. The animation itself comes through IPhysicsSkeletonSource,
// which the animated skeleton implements.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Vec.h"
#include "physics/PhysicsRotation.h"
#include "platform/physkit/PhysKit.h"

class CAnimAnimatedSkeleton;
class CEntity;
class CEntityProxy;
class CPhysicsSystem;
class CPhysicsSystemController;

// The animation a skeleton holder drives from.
class IPhysicsSkeletonSource {
public:
    virtual ~IPhysicsSkeletonSource() = default;
    virtual int GetBoneCount() const = 0;
    virtual const char* GetBoneName(int bone) const = 0;
    // Samples the pose as the controls stand (the first sample, and after re-attaching).
    virtual void SamplePose() = 0;
    // Advances the controls by dt, samples the pose and brings the attachments up to date.
    virtual void Advance(float dt) = 0;
    // The sampled model-space transform of a bone (kit rotation).
    virtual physkit::Transform GetBoneModelTransform(int bone) const = 0;
    // The attachment nodes hang from the proxy's transform node while the proxy is in the world.
    virtual void CreateAttachmentNodes(int32_t transformId) { (void)transformId; }
    virtual void DestroyAttachmentNodes() {}
    // The animated skeleton behind the source, null when there is none.
    virtual CAnimAnimatedSkeleton* GetAnimatedSkeleton() { return nullptr; }
};

// "Mapping": per bone the driven record (0xFFFF none); "Pinned": per record whether its body is pinned.
struct SPhysicsAnimationState {
    std::vector<int> mapping;
    std::vector<bool> pinned;
};

class CPhysicsSystemSkeleton {
public:
    static constexpr uint16_t kNoBody = 0xFFFF;
    enum EDriveState : int16_t {
        DriveIdle = 0,
        Driving = 1,
        DriveOnceThenIdle = 2,
        DriveOnceThenSettle = 3,
        Settle = 4
    };

    // Takes ownership of the source; the proxy enters the world, carries the attachment nodes and is placed
    // at position and rotation.
    CPhysicsSystemSkeleton(CPhysicsSystemController* controller, std::unique_ptr<IPhysicsSkeletonSource> source,
                           const Vec3& position, const SPhysicsRotation& rotation, bool teleport);
    ~CPhysicsSystemSkeleton();
    CPhysicsSystemSkeleton(const CPhysicsSystemSkeleton&) = delete;
    CPhysicsSystemSkeleton& operator=(const CPhysicsSystemSkeleton&) = delete;

    // The controller's pieces enter or leave the world: the proxy and the attachment nodes go with them.
    void AttachToWorld();
    void DetachFromWorld();

    void BuildBoneToBody();
    void EnableAnimation(bool enable, bool settle);
    void DynamicAnimationPrepare();
    void DynamicAnimationCleanup();
    void DynamicAnimationBreak();
    void DisableAnimationOnEntity(CEntity* entity);
    void UpdateCollisionGroup(uint32_t chunkMask, uint32_t bodyMask);
    SPhysicsAnimationState SerializeAnimationState() const;
    // Nothing when an array is short or names a record that does not exist; false then.
    bool DeserializeAnimationState(const SPhysicsAnimationState& state);
    // One frame of the drive (after the controller's grid work).
    void Update(float dt);
    bool IsAnimated(int record) const;

    CPhysicsSystemController* controller = nullptr;
    std::unique_ptr<IPhysicsSkeletonSource> animatedSkeleton;
    // The entity that carries the skeleton's placement in the world.
    std::unique_ptr<CEntityProxy> proxy;
    std::vector<uint16_t> boneToBody;
    int16_t driveState = DriveIdle;
    bool teleport = false;

private:
    CPhysicsSystem* System() const;
    void Drive(float dt);
};
