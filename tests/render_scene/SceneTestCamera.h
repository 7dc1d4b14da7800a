// A camera for the render-scene tests: world z up, looking along +y from an eye, Direct3D clip space.
#pragma once

#include "core/Vec.h"
#include "render/scene/SceneMath.h"

namespace SceneTestCamera {

// A 90-degree perspective (x and y scale 1) with near 1 and far 100, for row vectors.
inline void Projection(float p[16], float nearDistance = 1.0f, float farDistance = 100.0f) {
    for (int i = 0; i < 16; ++i) {
        p[i] = 0.0f;
    }
    p[0] = 1.0f;
    p[5] = 1.0f;
    p[10] = farDistance / (farDistance - nearDistance);
    p[11] = 1.0f;
    p[14] = -nearDistance * farDistance / (farDistance - nearDistance);
}

// The view-projection of a camera at the eye looking along +y (view x = world x, view y = world z, view z =
// world y) and its inverse.
inline void ViewProjection(const Vec3& eye, float viewProjection[16], float inverse[16]) {
    const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, -eye.x, -eye.z, -eye.y, 1};
    float projection[16];
    Projection(projection);
    Matrix4Multiply(viewProjection, view, projection);
    Matrix4Inverse(viewProjection, inverse);
}

}  // namespace SceneTestCamera
