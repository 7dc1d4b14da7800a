// The physics world's listeners: bodies leaving the world volume, collision reports, rotation watches, constraints.
#pragma once

// The kit tells the listeners what happens during a step; they record it and turn it into script events in
// their Flush, which the world calls after the step on the main thread, in the order collision, constraint,
// contact-event. Our kit steps on the calling thread, so recording takes no lock. Event codes: collision 15,
// constraint 28, constraint stopped 29, rotation 30.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitWorld.h"

class CPhysicsEntityInfo;

constexpr int32_t PHYSICS_COLLISION = 15;
constexpr int32_t EVENT_PHYSICS_CONSTRAINT = 28;
constexpr int32_t EVENT_PHYSICS_CONSTRAINT_STOPPED = 29;
constexpr int32_t EVENT_PHYSICS_ROTATION = 30;

// The broad-phase border: the kit has already made the body fixed; an entity with an object id is told.
class CPhysicsBroadPhase : public physkit::BorderListener {
public:
    void OnBodyLeftBroadPhase(physkit::Body* body) override;
};

class CPhysicsCollisionListener : public physkit::WorldListener {
public:
    struct SRecord {
        int32_t entityId;
        int32_t bone;
        int32_t otherEntityId;
        int32_t otherBone;
        float speed;
        Vec3 position;
        Vec3 normal;
    };

    void OnContactPointAdded(const physkit::ContactPointEvent& event) override;
    // Records a contact of a against b (each side under its own mask, minimum speed and interval). The
    // normal points from b towards a; speed is negative when they approach.
    void RecordPair(CPhysicsEntityInfo* a, CPhysicsEntityInfo* b, float speed, const Vec3& position,
                    const Vec3& normal);
    // Delivers the records whose entities both still exist, then empties the list.
    void Flush();

    TDynArray<SRecord, TaggedAllocator<MEMTAG_DYNARRAY>> events;
    uint32_t contactCallbacks = 0;
};

class CPhysicsContactEventListener : public physkit::WorldListener {
public:
    struct SPending {
        int32_t objectId;
        int32_t code;
        int32_t flag;
        float value;
    };

    // Watches a body with entity info for rolling or spinning; nothing when already watched.
    void WatchEntity(physkit::Body* body, float reportInterval, float minLinearSpeed, float minAngularSpeed,
                     float minDuration, const Vec3& axis);
    void UnwatchEntity(physkit::Body* body);
    bool IsWatched(const physkit::Body* body) const;
    // dt: the frame's simulated time.
    void Flush(float simulatedTime);

    void OnContactPointAdded(const physkit::ContactPointEvent& event) override;
    void OnContactPointRemoved(physkit::Body* bodyA, physkit::Body* bodyB) override;
    void OnBodyActivated(physkit::Body* body) override;
    void OnBodyDeactivated(physkit::Body* body) override;
    void OnBodyRemoved(physkit::Body* body) override;

    TDynArray<physkit::Body*, TaggedAllocator<MEMTAG_DYNARRAY>> watched;
    TDynArray<physkit::Body*, TaggedAllocator<MEMTAG_DYNARRAY>> active;
    TDynArray<SPending, TaggedAllocator<MEMTAG_DYNARRAY>> pending;

private:
    void AddActive(physkit::Body* body, CPhysicsEntityInfo* info);
    void RemoveActive(CPhysicsEntityInfo* info);
};

// Tracks constraints for their motion: reports the relative speed of the two bodies (28), and when a
// tracked constraint breaks or stops being simulated (29).
class CPhysicsConstraintListener : public physkit::WorldListener {
public:
    // Kept in the constraint's user data while it is tracked.
    struct SRecord {
        Vec3 lastRelativeVelocity = {0.0f, 0.0f, 0.0f};
        Vec3 lastPosition = {0.0f, 0.0f, 0.0f};
        float reportInterval = 0.0f;
        float minSpeed = 0.0f;
        float lastReport = 0.0f;
        int32_t activeIndex = -1;
        // Bit 0 broken, bit 1 in the world, bit 2 report reversals, bit 3 angular velocities.
        uint8_t flags = 0;
    };
    struct SPending {
        int32_t objectId;
        int32_t code;
    };

    ~CPhysicsConstraintListener() override;
    // Nothing when already tracked.
    void TrackConstraint(physkit::Constraint* constraint, float reportInterval, float minSpeed, bool reportReversals,
                         bool angular);
    void UntrackConstraint(physkit::Constraint* constraint);
    bool IsTracked(const physkit::Constraint* constraint) const;
    void Flush();

    void OnConstraintAdded(physkit::Constraint* constraint) override;
    void OnConstraintRemoved(physkit::Constraint* constraint) override;
    void OnConstraintBroken(physkit::Constraint* constraint) override;
    void OnConstraintRepaired(physkit::Constraint* constraint) override;
    void OnBodyActivated(physkit::Body* body) override;
    void OnBodyDeactivated(physkit::Body* body) override;
    void OnBodyRemoved(physkit::Body* body) override;

    TDynArray<physkit::Constraint*, TaggedAllocator<MEMTAG_DYNARRAY>> tracked;
    TDynArray<physkit::Constraint*, TaggedAllocator<MEMTAG_DYNARRAY>> active;
    TDynArray<SPending, TaggedAllocator<MEMTAG_DYNARRAY>> pending;

private:
    void AddActive(physkit::Constraint* constraint);
    void RemoveActive(physkit::Constraint* constraint);
};
