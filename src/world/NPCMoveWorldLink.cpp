// Installs the NPC behaviour's world hooks (ai/behaviours/NPCMoveBehavior.h): a skinned mesh with an animation
// instance moves its NPC by its skeleton's motion; the view says where nobody looks; map objects are debris.
#include "ai/behaviours/NPCMoveBehavior.h"
#include "anim/AnimatedSkeleton.h"
#include "core/Placeholder.h"
#include "world/Entity.h"
#include "world/EntityMesh.h"
#include "world/World.h"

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

void RootMotionDelta(CEntity* entity, float dt, Vec3& velocity, Vec4& rotation)
{
    velocity = Vec3{0.0f, 0.0f, 0.0f};
    rotation = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    if (const CAnimAnimatedSkeleton* skeleton = SkeletonOf(entity))
        skeleton->GetMotionDelta(dt, velocity, rotation);
}

bool IsEntityVisible(CEntity* entity) { return !g_world || g_world->IsEntityCellVisible(entity); }

void ForEachMapObject(const Vec3& boxMin, const Vec3& boxMax, DebrisVisitor visit, void* context)
{
    // The grid's cells come with the world's map objects.
    IQ_PLACEHOLDER();
    (void)boxMin;
    (void)boxMax;
    (void)visit;
    (void)context;
}

struct CInstaller {
    CInstaller()
    {
        g_npcMoveHooks.forEachMapObject = ForEachMapObject;
        g_npcMoveHooks.hasRootMotion = HasRootMotion;
        g_npcMoveHooks.rootMotionVelocity = RootMotionVelocity;
        g_npcMoveHooks.rootMotionDelta = RootMotionDelta;
        g_npcMoveHooks.isEntityVisible = IsEntityVisible;
    }
};
CInstaller g_installer;

}  // namespace NPCMoveWorldLinkLocal
