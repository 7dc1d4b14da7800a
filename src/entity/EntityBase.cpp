// The entity and agent bases' look-ups and removal through the current entity world.
#include "entity/EntityBase.h"

#include "entity/AgentBase.h"
#include "entity/EntityWorld.h"

CTransformHierarchy* g_worldHierarchy = nullptr;

CEntityBase* CEntityBase::Find(int32_t id) {
    IEntityWorld* world = IEntityWorld::Current();
    return world && id != 0 ? world->FindEntityById(id) : nullptr;
}

void CEntityBase::Remove() {
    if (IEntityWorld* world = IEntityWorld::Current()) {
        world->RemoveEntityFromWorld(this);
    }
}

CAgentBase* CAgentBase::Find(int32_t id) {
    IEntityWorld* world = IEntityWorld::Current();
    return world ? world->FindAgentById(id) : nullptr;
}
