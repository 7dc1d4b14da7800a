// CNPCPhysicsCharacter and CFlyerPhysicsCharacter: ground tests, impulses and the per-frame steps.
#include "physics/PhysicsCharacterNPC.h"

#include <algorithm>
#include <cmath>

#include "console/CVarTable.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"

namespace PhysicsCharacterNPCLocal {

// Turns a wanted velocity into the velocity a creature's body gets for the next physics step, for
// walkers and for flyers. AddImpulse leaves a hit in impulse and verticalVelocity, and the
// following Step mixes it with the wanted motion and lets it fade. The walker also reads velocity,
// measured after the previous physics step, so PostStep has to run between two steps. Its
// wasOnGround, falling and lastGroundTime carry over from step to step and decide when the owner
// hears of a fall or a landing.
constexpr float kGroundCacheTime = 0.2f;
constexpr float kCreatureGravity = 39.24f;
constexpr float kMaxImpulseOnGround = 28.8f;
constexpr float kMaxImpulseInAir = 7.2f;
constexpr float kMaxAirSpeed = 32.0f;
constexpr float kFlyerImpulseScale = 500.0f;
constexpr float kMaxFlyerImpulse = 16.0f;

// Scales (x, y, z) down to the length limit when longer.
void LimitLength(float& x, float& y, float& z, float limit) {
    const float lengthSq = x * x + y * y + z * z;
    if (lengthSq > limit * limit) {
        const float s = limit / std::sqrt(lengthSq);
        x *= s;
        y *= s;
        z *= s;
    }
}

// The part of an impulse left after dt. The loss is capped at 0.9, so a very long frame still
// leaves a tenth instead of turning the impulse around.
float Damping(float dt) { return 1.0f - std::min(g_agent_force_damping.GetFloat() * dt, 0.9f); }

}  // namespace PhysicsCharacterNPCLocal

bool CNPCPhysicsCharacter::IsOnGround() {
    const float now = GetPhysicsServices().gameTime();
    if (now - lastSupportCheck <= PhysicsCharacterNPCLocal::kGroundCacheTime) {
        return onGround;
    }
    // Step stores its own test time here too, so calls soon after a step reuse its result without
    // another query.
    lastSupportCheck = now;
    Vec3 surfaceVelocity, surfaceAngular;
    const int32_t s = CheckSupport(surfaceVelocity, surfaceAngular);
    onGround = s != 0;
    // Without support, a ray down to 0.55 below the origin still counts as ground, which bridges
    // small gaps under the capsule.
    if (s == 0) {
        CPhysicsContactInfo hit;
        if (CastGroundRay(0.1f, 0.55f, kNPCGroundRayMask, hit)) {
            onGround = true;
        }
    }
    return onGround;
}

void CNPCPhysicsCharacter::AddImpulse(const Vec3& vector, bool set, uint8_t priority) {
    using namespace PhysicsCharacterNPCLocal;
    if (!AcceptImpulse(priority)) {
        return;
    }
    // A set impulse is neither scaled by mass nor limited. Clearing impulseActive keeps the next
    // Step from damping it before its first use.
    if (set) {
        impulse[0] = vector.x;
        impulse[1] = vector.y;
        verticalVelocity = vector.z;
        impulseSet = true;
        impulseActive = false;
        return;
    }
    const float scale = g_agent_force_multiplier.GetFloat() / massFactor;
    impulse[0] += vector.x * scale;
    impulse[1] += vector.y * scale;
    // verticalVelocity is the third component, so a fast fall leaves less room for the push. On
    // the ground (30, 40, 0) is 50 long and becomes (17.28, 23.04, 0).
    LimitLength(impulse[0], impulse[1], verticalVelocity, IsOnGround() ? kMaxImpulseOnGround : kMaxImpulseInAir);
    impulseActive = true;
}

