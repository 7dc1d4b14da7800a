// Installs the NPC behaviour's world hooks (ai/behaviours/NPCMoveBehavior.h): a skinned mesh with an animation
// instance moves its NPC by its skeleton's motion; the view says where nobody looks; map objects are debris.
#include "ai/behaviours/NPCMoveBehavior.h"
#include "anim/AnimatedSkeleton.h"
#include "core/DynArray.h"
#include "physics/PhysicsObject.h"
#include "platform/physkit/PhysKitBody.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMapObject.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityStaticMesh.h"

namespace NPCMoveWorldLinkLocal {

// Supplies the NPC movement code with skeleton motion, visibility and nearby map objects by
// filling the function pointers of g_npcMoveHooks during static initialization. The motion
// functions share one lookup, so an entity that is null, not a skinned mesh or without an animated
// skeleton moves by nothing. The debris walk goes through the cells of the map-object grid and
// hands the caller's visitor one record per object, together with the context pointer it was
// given.
CAnimAnimatedSkeleton* SkeletonOf(CEntityBase* base) {
    CEntity* entity = static_cast<CEntity*>(base);
    if (!entity || !entity->IsKind(ENTITY_SKINNED_MESH)) return nullptr;
    return static_cast<CEntitySkinnedMesh*>(entity)->m_animatedSkeleton;
}

bool HasRootMotion(CEntityBase* entity) { return SkeletonOf(entity) != nullptr; }

Vec3 RootMotionVelocity(CEntityBase* entity, float dt) {
    const CAnimAnimatedSkeleton* skeleton = SkeletonOf(entity);
    return skeleton ? skeleton->GetMotionVelocity(dt) : Vec3{0.0f, 0.0f, 0.0f};
}

// Both outputs get their neutral values first, zero velocity and the identity rotation (w first),
// so the caller has usable results even when there is no skeleton to fill them.
void RootMotionDelta(CEntityBase* entity, float dt, Vec3& velocity, Vec4& rotation) {
    velocity = Vec3{0.0f, 0.0f, 0.0f};
    rotation = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    if (const CAnimAnimatedSkeleton* skeleton = SkeletonOf(entity)) skeleton->GetMotionDelta(dt, velocity, rotation);
}

// Without a world every entity counts as visible.
bool IsEntityVisible(CEntityBase* entity) {
    return !g_world || g_world->IsEntityCellVisible(static_cast<CEntity*>(entity));
}

void ForEachMapObject(const Vec3& boxMin, const Vec3& boxMax, DebrisVisitor visit, void* context) {
    const CEntityMapObjectGrid& grid = GetEntityMapObjectGrid();
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both corners must have a cell. If either lookup fails, nothing is visited at all, not even
    // the cells around the other corner.
    if (!grid.GetCell(boxMin.x, boxMin.y, x0, y0) || !grid.GetCell(boxMax.x, boxMax.y, x1, y1)) return;
    // An object listed in several of the cells is visited once.
    TDynArray<const CEntityMapObject*> seen;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const CEntityMapObjectGrid::CCellList& cell = grid.GetCellList(x, y);
            for (uint32_t i = 0; i < cell.Count(); ++i) {
                const CEntityMapObject* object = cell[i];
                bool visited = false;
                // A linear search that stops at the first match, so its cost grows with the number
                // of objects already seen.
                for (uint32_t k = 0; k < seen.Count() && !visited; ++k) visited = seen[k] == object;
                if (visited) continue;
                seen.Add(object);
                SDebrisObject debris{};
                // The bounds are passed on untested: an object listed in a walked cell reaches the
                // visitor even when it lies outside the box.
                object->GetBounds(debris.boundsMin, debris.boundsMax);
                // Only loose static meshes with a rigid body push: their mass and centre of mass.
                const CEntity* entity = object->GetEntity();
                // The cast relies on the kind test before it. An object that fails one of these
                // tests is still visited, only with pushes false.
                const auto* mesh = entity && entity->GetId() != ENTITY_INVALID_ID && entity->IsKind(0x4 | 0x8)
                                       ? static_cast<const CEntityStaticMesh*>(entity)
                                       : nullptr;
                const CPhysicsObject* body = mesh ? mesh->physicsObject : nullptr;
                debris.pushes = body != nullptr;
                if (body) {
                    const physkit::Body* rigid = body->GetRigidBodyConst();
                    debris.mass = rigid ? rigid->GetMass() : 0.0f;
                    body->GetCenterOfMass(debris.centreOfMass);
                }
                // The visitor runs in the middle of the walk, while the cell list is still being
                // read, so it must not change the grid.
                visit(context, debris);
            }
        }
    }
}

struct CInstaller {
    CInstaller() {
        g_npcMoveHooks.forEachMapObject = ForEachMapObject;
        g_npcMoveHooks.hasRootMotion = HasRootMotion;
        g_npcMoveHooks.rootMotionVelocity = RootMotionVelocity;
        g_npcMoveHooks.rootMotionDelta = RootMotionDelta;
        g_npcMoveHooks.isEntityVisible = IsEntityVisible;
    }
};
// The order of static initialization across source files is not fixed, so g_npcMoveHooks must not
// get a run-time initializer that could run after this one and overwrite the pointers.
CInstaller g_installer;

}  // namespace NPCMoveWorldLinkLocal
