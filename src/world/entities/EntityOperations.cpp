// The CEntity natives' engine operations.
#include "world/entities/EntityOperations.h"

#include "script/host/ScriptErrors.h"
#include "world/World.h"
#include "world/entities/Entity.h"

namespace EntityOperationsLocal {

// True when `id` is `root` or lies below it.
bool InSubtree(const CTransformHierarchy& hierarchy, int32_t root, int32_t id) {
    // Climbs from the id towards the top, so the cost is the depth of the node, not the size of
    // the subtree. The id itself is tested first, which makes a node part of its own subtree; an
    // invalid id gives false at once.
    for (int32_t at = id; at != TRANSFORM_INVALID_ID; at = hierarchy.GetLinks(at).parent) {
        if (at == root) {
            return true;
        }
    }
    return false;
}

// Parents the child's transform to the id, refusing a cycle (the dirty and update walks would not end).
bool ParentTo(CEntity* child, int32_t parentTransform, const char* operation) {
    if (!g_world || !child || child->GetTransformId() == TRANSFORM_INVALID_ID) {
        ReportBindingError(operation);
        return false;
    }
    CTransformHierarchy& hierarchy = g_world->m_hierarchy;
    // If node 9 hangs somewhere below node 5, parenting 5 to 9 would close a loop: the climb from
    // 9 meets 5 and the request is refused. Parenting a node to itself is refused the same way. An
    // invalid parent id means detaching, which cannot form a cycle, so it skips the climb.
    if (parentTransform != TRANSFORM_INVALID_ID && InSubtree(hierarchy, child->GetTransformId(), parentTransform)) {
        ReportBindingError(operation);
        return false;
    }
    // A body follows at the child's next PreUpdate, or at once when the script calls OnParentSet itself.
    hierarchy.SetParent(child->GetTransformId(), parentTransform);
    return true;
}

}  // namespace EntityOperationsLocal

bool EntitySetParent(CEntity* child, CEntity* parent) {
    // A parent outside the world has no transform: the child then has none either.
    const int32_t to = parent ? parent->GetTransformId() : TRANSFORM_INVALID_ID;
    return EntityOperationsLocal::ParentTo(child, to, "CEntity.SetParent: the entity cannot take that parent");
}

bool EntitySetParentAttachment(CEntity* child, CEntity* parent, const String& attachment) {
    if (!parent) {
        // False does not mean that nothing happened: a null parent detaches the child.
        EntitySetParent(child, nullptr);
        return false;
    }
    const int32_t node = parent->GetAttachmentTransformId(attachment);
    if (node == TRANSFORM_INVALID_ID) {
        // An unknown attachment falls back to the parent's own transform. The child still follows
        // the parent, and false tells the caller that the attachment was not used.
        EntitySetParent(child, parent);
        return false;
    }
    return EntityOperationsLocal::ParentTo(child, node,
                                           "CEntity.SetParentAttachment: the entity cannot take that parent");
}

int32_t EntitySetParentAttachmentForBone(CEntity* child, CEntity* parent, int32_t bone) {
    const int32_t node = parent ? parent->GetBoneTransformId(bone) : TRANSFORM_INVALID_ID;
    // Unlike the attachment form there is no fallback: with a null parent or no node for the bone,
    // the child keeps the parent it had.
    if (node == TRANSFORM_INVALID_ID) {
        return -1;
    }
    if (!EntityOperationsLocal::ParentTo(child, node,
                                         "CEntity.SetParentAttachmentForBone: the entity cannot take that parent")) {
        return -1;
    }
    // The result is the child's own transform id, not the bone's node. ParentTo has already
    // refused a null child, so the pointer can be used here.
    return child->GetTransformId();
}

void EntityDelete(CEntity* entity) {
    if (!g_world || !entity || entity->GetId() == ENTITY_INVALID_ID) {
        return;
    }
    // An entity that has an id but is not in the world skips the detaching and goes straight to
    // RemoveEntity.
    if (entity->IsInWorld()) {
        if (entity->GetTransformId() == TRANSFORM_INVALID_ID) {
            // The missing transform is reported but does not stop the deletion; only the
            // unparenting is left out.
            ReportBindingError("CEntity.Delete: the entity has no transform");
        } else {
            // Unparenting comes before RemoveFromWorld, while the entity still has the transform
            // id it needs.
            g_world->UnparentTransform(entity->GetTransformId());
        }
        entity->RemoveFromWorld(g_world);
    }
    g_world->RemoveEntity(entity);
}

void EntityDeleteById(int32_t id) {
    // The lookup gives null for an unknown id or without a world, and the call then does nothing.
    if (CEntity* entity = EntityGetById(id)) {
        EntityDelete(entity);
    }
}

CEntity* EntityCreateDummy() {
    if (!g_world) {
        return nullptr;
    }
    CEntity* entity = new CEntity(ENTITY_DUMMY);
    entity->AddToWorld(g_world);
    return entity;
}

CEntity* EntityGetById(int32_t id) { return g_world ? g_world->GetEntity(id) : nullptr; }

int32_t EntityGetParentEntityId(const CEntity* entity) {
    if (!g_world || !entity || entity->GetTransformId() == TRANSFORM_INVALID_ID) {
        return 0;
    }
    const int32_t parent = g_world->m_hierarchy.GetLinks(entity->GetTransformId()).parent;
    // Only the direct parent node is asked for its entity; there is no climb to higher nodes. A
    // node for which the hierarchy names no entity gives 0, the same answer as having no parent.
    const CEntityBase* holder = parent != TRANSFORM_INVALID_ID ? g_world->m_hierarchy.GetEntity(parent) : nullptr;
    return holder ? holder->GetId() : 0;
}

void EntityUpdateTransformation(CEntity* entity) {
    if (g_world && entity && entity->GetTransformId() != TRANSFORM_INVALID_ID) {
        // Brings this one transform up to date on request, so a script can read current values
        // after a change within the same frame.
        g_world->m_hierarchy.EnsureUpToDate(entity->GetTransformId());
    }
}

void EntitySetAlwaysVisible(CEntity* entity, bool alwaysVisible) {
    if (entity) {
        entity->m_alwaysVisible = alwaysVisible ? 1 : 0;
    }
}