void CNPCPhysicsCharacter::Step(const Vec3& w) {
    using namespace PhysicsCharacterNPCLocal;
    if (freezeFlags != 0) {
        StopFrozenBody();
        return;
    }
    const SPhysicsServices& services = GetPhysicsServices();
    const float dt = std::max(services.gameDelta(), 0.001f);
    const float now = services.gameTime();
    Vec3 surfaceVelocity, surfaceAngular;
    const int32_t s = CheckSupport(surfaceVelocity, surfaceAngular);
    lastSupportCheck = now;
    // supported keeps the bare result of the support test; the ray below may still raise onGround.
    onGround = supported = s != 0;

    CPhysicsContactInfo hit;
    if (CastGroundRay(0.0f, 0.55f, kNPCGroundRayMask, hit)) {
        onGround = true;
        // A piece of a loaded physics system underfoot turns the creature with it.
        if (CPhysicsObjectDynamic* piece = services.entityDynamicObject(hit.info.entity)) {
            groundAngularVelocity = piece->GetAngularVelocity();
        }
    }

    if (alwaysOnGround) {
        onGround = true;
        lastGroundTime = now;
    } else {
        // Gravity builds on the measured fall speed, and upward motion is dropped. A set impulse
        // skips this, or its vertical speed would be lost. From rest, dt 0.05 gives -1.962; the
        // cap on dt limits one step to 3.924.
        if (!impulseSet) {
            verticalVelocity = std::min(velocity.z, 0.0f);
            if (s == 0) {
                verticalVelocity -= std::min(dt, 0.1f) * kCreatureGravity;
            }
        }
        if (onGround) {
            if (!wasOnGround && falling) {
                if (owner) {
                    owner->OnLanded(std::fabs(velocity.z));
                }
                falling = false;
            }
            lastGroundTime = now;
        } else if (!falling) {
            // A fall starts after 0.5 s without ground, or from the second airborne step on if
            // nothing lies within 1.0 below. Low steps therefore don't count as falls.
            bool startsFalling = now > lastGroundTime + 0.5f;
            if (!startsFalling && !wasOnGround) {
                CPhysicsContactInfo below;
                startsFalling = !CastGroundRay(0.1f, 1.0f, kNPCGroundRayMask, below);
            }
            if (startsFalling) {
                if (owner) {
                    owner->OnStartedFalling();
                }
                falling = true;
            }
        }
    }

    if (impulseActive) {
        const float k = Damping(dt);
        impulse[0] *= k;
        impulse[1] *= k;
        // Ends the impulse below a length of 0.1, or as soon as the creature is airborne.
        if (impulse[0] * impulse[0] + impulse[1] * impulse[1] < 0.01f || !onGround) {
            impulseActive = false;
            impulse[0] = impulse[1] = 0.0f;
        }
    }

    Vec3 v;
    if (onGround || alwaysOnGround || impulseSet) {
        v = Vec3{w.x + impulse[0], w.y + impulse[1], verticalVelocity + w.z};
    } else {
        // In the air the wanted velocity has no effect: the body keeps its measured horizontal
        // motion.
        v = Vec3{velocity.x + impulse[0], velocity.y + impulse[1], verticalVelocity};
        LimitLength(v.x, v.y, v.z, kMaxAirSpeed);
    }
    if (onGround) {
        if (hasPlatformVelocity && platformCount > 0) {
            v = Vec3{v.x + platformVelocity.x, v.y + platformVelocity.y, v.z + platformVelocity.z};
        }
        v = Vec3{v.x + surfaceVelocity.x, v.y + surfaceVelocity.y, v.z + surfaceVelocity.z};
    }
    // The set impulse has now acted once at full strength; from the next step on it decays like an
    // added one.
    if (impulseSet) {
        impulseSet = false;
        impulseActive = true;
    } else if (!impulseActive) {
        impulse[0] = impulse[1] = 0.0f;
    }
    // Comes last so that it overrides gravity, impulse and platform motion.
    if (animationControlled) {
        v.z = w.z;
    }
    wasOnGround = onGround;
    commandedVelocity = v;
    SetBodyVelocity(v);
}

void CFlyerPhysicsCharacter::AddImpulse(const Vec3& vector, bool set, uint8_t priority) {
    using namespace PhysicsCharacterNPCLocal;
    (void)set;
    if (!AcceptImpulse(priority)) {
        return;
    }
    // With massFactor 100 the scale is 5: a push of 2 adds 10, and a push of 4 would add 20 but is
    // limited to 16.
    const float scale = kFlyerImpulseScale / massFactor;
    impulse[0] += vector.x * scale;
    impulse[1] += vector.y * scale;
    verticalVelocity += vector.z * scale;
    impulseSet = true;
    LimitLength(impulse[0], impulse[1], verticalVelocity, kMaxFlyerImpulse);
}

void CFlyerPhysicsCharacter::Step(const Vec3& w) {
    using namespace PhysicsCharacterNPCLocal;
    Vec3 v = w;
    if (impulseSet) {
        const float k = Damping(GetPhysicsServices().gameDelta());
        // The impulse is applied before it is damped, so the first step gets all of it.
        v = Vec3{w.x + impulse[0], w.y + impulse[1], w.z + verticalVelocity};
        impulse[0] *= k;
        impulse[1] *= k;
        verticalVelocity *= k;
        if (impulse[0] * impulse[0] + impulse[1] * impulse[1] + verticalVelocity * verticalVelocity < 0.01f) {
            impulse[0] = impulse[1] = verticalVelocity = 0.0f;
        }
    }
    SetBodyVelocity(v);
}
