// CEntityBase: an entity as physics, animation, sound and the AI see it - id, transform, placement, owner.
#pragma once

// The world's CEntity derives from it and gives the placement; the fields are the world's to write (its table
// gives the id, AddToWorld the transform id and the in-world index). Find and Remove go through the current
// entity world (entity/EntityWorld.h): without one no entity is found. Quaternions are Vec4 (w, x, y, z).
// Main thread only.

#include <cstdint>

#include "core/BoundingBox.h"
#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/Vec.h"

class CAnimAnimatedSkeleton;

class CEntityBase : public CScriptHandleTarget {
public:
    CEntityBase() = default;
    virtual ~CEntityBase() = default;

    // The live entity of an id, or null (also for 0 and while there is no world).
    static CEntityBase* Find(int32_t id);

    int32_t GetId() const { return m_id; }
    // Its id in the world's transform hierarchy (core/TransformHierarchy.h); -1 while it has none.
    int32_t GetTransformId() const { return m_transformId; }
    bool IsInWorld() const { return m_inWorldIndex != -1; }
    // The owning agent or script object, -1 for none.
    int32_t GetOwnerId() const { return m_ownerId; }
    void SetOwnerId(int32_t id) { m_ownerId = id; }

    // The translation row of the world matrix; the origin while not in the world.
    virtual Vec3 GetWorldPosition() const = 0;
    virtual Vec4 GetWorldOrientation() const = 0;
    // The local placement (below the parent).
    virtual Vec3 GetPosition() const = 0;
    virtual void SetLocalTransform(const Vec3& position, const Vec4& rotation) = 0;
    virtual void SetOrientation(const Vec4& rotation) = 0;
    virtual Vec3 GetCenterOfMass() const { return GetWorldPosition(); }
    virtual BoundingBox GetBounds() const = 0;
    // The id of the agent that controls the entity, -1 for none.
    virtual int32_t GetAgent() const { return -1; }
    virtual void SetAgent(int32_t agentId) = 0;
    // What the AI and the animation ask of an entity's animated body; entities without one give the plain answers.
    // A behaviour's per-frame placement: direct writes straight into the transform node where the kind allows.
    virtual void SetBehaviourTransform(const Vec3& position, const Vec4& rotation, bool direct) {
        (void)direct;
        SetLocalTransform(position, rotation);
    }
    // The box of its ragdoll's bodies' centres of mass; false without a working ragdoll.
    virtual bool GetRagdollBounds(Vec3& min, Vec3& max) const {
        (void)min;
        (void)max;
        return false;
    }
    // The root bone's model-space rotation (x, y, z, w); false without a posed skeleton.
    virtual bool GetRootBoneRotation(Vec4& xyzw) const {
        (void)xyzw;
        return false;
    }
    // The world position of the named attachment (an empty name: the entity's own); false where it has none.
    virtual bool GetAttachmentWorldPosition(const String& name, Vec3& position) {
        if (!name.IsEmpty()) return false;
        position = GetWorldPosition();
        return true;
    }
    // The animated skeleton that drives it, or null.
    virtual CAnimAnimatedSkeleton* GetAnimatedSkeleton() const { return nullptr; }

    // Out of the world with everything parented below it; the entity stays alive.
    virtual void LeaveWorld() = 0;
    // Out of the world and its id freed; the world deletes it at the end of the frame. Nothing without a world.
    void Remove();

    // Bit 0: the entity carries a sound.
    enum : uint32_t { FLAG_CARRIES_SOUND = 0x1 };

    int32_t m_id = 0;
    int32_t m_inWorldIndex = -1;
    int32_t m_transformId = -1;
    uint32_t m_flags = 0;
    int32_t m_ownerId = -1;
};

// Null-safe forms for callers holding an entity that may be missing: its id (0) and its agent id (-1).
inline int32_t EntityIdOf(const CEntityBase* entity) { return entity ? entity->GetId() : 0; }
inline int32_t EntityAgentOf(const CEntityBase* entity) { return entity ? entity->GetAgent() : -1; }
