// CEntityCamera: the world's viewpoint - view and per-eye projection matrices, and screen mappings.
#pragma once

// The world creates one, the default camera, and keeps it for the whole run. UpdateBounds turns its
// transform, the field of view and the console settings into the view matrix and three projection sets
// (left eye, right eye, centre); PrepareRender hands them to the renderer's frame state. Matrices are
// row-major in the row-vector convention of the transform hierarchy (Matrix4Multiply and Matrix4Inverse of
// render/scene/SceneMath.h serve them). Main thread only.

#include <cstdint>

#include "core/Vec.h"
#include "world/entities/Entity.h"

enum ECameraEye { CAMERA_EYE_LEFT = 0, CAMERA_EYE_RIGHT = 1, CAMERA_EYE_CENTRE = 2 };

class CEntityCamera : public CEntity {
public:
    CEntityCamera();

    static void* operator new(size_t size) { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_ENTITY); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }

    // Recomputes the view and projection matrices (the transform must be up to date).
    void UpdateBounds() override;
    // Writes the camera values into the frame state; draws the position text with "r_show_cam_pos".
    int32_t PrepareRender() override;

    // The screen position of a world point through the centre eye; false behind or in the camera plane.
    static bool ProjectToScreen(const Vec3& point, const CEntityCamera& camera, Vec3& screen);
    // The near and far points under a screen point (render target pixels, y downwards).
    static void ScreenToWorld(const Vec2& screen, const CEntityCamera& camera, Vec3& nearPoint, Vec3& farPoint);
    // The horizontal offset between the eyes of an object at the depth.
    static float StereoDepthOffset(const CEntityCamera& camera, float depth);

    // The render target size the projection uses (the renderer's viewport, 16:9 without one).
    static void (*s_renderTargetSize)(float& width, float& height);

    float m_fieldOfView = 1.0f;
    float m_aspect = 1.7777778f;
    float m_near = 0.15f;
    float m_far = 2700.0f;
    float m_view[16];
    float m_inverseProjection[3][16];
    float m_inverseViewProjection[3][16];
    float m_projection[3][16];
    float m_viewProjection[3][16];
    float m_fovMultiplier = 1.0f;
    uint8_t m_animatedFov = 0;
    uint8_t m_stereoActive = 0;
    float m_stereoSeparation = 0.0f;
    float m_stereoConvergence = 0.0f;

private:
    // The view the products (view-projections and inverses) were last made from.
    float m_productsView[16];
    bool m_productsValid = false;
};
