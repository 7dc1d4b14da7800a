// The post-processing chain: FXAA, the blur, glow, tone mapping with its permutations, depth of field,
// chromatic aberration, radial blur, the post-process list and the screen blur.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "render/PassHelpers.h"
#include "render/PostProcessParameters.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneServices.h"

namespace PostProcessPassesLocal {

// Indices into renderTargets. The copy, second and scene targets double as scratch space, so the
// order of passes decides how long their contents last: the glow blur overwrites the copy, and the
// screen blur overwrites both the copy and the scene.
constexpr uint32_t kTargetGlow = 13;
constexpr uint32_t kTargetShafts = 15;
constexpr uint32_t kTargetScene = 19;
constexpr uint32_t kTargetCopy = 20;
constexpr uint32_t kTargetSecond = 21;

// The register terms of a depth-of-field range: 0 for an empty range instead of an infinite slope.
void RangeTerms(float start, float end, float* scale, float* offset) {
    // A range from 10 to 30 gives scale -0.05 and offset -0.5, so offset - scale * x runs from 0
    // at 10 to 1 at 30. A reversed range keeps its sign, because only the magnitude is tested.
    const float length = end - start;
    *scale = std::fabs(length) > FLT_MIN ? -1.0f / length : 0.0f;
    *offset = start * *scale;
}

// The depth-of-field permutation: by the blur amount, or as "pp_dof_force_quality" 0..3 forces it.
uint32_t DofPermutation(float amount) {
    const int32_t forced = pp_dof_force_quality.intValue;
    // A value outside 0..3, such as -1, leaves the choice to the blur amount.
    if (forced >= 0 && forced <= 3) {
        return uint32_t(forced);
    }
    // The limits are exclusive, so 0.2 picks 1 and exactly 0.334 picks 3. The result is always 0
    // to 3 and RenderDepthOfField indexes its shader array with it unchecked.
    return amount < 0.167f ? 0u : amount < 0.235f ? 1u : amount < 0.334f ? 2u : 3u;
}

// Whether a target's fixed-point format holds nothing outside 0..1 (the scene's formats).
bool UnitRange(const RenderTargetRecord& target) {
    return target.format == gfx::FMT_A8R8G8B8 || target.format == gfx::FMT_X8R8G8B8 ||
           target.format == gfx::FMT_A2R10G10B10;
}

// Whether the plain slot's copy of the scene into the target can be a framebuffer blit: the copy reads each
// texel at its own pixel unfiltered and writes it opaque, and a blit converts the same colour the same way into a
// target whose alpha no one sees (an X format reads back and samples opaque whatever it holds).
bool CopiesAsBlit(const RenderTargetRecord& scene, gfx::ISurface* target) {
    gfx::SurfaceDesc desc;
    // The null tests come before GetDesc, and a description that cannot be read counts as no,
    // which sends the caller to the shader draw.
    return scene.surface && target && gfx::Succeeded(target->GetDesc(&desc)) && desc.format == gfx::FMT_X8R8G8B8 &&
           UnitRange(scene);
}

// Whether the glow adds anything. The tone mapping adds the blurred glow times its tint, and the glow's source
// keeps what each scene tap holds above the threshold: a black tint, or a threshold of one or more over a scene
// in the unit range, adds zero to every pixel, so neither the glow's passes nor its read change the picture.
bool GlowShows(const PostProcessParameters& p, const RenderTargetRecord& scene) {
    // RenderPostProcess asks this before running the glow passes and RenderToneMapping asks it
    // again for the permutation bit. Both must get the same answer, or the tone mapping would add
    // a glow target that was not filled this frame.
    if (!pp_glow_enable.intValue || (p.glowTint[0] == 0.0f && p.glowTint[1] == 0.0f && p.glowTint[2] == 0.0f)) {
        return false;
    }
    // In the unit range a tap is at most 1, so a threshold of 1 leaves nothing over. Any other
    // format may hold brighter colours and keeps its glow.
    return !(UnitRange(scene) && p.glowThreshold >= 1.0f);
}

// The render rectangle of a full-size texture read from half a texel.
void RenderRect(const CRenderer& r, const RenderTargetRecord& texture, float out[4]) {
    const float w = PassHelpers::Size(texture.width);
    const float h = PassHelpers::Size(texture.height);
    out[0] = 0.5f / w;
    out[1] = 0.5f / h;
    // Both edges carry the same half-texel shift, so the span stays one texel per pixel. Rendering
    // 1280 wide into a 1920 texture gives 0.5/1920 to 1280.5/1920.
    out[2] = float(r.camera.renderWidth) / w + 0.5f / w;
    out[3] = float(r.camera.renderHeight) / h + 0.5f / h;
}

}  // namespace PostProcessPassesLocal

