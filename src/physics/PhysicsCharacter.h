// CPhysicsCharacter: the upright capsule body of a walking or flying creature, its extra shapes and freezing.
#pragma once

// The owner (a movement behaviour) creates the body, adds the extra shapes it wants, then Freeze puts the body
// into the physics world keyframed for two steps. Each frame its controller sets the body's velocity before
// the step and PostStep reads it back after. A frozen body is keyframed until every freeze reason is gone.
// The body's collision shape is the list of the extra shapes; each has a system group of its own. Main thread.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"
#include "physics/PhysicsUserData.h"

namespace physkit {
class Body;
class Shape;
}  // namespace physkit

class CPhysicsCharacter : public CPhysicsUserData {
public:
    struct SAgentRecord {
        int32_t objectId;
        CEntityBase* entity;
    };

    class COwner {
    public:
        virtual ~COwner() = default;
        virtual SAgentRecord* GetAgentRecord() { return nullptr; }
        virtual void Unused() {}
        virtual void OnLanded(float speed) { (void)speed; }
        virtual void OnStartedFalling() {}
    };

    CPhysicsCharacter(float massFactor, COwner* owner);
    ~CPhysicsCharacter() override;

    // After the physics step: ends a pending freeze, stands the body upright, reads its velocity.
    virtual void PostStep();
    virtual Vec3 GetPosition() const;
    virtual void SetPosition(const Vec3& position);
    virtual bool IsOnGround() { return onGround; }
    // A hit or explosion: set replaces the impulse (and the vertical velocity), otherwise it adds to it.
    virtual void AddImpulse(const Vec3& impulse, bool set, uint8_t priority) = 0;
    virtual float GetMass() const = 0;

    // Builds the capsule body (radius 0.5, from 0.5 to 1.5 above the origin); not yet in the world.
    // Our kit has no force limit for what a character may push: maxForce is kept only.
    void CreateCharacterBody(float maxForce);
    void RemoveFromWorld();
    void UpdateMass();
    void AddFreezeFlags(uint16_t flags);
    void RemoveFreezeFlags(uint16_t flags);
    // Keyframed for the next two steps (reasons 8 and 16), then into the world, awake.
    void Freeze();
    // Refused when a stronger impulse was accepted this frame.
    bool AcceptImpulse(uint8_t priority);
    // Moving at less than 20 % of the commanded horizontal speed.
    bool IsMovementBlocked() const;
    // Nothing touches the body (a touching distance of exactly 0 is not free).
    bool IsFree() const;
    // Moves the point 0.25 along the contact normal once when the extra shapes placed there touch something.
    bool FindFreePosition(Vec3& position) const;
    // Whether the body placed at the point (its rotation kept) touches nothing; true without a body in a world.
    bool FitsAt(const Vec3& position) const;
    // Support state (0 none, 1 sliding, 2 supported) and the supporting surface's velocities.
    int32_t CheckSupport(Vec3& surfaceVelocity, Vec3& surfaceAngularVelocity) const;

    // Extra shapes spanning heights bottom to top above the origin; each returns its slot.
    int32_t AddCylinder(uint32_t layerMask, float radius, float top, float bottom);
    int32_t AddCapsule(uint32_t layerMask, float radius, float top, float bottom);
    void RemoveShape(int32_t slot);
    void RebuildShapes();
    void ReleaseShapes();
    void SetShapesGhost(bool ghost);
    void SetCharacterLayer(uint32_t layerMask);

    physkit::Body* GetBody() const { return body; }
    // Gives the body v x the world's deltaRatio, for a step of max(stepLength, simulatedTime).
    void SetBodyVelocity(const Vec3& v);
    // Stops the body of a frozen character: no commanded velocity, no linear or angular velocity.
    void StopFrozenBody();
    // A ray from the position raised by `above` to the position lowered by `below`, against the layers of the
    // mask; true on a hit (out filled).
    bool CastGroundRay(float above, float below, uint32_t layerMask, CPhysicsContactInfo& out) const;

    float massFactor;
    float maxSpeed = 1.0f;
    float maxSlopeDegrees = 75.0f;
    float lastGroundTime = 0.0f;
    uint8_t hasPlatformVelocity = 0;
    Vec3 platformVelocity = {0.0f, 0.0f, 0.0f};
    int32_t platformCount = 0;
    Vec3 groundAngularVelocity = {0.0f, 0.0f, 0.0f};
    float impulse[2] = {0.0f, 0.0f};
    float verticalVelocity = 0.0f;
    Vec3 velocity = {0.0f, 0.0f, 0.0f};
    Vec3 commandedVelocity = {0.0f, 0.0f, 0.0f};
    uint16_t freezeFlags = 0;
    uint8_t restoreFlags = 0;
    bool wasOnGround = false;
    bool onGround = true;
    bool supported = true;
    physkit::Body* body = nullptr;
    TDynArray<physkit::Shape*, TaggedAllocator<MEMTAG_DYNARRAY>> shapes;
    TDynArray<uint32_t, TaggedAllocator<MEMTAG_DYNARRAY>> shapeFilterInfos;
    TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>> freeSlots;
    physkit::Shape* listShape = nullptr;
    COwner* owner;
    bool impulseSet = false;
    bool impulseActive = false;
    uint8_t impulsePriority = 0;
    uint32_t impulseFrame = 0;
    float maxForce = 0.0f;
    // How much of the world's gravity the body feels, set before CreateCharacterBody: walkers and the player add
    // their own fall, a flyer has none and is held up by its steering alone.
    float bodyGravityFactor = 1.0f;

private:
    int32_t AddShape(physkit::Shape* shape, uint32_t layerMask);
    void ReleaseBody();
};
