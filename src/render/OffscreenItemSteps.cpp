// Off-screen steps of item drawing: scene copies, refraction groups, Animatix surfaces, the RESZ depth resolve,
// the sun billboard and the near-plane clip radii.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/SceneServices.h"

namespace OffscreenItemStepsLocal {

// Runs the drawing steps that read or write targets beside the one items normally go to. For
// refraction, either the scene behind an item is copied, or a group of items is drawn into a
// half-size distortion target between BeginRefractionGroup and EndRefractionGroup, which returns
// to the scene target and composes the result. DrawAnimatixSurface fills its own target from a run
// of off-screen items and hands back the values for sampling it. The methods set device states
// directly and share the state cache for textures and shaders, so the order of their calls and the
// states they leave behind matter to the next draw.
constexpr uint32_t kTargetHalfDepth = 6;
constexpr uint32_t kTargetHalfLinearDepth = 9;
constexpr uint32_t kTargetHalfDepthCopy = 12;
constexpr uint32_t kTargetDistortion = 17;
constexpr uint32_t kTargetSceneColor = 19;
constexpr uint32_t kTargetSceneCopy = 20;
constexpr uint32_t kTargetAnimatix = 21;
constexpr uint32_t kColorWriteAll = 15;
constexpr uint32_t kColorWriteRgb = 7;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// Written as the point size, this makes the driver copy the bound multisampled depth into the bound texture.
constexpr uint32_t kReszCode = 0x7FA05000u;

// These two lists hold 2-D items: their bounds are in pixels, their scene copy comes from the back
// buffer, and they use the camera's screen matrix.
bool IsHudList(uint32_t list) { return list == 22 || list == 23; }

// The word with new filters; addresses and the top byte stay.
SamplerState WithFilters(SamplerState word, int32_t mag, int32_t min, int32_t mip) {
    word.SetField(SamplerState::MAG_FILTER, mag);
    word.SetField(SamplerState::MIN_FILTER, min);
    word.SetField(SamplerState::MIP_FILTER, mip);
    return word;
}

SamplerState ClampedWord(SamplerState word, int32_t filter) {
    word.SetField(SamplerState::ADDRESS_U, gfx::TADDRESS_CLAMP);
    word.SetField(SamplerState::ADDRESS_V, gfx::TADDRESS_CLAMP);
    return WithFilters(word, filter, filter, gfx::TEXF_NONE);
}

gfx::Viewport MakeViewport(uint32_t width, uint32_t height) {
    gfx::Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    return viewport;
}

// Matrices 4 and 5 hold the two eyes; the mask keeps any eye value inside that pair.
const float* EyeViewProjection(const RenderCameraRecord& camera, uint32_t eye) {
    return camera.matrices[4 + (eye & 1)];
}

// Shader registers hold matrix columns.
void UploadTransposed(gfx::IDevice* device, const float m[16]) {
    // The element at row r, column c moves to c * 4 + r, so the translation in m[12] to m[14] ends
    // up as the last component of registers 0 to 2.
    float columns[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            columns[c * 4 + r] = m[r * 4 + c];
        }
    }
    device->SetVertexShaderConstantF(0, columns, 4);
}

}  // namespace OffscreenItemStepsLocal

