// physkit::Constraint's powered joints: limited hinges and ragdoll cones driven by a position motor.
#include <algorithm>
#include <cmath>

#include "platform/physkit/PhysKitLocal.h"

namespace physkit {
namespace PhysKitPoweredConstraintLocal {

// How the motor's settings become the library's motor gains.
struct MotorGains {
    // The velocity asked for an angle error e is tau x e per step, capped at proportional x |e| + constant.
    static float TargetVelocity(const PositionConstraintMotor& motor, float error, float fps) {
        const float wanted = motor.tau * error * fps;
        const float cap = motor.proportionalRecoveryVelocity * std::fabs(error) + motor.constantRecoveryVelocity;
        return std::clamp(wanted, -cap, cap);
    }
    // The largest impulse one step may apply.
    static float MaxImpulse(const PositionConstraintMotor& motor, float fps) {
        return fps > 0.0f ? motor.maxForce / fps : motor.maxForce;
    }
};

class PoweredHinge : public btHingeConstraint {
public:
    PoweredHinge(Constraint* owner, btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                 const btTransform& frameB)
        : btHingeConstraint(a, b, frameA, frameB), m_owner(owner) {}

    // The motor row is counted before this runs (its switch lives in SetMotorEnabled); here only the target
    // speed and the step's impulse change.
    void getInfo2(btConstraintInfo2* info) override {
        const PositionConstraintMotor* motor = m_owner->GetMotor();
        if (motor && getEnableAngularMotor() && info->fps > 0.0f) {
            const float dt = 1.0f / info->fps;
            setMotorTarget(ToBt(m_owner->GetMotorTarget()), dt);
            const float error = getMotorTargetVelocity() * dt;
            enableAngularMotor(true, MotorGains::TargetVelocity(*motor, error, info->fps),
                               MotorGains::MaxImpulse(*motor, info->fps));
        }
        btHingeConstraint::getInfo2(info);
    }

private:
    Constraint* m_owner;
};

class PoweredCone : public btConeTwistConstraint {
public:
    PoweredCone(btRigidBody& a, btRigidBody& b, const btTransform& frameA, const btTransform& frameB,
                const PositionConstraintMotor* motor)
        : btConeTwistConstraint(a, b, frameA, frameB), m_motor(motor) {}

