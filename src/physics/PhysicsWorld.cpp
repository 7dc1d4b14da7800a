// CPhysicsWorld: creation, the fixed-step clock, the three step modes and the listeners' flush.
#include "physics/PhysicsWorld.h"

#include <cassert>
#include <cmath>

#include "console/CVarTable.h"
#include "physics/PhysicsBodyTransform.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsListeners.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physkit/PhysKitWorld.h"

// Builds and tears down the kit world with its filter and listeners, and turns uneven frame times
// into fixed-length substeps. BeginStep decides how many substeps a frame gets and how much time
// they cover; Step has to follow it, runs them, and then flushes the listeners and the water. In
// half-step mode integrateNext remembers from frame to frame which half is due, and both methods
// rely on it.
CPhysicsWorld* g_pPhysicsWorld = nullptr;

CPhysicsWorld::CPhysicsWorld() { water.physicsWorld = this; }

CPhysicsWorld::~CPhysicsWorld() {
    if (world) {
        Destroy();
    }
}

bool CPhysicsWorld::Create() {
    physkit::WorldCinfo info;
    // gravity is kept as a positive number and pulls along -z, so 9.81 becomes -9.81 here and in
    // SetGravity.
    info.gravity = physkit::Vector4{0.0f, 0.0f, -gravity, 0.0f};
    info.broadPhaseWorldSize = worldSize;
    info.solverIterations = 4;
    info.solverTau = 0.6f;
    info.solverDamping = 1.0f;
    info.borderBehaviour = physkit::BORDER_FIX_ENTITY;
    info.expectedMaxLinearVelocity = 200.0f;
    info.expectedMinDeltaTime = 1.0f / 120.0f;
    world = physkit::World::Create(info);
    broadPhase = new CPhysicsBroadPhase();
    world->SetBorderListener(broadPhase);
    collisionFilter = new CPhysicsCollisionFilter();
    collisionFilter->BuildLayerTable();
    world->SetCollisionFilter(collisionFilter);
    collisionListener = new CPhysicsCollisionListener();
    constraintListener = new CPhysicsConstraintListener();
    contactEventListener = new CPhysicsContactEventListener();
    world->AddWorldListener(collisionListener);
    world->AddWorldListener(constraintListener);
    // Our kit has no per-body listeners: the contact-event listener hears the world and keeps to the
    // bodies it watches.
    world->AddWorldListener(contactEventListener);
    g_pfnGetRigidBodyTransform = GetRigidBodyTransformCurrent;
    g_pPhysicsWorld = this;
    return true;
}

bool CPhysicsWorld::Destroy() {
    // Physics triggers hold the kit world: their owner lets them go first.
    if (g_pfnDestroyAllPhysicsTriggers) {
        g_pfnDestroyAllPhysicsTriggers();
    }
    assert(CPhysicsTrigger::CountInWorld() == 0 && "physics triggers left in a destroyed physics world");
    // The water boxes leave the kit world before it goes.
    water.ClearFloatingEntities();
    if (world) {
        // The kit world lets go of the listeners and the filter before they are freed, so its own
        // release further down cannot reach them.
        world->SetBorderListener(nullptr);
        world->RemoveWorldListener(collisionListener);
        world->RemoveWorldListener(constraintListener);
        world->RemoveWorldListener(contactEventListener);
        world->SetCollisionFilter(nullptr);
    }
    delete broadPhase;
    delete collisionListener;
    delete constraintListener;
    delete contactEventListener;
    if (collisionFilter) {
        collisionFilter->RemoveReference();
    }
    if (world) {
        world->RemoveReference();
    }
    broadPhase = nullptr;
    collisionListener = nullptr;
    constraintListener = nullptr;
    contactEventListener = nullptr;
    collisionFilter = nullptr;
    world = nullptr;
    if (g_pPhysicsWorld == this) {
        g_pPhysicsWorld = nullptr;
    }
    return true;
}

void CPhysicsWorld::SetGravity(float g) {
    gravity = g;
    if (world) {
        world->SetGravity(physkit::Vector4{0.0f, 0.0f, -g, 0.0f});
    }
}

void CPhysicsWorld::OnLevelCleared() {
    if (collisionFilter) {
        collisionFilter->SetNextFreeSystemGroup(0);
    }
    water.ClearFloatingEntities();
}

// BeginStep and the Step after it both ask this and need the same answer: with halves stepLength
// is twice as long, so a count made for one mode does not fit the other.
bool CPhysicsWorld::IsHalfStepMode() const { return !g_bPhysicsMultithreaded && p_half_step_enabled.GetInt() == 1; }