void CRenderer::CopySceneBehindItem(uint32_t list, const RenderItem* item, uint32_t eye) {
    namespace L = OffscreenItemStepsLocal;
    // Returning here also leaves pixel constant 64 as it was.
    if (!device || !r_refraction.intValue || (list == 22 && !r_refraction_hud.intValue) ||
        (list == 11 && !r_refraction_decals.intValue)) {
        return;
    }
    const int32_t vw = int32_t(viewportWidth);
    const int32_t vh = int32_t(viewportHeight);
    const RenderTargetRecord& copy = renderTargets[L::kTargetSceneCopy];
    // A size of 0 becomes 1 so the divisions below stay finite.
    const float targetWidth = float(copy.width ? copy.width : 1);
    const float targetHeight = float(copy.height ? copy.height : 1);
    gfx::Rect rect;
    rect.right = vw;
    rect.bottom = vh;
    if (item && L::IsHudList(list)) {
        // 2-D items carry pixel bounds with y upward.
        rect.left = std::max(0, int32_t(item->boundsMin[0]) - 3);
        // Flips y and adds three pixels: in a viewport 1080 high, bounds from 100 to 200 give a
        // top of 1080 - 200 - 3 = 877 and a bottom of 1080 - 100 + 3 = 983.
        rect.top = std::max(0, vh - int32_t(item->boundsMax[1]) - 3);
        rect.right = std::min(vw, int32_t(item->boundsMax[0]) + 3);
        rect.bottom = std::min(vh, vh - int32_t(item->boundsMin[1]) + 3);
    } else if (item) {
        const float margin[2] = {3.0f / targetWidth, 3.0f / targetHeight};
        float screen[4];
        GetBoxScreenRect(item->boundsMin, item->boundsMax, L::EyeViewProjection(camera, eye), screen, margin,
                         camera.nearDistance);
        // The box's screen rectangle comes back as fractions of the viewport, so it is scaled to
        // pixels here.
        rect.left = int32_t(screen[0] * float(vw));
        rect.top = int32_t(screen[1] * float(vh));
        rect.right = int32_t(screen[2] * float(vw));
        rect.bottom = int32_t(screen[3] * float(vh));
    }
    if (r_refraction_force_fs_copy.intValue) {
        rect = gfx::Rect();
        rect.right = vw;
        rect.bottom = vh;
    }
    // Items covering less than a millionth of the screen are not worth a copy.
    const double covered = double(rect.bottom - rect.top) * double(rect.right - rect.left) * 100.0;
    // The factor of 100 above makes this a percentage. At 1920 by 1080 a 2-pixel rectangle gives
    // 0.000096 and is skipped, while 3 pixels give 0.000145 and are copied.
    const double screenArea = double(vw) * double(vh);
    if (screenArea > 0.0 && covered / screenArea >= 0.0001) {
        gfx::ISurface* source = renderTargets[L::kTargetSceneColor].surface;
        gfx::ISurface* backBuffer = nullptr;
        if (L::IsHudList(list)) {
            device->GetBackBuffer(&backBuffer);
            source = backBuffer;
        }
        // Source and destination use the same rectangle, so each copied pixel keeps its screen
        // position and needs no filtering.
        device->StretchRect(source, &rect, copy.surface, &rect, gfx::TEXF_NONE);
        gfx::SafeRelease(backBuffer);
    }
    // The shader clamps its lookups one pixel inside what was copied.
    const float clamp[4] = {float(rect.left + 1) / targetWidth, float(rect.top + 1) / targetHeight,
                            float(rect.right - 1) / targetWidth, float(rect.bottom - 1) / targetHeight};
    // Set even when the copy was skipped. Edges at 100 and 200 in a target 1000 wide give limits
    // of 0.101 and 0.199.
    device->SetPixelShaderConstantF(64, clamp, 1);
}

void CRenderer::BeginRefractionGroup(uint32_t eye) {
    namespace L = OffscreenItemStepsLocal;
    if (!device) {
        return;
    }
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, L::kColorWriteAll);
    device->SetRenderState(gfx::RS_SEPARATEALPHABLENDENABLE, 1);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    device->SetRenderTarget(0, renderTargets[L::kTargetDistortion].surface);
    device->SetDepthStencilSurface(renderTargets[L::kTargetHalfDepth].surface);
    // Only colour is cleared. The half-size depth keeps its contents, so the group's items can
    // still be tested against the scene.
    device->Clear(gfx::CLEAR_TARGET, L::kOpaqueBlack, 1.0f, 0);
    const gfx::Viewport half = L::MakeViewport(viewportWidth / 2, viewportHeight / 2);
    // Comes after the target change because, under Direct3D 9 rules, binding target 0 resets the
    // viewport to the whole surface.
    device->SetViewport(&half);
    // The factors 2, 2 go with the half-size viewport; EndRefractionGroup puts back 1, 1.
    SetViewRayConstants(false, eye, 2.0f, 2.0f);
}

