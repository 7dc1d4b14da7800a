// The passes after the lighting: composition with decals and the supersampling resolve, translucents with the
// half-size depth, overlay, HUD and console.
#include <cstdint>

#include "console/CVarTable.h"
#include "render/PassHelpers.h"
#include "render/PostProcessParameters.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/RenderSceneResources.h"

namespace CompositionPassesLocal {

// Slots in the renderer's target table. Normals and light come as a pair, one per eye, reached as
// base + eye (13 and 14, 15 and 16), so the next free slot after such a name is taken. The eye's
// own depth targets are 2 + eye, with supersampled ones at 4 + eye. Depth copies and linear depths
// may be absent: the passes test the texture or surface before choosing them.
constexpr uint32_t kTargetLinearDepth = 7;
constexpr uint32_t kTargetHalfDepth = 6;
constexpr uint32_t kTargetHalfLinearDepth = 9;
constexpr uint32_t kTargetDepthCopy = 10;
constexpr uint32_t kTargetHalfDepthCopy = 12;
constexpr uint32_t kTargetNormals = 13;
constexpr uint32_t kTargetLight = 15;
constexpr uint32_t kTargetHalfColor = 17;
constexpr uint32_t kTargetSceneMultisampled = 18;
constexpr uint32_t kTargetScene = 19;
constexpr uint32_t kTargetSceneCopy = 20;

// The depth source of a pass: the depth copy, else linear depth, else the depth target itself (its index).
uint32_t DepthSourceIndex(const CRenderer& r, uint32_t eye, bool supersampled) {
    // The copy needs both the cvar and a texture in its slot; either one missing moves the choice
    // on to linear depth.
    const bool copy = r_caps_copy_depth.intValue && r.renderTargets[kTargetDepthCopy].texture;
    if (copy) {
        // A supersampled source falls back to the normal-size one of the same kind when its slot
        // is empty, so the kind of depth chosen does not depend on the supersampled flag.
        return supersampled && r.renderTargets[11].texture ? 11u : 10u;
    }
    if (r.renderTargets[kTargetLinearDepth].texture) {
        return supersampled && r.renderTargets[8].texture ? 8u : 7u;
    }
    // Last choice, per eye: for eye 1 this is slot 5 when supersampled and present, otherwise slot
    // 3.
    return supersampled && r.renderTargets[4 + (eye & 1)].texture ? 4u + (eye & 1) : 2u + (eye & 1);
}

// Sets half of the stencil state. The reference value, the read mask and the pass operation live
// in RasterState and come from ApplyRasterState, so the test compares with whatever raster state
// was applied last.
void SetStencilTest(gfx::IDevice* device, uint32_t writeMask, uint32_t function) {
    device->SetRenderState(gfx::RS_STENCILENABLE, 1);
    device->SetRenderState(gfx::RS_STENCILWRITEMASK, writeMask);
    device->SetRenderState(gfx::RS_STENCILFUNC, function);
    device->SetRenderState(gfx::RS_STENCILFAIL, gfx::STENCILOP_KEEP);
    device->SetRenderState(gfx::RS_STENCILZFAIL, gfx::STENCILOP_KEEP);
}

// The scene copy the refractive lists read, and its clamp one texel inside the copy.
void CopySceneForRefraction(CRenderer& r, gfx::ISurface* source) {
    const RenderTargetRecord& copy = r.renderTargets[kTargetSceneCopy];
    const gfx::Rect rect{0, 0, int32_t(r.camera.renderWidth), int32_t(r.camera.renderHeight)};
    r.device->StretchRect(source, &rect, copy.surface, &rect, gfx::TEXF_NONE);
    const float w = PassHelpers::Size(copy.width);
    const float h = PassHelpers::Size(copy.height);
    // The clamp keeps distorted lookups on texels this copy has written, as the target may be
    // larger than the view. With a view 1280 wide in a copy 2048 wide, x stops at 1279 / 2048 =
    // 0.6245.
    const float c64[4] = {1.0f / w, 1.0f / h, (float(r.camera.renderWidth) - 1.0f) / w,
                          (float(r.camera.renderHeight) - 1.0f) / h};
    r.device->SetPixelShaderConstantF(64, c64, 1);
}

}  // namespace CompositionPassesLocal

