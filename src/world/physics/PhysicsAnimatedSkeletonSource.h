// CPhysicsAnimatedSkeletonSource: an animated skeleton as the animation a breakable object's skeleton holder drives
// from.
#pragma once

// The skeleton is made by name for the controller's owner and belongs to this source (animation memory);
// without a packfile it stays empty: no bones, nothing mapped, nothing driven.

#include <cstdint>

#include "core/String.h"
#include "world/physics/PhysicsSystemSkeleton.h"

class CAnimAnimatedSkeleton;

class CPhysicsAnimatedSkeletonSource : public IPhysicsSkeletonSource {
public:
    CPhysicsAnimatedSkeletonSource(const String& skeletonName, int32_t ownerId);
    ~CPhysicsAnimatedSkeletonSource() override;
    CPhysicsAnimatedSkeletonSource(const CPhysicsAnimatedSkeletonSource&) = delete;
    CPhysicsAnimatedSkeletonSource& operator=(const CPhysicsAnimatedSkeletonSource&) = delete;

    int GetBoneCount() const override;
    const char* GetBoneName(int bone) const override;
    void SamplePose() override;
    void Advance(float dt) override;
    physkit::Transform GetBoneModelTransform(int bone) const override;
    void CreateAttachmentNodes(int32_t transformId) override;
    void DestroyAttachmentNodes() override;
    CAnimAnimatedSkeleton* GetAnimatedSkeleton() override { return skeleton; }

private:
    CAnimAnimatedSkeleton* skeleton = nullptr;
    int32_t attachmentParent = -1;
};
