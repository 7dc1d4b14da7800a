// CEntityProxy: an entity that is only a place in the world, the carrier of an animated breakable object's skeleton.
#pragma once

// Stand-in until the world's entities are built: it keeps the fields the physics layer reads and writes (id,
// transform id, placement, world membership) and draws nothing. The world's entity issue replaces it.

#include <cstdint>

#include "core/Placeholder.h"
#include "core/Vec.h"
#include "world/Entity.h"
#include "world/EntityStaticMesh.h"

class CEntityProxy : public CEntity {
public:
    CEntityProxy() : CEntity(ENTITY_PROXY) {
        IQ_PLACEHOLDER();
        if (m_id == ENTITY_INVALID_ID) m_id = NextStandInEntityId();
    }
    // The proxy has no parent: its local transform is its world transform. Rotation scalar first.
    void SetLocalTransform(const Vec3& position, const Vec4& rotation) {
        worldPosition = position;
        worldRotation = rotation;
    }
    // Entering the world gives the proxy its transform node, which attachments take as their parent.
    void AddToWorld() {
        IQ_PLACEHOLDER();
        inWorld = true;
        static int32_t nextTransformId = -1;
        if (m_transformId < 0) m_transformId = ++nextTransformId;
    }
    void RemoveFromWorld() { inWorld = false; }
    bool InWorld() const { return inWorld; }

    Vec3 worldPosition{0.0f, 0.0f, 0.0f};
    Vec4 worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool inWorld = false;
};
