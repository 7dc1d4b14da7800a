// The world object (placeholders until the world is built).
#include "world/World.h"

#include "core/ShellTrace.h"
#include "core/Placeholder.h"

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
    (void)id;
    return nullptr;
}

void CWorld::UnregisterAgent(int32_t id) {
    // The agents' table comes with the world's agents; its owner pair goes already.
    IQ_PLACEHOLDER();
    if (s_onAgentUnregistered) s_onAgentUnregistered(id);
}

CEntity* CWorld::GetEntity(int32_t) {
    IQ_PLACEHOLDER();
    return nullptr;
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
