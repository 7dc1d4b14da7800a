// physkit::Constraint over the library's point-to-point constraint.
#include "platform/physkit/PhysKitLocal.h"

namespace physkit {

Constraint* Constraint::CreateBallAndSocket(Body* a, Body* b, const Vector4& pivot) {
    if (!a || !b || a == b) {
        return nullptr;
    }
    Constraint* constraint = new Constraint();
    a->AddReference();
    b->AddReference();
    constraint->bodyA_ = a;
    constraint->bodyB_ = b;
    constraint->native_ = new Native();
    btRigidBody* nativeA = a->GetNative()->body;
    btRigidBody* nativeB = b->GetNative()->body;
    const btVector3 point = ToBt(pivot);
    constraint->native_->constraint =
        new btPoint2PointConstraint(*nativeA, *nativeB, nativeA->getWorldTransform().inverse()(point),
                                    nativeB->getWorldTransform().inverse()(point));
    return constraint;
}

Constraint::~Constraint() {
    if (motor_) {
        motor_->RemoveReference();
    }
    delete native_->constraint;
    delete native_;
    bodyA_->RemoveReference();
    bodyB_->RemoveReference();
}

void Constraint::SetEnabled(bool enabled) {
    enabled_ = enabled;
    native_->constraint->setEnabled(enabled && !broken_);
}

void Constraint::SetBreakingThreshold(float impulse) {
    breakingThreshold_ = impulse;
    native_->constraint->setBreakingImpulseThreshold(impulse > 0.0f ? impulse : SIMD_INFINITY);
}

void Constraint::Repair() {
    if (!broken_) {
        return;
    }
    broken_ = false;
    native_->constraint->setEnabled(enabled_);
    if (world_) {
        for (WorldListener* listener : world_->listeners_) {
            listener->OnConstraintRepaired(this);
        }
    }
}

}  // namespace physkit
