// The flyer's steering primitives, zone probes and motion model.
#include "ai/behaviours/FlyerSteering.h"

#include <algorithm>
#include <cmath>

#include "ai/AgentRotation.h"
#include "ai/FlyerMath.h"
#include "ai/FlyerZone.h"
#include "core/RandomGenerator.h"

namespace FlyerSteeringLocal {

// Places the corner clearance probes, and in ProbeBoundary puts each probe 30 degrees off the
// look-ahead.
constexpr float kProbeSpacing = 0.57735026f;  // tan(30 degrees)
constexpr float kCornerLength = 0.8660254f;
constexpr float kBoundaryPush = 0.3f;
constexpr float kSeparationPush = 0.65f;

float Random() { return float(CRandomGenerator::NextUnit()); }

// Moves value toward goal by at most step.
float MoveToward(float value, float goal, float step) {
    // The clamp at goal prevents overshoot in both directions; step must not be negative.
    if (goal > value) return std::min(value + step, goal);
    return std::max(value - step, goal);
}

}  // namespace FlyerSteeringLocal

// The zone is dropped with the sum, so it has to be set again after Clear and before the
// primitives that need it.
void FlyerSteeringSum::Clear() {
    direction = Vec3{0.0f, 0.0f, 0.0f};
    weight = 0.0f;
    zone = nullptr;
}

void FlyerSteeringSum::Add(const Vec3& v, float w) {
    const float total = weight + w;
    // A total of 0 has no mean (0 / 0).
    if (total == 0.0f) return;
    // The new total has to be stored first, because the mean moves by w's share of it. With x = 1
    // at weight 1, adding x = 0 at weight 3 gives 1 + (0 - 1) * 3/4 = 0.25.
    weight = total;
    direction = FlyerMath::Add(direction, FlyerMath::Scale(FlyerMath::Sub(v, direction), w / weight));
}