void CRenderer::EndRefractionGroup(uint32_t list, uint32_t eye, const float boxMin[3], const float boxMax[3]) {
    namespace L = OffscreenItemStepsLocal;
    if (!device) {
        return;
    }
    // Everything up to the viewport must be back on the full-size scene before ComposeRefraction,
    // which draws into whatever target is bound. Alpha is masked out so the scene's alpha survives
    // the quad.
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, L::kColorWriteRgb);
    device->SetRenderState(gfx::RS_SEPARATEALPHABLENDENABLE, 0);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    SetViewRayConstants(false, eye, 1.0f, 1.0f);
    device->SetRenderTarget(0, renderTargets[L::kTargetSceneColor].surface);
    device->SetDepthStencilSurface(GetDepthSurface(eye, false));
    const gfx::Viewport full = L::MakeViewport(viewportWidth, viewportHeight);
    device->SetViewport(&full);
    ComposeRefraction(boxMin, boxMax, eye);
    // Sets depth and stencil tests for the rest of the list, after the quad has been drawn without
    // stencil. Lists other than 13 to 15 keep depth on and stencil off.
    if (list == 13) {
        device->SetRenderState(gfx::RS_ZENABLE, 1);
        device->SetRenderState(gfx::RS_STENCILENABLE, 1);
    } else if (list == 14) {
        device->SetRenderState(gfx::RS_ZENABLE, 0);
        device->SetRenderState(gfx::RS_STENCILENABLE, 1);
    } else if (list == 15) {
        device->SetRenderState(gfx::RS_ZENABLE, 0);
        device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    }
}

void CRenderer::ComposeRefraction(const float boxMin[3], const float boxMax[3], uint32_t eye) {
    namespace L = OffscreenItemStepsLocal;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    // The distortion target is half size, so it is read with linear filtering when stretched over
    // the scene.
    BindTexture(L::WithFilters(cache.samplers[13], gfx::TEXF_LINEAR, gfx::TEXF_LINEAR, gfx::TEXF_NONE), 13, cache,
                renderTargets[L::kTargetDistortion].texture);
    const CShaderRes* shader = GetSceneBuiltinShader(SCENE_SHADER_REFRACTION_COMPOSE);
    // A missing shader skips only the quad; stage 13 is still restored below.
    if (shader && shader->deviceHandle != 0 && shaderTable.IsValid(shader->deviceHandle)) {
        BindShaderPair(shaderTable[shader->deviceHandle], cache);
        SetInstanceCount(0, cache);
        float clip[6];
        GetBoxClipBounds(L::EyeViewProjection(camera, eye), boxMin, boxMax, camera.nearDistance, clip);
        // Clip-space corners to coordinates in the screen-sized targets, of which the viewport uses a part.
        const float bw = float(presentParameters.backBufferWidth ? presentParameters.backBufferWidth : 1);
        const float bh = float(presentParameters.backBufferHeight ? presentParameters.backBufferHeight : 1);
        const float sx = float(viewportWidth) / bw;
        const float sy = float(viewportHeight) / bh;
        // With a viewport half as wide as a 1920-pixel back buffer, x from -1 to 1 maps to 0 to
        // 0.5, plus half a texel (0.00026) to line texels up with pixels.
        auto u = [&](float x) { return (x + 1.0f) * 0.5f * sx + 0.5f / bw; };
        auto v = [&](float y) { return (1.0f - y) * 0.5f * sy + 0.5f / bh; };
        // Only the box's part of the screen is drawn. Texture v grows downward, so the upper edge
        // clip[4] supplies the first v and the lower edge clip[1] the second.
        DrawScreenQuad(0.0f, clip[0], clip[1], clip[3], clip[4], u(clip[0]), v(clip[4]), u(clip[3]), v(clip[1]), 0.0f,
                       0.0f, 0.0f, 0.0f);
    }
    // Stage 13 goes back to point-sampling the depth the other passes read there.
    gfx::IBaseTexture* depth = renderTargets[L::kTargetHalfDepth].texture;
    // The depth copy wins when its cvar is on and it exists, then the linear depth; the half-size
    // depth itself is the fallback.
    if (r_caps_copy_depth.intValue && renderTargets[L::kTargetHalfDepthCopy].texture) {
        depth = renderTargets[L::kTargetHalfDepthCopy].texture;
    } else if (renderTargets[L::kTargetHalfLinearDepth].texture) {
        depth = renderTargets[L::kTargetHalfLinearDepth].texture;
    }
    BindTexture(L::WithFilters(cache.samplers[13], gfx::TEXF_POINT, gfx::TEXF_POINT, gfx::TEXF_NONE), 13, cache, depth);
}

