// The world object (placeholders until the world is built).
#include "world/World.h"

#include "ai/Agent.h"
#include "core/ShellTrace.h"
#include "core/Placeholder.h"
#include "world/Entity.h"

CWorld* g_world = nullptr;
CTransformHierarchy* g_worldHierarchy = nullptr;

CWorld::CWorld() {
    IQ_PLACEHOLDER();
    ShellTrace("CWorld::CWorld");
}

void CWorld::CreateDefaultCamera() {
    IQ_PLACEHOLDER();
    ShellTrace("CWorld::CreateDefaultCamera");
}

CAgent* CWorld::FindAgent(int32_t id) const {
    IQ_PLACEHOLDER();
    for (CAgent* agent : m_standInAgents) {
        if (agent && agent->id == id) {
            return agent;
        }
    }
    return nullptr;
}

void CWorld::UnregisterAgent(int32_t id) {
    // The agents' table comes with the world's agents; its owner pair goes already.
    IQ_PLACEHOLDER();
    if (s_onAgentUnregistered) s_onAgentUnregistered(id);
}

CEntity* CWorld::GetEntity(int32_t id) {
    IQ_PLACEHOLDER();
    for (CEntity* entity : m_standInEntities) {
        if (entity && entity->m_id == id) {
            return entity;
        }
    }
    return nullptr;
}

CEntitySkinnedMesh* WorldFindSkinnedMesh(int32_t id) {
    return g_world ? dynamic_cast<CEntitySkinnedMesh*>(g_world->GetEntity(id)) : nullptr;
}

void CWorld::RemoveEntity(CEntity*) {
    IQ_PLACEHOLDER();
}

void CWorld::UnparentTransform(int32_t) {
    IQ_PLACEHOLDER();
}

bool CWorld::GetDynamicBodyVelocity(int32_t, Vec3&) {
    IQ_PLACEHOLDER();
    return false;
}
