// The per-eye camera set-up of a drawn frame: matrices, inverses, decal matrices and the screen matrix.
#include <cstring>

#include "console/CVarTable.h"
#include "render/Renderer.h"
#include "render/scene/SceneMath.h"

// Slot 0 of matrices holds the view, slots 1 to 3 the projections and slots 4 to 6 their products
// with the view. Slots 0 to 3 must be current before this runs.
void CRenderer::ComputeDecalMatrices(RenderCameraRecord& view) {
    for (int i = 0; i < 3; ++i) {
        std::memcpy(view.decalProjection[i], view.matrices[1 + i], sizeof(view.decalProjection[i]));
        // The bias goes on a fresh copy of the projection, so repeated calls never add it up, and
        // the plain projection keeps its depth.
        view.decalProjection[i][10] += r_decals_z_bias.floatValue;
        Matrix4Multiply(view.decalViewProjection[i], view.matrices[0], view.decalProjection[i]);
    }
}

void CRenderer::ComputeInverseMatrices(RenderCameraRecord& view) {
    for (int i = 0; i < 3; ++i) {
        Matrix4Inverse(view.matrices[1 + i], view.inverseProjection[i]);
        Matrix4Inverse(view.matrices[4 + i], view.inverseViewProjection[i]);
    }
    Matrix4Inverse(view.matrices[0], view.inverseView);
    for (auto& eye : view.eyePositions) {
        std::memcpy(eye, &view.inverseView[12], sizeof(eye));
    }
}

void CRenderer::SetupEyes() {
    RenderFrameState* frame = GetDrawingFrameState();
    RenderCameraRecord& view = camera;
    // One copy fills slots 1 to 6, so the view-projections come ready-made from the frame and are
    // not multiplied here.
    std::memcpy(view.matrices[1], frame->cameraMatrices[1], sizeof(float) * 16 * 6);
    view.nearDistance = frame->nearDistance;
    view.farDistance = frame->farDistance;
    view.fieldOfView = frame->fieldOfView;

    view.videoRect[0] = safeRegion.x;
    view.videoRect[1] = safeRegion.y;
    view.videoRect[2] = safeRegion.width;
    view.videoRect[3] = safeRegion.height;
    view.backBufferWidth = backBufferWidth;
    view.backBufferHeight = backBufferHeight;
    view.renderWidth = viewportWidth;
    view.renderHeight = viewportHeight;
    view.renderScaleX = float(renderScaleX);
    view.renderScaleY = float(renderScaleY);
    // The cast drops the fraction: a width of 1281 at scale 0.5 gives 640.
    view.scaledRenderWidth = uint32_t(float(viewportWidth) * view.renderScaleX);
    view.scaledRenderHeight = uint32_t(float(viewportHeight) * view.renderScaleY);

    // The view must be in place before the decal and inverse steps below, which read it.
    std::memcpy(view.matrices[0], frame->cameraMatrices[0], sizeof(view.matrices[0]));
    ComputeDecalMatrices(view);
    ComputeNearClipRadii(view, frame->nearDistance);
    ComputeInverseMatrices(view);

    // A zero size becomes 1, which keeps the divisions below finite.
    const float w = float(backBufferWidth ? backBufferWidth : 1);
    const float h = float(backBufferHeight ? backBufferHeight : 1);
    // Maps pixels to clip space with the translation in the last row. At 1280 by 720, x runs from
    // -1 at 0 to 1 at 1280, while y starts at -718/720, one pixel above -1. Depth 0 maps to 0.5
    // and depth 1 to 0.
    const float screen[16] = {2.0f / w, 0.0f, 0.0f, 0.0f,  0.0f, 2.0f / h,        0.0f,
                              0.0f,     0.0f, 0.0f, -0.5f, 0.0f, (-1.0f / w) * w, (h - 2.0f) * (-1.0f / h),
                              0.5f,     1.0f};
    std::memcpy(view.screenMatrix, screen, sizeof(screen));

    const uint8_t stereo = frame->environment.stereo;
    eyeCount = stereo ? 2 : 1;
    UpdateStereoActivation(stereo);
}

// Rebuilds what derives from the camera's own view and projections, without reading the frame
// again. The products come first because the inverses read them.
void CRenderer::RecomputeCameraMatrices() {
    RenderCameraRecord& view = camera;
    for (int i = 0; i < 3; ++i) {
        Matrix4Multiply(view.matrices[4 + i], view.matrices[0], view.matrices[1 + i]);
    }
    ComputeDecalMatrices(view);
    ComputeInverseMatrices(view);
    ComputeNearClipRadii(view, view.nearDistance);
}

// The eye switch belongs to the display driver's stereo, which no device here has: both eyes draw into the one
// back buffer, each through its own camera.
void CRenderer::SetActiveStereoEye(uint32_t) {}