// Sizes the used part of the target, draws the surface's items there and restores the previous
// target and viewport. On success a holds the scale (0, 1) and offset (2, 3) from surface
// coordinates to the target texture, and b the effect values, except b[3], which is not written.
// On false b is untouched, but a may already have been changed.
bool CRenderer::DrawAnimatixSurface(const AnimatixSurfaceRecord& r, uint32_t list, uint32_t eye, float a[4],
                                    float b[16]) {
    namespace L = OffscreenItemStepsLocal;
    const float bw = float(presentParameters.backBufferWidth ? presentParameters.backBufferWidth : 1);
    const float bh = float(presentParameters.backBufferHeight ? presentParameters.backBufferHeight : 1);
    gfx::Viewport target = L::MakeViewport(viewportWidth, viewportHeight);
    const float partWidth = r.partBox[3] - r.partBox[0];
    const float partHeight = r.partBox[4] - r.partBox[1];
    float rowX[4] = {};
    float rowY[4] = {};
    float contentWidth = 0.0f;
    float contentHeight = 0.0f;
    float area = 0.0f;
    if (L::IsHudList(list)) {
        target.width = uint32_t(int32_t(partWidth));
        target.height = uint32_t(int32_t(partHeight));
        // Maps 0 to the part's width onto -1 to 1: with a width of 200, x = 0 gives -1 and x = 200
        // gives 1.
        rowX[0] = 2.0f / partWidth;
        rowX[3] = -1.0f;
        rowY[1] = 2.0f / partHeight;
        rowY[3] = -1.0f;
        a[0] = partWidth / bw / partWidth;
        a[1] = partHeight / bh / partHeight;
        a[2] = 0.5f / bw;
        a[3] = 0.5f / bh;
        area = float(int32_t(partWidth)) * float(int32_t(partHeight));
    } else {
        contentWidth = float(int32_t(r.contentWidth));
        contentHeight = float(int32_t(r.contentHeight));
        float mx = 0.0f;
        float my = 0.0f;
        if (r.enabled) {
            // The larger offset widens both axes: either channel may be shifted along either one.
            const float s = std::max(std::fabs(r.aberrationX), std::fabs(r.aberrationY));
            const float padX = r.aberrationOn ? contentWidth * s : 0.0f;
            const float padY = r.aberrationOn ? contentHeight * s : 0.0f;
            const float extra = r.distortionOn ? contentWidth * r.distortionAmount : 0.0f;
            // Effects that shift samples need a margin around the content. Content of 256 by 128
            // with distortion 0.05 and aberrations 0.01 and 0.02 gives mx = ceil(12.8 + 5.12 + 1)
            // = 19 and my = ceil(2.56 + 1) = 4.
            mx = std::ceil(extra + padX + 1.0f);
            my = std::ceil(padY + 1.0f);
        }
        target.width = std::min(uint32_t(int32_t(contentWidth + 2.0f * mx)), viewportWidth);
        target.height = std::min(uint32_t(int32_t(contentHeight + 2.0f * my)), viewportHeight);
        const float tw = float(target.width);
        const float th = float(target.height);
        // The share of the target left to the content: 256 of 294 pixels, or 0.871, in the example
        // above. When the viewport caps the size, the margins keep their pixels and the content
        // shrinks instead.
        const float fx = tw > 0.0f ? (tw - 2.0f * mx) / tw : 0.0f;
        const float fy = th > 0.0f ? (th - 2.0f * my) / th : 0.0f;
        const float sx = 2.0f / partWidth;
        const float sy = 2.0f / partHeight;
        rowX[0] = fx * sx;
        // Places the part's left edge at -fx and its right edge at fx, so the margin stays free on
        // both sides.
        rowX[3] = fx * (-1.0f - (r.partBox[0] - r.treeBox[0]) * sx);
        rowY[1] = fy * sy;
        rowY[3] = fy * (-1.0f - (r.partBox[1] - r.treeBox[1]) * sy);
        a[0] = tw / bw / partWidth;
        a[1] = th / bh / partHeight;
        // A part's coordinates start at its own box rather than at 0, so that start is subtracted
        // from the offset. Vertically it is measured down from 1, hence 1 - partBox[4].
        const float ox = r.isPart ? a[0] * r.partBox[0] : 0.0f;
        const float oy = r.isPart ? (1.0f - r.partBox[4]) * a[1] : 0.0f;
        a[2] = mx / bw - ox * fx;
        a[3] = my / bh - oy * fy;
        // Scaled last, because the offsets above use the unscaled values and apply fx and fy
        // themselves. For a part, u then runs from mx / bw to (tw - mx) / bw.
        a[0] *= fx;
        a[1] *= fy;
        area = contentWidth * contentHeight;
    }
    // Tested before any device state changes, so an empty surface leaves the device alone.
    if (area == 0.0f || !device || !stateCache) {
        return false;
    }
    RenderStateCache& cache = *stateCache;
    gfx::Viewport savedViewport;
    device->GetViewport(&savedViewport);
    gfx::ISurface* savedTarget = nullptr;
    // This hands out a reference, which is released once the target has been restored.
    device->GetRenderTarget(0, &savedTarget);
    device->SetRenderTarget(0, renderTargets[L::kTargetAnimatix].surface);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, L::kColorWriteAll);
    device->Clear(gfx::CLEAR_TARGET, L::kOpaqueBlack, 1.0f, 0);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    device->SetRenderState(gfx::RS_SEPARATEALPHABLENDENABLE, 1);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    RasterState raster = cache.raster;
    // A scissor rectangle meant for the scene would cut into the surface's own target.
    raster.flags = uint8_t(raster.flags & ~RasterState::FLAG_SCISSOR);
    raster.blendMode = 4;
    ApplyRasterState(raster, cache);
    SetInstanceCount(0, cache);

    b[0] = r.distortionParamA;
    b[1] = r.distortionParamB;
    // Content sizes stay 0 for the 2-D lists, so the distortion and aberration amounts come out as
    // 0 there.
    b[2] = r.distortionAmount * contentWidth / bw;
    // Together b[4] and b[5] form a ramp that is 0 at the start and 2 one length later: start 0.25
    // and length 0.5 give 4 * x - 1.
    const float lengthScale = 1.0f / (r.distortionLength * 0.5f);
    b[4] = lengthScale;
    b[5] = -lengthScale * r.distortionStart;
    b[6] = contentWidth * r.aberrationX / bw;
    b[7] = contentHeight * r.aberrationY / bh;
    b[8] = float(target.x) / bw;
    b[9] = float(target.y) / bh;
    b[10] = float(target.x + target.width) / bw;
    b[11] = float(target.y + target.height) / bh;
    b[12] = r.desaturationTint[0];
    b[13] = r.desaturationTint[1];
    b[14] = r.desaturationTint[2];
    b[15] = r.desaturationAmount;

    device->SetViewport(&target);
    // These rows are already one dot product per register, so they go up without the transpose
    // that the camera matrices need.
    const float ortho[12] = {rowX[0], rowX[1], rowX[2], rowX[3], rowY[0], rowY[1],
                             rowY[2], rowY[3], 0.0f,    0.0f,    1.0f,    0.0f};
    device->SetVertexShaderConstantF(0, ortho, 3);
    const auto& offscreen = renderLists[RENDER_LIST_OFFSCREEN];
    // Comparing with the remaining count avoids a sum that could wrap: with 10 items and a first
    // item of 8, at most 2 are accepted. If the range does not fit, the target stays cleared and
    // the method still returns true.
    if (r.firstItem < offscreen.Count() && r.itemCount <= offscreen.Count() - r.firstItem) {
        DrawRenderItems(&offscreen[r.firstItem], r.itemCount, RENDER_LIST_OFFSCREEN, 0, 0xFFFFFFFFu);
    }
    // The target goes first, since binding it would reset a viewport restored earlier.
    device->SetRenderTarget(0, savedTarget);
    device->SetViewport(&savedViewport);
    gfx::SafeRelease(savedTarget);

    // The projection above overwrote vertex registers 0 to 2, so the matrix of the calling list is
    // uploaded again. Depth and stencil tests come back on for the 3-D lists, except depth for
    // list 14; the 2-D lists keep both off.
    if (L::IsHudList(list)) {
        L::UploadTransposed(device, camera.screenMatrix);
    } else if (list == 9 || list == 10 || list == 11) {
        device->SetRenderState(gfx::RS_STENCILENABLE, 1);
        device->SetRenderState(gfx::RS_ZENABLE, 1);
        L::UploadTransposed(device, camera.decalViewProjection[eye & 1]);
    } else {
        device->SetRenderState(gfx::RS_STENCILENABLE, 1);
        device->SetRenderState(gfx::RS_ZENABLE, list == 14 ? 0 : 1);
        L::UploadTransposed(device, L::EyeViewProjection(camera, eye));
    }
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, L::kColorWriteRgb);
    device->SetRenderState(gfx::RS_SEPARATEALPHABLENDENABLE, 0);
    if (r.halfTexel) {
        a[2] += 0.5f / bw;
        a[3] += 0.5f / bh;
    }
    return true;
}

