// Installs the look-at procedure's attachment positions (a skinned mesh's skeleton attachments).
#include "anim/AnimTransformProcedures.h"
#include "anim/AnimatedSkeleton.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"

namespace AnimEntityLinkLocal {

// The attachment of a skinned mesh's animated skeleton, once its transform node exists.
bool SkeletonAttachmentPosition(CEntityBase* entity, const String& name, Vec3& position) {
    auto* mesh = dynamic_cast<CEntitySkinnedMesh*>(entity);
    CAnimAnimatedSkeleton* skeleton = mesh ? mesh->m_animatedSkeleton : nullptr;
    const CAnimAnimatedSkeleton::CAttachment* attachment = skeleton ? skeleton->FindAttachment(name) : nullptr;
    if (!attachment || attachment->transformId < 0) {
        return false;
    }
    position = skeleton->GetAttachmentGlobalPosition(name.c_str());
    return true;
}

struct CInstaller {
    CInstaller() { CAnimTransformProcedureLookAt::s_attachmentWorldPosition = SkeletonAttachmentPosition; }
};
CInstaller g_installer;

}  // namespace AnimEntityLinkLocal