// Filters the scene in place by way of the copy target, since a surface cannot be sampled while it
// is being drawn to. The whole render area is redrawn from the copy, and the scene stays bound as
// the render target afterwards.
void CRenderer::RenderFxaa(uint32_t) {
    namespace L = PostProcessPassesLocal;
    namespace H = PassHelpers;
    if (!r_fxaa.intValue || !device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    RenderTargetRecord& scene = renderTargets[L::kTargetScene];
    const RenderTargetRecord& copy = renderTargets[L::kTargetCopy];
    const gfx::Rect rect{0, 0, int32_t(camera.renderWidth), int32_t(camera.renderHeight)};
    // Source and destination rectangles are equal, so point filtering copies texel for texel.
    device->StretchRect(scene.surface, &rect, copy.surface, &rect, gfx::TEXF_POINT);
    device->SetRenderTarget(0, scene.surface);
    SetViewportSize(camera.renderWidth, camera.renderHeight);
    // Without the shader the scene simply stays unfiltered, as it has only been read so far.
    if (!BindBuiltinShader(g_builtinRenderResources.fxaa)) {
        return;
    }
    BindTexture(H::Clamped(cache.samplers[0], gfx::TEXF_LINEAR), 0, cache, copy.texture);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    RasterState raster = cache.raster;
    // A leftover scissor would cut the full-screen triangle, and blending would mix the filtered
    // picture with the unfiltered one beneath it.
    raster.flags = uint8_t(raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
    ApplyRasterState(raster, cache);
    const float w = H::Size(copy.width);
    const float h = H::Size(copy.height);
    const float c0[4] = {1.0f / w, 1.0f / h, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
    float uv[4];
    L::RenderRect(*this, copy, uv);
    DrawFullScreenTriangle(uv[0], uv[1], uv[2], uv[3], 0.0f, 0.0f, 0.0f, 0.0f);
}

// Separable blur in two draws: vertical from source to temporary, then horizontal back, so the
// result ends up in the source and the temporary loses its contents. The two must be different
// targets. The source stays bound as render target 0, so a caller that draws elsewhere next has to
// rebind.
void CRenderer::RenderBlur(RenderTargetRecord& source, RenderTargetRecord& temporary, uint32_t width, uint32_t height,
                           float radius) {
    namespace H = PassHelpers;
    if (!device || !stateCache || !BindBuiltinShader(g_builtinRenderResources.blur)) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    // The radius is given in pixels of a 1080-line picture: 9 becomes 18 at a render height of
    // 2160, which keeps the blur equally wide on screen.
    const float s = radius * float(camera.renderHeight) / 1080.0f;
    const struct {
        RenderTargetRecord* from;
        RenderTargetRecord* to;
        bool vertical;
    } passes[2] = {{&source, &temporary, true}, {&temporary, &source, false}};
    for (const auto& pass : passes) {
        const float w = H::Size(pass.from->width);
        const float h = H::Size(pass.from->height);
        // The new target is bound before the texture, so in the second pass the temporary has
        // stopped being the output by the time it is sampled.
        device->SetRenderTarget(0, pass.to->surface);
        SetViewportSize(width, height);
        BindTexture(H::Clamped(cache.samplers[0], gfx::TEXF_LINEAR), 0, cache, pass.from->texture);
        const float axis = pass.vertical ? h : w;
        // Tap distances become texture coordinates by dividing by the texture's size along the
        // blur axis, not by the blurred region's size. With s = 3 and an axis of 540 texels the
        // first is 4.3956/540, about 0.0081.
        const float taps[3] = {s * 1.4652f / axis, s * 0.7916f / axis, s * 0.3661f / axis};
        const int component = pass.vertical ? 1 : 0;
        // The first two entries are the centre of the region's last texel, the limit of valid
        // content when the texture is larger than the region. The remaining entries start at zero,
        // and the component across the blur axis relies on that.
        float c0[12] = {(float(width) - 0.5f) / w, (float(height) - 0.5f) / h};
        for (int i = 0; i < 3; ++i) {
            // Each tap is an x, y pair starting at entry 4: the vertical pass fills 5, 7 and 9,
            // the horizontal one 4, 6 and 8.
            c0[4 + i * 2 + component] = taps[i];
        }
        device->SetPixelShaderConstantF(0, c0, 3);
        DrawFullScreenTriangle(0.5f / w, 0.5f / h, (float(width) + 0.5f) / w, (float(height) + 0.5f) / h, 0.0f, 0.0f,
                               0.0f, 0.0f);
    }
}

// Shrinks the scene into the glow target at the given size, as the input for the blurs. It reads
// the scene before tone mapping, so it has to run while the scene target still holds the frame.
void CRenderer::RenderGlowSource(RenderTargetRecord& target, uint32_t width, uint32_t height) {
    namespace L = PostProcessPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache || !BindBuiltinShader(g_builtinRenderResources.glowSource)) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    const PostProcessParameters p = ReadPostProcessParameters(GetDrawingFrameState()->environment);
    device->SetRenderTarget(0, target.surface);
    SetViewportSize(width, height);
    const RenderTargetRecord& scene = renderTargets[L::kTargetScene];
    SamplerState word = H::Clamped(cache.samplers[12], gfx::TEXF_LINEAR);
    // The V address mode comes from the cached sampler instead of the one Clamped returns.
    word.SetField(SamplerState::ADDRESS_V, cache.samplers[12].GetField(SamplerState::ADDRESS_V));
    BindTexture(word, 12, cache, scene.texture);
    const float bw = H::Size(camera.backBufferWidth);
    const float bh = H::Size(camera.backBufferHeight);
    // Two diagonal steps of one back buffer texel, down-right and down-left.
    const float vc0[4] = {1.0f / bw, 1.0f / bh, -1.0f / bw, 1.0f / bh};
    device->SetVertexShaderConstantF(0, vc0, 1);
    // A quarter of the threshold is uploaded: 0.8 goes in as 0.2.
    const float pc0[4] = {p.glowThreshold * 0.25f, 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, pc0, 1);
    DrawFullScreenTriangle(0.0f, 0.0f, float(camera.renderWidth) / bw, float(camera.renderHeight) / bh, 0.0f, 0.0f,
                           0.0f, 0.0f);
}

// Draws the scene into the target with one shader permutation that combines the enabled effects.
// The quarter size must be the one the glow was rendered with, because the glow coordinates are
// derived from it. The target is left bound as render target 0 even when no shader could be bound.
void CRenderer::RenderToneMapping(bool postProcessOn, gfx::ISurface* target, const RenderTargetRecord& scene,
                                  const RenderTargetRecord& glow, const RenderTargetRecord& shafts,
                                  uint32_t quarterWidth, uint32_t quarterHeight, uint32_t eye) {
    namespace L = PostProcessPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    const PostProcessParameters p = ReadPostProcessParameters(GetDrawingFrameState()->environment);
    const bool coversBackBuffer = camera.renderWidth >= viewportWidth && camera.renderHeight >= viewportHeight;
    // A clear of the back buffer may still be held back. If the render area is smaller than the
    // viewport, the draw will not reach the border, so the clear has to happen now or the border
    // would keep old pixels.
    if (target == heldBackBuffer && !coversBackBuffer) {
        FinishBackBufferClear();
    }
    device->SetRenderTarget(0, target);
    SetViewportSize(camera.renderWidth, camera.renderHeight);
    // A gamma near zero is capped at the exponent 10000, which is also what 1 / 0.0001 gives, so
    // there is no jump at the limit.
    const float g = p.imageGamma <= 0.0001f ? 10000.0f : 1.0f / p.imageGamma;
    // A display gamma of zero counts as 1, since it is divided by below.
    const float displayGamma = r_gamma.floatValue != 0.0f ? r_gamma.floatValue : 1.0f;
    // The brightness over the gamma exponent: taken once here, not divided again for every pixel.
    const float brightness = p.imageB * g / displayGamma;
    const float root = std::sqrt(g / displayGamma);
    // The square of root is g / displayGamma, so this works out to imageB unless the 1e-4 floor
    // takes over. With imageB 1.2, imageGamma 2 and display gamma 1: g is 0.5, brightness 0.6,
    // root about 0.707 and scale 1.2.
    const float scale = brightness / std::max(root * root, 1e-4f);
    uint32_t slot = 0;
    if (postProcessOn) {
        // The slot is a bit mask that indexes the shader table directly, so the bits must match
        // the table's order. Bit 1 is set whenever post-processing is on: vignette plus glow gives
        // 1 + 2 + 64 = 67. A sharpness within 0.01 of 1 counts as none.
        slot = 1u | (vignette.enable ? 2u : 0u) | (pp_film_grain_enable.intValue && noise.enable ? 4u : 0u) |
               (p.depthOfField ? 8u : 0u) | (p.sunShafts ? 16u : 0u) |
               (std::fabs(p.sharpness - 1.0f) > 0.01f ? 32u : 0u) | (L::GlowShows(p, scene) ? 64u : 0u) |
               (p.colourGrading ? 128u : 0u);
        // With no effect and a curve that keeps every colour (full saturation, exponent and scale one) the
        // plain slot draws the same picture: the scene's fixed-point colours lie in 0..1 already.
        if (slot == 1 && p.imageA == 1.0f && root * root == 1.0f && scale == 1.0f && L::UnitRange(scene)) {
            // Dropping to slot 0 also opens the way to the blit below.
            slot = 0;
        }
    }
    if (!BindBuiltinShader(g_builtinRenderResources.toneMapping[slot])) {
        // Nothing will be drawn, so a held clear must be carried out here or the back buffer would
        // show undefined contents.
        FinishBackBufferClear();
        return;
    }
    // Every pixel of the render area is written, unblended and untested.
    if (target == heldBackBuffer) {
        // The draw replaces every pixel the clear would have set, so the held clear is dropped.
        // This waits until the shader is bound, because the failure path above still needs the
        // clear.
        backBufferClearHeld = false;
    }
    if (slot == 0 && L::CopiesAsBlit(scene, target)) {
        // The plain slot samples each texel at its own pixel, unfiltered, with no blending or tests: a blit of the
        // render area writes the same, and reads none of the textures and constants below. The grain's two random
        // draws are taken all the same, so this thread's sequence does not depend on the copy's form.
        CrtRand();
        CrtRand();
        const gfx::Rect area{0, 0, int32_t(camera.renderWidth), int32_t(camera.renderHeight)};
        device->StretchRect(scene.surface, &area, target, &area, gfx::TEXF_NONE);
        return;
    }
    // Depth source in order of preference: target 10 when depth copying is on and it exists, then
    // target 7, then the eye's own target 2 or 3.
    gfx::IBaseTexture* depth = renderTargets[2 + (eye & 1)].texture;
    if (r_caps_copy_depth.intValue && renderTargets[10].texture) {
        depth = renderTargets[10].texture;
    } else if (renderTargets[7].texture) {
        depth = renderTargets[7].texture;
    }
    // Depth is point sampled: a filtered value between a near and a far surface would belong to
    // neither. The scene is read at its own pixel, while the smaller glow and shafts textures are
    // stretched and need linear filtering.
    BindTexture(H::Clamped(cache.samplers[15], gfx::TEXF_POINT), 15, cache, depth);
    BindTexture(H::Clamped(cache.samplers[12], gfx::TEXF_POINT), 12, cache, scene.texture);
    BindTexture(H::Clamped(cache.samplers[13], gfx::TEXF_LINEAR), 13, cache, glow.texture);
    const CTextureRes* noiseRes = g_sceneBuiltinTextures[SCENE_TEXTURE_NOISE];
    const uint32_t noiseHandle = noiseRes ? uint32_t(noiseRes->deviceHandle) : 0u;
    // The handle is checked against the table as well as for zero, and the same flag guards both
    // the binding here and the size lookup further down.
    const bool noiseValid = noiseHandle != 0 && textureTable.IsValid(noiseHandle);
    SamplerState wrap = cache.samplers[14];
    // The noise rectangle runs past 1 and starts at a random offset, so the texture has to repeat.
    wrap.SetField(SamplerState::ADDRESS_U, gfx::TADDRESS_WRAP);
    wrap.SetField(SamplerState::ADDRESS_V, gfx::TADDRESS_WRAP);
    wrap.SetField(SamplerState::MIP_FILTER, gfx::TEXF_NONE);
    BindTexture(wrap, 14, cache, noiseValid ? textureTable[noiseHandle].GetBound() : nullptr);
    BindTexture(H::Clamped(cache.samplers[11], gfx::TEXF_LINEAR), 11, cache, shafts.texture);
    const uint32_t lut = p.colourGradingTexture;
    BindTexture(H::Clamped(cache.samplers[10], gfx::TEXF_LINEAR), 10, cache,
                lut != 0 && textureTable.IsValid(lut) ? textureTable[lut].GetBound() : nullptr);

    const float bw = H::Size(camera.backBufferWidth);
    const float bh = H::Size(camera.backBufferHeight);
    const float w13 = H::Size(glow.width);
    const float h13 = H::Size(glow.height);
    const float w15 = H::Size(shafts.width);
    const float h15 = H::Size(shafts.height);
    const float qw = float(quarterWidth);
    const float qh = float(quarterHeight);
    // Half the render size rounded up: a height of 1081 gives 541.
    const float w2 = float((camera.renderWidth + 1) / 2);
    const float h2 = float((camera.renderHeight + 1) / 2);
    // Equal vignette values make an empty ramp: scale 0 keeps the constant finite, as the empty DoF ranges do.
    float vignetteScale;
    float vignetteOffset;
    L::RangeTerms(vignette.a, vignette.b, &vignetteScale, &vignetteOffset);
    // RangeTerms returns a negative slope and the vignette needs a rising one: values 0.5 and 1
    // give scale 2 and offset -1, so scale * x + offset is 0 at 0.5 and 1 at 1.
    vignetteScale = -vignetteScale;
    float nearScale;
    float nearOffset;
    float farScale;
    float farOffset;
    L::RangeTerms(p.dofNearStart, p.dofNearEnd, &nearScale, &nearOffset);
    L::RangeTerms(p.dofFarStart, p.dofFarEnd, &farScale, &farOffset);
    // Six registers of four floats, in the order the shader expects, so an entry cannot be moved
    // or inserted alone. The first four are the far edges of the used parts of the glow and shafts
    // textures, pulled in by half a back buffer texel.
    const float c[24] = {qw / w13 - 0.5f / bw,
                         qh / h13 - 0.5f / bh,
                         w2 / w15 - 0.5f / bw,
                         h2 / h15 - 0.5f / bh,
                         p.glowTint[0],
                         p.glowTint[1],
                         p.glowTint[2],
                         p.sharpness,
                         vignetteScale,
                         vignetteOffset,
                         g,
                         0.5f / bh,
                         noise.a,
                         noise.b,
                         p.imageA,
                         brightness,
                         root,
                         p.colourGradingStrength,
                         scale,
                         0.0f,
                         nearScale,
                         nearOffset,
                         farScale,
                         farOffset};
    device->SetPixelShaderConstantF(0, c, 6);

    // Exactly two draws, as in the blit path above. Adding one here means adding one there, or the
    // random sequence would depend on which path ran.
    const float r1 = float(CrtRand()) / float(kCrtRandMax);
    const float r2 = float(CrtRand()) / float(kCrtRandMax);
    // A size of 1 keeps the divisions below valid when there is no noise texture.
    float noiseWidth = 1.0f;
    float noiseHeight = 1.0f;
    if (noiseValid) {
        noiseWidth = H::Size(textureTable[noiseHandle].imageInfo.width);
        noiseHeight = H::Size(textureTable[noiseHandle].imageInfo.height);
    }
    const float rw = float(camera.renderWidth);
    const float rh = float(camera.renderHeight);
    // Six coordinate rectangles of left, top, right and bottom: scene, glow, one centred on zero,
    // noise, shafts and an empty one. Half a full-size pixel is 0.125 texel in the quarter-size
    // glow and 0.25 in the half-size shafts. A back buffer 1920 wide over noise 256 wide repeats
    // it 7.5 times.
    const float rectangles[24] = {0.5f / bw,
                                  0.5f / bh,
                                  rw / bw + 0.5f / bw,
                                  rh / bh + 0.5f / bh,
                                  0.125f / w13,
                                  0.125f / h13,
                                  qw / w13 + 0.125f / w13,
                                  qh / h13 + 0.125f / h13,
                                  -0.5f * rw / bw,
                                  -0.5f * rh / bh,
                                  0.5f * rw / bw,
                                  0.5f * rh / bh,
                                  r2,
                                  r1,
                                  bw / noiseWidth + r2,
                                  bh / noiseHeight + r1,
                                  0.25f / w15,
                                  0.25f / h15,
                                  w2 / w15 + 0.25f / w15,
                                  h2 / h15 + 0.25f / h15,
                                  0.0f,
                                  0.0f,
                                  0.0f,
                                  0.0f};
    DrawFullScreenTriangle6(rectangles);
}

void CRenderer::RenderDepthOfField(gfx::ISurface* target, const RenderTargetRecord& source) {
    namespace L = PostProcessPassesLocal;
    namespace H = PassHelpers;
    // Read ahead of the device test because the blur amount picks the shader to bind.
    const PostProcessParameters p = ReadPostProcessParameters(GetDrawingFrameState()->environment);
    if (!device || !stateCache ||
        !BindBuiltinShader(g_builtinRenderResources.dof[L::DofPermutation(p.dofBlurAmount)])) {
        return;
    }
    device->SetRenderTarget(0, target);
    SetViewportSize(camera.renderWidth, camera.renderHeight);
    BindTexture(H::Clamped(stateCache->samplers[0], gfx::TEXF_LINEAR), 0, *stateCache, source.texture);
    const float a = p.dofBlurAmount;
    const float rw = H::Size(camera.renderWidth);
    const float rh = float(camera.renderHeight);
    // The first two entries are a step of 5 * a pixels at 1080 lines, as fractions of the render
    // size. At 1920x1080 with a = 0.5 that is 2.5/1920 and 2.5/1080, the same length in pixels on
    // both axes. The last two are the centre of the render area's last texel.
    const float c0[4] = {5.0f * a * rh / (1080.0f * rw), 5.0f * a / 1080.0f, (rw - 0.5f) / H::Size(source.width),
                         (rh - 0.5f) / H::Size(source.height)};
    device->SetPixelShaderConstantF(0, c0, 1);
    float uv[4];
    L::RenderRect(*this, source, uv);
    DrawFullScreenTriangle(uv[0], uv[1], uv[2], uv[3], 0.0f, 0.0f, 0.0f, 0.0f);
}

void CRenderer::RenderChromaticAberration(gfx::ISurface* target, const RenderTargetRecord& source, float amount) {
    namespace L = PostProcessPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache || !BindBuiltinShader(g_builtinRenderResources.chromaticAberration)) {
        return;
    }
    device->SetRenderTarget(0, target);
    SetViewportSize(camera.renderWidth, camera.renderHeight);
    BindTexture(H::Clamped(stateCache->samplers[0], gfx::TEXF_LINEAR), 0, *stateCache, source.texture);
    // The shift is in pixels of a 1080-line picture, so an amount of 4 means 8 texels at 2160
    // lines. It may be negative, and the caller's threshold tests its magnitude.
    const float t = amount * float(camera.renderHeight) / 1080.0f;
    const float c0[4] = {t / H::Size(source.width), t / H::Size(source.height), 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
    float uv[4];
    L::RenderRect(*this, source, uv);
    DrawFullScreenTriangle(uv[0], uv[1], uv[2], uv[3], 0.0f, 0.0f, 0.0f, 0.0f);
}

// One step of the radial blur. RenderPostProcess runs it twice, with scale 1 and then 2, feeding
// the first result into the second.
void CRenderer::RenderRadialBlur(gfx::ISurface* target, const RenderTargetRecord& source, float scale) {
    namespace L = PostProcessPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache || !BindBuiltinShader(g_builtinRenderResources.radialBlur)) {
        return;
    }
    const PostProcessParameters p = ReadPostProcessParameters(GetDrawingFrameState()->environment);
    device->SetRenderTarget(0, target);
    SetViewportSize(camera.renderWidth, camera.renderHeight);
    BindTexture(H::Clamped(stateCache->samplers[0], gfx::TEXF_LINEAR), 0, *stateCache, source.texture);
    const float c0[4] = {p.radialBlurAlpha, 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
    float uv[4];
    L::RenderRect(*this, source, uv);
    const float a = p.radialBlurStrength * scale;
    const float cx = p.radialBlurCentre[0];
    const float cy = p.radialBlurCentre[1];
    // The second rectangle interpolates to a * 2 * (position - centre), which is zero at the blur
    // centre and grows away from it. With a = 0.1 and cx = 0.25 it runs from -0.05 at the left to
    // 0.15 at the right.
    DrawFullScreenTriangle(uv[0], uv[1], uv[2], uv[3], a * (-2.0f * cx), a * (-2.0f * cy), a * (2.0f - 2.0f * cx),
                           a * (2.0f - 2.0f * cy));
}

// Blurs the finished picture at half size and draws it back over the back buffer. It finds the
// back buffer through render target 0, so that must be bound on entry. The copy and scene targets
// are overwritten, so nothing may need them afterwards.
void CRenderer::RenderScreenBlur(float amount) {
    namespace L = PostProcessPassesLocal;
    namespace H = PassHelpers;
    const float a = amount < 0.0f ? 0.0f : amount > 1.0f ? 1.0f : amount;
    // Leaving here, before GetRenderTarget, means there is no surface reference to give back.
    if (a <= 0.0001f || !device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    gfx::ISurface* backBuffer = nullptr;
    device->GetRenderTarget(0, &backBuffer);
    RenderTargetRecord& copy = renderTargets[L::kTargetCopy];
    const uint32_t hw = camera.renderWidth / 2;
    const uint32_t hh = camera.renderHeight / 2;
    const gfx::Rect from{0, 0, int32_t(camera.renderWidth), int32_t(camera.renderHeight)};
    const gfx::Rect to{0, 0, int32_t(hw), int32_t(hh)};
    device->StretchRect(backBuffer, &from, copy.surface, &to, gfx::TEXF_LINEAR);
    // The scene is only the temporary here and the result returns to the copy. Two passes of
    // different radius follow each other: at a = 0.5 they are 4.5 and 1.5.
    RenderBlur(copy, renderTargets[L::kTargetScene], hw, hh, 9.0f * a);
    RenderBlur(copy, renderTargets[L::kTargetScene], hw, hh, 3.0f * a);
    // RenderBlur leaves the copy bound as the output, and the copy is about to be sampled.
    device->SetRenderTarget(0, backBuffer);
    SetViewportSize(camera.renderWidth, camera.renderHeight);
    // Released before the shader test so that the early return needs no cleanup. The surface
    // remains the device's render target.
    gfx::SafeRelease(backBuffer);
    if (!BindBuiltinShader(g_builtinRenderResources.rgbVideo[1])) {
        return;
    }
    SamplerState word = H::Clamped(cache.samplers[0], gfx::TEXF_LINEAR);
    word.SetField(SamplerState::ADDRESS_V, cache.samplers[0].GetField(SamplerState::ADDRESS_V));
    BindTexture(word, 0, cache, copy.texture);
    const float w = H::Size(copy.width);
    const float h = H::Size(copy.height);
    const float c0[4] = {(float(hw) - 0.5f) / w, (float(hh) - 0.5f) / h, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
    const float u0 = 0.5f / w;
    const float v0 = 0.5f / h;
    const float u1 = (float(hw) + 0.5f) / w;
    const float v1 = (float(hh) + 0.5f) / h;
    // Both coordinate sets get the same rectangle.
    DrawFullScreenTriangle(u0, v0, u1, v1, u0, v0, u1, v1);
}

// Runs the chain for one eye: glow, tone mapping, the optional passes over intermediates, the
// overlay list and finally the screen blur. The back buffer must be render target 0 on entry,
// since it is fetched from there, and it is bound again at the end.
void CRenderer::RenderPostProcess(uint32_t drawFlags, uint32_t eye) {
    namespace L = PostProcessPassesLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    eye &= 1;
    gfx::ISurface* backBuffer = nullptr;
    device->GetRenderTarget(0, &backBuffer);
    // No pass here tests depth, and the tone mapping reads depth as a texture, which must not be
    // bound for output at the same time.
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteAll);
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    // These states are set once for the whole chain. The glow, blur and tone mapping passes do not
    // set them again and rely on them.
    RasterState raster = cache.raster;
    raster.cullMode = 0;
    raster.flags = uint8_t(raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
    ApplyRasterState(raster, cache);
    SetInstanceCount(0, cache);

    // A quarter of the render size rounded up: 1366 gives 342.
    const uint32_t qw = (camera.renderWidth + 3) / 4;
    const uint32_t qh = (camera.renderHeight + 3) / 4;
    // With effects off or a debug mode active the tone mapping still runs, in its plain slot,
    // because it is what moves the scene to the back buffer.
    const bool on = pp_enable.intValue && r_debug_render_mode.intValue == 0;
    const PostProcessParameters p = ReadPostProcessParameters(GetDrawingFrameState()->environment);
    RenderTargetRecord& glow = renderTargets[L::kTargetGlow];
    RenderTargetRecord& copy = renderTargets[L::kTargetCopy];
    RenderTargetRecord& second = renderTargets[L::kTargetSecond];
    if (on && L::GlowShows(p, renderTargets[L::kTargetScene])) {
        RenderGlowSource(glow, qw, qh);
        // The copy is free as a temporary at this point; the optional passes fill it only after
        // the tone mapping. The second blur works on the result of the first at twice the radius.
        RenderBlur(glow, copy, qw, qh, p.glowBlurRadius);
        RenderBlur(glow, copy, qw, qh, 2.0f * p.glowBlurRadius);
    }
    const bool dof = on && p.depthOfField;
    const bool aberration = on && std::fabs(p.chromaticAberration) > 0.001f;
    const bool radial = on && p.radialBlur;
    const bool extra = dof || aberration || radial;
    if (extra) {
        // The tone mapping will draw into an intermediate, so its own handling of the held clear
        // does not apply. The clear must happen before the later passes write the back buffer.
        FinishBackBufferClear();
    }
    RenderToneMapping(on, extra ? second.surface : backBuffer, renderTargets[L::kTargetScene], glow,
                      renderTargets[L::kTargetShafts], qw, qh, eye);
    if (extra) {
        // Each pass reads the last output and writes the other intermediate; the last one writes the back buffer.
        RenderTargetRecord* current = &second;
        // With all three effects on, the tone mapping writes second, depth of field copy,
        // aberration second, the first radial step copy and the second radial step the back
        // buffer.
        auto other = [&](const RenderTargetRecord* record) { return record == &second ? &copy : &second; };
        if (dof) {
            RenderTargetRecord* next = other(current);
            // The back buffer is the output only if no later pass is enabled. A new effect in this
            // chain has to be added to each earlier pass's condition.
            RenderDepthOfField(aberration || radial ? next->surface : backBuffer, *current);
            current = next;
        }
        if (aberration) {
            RenderTargetRecord* next = other(current);
            RenderChromaticAberration(radial ? next->surface : backBuffer, *current, p.chromaticAberration);
            current = next;
        }
        if (radial) {
            RenderTargetRecord* next = other(current);
            RenderRadialBlur(next->surface, *current, 1.0f);
            RenderRadialBlur(backBuffer, *next, 2.0f);
        }
        // RenderScreenBlur takes the back buffer from render target 0, so this binding must hold
        // when the chain ends.
        device->SetRenderTarget(0, backBuffer);
    }
    // Drawn after the tone mapping, so the items keep their own colours, but before the screen
    // blur, which therefore blurs them too.
    if (r_draw_overlay.intValue && (drawFlags & 8)) {
        device->SetRenderTarget(0, backBuffer);
        SetViewportSize(camera.renderWidth, camera.renderHeight);
        device->SetRenderState(gfx::RS_ZENABLE, 0);
        H::UploadColumns(device, 0, camera.matrices[4 + eye], 4);
        H::UploadColumns(device, 8, camera.matrices[1 + eye], 4);
        auto& list = renderLists[RENDER_LIST_POSTPROCESS];
        DrawRenderItems(list.Data(), list.Count(), RENDER_LIST_POSTPROCESS, eye, H::kAllItems);
    }
    if (on) {
        // Comes last because it blurs whatever the back buffer holds by now and destroys the scene
        // target.
        RenderScreenBlur(p.screenBlur);
    }
    device->SetRenderTarget(0, backBuffer);
    SetViewportSize(camera.renderWidth, camera.renderHeight);
    gfx::SafeRelease(backBuffer);
    // Only the depth test is turned back on. The depth surface stays detached and depth writes
    // stay off, so code that needs them has to set them itself.
    device->SetRenderState(gfx::RS_ZENABLE, 1);
}
