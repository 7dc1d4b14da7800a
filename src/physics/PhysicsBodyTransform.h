// The body-transform reader: every reader of a simulated body's transform goes through g_pfnGetRigidBodyTransform.
#pragma once

namespace physkit {
class Body;
}

// out: a 4x4 matrix in the kit's layout - four columns of four floats: the rotation's x, y and z axes (fourth
// components 0), then the origin (fourth component 1).
using PhysicsBodyTransformReader = void (*)(const physkit::Body* body, float out[16]);

// The body's current rotation and origin.
void GetRigidBodyTransformCurrent(const physkit::Body* body, float out[16]);

extern PhysicsBodyTransformReader g_pfnGetRigidBodyTransform;
