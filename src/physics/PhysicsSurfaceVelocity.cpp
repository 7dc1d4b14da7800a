// CPhysicsSurfaceVelocity: the conveyor of a body and the platform bookkeeping of characters on it.
#include "physics/PhysicsSurfaceVelocity.h"

#include "physics/PhysicsCharacter.h"

namespace PhysicsSurfaceVelocityLocal {

// The character behind the other body of a contact, or null.
CPhysicsCharacter* CharacterOf(physkit::Body* other) {
    // Bit 4 of the type marks a character and must be tested before the downcast, as other bodies
    // carry user data too. A type of 6 passes, a type of 2 gives null.
    CPhysicsUserData* data = other ? static_cast<CPhysicsUserData*>(other->GetUserData()) : nullptr;
    return (data && (data->type & 4)) ? static_cast<CPhysicsCharacter*>(data) : nullptr;
}

}  // namespace PhysicsSurfaceVelocityLocal

CPhysicsSurfaceVelocity::CPhysicsSurfaceVelocity(const Vec3& velocity, physkit::Body* body)
    : m_body(body), m_velocity(velocity) {
    // This reference keeps the body alive until the destructor drops it, so m_body needs no null
    // test in between.
    m_body->AddReference();
    m_body->SetSurfaceVelocity(physkit::Vector4{velocity.x, velocity.y, velocity.z, 0.0f});
    m_body->SetSurfaceVelocityEnabled(true);
    m_body->SetContactListener(this);
    m_body->Activate();
}

CPhysicsSurfaceVelocity::~CPhysicsSurfaceVelocity() {
    // Another listener may have taken the slot since, and clearing it blindly would cut that one
    // off.
    if (m_body->GetContactListener() == this) {
        m_body->SetContactListener(nullptr);
    }
    // Must come before RemoveReference, which may free the body.
    m_body->SetSurfaceVelocityEnabled(false);
    m_body->RemoveReference();
}

void CPhysicsSurfaceVelocity::SetVelocity(const Vec3& velocity) {
    // An exact comparison: an unchanged velocity makes no kit call.
    if (velocity.x == m_velocity.x && velocity.y == m_velocity.y && velocity.z == m_velocity.z) {
        return;
    }
    m_velocity = velocity;
    m_body->SetSurfaceVelocity(physkit::Vector4{velocity.x, velocity.y, velocity.z, 0.0f});
}

void CPhysicsSurfaceVelocity::SetEnabled(bool enabled) {
    // Kept here as well as in the body, because OnBodyContactProcess passes it on to the
    // characters.
    m_enabled = enabled;
    m_body->SetSurfaceVelocityEnabled(enabled);
}

void CPhysicsSurfaceVelocity::OnBodyContactAdded(physkit::Body* self, physkit::Body* other) {
    (void)self;
    if (CPhysicsCharacter* character = PhysicsSurfaceVelocityLocal::CharacterOf(other)) {
        // A count, not a flag, since a character can touch two platforms at once: leaving one
        // takes it from 2 to 1, still on a platform.
        ++character->platformCount;
        character->platformVelocity = m_velocity;
    }
}

void CPhysicsSurfaceVelocity::OnBodyContactRemoved(physkit::Body* self, physkit::Body* other) {
    (void)self;
    if (CPhysicsCharacter* character = PhysicsSurfaceVelocityLocal::CharacterOf(other)) {
        --character->platformCount;
    }
}

void CPhysicsSurfaceVelocity::OnBodyContactProcess(physkit::Body* self, physkit::Body* other) {
    (void)self;
    if (CPhysicsCharacter* character = PhysicsSurfaceVelocityLocal::CharacterOf(other)) {
        // Written on each process callback, so a SetEnabled call reaches touching characters
        // without a list of them being kept.
        character->hasPlatformVelocity = m_enabled ? 1 : 0;
    }
}
