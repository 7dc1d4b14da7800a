// The player's movement: controls, look-at, the per-frame body move, landings and turning floors.
#include "ai/behaviours/PlayerMoveBehavior.h"

#include <algorithm>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsHooks.h"
#include "ai/PlayerControls.h"
#include "console/CVarTable.h"
#include "entity/EntityBase.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"

namespace PlayerMoveBehaviorLocal {

// start x (1 - f) + end x f, the shorter way round the circle.
float BlendAngle(float start, float end, float f) {
    // Angles more than half a turn apart are blended across the wrap. From 3.0 to -3.0 at f 0.5,
    // the end becomes about 3.283 and the result is about pi, while a plain average would give 0,
    // the opposite direction.
    if (std::fabs(start - end) <= kPi) return start * (1.0f - f) + end * f;
    if (start < 0.0f) start += kTwoPi;
    if (end < 0.0f) end += kTwoPi;
    return WrapAngle(start * (1.0f - f) + end * f);
}

}  // namespace PlayerMoveBehaviorLocal

// A jump strength set before the body existed reaches it here, since SetJumpStrength only passes
// the value on to an existing body. The body keeps a pointer to bodyOwner, which is a member of
// this behaviour.
CPhysicsCharacter* CPlayerMoveBehavior::CreatePhysicsCharacter() {
    auto* character = new CPlayerPhysicsCharacter(mass, &bodyOwner);
    character->CreateCharacterBody(maxForce);
    character->jumpSpeed = jumpStrength;
    character->maxSpeed = movementSpeed;
    return character;
}

// Turns one frame of controls into view angles and a smoothed local velocity, and leaves
// localVelocity, groundVelocity and jumpRequested for Update, which steps the body with them.
bool CPlayerMoveBehavior::ApplyInput(const CPlayerControls& controls) {
    const float dt = GetPhysicsServices().gameDelta();
    pitchAccumulator = std::clamp(pitchAccumulator + controls.lookPitch, -kMaxPitch, kMaxPitch);
    yawAccumulator = WrapAngle(yawAccumulator + controls.lookYaw);
    thirdAccumulator += controls.lookThird;
    // The accumulators hold the negated angles. Code that sets the view from outside has to write
    // them with the same sign change, or the next input frame overwrites it.
    yaw = -yawAccumulator;
    aimPitch = -pitchAccumulator;
    if (lookAt.targetId != 0) {
        // The look-at replaces the angles just computed and is written back to the accumulators,
        // so the controls carry on from the same view when it ends.
        BlendLookAt(dt);
        yawAccumulator = -yaw;
        pitchAccumulator = -aimPitch;
    }
    if (agent) agent->rotation = YawQuat(yaw);

    const bool onGround = body && body->IsOnGround();

    Vec2 desired{controls.movement.x, -controls.movement.z};
    const float desiredSq = desired.x * desired.x + desired.y * desired.y;
    // Only input longer than 1 is shortened: (1, 1) becomes about (0.707, 0.707), so diagonals are
    // not faster, while a half-pressed stick still walks slowly.
    if (desiredSq > 1.0f) {
        const float length = std::sqrt(desiredSq);
        desired = Vec2{desired.x / length, desired.y / length};
    }
    // The ratio scales the sideways part too, so a backward diagonal keeps its direction.
    if (desired.y < 0.0f) {
        const float ratio = g_player_backward_ratio.GetFloat();
        desired = Vec2{desired.x * ratio, desired.y * ratio};
    }
    float step = accelerationMultiplier * dt * g_player_acceleration.GetFloat();
    const float currentSq = localVelocity.x * localVelocity.x + localVelocity.y * localVelocity.y;
    if (currentSq > desired.x * desired.x + desired.y * desired.y) step *= 0.5f;  // slowing down takes twice as long
    const Vec2 diff{desired.x - localVelocity.x, desired.y - localVelocity.y};
    const float diffSq = diff.x * diff.x + diff.y * diff.y;
    if (diffSq > 1e-4f) {
        // The velocity moves toward the wanted one by at most step. From (0, 0) to (0, 1) with
        // step 0.1 it becomes (0, 0.1); the cap at 1 prevents overshoot, and a gap of 0.01 or less
        // is closed at once.
        const float k = std::min(1.0f, step / std::sqrt(diffSq));
        localVelocity = Vec2{localVelocity.x + diff.x * k, localVelocity.y + diff.y * k};
    } else {
        localVelocity = desired;
    }
    // Not updated in the air, so it keeps the last velocity on the ground while localVelocity goes
    // on following the controls.
    if (onGround) groundVelocity = localVelocity;
    controlState = Vec3{localVelocity.x, localVelocity.y, 0.0f};
    jumpRequested = false;

    // Holding the key gives one jump: the latch set here is cleared only in a frame on the ground
    // with the key up.
    if (!jumpLatch && controls.jump && onGround) {
        jumpLatch = true;
        jumpRequested = true;
        airborne = 1;
        // The script may change the agent's behaviour; this one then stays alive until the frame ends.
        if (g_pfnUserJump) g_pfnUserJump();
        if (landingTime > GetPhysicsServices().gameTime()) {
            groundVelocity = Vec2{groundVelocity.x * 1.15f, groundVelocity.y * 1.15f};
            const float length = std::sqrt(groundVelocity.x * groundVelocity.x + groundVelocity.y * groundVelocity.y);
            if (length > 1.5f)
                groundVelocity = Vec2{groundVelocity.x * 1.5f / length, groundVelocity.y * 1.5f / length};
        } else {
            groundVelocity = localVelocity;
        }
    } else if (!controls.jump && onGround) {
        jumpLatch = false;
    }
    return true;
}

