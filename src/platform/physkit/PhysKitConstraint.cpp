// physkit::Constraint over the library's point-to-point constraint.
#include "platform/physkit/PhysKitLocal.h"

namespace physkit {

// Builds a ball-and-socket joint and keeps the library's joint in step with the enabled, broken
// and threshold settings held here. The native joint acts only while enabled and not broken, so
// SetEnabled and Repair both respect the two flags. Creation takes a reference to each body, which
// the destructor gives back.
Constraint* Constraint::CreateBallAndSocket(Body* a, Body* b, const Vector4& pivot) {
    if (!a || !b || a == b) {
        return nullptr;
    }
    Constraint* constraint = new Constraint();
    a->AddReference();
    b->AddReference();
    constraint->m_bodyA = a;
    constraint->m_bodyB = b;
    constraint->m_native = new Native();
    btRigidBody* nativeA = a->GetNative()->body;
    btRigidBody* nativeB = b->GetNative()->body;
    const btVector3 point = ToBt(pivot);
    // The library wants the pivot in each body's own space: with body A unrotated at (2, 0, 0), a
    // pivot at (5, 0, 0) becomes (3, 0, 0).
    constraint->m_native->constraint =
        new btPoint2PointConstraint(*nativeA, *nativeB, nativeA->getWorldTransform().inverse()(point),
                                    nativeB->getWorldTransform().inverse()(point));
    return constraint;
}

Constraint::~Constraint() {
    if (m_motor) {
        m_motor->RemoveReference();
    }
    // The native joint refers to both rigid bodies, so it goes before their references are
    // released.
    delete m_native->constraint;
    delete m_native;
    m_bodyA->RemoveReference();
    m_bodyB->RemoveReference();
}

void Constraint::SetEnabled(bool enabled) {
    m_enabled = enabled;
    m_native->constraint->setEnabled(enabled && !m_broken);
}

void Constraint::SetBreakingThreshold(float impulse) {
    m_breakingThreshold = impulse;
    m_native->constraint->setBreakingImpulseThreshold(impulse > 0.0f ? impulse : SIMD_INFINITY);
}

void Constraint::Repair() {
    if (!m_broken) {
        return;
    }
    // Cleared before the listeners run, so they already see the joint as whole.
    m_broken = false;
    m_native->constraint->setEnabled(m_enabled);
    if (m_world) {
        for (WorldListener* listener : m_world->m_listeners) {
            listener->OnConstraintRepaired(this);
        }
    }
}

}  // namespace physkit
