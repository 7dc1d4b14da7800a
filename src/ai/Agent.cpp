// Agents: construction with a behaviour, behaviour changes, collision flags, the transform and visibility rays.
#include "ai/Agent.h"

#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "core/Placeholder.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsWorld.h"

CAgent::CAgent(int32_t agentId, uint32_t behaviorCode) : id(agentId)
{
    movement = CMovementBehavior::Create(behaviorCode, this);
    ownsMovement = movement != nullptr;
    if (movement) {
        updatedEveryFrame = movement->IsUpdateable();
        SetCollisionFlags(movement->GetDefaultCollisionFlags());
    }
}

CAgent::~CAgent()
{
    if (collisionFlags & COLLISION_IN_PROXIMITY_LIST)
        g_agentsManager.RemoveProximityAgent(this);
    if (ownsMovement)
        delete movement;
}

bool CAgent::ChangeBehavior(uint32_t newCode, CWorld* world)
{
    if (movement && movement->code == newCode)
        return false;
    CMovementBehavior* replacement = CMovementBehavior::Create(newCode, this);
    if (!replacement)
        return false;
    if (CMovementBehavior* old = movement) {
        old->DetachPhysic(world);
        // The old one may be the caller's caller (a script handler its own operation raised): it goes at the
        // end of the world's frame. One the agent did not make is not the agent's to free.
        if (ownsMovement)
            CMovementBehavior::Retire(old);
    }
    movement = replacement;
    ownsMovement = true;
    movement->AttachPhysic(world);
    SetCollisionFlags(movement->GetDefaultCollisionFlags() | (collisionFlags & ~kBehaviorOwnedFlags));
    const bool updateable = movement->IsUpdateable();
    if (updateable != updatedEveryFrame) {
        updatedEveryFrame = updateable;
        if (g_agentsWorldHooks.setAgentUpdated)
            g_agentsWorldHooks.setAgentUpdated(this, updateable);
    }
    return true;
}

void CAgent::SetCollisionFlags(uint32_t flags)
{
    const bool listed = (collisionFlags & COLLISION_IN_PROXIMITY_LIST) != 0;
    const bool wanted = (flags & kProximityListFlags) != 0;
    collisionFlags = (flags & ~uint32_t(COLLISION_IN_PROXIMITY_LIST)) | (listed ? COLLISION_IN_PROXIMITY_LIST : 0u);
    if (wanted && !listed) {
        recordedPosition = position;
        g_agentsManager.InsertProximityAgent(this);
        collisionFlags |= COLLISION_IN_PROXIMITY_LIST;
    } else if (!wanted && listed) {
        g_agentsManager.RemoveProximityAgent(this);
        collisionFlags &= ~uint32_t(COLLISION_IN_PROXIMITY_LIST);
    }
}

Vec3 CAgent::GetCenterOfMass() const
{
    if (entity && g_agentsWorldHooks.entityPosition)
        return g_agentsWorldHooks.entityPosition(entity);
    return position;
}

void CAgent::ApplyTransformToEntity(int32_t flags)
{
    ++m_standInTransformApplies;
    if ((collisionFlags & COLLISION_UNLINKED) || !entity)
        return;
    if (g_agentsWorldHooks.setEntityTransform) {
        const Vec3 raised{position.x, position.y, position.z + heightOffset};
        g_agentsWorldHooks.setEntityTransform(entity, raised, rotation, flags != 0);
    }
    if ((collisionFlags & COLLISION_IN_PROXIMITY_LIST) &&
        (position.x != recordedPosition.x || position.y != recordedPosition.y || position.z != recordedPosition.z))
        g_agentsManager.UpdateTriggerContacts(this, position, flags != 0);
}

bool CAgent::TestVisibility(const CAgent* observer, const CAgent* target)
{
    if (!observer || !target || !g_pPhysicsWorld)
        return true;
    const Vec4 from{observer->position.x, observer->position.y, observer->position.z + 1.5f, 0.0f};
    const Vec4 to{target->position.x, target->position.y, target->position.z + 1.5f, 0.0f};
    CPhysicsContactInfo hit;
    return !CPhysicsWorld::CastRay(from, &hit, g_pPhysicsWorld, EPL_LevelStatic, false, to);
}

void AgentMoveTo(CAgent* agent, const Vec3& position, const Vec4& orientation) {
    // The agent's transform and its entity come with the AI's agents.
    IQ_PLACEHOLDER();
    (void)agent;
    (void)position;
    (void)orientation;
}
