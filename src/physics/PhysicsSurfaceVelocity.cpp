// CPhysicsSurfaceVelocity: the conveyor of a body and the platform bookkeeping of characters on it.
#include "physics/PhysicsSurfaceVelocity.h"

#include "physics/PhysicsCharacter.h"

namespace PhysicsSurfaceVelocityLocal {

// The character behind the other body of a contact, or null.
CPhysicsCharacter* CharacterOf(physkit::Body* other) {
    CPhysicsUserData* data = other ? static_cast<CPhysicsUserData*>(other->GetUserData()) : nullptr;
    return (data && (data->type & 4)) ? static_cast<CPhysicsCharacter*>(data) : nullptr;
}

}  // namespace PhysicsSurfaceVelocityLocal

CPhysicsSurfaceVelocity::CPhysicsSurfaceVelocity(const Vec3& velocity, physkit::Body* body)
    : body_(body), velocity_(velocity) {
    body_->AddReference();
    body_->SetSurfaceVelocity(physkit::Vector4{velocity.x, velocity.y, velocity.z, 0.0f});
    body_->SetSurfaceVelocityEnabled(true);
    body_->SetContactListener(this);
    body_->Activate();
}

CPhysicsSurfaceVelocity::~CPhysicsSurfaceVelocity() {
    if (body_->GetContactListener() == this) {
        body_->SetContactListener(nullptr);
    }
    body_->SetSurfaceVelocityEnabled(false);
    body_->RemoveReference();
}

void CPhysicsSurfaceVelocity::SetVelocity(const Vec3& velocity) {
    if (velocity.x == velocity_.x && velocity.y == velocity_.y && velocity.z == velocity_.z) {
        return;
    }
    velocity_ = velocity;
    body_->SetSurfaceVelocity(physkit::Vector4{velocity.x, velocity.y, velocity.z, 0.0f});
}

void CPhysicsSurfaceVelocity::SetEnabled(bool enabled) {
    enabled_ = enabled;
    body_->SetSurfaceVelocityEnabled(enabled);
}

void CPhysicsSurfaceVelocity::OnBodyContactAdded(physkit::Body* self, physkit::Body* other) {
    (void)self;
    if (CPhysicsCharacter* character = PhysicsSurfaceVelocityLocal::CharacterOf(other)) {
        ++character->platformCount;
        character->platformVelocity = velocity_;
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
        character->hasPlatformVelocity = enabled_ ? 1 : 0;
    }
}