// The reserved name ties the slot to a render target instead of an image. Size and format are
// copied at the time of the call; any other name returns false with the slot unchanged.
bool CRenderer::SetupAnimatixTargetTexture(TextureSlot& slot, const String& name) {
    if (std::strcmp(name.c_str(), "#rtAnimatixTarget") != 0) {
        return false;
    }
    const RenderTargetRecord& target = renderTargets[OffscreenItemStepsLocal::kTargetAnimatix];
    slot.renderTarget = int32_t(OffscreenItemStepsLocal::kTargetAnimatix);
    slot.thumbnail = nullptr;
    slot.streamable = false;
    slot.name = name;
    slot.imageInfo.width = target.width;
    slot.imageInfo.height = target.height;
    slot.imageInfo.format = target.format;
    return true;
}

// Copies multisampled depth into a texture by a driver convention: bind both, issue a draw, then
// write the special point size. True means the steps were issued, not that the driver confirmed
// the copy. The depth surface and the texture on stage 0 stay bound.
bool CRenderer::ResolveDepthRESZ(uint32_t depthTarget, uint32_t textureTarget) {
    namespace L = OffscreenItemStepsLocal;
    if (!device || !stateCache || !HasCap(RENDER_CAP_RESZ) || depthTarget >= kRenderTargetCount ||
        textureTarget >= kRenderTargetCount) {
        return false;
    }
    RenderStateCache& cache = *stateCache;
    device->SetDepthStencilSurface(renderTargets[depthTarget].surface);
    BindTexture(cache.samplers[0], 0, cache, renderTargets[textureTarget].texture);
    GeometryBinding binding;
    binding.declaration = builtinDeclarations[BUILTIN_DECL_POSITION3];
    BindGeometry(binding, cache);
    SetInstanceCount(0, cache);
    // The code written by an earlier resolve is still the point size, so it is replaced before the
    // draw.
    device->SetRenderState(gfx::RS_POINTSIZE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, 0);
    const float point[3] = {0.0f, 0.0f, 0.0f};
    // A dummy point with depth and colour writes off: it makes the driver take up the new bindings
    // before the code arrives, without touching a pixel.
    device->DrawPrimitiveUP(gfx::PT_POINTLIST, 1, point, sizeof(point));
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, L::kColorWriteAll);
    device->SetRenderState(gfx::RS_POINTSIZE, L::kReszCode);
    return true;
}

