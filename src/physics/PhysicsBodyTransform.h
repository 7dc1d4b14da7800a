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
// The body's pose at g_fPhysicsTime, between its poses before and after the last integration.
void GetRigidBodyTransformInterpolated(const physkit::Body* body, float out[16]);

// The kit's simulation time that interpolated transforms are read at.
extern float g_fPhysicsTime;

extern PhysicsBodyTransformReader g_pfnGetRigidBodyTransform;
