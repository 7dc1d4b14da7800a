// Static and physical movement behaviours: the physical ones' grid registration and refresh.
#include "ai/behaviours/PhysicalBehavior.h"

#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "core/RandomGenerator.h"
#include "entity/EntityBase.h"
#include "physics/PhysicsServices.h"

namespace {

// The box is inside out, with min above max, so it contains no point, and growing it by a first
// point with min and max gives just that point.
void EmptyBox(Vec3& min, Vec3& max) {
    min = Vec3{FLT_MAX, FLT_MAX, FLT_MAX};
    max = Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

}  // namespace

CPhysicalBehavior::~CPhysicalBehavior() {
    // A grid entry must not outlive the behaviour it reads.
    DetachPhysic(nullptr);
}

void CPhysicalBehavior::AttachPhysic(CWorld* world) {
    (void)world;
    // A second attach (a new entity) replaces the registration instead of leaving the old one in the grid.
    DetachPhysic(world);
    // Without an entity the call ends as a plain detach, and the behaviour stays out of the grid.
    if (!agent || !agent->entity) return;
    // The random delay of up to half a second spreads the refreshes of agents attached in the same
    // frame.
    nextRefreshTime = GetPhysicsServices().gameTime() + float(CRandomGenerator::NextUnit() * 0.5);
    if (!g_agentsWorldHooks.gridAdd) return;
    // Position and bounds are filled in first, so they are current when gridAdd receives the
    // behaviour.
    registeredPosition = GetMapPosition();
    GetMapBounds(boundsMin, boundsMax);
    mapObject = g_agentsWorldHooks.gridAdd(this);
    if (mapObject) agent->position = registeredPosition;
}

void CPhysicalBehavior::DetachPhysic(CWorld* world) {
    (void)world;
    if (!mapObject) return;
    CEntityMapObject* object = mapObject;
    // The member is cleared before the hook runs, so a repeated detach finds null and cannot
    // remove the same object twice.
    mapObject = nullptr;
    if (g_agentsWorldHooks.gridRemove) g_agentsWorldHooks.gridRemove(object);
}

void CPhysicalBehavior::PostPhysicsUpdate() {
    const float now = GetPhysicsServices().gameTime();
    if (!mapObject || now < nextRefreshTime || !g_agentsWorldHooks.gridRefresh) return;
    // Counted from now and not from the missed due time, so a long frame causes no burst of
    // catch-up refreshes.
    nextRefreshTime = now + kRefreshInterval;
    Vec3 moved;
    // On false the stored position, bounds and agent stay as they are until the next interval.
    if (!g_agentsWorldHooks.gridRefresh(mapObject, moved)) return;
    registeredPosition = moved;
    GetMapBounds(boundsMin, boundsMax);
    agent->position = moved;
    if (agent->collisionFlags & COLLISION_IN_PROXIMITY_LIST) g_agentsManager.UpdateTriggerContacts(agent, moved, true);
}

// Registers again from the agent's own entity, not from the argument, so the agent must already
// hold the new entity when this is called.
void CPhysicalBehavior::OnEntityChanged(CEntityBase* entity) {
    (void)entity;
    AttachPhysic(nullptr);
}

Vec3 CPhysicalBehavior::GetMapPosition() const {
    CEntityBase* entity = GetMapEntity();
    // Without an entity the last registered position still answers.
    return entity ? entity->GetPosition() : registeredPosition;
}

CEntityBase* CPhysicalBehavior::GetMapEntity() const { return agent ? agent->entity : nullptr; }

void CPhysicalBehavior::GetMapBounds(Vec3& min, Vec3& max) const {
    EmptyBox(min, max);
    CEntityBase* entity = GetMapEntity();
    if (entity) {
        const BoundingBox box = entity->GetBounds();
        min = box.min;
        max = box.max;
    }
}

void CRagdollMoveBehavior::GetMapBounds(Vec3& min, Vec3& max) const {
    CEntityBase* entity = GetMapEntity();
    // When there are no ragdoll bounds, both outputs are overwritten with the empty box, whatever
    // the call left in them.
    if (entity && entity->GetRagdollBounds(min, max)) return;
    EmptyBox(min, max);
}