namespace FlyerSteering {

using namespace FlyerMath;

float StoppingRadius(const SFlyerState& flyer) {
    // The multiplier scales both speed and deceleration, so the radius grows linearly with it.
    // Multiplier 2, cruise speed 3 and acceleration 4 give 6 * 6 / 8 = 4.5, twice the distance
    // that constant braking needs.
    const float speed = flyer.speedMultiplier * flyer.cruiseSpeed;
    const float deceleration = flyer.acceleration * flyer.speedMultiplier;
    return deceleration > 0.0f ? speed * speed / deceleration : 0.0f;
}

void SteerSeek(SFlyerState& flyer, const Vec3& target, float speed) {
    const Vec3 d = Sub(target, flyer.position);
    const float distance = Length(d);
    // The contribution has length speed. Within 0.5 of the target a zero vector is still added at
    // weight 1, which damps the other contributions and keeps the division away from zero.
    flyer.steering.Add(distance < 0.5f ? Vec3{0.0f, 0.0f, 0.0f} : Scale(d, speed / distance));
}

bool SteerArrive(SFlyerState& flyer, const Vec3& target, float slowRadius) {
    const Vec3 d = Sub(target, flyer.position);
    const float distance = Length(d);
    if (distance <= 0.0f) {
        flyer.steering.Add(Vec3{0.0f, 0.0f, 0.0f});
        return true;
    }
    // The pull fades linearly from 1 at slowRadius toward 0.2 at the target, so the flyer does not
    // stall short of it. With slowRadius 10 and distance 5 it is 0.5 * 0.8 + 0.2 = 0.6.
    if (distance < slowRadius)
        flyer.steering.Add(Scale(d, (distance / slowRadius * 0.8f + 0.2f) / distance));
    else
        flyer.steering.Add(Scale(d, 1.0f / distance));
    return false;
}

void SteerKeepAltitude(SFlyerState& flyer, float height) {
    const float dz = height - flyer.position.z;
    const float off = std::fabs(dz);
    if (off <= 0.15f) return;
    // The vector stays one unit long and only its weight grows: 0 at 0.15 off, 0.4 from 4 off. The
    // factor is 1 / (4 - 0.15), so 2.075 off gives 0.2.
    const float weight = off > 4.0f ? 0.4f : (off - 0.15f) * 0.25974026f * 0.4f;
    flyer.steering.Add(Vec3{0.0f, 0.0f, Sign(dz)}, weight);
}

void SteerKeepMoving(SFlyerState& flyer, float speed) {
    const Vec3& control = flyer.control;
    const float c = control.x * control.x + control.y * control.y;
    if (c >= speed) {
        flyer.steering.Add(Vec3{control.x, control.y, 0.0f}, 0.2f);
    } else if (c < 1e-7f) {
        // Almost no horizontal control means no heading to keep, and dividing by its length would
        // blow up, so a random heading is drawn.
        const float t = kTwoPi * FlyerSteeringLocal::Random();
        flyer.steering.Add(Vec3{speed * std::sin(t), speed * std::cos(t), 0.0f}, 0.2f);
    } else {
        // Keeps the heading and sets the length to speed: control (0.3, 0.4) with speed 0.8 has c
        // = 0.25 and s = 1.6, giving (0.48, 0.64).
        const float s = speed / std::sqrt(c);
        flyer.steering.Add(Vec3{control.x * s, control.y * s, 0.0f}, 0.2f);
    }
}

void SteerFriendsSeparation(SFlyerState& flyer, float factor) {
    const CFlyerZone* zone = flyer.steering.zone;
    if (!zone) return;
    const float far = flyer.separationFar;
    const float near = flyer.separationNear;
    const SFlyerState* nearest = nullptr;
    // Starting at the squared far distance leaves out flyers at or beyond it, and comparing
    // squares needs only one root at the end.
    float best = far * far;
    for (const SFlyerState* other : zone->flyers) {
        if (other == &flyer) continue;
        const float d = LengthSquared(Sub(flyer.position, other->position));
        if (d < best) {
            best = d;
            nearest = other;
        }
    }
    if (!nearest) return;
    const float distance = std::sqrt(best);
    // Two flyers on one point have no direction apart.
    if (distance <= 0.0f) return;
    // Full weight up to near, then a linear fade to 0 at far: with 6 and 20, a distance of 13
    // halves it. Since distance is below far here, far exceeds near and the divisor is positive.
    if (distance > near) factor *= (far - distance) / (far - near);
    flyer.steering.Add(Scale(Sub(flyer.position, nearest->position), FlyerSteeringLocal::kSeparationPush / distance),
                       flyer.separationWeight * factor);
}

void SteerOrbit(SFlyerState& flyer, const Vec3& target, uint32_t& flags, float radius, float height, float orbitSpeed) {
    const Vec3& p = flyer.position;
    const float ex = target.x - p.x, ey = target.y - p.y;
    const float g = std::sqrt(ex * ex + ey * ey);
    Vec3 sum{0.0f, 0.0f, 0.0f};

    // Radial: toward the orbit's circle once more than 1.5 off it; nothing on the target's axis.
    const float l = std::fabs(g - radius);
    if (l >= 1.5f && g > 0.0f) {
        // The division by l makes the radial part's length equal to the ramp, 0 at 1.5 off the
        // circle and 1 from 6 off. At radius 10 and distance 13.75 it is 0.5 inward; inside the
        // circle s turns negative and pushes outward.
        const float k = (l < 6.0f ? (l - 1.5f) * 0.22222222f : 1.0f) / l;
        const float s = (1.0f - radius / g) * k;
        sum = Vec3{ex * s, ey * s, 0.0f};
    }

    // Vertical: toward the goal height, never below a unit over the zone's bottom.
    float goal = target.z + height;
    if (flyer.steering.zone) goal = std::max(flyer.steering.zone->boxMin.z + 1.0f, goal);
    const float dz = goal - p.z;
    const float off = std::fabs(dz);
    // The slope of 1/9 over the 4.5 units after the dead band reaches 0.5 at 6 off, so the two
    // branches meet without a jump.
    if (off >= 6.0f)
        sum.z += 0.5f * Sign(dz);
    else if (off >= 1.5f)
        sum.z += (off - 1.5f) * Sign(dz) * 0.11111111f;

    // Tangential: around the target in the settled sense.
    if (flags != 0 && g > 1.0f) {
        bool sense = (flags & 0x2u) != 0;
        if (flags & 0x4u) {
            // This is the velocity's component along the tangent (-ey, ex) times g, so the orbit
            // takes the sense the flyer already moves in. Exactly 0 is settled by a random bit.
            const float w = flyer.velocity.y * ex - flyer.velocity.x * ey;
            sense = w > 0.0f || (w == 0.0f && (CRandomGenerator::NextUInt32() & 1u) != 0);
        } else if (flags & 0x8u) {
            const Vec3& c = flyer.control;
            // The control vector projected on the current tangent. A control shorter than 0.05, or
            // one pointing against the orbit, reverses the sense.
            const float along = c.x * (sense ? -ey : ey) + c.y * (sense ? ex : -ex);
            if (LengthSquared(c) < 0.0025f || along < 0.0f) sense = !sense;
        }
        // Written back to the caller, so the sense persists and the one-shot requests do not run
        // again. Bit 0x1 survives, which keeps flags non-zero and the tangential part active even
        // when the sense bit is 0.
        flags = (flags & ~(0x2u | 0x4u | 0x8u)) | (sense ? 0x2u : 0u);
        const float s = orbitSpeed / g;
        sum.x += s * (sense ? -ey : ey);
        sum.y += s * (sense ? ex : -ex);
    }

    // Only sums longer than 1 are shortened; a small correction stays small but still counts with
    // weight 1.
    const float length = Length(sum);
    if (length > 1.0f) sum = Scale(sum, 1.0f / length);
    flyer.steering.Add(sum);
}

void SteerToZoneCentre(SFlyerState& flyer) {
    if (!flyer.steering.zone) return;
    const Vec3 d = Sub(flyer.steering.zone->centre, flyer.position);
    const float length = Length(d);
    flyer.steering.Add(length <= 1e-7f ? d : Scale(d, 1.0f / length));
}

void SteerKeepClearance(SFlyerState& flyer, float weight, float factor) {
    const float radius = StoppingRadius(flyer) * factor;
    if (!(radius > 0.0f)) return;
    Vec3 push{0.0f, 0.0f, 0.0f};
    if (!ProbeClearance(flyer.steering.zone, flyer.position, radius, push)) return;
    const float length = Length(push);
    if (length > 1.0f) push = Scale(push, 1.0f / length);
    // The push length scales the weight as well as the vector, so slight intrusions fade quickly:
    // a push of 0.5 with weight 2 is added as a 0.5 vector at weight 1.
    const float e = std::min(length, 1.0f);
    flyer.steering.Add(push, e * weight);
}

void SteerAvoidBoundaryAlongVelocity(SFlyerState& flyer) {
    const Vec3& v = flyer.velocity;
    if (std::fabs(v.x) <= 1e-7f && std::fabs(v.y) <= 1e-7f && std::fabs(v.z) <= 1e-7f) return;
    // The velocity itself serves as the look-ahead, so the test covers one second of flight.
    SteerAvoidZoneBoundary(flyer, v);
}

void SteerAvoidZoneBoundary(SFlyerState& flyer, const Vec3& lookAhead) {
    const CFlyerZone* zone = flyer.steering.zone;
    if (!zone) return;
    Vec3 exitPoint;
    // The four side probes run only when the straight look-ahead leaves the zone.
    if (zone->TraceInside(flyer.position, FlyerMath::Add(flyer.position, lookAhead), exitPoint)) return;
    Vec3 direction;
    float strength = 0.0f;
    if (!ProbeBoundary(zone, flyer.position, lookAhead, Length(lookAhead), direction, strength)) return;
    const float length = Length(direction);
    // If the pushes cancel the forward part, no direction is left to normalise and +x stands in.
    direction = length < 1e-7f ? Vec3{1.0f, 0.0f, 0.0f} : Scale(direction, 1.0f / length);
    flyer.steering.Add(Scale(direction, FlyerSteeringLocal::kBoundaryPush), strength * 0.5f);
}

void GetClearanceProbes(const Vec3& c, float r, SClearanceProbe (&out)[14]) {
    // The vertical probes reach only half as far as the horizontal ones, so the probed volume is
    // flat.
    const float half = r * 0.5f;
    out[0] = {Vec3{c.x, c.y, c.z + half}, half};
    out[1] = {Vec3{c.x, c.y, c.z - half}, half};
    out[2] = {Vec3{c.x, c.y + r, c.z}, r};
    out[3] = {Vec3{c.x, c.y - r, c.z}, r};
    out[4] = {Vec3{c.x + r, c.y, c.z}, r};
    out[5] = {Vec3{c.x - r, c.y, c.z}, r};
    const float i = FlyerSteeringLocal::kProbeSpacing * r;
    const float length = FlyerSteeringLocal::kCornerLength * r;
    uint32_t at = 6;
    for (const float sz : {1.0f, -1.0f})
        for (const float sx : {1.0f, -1.0f})
            for (const float sy : {1.0f, -1.0f})
                out[at++] = {Vec3{c.x + sx * i, c.y + sy * i, c.z + sz * i * 0.5f}, length};
}

bool ProbeClearance(const CFlyerZone* zone, const Vec3& c, float r, Vec3& push) {
    if (!zone || !(r > 0.0f)) return false;
    // This box encloses all 14 probe points; when the zone contains it, no traces are made.
    if (zone->ContainsBox(Vec3{c.x - r, c.y - r, c.z - r * 0.5f}, Vec3{c.x + r, c.y + r, c.z + r * 0.5f})) return false;
    SClearanceProbe probes[14];
    GetClearanceProbes(c, r, probes);
    const float i = FlyerSteeringLocal::kProbeSpacing * r;
    const bool cornersInside =
        zone->ContainsBox(Vec3{c.x - i * 0.5f, c.y - i * 0.5f, c.z - i}, Vec3{c.x + i * 0.5f, c.y + i * 0.5f, c.z + i});
    const uint32_t count = cornersInside ? 6 : 14;
    bool failed = false;
    for (uint32_t k = 0; k < count; ++k) {
        Vec3 exitPoint;
        if (zone->TraceInside(c, probes[k].point, exitPoint)) continue;
        failed = true;
        // Pushes accumulate into push without a reset, so the caller has to pass it in as zero.
        // The nearer the exit, the stronger the push: a probe of length 4 leaving at 1 adds 1 -
        // 1/4 = 0.75. Under 0.01 the direction is unreliable, so the unscaled vector to the zone's
        // centre is used.
        const Vec3 back = Sub(c, exitPoint);
        const float distance = Length(back);
        if (distance >= 0.01f)
            push = FlyerMath::Add(push, Scale(back, (1.0f - distance / probes[k].length) / distance));
        else
            push = FlyerMath::Add(push, Sub(zone->centre, c));
    }
    return failed;
}

bool ProbeBoundary(const CFlyerZone* zone, const Vec3& p, const Vec3& v, float length, Vec3& direction,
                   float& strength) {
    // The 30 degree spread holds only when length is the length of v, as SteerAvoidZoneBoundary
    // passes it.
    const float l = FlyerSteeringLocal::kProbeSpacing * length;
    const float flat = std::sqrt(v.x * v.x + v.y * v.y);
    strength = 0.0f;
    // Straight up or down there is no side to probe.
    if (!zone || !(flat > 0.0f) || !(l > 0.0f)) {
        direction = Vec3{0.0f, 0.0f, 0.0f};
        return false;
    }
    // Starts as a forward vector of length 1.73, from which each failed probe subtracts its offset
    // times 1 to 2. One side probe failing halfway subtracts 1.5, which turns the result about 41
    // degrees away from that side.
    direction = Scale(v, 1.0f / l);
    const Vec3 ahead = FlyerMath::Add(p, v);
    const Vec3 side{-v.y / flat, v.x / flat, 0.0f};
    // Perpendicular to both v and side, and upward because flat is positive.
    Vec3 up{-v.x * v.z / flat, -v.y * v.z / flat, flat};
    up = Scale(up, 1.0f / Length(up));
    const Vec3 offsets[4] = {side, Scale(side, -1.0f), up, Scale(up, -1.0f)};
    bool failed = false;
    for (const Vec3& offset : offsets) {
        const Vec3 probe = FlyerMath::Add(ahead, Scale(offset, l));
        Vec3 exitPoint;
        if (zone->TraceInside(p, probe, exitPoint)) continue;
        failed = true;
        // The share of the probe that lies beyond the exit point: near 1 when the boundary is
        // close, near 0 when only the tip is outside.
        const float k = 1.0f - Distance(p, exitPoint) / Distance(p, probe);
        strength = std::max(strength, k);
        direction = Sub(direction, Scale(offset, k + 1.0f));
    }
    return failed;
}

void UpdateVelocity(SFlyerState& flyer, float dt) {
    const float s = flyer.speedMultiplier;
    const Vec3 goal = Scale(flyer.control, flyer.cruiseSpeed * s);
    const Vec3 d = Sub(goal, flyer.velocity);
    const float m = flyer.acceleration * s * dt;
    const float length = LengthSquared(d);
    // Taking the goal when it lies within this frame's step prevents overshoot, and also covers a
    // zero difference, which the other branch would divide by.
    if (m * m >= length)
        flyer.velocity = goal;
    else
        flyer.velocity = FlyerMath::Add(flyer.velocity, Scale(d, m / std::sqrt(length)));
    // Overwritten on each call, so root motion has to be added afterwards.
    flyer.outputVelocity = flyer.velocity;
    // Unlocked, the flyer faces the wanted velocity, not the current one, so it starts turning
    // before its motion has caught up.
    const Vec3 facing = flyer.orientationLocked ? Sub(flyer.lockPoint, flyer.position) : goal;
    SteerOrientation(flyer, facing, dt);
}

void SteerOrientation(SFlyerState& flyer, const Vec3& f, float dt) {
    float yaw = flyer.yaw;
    if (std::fabs(f.x) > 1e-7f || std::fabs(f.y) > 1e-7f) {
        const float flat = std::sqrt(f.x * f.x + f.y * f.y);
        const float angle = std::acos(std::clamp(f.x / flat, -1.0f, 1.0f));
        // Yaw is 0 along +y and grows toward +x: (1, 0) gives pi/2, (0, -1) gives pi, and (-1, 0)
        // gives 3pi/2, wrapped to -pi/2. A vertical facing keeps the current yaw.
        yaw = f.y > 0.0f ? kPi * 0.5f - angle : kPi * 0.5f + angle;
        if (yaw > kPi) yaw -= kTwoPi;
    }
    float pitch = std::fabs(f.z) < 1e-7f ? 0.0f : -std::atan2(f.z, Length(f));
    TurnTowardsYaw(flyer, yaw, dt);
    // Has to follow TurnTowardsYaw, which updates turnRate. A full turn banks 40 degrees, with the
    // sign opposite to the turn.
    flyer.roll = flyer.turnRate * -0.6981317f;
    if (pitch == flyer.pitch) return;
    pitch = std::clamp(pitch, -flyer.maxPitch, flyer.maxPitch);
    const float h = pitch - flyer.pitch;
    // The wanted pitch drive grows with the square of the error, from 0.15 up to 1: an error of
    // 0.2 asks for 0.31. Errors under 0.01 ask for none, which avoids jitter.
    float m = std::fabs(h) < 0.01f ? 0.0f : std::min(4.0f * h * h + 0.15f, 1.0f) * Sign(h);
    const float limit = flyer.maneuverability * dt * 2.0f;
    m = std::clamp(m, flyer.pitchTurnState - limit, flyer.pitchTurnState + limit);
    flyer.pitchTurnState = m;
    float u = std::fabs(m) * flyer.speedMultiplier * flyer.acceleration * dt * 0.2617994f;
    // While the smoothed drive still has its old sign, the pitch keeps moving that way, away from
    // the goal, until the drive has swung round.
    if (Sign(m) != Sign(h)) u = -u;
    if (u > std::fabs(h))
        flyer.pitch = pitch;
    else
        flyer.pitch += Sign(h) * u;
}

void TurnTowardsYaw(SFlyerState& flyer, float targetYaw, float dt) {
    const float c = WrapAngle(targetYaw - flyer.yaw);
    // The factor is 2/pi, so the wanted turn rate is full from 90 degrees of error and half at 45.
    const float g = std::min(std::fabs(c) * 0.63661975f, 1.0f) * Sign(c);
    float f = flyer.turnRate;
    if (g != f) {
        const float h = g - f;
        float m = std::fabs(h) < 0.01f ? 0.0f : std::min(3.0f * h * h + 0.15f, 1.0f) * Sign(h);
        const float limit = flyer.maneuverability * dt * 4.0f;
        m = std::clamp(m, flyer.yawTurnState - limit, flyer.yawTurnState + limit);
        flyer.yawTurnState = m;
        const float step = 2.0f * std::fabs(m) * dt;
        // When the smoothed drive opposes the needed change, the rate runs on toward the drive's
        // own extreme; once they agree it approaches g and stops there.
        f = FlyerSteeringLocal::MoveToward(f, Sign(m) == Sign(h) ? g : Sign(m), step);
        flyer.turnRate = f;
    }
    // The 0.1 floor lets the yaw move even at turn rate 0, and the error term slows the last part
    // of the turn to 0.15 of the speed.
    const float step = (std::fabs(f) * 0.9f + 0.1f) * flyer.speedMultiplier * flyer.turningRate *
                       std::min(4.0f * c * c + 0.15f, 1.0f) * dt;
    if (step > std::fabs(c))
        flyer.yaw = targetYaw;
    else
        flyer.yaw = WrapAngle(flyer.yaw + step * Sign(f));
}

void ApplyOrientation(SFlyerState& flyer) {
    // Quaternions are (w, x, y, z) built from half angles. UpdateVelocity leaves rotation
    // untouched, so this has to run after yaw, pitch or roll change.
    const Vec4 roll{std::cos(flyer.roll * 0.5f), 0.0f, std::sin(flyer.roll * 0.5f), 0.0f};
    const Vec4 pitch{std::cos(flyer.pitch * 0.5f), std::sin(flyer.pitch * 0.5f), 0.0f, 0.0f};
    flyer.rotation = QuatMultiply(QuatMultiply(roll, pitch), YawQuat(flyer.yaw));
}

}  // namespace FlyerSteering
