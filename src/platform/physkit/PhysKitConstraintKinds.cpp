// physkit::Constraint's hinge and ragdoll kinds over the library's hinge and cone-twist constraints.
#include "platform/physkit/PhysKitLocal.h"

namespace physkit {
namespace PhysKitConstraintKindsLocal {

Constraint* Attach(Constraint* constraint, Body* a, Body* b, btTypedConstraint* native) {
    a->AddReference();
    b->AddReference();
    constraint->GetNative()->constraint = native;
    return constraint;
}

}  // namespace PhysKitConstraintKindsLocal

Constraint* Constraint::CreateLimitedHinge(Body* a, Body* b, const Transform& frameInA, const Transform& frameInB,
                                           float minAngle, float maxAngle) {
    if (!a || !b || a == b) {
        return nullptr;
    }
    Constraint* constraint = new Constraint();
    constraint->bodyA_ = a;
    constraint->bodyB_ = b;
    constraint->native_ = new Native();
    btHingeConstraint* hinge =
        new btHingeConstraint(*a->GetNative()->body, *b->GetNative()->body, ToBt(frameInA), ToBt(frameInB));
    hinge->setLimit(minAngle, maxAngle);
    return PhysKitConstraintKindsLocal::Attach(constraint, a, b, hinge);
}

Constraint* Constraint::CreateRagdollCone(Body* a, Body* b, const Transform& frameInA, const Transform& frameInB,
                                          float coneAngle, float twistAngle) {
    if (!a || !b || a == b) {
        return nullptr;
    }
    Constraint* constraint = new Constraint();
    constraint->bodyA_ = a;
    constraint->bodyB_ = b;
    constraint->native_ = new Native();
    btConeTwistConstraint* cone =
        new btConeTwistConstraint(*a->GetNative()->body, *b->GetNative()->body, ToBt(frameInA), ToBt(frameInB));
    cone->setLimit(coneAngle, coneAngle, twistAngle);
    return PhysKitConstraintKindsLocal::Attach(constraint, a, b, cone);
}

}  // namespace physkit
