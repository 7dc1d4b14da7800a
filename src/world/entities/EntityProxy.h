// CEntityProxy: an entity that is only a place in the world, standing for a loaded physics system's body.
#pragma once

// The physics system controller makes one for a system that has no mesh (an animated breakable object's
// skeleton); the attachment nodes of the system's animation hang from its transform. It draws nothing.
// The physics layer moves it with SetLocalTransform and reads its placement back from worldPosition and
// worldRotation (it has no parent, so its local transform is its world transform). Without a world (the
// physics layer's own tests) it still keeps its placement and hands out a transform node of its own.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "world/entities/Entity.h"

class IPhysicsSkeletonSource;

class CEntityProxy : public CEntity {
public:
    // owner: the animation source of the physics system the proxy stands for (not owned; may be null).
    explicit CEntityProxy(IPhysicsSkeletonSource* owner = nullptr);

    // While the lock is 0: the up-to-date transform of the owner's attachment of that name, else -1.
    int32_t GetAttachmentTransformId(const String& name) override;
    void SetLocalTransform(const Vec3& position, const Vec4& rotation) override;

    // The game's world membership (the world the entity base reaches); the base's forms with a world stay callable.
    using CEntity::AddToWorld;
    using CEntity::RemoveFromWorld;
    void AddToWorld();
    void RemoveFromWorld();
    bool InWorld() const;

    int32_t attachmentLock = 0;
    IPhysicsSkeletonSource* owner = nullptr;
    Vec3 worldPosition{0.0f, 0.0f, 0.0f};
    Vec4 worldRotation{1.0f, 0.0f, 0.0f, 0.0f};

private:
    bool m_detachedInWorld = false;  // membership without a world
};
