// Sun shafts: a half-size mask of the sun's billboard where the sky shows, blurred, then shafts towards the sun.
#include <cmath>
#include <cstdint>

#include "console/CVarTable.h"
#include "render/PassHelpers.h"
#include "render/PostProcessParameters.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/RenderSceneResources.h"

namespace SunShaftsLocal {

// Indices into the renderer's renderTargets. The mask target is written, blurred and then read by
// the shaft pass, with the temporary target serving the blur.
constexpr uint32_t kTargetShafts = 15;
constexpr uint32_t kTargetMask = 20;
constexpr uint32_t kTargetTemporary = 21;
constexpr uint32_t kTargetScene = 19;

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace SunShaftsLocal

// Projects the sun for one eye, gives up early when it cannot contribute, then runs three passes
// in a fixed order: mask, blur, shafts. Each pass reads what the previous one left in the mask
// target.
void CRenderer::RenderSunShafts(uint32_t eye) {
    namespace L = SunShaftsLocal;
    namespace H = PassHelpers;
    RenderEnvironment& env = GetDrawingFrameState()->environment;
    const PostProcessParameters p = ReadPostProcessParameters(env);
    if (!p.sunShafts || !device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteAll);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    // Works on a copy of the cached raster state, so the other settings carry over while
    // scissoring and blending are off for the passes.
    RasterState raster = cache.raster;
    raster.flags = uint8_t(raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
    ApplyRasterState(raster, cache);

    const float* position = camera.eyePositions[eye & 1];
    const float* m = camera.matrices[4 + (eye & 1)];
    float point[4];
    for (int i = 0; i < 3; ++i) {
        // The sun is stood in for by a point 3000 units from this eye, so it can go through the
        // ordinary camera matrix. Masking eye with 1 keeps both lookups within a pair, matrices 4
        // and 5.
        point[i] = position[i] + env.sunShaftDirection[i] * 3000.0f;
    }
    point[3] = 1.0f;
    float clip[4];
    for (int c = 0; c < 4; ++c) {
        clip[c] = point[0] * m[c] + point[1] * m[4 + c] + point[2] * m[8 + c] + point[3] * m[12 + c];
    }
    // Tone mapping of this frame leaves the shafts out once the flag is cleared.
    if (clip[3] <= 0.0f) {
        // With w at or below zero the point is not in front of the camera, and dividing by it
        // would mirror the sun onto the screen or divide by zero.
        ClearSunShaftsFlag(env);
        return;
    }
    const float x = clip[0] / clip[3];
    const float y = clip[1] / clip[3];
    float fade = 1.0f;
    const float span = p.sunShaftFadeEnd - p.sunShaftFadeStart;
    // The fade follows the distance from the screen centre, where 1 is an edge. With start 1 and
    // end 1.5, a sun at x 1.25, y 0 gets 0.5, and at 1.5 the effect is skipped. A start and end
    // that nearly coincide would make the division blow up, so fade then stays 1.
    if (std::fabs(span) > 0.001f) {
        fade = 1.0f - L::Clamp01((std::sqrt(x * x + y * y) - p.sunShaftFadeStart) / span);
        if (fade < 0.001f) {
            ClearSunShaftsFlag(env);
            return;
        }
    }
    // Rounds up, so an odd width keeps its last column: 1281 becomes 641.
    const uint32_t w2 = (camera.renderWidth + 1) / 2;
    const uint32_t h2 = (camera.renderHeight + 1) / 2;
    const float sx = (x + 1.0f) * 0.5f;
    const float sy = 0.5f - y * 0.5f;
    const RenderTargetRecord& mask = renderTargets[L::kTargetMask];
    const float mw = H::Size(mask.width);
    const float mh = H::Size(mask.height);
    // This position is not clamped, so the billboard can slide partly off screen. It is half the
    // sun's coordinate in the scene texture, which the mask pass doubles again.
    const float maskPosition[2] = {sx * float(w2) / H::Size(camera.backBufferWidth),
                                   sy * float(h2) / H::Size(camera.backBufferHeight)};
    // Clamped, so a sun beyond the edge keeps its shafts starting from the border. The scale
    // covers the used part of the mask: sx 0.5 with 640 of 960 texels used gives 0.333.
    const float imagePosition[2] = {L::Clamp01(sx) * float(w2) / mw, L::Clamp01(sy) * float(h2) / mh};
    RenderSunShaftMask(renderTargets[L::kTargetMask], w2, h2, maskPosition);
    RenderBlur(renderTargets[L::kTargetMask], renderTargets[L::kTargetTemporary], w2, h2, 3.0f);
    RenderSunShaftImage(renderTargets[L::kTargetShafts], renderTargets[L::kTargetMask], w2, h2, imagePosition, fade);
}

void CRenderer::RenderSunShaftMask(RenderTargetRecord& target, uint32_t width, uint32_t height, const float sun[2]) {
    namespace L = SunShaftsLocal;
    namespace H = PassHelpers;
    // A shader that does not bind leaves the target's earlier contents in place, unlike the shaft
    // pass, which clears first.
    if (!device || !stateCache || !BindBuiltinShader(g_builtinRenderResources.sunShaftMask[0])) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    const RenderEnvironment& env = GetDrawingFrameState()->environment;
    device->SetRenderTarget(0, target.surface);
    SetViewportSize(width, height);
    BindTexture(H::Clamped(cache.samplers[0], gfx::TEXF_LINEAR), 0, cache, renderTargets[L::kTargetScene].texture);
    const uint32_t billboard = env.sunBillboardTexture;
    // An index of 0 or one the table does not hold binds no texture, so the table is never read
    // with a bad index.
    BindTexture(H::Clamped(cache.samplers[1], gfx::TEXF_LINEAR), 1, cache,
                billboard != 0 && textureTable.IsValid(billboard) ? textureTable[billboard].GetBound() : nullptr);
    const float bw = H::Size(camera.backBufferWidth);
    const float bh = H::Size(camera.backBufferHeight);
    const float k = env.sunShaftBillboardSizeMultiplier;
    const float aspect = bh / bw;
    // Scale in the first two values, offset in the last two, chosen so the sun's scene coordinate,
    // 2 x sun, lands on the billboard's centre. With k 4 and sun[0] 0.25 the offset is -1.5, and
    // 0.5 x 4 - 1.5 = 0.5. A larger k makes the billboard smaller; the aspect factor keeps it from
    // stretching on a wide screen.
    const float c0[4] = {k, k * aspect, 0.5f - 2.0f * k * sun[0], 0.5f - 2.0f * k * aspect * sun[1]};
    device->SetVertexShaderConstantF(0, c0, 1);
    DrawFullScreenTriangle(1.0f / bw, 1.0f / bh, float(camera.renderWidth) / bw, float(camera.renderHeight) / bh, 0.0f,
                           0.0f, 0.0f, 0.0f);
}

void CRenderer::RenderSunShaftImage(RenderTargetRecord& target, const RenderTargetRecord& mask, uint32_t width,
                                    uint32_t height, const float sun[2], float fade) {
    namespace H = PassHelpers;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    const PostProcessParameters p = ReadPostProcessParameters(GetDrawingFrameState()->environment);
    device->SetRenderTarget(0, target.surface);
    SetViewportSize(width, height);
    // Cleared to opaque black before the shader is bound, so a failed bind leaves an image without
    // shafts rather than an old one.
    device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    if (!BindBuiltinShader(g_builtinRenderResources.sunShaft)) {
        return;
    }
    BindTexture(H::Clamped(cache.samplers[0], gfx::TEXF_LINEAR), 0, cache, mask.texture);
    const float mw = H::Size(mask.width);
    const float mh = H::Size(mask.height);
    // Three registers: the shafts' origin and decay, the colour, and the used extent of the mask.
    // Fade multiplies all four colour components, so the whole effect dims together as the sun
    // leaves the screen.
    const float c[12] = {sun[0],
                         sun[1],
                         p.sunShaftDecay,
                         0.0f,
                         p.sunShaftColour[0] * fade,
                         p.sunShaftColour[1] * fade,
                         p.sunShaftColour[2] * fade,
                         p.sunShaftColour[3] * fade,
                         float(width) / mw,
                         float(height) / mh,
                         0.0f,
                         0.0f};
    device->SetPixelShaderConstantF(0, c, 3);
    // Both ends shift by half a mask texel, so the range still spans exactly the used part of the
    // mask.
    DrawFullScreenTriangle(0.5f / mw, 0.5f / mh, float(width) / mw + 0.5f / mw, float(height) / mh + 0.5f / mh, 0.0f,
                           0.0f, 0.0f, 0.0f);
}
