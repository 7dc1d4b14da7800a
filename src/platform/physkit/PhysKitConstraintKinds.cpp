// physkit::Constraint's hinge and ragdoll kinds over the library's hinge and cone-twist constraints.
#include <cmath>

#include "platform/physkit/PhysKitLocal.h"

namespace physkit {
namespace PhysKitConstraintKindsLocal {

Constraint* Attach(Constraint* constraint, Body* a, Body* b, btTypedConstraint* native) {
    a->AddReference();
    b->AddReference();
    constraint->GetNative()->constraint = native;
    return constraint;
}

// The library's hinge turns about its frames' Z axis; ours turn about X, as the packfile records say. Turning
// each frame by a quarter about its Y axis puts our X where the library looks for its Z.
btTransform HingeFrame(const Transform& frame) {
    const float s = std::sqrt(0.5f);
    return ToBt(frame) * btTransform(btQuaternion(0.0f, s, 0.0f, s));
}

}  // namespace PhysKitConstraintKindsLocal

Constraint* Constraint::CreateLimitedHinge(Body* a, Body* b, const Transform& frameInA, const Transform& frameInB,
                                           float minAngle, float maxAngle) {
    if (!a || !b || a == b) {
        return nullptr;
    }
    Constraint* constraint = new Constraint();
    constraint->m_bodyA = a;
    constraint->m_bodyB = b;
    constraint->m_native = new Native();
    btHingeConstraint* hinge = new btHingeConstraint(*a->GetNative()->body, *b->GetNative()->body,
                                                     PhysKitConstraintKindsLocal::HingeFrame(frameInA),
                                                     PhysKitConstraintKindsLocal::HingeFrame(frameInB));
    hinge->setLimit(minAngle, maxAngle);
    return PhysKitConstraintKindsLocal::Attach(constraint, a, b, hinge);
}

Constraint* Constraint::CreateRagdollCone(Body* a, Body* b, const Transform& frameInA, const Transform& frameInB,
                                          float coneAngle, float twistAngle) {
    if (!a || !b || a == b) {
        return nullptr;
    }
    Constraint* constraint = new Constraint();
    constraint->m_bodyA = a;
    constraint->m_bodyB = b;
    constraint->m_native = new Native();
    btConeTwistConstraint* cone =
        new btConeTwistConstraint(*a->GetNative()->body, *b->GetNative()->body, ToBt(frameInA), ToBt(frameInB));
    cone->setLimit(coneAngle, coneAngle, twistAngle);
    return PhysKitConstraintKindsLocal::Attach(constraint, a, b, cone);
}

}  // namespace physkit