void CPhysicsWorld::BeginStep(float dt) {
    const float bulletTime = GetPhysicsServices().bulletTime();
    // A frame or bullet time that is not a finite number stops the clock for this frame: in the accumulator it
    // would stay NaN and no later frame would step again.
    const bool finite = std::isfinite(dt) && std::isfinite(bulletTime);
    if (!std::isfinite(dt)) {
        dt = 0.0f;
    }
    frameDelta = dt;
    timeAccumulator += dt;
    const int32_t maxSteps = p_max_steps.GetInt();
    const float fps = float(p_fps.GetInt());
    const bool halves = IsHalfStepMode();
    // A bullet time of 0 or below stops the clock instead of dividing by zero.
    if (!finite || !(bulletTime > 0.0f) || !(fps > 0.0f)) {
        stepLength = 0.0f;
    } else {
        // At p_fps 60 and bullet time 1 a step is 1/60 s; with halves it is 1/30 s, so that each
        // half stands for 1/60 s.
        stepLength = halves ? bulletTime / (fps * 0.5f) : (1.0f / fps) * bulletTime;
    }
    int32_t n = 0;
    if (stepLength > 0.0f) {
        // Rounds to the nearest count, not down: with steps of 1/60 s, 0.04 s is 2.4 steps and
        // gives 2, while 0.03 s is 1.8 and also gives 2, which leaves the accumulator slightly
        // negative.
        n = int32_t(std::floor(timeAccumulator / stepLength + 0.5f));
        n = n < 0 ? 0 : (n > maxSteps ? maxSteps : n);
    }
    substepCount = uint32_t(n);
    if (!halves) {
        simulatedTime = float(n) * stepLength;
    } else if (n > 0) {
        // One half plus n - 1 whole steps, just as StepHalves runs them: n = 3 covers 2.5 steps.
        simulatedTime = (float(n - 1) + 0.5f) * stepLength;
    } else {
        // With no substep due StepHalves still finishes a pending collision half, which counts as
        // half a step.
        simulatedTime = integrateNext ? 0.0f : stepLength * 0.5f;
    }
    invSimulatedTime = simulatedTime > 0.0f ? 1.0f / simulatedTime : 0.0f;
    timeAccumulator -= simulatedTime;
    const float low = -stepLength;
    const float high = float(maxSteps) * stepLength;
    // At most maxSteps steps are carried over, so a long hitch is not chased for many frames. With
    // stepLength 0 both bounds are 0 and the carried time is forgotten.
    timeAccumulator = timeAccumulator < low ? low : (timeAccumulator > high ? high : timeAccumulator);
    deltaRatio = 1.0f;
    if (simulatedTime > 0.0f) {
        const float ratio = dt / simulatedTime;
        // A 0.1 s frame that simulated 0.05 s gives 2; one that simulated more than its own length
        // gives 1.
        deltaRatio = ratio > 1.0f ? ratio : 1.0f;
    }
}

void CPhysicsWorld::StepHalves() {
    const uint32_t n = substepCount;
    if (n == 0) {
        if (!integrateNext) {
            world->StepCollideAndAdvanceTime();
            g_fPhysicsTime = world->GetCurrentTime();
            integrateNext = true;
        }
    } else if (n == 1) {
        if (integrateNext) {
            world->StepIntegrate(stepLength);
            g_fPhysicsTime = world->GetCurrentTime() + stepLength * 0.5f;
            integrateNext = false;
        } else {
            world->StepCollideAndAdvanceTime();
            g_fPhysicsTime = world->GetCurrentTime();
            integrateNext = true;
        }
    } else {
        // With integration due at entry the frame runs n - 1 whole steps and then an integration
        // half; otherwise the pending collision half goes first and the whole steps follow. Either
        // way the due half flips.
        const bool integrateAtEntry = integrateNext;
        if (!integrateNext) {
            world->StepCollideAndAdvanceTime();
        }
        for (uint32_t i = 0; i + 1 < n; ++i) {
            world->Step(stepLength);
        }
        g_fPhysicsTime = world->GetCurrentTime();
        if (integrateAtEntry) {
            world->StepIntegrate(stepLength);
            g_fPhysicsTime = world->GetCurrentTime() + stepLength * 0.5f;
        }
        integrateNext = !integrateNext;
    }
    // A frame longer than a step reads the newest poses. Shorter frames read in between, or bodies
    // that integrate every other frame would visibly jerk.
    g_pfnGetRigidBodyTransform =
        frameDelta > stepLength ? GetRigidBodyTransformCurrent : GetRigidBodyTransformInterpolated;
}

void CPhysicsWorld::Step() {
    if (!world) {
        return;
    }
    // Every mode steps on this thread: our kit has no job queue (see PhysicsStartup.h).
    if (IsHalfStepMode()) {
        StepHalves();
    } else {
        for (uint32_t i = 0; i < substepCount; ++i) {
            world->Step(stepLength);
        }
        g_fPhysicsTime = world->GetCurrentTime();
        g_pfnGetRigidBodyTransform = GetRigidBodyTransformCurrent;
    }
    stepped = substepCount != 0;
    collisionListener->Flush();
    constraintListener->Flush();
    contactEventListener->Flush(simulatedTime);
    water.Update(simulatedTime);
}
