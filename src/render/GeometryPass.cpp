// The geometry pass: normals (and linear depth where depth cannot be read), depth and the stencil bits of the
// weapon and the opaque lists, then the decals' normals.
#include <cstdint>

#include "console/CVarTable.h"
#include "render/PassHelpers.h"
#include "render/Renderer.h"

namespace GeometryPassLocal {

// Fills the depth, stencil and normals of one eye, plus linear depth when that target exists.
// Targets are bound and cleared first, then the view constants go up, then the lists are drawn in
// a fixed order that shares one depth and stencil buffer. Stencil and constant state set for one
// group carries into the next until it is changed. The end unbinds the second target, turns
// stencil off and may resolve the depth into a texture.
constexpr uint32_t kTargetLinearDepth = 7;
constexpr uint32_t kTargetLinearDepthSupersampled = 8;
constexpr uint32_t kTargetDepthCopy = 10;
constexpr uint32_t kTargetNormals = 13;
// Red 1: the linear-depth target starts at the far end.
constexpr uint32_t kClearColour = 0x00FF0000u;

// The pass operation, reference and read mask are left as the device holds them. Failing the
// stencil or the depth test keeps the stored value.
void SetStencil(gfx::IDevice* device, uint32_t writeMask, uint32_t function) {
    device->SetRenderState(gfx::RS_STENCILENABLE, 1);
    device->SetRenderState(gfx::RS_STENCILWRITEMASK, writeMask);
    device->SetRenderState(gfx::RS_STENCILFUNC, function);
    device->SetRenderState(gfx::RS_STENCILFAIL, gfx::STENCILOP_KEEP);
    device->SetRenderState(gfx::RS_STENCILZFAIL, gfx::STENCILOP_KEEP);
}

}  // namespace GeometryPassLocal

void CRenderer::RenderGeometryPass(uint32_t eye, uint32_t drawFlags) {
    namespace L = GeometryPassLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache) {
        return;
    }
    eye &= 1;
    const bool supersampled = r_fsaa.intValue > 0;
    device->SetDepthStencilSurface(GetDepthSurface(eye, true));
    device->SetRenderTarget(0, renderTargets[L::kTargetNormals + eye].surface);
    const bool linearDepth = renderTargets[L::kTargetLinearDepth].surface != nullptr;
    if (linearDepth) {
        // Index 8 has two uses: the target both eyes share when supersampling, and the second
        // eye's own target (7 + 1) without it.
        device->SetRenderTarget(1, supersampled ? renderTargets[L::kTargetLinearDepthSupersampled].surface
                                                : renderTargets[L::kTargetLinearDepth + eye].surface);
    }
    SetViewportSize(camera.scaledRenderWidth, camera.scaledRenderHeight);
    // Without supersampling the scene's start already cleared depth and stencil.
    device->Clear(gfx::CLEAR_TARGET | (supersampled ? gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL : 0u), L::kClearColour,
                  1.0f, 0);
    SetViewRayConstants(false, eye, 1.0f / camera.renderScaleX, 1.0f / camera.renderScaleY);
    H::UploadColumns(device, 0, camera.matrices[4 + eye], 4);
    H::UploadColumns(device, 8, camera.matrices[1 + eye], 4);

    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    L::SetStencil(device, 3, gfx::CMP_ALWAYS);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteAll);
    SetDissolveConstants();
    auto draw = [&](uint32_t list) {
        DrawRenderItems(renderLists[list].Data(), renderLists[list].Count(), list, eye, H::kAllItems);
    };
    if (drawFlags & 1) {
        device->SetRenderState(gfx::RS_ZENABLE, 0);
        draw(2);
        device->SetRenderState(gfx::RS_ZENABLE, 1);
        draw(1);
    }
    // From here stencil writes reach only bit 0, and pixels whose masked stencil equals the
    // reference are rejected. The decals below inherit this state.
    L::SetStencil(device, 1, gfx::CMP_NOTEQUAL);
    if (r_draw_opaques.intValue) {
        draw(3);
        draw(4);
    }
    if (r_draw_decals.intValue) {
        device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
        // Overwrites the matrices uploaded at 0 and 8 for the lists above, so the decals have to
        // come last.
        H::UploadColumns(device, 0, camera.decalViewProjection[eye], 4);
        H::UploadColumns(device, 4, camera.matrices[0], 3);
        H::UploadColumns(device, 8, camera.decalProjection[eye], 4);
        draw(5);
    }
    if (linearDepth) {
        device->SetRenderTarget(1, nullptr);
    }
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    // The depth copy exists only where the depth is readable and the driver can copy it.
    if (r_caps_copy_depth.intValue && renderTargets[L::kTargetDepthCopy].texture) {
        // With supersampling and targets 4 and 11 present this passes 4 and 11; without 11 it
        // passes 4 and 10; otherwise 2 and 10.
        const bool fromSupersampled = supersampled && renderTargets[4].texture;
        ResolveDepthRESZ(fromSupersampled ? 4u : 2u,
                         fromSupersampled && renderTargets[11].texture ? 11u : L::kTargetDepthCopy);
    }
}
