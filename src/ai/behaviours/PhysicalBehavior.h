// CStaticMoveBehavior, CPhysicalBehavior and CRagdollMoveBehavior: agents that never move, and agents whose entity
// physics moves.
#pragma once

#include <cfloat>

#include "ai/MovementBehavior.h"

class CEntityMapObject;

// Never on the per-frame list.
class CStaticMoveBehavior : public CMovementBehavior {
public:
    explicit CStaticMoveBehavior(CAgent* owner) : CMovementBehavior(owner, BEHAVIOR_STATIC) {}
    bool IsUpdateable() const override { return false; }
};

// While its agent has an entity, the behaviour is an object of the world's map-object grid (which the world
// keeps for it, ai/AgentsHooks.h), so spatial queries find the agent. At most every 0.5 s of game time it
// lets the grid re-read the entity's position, and a moved entity moves the agent and its trigger contacts.
class CPhysicalBehavior : public CMovementBehavior {
public:
    explicit CPhysicalBehavior(CAgent* owner, uint32_t typeCode = BEHAVIOR_PHYSICAL)
        : CMovementBehavior(owner, typeCode) {}
    ~CPhysicalBehavior() override;

    void AttachPhysic(CWorld* world) override;
    void DetachPhysic(CWorld* world) override;
    void PostPhysicsUpdate() override;
    void OnEntityChanged(CEntityBase* entity) override;

    // What the grid reads of the map object: the entity's position, its entity and its bounds.
    Vec3 GetMapPosition() const;
    CEntityBase* GetMapEntity() const;
    virtual void GetMapBounds(Vec3& min, Vec3& max) const;

    static constexpr float kRefreshInterval = 0.5f;

    // The world's map object while registered, else null.
    CEntityMapObject* mapObject = nullptr;
    Vec3 registeredPosition = {0.0f, 0.0f, 0.0f};
    Vec3 boundsMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 boundsMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    float nextRefreshTime = 0.0f;
};

// A physical agent whose bounds are its ragdoll's bodies (the empty box without a ragdoll).
class CRagdollMoveBehavior : public CPhysicalBehavior {
public:
    explicit CRagdollMoveBehavior(CAgent* owner) : CPhysicalBehavior(owner, BEHAVIOR_RAGDOLL) {}
    void GetMapBounds(Vec3& min, Vec3& max) const override;
};
