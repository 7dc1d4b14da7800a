// CPhysicsWorld: the engine's one simulation world - fixed-step stepping, listeners and ray casts.
#pragma once

// The world object owns it by value: Create once (after kit start-up), BeginStep and Step every frame tick,
// OnLevelCleared when the level is cleared, Destroy before kit shutdown. Substeps have a fixed length from
// "p_fps" and the bullet time, at most "p_max_steps" a frame; time not yet simulated is carried over. With
// "p_half_step_enabled" (single-threaded only) each step is split into an integration half and a collision
// half run in different frames, and bodies are read between their last two poses. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"
#include "physics/PhysicsUserData.h"
#include "physics/PhysicsWater.h"

namespace physkit {
class World;
}
class CPhysicsBroadPhase;
class CPhysicsCollisionFilter;
class CPhysicsCollisionListener;
class CPhysicsConstraintListener;
class CPhysicsContactEventListener;

class CPhysicsWorld {
public:
    CPhysicsWorld();
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Builds the kit world, its filter and listeners; always true.
    bool Create();
    // Releases everything Create made, in order; true.
    bool Destroy();
    // Computes this frame's substeps from the frame time.
    void BeginStep(float dt);
    // Runs the substeps, then flushes the listeners and the water.
    void Step();
    void SetGravity(float g);
    // Hands out system groups from 0 again and forgets floating bodies.
    void OnLevelCleared();
    // deltaRatio x simulatedTime (what scripts read as QPhysic.GetCorrectedPhysicsDelta).
    float GetCorrectedPhysicsDelta() const { return deltaRatio * simulatedTime; }

    // The closest hit along from-to of bodies on the layers of the mask; false (out->Hit false) for none.
    static bool CastRay(const Vec4& from, CPhysicsContactInfo* out, CPhysicsWorld* world, uint32_t layerMask,
                        bool resolveMaterial, const Vec4& to);
    // Every hit; the array is sized to the hits (emptied when there are none).
    static void CastRayAll(const Vec4& from, CPhysicsWorld* world, uint32_t layerMask,
                           TDynArray<CPhysicsContactInfo, TaggedAllocator<MEMTAG_DYNARRAY>>& hits, bool resolveMaterial,
                           const Vec4& to);
    // A water surface hit: only a water volume's phantom counts; otherwise out is left untouched.
    static void CastRayWater(const Vec3& from, const Vec3& to, CPhysicsContactInfo* out, CPhysicsWorld* world);

    float worldSize = 1024.0f;
    float gravity = 9.81f;
    physkit::World* world = nullptr;
    CPhysicsBroadPhase* broadPhase = nullptr;
    CPhysicsCollisionFilter* collisionFilter = nullptr;
    CPhysicsCollisionListener* collisionListener = nullptr;
    CPhysicsConstraintListener* constraintListener = nullptr;
    CPhysicsContactEventListener* contactEventListener = nullptr;
    CPhysicsWater water;
    float timeAccumulator = 0.0f;
    bool stepped = false;
    float stepLength = 0.0f;
    uint32_t substepCount = 0;
    float simulatedTime = 0.0f;
    float invSimulatedTime = 0.0f;
    float frameDelta = 0.0f;
    float deltaRatio = 1.0f;
    bool integrateNext = true;

private:
    bool IsHalfStepMode() const;
    void StepHalves();
};

extern bool g_bPhysicsMultithreaded;
// The created physics world (the world object's), null before Create and after Destroy.
extern CPhysicsWorld* g_pPhysicsWorld;