void CPlayerMoveBehavior::BlendLookAt(float dt) {
    using namespace PlayerMoveBehaviorLocal;
    // The factor advances before the target is looked up, so blend time also passes while the
    // target cannot be found; the view then keeps the angles from the controls.
    lookAt.blendFactor = std::clamp(lookAt.blendFactor + lookAt.blendRate * dt, 0.0f, 1.0f);
    Vec3 target;
    CEntityBase* targetEntity = CEntityBase::Find(lookAt.targetId);
    if (!agent || !targetEntity || !targetEntity->GetAttachmentWorldPosition(lookAt.attachment, target)) return;
    const float dx = target.x - agent->position.x;
    const float dy = target.y - agent->position.y;
    const float dz = target.z - agent->position.z;
    // Yaw 0 faces +y and grows toward +x: a target straight along +x gives pi/2. A target above
    // the agent gives a negative pitch.
    const float targetYaw = WrapAngle(kPi * 0.5f - std::atan2(dy, dx));
    const float targetPitch = WrapAngle(-std::atan2(dz, std::sqrt(dx * dx + dy * dy)));
    const float f = lookAt.blendFactor;
    // At full blend the angles are recomputed on each call, so the view follows a moving target.
    if (f >= 1.0f) {
        yaw = targetYaw;
        aimPitch = targetPitch;
    } else if (f <= 0.0f) {
        yaw = lookAt.startYaw;
        aimPitch = lookAt.startPitch;
        // Fully blended out, the view is back at its start angles, and clearing the id stops
        // ApplyInput from calling this again.
        lookAt.targetId = 0;
    } else {
        yaw = BlendAngle(lookAt.startYaw, targetYaw, f);
        aimPitch = BlendAngle(lookAt.startPitch, targetPitch, f);
    }
}

// A blend time of 2 gives a rate of 0.5 per second, and a negative time counts by its size. Zero
// puts the view on the target at the next input frame.
void CPlayerMoveBehavior::LookAt(int32_t entityId, const char* attachment, float blendTime) {
    lookAt.targetId = entityId;
    lookAt.attachment = String(attachment ? attachment : "");
    if (blendTime == 0.0f) {
        lookAt.blendRate = 0.0f;
        lookAt.blendFactor = 1.0f;
    } else {
        lookAt.blendFactor = 0.0f;
        lookAt.blendRate = 1.0f / std::fabs(blendTime);
    }
    // Wrapped so that BlendAngle, which corrects by one full turn at most, finds the shorter way.
    lookAt.startYaw = WrapAngle(yaw);
    lookAt.startPitch = WrapAngle(aimPitch);
}

// A negative time drops the look-at at once and leaves the view where it is. A positive one runs
// the factor down from its present value: with time 2, a half-finished blend needs 1 second to
// return.
void CPlayerMoveBehavior::StopLookAt(float blendTime) {
    if (blendTime == 0.0f) {
        // The next blend restores the start angles and ends the look-at.
        lookAt.blendRate = 0.0f;
        lookAt.blendFactor = 0.0f;
    } else if (blendTime < 0.0f) {
        lookAt.targetId = 0;
    } else {
        lookAt.blendRate = -1.0f / blendTime;
    }
}

void CPlayerMoveBehavior::OnOrientationChanged() {
    if (!agent) return;
    const Vec4& q = agent->rotation;
    const float s = 2.0f * (q[0] * q[1] - q[2] * q[3]);
    float pitch = 0.0f;
    float newYaw = 0.0f;
    // Rounding can push s past 1, where asin has no result. Looking straight up or down, yaw and
    // roll cannot be told apart, so the yaw is set to 0.
    if (s >= 1.0f) {
        pitch = 1.5707964f;
    } else if (s <= -1.0f) {
        pitch = -1.5707964f;
    } else {
        pitch = std::asin(s);
        newYaw = YawOfQuat(q);
    }
    pitchAccumulator = -pitch;
    yawAccumulator = -newYaw;
}

