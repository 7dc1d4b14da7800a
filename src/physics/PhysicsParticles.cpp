// Particle collision queries: segment tests with water, triggers, bounces and reports; spawn line tests.
#include "physics/PhysicsParticles.h"

#include <cmath>

#include "core/CrtRand.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsListeners.h"
#include "physics/PhysicsPhantom.h"
#include "physics/PhysicsUserData.h"
#include "physics/PhysicsWater.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitPhantom.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsParticlesLocal {

// Casts rays through the physics world for particles and turns the closest hit into a bounce, a
// kill or a surface point. Both queries go through Cast, ask PhantomOf whose phantom was met, and
// cast a second time without the phantom layer when it is not a water volume. The segment test
// changes the particle in place and may add a water hit or record a collision pair; the line test
// only fills in a point and a normal.
constexpr uint32_t kPhantomBit = 1u << g_nPhantomLayer;

// Reports no hit while there is no physics world, so the callers treat that case as empty space.
bool Cast(const Vec3& from, const Vec3& to, uint32_t mask, physkit::RayHit& hit) {
    physkit::World* world = g_pPhysicsWorld ? g_pPhysicsWorld->world : nullptr;
    if (!world) {
        return false;
    }
    physkit::RayInput input;
    input.from = physkit::Vector4{from.x, from.y, from.z, 0.0f};
    input.to = physkit::Vector4{to.x, to.y, to.z, 0.0f};
    input.filterInfo = mask;
    return world->CastRay(input, hit);
}

// The owner of a phantom hit, or null when the ray hit a body.
const IPhantom* PhantomOf(const physkit::RayHit& hit) {
    // Also null for a phantom on another layer, whose user data is not taken for an IPhantom.
    if (!hit.phantom || hit.phantom->GetFilterInfo() != uint32_t(g_nPhantomLayer)) {
        return nullptr;
    }
    return static_cast<const IPhantom*>(hit.phantom->GetUserData());
}

Vec3 Along(const Vec3& from, const Vec3& to, float f) {
    return Vec3{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f};
}

float Random01() { return float(CrtRand()) / float(kCrtRandMax); }

}  // namespace PhysicsParticlesLocal

void ParticleSegmentTest(SPhysicsParticle& particle, const SParticlePhysicsSettings& settings,
                         CPhysicsEntityInfo* emitterInfo, int32_t emitterAgentId, bool waterEvent) {
    using namespace PhysicsParticlesLocal;
    const Vec3 from = particle.previousPosition;
    const Vec3 to = particle.position;
    physkit::RayHit hit;
    if (!Cast(from, to, kParticleSegmentMask, hit)) {
        return;
    }
    if (hit.phantom) {
        const IPhantom* owner = PhantomOf(hit);
        if (owner && !owner->IsTrigger()) {
            if (waterEvent && g_pPhysicsWorld) {
                g_pPhysicsWorld->water.AddParticleHit(
                    {owner->GetOwner(), emitterAgentId, Along(from, to, hit.fraction)});
            }
            particle.normalisedAge = 1.0f;
            return;
        }
        // A trigger: look through it.
        hit = physkit::RayHit();
        // Starts again at from, not at the trigger, so hit.fraction stays a share of the whole
        // segment, as the bounce below needs.
        if (!Cast(from, to, kParticleSegmentMask & ~kPhantomBit, hit)) {
            return;
        }
    }
    // With a positive chance the kill has to wait, because the report below needs the contact
    // point and the speed.
    if (settings.killOnHit && settings.eventChance <= 0.0f) {
        particle.normalisedAge = 1.0f;
        return;
    }

    // Bounce off the surface.
    const Vec3 at = Along(from, to, hit.fraction);
    particle.position = at;
    // The history gets the contact point; position itself moves on below to the end of the bounced
    // path.
    particle.historyPosition = at;
    const Vec3 v = particle.velocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A particle at rest has no direction; the zero vector avoids dividing by 0 and leaves it at
    // the contact point.
    const Vec3 u = speed > 0.0f ? Vec3{v.x / speed, v.y / speed, v.z / speed} : Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 n{hit.normal.x, hit.normal.y, hit.normal.z};
    const float un = 2.0f * (u.x * n.x + u.y * n.y + u.z * n.z);
    // Mirrors the direction in the surface. Velocity (3, -4, 0) on normal (0, 1, 0) has speed 5, u
    // = (0.6, -0.8, 0) and un = -1.6, giving r = (0.6, 0.8, 0); with k = 0.5 the new velocity is
    // (1.5, 2, 0).
    const Vec3 r{u.x - un * n.x, u.y - un * n.y, u.z - un * n.z};
    const float k = settings.bounceMin + (settings.bounceMax - settings.bounceMin) * Random01();
    particle.velocity = Vec3{r.x * speed * k, r.y * speed * k, r.z * speed * k};
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    // The part of the move left after the hit, scaled like the speed: a move of length 2 hit at
    // 0.25 with k = 0.5 goes 0.75 further.
    const float rest = std::sqrt(dx * dx + dy * dy + dz * dz) * (1.0f - hit.fraction) * k;
    particle.position = Vec3{at.x + r.x * rest, at.y + r.y * rest, at.z + r.z * rest};

    // The report roll.
    if (settings.eventChance < 0.0f) {
        return;
    }
    if (Random01() > settings.eventChance) {
        // A failed roll still ends a particle that dies on every hit.
        if (settings.killOnHit) {
            particle.normalisedAge = 1.0f;
        }
        return;
    }
    CPhysicsEntityInfo* hitInfo = hit.body ? AsEntityInfo(hit.body->GetUserData()) : nullptr;
    if (hitInfo && emitterInfo && g_pPhysicsWorld && g_pPhysicsWorld->collisionListener) {
        g_pPhysicsWorld->collisionListener->RecordPair(emitterInfo, hitInfo, speed, at, n);
    }
    if (settings.killOnHit) {
        particle.normalisedAge = 1.0f;
    }
}

bool ParticleLineTest(const Vec3& from, const Vec3& to, Vec3& point, Vec3& normal) {
    using namespace PhysicsParticlesLocal;
    physkit::RayHit hit;
    Vec3 start = from;
    bool found = Cast(start, to, kParticleLineMask, hit);
    if (found && hit.phantom) {
        const IPhantom* owner = PhantomOf(hit);
        if (!owner || owner->IsTrigger()) {
            // Through the trigger, from where the line met it.
            start = Along(from, to, hit.fraction);
            hit = physkit::RayHit();
            found = Cast(start, to, kParticleLineMask & ~kPhantomBit, hit);
        }
    }
    if (found) {
        // Measured from start, because after a second cast the fraction counts from where the
        // phantom was met.
        point = Along(start, to, hit.fraction);
        normal = Vec3{hit.normal.x, hit.normal.y, hit.normal.z};
        return true;
    }
    point = to;
    const float dx = from.x - to.x, dy = from.y - to.y, dz = from.z - to.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    normal = length > 0.0f ? Vec3{dx / length, dy / length, dz / length} : Vec3{1.0f, 0.0f, 0.0f};
    return false;
}
