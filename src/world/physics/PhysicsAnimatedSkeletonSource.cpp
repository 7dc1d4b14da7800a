// CPhysicsAnimatedSkeletonSource: bones, sampling and attachment nodes of the animated skeleton behind a skeleton
// holder.
#include "world/physics/PhysicsAnimatedSkeletonSource.h"

#include <new>

#include "anim/AnimatedSkeleton.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "platform/physkit/PhysKitPose.h"

// Wraps an animated skeleton so that a physics skeleton holder can read bone names and model-space
// transforms from it. The skeleton is built in place in a block of the memory manager, and the
// queries and updates cope with it being absent. SamplePose refreshes the pose as it stands, while
// Advance moves the controls forward first; transforms are read from the resulting pose. The
// attachment parent id doubles as the flag that nodes exist, with -1 for none.
CPhysicsAnimatedSkeletonSource::CPhysicsAnimatedSkeletonSource(const String& skeletonName, int32_t ownerId) {
    void* block = g_memoryManager->Alloc(uint32_t(sizeof(CAnimAnimatedSkeleton)), MEMTAG_ANIMATION);
    if (!block) return;
    skeleton = new (block) CAnimAnimatedSkeleton();
    skeleton->Create(skeletonName, ownerId);
}

// Mirrors the placement new of the constructor: the destructor is called by hand, then the block
// goes back to the manager it came from.
CPhysicsAnimatedSkeletonSource::~CPhysicsAnimatedSkeletonSource() {
    if (!skeleton) return;
    skeleton->~CAnimAnimatedSkeleton();
    g_memoryManager->Free(skeleton);
}

int CPhysicsAnimatedSkeletonSource::GetBoneCount() const {
    return (skeleton && skeleton->GetSkeleton()) ? skeleton->GetBoneCount() : 0;
}

const char* CPhysicsAnimatedSkeletonSource::GetBoneName(int bone) const {
    const physkit::Skeleton* bones = skeleton ? skeleton->GetSkeleton() : nullptr;
    if (!bones || bone < 0 || bone >= int(bones->bones.size())) return nullptr;
    return bones->bones[size_t(bone)].name.c_str();
}

void CPhysicsAnimatedSkeletonSource::SamplePose() {
    if (skeleton) skeleton->SamplePose(nullptr, false);
}

void CPhysicsAnimatedSkeletonSource::Advance(float dt) {
    if (!skeleton) return;
    skeleton->UpdateControls(dt);
    skeleton->SamplePose(nullptr, false);
    // Runs last, so that the attachments are updated after the new pose has been sampled.
    if (attachmentParent >= 0) skeleton->UpdateAttachments();
}

physkit::Transform CPhysicsAnimatedSkeletonSource::GetBoneModelTransform(int bone) const {
    physkit::Pose* pose = skeleton ? skeleton->GetPose() : nullptr;
    if (!pose || bone < 0 || bone >= pose->GetBoneCount()) return physkit::Transform{};
    const physkit::QsTransform& model = pose->GetBoneModel(bone);
    // Only rotation and translation are passed on; the bone's scale is dropped.
    return physkit::Transform{model.rotation, model.translation};
}

void CPhysicsAnimatedSkeletonSource::CreateAttachmentNodes(int32_t transformId) {
    // Nodes made earlier stay: creating them twice would leak the first ones.
    if (!skeleton || attachmentParent >= 0) return;
    skeleton->CreateAttachmentNodes(transformId);
    attachmentParent = transformId;
}

void CPhysicsAnimatedSkeletonSource::DestroyAttachmentNodes() {
    if (skeleton && attachmentParent >= 0) skeleton->DestroyAttachmentNodes();
    // Resetting the id lets CreateAttachmentNodes work again.
    attachmentParent = -1;
}
