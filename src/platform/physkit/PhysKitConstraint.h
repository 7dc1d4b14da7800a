// physkit::Constraint: ball-and-socket, limited-hinge and ragdoll-cone joints between two bodies that may break.
#pragma once

// A constraint holds its two bodies (one reference each) and joins them at a world pivot given when it is
// made. With a breaking threshold it breaks when the solver needs a larger impulse than that to hold it; a
// broken constraint stops acting until repaired. The world tells its listeners when constraints are added,
// removed, broken or repaired; a body leaving the world takes its constraints out first.

#include "platform/physkit/PhysKit.h"

namespace physkit {

class Body;
class World;

// The settings of a position motor that drives a powered joint towards its target; shared by the joints it
// powers (one reference each).
class PositionConstraintMotor : public ReferencedObject {
public:
    float maxForce = 1000.0f;  // per step the motor may apply at most maxForce x dt
    float tau = 0.8f;          // the share of the angle error taken out per step
    float damping = 1.0f;
    float proportionalRecoveryVelocity = 2.0f;  // the recovery speed per radian of error
    float constantRecoveryVelocity = 1.0f;      // added to it, radians per second
};

class Constraint : public ReferencedObject {
public:
    struct Native;

    // A joint of a and b at the world point; null without two distinct bodies.
    static Constraint* CreateBallAndSocket(Body* a, Body* b, const Vector4& pivot);
    // A hinge about the X axis of the joint frames (each in its body's space), limited to [minAngle, maxAngle]
    // (radians, turning right-handed about X).
    static Constraint* CreateLimitedHinge(Body* a, Body* b, const Transform& frameInA, const Transform& frameInB,
                                          float minAngle, float maxAngle);
    // A ragdoll joint: the frames' X axes stay within a cone of coneAngle and twist by at most twistAngle.
    static Constraint* CreateRagdollCone(Body* a, Body* b, const Transform& frameInA, const Transform& frameInB,
                                         float coneAngle, float twistAngle);

    Body* GetBodyA() const { return m_bodyA; }
    Body* GetBodyB() const { return m_bodyB; }
    World* GetWorld() const { return m_world; }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // The impulse above which it breaks; 0 never breaks.
    void SetBreakingThreshold(float impulse);
    float GetBreakingThreshold() const { return m_breakingThreshold; }
    bool IsBroken() const { return m_broken; }
    void Repair();

    // A powered copy of a limited hinge or ragdoll cone (same bodies, frames, limits and threshold) whose motor
    // drives the joint towards a target; null for other kinds. The copy takes a reference to the motor.
    static Constraint* CreatePowered(const Constraint& source, PositionConstraintMotor* motor, bool motorEnabled);
    PositionConstraintMotor* GetMotor() const { return m_motor; }
    bool IsMotorEnabled() const { return m_motorEnabled; }
    // Without a motor nothing changes.
    void SetMotorEnabled(bool enabled);
    // The target: body A's rotation relative to body B's (B's space); identity until set.
    void SetMotorTarget(const Quaternion& bodyAInB);
    const Quaternion& GetMotorTarget() const { return m_motorTarget; }
    // Body A's rotation relative to body B's now.
    Quaternion GetRelativeRotation() const;
    // Whether the joint's current angles are within its limits (a small tolerance allowed); always true for
    // ball-and-socket joints.
    bool IsWithinLimits(float tolerance) const;

    Native* GetNative() const { return m_native; }

private:
    friend class World;
    friend struct WorldEvents;
    Constraint() = default;
    ~Constraint() override;

    Body* m_bodyA = nullptr;
    Body* m_bodyB = nullptr;
    World* m_world = nullptr;
    void* m_userData = nullptr;
    bool m_enabled = true;
    bool m_broken = false;
    float m_breakingThreshold = 0.0f;
    PositionConstraintMotor* m_motor = nullptr;
    bool m_motorEnabled = false;
    Quaternion m_motorTarget;
    Native* m_native = nullptr;
};

}  // namespace physkit
