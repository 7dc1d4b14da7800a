// The camera entity: matrices from the transform and console settings, frame-state values, screen mappings.
#include "world/entities/EntityCamera.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/CVarTable.h"
#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/scene/SceneMath.h"
#include "world/World.h"

namespace EntityCameraLocal {

void Identity(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// The 1280 by 720 default stays unless both viewport sides are positive, so callers that divide by
// the size never meet a zero and never get one default side mixed with one real side.
void RendererTargetSize(float& width, float& height) {
    width = 1280.0f;
    height = 720.0f;
    if (g_renderer && g_renderer->viewportWidth > 0 && g_renderer->viewportHeight > 0) {
        width = float(g_renderer->viewportWidth);
        height = float(g_renderer->viewportHeight);
    }
}

// (p, 1) x m.
void TransformPoint(const float p[4], const float m[16], float out[4]) {
    for (int j = 0; j < 4; ++j) {
        out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + p[3] * m[12 + j];
    }
}

}  // namespace EntityCameraLocal

// Held as a pointer so that another source of the size can be put in. A replacement has to give
// positive sizes, because ScreenToWorld divides by both.
void (*CEntityCamera::s_renderTargetSize)(float& width, float& height) = EntityCameraLocal::RendererTargetSize;

// All matrices start as identity so that they can be read before the first UpdateBounds.
// m_productsView needs no value here, since m_productsValid keeps it from being compared until it
// has been filled.
CEntityCamera::CEntityCamera() : CEntity(ENTITY_CAMERA) {
    using EntityCameraLocal::Identity;
    Identity(m_view);
    for (int eye = 0; eye < 3; ++eye) {
        Identity(m_inverseProjection[eye]);
        Identity(m_inverseViewProjection[eye]);
        Identity(m_projection[eye]);
        Identity(m_viewProjection[eye]);
    }
}

void CEntityCamera::UpdateBounds() {
    // With m_animatedFov set, m_fieldOfView is left as it was written, in radians. Otherwise the
    // console value in degrees is converted: 60 with a multiplier of 1 gives 1.0472.
    if (!m_animatedFov) {
        m_fieldOfView = m_fovMultiplier * r_fov.GetFloat() * 0.017453292f;
    }
    m_near = r_nearZ.GetFloat();
    m_far = r_farZ.GetFloat();
    float width = 0.0f, height = 0.0f;
    s_renderTargetSize(width, height);
    // This is height over width, the inverse of what m_aspect holds: 1280 by 720 gives 0.5625. It
    // scales only the x term below, so the field of view is the vertical angle.
    const float ratio = width > 0.0f ? height / width : 1.0f / m_aspect;
    if (g_world && m_transformId != TRANSFORM_INVALID_ID) {
        // The view is the inverse of the camera's world matrix. Outside a world the previous view
        // stays in use.
        std::memcpy(m_view, g_world->m_hierarchy.GetRecord(m_transformId).inverseWorld, sizeof(m_view));
    }
    m_stereoConvergence = r_stereo_convergence.GetFloat();
    // A convergence of practically zero counts as stereo off, and the separation then becomes 0
    // too.
    m_stereoActive = r_stereo_enable.GetInt() != 0 && std::fabs(m_stereoConvergence) > FLT_MIN;
    m_stereoSeparation = m_stereoActive ? r_stereo_separation.GetFloat() * r_stereo_eye_separation.GetFloat() : 0.0f;
    const float c = 1.0f / std::tan(m_fieldOfView * 0.5f);
    // A still camera keeps its view and projections to the bit: its products stay as they are.
    const bool viewKept = m_productsValid && std::memcmp(m_productsView, m_view, sizeof(m_view)) == 0;
    for (int eye = 0; eye < 3; ++eye) {
        float p[16];
        std::memset(p, 0, sizeof(p));
        p[0] = c * ratio;
        p[5] = c;
        // The camera looks down its negative z axis, so w becomes -z. These two depth terms map z
        // = -near to 0 and z = -far to 1 after the division by w.
        p[10] = m_far / (m_near - m_far);
        p[11] = -1.0f;
        p[14] = m_near * m_far / (m_near - m_far);
        if (eye != CAMERA_EYE_CENTRE) {
            const float s = eye == CAMERA_EYE_LEFT ? -1.0f : 1.0f;
            // Together the two terms shift x by -s * separation * (z + convergence). At z =
            // -convergence the shift is zero, so a point at that distance lands on the same place
            // for both eyes.
            p[8] = -(m_stereoSeparation * s);
            p[12] = -(m_stereoConvergence * m_stereoSeparation * s);
        }
        // This has to be compared before the copy below overwrites the old projection. The
        // products depend on the view and the projection alone, so when both are unchanged they
        // need no new work.
        const bool kept = viewKept && std::memcmp(m_projection[eye], p, sizeof(p)) == 0;
        std::memcpy(m_projection[eye], p, sizeof(p));
        if (kept) {
            continue;
        }
        // Without stereo an eye's projection can equal an earlier one to the bit: its products are the same.
        int32_t same = -1;
        // Earlier eyes already have current products in this pass, whether kept, copied or
        // computed, so any of them can be the source. The comparison is by bits: with stereo off
        // and a convergence of zero or more, the left eye's offset terms are +0 like the centre's,
        // while the right eye's are -0, so the centre copies from the left and the right is
        // computed.
        for (int earlier = 0; earlier < eye && same < 0; ++earlier) {
            if (std::memcmp(m_projection[earlier], p, 16 * sizeof(float)) == 0) {
                same = earlier;
            }
        }
        if (same >= 0) {
            std::memcpy(m_viewProjection[eye], m_viewProjection[same], sizeof(m_viewProjection[eye]));
            std::memcpy(m_inverseProjection[eye], m_inverseProjection[same], sizeof(m_inverseProjection[eye]));
            std::memcpy(m_inverseViewProjection[eye], m_inverseViewProjection[same],
                        sizeof(m_inverseViewProjection[eye]));
            continue;
        }
        Matrix4Multiply(m_viewProjection[eye], m_view, p);
        Matrix4Inverse(p, m_inverseProjection[eye]);
        Matrix4Inverse(m_viewProjection[eye], m_inverseViewProjection[eye]);
    }
    // Stored only after the loop, once every eye's products belong to this view.
    std::memcpy(m_productsView, m_view, sizeof(m_view));
    m_productsValid = true;
}

// Hands over what the last UpdateBounds left, so that has to run first in the frame. Slot 0 takes
// the view, slots 1 to 3 the projections and slots 4 to 6 the view-projections, both in eye order.
int32_t CEntityCamera::PrepareRender() {
    if (!g_renderer) {
        return 0;
    }
    RenderFrameState* frame = g_renderer->GetWritingFrameState();
    std::memcpy(frame->cameraMatrices[0], m_view, sizeof(m_view));
    for (int eye = 0; eye < 3; ++eye) {
        std::memcpy(frame->cameraMatrices[1 + eye], m_projection[eye], sizeof(m_view));
        std::memcpy(frame->cameraMatrices[4 + eye], m_viewProjection[eye], sizeof(m_view));
    }
    frame->nearDistance = m_near;
    frame->farDistance = m_far;
    frame->fieldOfView = m_fieldOfView;
    frame->environment.stereo = m_stereoActive;
    frame->environment.stereoSeparation = m_stereoSeparation;
    frame->environment.stereoConvergence = m_stereoConvergence;
    if (r_show_cam_pos.GetInt() != 0) {
        const Vec3 p = GetWorldPosition();
        char text[128];
        std::snprintf(text, sizeof(text), "cam: %.2f %.2f %.2f", double(p.x), double(p.y), double(p.z));
        float width = 0.0f, height = 0.0f;
        s_renderTargetSize(width, height);
        const String font("generic");
        // Reserves the widest glyph advance for each character plus one, so the text cannot run
        // off the right edge: 20 characters of advance 10 on a width of 1280 start at 1070.
        const float x = width - float(std::strlen(text) + 1) * GetFontMaxAdvance(font);
        const float y = height - (2.0f * GetFontLineHeight(font) + 1.0f);
        DrawText(x, y, 0xFFFFFF00u, text, font, false, 23, 1.0f, 0.0f);
    }
    return 0;
}

bool CEntityCamera::ProjectToScreen(const Vec3& point, const CEntityCamera& camera, Vec3& screen) {
    const float p[4] = {point.x, point.y, point.z, 1.0f};
    float h[4];
    EntityCameraLocal::TransformPoint(p, camera.m_viewProjection[CAMERA_EYE_CENTRE], h);
    // w is the distance in front of the camera. Rejecting zero and below avoids a division by zero
    // and the mirrored image of points behind the camera.
    if (h[3] <= 0.0f) {
        return false;
    }
    float width = 0.0f, height = 0.0f;
    s_renderTargetSize(width, height);
    // Clip coordinates from -1 to 1 become 0 to the full size. This y grows upwards, while
    // ScreenToWorld reads its y downwards.
    screen = Vec3{(h[0] / h[3] + 1.0f) * 0.5f * width, (h[1] / h[3] + 1.0f) * 0.5f * height, h[2] / h[3]};
    return true;
}

void CEntityCamera::ScreenToWorld(const Vec2& screen, const CEntityCamera& camera, Vec3& nearPoint, Vec3& farPoint) {
    float width = 0.0f, height = 0.0f;
    s_renderTargetSize(width, height);
    // The left edge gives u = -1 and the right edge 1; the top edge gives v = 1 and the bottom
    // edge -1.
    const float u = 2.0f * screen.x / width - 1.0f;
    const float v = 1.0f - 2.0f * screen.y / height;
    const float* inverse = camera.m_inverseViewProjection[CAMERA_EYE_CENTRE];
    // Depths 0 and 1 are where the projection in UpdateBounds puts the near and far planes.
    const float nearH[4] = {u, v, 0.0f, 1.0f};
    const float farH[4] = {u, v, 1.0f, 1.0f};
    float n[4], f[4];
    EntityCameraLocal::TransformPoint(nearH, inverse, n);
    EntityCameraLocal::TransformPoint(farH, inverse, f);
    // The inverse projection leaves a w other than 1, which has to be divided out to get world
    // points.
    nearPoint = Vec3{n[0] / n[3], n[1] / n[3], n[2] / n[3]};
    farPoint = Vec3{f[0] / f[3], f[1] / f[3], f[2] / f[3]};
}

// Gives the same shift as the eye projections after the division by w. With separation 0.06 and
// convergence 2, depth 4 gives 0.06 - 0.12 / 4 = 0.03; a depth of 1 is raised to the convergence
// and gives 0. Depths beyond 100 count as 100.
float CEntityCamera::StereoDepthOffset(const CEntityCamera& camera, float depth) {
    if (!camera.m_stereoActive || !(depth > camera.m_near)) {
        return 0.0f;
    }
    float d = depth < camera.m_stereoConvergence ? camera.m_stereoConvergence : depth;
    d = d > 100.0f ? 100.0f : d;
    return camera.m_stereoSeparation - camera.m_stereoSeparation * camera.m_stereoConvergence / d;
}
