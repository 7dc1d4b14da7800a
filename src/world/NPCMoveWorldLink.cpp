// Installs the NPC behaviour's root-motion hooks (ai/behaviours/NPCMoveBehavior.h): a skinned mesh with an
// animation instance moves its NPC by its skeleton's motion.
#include "ai/behaviours/NPCMoveBehavior.h"
#include "anim/AnimatedSkeleton.h"
#include "world/Entity.h"
#include "world/EntityMesh.h"

namespace NPCMoveWorldLinkLocal {

CAnimAnimatedSkeleton* SkeletonOf(CEntity* entity)
{
    if (!entity || !entity->IsKind(ENTITY_SKINNED_MESH))
        return nullptr;
    return static_cast<CEntitySkinnedMesh*>(entity)->m_animatedSkeleton;
}

bool HasRootMotion(CEntity* entity) { return SkeletonOf(entity) != nullptr; }

Vec3 RootMotionVelocity(CEntity* entity, float dt)
{
    const CAnimAnimatedSkeleton* skeleton = SkeletonOf(entity);
    return skeleton ? skeleton->GetMotionVelocity(dt) : Vec3{0.0f, 0.0f, 0.0f};
}

struct CInstaller {
    CInstaller()
    {
        g_npcMoveHooks.hasRootMotion = HasRootMotion;
        g_npcMoveHooks.rootMotionVelocity = RootMotionVelocity;
    }
};
CInstaller g_installer;

}  // namespace NPCMoveWorldLinkLocal
