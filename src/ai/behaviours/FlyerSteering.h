// The flyer's steering: the per-frame weighted sum, the steering primitives, the zone probes and the motion model
// that turns the control vector into velocity, yaw, pitch, roll and a rotation.
#pragma once

#include <cstdint>

#include "core/Vec.h"

class CFlyerZone;

// The frame's steering accumulator: a weighted mean of the contributions added so far.
struct FlyerSteeringSum {
    Vec3 direction = {0.0f, 0.0f, 0.0f};
    float weight = 0.0f;
    // The zone the flyer's update found for this frame (may be null).
    CFlyerZone* zone = nullptr;

    void Clear();
    // weight += w, direction moves toward v by w / weight: a zero vector of weight 1 pulls the mean toward zero.
    // A contribution that leaves the total weight at 0 changes nothing.
    void Add(const Vec3& v, float w = 1.0f);
};

// What the steering reads and writes of one flyer. The flyer behaviour holds it: position is the agent's
// position for the frame, cruise speed and acceleration the two values of SetMovementSpeed. Angles in radians,
// times in seconds.
struct SFlyerState {
    Vec3 position = {0.0f, 0.0f, 0.0f};
    Vec3 control = {0.0f, 0.0f, 0.0f};
    Vec3 velocity = {0.0f, 0.0f, 0.0f};
    // Handed to the physics character: the velocity plus root motion.
    Vec3 outputVelocity = {0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    // The signed turn fraction, -1..1.
    float turnRate = 0.0f;
    // Smoothed yaw and pitch accelerations.
    float yawTurnState = 0.0f;
    float pitchTurnState = 0.0f;
    // Yaw speed at full turn.
    float turningRate = 3.1415927f;
    float speedMultiplier = 1.0f;
    float maxPitch = 0.7853982f;
    // How fast the turn and pitch rates may change.
    float maneuverability = 1.0f;
    float cruiseSpeed = 1.0f;
    float acceleration = 1.0f;
    float separationWeight = 1.0f;
    float separationNear = 6.0f;
    float separationFar = 20.0f;
    bool orientationLocked = false;
    Vec3 lockPoint = {0.0f, 0.0f, 0.0f};
    // (w, x, y, z), written by ApplyOrientation.
    Vec4 rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    FlyerSteeringSum steering;
    // This flyer's index in its zone's flyer list; -1 in none.
    int16_t zoneSlot = -1;
};

// The primitives add to the flyer's steering sum; those that test zones use the sum's zone and do nothing
// without one. Random choices draw from CRandomGenerator.
namespace FlyerSteering {

// The radius in which the flyer can stop, (s v)^2 / (a s); 0 without speed or acceleration.
float StoppingRadius(const SFlyerState& flyer);
void SteerSeek(SFlyerState& flyer, const Vec3& target, float speed);
// True when the flyer stands on the target.
bool SteerArrive(SFlyerState& flyer, const Vec3& target, float slowRadius);
void SteerKeepAltitude(SFlyerState& flyer, float height);
void SteerKeepMoving(SFlyerState& flyer, float speed);
// Away from the nearest other flyer of the zone within the far distance; coincident flyers add nothing.
void SteerFriendsSeparation(SFlyerState& flyer, float factor);
// Orbit flags: 0x1 orbiting, 0x2 the sense, 0x4 settle the sense from the velocity, 0x8 check the sense against
// the control vector; 0x4 and 0x8 are used up.
void SteerOrbit(SFlyerState& flyer, const Vec3& target, uint32_t& flags, float radius, float height, float orbitSpeed);
void SteerToZoneCentre(SFlyerState& flyer);
// Probes around the flyer at the radius its speed and acceleration give (scaled by factor); no radius, no probe.
void SteerKeepClearance(SFlyerState& flyer, float weight, float factor);
void SteerAvoidBoundaryAlongVelocity(SFlyerState& flyer);
void SteerAvoidZoneBoundary(SFlyerState& flyer, const Vec3& lookAhead);

// The clearance probes in the order they are tested: six axis points (up, down, +y, -y, +x, -x) and then eight
// corners, the upper four first. `count` 6 leaves the corners out.
struct SClearanceProbe {
    Vec3 point;
    float length;
};
void GetClearanceProbes(const Vec3& centre, float radius, SClearanceProbe (&out)[14]);
// Whether any probe leaves the zone; each failed probe pushes back from its exit point.
bool ProbeClearance(const CFlyerZone* zone, const Vec3& centre, float radius, Vec3& push);
// Four probes around the end of the look-ahead (sideways both ways, then up and down); whether any left the
// zone, with the direction away from the failed ones and the strongest failure (0..1).
bool ProbeBoundary(const CFlyerZone* zone, const Vec3& position, const Vec3& lookAhead, float length, Vec3& direction,
                   float& strength);

// The velocity approaches control x cruise speed within the acceleration, then the orientation follows it (or
// the lock point while locked).
void UpdateVelocity(SFlyerState& flyer, float dt);
void SteerOrientation(SFlyerState& flyer, const Vec3& facing, float dt);
void TurnTowardsYaw(SFlyerState& flyer, float targetYaw, float dt);
// rotation = roll about y x pitch about x x yaw about z.
void ApplyOrientation(SFlyerState& flyer);

}  // namespace FlyerSteering
