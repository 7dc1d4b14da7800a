// Installs the AI's world hooks (ai/AgentsHooks.h): the agents manager finds agents and updates the physics
// system controllers and the map-object grid through the world; agents get the entities only the world makes and
// the skinned-mesh specifics of theirs, and physical agents keep a map object in the grid.
#include "ai/AgentsHooks.h"
#include "ai/behaviours/PhysicalBehavior.h"
#include "anim/AnimatedSkeleton.h"
#include "core/TransformHierarchy.h"
#include "physics/PhysicsServices.h"
#include "platform/physkit/PhysKitPose.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMapObject.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"
#include "world/physics/PhysicsSystemController.h"

namespace AgentsWorldLinkLocal {

CAgent* FindAgent(int32_t id) { return g_world ? g_world->FindAgent(id) : nullptr; }

void UpdateControllers() {
    CPhysicsSystemController::UpdateAll(GetPhysicsServices().gameTime(), GetPhysicsServices().gameDelta());
}

void UpdateGrid() { GetEntityMapObjectGrid().UpdateObjects(GetPhysicsServices().gameTime()); }

void SetAgentUpdated(CAgent* agent, bool updated) {
    if (g_world) g_world->SetAgentUpdated(agent, updated);
}

bool RagdollBounds(CEntityBase* base, Vec3& min, Vec3& max) {
    CEntity* entity = static_cast<CEntity*>(base);
    // Only a skinned mesh with a ragdoll has one: the box of its bodies' centres of mass.
    if (!entity->IsKind(ENTITY_SKINNED_MESH)) return false;
    const CSkinnedMeshRagdoll* ragdoll = static_cast<CEntitySkinnedMesh*>(entity)->m_ragdoll;
    if (!ragdoll || !ragdoll->IsValid()) return false;
    const BoundingBox box = ragdoll->GetBoneBounds(0);
    min = box.min;
    max = box.max;
    return true;
}

void SetEntityTransform(CEntityBase* base, const Vec3& position, const Vec4& rotation, bool direct) {
    CEntity* entity = static_cast<CEntity*>(base);
    // A behaviour's per-frame write to a skinned mesh goes straight into its hierarchy node.
    const int32_t node = entity->GetTransformId();
    if (direct && entity->IsKind(ENTITY_SKINNED_MESH) && g_worldHierarchy && node >= 0 &&
        node < g_worldHierarchy->GetCount()) {
        g_worldHierarchy->SetLocalTransform(node, position, rotation);
        return;
    }
    entity->SetLocalTransform(position, rotation);
}

CWorld* World() { return g_world; }

void RegisterAgent(CAgent* agent) {
    if (g_world) g_world->RegisterAgent(agent);
}

void UnregisterAgent(CAgent* agent) {
    if (g_world) g_world->UnregisterAgent(agent);
}

CEntityBase* CreateDummyEntity() {
    if (!g_world) return nullptr;
    CEntity* dummy = new CEntity(ENTITY_DUMMY);
    dummy->AddToWorld(g_world);
    return dummy;
}

bool RootBoneRotation(CEntityBase* base, Vec4& xyzw) {
    CEntity* entity = static_cast<CEntity*>(base);
    if (!entity->IsKind(ENTITY_SKINNED_MESH)) return false;
    CAnimAnimatedSkeleton* skeleton = static_cast<CEntitySkinnedMesh*>(entity)->m_animatedSkeleton;
    physkit::Pose* pose = skeleton ? skeleton->GetPose() : nullptr;
    if (!pose || pose->GetBoneCount() < 1) return false;
    const physkit::Quaternion& q = pose->GetBoneModel(0).rotation;
    xyzw = Vec4{q.x, q.y, q.z, q.w};
    return true;
}

int32_t CreateSoundCarrier(CEntityBase* base, const char* attachment) {
    if (!g_world) return 0;
    CEntity* parent = static_cast<CEntity*>(base);
    CEntity* carrier = new CEntity(ENTITY_DUMMY);
    carrier->AddToWorld(g_world);
    if (attachment && attachment[0] && parent)
        carrier->ScriptSetParentAttachment(parent, attachment);
    else
        carrier->ScriptSetParent(parent);
    if (g_worldHierarchy && carrier->GetTransformId() >= 0) g_worldHierarchy->EnsureUpToDate(carrier->GetTransformId());
    return carrier->GetId();
}

bool LookAtTarget(int32_t entityId, const String& attachment, Vec3& position) {
    CEntity* entity = g_world ? g_world->GetEntity(entityId) : nullptr;
    if (!entity) return false;
    if (attachment.IsEmpty()) {
        position = entity->GetWorldPosition();
        return true;
    }
    // Only skinned meshes and proxies (through their model's animation) have attachments.
    if (!entity->IsKind(ENTITY_SKINNED_MESH) && !entity->IsKind(ENTITY_PROXY)) return false;
    const int32_t transformId = entity->GetAttachmentTransformId(attachment);
    if (transformId < 0 || !g_worldHierarchy || transformId >= g_worldHierarchy->GetCount()) return false;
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
    CEntity* GetEntity() const override { return static_cast<CEntity*>(behavior->GetMapEntity()); }
    void GetBounds(Vec3& min, Vec3& max) const override { behavior->GetMapBounds(min, max); }

    CPhysicalBehavior* behavior;
};

CEntityMapObject* GridAdd(CPhysicalBehavior* behavior) {
    auto* object = new CAgentMapObject(behavior);
    GetEntityMapObjectGrid().AddObject(object);
    return object;
}

bool GridRefresh(CEntityMapObject* object, Vec3& position) {
    const Vec3 before = object->registeredPosition;
    GetEntityMapObjectGrid().UpdateObject(object);
    position = object->registeredPosition;
    return position.x != before.x || position.y != before.y || position.z != before.z;
}

void GridRemove(CEntityMapObject* object) {
    GetEntityMapObjectGrid().RemoveObject(object);
    delete object;
}

struct CInstaller {
    CInstaller() {
        g_agentsWorldHooks.findAgent = FindAgent;
        g_agentsWorldHooks.updateControllers = UpdateControllers;
        g_agentsWorldHooks.updateGrid = UpdateGrid;
        g_agentsWorldHooks.setAgentUpdated = SetAgentUpdated;
        g_agentsWorldHooks.ragdollBounds = RagdollBounds;
        g_agentsWorldHooks.setEntityTransform = SetEntityTransform;
        g_agentsWorldHooks.lookAtTarget = LookAtTarget;
        g_agentsWorldHooks.world = World;
        g_agentsWorldHooks.registerAgent = RegisterAgent;
        g_agentsWorldHooks.unregisterAgent = UnregisterAgent;
        g_agentsWorldHooks.createDummyEntity = CreateDummyEntity;
        g_agentsWorldHooks.rootBoneRotation = RootBoneRotation;
        g_agentsWorldHooks.createSoundCarrier = CreateSoundCarrier;
        g_agentsWorldHooks.gridAdd = GridAdd;
        g_agentsWorldHooks.gridRefresh = GridRefresh;
        g_agentsWorldHooks.gridRemove = GridRemove;
    }
};
CInstaller g_installer;

}  // namespace AgentsWorldLinkLocal
