// CDebugPhysicsCollisions: the recorded contacts and the saved render values of the collision display.
#include "app/DebugPhysicsCollisions.h"

#include "app/System.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/script/PhysicsSystemScriptApi.h"

void CDebugPhysicsCollisions::AddCollision(int32_t idA, int32_t idB, const Vec3& position) {
    const TPairKey key = idA <= idB ? TPairKey(idA, idB) : TPairKey(idB, idA);
    auto inserted = m_collisions.FindOrInsert(key);
    if (inserted.element == nullptr) {
        return;
    }
    inserted.element->value.frame = m_owner.m_frameCounter;
    inserted.element->value.position = position;
}

void CDebugPhysicsCollisions::SetInfo(int32_t entityId, int32_t intValue, float firstFloat, float secondFloat) {
    auto inserted = m_savedState.FindOrInsert(entityId);
    if (inserted.element == nullptr) {
        return;
    }
    inserted.element->value = CInfo{intValue, firstFloat, secondFloat};
}

void CDebugPhysicsCollisions::RestoreMeshes() {
    // Each saved entity, in id order, that is still a static mesh of the world gets its values back.
    if (!g_world) {
        return;
    }
    for (TMapIterator<int32_t, CInfo> it(m_savedState); !it.IsEnd(); it.Advance()) {
        CEntity* entity = g_world->GetEntity((*it).key);
        if (entity && entity->IsKind(ENTITY_STATIC_MESH)) {
            PhysicsSystemScript::ApplyCollisionInfo(entity, (*it).value.intValue, (*it).value.firstFloat,
                                                    (*it).value.secondFloat);
        }
    }
}

void CDebugPhysicsCollisions::Clear() {
    m_savedState.Clear();
    m_collisions.Clear();
}