    void getInfo2(btConstraintInfo2* info) override {
        if (info->fps > 0.0f) {
            setMaxMotorImpulse(MotorGains::MaxImpulse(*m_motor, info->fps));
        }
        btConeTwistConstraint::getInfo2(info);
    }

private:
    const PositionConstraintMotor* m_motor;
};

// The rotation of A's joint frame in B's joint frame, for a relative body rotation.
btQuaternion ConeSpaceTarget(const btConeTwistConstraint& cone, const btQuaternion& bodyAInB) {
    return cone.getBFrame().getRotation().inverse() * bodyAInB * cone.getAFrame().getRotation();
}

}  // namespace PhysKitPoweredConstraintLocal

Constraint* Constraint::CreatePowered(const Constraint& source, PositionConstraintMotor* motor, bool motorEnabled) {
    if (!motor) {
        return nullptr;
    }
    btTypedConstraint* from = source.m_native->constraint;
    btRigidBody* a = source.m_bodyA->GetNative()->body;
    btRigidBody* b = source.m_bodyB->GetNative()->body;
    btTypedConstraint* made = nullptr;
    Constraint* constraint = new Constraint();
    if (from->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
        const auto* hinge = static_cast<const btHingeConstraint*>(from);
        auto* powered =
            new PhysKitPoweredConstraintLocal::PoweredHinge(constraint, *a, *b, hinge->getAFrame(), hinge->getBFrame());
        powered->setLimit(hinge->getLowerLimit(), hinge->getUpperLimit(), hinge->getLimitSoftness(),
                          hinge->getLimitBiasFactor(), hinge->getLimitRelaxationFactor());
        made = powered;
    } else if (from->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        const auto* cone = static_cast<const btConeTwistConstraint*>(from);
        auto* powered =
            new PhysKitPoweredConstraintLocal::PoweredCone(*a, *b, cone->getAFrame(), cone->getBFrame(), motor);
        // The limits stay the joint's own: the motor's tau is how hard it drives, not how hard a limit holds.
        // A limit correcting at the motor's 0.8 a step flicks a light limb resting against it (a foot pressed
        // into its ankle's limit by the floor) at more than the body's sleeping speed, so a fallen ragdoll
        // never sleeps.
        powered->setLimit(cone->getSwingSpan1(), cone->getSwingSpan2(), cone->getTwistSpan(), cone->getLimitSoftness(),
                          cone->getBiasFactor(), cone->getRelaxationFactor());
        powered->setDamping(motor->damping);
        made = powered;
    } else {
        delete constraint;
        return nullptr;
    }
    source.m_bodyA->AddReference();
    source.m_bodyB->AddReference();
    constraint->m_bodyA = source.m_bodyA;
    constraint->m_bodyB = source.m_bodyB;
    constraint->m_native = new Native();
    constraint->m_native->constraint = made;
    motor->AddReference();
    constraint->m_motor = motor;
    constraint->SetBreakingThreshold(source.m_breakingThreshold);
    constraint->SetEnabled(source.m_enabled);
    constraint->SetMotorTarget(constraint->GetRelativeRotation());
    constraint->SetMotorEnabled(motorEnabled);
    return constraint;
}

void Constraint::SetMotorEnabled(bool enabled) {
    if (!m_motor) {
        return;
    }
    m_motorEnabled = enabled;
    btTypedConstraint* native = m_native->constraint;
    if (native->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
        static_cast<btHingeConstraint*>(native)->enableAngularMotor(enabled, 0.0f, m_motor->maxForce / 60.0f);
    } else if (native->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        static_cast<btConeTwistConstraint*>(native)->enableMotor(enabled);
    }
    m_bodyA->Activate();
    m_bodyB->Activate();
}

void Constraint::SetMotorTarget(const Quaternion& bodyAInB) {
    m_motorTarget = bodyAInB;
    btTypedConstraint* native = m_native->constraint;
    if (m_motor && native->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        auto* cone = static_cast<btConeTwistConstraint*>(native);
        btQuaternion target = PhysKitPoweredConstraintLocal::ConeSpaceTarget(*cone, ToBt(bodyAInB));
        target.normalize();
        cone->setMotorTargetInConstraintSpace(target);
    }
}

Quaternion Constraint::GetRelativeRotation() const {
    const btQuaternion a = m_bodyA->GetNative()->body->getWorldTransform().getRotation();
    const btQuaternion b = m_bodyB->GetNative()->body->getWorldTransform().getRotation();
    return FromBt(b.inverse() * a);
}

bool Constraint::IsWithinLimits(float tolerance) const {
    btTypedConstraint* native = m_native->constraint;
    if (native->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
        auto* hinge = static_cast<btHingeConstraint*>(native);
        const float angle = hinge->getHingeAngle();
        return angle >= hinge->getLowerLimit() - tolerance && angle <= hinge->getUpperLimit() + tolerance;
    }
    if (native->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        auto* cone = static_cast<btConeTwistConstraint*>(native);
        btQuaternion q = PhysKitPoweredConstraintLocal::ConeSpaceTarget(*cone, ToBt(GetRelativeRotation()));
        q.normalize();
        // Swing: the angle between the frames' X axes; twist: the rotation left about X.
        const btVector3 x = quatRotate(q, btVector3(1, 0, 0));
        const float swing = std::acos(std::clamp(float(x.x()), -1.0f, 1.0f));
        btQuaternion twist(q.x(), 0.0f, 0.0f, q.w());
        const float twistLength = twist.length();
        float twistAngle = 0.0f;
        if (twistLength > 1e-6f) {
            twist /= twistLength;
            twistAngle = 2.0f * std::atan2(std::fabs(float(twist.x())), std::fabs(float(twist.w())));
        }
        const float swingLimit = std::max(float(cone->getSwingSpan1()), float(cone->getSwingSpan2()));
        return swing <= swingLimit + tolerance && twistAngle <= float(cone->getTwistSpan()) + tolerance;
    }
    return true;
}

}  // namespace physkit
