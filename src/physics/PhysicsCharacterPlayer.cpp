// CPlayerPhysicsCharacter: the twelve-step controller, impulses, landings and the interpolated position.
#include "physics/PhysicsCharacterPlayer.h"

#include <algorithm>
#include <cmath>

#include "console/CVarTable.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"

namespace PhysicsCharacterPlayerLocal {

// Computes the player's body velocity once per frame and a smoothed position for display. On the
// ground Step adds up input, impulse and platform motion; in the air it starts from the previous
// commandedVelocity, keeps what the body really followed, then turns and steers it. Pushes from
// AddImpulse and SetImpulse wait in impulse until Step uses them. Step also records the position
// before the physics step, from which PostStep interpolates to the new one, so the two must
// alternate around the physics step.
constexpr float kMaxImpulse = 43.2f;
constexpr float kPlayerGravity = 19.62f;
constexpr float kMaxPlatformZ = 5.0f;
constexpr float kMaxPlatformSpin = 31.415928f;
constexpr float kMaxJumpVelocity = 15.0f;
constexpr float kAirControlFloor = 0.47f;
constexpr float kMaxAirSpeed = 48.0f;

float Clamp(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

bool NearlyZero2(float x, float y) { return std::fabs(x) <= 1e-7f && std::fabs(y) <= 1e-7f; }

float Length2(float x, float y) { return std::sqrt(x * x + y * y); }

// The limit is positive, so the division is reached only with a length above zero.
void LimitLength3(float& x, float& y, float& z, float limit) {
    const float lengthSq = x * x + y * y + z * z;
    if (lengthSq > limit * limit) {
        const float s = limit / std::sqrt(lengthSq);
        x *= s;
        y *= s;
        z *= s;
    }
}

float Damping() { return g_agent_force_damping.GetFloat(); }

}  // namespace PhysicsCharacterPlayerLocal

void CPlayerPhysicsCharacter::SetPosition(const Vec3& position) {
    // Both ends of the interpolation move along; otherwise the next PostStep would blend from the
    // old place to the new one.
    physicsPosition = previousPosition = position;
    CPhysicsCharacter::SetPosition(position);
}

Vec3 CPlayerPhysicsCharacter::GetPosition() const {
    if (p_interpolate_player_pos.GetInt() == 1) {
        return interpolatedPosition;
    }
    return CPhysicsCharacter::GetPosition();
}

void CPlayerPhysicsCharacter::PostStep() {
    const CPhysicsWorld* world = g_pPhysicsWorld;
    // In a frame without a simulated step the start point stays, so t goes on growing between the
    // same two positions.
    if (world && world->simulatedTime > 0.0f) {
        previousPosition = physicsPosition;
    }
    // The part of a whole step still in the accumulator; with the clock stopped (bullet time 0) there is none.
    const float stepLength = GetPhysicsServices().bulletTime() / float(p_fps.GetInt());
    // With bullet time 1 and p_fps 50 a step lasts 0.02 s; 0.005 s in the accumulator gives t =
    // 0.25, so a move from 2 to 4 shows as 2.5.
    const float t = (world && stepLength > 0.0f) ? world->timeAccumulator / stepLength : 0.0f;
    const Vec3 now = CPhysicsCharacter::GetPosition();
    interpolatedPosition = Vec3{previousPosition.x + (now.x - previousPosition.x) * t,
                                previousPosition.y + (now.y - previousPosition.y) * t,
                                previousPosition.z + (now.z - previousPosition.z) * t};
    CPhysicsCharacter::PostStep();
}

void CPlayerPhysicsCharacter::AddImpulse(const Vec3& vector, bool set, uint8_t priority) {
    using namespace PhysicsCharacterPlayerLocal;
    if (!AcceptImpulse(priority)) {
        return;
    }
    if (set) {
        impulse[0] = vector.x;
        impulse[1] = vector.y;
        verticalVelocity = vector.z;
        // Limited but not scaled by mass. It stays inactive until the next Step has used it once
        // undamped; part 11 then activates it.
        LimitLength3(impulse[0], impulse[1], verticalVelocity, kMaxImpulse);
        impulseActive = false;
        impulseSet = true;
        return;
    }
    // Added pushes act only horizontally, so a purely vertical one ends here without activating
    // anything.
    if (vector.x == 0.0f && vector.y == 0.0f) {
        return;
    }
    const float m =
        supported ? g_player_onground_force_multiplier.GetFloat() : g_player_inair_force_multiplier.GetFloat();
    // With a multiplier of 2 and massFactor 80, a push of 400 adds 10. The limit below also counts
    // verticalVelocity, so a fast fall shrinks the push.
    impulse[0] += vector.x * m / massFactor;
    impulse[1] += vector.y * m / massFactor;
    LimitLength3(impulse[0], impulse[1], verticalVelocity, kMaxImpulse);
    impulseActive = true;
}

// Takes the values as they are, without priority, mass or limit. When called from
// GetLandingVelocity it still counts in the same Step, because part 6 reads the impulse
// afterwards.
void CPlayerPhysicsCharacter::SetImpulse(float x, float y) {
    impulse[0] = x;
    impulse[1] = y;
    impulseActive = true;
}

void CPlayerPhysicsCharacter::Step(const Vec2& wanted, float up, const Vec3& direction, bool jump) {
    using namespace PhysicsCharacterPlayerLocal;
    // 1. Frozen: stand still.
    if (freezeFlags != 0) {
        StopFrozenBody();
        return;
    }
    const SPhysicsServices& services = GetPhysicsServices();
    const float dt = std::max(services.gameDelta(), 0.001f);
    const float now = services.gameTime();
    Vec2 d = wanted;
    float b = up;

    // 2. Support.
    Vec3 surfaceVelocity, surfaceAngular;
    const int32_t s = CheckSupport(surfaceVelocity, surfaceAngular);
    // Sliding (1) is not support here; only the ray below can still make it ground. supported
    // keeps the bare test result for AddImpulse.
    onGround = supported = s == 2;
    groundAngularVelocity = Vec3{0.0f, 0.0f, 0.0f};

    // 3. A keyframed piece underfoot is a moving platform.
    Vec3 groundVelocity{0.0f, 0.0f, 0.0f};
    float platformZ = 0.0f;
    CPhysicsContactInfo hit;
    if (CastGroundRay(0.1f, 0.55f, All_HardGeometry, hit)) {
        onGround = true;
        CPhysicsObjectDynamic* piece = services.entityDynamicObject(hit.info.entity);
        const physkit::Body* pieceBody = piece ? piece->GetRigidBodyConst() : nullptr;
        // Pieces with any other motion type count as ground but pass on no velocity.
        if (pieceBody && pieceBody->GetMotionType() == physkit::MOTION_KEYFRAMED) {
            groundVelocity = piece->GetLinearVelocity();
            platformZ = Clamp(groundVelocity.z, -kMaxPlatformZ, kMaxPlatformZ);
            const Vec3 spin = piece->GetAngularVelocity();
            groundAngularVelocity = Vec3{Clamp(spin.x, -kMaxPlatformSpin, kMaxPlatformSpin),
                                         Clamp(spin.y, -kMaxPlatformSpin, kMaxPlatformSpin),
                                         Clamp(spin.z, -kMaxPlatformSpin, kMaxPlatformSpin)};
        }
    }

    // 4. Vertical velocity.
    if (jump) {
        steerReference = Vec3{d.x, d.y, b};
        jumpTime = now;
        // A platform rising at 8 counts as 5, so a jumpSpeed of 6 gives 11, while 12 would give 17
        // and is cut to 15. Gravity is left out on this frame.
        verticalVelocity = Clamp(jumpSpeed + platformZ, -kMaxJumpVelocity, kMaxJumpVelocity);
    } else {
        const float g = gravityScale * std::min(dt, 0.1f) * kPlayerGravity;
        // True when not fully supported or when the platform moves faster than 0.001. The vertical
        // speed then follows the measured one, so the body can fall or ride along.
        const bool groundMoves = s != 2 || (groundVelocity.x * groundVelocity.x + groundVelocity.y * groundVelocity.y +
                                            groundVelocity.z * groundVelocity.z) > 1e-6f;
        if (!impulseActive) {
            if (groundMoves) {
                verticalVelocity = velocity.z - g;
            } else if (verticalVelocity < -0.01f) {
                // On still ground a leftover fall speed fades to a slight downward press. With g =
                // 0.3924, -1 goes to -0.6076, -0.2152 and then -0.01.
                verticalVelocity = std::min(verticalVelocity + g, -0.01f);
            }
        } else if (groundMoves) {
            verticalVelocity -= g;
        }
    }

    // 5. Landing.
    if (onGround && !wasOnGround) {
        // Needs the old lastGroundTime, which is why that is updated only after this block. Hops
        // of up to 0.4 s report nothing.
        if (now > lastGroundTime + 0.4f) {
            // fallSpeed comes from the last airborne step, since the contact may already have
            // stopped the body. A fall at 12 with gravityScale 1.5 gives 8.
            const float r = std::fabs(fallSpeed) / gravityScale;
            if (r > 1.0f && owner) {
                owner->OnLanded(r);
            }
            services.userOnLand(r);
        }
        if (!impulseActive && playerOwner) {
            // Replaces the input for this one frame, unless an impulse is already active.
            const Vec3 landing = playerOwner->GetLandingVelocity();
            d = Vec2{landing.x, landing.y};
            b = landing.z;
        }
    }
    if (onGround) {
        lastGroundTime = now;
    } else {
        fallSpeed = velocity.z;
    }

    Vec3 v;
    // An active impulse takes this branch even in the air, for one step: part 11 then drops it.
    if (onGround || impulseActive) {
        // 6. On the ground (or pushed): the input, the impulse, platforms and the support surface.
        v = Vec3{d.x + impulse[0], d.y + impulse[1], verticalVelocity + b};
        if (hasPlatformVelocity && platformCount > 0) {
            v = Vec3{v.x + platformVelocity.x, v.y + platformVelocity.y, v.z + platformVelocity.z};
        }
        v.x += surfaceVelocity.x;
        v.y += surfaceVelocity.y;
        steerReference = v;
    } else {
        // 7. In the air: keep what of last frame's command the body still follows.
        float hx = 0.0f, hy = 0.0f;
        const float cx = commandedVelocity.x, cy = commandedVelocity.y;
        const float dotCV = cx * velocity.x + cy * velocity.y;
        if (!NearlyZero2(cx, cy) && !NearlyZero2(velocity.x, velocity.y) && dotCV >= 0.0f) {
            // Scales the old command by the cosine between command and real motion. Command (4, 0)
            // with velocity (3, 3) keeps 0.707 of it, about 2.83; a body moving against its
            // command keeps nothing. The zero checks above protect this division.
            const float cosine = dotCV / (Length2(cx, cy) * Length2(velocity.x, velocity.y));
            hx = cx * cosine;
            hy = cy * cosine;
        }
        // Turning the direction turns the air velocity, by at most 90 degrees.
        if (!NearlyZero2(direction.x, direction.y) && !NearlyZero2(steerReference.x, steerReference.y)) {
            const float c = (direction.x * steerReference.x + direction.y * steerReference.y) /
                            (Length2(direction.x, direction.y) * Length2(steerReference.x, steerReference.y));
            if (std::fabs(c) < 0.9999f) {
                const float side = steerReference.x * direction.y - steerReference.y * direction.x;
                // The absolute value folds the angle into 0 to 90 degrees, and side gives its
                // sign: a turn of 120 degrees to the left has c = -0.5 and rotates by 60.
                const float angle = std::acos(std::min(std::fabs(c), 1.0f)) * (side >= 0.0f ? 1.0f : -1.0f);
                const float cs = std::cos(angle), sn = std::sin(angle);
                const float rx = hx * cs - hy * sn;
                const float ry = hx * sn + hy * cs;
                hx = rx;
                hy = ry;
                // Later frames then turn the velocity only by the further change of direction.
                steerReference = direction;
            }
        }
        // Speed limit.
        float hl = Length2(hx, hy);
        if (hl > maxSpeed) {
            // Excess speed fades instead of being cut, losing at most a tenth per frame: with
            // maxSpeed 5 and a factor of 0.9, 7 becomes 6.8. An excess below 0.05 is dropped.
            const float limited = hl - maxSpeed < 0.05f
                                      ? maxSpeed
                                      : maxSpeed + (hl - maxSpeed) * std::max(1.0f - 0.65f * Damping() * dt, 0.9f);
            hx *= limited / hl;
            hy *= limited / hl;
            hl = limited;
        }
        // Air control.
        const float dl = Length2(d.x, d.y);
        if (dl > 0.5f) {
            // Gives a jump from standstill a small start in the input direction. It also keeps hl
            // well above zero for the division below.
            if (hl < kAirControlFloor) {
                hx = d.x / dl * kAirControlFloor;
                hy = d.y / dl * kAirControlFloor;
            } else {
                // Keeps the momentum when the air speed exceeds the input, the input points
                // forward and its sideways part is under a quarter of the air speed. At (6, 0) the
                // bound is 1.5: input (4, 1) changes nothing, (4, 2) steers.
                const bool keep =
                    hl > dl && (hx * d.x + hy * d.y) > 0.0f && std::fabs(hx * d.y - hy * d.x) / hl < 0.25f * hl;
                if (!keep) {
                    const float speed =
                        std::max(std::max(Length2(steerReference.x, steerReference.y), kAirControlFloor), maxSpeed);
                    float tx = d.x, ty = d.y;
                    if (dl > speed) {
                        tx *= speed / dl;
                        ty *= speed / dl;
                    }
                    float mx = tx - hx, my = ty - hy;
                    const float ml = Length2(mx, my);
                    // The velocity moves towards the target by no more than this per frame; with
                    // an air control of 10 and dt 0.02 that is 0.2.
                    const float most = g_player_aircontrol.GetFloat() * dt;
                    if (ml > most) {
                        mx *= most / ml;
                        my *= most / ml;
                    }
                    hx += mx;
                    hy += my;
                }
            }
        }
        // 8.
        v = Vec3{hx + impulse[0], hy + impulse[1], verticalVelocity};
        // 9. Air speed limits, and braking in bullet time.
        LimitLength3(v.x, v.y, v.z, kMaxAirSpeed);
        const float bulletTime = services.bulletTime();
        if (bulletTime < 1.0f) {
            if (Length2(v.x, v.y) > maxSpeed * bulletTime) {
                // Applied every frame while too fast: 0.92 at dt 0.02, and never below 0.6.
                const float brake = 1.0f - 4.0f * std::min(dt, 0.1f);
                v.x *= brake;
                v.y *= brake;
            }
            v.z = std::min(v.z, jumpSpeed * 1.1f);
        }
    }
    // 10.
    if (!onGround) {
        v.z = std::min(v.z, jumpSpeed * 1.5f);
    }
    // 11. The impulse: lost in the air, decaying on the ground; a set one becomes active.
    if (impulseActive) {
        if (!onGround) {
            impulseActive = false;
            impulse[0] = impulse[1] = 0.0f;
        } else {
            // Runs after v was built, so this frame still had the undamped push. With a damping of
            // 5 and dt 0.02, 0.9 remains for the next one.
            const float k = 1.0f - std::min(Damping() * dt, 0.9f);
            impulse[0] *= k;
            impulse[1] *= k;
            if (impulse[0] * impulse[0] + impulse[1] * impulse[1] < 0.01f) {
                impulseActive = false;
                impulse[0] = impulse[1] = 0.0f;
            }
        }
    } else if (impulseSet) {
        impulseSet = false;
        impulseActive = true;
    }
    // 12.
    wasOnGround = onGround;
    commandedVelocity = v;
    // The start point for PostStep, taken before the physics moves the body. The base class call
    // is needed because the override may return the interpolated position.
    physicsPosition = CPhysicsCharacter::GetPosition();
    SetBodyVelocity(v);
}
