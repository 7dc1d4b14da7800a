// CPhysicsSurfaceVelocity: makes a body a conveyor belt and tells characters standing on it its velocity.
#pragma once

// Owned by the CPhysicsObject whose body it serves (one kit reference). While enabled the body carries what
// touches it at the world velocity; enabled or not, characters touching it count the contact and copy the
// velocity, and each step they learn whether it is enabled (hasPlatformVelocity).

#include "core/Vec.h"
#include "platform/physkit/PhysKit.h"
#include "platform/physkit/PhysKitBody.h"

class CPhysicsSurfaceVelocity : public physkit::ReferencedObject, public physkit::BodyContactListener {
public:
    // Serves the body with the world velocity, enabled, and wakes the body.
    CPhysicsSurfaceVelocity(const Vec3& velocity, physkit::Body* body);
    ~CPhysicsSurfaceVelocity() override;

    // A changed velocity is stored and reaches every contact of the body from the next step.
    void SetVelocity(const Vec3& velocity);
    const Vec3& GetVelocity() const { return m_velocity; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    physkit::Body* GetBody() const { return m_body; }

    void OnBodyContactAdded(physkit::Body* self, physkit::Body* other) override;
    void OnBodyContactRemoved(physkit::Body* self, physkit::Body* other) override;
    void OnBodyContactProcess(physkit::Body* self, physkit::Body* other) override;

private:
    physkit::Body* m_body;
    Vec3 m_velocity;
    bool m_enabled = true;
};
