// Particle collision queries: a particle's segment against the world (bounce, kill, report, water hits), and
// the first surface along a line.
#pragma once

// Both use the world's closest-hit ray. Water phantoms count as a surface; trigger phantoms are looked
// through. The random draws come from the engine's CrtRand. Main thread.

#include <cstdint>

#include "core/Vec.h"

class CPhysicsEntityInfo;

// What the queries read and write of one particle.
struct SPhysicsParticle {
    Vec3 previousPosition = {0.0f, 0.0f, 0.0f};
    Vec3 position = {0.0f, 0.0f, 0.0f};
    Vec3 velocity = {0.0f, 0.0f, 0.0f};
    // The particle's newest entry in its position history.
    Vec3 historyPosition = {0.0f, 0.0f, 0.0f};
    // 1 ends the particle.
    float normalisedAge = 0.0f;
};

// An emitter's physics settings.
struct SParticlePhysicsSettings {
    float bounceMin = 0.0f;
    float bounceMax = 0.0f;
    bool killOnHit = false;
    // The chance of a collision report per hit; negative for never.
    float eventChance = -1.0f;
};

// The layers a particle's segment meets: ragdolls, the static level, low-resolution dynamic pieces, phantoms.
constexpr uint32_t kParticleSegmentMask = 0x8002E;
// The layers a spawn line meets: ragdolls, the level, dynamic pieces, phantoms, glass.
constexpr uint32_t kParticleLineMask = 0x408001A;

// Tests the particle's move from previousPosition to position. emitterInfo may be null; emitterAgentId is the
// object id of the agent the emitter belongs to (-1 for none); waterEvent: a hit on water is reported.
void ParticleSegmentTest(SPhysicsParticle& particle, const SParticlePhysicsSettings& settings,
                         CPhysicsEntityInfo* emitterInfo, int32_t emitterAgentId, bool waterEvent);

// The first surface from `from` to `to`: true with its point and normal; otherwise false, `to` and the unit
// direction from `to` back to `from` ((1, 0, 0) when they coincide).
bool ParticleLineTest(const Vec3& from, const Vec3& to, Vec3& point, Vec3& normal);
