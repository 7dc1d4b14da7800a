// CPhysicsTrigger: an oriented box on the phantom layer that tells a script object of every body entering it.
#pragma once

// The kit finds the overlaps during the step (possibly on its worker threads) and the trigger queues one
// event per entering body on a lock-free list; the world's frame tick delivers them on the main thread
// before the next step, last queued first, as AgentEvent(objectId, 33, triggerId, body object id, body
// entity id, bone). Keyframed and fixed bodies never trigger, and there is no leave event.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsPhantom.h"
#include "platform/physkit/PhysKitPhantom.h"

constexpr int32_t EVENT_PHYSICS_TRIGGER_ENTER = 33;

// A trigger keeps the kit world it was added to. Their owner (the agents manager, above this layer) installs
// this to destroy every trigger; the physics world calls it before its kit world goes.
extern void (*g_pfnDestroyAllPhysicsTriggers)();

class CPhysicsTrigger : public IPhantom, public physkit::PhantomListener {
public:
    // A box of half extents size x 0.5 (no convex radius) on layer 19, added to the physics world.
    CPhysicsTrigger(int32_t triggerId, int32_t objectId, const Vec3& position, const SPhysicsRotation& rotation,
                    const Vec3& size);
    ~CPhysicsTrigger() override;
    CPhysicsTrigger(const CPhysicsTrigger&) = delete;
    CPhysicsTrigger& operator=(const CPhysicsTrigger&) = delete;
    // A block of the engine allocator under the default tag.
    IQ_TAGGED_NEW(MEMTAG_DEFAULT)

    bool IsTrigger() const override { return true; }
    int32_t GetOwner() const override { return objectId; }

    // Delivers and frees every queued event, the last queued first.
    void DispatchEvents();

    void OnPhantomOverlapBegin(physkit::Phantom* phantom, physkit::Body* body) override;

    // Triggers alive that hold a kit world (none may be left when that world goes).
    static int32_t CountInWorld();

    int32_t triggerId;
    int32_t objectId;
    physkit::Phantom* phantom = nullptr;

private:
    struct SEvent {
        SEvent* next;
        int32_t bodyObjectId;
        int32_t bodyEntityId;
        int32_t bodyBone;
    };
    std::atomic<SEvent*> m_events{nullptr};
    physkit::World* m_world = nullptr;
};
