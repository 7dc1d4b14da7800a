// The static mesh stand-in's body mass (the remains lists sort by it).
#include "world/EntityStaticMesh.h"

#include "physics/PhysicsObject.h"
#include "platform/physkit/PhysKitBody.h"

float CEntityStaticMesh::GetBodyMass() const {
    const physkit::Body* body = physicsObject ? physicsObject->GetRigidBodyConst() : nullptr;
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) {
        return 0.0f;
    }
    return body->GetMass();
}
