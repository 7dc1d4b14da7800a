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
    // The cone's swing correction is taken out at this share per step.
    static float ConeBias(const PositionConstraintMotor& motor) { return std::clamp(motor.tau, 0.05f, 1.0f); }
};

class PoweredHinge : public btHingeConstraint {
public:
    PoweredHinge(Constraint* owner, btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                 const btTransform& frameB)
        : btHingeConstraint(a, b, frameA, frameB), owner_(owner) {}

    // The motor row is counted before this runs (its switch lives in SetMotorEnabled); here only the target
    // speed and the step's impulse change.
    void getInfo2(btConstraintInfo2* info) override {
        const PositionConstraintMotor* motor = owner_->GetMotor();
        if (motor && getEnableAngularMotor() && info->fps > 0.0f) {
            const float dt = 1.0f / info->fps;
            setMotorTarget(ToBt(owner_->GetMotorTarget()), dt);
            const float error = getMotorTargetVelocity() * dt;
            enableAngularMotor(true, MotorGains::TargetVelocity(*motor, error, info->fps),
                               MotorGains::MaxImpulse(*motor, info->fps));
        }
        btHingeConstraint::getInfo2(info);
    }

private:
    Constraint* owner_;
};

class PoweredCone : public btConeTwistConstraint {
public:
    PoweredCone(btRigidBody& a, btRigidBody& b, const btTransform& frameA, const btTransform& frameB,
                const PositionConstraintMotor* motor)
        : btConeTwistConstraint(a, b, frameA, frameB), motor_(motor) {}

    void getInfo2(btConstraintInfo2* info) override {
        if (info->fps > 0.0f) {
            setMaxMotorImpulse(MotorGains::MaxImpulse(*motor_, info->fps));
        }
        btConeTwistConstraint::getInfo2(info);
    }

private:
    const PositionConstraintMotor* motor_;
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
    btTypedConstraint* from = source.native_->constraint;
    btRigidBody* a = source.bodyA_->GetNative()->body;
    btRigidBody* b = source.bodyB_->GetNative()->body;
    btTypedConstraint* made = nullptr;
    Constraint* constraint = new Constraint();
    if (from->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
        const auto* hinge = static_cast<const btHingeConstraint*>(from);
        auto* powered =
            new PhysKitPoweredConstraintLocal::PoweredHinge(constraint, *a, *b, hinge->getAFrame(), hinge->getBFrame());
        powered->setLimit(hinge->getLowerLimit(), hinge->getUpperLimit());
        made = powered;
    } else if (from->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        const auto* cone = static_cast<const btConeTwistConstraint*>(from);
        auto* powered =
            new PhysKitPoweredConstraintLocal::PoweredCone(*a, *b, cone->getAFrame(), cone->getBFrame(), motor);
        powered->setLimit(cone->getSwingSpan1(), cone->getSwingSpan2(), cone->getTwistSpan(), 1.0f,
                          PhysKitPoweredConstraintLocal::MotorGains::ConeBias(*motor));
        powered->setDamping(motor->damping);
        made = powered;
    } else {
        delete constraint;
        return nullptr;
    }
    source.bodyA_->AddReference();
    source.bodyB_->AddReference();
    constraint->bodyA_ = source.bodyA_;
    constraint->bodyB_ = source.bodyB_;
    constraint->native_ = new Native();
    constraint->native_->constraint = made;
    motor->AddReference();
    constraint->motor_ = motor;
    constraint->SetBreakingThreshold(source.breakingThreshold_);
    constraint->SetEnabled(source.enabled_);
    constraint->SetMotorTarget(constraint->GetRelativeRotation());
    constraint->SetMotorEnabled(motorEnabled);
    return constraint;
}

void Constraint::SetMotorEnabled(bool enabled) {
    if (!motor_) {
        return;
    }
    motorEnabled_ = enabled;
    btTypedConstraint* native = native_->constraint;
    if (native->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
        static_cast<btHingeConstraint*>(native)->enableAngularMotor(enabled, 0.0f, motor_->maxForce / 60.0f);
    } else if (native->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        static_cast<btConeTwistConstraint*>(native)->enableMotor(enabled);
    }
    bodyA_->Activate();
    bodyB_->Activate();
}

void Constraint::SetMotorTarget(const Quaternion& bodyAInB) {
    motorTarget_ = bodyAInB;
    btTypedConstraint* native = native_->constraint;
    if (motor_ && native->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        auto* cone = static_cast<btConeTwistConstraint*>(native);
        btQuaternion target = PhysKitPoweredConstraintLocal::ConeSpaceTarget(*cone, ToBt(bodyAInB));
        target.normalize();
        cone->setMotorTargetInConstraintSpace(target);
    }
}

Quaternion Constraint::GetRelativeRotation() const {
    const btQuaternion a = bodyA_->GetNative()->body->getWorldTransform().getRotation();
    const btQuaternion b = bodyB_->GetNative()->body->getWorldTransform().getRotation();
    return FromBt(b.inverse() * a);
}

bool Constraint::IsWithinLimits(float tolerance) const {
    btTypedConstraint* native = native_->constraint;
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
