// CDebugPhysicsCollisions: the recorded contacts and the saved render values of the collision display.
#include "app/DebugPhysicsCollisions.h"

#include "app/System.h"
#include "core/Placeholder.h"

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
    // Each saved entity, in id order, goes back to its static mesh's render part once the world's entity
    // table exists; until then there is no entity to restore.
    IQ_PLACEHOLDER();
}

void CDebugPhysicsCollisions::Clear() {
    m_savedState.Clear();
    m_collisions.Clear();
}