void CPlayerMoveBehavior::SetJumpStrength(float strength) {
    if (strength == jumpStrength) return;
    jumpStrength = strength;
    if (body) PlayerBody()->jumpSpeed = strength;
}

void CPlayerMoveBehavior::SetGravityMultiplier(float multiplier) {
    if (body) PlayerBody()->gravityScale = multiplier;
}

// The pitch is not clamped here; the next ApplyInput limits it to kMaxPitch.
void CPlayerMoveBehavior::SetAimPitch(float pitch) {
    pitchAccumulator = -pitch;
    aimPitch = pitch;
}

Vec3 CPlayerMoveBehavior::LocalToWorldVelocity() const {
    const Vec4 rotation = agent ? agent->rotation : YawQuat(0.0f);
    const Vec3 v = RotateToWorld(rotation, Vec3{localVelocity.x, localVelocity.y, 0.0f});
    return Vec3{v.x * movementSpeed, v.y * movementSpeed, v.z * movementSpeed};
}

Vec3 CPlayerMoveBehavior::GetLandingVelocity() {
    // A body that is still rising is not treated as landing.
    if (body && PlayerBody()->verticalVelocity < 0.1f) {
        const float vx = body->velocity.x, vy = body->velocity.y;
        if (std::fabs(vx) > 0.001f || std::fabs(vy) > 0.001f) {
            const float c = std::cos(yaw), s = std::sin(yaw);
            // Turns the world velocity into the player's axes, the inverse of the yaw rotation: at
            // yaw pi/2 a velocity along +x comes out as pure forward.
            const float lx = vx * c - vy * s;
            const float ly = vy * c + vx * s;
            const float speed = std::sqrt(vx * vx + vy * vy);
            if (movementSpeed == 0.0f) {
                // No speed of its own: nothing to walk on with and nothing to carry.
                localVelocity = Vec2{0.0f, 0.0f};
            } else if (const float e = speed / movementSpeed; e > 1.001f) {
                // Landing at 6 with a movement speed of 4 gives a local velocity of length 1,
                // worth 4, and k is 1/3, so the impulse carries the other 2.
                localVelocity = Vec2{lx / speed, ly / speed};
                const float k = (e - 1.0f) * movementSpeed / speed;
                PlayerBody()->SetImpulse(vx * k, vy * k);
            } else {
                // A slower landing walks on at the same speed: 3 with a movement speed of 4 gives
                // a length of 0.75.
                localVelocity = Vec2{lx / movementSpeed, ly / movementSpeed};
            }
            airborne = 0;
            landingTime = GetPhysicsServices().gameTime();
        }
    }
    return LocalToWorldVelocity();
}

void CPlayerMoveBehavior::Update() {
    UpdateVisibilityScan();
    if (!body || !agent) return;
    CPlayerPhysicsCharacter* character = PlayerBody();
    Vec3 move;
    Vec3 jumpVelocity{0.0f, 0.0f, 0.0f};
    if (g_player_jumping_control_direction.GetInt() != 0) {
        move = LocalToWorldVelocity();
        jumpVelocity = RotateToWorld(agent->rotation, Vec3{groundVelocity.x, groundVelocity.y, 0.0f});
    } else if (airborne && character->IsOnGround() && !jumpRequested) {
        move = GetLandingVelocity();
    } else {
        move = LocalToWorldVelocity();
    }
    character->Step(Vec2{move.x, move.y}, move.z, jumpVelocity, jumpRequested);

    // A turning floor turns the player with it.
    const Vec3 spin = character->groundAngularVelocity;
    if (spin.x != 0.0f || spin.y != 0.0f || spin.z != 0.0f) {
        const float length = std::sqrt(spin.x * spin.x + spin.y * spin.y + spin.z * spin.z);
        const float stepLength = g_pPhysicsWorld ? g_pPhysicsWorld->stepLength : 0.0f;
        // Half the angle turned in one physics step, negated: a spin of 2 about z over 0.02 s
        // gives -0.02, a turn of 0.04 radians. Without a physics world it is 0 and the rotation
        // stays unchanged.
        const float h = -0.5f * length * stepLength;
        const float sh = std::sin(h) / length;
        Vec4 turn;
        turn[0] = std::cos(h);
        turn[1] = spin.x * sh;
        turn[2] = spin.y * sh;
        turn[3] = spin.z * sh;
        agent->rotation = QuatMultiply(agent->rotation, turn);
        // ApplyInput rebuilds the rotation from this accumulator, so without the update the
        // floor's turn would be lost on the next input frame.
        yawAccumulator = -YawOfQuat(agent->rotation);
    }
}
