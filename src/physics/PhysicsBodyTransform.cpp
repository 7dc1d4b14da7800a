// The current-transform reader of simulated bodies.
#include "physics/PhysicsBodyTransform.h"

#include "platform/physkit/PhysKitBody.h"

// Writes a body's pose as a matrix through one shared helper, either the current pose or the one
// at g_fPhysicsTime; both readers have the same signature, so the pointer, which starts on the
// current pose, can be switched between them.
PhysicsBodyTransformReader g_pfnGetRigidBodyTransform = GetRigidBodyTransformCurrent;
float g_fPhysicsTime = 0.0f;

namespace PhysicsBodyTransformLocal {

void WriteMatrix(const physkit::Transform& t, float out[16]) {
    const float x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    // Expects a unit quaternion. A quarter turn about z (z = w = 0.7071) gives the first column
    // (0, 1, 0).
    const float columns[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
        {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
        {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
    };
    for (int c = 0; c < 3; ++c) {
        out[c * 4 + 0] = columns[c][0];
        out[c * 4 + 1] = columns[c][1];
        out[c * 4 + 2] = columns[c][2];
        out[c * 4 + 3] = 0.0f;
    }
    out[12] = t.position.x;
    out[13] = t.position.y;
    out[14] = t.position.z;
    out[15] = 1.0f;
}

}  // namespace PhysicsBodyTransformLocal

void GetRigidBodyTransformCurrent(const physkit::Body* body, float out[16]) {
    PhysicsBodyTransformLocal::WriteMatrix(body->GetTransform(), out);
}

void GetRigidBodyTransformInterpolated(const physkit::Body* body, float out[16]) {
    PhysicsBodyTransformLocal::WriteMatrix(body->GetTransformAt(g_fPhysicsTime), out);
}