void CRenderer::DrawSunBillboard(uint32_t eye) {
    namespace L = OffscreenItemStepsLocal;
    const RenderEnvironment& env = GetDrawingFrameState()->environment;
    if (env.sunBillboardTexture == 0 || !device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    RasterState raster = cache.raster;
    raster.flags = uint8_t((raster.flags | RasterState::FLAG_BLEND) & ~RasterState::FLAG_SCISSOR);
    raster.cullMode = 1;
    raster.blendMode = env.sunBillboardBlendMode;
    ApplyRasterState(raster, cache);
    SetInstanceCount(0, cache);

    const float* eyePosition = camera.eyePositions[eye & 1];
    float p[4];
    for (int i = 0; i < 3; ++i) {
        // The point is placed relative to the eye, so the sun shows no parallax as the camera
        // moves.
        p[i] = eyePosition[i] + env.sunShaftDirection[i] * 3000.0f;
    }
    p[3] = 1.0f;
    const float* m = L::EyeViewProjection(camera, eye);
    float clip[4];
    for (int c = 0; c < 4; ++c) {
        clip[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
    }
    // The sun is behind the eye or level with it, and the division below would mirror it or fail.
    // The depth, stencil and raster states set above stay in place.
    if (clip[3] <= 0.0f) {
        return;
    }
    const CShaderRes* shader = GetSceneBuiltinShader(SCENE_SHADER_SUN_BILLBOARD);
    if (!shader || shader->deviceHandle == 0 || !shaderTable.IsValid(shader->deviceHandle)) {
        return;
    }
    const float cx = clip[0] / clip[3];
    const float cy = clip[1] / clip[3];
    const float bw = float(presentParameters.backBufferWidth ? presentParameters.backBufferWidth : 1);
    const float bh = float(presentParameters.backBufferHeight);
    const float hy = 4.0f * env.sunBillboardSize / env.sunShaftBillboardSizeMultiplier;
    // Corrects for the aspect ratio: hy = 0.2 at 1920 by 1080 gives hx = 0.1125, which is 108
    // pixels either way.
    const float hx = hy * bh / bw;

    BindShaderPair(shaderTable[shader->deviceHandle], cache);
    device->SetPixelShaderConstantF(0, env.sunBillboardColor, 1);
    const RenderTargetRecord& scene = renderTargets[L::kTargetSceneColor];
    BindTexture(L::ClampedWord(cache.samplers[0], gfx::TEXF_POINT), 0, cache, scene.texture);
    const uint32_t slot = env.sunBillboardTexture;
    BindTexture(L::ClampedWord(cache.samplers[1], gfx::TEXF_LINEAR), 1, cache,
                textureTable.IsValid(slot) ? textureTable[slot].fullTexture.Get() : nullptr);

    // The second coordinates look the quad's corners up in the scene colour, of which the viewport uses a part.
    const float tw = float(scene.width ? scene.width : 1);
    const float th = float(scene.height ? scene.height : 1);
    auto s = [&](float x) { return (x + 1.0f) * 0.5f * float(viewportWidth) / tw + 0.5f / tw; };
    auto t = [&](float y) { return (1.0f - y) * 0.5f * float(viewportHeight) / th + 0.5f / th; };
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, L::kColorWriteRgb);
    DrawScreenQuad(0.0f, cx - hx, cy - hy, cx + hx, cy + hy, 0.0f, 0.0f, 1.0f, 1.0f, s(cx - hx), t(cy + hy), s(cx + hx),
                   t(cy - hy));
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, L::kColorWriteAll);
}

// Takes the full height and width of the near plane, not the halves, so the radius exceeds the
// distance from the eye to a near corner. For distance 1, projection[5] = 1 and a 16:9 viewport, h
// is 2, w is 3.56 and the radius 4.2, against 2.27 to the corner. The viewport size must be set
// beforehand.
void CRenderer::ComputeNearClipRadii(RenderCameraRecord& view, float nearDistance) {
    for (uint32_t eye = 0; eye < 2; ++eye) {
        const float* projection = view.matrices[1 + eye];
        const float h = 2.0f * nearDistance / projection[5];
        const float w = h * float(viewportWidth) / float(viewportHeight);
        view.nearClipRadii[eye] = std::sqrt(w * w + h * h + nearDistance * nearDistance);
    }
}