// Returns false without binding anything when the shader is null, has no device handle or is not
// in the table. The previous pair is then still bound, so callers must skip their draw or handle
// the failure themselves.
bool CRenderer::BindBuiltinShader(const CShaderRes* shader) {
    if (!shader || shader->deviceHandle <= 0 || !shaderTable.IsValid(uint32_t(shader->deviceHandle)) || !stateCache) {
        return false;
    }
    BindShaderPair(shaderTable[uint32_t(shader->deviceHandle)], *stateCache);
    return true;
}

// Redraws a region of one depth texture into a smaller depth target with a full-screen triangle,
// writing real depth and, when a linear depth target exists, colour too. With fill false the state
// changes, bindings and constants still happen but the clear and the draw do not, so later passes
// find the same device state either way. The colour and depth targets stay bound on return;
// callers must set their own again.
void CRenderer::DownsampleDepth(const RenderTargetRecord& colorTarget, const RenderTargetRecord& sourceDepth,
                                gfx::IBaseTexture* sourceTexture, const RenderTargetRecord& destinationDepth,
                                uint32_t sourceWidth, uint32_t sourceHeight, uint32_t destinationWidth,
                                uint32_t destinationHeight, bool fill) {
    namespace L = CompositionPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    const bool linear = renderTargets[L::kTargetLinearDepth].texture != nullptr;
    device->SetRenderTarget(0, colorTarget.surface);
    device->SetDepthStencilSurface(destinationDepth.surface);
    // Without linear depth the colour target is there just to accompany the depth surface, so its
    // writes are masked off. That lets a caller pass the scene itself without damaging it.
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, linear ? H::kColorWriteRgb : 0u);
    SetViewportSize(destinationWidth, destinationHeight);
    if (fill) {
        // White and depth 1.0 both stand for the far end, so a pixel the draw leaves out counts as
        // far away.
        device->Clear(gfx::CLEAR_ZBUFFER | (linear ? gfx::CLEAR_TARGET : 0u), 0xFFFFFFFFu, 1.0f, 0);
    }
    BindTexture(H::Clamped(cache.samplers[15], gfx::TEXF_POINT), 15, cache, sourceTexture);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    // Depth output needs the depth test enabled as well as writes. The comparison function is
    // inherited from the caller: RenderComposition arrives here with LESSEQUAL, which passes
    // against the cleared 1.0.
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    RasterState raster = cache.raster;
    raster.cullMode = 0;
    raster.flags = uint8_t(raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
    ApplyRasterState(raster, cache);
    if (BindBuiltinShader(g_builtinRenderResources.downsample)) {
        const float w = H::Size(sourceDepth.width);
        const float h = H::Size(sourceDepth.height);
        // One source texel across, and down with the sign the screen's flipped v needs.
        const float c0[4] = {1.0f / w, 1.0f / h, -1.0f / h, 0.0f};
        device->SetVertexShaderConstantF(0, c0, 1);
        // The coordinates span the source region, so each destination pixel covers the texels it replaces.
        if (fill) {
            // The half texel added at both ends keeps the span equal to the source region. For
            // 1280 source columns in a 2048 wide texture, u runs from 0.5 / 2048 to 1280.5 / 2048.
            DrawFullScreenTriangle(0.5f / w, 0.5f / h, float(sourceWidth) / w + 0.5f / w,
                                   float(sourceHeight) / h + 0.5f / h, 0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    // Restored even when the shader could not be bound, so a failed downsample cannot leave colour
    // writes off or depth writes on.
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteRgb);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
}

// Draws the composition lists at supersampled size, then decals, and with supersampling on
// resolves colour, depth and stencil to render size. It relies on the geometry pass having filled
// depth, stencil and normals for this eye. Without supersampling it returns after the decals with
// depth writes on and the stencil test off.
void CRenderer::RenderComposition(uint32_t eye, uint32_t drawFlags) {
    namespace L = CompositionPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    eye &= 1;
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteAll);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    // EQUAL shades just the surfaces whose depth is already in the buffer, so hidden ones cost no
    // shading. The vertex transform must give exactly the depth of the earlier pass, or pixels
    // drop out.
    device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_EQUAL);
    SetViewportSize(camera.scaledRenderWidth, camera.scaledRenderHeight);
    if (renderTargets[L::kTargetLight + eye].texture) {
        BindTexture(cache.samplers[13], 13, cache, renderTargets[L::kTargetLight + eye].texture);
    }
    BindTexture(cache.samplers[12], 12, cache, renderTargets[L::kTargetNormals + eye].texture);
    SetDissolveConstants();

    auto draw = [&](uint32_t list) {
        DrawRenderItems(renderLists[list].Data(), renderLists[list].Count(), list, eye, H::kAllItems);
    };
    // Bit 0 of drawFlags admits lists 7 and 6; RenderTranslucents reads the same bit for its
    // weapon lists. List 7 ignores depth and is drawn first, then the test comes back for list 6.
    if (r_draw_opaques.intValue && (drawFlags & 1)) {
        device->SetRenderState(gfx::RS_ZENABLE, 0);
        draw(7);
        device->SetRenderState(gfx::RS_ZENABLE, 1);
        draw(6);
    }
    // From here through the decals, stencil writes are confined to bit value 4, so the other bits
    // survive.
    L::SetStencilTest(device, 4, gfx::CMP_EQUAL);
    if (r_draw_opaques.intValue) {
        draw(8);
    }
    // Decals have geometry of their own, which EQUAL would reject, so the test is relaxed. Leaving
    // alpha out of the writes keeps what the composition lists stored there.
    device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteRgb);

    if (r_draw_decals.intValue) {
        H::UploadColumns(device, 0, camera.decalViewProjection[eye], 4);
        H::UploadColumns(device, 4, camera.matrices[0], 3);
        H::UploadColumns(device, 8, camera.decalProjection[eye], 4);
        draw(9);
        draw(10);
        // The scene copy is a full-view transfer, so it is made just when list 11 has items. It
        // comes after lists 9 and 10 so that refraction shows those decals as well.
        if (renderLists[11].Count() != 0) {
            if (r_refraction.intValue && r_refraction_decals.intValue) {
                L::CopySceneForRefraction(*this, renderTargets[L::kTargetScene].surface);
            }
            BindTexture(H::Clamped(cache.samplers[11], gfx::TEXF_LINEAR), 11, cache,
                        renderTargets[L::kTargetSceneCopy].texture);
            draw(11);
        }
    }
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);

    const RenderTargetRecord& multisampled = renderTargets[L::kTargetSceneMultisampled];
    if (r_fsaa.intValue <= 0 || !multisampled.surface) {
        return;
    }
    const uint32_t rw = camera.renderWidth;
    const uint32_t rh = camera.renderHeight;
    const uint32_t sw = camera.scaledRenderWidth;
    const uint32_t sh = camera.scaledRenderHeight;
    RenderTargetRecord& scene = renderTargets[L::kTargetScene];
    const gfx::Rect from{0, 0, int32_t(sw), int32_t(sh)};
    const gfx::Rect to{0, 0, int32_t(rw), int32_t(rh)};
    // Linear filtering does the averaging when the supersampled view shrinks to render size. The
    // colour must be resolved before the depth work below, which may bind the scene as its colour
    // target.
    device->StretchRect(multisampled.surface, &from, scene.surface, &to, gfx::TEXF_LINEAR);
    device->SetRenderTarget(0, scene.surface);
    device->SetDepthStencilSurface(renderTargets[2 + eye].surface);
    SetViewportSize(rw, rh);
    // The render-size depth and stencil hold nothing of this frame's supersampled geometry, so
    // both start empty: depth is filled by DownsampleDepth, stencil by the two fill passes at the
    // end.
    device->Clear(gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0, 1.0f, 0);

    const uint32_t source = L::DepthSourceIndex(*this, eye, true);
    // When there is no linear depth the scene stands in as the colour target, and DownsampleDepth
    // masks its colour writes by the same test.
    const RenderTargetRecord& colour =
        renderTargets[L::kTargetLinearDepth].texture ? renderTargets[L::kTargetLinearDepth] : scene;
    DownsampleDepth(colour, renderTargets[source], renderTargets[source].texture, renderTargets[2 + eye], sw, sh, rw,
                    rh);
    if (r_caps_copy_depth.intValue && renderTargets[L::kTargetDepthCopy].texture) {
        ResolveDepthRESZ(2, L::kTargetDepthCopy);
    }
    device->SetRenderTarget(0, scene.surface);
    device->SetDepthStencilSurface(renderTargets[2 + eye].surface);
    SetViewportSize(rw, rh);

    // Without the fill the stencil stays at the zero it was cleared to.
    if (!r_fsaa_fill_stencil.intValue) {
        return;
    }
    // The resolve lost the weapon and x-ray bits the geometry pass wrote; the normal buffer still marks them.
    device->SetRenderState(gfx::RS_STENCILENABLE, 1);
    // The comparison passes everywhere, so the pixels the fill shader lets through decide where
    // REPLACE writes the reference.
    device->SetRenderState(gfx::RS_STENCILFUNC, gfx::CMP_ALWAYS);
    device->SetRenderState(gfx::RS_STENCILFAIL, gfx::STENCILOP_KEEP);
    device->SetRenderState(gfx::RS_STENCILZFAIL, gfx::STENCILOP_KEEP);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    RasterState raster = cache.raster;
    raster.stencilPassOp = gfx::STENCILOP_REPLACE;
    raster.flags = uint8_t(raster.flags & ~RasterState::FLAG_SCISSOR);
    ApplyRasterState(raster, cache);
    const RenderTargetRecord& normals = renderTargets[L::kTargetNormals + eye];
    BindTexture(H::Clamped(cache.samplers[12], gfx::TEXF_POINT), 12, cache, normals.texture);
    const float nw = H::Size(normals.width);
    const float nh = H::Size(normals.height);
    const float c0[4] = {0.5f / (H::Size(camera.backBufferWidth) * camera.renderScaleX),
                         0.5f / (H::Size(camera.backBufferHeight) * camera.renderScaleY), float(sw) / nw,
                         float(sh) / nh};
    device->SetVertexShaderConstantF(0, c0, 1);
    const struct {
        uint32_t mask;
        const CShaderRes* shader;
    } fills[2] = {{3, g_builtinRenderResources.fillStencil[0]}, {5, g_builtinRenderResources.fillStencil[1]}};
    for (const auto& fill : fills) {
        // Mask and reference are the same value, so a fill sets its bits and leaves the rest. The
        // first gives 3 and the second 5; a pixel taken by both ends as 7, because the second pass
        // does not touch bit value 2.
        device->SetRenderState(gfx::RS_STENCILWRITEMASK, fill.mask);
        raster.stencilRef = uint8_t(fill.mask);
        ApplyRasterState(raster, cache);
        if (BindBuiltinShader(fill.shader)) {
            DrawFullScreenTriangle(0.0f, 0.0f, float(sw) / nw, float(sh) / nh, 0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteRgb);
}

// Draws the translucent lists over the resolved scene. Half-size depth is made first, then the
// scene target is bound again, the sun billboard drawn, and textures and constants set for the
// lists. Lists 14, 15 and 16 need the weapon bit of drawFlags; 13, 17 and 18 are drawn without it
// too, but with a narrower item mask.
void CRenderer::RenderTranslucents(uint32_t eye, uint32_t drawFlags) {
    namespace L = CompositionPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache || !r_draw_translucents.intValue || r_debug_render_mode.intValue == 12) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    eye &= 1;
    const uint32_t rw = camera.renderWidth;
    const uint32_t rh = camera.renderHeight;
    gfx::IBaseTexture* depth = renderTargets[L::DepthSourceIndex(*this, eye, false)].texture;
    const RenderTargetRecord& halfColour = renderTargets[L::kTargetHalfLinearDepth].surface
                                               ? renderTargets[L::kTargetHalfLinearDepth]
                                               : renderTargets[L::kTargetHalfColor];
    // Only the translucent lists' items read the half-size depth (soft edges, refraction groups): without any,
    // its clear and its full-screen pass are left out and the device ends in the same state.
    bool halfDepthRead = false;
    for (uint32_t list = 13; list <= 18; ++list) {
        halfDepthRead = halfDepthRead || renderLists[list].Count() != 0;
    }
    // Integer halves: a view 1281 wide gives 640 columns, which still span the full source width
    // because the source size is passed separately.
    DownsampleDepth(halfColour, renderTargets[2 + eye], depth, renderTargets[L::kTargetHalfDepth], rw, rh, rw / 2,
                    rh / 2, halfDepthRead);
    if (r_caps_copy_depth.intValue && renderTargets[L::kTargetHalfDepthCopy].texture) {
        ResolveDepthRESZ(L::kTargetHalfDepth, L::kTargetHalfDepthCopy);
    }
    // DownsampleDepth left the half-size targets and viewport bound.
    device->SetRenderTarget(0, renderTargets[L::kTargetScene].surface);
    device->SetDepthStencilSurface(renderTargets[2 + eye].surface);
    SetViewportSize(rw, rh);

    if (r_offscreen_enable.intValue) {
        RasterState raster = cache.raster;
        raster.blendMode = 4;
        raster.flags = uint8_t(raster.flags & ~RasterState::FLAG_SCISSOR);
        ApplyRasterState(raster, cache);
    }
    DrawSunBillboard(eye);

    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteRgb);
    L::SetStencilTest(device, 4, gfx::CMP_EQUAL);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    H::UploadColumns(device, 0, camera.matrices[4 + eye], 4);
    H::UploadColumns(device, 8, camera.matrices[1 + eye], 4);
    H::UploadColumns(device, 4, camera.matrices[0], 3);

    // Same order of preference as DepthSourceIndex: depth copy, then linear depth, then the depth
    // target itself.
    gfx::IBaseTexture* halfDepth = renderTargets[L::kTargetHalfDepth].texture;
    if (r_caps_copy_depth.intValue && renderTargets[L::kTargetHalfDepthCopy].texture) {
        halfDepth = renderTargets[L::kTargetHalfDepthCopy].texture;
    } else if (renderTargets[L::kTargetHalfLinearDepth].texture) {
        halfDepth = renderTargets[L::kTargetHalfLinearDepth].texture;
    }
    const RenderEnvironment& env = GetDrawingFrameState()->environment;
    const uint32_t cube = GetAmbientCubeTexture(env);
    BindTexture(H::Clamped(cache.samplers[15], gfx::TEXF_POINT), 15, cache, depth);
    BindTexture(H::Clamped(cache.samplers[13], gfx::TEXF_POINT), 13, cache, halfDepth);
    BindTexture(H::Clamped(cache.samplers[11], gfx::TEXF_LINEAR), 11, cache,
                renderTargets[L::kTargetSceneCopy].texture);
    // Handle 0 means no cube; the stage is then emptied so that an earlier pass's texture is not
    // sampled.
    BindTexture(cache.samplers[14], 14, cache,
                cube != 0 && textureTable.IsValid(cube) ? textureTable[cube].GetBound() : nullptr);

    const float* sun = GetSunColourTerm(env);
    // c65 is the sun colour as given and c66 the same four values multiplied by its w, so shaders
    // need not do it per pixel. {1, 0.5, 0.25, 2} gives c66 = {2, 1, 0.5, 4}.
    const float c65[8] = {sun[0],          sun[1],          sun[2],          sun[3],
                          sun[0] * sun[3], sun[1] * sun[3], sun[2] * sun[3], sun[3] * sun[3]};
    device->SetPixelShaderConstantF(65, c65, 2);
    // The flat ambient light of forward-lit faces: c0 belongs to the sun billboard by now and c8-c28 to the
    // items' materials, so it has a register of its own.
    const float c67[4] = {env.ambientCube[ENV_AMBIENT_COLOUR], env.ambientCube[ENV_AMBIENT_COLOUR + 1],
                          env.ambientCube[ENV_AMBIENT_COLOUR + 2], 0.0f};
    device->SetPixelShaderConstantF(67, c67, 1);
    device->SetPixelShaderConstantF(68, GetAmbientCubeParameters(env), 1);
    const float c73[4] = {camera.renderScaleX, camera.renderScaleY, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(73, c73, 1);

    const bool weapon = (drawFlags & 1) != 0;
    const uint32_t mask = weapon ? H::kAllItems : 1u;
    auto draw = [&](uint32_t list, uint32_t itemMask) {
        DrawRenderItems(renderLists[list].Data(), renderLists[list].Count(), list, eye, itemMask);
    };
    draw(13, mask);
    if (r_draw_translucents_gun.intValue && weapon) {
        device->SetRenderState(gfx::RS_ZENABLE, 0);
        // List 14 ignores depth but is still stencil tested; a zero write mask keeps it from
        // changing the bits that later lists test.
        device->SetRenderState(gfx::RS_STENCILWRITEMASK, 0);
        draw(14, H::kAllItems);
        device->SetRenderState(gfx::RS_ZENABLE, 1);
        device->SetRenderState(gfx::RS_STENCILWRITEMASK, 4);
    }
    if (r_draw_translucents_gun2.intValue && weapon) {
        device->SetRenderState(gfx::RS_ZENABLE, 0);
        device->SetRenderState(gfx::RS_STENCILENABLE, 0);
        BindTexture(cache.samplers[12], 12, cache, renderTargets[L::kTargetNormals + eye].texture);
        draw(15, H::kAllItems);
    }
    // List 15 may have switched off both tests, so they are set again whether or not it was drawn.
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_STENCILENABLE, 1);
    device->SetRenderState(gfx::RS_STENCILFUNC, gfx::CMP_EQUAL);
    // Reversed test: list 17 appears just where it lies behind the depth already stored.
    device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_GREATER);
    draw(17, mask);
    device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    draw(18, mask);
    if (weapon) {
        draw(16, H::kAllItems);
    }
    // Depth, half-size depth and the scene copy are render targets in other passes, and a texture
    // must not stay bound for sampling while it is drawn into.
    for (uint32_t stage : {15u, 13u, 11u}) {
        BindTexture(cache.samplers[stage], stage, cache, nullptr);
    }
}

