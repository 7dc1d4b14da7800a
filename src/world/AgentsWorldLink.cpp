// Installs the AI's world hooks (ai/AgentsHooks.h): the agents manager finds agents and updates the physics
// system controllers and the map-object grid through the world; agents reach their entities and physical
// agents keep a map object in the grid.
#include "ai/AgentsHooks.h"
#include "ai/behaviours/PhysicalBehavior.h"
#include "physics/PhysicsServices.h"
#include "world/Entity.h"
#include "core/TransformHierarchy.h"
#include "world/EntityMapObject.h"
#include "world/EntityMesh.h"
#include "world/PhysicsRagdoll.h"
#include "world/PhysicsSystemController.h"
#include "world/World.h"

namespace AgentsWorldLinkLocal {

CAgent* FindAgent(int32_t id) { return g_world ? g_world->FindAgent(id) : nullptr; }

void UpdateControllers()
{
    CPhysicsSystemController::UpdateAll(GetPhysicsServices().gameTime(), GetPhysicsServices().gameDelta());
}

void UpdateGrid() { GetEntityMapObjectGrid().UpdateObjects(GetPhysicsServices().gameTime()); }

void SetAgentUpdated(CAgent* agent, bool updated)
{
    if (g_world)
        g_world->SetAgentUpdated(agent, updated);
}

Vec3 EntityPosition(CEntity* entity) { return entity->GetPosition(); }

void EntityBounds(CEntity* entity, Vec3& min, Vec3& max)
{
    const SEntityBox box = entity->GetBounds();
    min = box.min;
    max = box.max;
}

bool RagdollBounds(CEntity* entity, Vec3& min, Vec3& max)
{
    // Only a skinned mesh with a ragdoll has one: the box of its bodies' centres of mass.
    if (!entity->IsKind(ENTITY_SKINNED_MESH))
        return false;
    const CSkinnedMeshRagdoll* ragdoll = static_cast<CEntitySkinnedMesh*>(entity)->m_ragdoll;
    if (!ragdoll || !ragdoll->IsValid())
        return false;
    const BoundingBox box = ragdoll->GetBoneBounds(0);
    min = box.min;
    max = box.max;
    return true;
}

void SetEntityTransform(CEntity* entity, const Vec3& position, const Vec4& rotation, bool direct)
{
    // The local setter writes the entity's hierarchy node for every kind, skinned meshes included.
    (void)direct;
    entity->SetLocalTransform(position, rotation);
}

bool LookAtTarget(int32_t entityId, const String& attachment, Vec3& position)
{
    CEntity* entity = g_world ? g_world->GetEntity(entityId) : nullptr;
    if (!entity)
        return false;
    if (attachment.IsEmpty()) {
        position = entity->GetWorldPosition();
        return true;
    }
    // Only skinned meshes and proxies (through their model's animation) have attachments.
    if (!entity->IsKind(ENTITY_SKINNED_MESH) && !entity->IsKind(ENTITY_PROXY))
        return false;
    const int32_t transformId = entity->GetAttachmentTransformId(attachment);
    if (transformId < 0 || !g_worldHierarchy || transformId >= g_worldHierarchy->GetCount())
        return false;
    g_worldHierarchy->UpdateTransform(transformId);
    const float* world = g_worldHierarchy->GetRecord(transformId).world;
    position = Vec3{world[12], world[13], world[14]};
    return true;
}

// The grid's object for a physical agent: it reads the behaviour.
class CAgentMapObject : public CEntityMapObject {
public:
    explicit CAgentMapObject(CPhysicalBehavior* owner) : behavior(owner) {}
    Vec3 GetPosition() const override { return behavior->GetMapPosition(); }
    CEntity* GetEntity() const override { return behavior->GetMapEntity(); }
    void GetBounds(Vec3& min, Vec3& max) const override { behavior->GetMapBounds(min, max); }

    CPhysicalBehavior* behavior;
};

CEntityMapObject* GridAdd(CPhysicalBehavior* behavior)
{
    auto* object = new CAgentMapObject(behavior);
    GetEntityMapObjectGrid().AddObject(object);
    return object;
}

bool GridRefresh(CEntityMapObject* object, Vec3& position)
{
    const Vec3 before = object->registeredPosition;
    GetEntityMapObjectGrid().UpdateObject(object);
    position = object->registeredPosition;
    return position.x != before.x || position.y != before.y || position.z != before.z;
}

void GridRemove(CEntityMapObject* object)
{
    GetEntityMapObjectGrid().RemoveObject(object);
    delete object;
}

struct CInstaller {
    CInstaller()
    {
        g_agentsWorldHooks.findAgent = FindAgent;
        g_agentsWorldHooks.updateControllers = UpdateControllers;
        g_agentsWorldHooks.updateGrid = UpdateGrid;
        g_agentsWorldHooks.setAgentUpdated = SetAgentUpdated;
        g_agentsWorldHooks.entityPosition = EntityPosition;
        g_agentsWorldHooks.entityBounds = EntityBounds;
        g_agentsWorldHooks.ragdollBounds = RagdollBounds;
        g_agentsWorldHooks.setEntityTransform = SetEntityTransform;
        g_agentsWorldHooks.lookAtTarget = LookAtTarget;
        g_agentsWorldHooks.gridAdd = GridAdd;
        g_agentsWorldHooks.gridRefresh = GridRefresh;
        g_agentsWorldHooks.gridRemove = GridRemove;
    }
};
CInstaller g_installer;

}  // namespace AgentsWorldLinkLocal