// Draws list 20 with depth writes on, then list 21 with them off. The depth test and stencil state
// are whatever the preceding pass left.
void CRenderer::RenderOverlay(uint32_t eye) {
    namespace H = PassHelpers;
    if (!device || !r_draw_overlay.intValue) {
        return;
    }
    eye &= 1;
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    H::UploadColumns(device, 0, camera.matrices[4 + eye], 4);
    H::UploadColumns(device, 8, camera.matrices[1 + eye], 4);
    DrawRenderItems(renderLists[20].Data(), renderLists[20].Count(), 20, eye, H::kAllItems);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    DrawRenderItems(renderLists[21].Data(), renderLists[21].Count(), 21, eye, H::kAllItems);
}

// Draws the refractive HUD items, then lists 23 and 24, in screen space into the target that is
// bound at the call. List 22 comes first, so its refraction shows the finished scene but none of
// the other HUD items. With one eye the stereo shift is 0.
void CRenderer::RenderHud(uint32_t eye) {
    namespace L = CompositionPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache || !r_draw_hud.intValue) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    eye &= 1;
    H::UploadColumns(device, 0, camera.screenMatrix, 4);
    SetViewRayConstants(false, eye, 1.0f / camera.renderScaleX, 1.0f / camera.renderScaleY);
    // The HUD's stereo side: each eye shifts it its own way.
    const float c29[4] = {eyeCount == 2 ? (eye == 0 ? -1.0f : 1.0f) : 0.0f, 0.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(29, c29, 1);
    if (renderLists[22].Count() != 0 && r_draw_hud_refraction.intValue) {
        if (r_refraction.intValue && r_refraction_hud.intValue) {
            gfx::ISurface* backBuffer = nullptr;
            // The copy source is the bound target rather than the scene slot. GetRenderTarget adds
            // a reference, which has to be released here.
            device->GetRenderTarget(0, &backBuffer);
            L::CopySceneForRefraction(*this, backBuffer);
            gfx::SafeRelease(backBuffer);
        }
        BindTexture(H::Clamped(cache.samplers[11], gfx::TEXF_LINEAR), 11, cache,
                    renderTargets[L::kTargetSceneCopy].texture);
        DrawRenderItems(renderLists[22].Data(), renderLists[22].Count(), 22, eye, H::kAllItems);
    }
    DrawRenderItems(renderLists[23].Data(), renderLists[23].Count(), 23, eye, H::kAllItems);
    const float gamma = r_gamma.floatValue;
    // Pixel c0 carries the exponent for list 24, so it is set after list 23 is drawn. A gamma of
    // 2.2 gives 0.4545; zero gives 1, which changes nothing, instead of dividing by zero.
    const float c0[4] = {gamma != 0.0f ? 1.0f / gamma : 1.0f, 1.0f, 1.0f, 1.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
    DrawRenderItems(renderLists[24].Data(), renderLists[24].Count(), 24, eye, H::kAllItems);
}

// Uses the HUD's screen matrix, but with view-ray scales of 1 rather than the inverse render
// scale.
void CRenderer::RenderConsole(uint32_t eye) {
    namespace H = PassHelpers;
    if (!device || !r_draw_hud_console.intValue) {
        return;
    }
    H::UploadColumns(device, 0, camera.screenMatrix, 4);
    SetViewRayConstants(false, eye, 1.0f, 1.0f);
    DrawRenderItems(renderLists[RENDER_LIST_CONSOLE].Data(), renderLists[RENDER_LIST_CONSOLE].Count(),
                    RENDER_LIST_CONSOLE, eye & 1, H::kAllItems);
}
