// The lighting pass: the sun's cascades, sun and ambient as one full-screen pass, local lights as volumes
// with their shadow maps, and the particle lights, all into the light buffers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "console/CVarTable.h"
#include "render/PassHelpers.h"
#include "render/Renderer.h"
#include "render/Screenshots.h"
#include "render/ShaderRes.h"
#include "render/SunCascades.h"
#include "render/TextureRes.h"
#include "render/scene/DecalRendering.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneMath.h"
#include "render/scene/SceneServices.h"

namespace DeferredLightingLocal {

// Slots in the renderer's target table; normals and light are the first of a pair indexed by eye.
// The shadow colour target accompanies the sun and local shadow maps while colour writes are off.
constexpr uint32_t kTargetShadowMap = 0;
constexpr uint32_t kTargetShadowColour = 1;
constexpr uint32_t kTargetNormals = 13;
constexpr uint32_t kTargetLight = 15;
constexpr uint32_t kCullNone = 0;
constexpr uint32_t kCullClockwise = 1;
constexpr uint32_t kCullCounterClockwise = 2;
constexpr uint32_t kBlendAdditive = 1;
// The stencil bit a volume seen from outside marks under its far faces: no other pass reads or writes it.
constexpr uint8_t kVolumeMark = 0x80;
// Bit 0 of the stencil marks the pixels that light passes may touch. They test it with a read mask
// and reference of 1 and must never clear it, since later passes and lights test it again.
constexpr uint8_t kLitGeometry = 1;
// The stencil bit of the pixels facing away from the sun: set and cleared within the sun's pass.
constexpr uint8_t kFacingAway = 0x40;
// Cone and falloff terms of coinciding angles or radii would divide by zero: a hard edge instead.
constexpr float kMinRange = 1e-6f;

// Pixel registers hold matrix columns, as the vertex ones do.
void UploadPixelColumns(gfx::IDevice* device, uint32_t first, const float m[16], uint32_t count) {
    // Matrices here are row-major for row vectors, so a register holding a column gives one output
    // coordinate as a single dot product. All four columns are transposed but just the first
    // `count` are sent: 2 is enough for u and v, 3 for a position without w. `count` must not
    // exceed 4.
    float columns[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            columns[c * 4 + r] = m[r * 4 + c];
        }
    }
    device->SetPixelShaderConstantF(first, columns, count);
}

// Inverse with the magnitude of the input held at 1e-6 or more, keeping its sign. Equal inner and
// outer radii therefore give 1,000,000 instead of infinity, and zero counts as positive.
float Reciprocal(float v) {
    if (std::fabs(v) < kMinRange) {
        v = v < 0.0f ? -kMinRange : kMinRange;
    }
    return 1.0f / v;
}

// The world-to-light matrix: x, y, z in the light's axes from its position.
void MakeWorldToLight(const float position[3], const float axes[3][3], float out[16]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 4 + c] = axes[c][r];
        }
        out[r * 4 + 3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c) {
        out[12 + c] = -(position[0] * axes[c][0] + position[1] * axes[c][1] + position[2] * axes[c][2]);
    }
    out[15] = 1.0f;
}

// Rotation about x, then y, then z (row vectors).
void MakeEulerRotation(const float angles[3], float out[3][3]) {
    const float cx = std::cos(angles[0]), sx = std::sin(angles[0]);
    const float cy = std::cos(angles[1]), sy = std::sin(angles[1]);
    const float cz = std::cos(angles[2]), sz = std::sin(angles[2]);
    const float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    float xy[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            xy[r][c] = rx[r][0] * ry[0][c] + rx[r][1] * ry[1][c] + rx[r][2] * ry[2][c];
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r][c] = xy[r][0] * rz[0][c] + xy[r][1] * rz[1][c] + xy[r][2] * rz[2][c];
        }
    }
}

// Leaves the reference, read mask and pass operation to ApplyRasterState. A write mask of 0 makes
// any operation harmless, which is how the light passes test the stencil without altering it.
void SetStencil(gfx::IDevice* device, uint32_t writeMask, uint32_t function) {
    device->SetRenderState(gfx::RS_STENCILENABLE, 1);
    device->SetRenderState(gfx::RS_STENCILWRITEMASK, writeMask);
    device->SetRenderState(gfx::RS_STENCILFUNC, function);
    device->SetRenderState(gfx::RS_STENCILFAIL, gfx::STENCILOP_KEEP);
    device->SetRenderState(gfx::RS_STENCILZFAIL, gfx::STENCILOP_KEEP);
}

void SetViewport(gfx::IDevice* device, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const gfx::Viewport viewport{x, y, width, height, 0.0f, 1.0f};
    device->SetViewport(&viewport);
}

// Luminance of the colour term, scaled for the specular.
float SpecularLuminance(const float c[3], float factor, float multiplier) {
    return (0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]) * factor * multiplier;
}

bool SunEnabled(const RenderEnvironment& env) { return env.sun[ENV_SUN_ENABLED] != 0.0f; }
bool AmbientEnabled(const RenderEnvironment& env) { return env.ambientCube[ENV_AMBIENT_CUBE_ENABLED] != 0.0f; }

// How far a cascade's caster is pushed away from the sun at most (the slope part grows to 9.95 where a surface
// lies within a tenth of edge-on).
float CascadePush(const float c8[4]) { return (std::fabs(c8[0]) + 9.95f * std::fabs(c8[1])) * 30.0f; }

// What a shadow pass sets for all its casters: the map, the light vector, the dissolve mask and the biases
// (`biasBytes` of them: one row per cascade of the sun, one row for a local light). The cache adds the viewports.
uint64_t ShadowPassKey(const CRenderer& r, const gfx::ISurface* map, const float c9[4], const float* biases,
                       size_t biasBytes) {
    // Hashes the pointer, not the contents of the surface, so a recreated map at another address
    // gets a new key. Each further hash is seeded with the previous one, which makes the order of
    // the inputs part of the key.
    uint64_t key = CShadowMapCache::Hash(&map, sizeof(map));
    key = CShadowMapCache::Hash(c9, sizeof(float) * 4, key);
    // Reads the texture on stage 12 as it stands at the call. Both the sun and local passes build
    // the key after SetDissolveConstants; keep that order. Anything new that a shadow pass sets
    // for all casters has to enter this key as well, or the cache will keep depths drawn with the
    // old value.
    const int32_t mask = r.stateCache ? r.stateCache->textures[12] : 0;
    const gfx::IBaseTexture* bound =
        r.textureTable.IsValid(uint32_t(mask)) ? r.textureTable[uint32_t(mask)].GetBound() : nullptr;
    key = CShadowMapCache::Hash(&bound, sizeof(bound), key);
    return CShadowMapCache::Hash(biases, biasBytes, key);
}

}  // namespace DeferredLightingLocal

// Prepares what the light shaders read and the stencil test they run under. It modifies a copy of
// the current raster state, so blending and culling chosen by the caller survive the call.
void CRenderer::BindLightPassInputs(uint32_t eye) {
    namespace L = DeferredLightingLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    eye &= 1;
    // A pixel passes when bit 0 of its stencil is set, by the read mask and reference of 1 below.
    // REPLACE has no effect while the write mask is 0; it becomes useful to a caller that opens
    // the mask, which must then choose its own reference.
    L::SetStencil(device, 0, gfx::CMP_EQUAL);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    RasterState raster = cache.raster;
    raster.stencilPassOp = gfx::STENCILOP_REPLACE;
    raster.stencilMask = 1;
    raster.stencilRef = 1;
    raster.flags = uint8_t(raster.flags & ~RasterState::FLAG_SCISSOR);
    ApplyRasterState(raster, cache);
    // Point sampling: blended depths or normals across an edge would describe a surface that does
    // not exist.
    BindTexture(H::Clamped(cache.samplers[15], gfx::TEXF_POINT), 15, cache, GetDepthTexture(eye, true));
    BindTexture(H::Clamped(cache.samplers[12], gfx::TEXF_POINT), 12, cache,
                renderTargets[L::kTargetNormals + eye].texture);
}

// Fills the light buffers of all eyes. Sun cascades are drawn once, then RenderDeferredLights
// overwrites each buffer with sun and ambient, and the local lights and particle lights are added
// on top. That order is required: the sun pass does not blend, so anything added before it would
// be lost.
void CRenderer::RenderLighting() {
    namespace L = DeferredLightingLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    const RenderEnvironment& env = GetDrawingFrameState()->environment;
    const bool sun = L::SunEnabled(env);
    const bool ambient = L::AmbientEnabled(env);
    const bool sunShadows = r_shadows.intValue && r_shadows_directional.intValue &&
                            renderTargets[L::kTargetShadowMap].texture && sun &&
                            env.ambientCube[ENV_SUN_SHADOWS] != 0.0f;
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteAll);
    SetInstanceCount(0, cache);

    // With neither sun nor ambient, RenderDeferredLights draws nothing, so the buffers are cleared
    // here. Otherwise the additive lights would pile up on the previous contents.
    if (!sun && !ambient) {
        for (uint32_t eye = 0; eye < eyeCount; ++eye) {
            device->SetRenderTarget(0, renderTargets[L::kTargetLight + eye].surface);
            SetViewportSize(camera.scaledRenderWidth, camera.scaledRenderHeight);
            device->Clear(gfx::CLEAR_TARGET, 0, 1.0f, 0);
        }
    }
    CascadeShadowInfo cascades;
    // The cascades depend on the sun and not on the eye, so one set serves both. The ratios and
    // offsets they fill in are passed on to the sun's shader.
    if (sunShadows) {
        RenderShadowCascades(cascades);
    }
    RasterState raster = cache.raster;
    // Blending is switched off so that the full-screen pass replaces the buffer, which saves a
    // clear.
    raster.flags = uint8_t(raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
    ApplyRasterState(raster, cache);
    const bool ambientCube = H::LightsAmbientCube(env);
    for (uint32_t eye = 0; eye < eyeCount; ++eye) {
        RenderDeferredLights(eye, sunShadows, ambientCube, cascades);
    }

    const SamplerState shadowSampler = H::Clamped(cache.samplers[13], gfx::TEXF_POINT);
    gfx::IBaseTexture* shadowMap = renderTargets[L::kTargetShadowMap].texture;
    BindTexture(shadowSampler, 13, cache, shadowMap);
    const float fx = 1.0f / camera.renderScaleX;
    const float fy = 1.0f / camera.renderScaleY;
    const float mapWidth = H::Size(renderTargets[L::kTargetShadowMap].width);
    const float mapHeight = H::Size(renderTargets[L::kTargetShadowMap].height);
    const uint32_t count = lightRecords.Count();
    uint32_t index = 0;
    while (index < count) {
        const LightRenderRecord& record = lightRecords[index];
        const DeferredLightEntry& e = record.entry;
        // A light without a dynamic shadow takes all the remaining records into its batch, so the
        // list must hold the shadow casters first: one placed later would be drawn without its map
        // being rendered. Five records with two casters in front give batches of 1, 1 and 3.
        uint32_t batch = count - index;
        if (e.castsDynamicShadows) {
            // The local shadow map is reused by the next caster, so a caster's map is drawn and
            // consumed by its own light before moving on.
            batch = 1;
            // A point light flagged with spotShadows takes this path too: one tile and one
            // projection instead of six faces. SetPointLightConstants then adds the cone terms.
            if (e.type == 1 || e.spotShadows) {
                RenderSpotLightShadowMap(e);
                BindTexture(shadowSampler, 13, cache, LocalShadowTarget().texture);
                L::UploadPixelColumns(device, 9, e.shadowTextureMatrix, 4);
                const float c13[4] = {e.shadowFade, 1.0f - e.shadowFade, 1.1f * e.shadowRange / mapWidth,
                                      1.1f * e.shadowRange / mapHeight};
                device->SetPixelShaderConstantF(13, c13, 1);
            } else if (e.type == 0) {
                RenderPointLightShadowMap(e);
                BindTexture(shadowSampler, 13, cache, LocalShadowTarget().texture);
                const CTextureRes* lookup = g_sceneBuiltinTextures[SCENE_TEXTURE_VCM_LOOKUP];
                const uint32_t handle = lookup ? uint32_t(lookup->deviceHandle) : 0u;
                // Handle 0 or one outside the table leaves stage 10 as it was.
                if (handle != 0 && textureTable.IsValid(handle)) {
                    BindTexture(H::Clamped(cache.samplers[10], gfx::TEXF_POINT), 10, cache,
                                textureTable[handle].GetBound());
                }
                const float r = e.shadowRange;
                const float* v = camera.inverseView;
                // The tile's share of the map, a texel and the faces' edge scale (four texels in from a tile's
                // border), worked out once here rather than for every pixel.
                const float tileScale[2] = {float(e.shadowTileWidth) / mapWidth, float(e.shadowTileHeight) / mapHeight};
                // The product is the tile's size in texels, so a tile of 256 gives 1 - 4 / 256 =
                // 0.984. The floor of 8 stops a tiny tile from driving the scale below 0.5.
                const float edgeScale[2] = {1.0f - 4.0f / std::max(tileScale[0] * mapWidth, 8.0f),
                                            1.0f - 4.0f / std::max(tileScale[1] * mapHeight, 8.0f)};
                // c9 to c11 take the inverse view to bring positions back to world axes for
                // choosing a face. c12 is the depth part of a perspective from 0.1 to the shadow
                // range: for r = 10 it is -1.0101 and -0.10101, which maps a distance of 0.1 to
                // depth 0 and 10 to depth 1. c13 and c14 hold tile, texel, fade and edge values.
                const float c9[24] = {v[0],
                                      v[1],
                                      v[2],
                                      v[3],
                                      v[4],
                                      v[5],
                                      v[6],
                                      v[7],
                                      v[8],
                                      v[9],
                                      v[10],
                                      v[11],
                                      r / (0.1f - r),
                                      0.1f * r / (0.1f - r),
                                      -1.0f,
                                      0.0f,
                                      tileScale[0],
                                      tileScale[1],
                                      1.0f / mapWidth,
                                      1.0f / mapHeight,
                                      e.shadowFade,
                                      1.0f - e.shadowFade,
                                      edgeScale[0],
                                      edgeScale[1]};
                device->SetPixelShaderConstantF(9, c9, 6);
            }
        }
        // The batch: additive, inside the stencil's lit geometry.
        device->SetRenderState(gfx::RS_ZENABLE, 1);
        device->SetRenderState(gfx::RS_STENCILENABLE, 1);
        device->SetRenderState(gfx::RS_STENCILFUNC, gfx::CMP_ALWAYS);
        device->SetRenderState(gfx::RS_STENCILFAIL, gfx::STENCILOP_KEEP);
        device->SetRenderState(gfx::RS_STENCILZFAIL, gfx::STENCILOP_KEEP);
        device->SetRenderState(gfx::RS_TWOSIDEDSTENCILMODE, 0);
        device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteAll);
        L::SetStencil(device, 0, gfx::CMP_EQUAL);
        RasterState batchRaster = cache.raster;
        batchRaster.cullMode = L::kCullNone;
        batchRaster.stencilPassOp = gfx::STENCILOP_KEEP;
        batchRaster.stencilMask = 1;
        batchRaster.stencilRef = 1;
        // Lights accumulate, so every volume is added to what the buffer holds. The culling set
        // here is provisional: DrawLightVolume picks the faces to draw by whether the eye is
        // inside.
        batchRaster.blendMode = L::kBlendAdditive;
        batchRaster.flags = uint8_t((batchRaster.flags | RasterState::FLAG_BLEND) & ~RasterState::FLAG_SCISSOR);
        ApplyRasterState(batchRaster, cache);
        for (uint32_t eye = 0; eye < eyeCount; ++eye) {
            // The shadow passes bound their own targets, textures and viewport, so each eye gets
            // all of them again before drawing. BindLightPassInputs keeps the additive blend set
            // above.
            device->SetRenderTarget(0, renderTargets[L::kTargetLight + eye].surface);
            device->SetDepthStencilSurface(GetDepthSurface(eye, true));
            SetViewportSize(camera.scaledRenderWidth, camera.scaledRenderHeight);
            BindLightPassInputs(eye);
            SetViewRayConstants(true, eye, fx, fy);
            DrawLightBatch(batch, lightRecords.Data(), index, eye);
        }
        // DrawLightVolume sets depth bounds per light; they are widened and disabled here so that
        // the next shadow map or pass is not cut by the last light's range.
        if (caps[RENDER_CAP_DEPTH_BOUNDS] && r_caps_nvdb.intValue) {
            SetDepthBounds(false, 0.0f, 1.0f);
        }
        index += batch;
    }

    // Particle lights use the same stencil test and additive blend as the volumes but are flat
    // quads, so the culling and depth state left by the last light volume is replaced.
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    L::SetStencil(device, 0, gfx::CMP_EQUAL);
    RasterState particles = cache.raster;
    particles.cullMode = L::kCullCounterClockwise;
    particles.stencilPassOp = gfx::STENCILOP_KEEP;
    particles.stencilMask = 1;
    particles.stencilRef = 1;
    particles.blendMode = L::kBlendAdditive;
    particles.flags = uint8_t((particles.flags | RasterState::FLAG_BLEND) & ~RasterState::FLAG_SCISSOR);
    ApplyRasterState(particles, cache);
    for (uint32_t eye = 0; eye < eyeCount; ++eye) {
        device->SetRenderTarget(0, renderTargets[L::kTargetLight + eye].surface);
        device->SetDepthStencilSurface(GetDepthSurface(eye, true));
        SetViewportSize(camera.scaledRenderWidth, camera.scaledRenderHeight);
        RenderParticleLights(eye);
    }
    // The depth test and colour writes stay on; the stencil test is the one thing switched off for
    // the passes that follow.
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
}

// Lights one eye's buffer with sun, ambient or both in a single full-screen draw. The shader is
// chosen from type, subtype and flags, its constants are filled for the features in use, and a
// stencil pre-pass may skip the pixels facing away. It writes without blending when called from
// RenderLighting.
void CRenderer::RenderDeferredLights(uint32_t eye, bool sunShadows, bool ambientCube, const CascadeShadowInfo& info) {
    namespace L = DeferredLightingLocal;
    namespace H = PassHelpers;
    const RenderEnvironment& env = GetDrawingFrameState()->environment;
    const bool sun = L::SunEnabled(env);
    if (!device || !stateCache || (!sun && !L::AmbientEnabled(env))) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    eye &= 1;
    const RenderTargetRecord& lightBuffer = renderTargets[L::kTargetLight + eye];
    device->SetRenderTarget(0, lightBuffer.surface);
    device->SetDepthStencilSurface(GetDepthSurface(eye, true));
    SetViewportSize(camera.scaledRenderWidth, camera.scaledRenderHeight);
    BindLightPassInputs(eye);
    SetViewRayConstants(true, eye, 1.0f / camera.renderScaleX, 1.0f / camera.renderScaleY);

    // The projector is cast along the sun: without a sun there is nothing to project.
    const uint32_t projectorHandle = env.textures[ENV_TEXTURE_SUN_PROJECTOR];
    const bool projector = sun && projectorHandle != 0 && textureTable.IsValid(projectorHandle);
    // Sun alone is 4, sun with the ambient cube 5, ambient without a sun 6. Constants below are
    // filled to match, so a new type needs its inputs set here.
    const uint32_t type = sun ? (ambientCube ? 5u : 4u) : 6u;
    // Negative values are raised to 0 before the cast, because converting a negative float to an
    // unsigned integer is undefined. -1 gives 0, 2.7 gives 2, and 9 gives 3.
    const uint32_t subtype = sun ? std::min(uint32_t(std::max(env.sun[ENV_SUN_SUBTYPE], 0.0f)), 3u) : 0u;
    // Bits 1, 2 and 16 are shadows, projector and filtering. Filtering counts just together with
    // shadows, so all three give 19 and a projector alone gives 2.
    const uint32_t flags =
        (sunShadows ? 1u : 0u) | (projector ? 2u : 0u) | (sunShadows && r_shadows_filtering.intValue ? 16u : 0u);
    const CShaderRes* shader = g_builtinRenderResources.deferredLight[GetDeferredLightSlot(type, subtype, flags)];
    if (!BindBuiltinShader(shader)) {
        // No shader for this light: the buffer holds no light rather than an old frame's.
        device->Clear(gfx::CLEAR_TARGET, 0, 1.0f, 0);
        return;
    }

    const float* view = camera.matrices[0];
    const float* d = &env.sun[ENV_SUN_DIRECTION];
    float c0[16];
    // Eight floats fill c0 and c1 at once, so the two colours must stay adjacent in the
    // environment's sun array.
    std::memcpy(c0, &env.sun[ENV_SUN_COLOUR], sizeof(float) * 8);
    const float c2[4] = {env.sun[ENV_SPECULAR_EXPONENT], 0.0f, 0.0f, 0.0f};
    std::memcpy(&c0[8], c2, sizeof(c2));
    for (int c = 0; c < 3; ++c) {
        // Rotates the world-space direction into view space. The matrix's translation row is left
        // out because a direction has no position.
        c0[12 + c] = d[0] * view[c] + d[1] * view[4 + c] + d[2] * view[8 + c];
    }
    c0[15] = 0.0f;
    device->SetPixelShaderConstantF(0, c0, 4);

    if (projector) {
        // Texture space of a view along the sun, tiled by the projector's scale.
        float direction[3] = {-d[0], -d[1], -d[2]};
        const float length =
            std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        for (float& v : direction) {
            v = length > 0.0f ? v / length : 0.0f;
        }
        // The cross product below vanishes when the view direction is parallel to up, so a nearly
        // vertical sun uses the x axis instead. For a direction of (0, -1, 0), up is (1, 0, 0) and
        // right becomes (0, 0, -1).
        const float up[3] = {std::fabs(direction[1]) > 0.99f ? 1.0f : 0.0f,
                             std::fabs(direction[1]) > 0.99f ? 0.0f : 1.0f, 0.0f};
        float right[3] = {up[1] * direction[2] - up[2] * direction[1], up[2] * direction[0] - up[0] * direction[2],
                          up[0] * direction[1] - up[1] * direction[0]};
        const float rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
        for (float& v : right) {
            v /= rl;
        }
        const float top[3] = {direction[1] * right[2] - direction[2] * right[1],
                              direction[2] * right[0] - direction[0] * right[2],
                              direction[0] * right[1] - direction[1] * right[0]};
        const float sx = env.ambientCube[ENV_SUN_PROJECTOR_SCALE];
        const float sy = env.ambientCube[ENV_SUN_PROJECTOR_SCALE + 1];
        float sunSpace[16] = {};
        for (int r = 0; r < 3; ++r) {
            // u is half the scaled distance along right plus 0.5; v is negated because texture
            // rows run downwards. With a scale of 0.1 a point 10 units to the right lands on u =
            // 1, and the pattern repeats every 20 units.
            sunSpace[r * 4 + 0] = right[r] * sx * 0.5f;
            sunSpace[r * 4 + 1] = -top[r] * sy * 0.5f;
        }
        sunSpace[12] = 0.5f;
        sunSpace[13] = 0.5f;
        sunSpace[15] = 1.0f;
        float fromView[16];
        // Pixels are known by their view-space position, so the matrix goes from view to world to
        // texture in one step. Two columns are enough, since a parallel projection needs no
        // divide.
        Matrix4Multiply(fromView, camera.inverseView, sunSpace);
        L::UploadPixelColumns(device, 4, fromView, 2);
        BindTexture(cache.samplers[11], 11, cache, textureTable[projectorHandle].GetBound());
    }
    if (ambientCube) {
        const uint32_t handle = env.textures[ENV_TEXTURE_AMBIENT_CUBE];
        if (textureTable.IsValid(handle)) {
            BindTexture(cache.samplers[14], 14, cache, textureTable[handle].GetBound());
        }
        // The cube is indexed by world directions while normals are in view space, so the shader
        // also gets the inverse view.
        device->SetPixelShaderConstantF(17, camera.inverseView, 3);
        device->SetPixelShaderConstantF(20, &env.ambientCube[ENV_AMBIENT_CUBE_VALUES], 1);
    }
    if (sunShadows) {
        const float size = H::Size(renderTargets[L::kTargetShadowMap].width);
        const float fade = env.ambientCube[ENV_SUN_SHADOW_INTENSITY];
        const float softness = env.ambientCube[ENV_SUN_SHADOW_SOFTNESS];
        const float half = size * 0.5f;
        // Part of a tile that stays clear of the filter's reach: lookups near a tile's border
        // would otherwise read the neighbouring cascade. For a 2048 map and a softness of 0.5,
        // half is 1024, the margin is ceil(3) = 3 texels and k = 1024 / 1027 = 0.997.
        const float k = half / (std::ceil(6.0f * softness) + half);
        // c6 holds the fade and the border terms, c7 the filter radius for three cascades.
        // Dividing by the cascade's ratio keeps the blur the same size in the world: a cascade of
        // twice the radius gets half the radius in texture units.
        const float c6[8] = {fade,
                             1.0f - fade,
                             1.0f - k,
                             k,
                             0.5f * 6.0f * softness / size / info.ratios[0],
                             0.5f * 6.0f * softness / size / info.ratios[1],
                             0.5f * 6.0f * softness / size / info.ratios[2],
                             1.0f / size};
        device->SetPixelShaderConstantF(6, c6, 2);
        // Just cascade 0's matrix is sent. The shader reaches the others by the scales in c12 and
        // the offsets in c13 to c15, which come from the ratios and offsets of
        // RenderShadowCascades.
        L::UploadPixelColumns(device, 8, &env.cascades[kCascadeViewToShadow], 4);
        // c7.w and c12.w: a texel of the map (its pixel centres' shift), taken once here.
        float c12[16] = {0.5f / info.ratios[0], 0.5f / info.ratios[1], 0.5f / info.ratios[2],
                         1.0f / H::Size(renderTargets[L::kTargetShadowMap].height)};
        for (int i = 0; i < 3; ++i) {
            // Moves the offset from the -1 to 1 range to 0 to 1 and adds half a texel of a tile.
            // Cascade 0 has offset 0, so with half = 1024 it gets 0.5 + 0.00049.
            c12[4 + i * 4] = (info.offsets[i][0] + 1.0f) * 0.5f + 0.5f / half;
            c12[5 + i * 4] = (info.offsets[i][1] + 1.0f) * 0.5f + 0.5f / half;
        }
        device->SetPixelShaderConstantF(12, c12, 4);
        BindTexture(H::Clamped(cache.samplers[13], gfx::TEXF_POINT), 13, cache,
                    renderTargets[L::kTargetShadowMap].texture);
    }
    // The triangle covers the screen at one depth, so a depth test would reject pixels by
    // accident.
    device->SetRenderState(gfx::RS_ZENABLE, 0);
    RasterState raster = cache.raster;
    raster.flags = uint8_t(raster.flags & ~RasterState::FLAG_SCISSOR);
    ApplyRasterState(raster, cache);
    const float w = H::Size(lightBuffer.width);
    const float h = H::Size(lightBuffer.height);
    // Shares of the buffer the scaled view covers, plus the same half texel as at the start, so
    // texels and pixels line up.
    const float right = float(camera.scaledRenderWidth) / w + 0.5f / w;
    const float bottom = float(camera.scaledRenderHeight) / h + 0.5f / h;
    // The plain sun (no ambient, no second colour) gives nothing to a surface facing away from it: a cheap pass
    // writes those pixels their zero and marks them, and the sun's pass skips the marks (the rasteriser shades
    // no block whose pixels all fail the stencil test), clearing them as the test fails, so no mark outlives it.
    // Only the shadowed sun's pass costs enough a pixel to pay for the extra one.
    const bool facingMark =
        type == 4 && subtype == 0 && sunShadows && BindBuiltinShader(g_builtinRenderResources.sunFacingMark);
    if (facingMark) {
        device->SetRenderState(gfx::RS_STENCILWRITEMASK, L::kFacingAway);
        RasterState mark = raster;
        mark.stencilPassOp = gfx::STENCILOP_REPLACE;
        mark.stencilMask = L::kLitGeometry;
        // The test reads bit 0 alone, so lit geometry passes, and the write mask lets through just
        // the 0x40 of the reference. A marked pixel goes from 0x01 to 0x41.
        mark.stencilRef = L::kLitGeometry | L::kFacingAway;
        ApplyRasterState(mark, cache);
        DrawFullScreenTriangle(0.5f / w, 0.5f / h, right, bottom, 0.0f, 0.0f, 0.0f, 0.0f);
        BindBuiltinShader(shader);
        // Clears the mark on the pixels that fail. The write mask is still 0x40, so the
        // lit-geometry bit survives: 0x41 becomes 0x01 again, and a pixel without geometry stays
        // 0.
        device->SetRenderState(gfx::RS_STENCILFAIL, gfx::STENCILOP_ZERO);
        RasterState shade = raster;
        // Now both bits are compared with the reference of 1 set by BindLightPassInputs: 0x01
        // passes, 0x41 fails. The REPLACE on passing pixels writes a zero into the 0x40 bit, which
        // was zero already.
        shade.stencilMask = L::kLitGeometry | L::kFacingAway;
        ApplyRasterState(shade, cache);
    }
    DrawFullScreenTriangle(0.5f / w, 0.5f / h, right, bottom, 0.0f, 0.0f, 0.0f, 0.0f);
    if (facingMark) {
        // Later light volumes use the same stencil with a closed write mask; a failure operation
        // left at ZERO would begin clearing marks as soon as a pass opened it.
        device->SetRenderState(gfx::RS_STENCILFAIL, gfx::STENCILOP_KEEP);
        device->SetRenderState(gfx::RS_STENCILWRITEMASK, 0);
        ApplyRasterState(raster, cache);
    }
    device->SetRenderState(gfx::RS_ZENABLE, 1);
}

// Draws the sun's shadow casters into the map's quadrants, one per cascade, and fills in the
// ratios and offsets that RenderDeferredLights needs. The cache plan decides whether everything is
// redrawn, just the changed rectangles, or nothing. If it returns early for lack of a map, info
// keeps the values it was constructed with.
void CRenderer::RenderShadowCascades(CascadeShadowInfo& info) {
    namespace L = DeferredLightingLocal;
    namespace H = PassHelpers;
    const RenderTargetRecord& map = renderTargets[L::kTargetShadowMap];
    if (!device || !stateCache || !map.surface) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    const RenderEnvironment& env = GetDrawingFrameState()->environment;
    const uint32_t size = map.width;
    auto& casters = renderLists[RENDER_LIST_SUN_SHADOWS];
    // Runs before the plan and the draws, both of which take a one-bit mask per cascade to select
    // casters.
    CullShadowCastersPerCascade(env.cascades, casters.Data(), casters.Count(), size);
    const float first = env.cascades[kCascadeRadius];
    for (uint32_t i = 0; i < kCascadeCount; ++i) {
        const float radius = env.cascades[i * kCascadeStride + kCascadeRadius];
        // Radius relative to the first cascade: radii of 10 and 30 give 1 and 3. A first radius of
        // zero gives 1 for all, so the divisions by ratio in the lighting pass stay finite.
        info.ratios[i] = first > 0.0f ? radius / first : 1.0f;
    }

    // Depth is the one output wanted, but a colour target has to be bound with it, so a companion
    // target is used with its writes masked off.
    device->SetRenderTarget(0, renderTargets[L::kTargetShadowColour].surface);
    device->SetDepthStencilSurface(map.surface);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, 0);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    RasterState raster = cache.raster;
    raster.flags = uint8_t(raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
    ApplyRasterState(raster, cache);
    SetDissolveConstants();
    const float* d = &env.sun[ENV_SUN_DIRECTION];
    // The light vector points along the negated sun direction. Its w of 0 marks a direction; local
    // lights put a position with w = 1 into the same register.
    const float c9[4] = {-d[0], -d[1], -d[2], 0.0f};
    device->SetVertexShaderConstantF(9, c9, 1);
    const uint32_t half = size / 2;
    ShadowMapViewport viewports[kCascadeCount];
    float c8[kCascadeCount][4];
    const float sunLength = std::sqrt(c9[0] * c9[0] + c9[1] * c9[1] + c9[2] * c9[2]);
    for (uint32_t i = 0; i < kCascadeCount; ++i) {
        // A wider cascade spreads its texels over more of the world, so its bias grows by the same
        // ratio: three times the radius, three times the bias.
        c8[i][0] = r_shadows_csm_depth_bias.floatValue * info.ratios[i];
        c8[i][1] = r_shadows_csm_depth_slope_bias.floatValue * info.ratios[i];
        c8[i][2] = 0.0f;
        c8[i][3] = 0.0f;
        ShadowMapViewport& viewport = viewports[i];
        // Quadrants row by row: with a 2048 map, cascade 2 starts at (0, 1024), is 1024 square and
        // has mask 4. The viewport keeps a pointer to the environment's matrix rather than a copy.
        viewport = {
            (i % 2) * half, (i / 2) * half, half, half, &env.cascades[i * kCascadeStride + kCascadeWorldToShadow],
            1u << i};
        // The shader pushes along the normalized direction, by at most this much.
        const float push = L::CascadePush(c8[i]);
        for (int a = 0; a < 3; ++a) {
            // The cache has to know how far a caster can move from its bounds, or a changed caster
            // could draw outside the rectangle planned for it. A zero direction gives no push.
            viewport.push[a] = sunLength > 0.0f ? c9[a] / sunLength * push : 0.0f;
        }
    }
    // Covers the biases of all cascades at once, so a change to one of them invalidates the whole
    // map.
    const uint64_t key = L::ShadowPassKey(*this, map.surface, c9, &c8[0][0], sizeof(c8));
    ShadowMapRect dirty[kCascadeCount];
    const bool whole =
        PlanShadowMap(sunShadowCache, key, viewports, kCascadeCount, casters.Data(), casters.Count(), dirty);
    if (whole) {
        // A clear is limited to the viewport, so it is opened to the full map first.
        L::SetViewport(device, 0, 0, size, map.height);
        device->Clear(gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    for (uint32_t i = 0; i < kCascadeCount; ++i) {
        // Nothing changed in this quadrant: its depths from an earlier frame are kept and no state
        // needs setting.
        if (!whole && dirty[i].Empty()) {
            continue;
        }
        L::SetViewport(device, viewports[i].x, viewports[i].y, half, half);
        device->SetVertexShaderConstantF(8, c8[i], 1);
        H::UploadColumns(device, 0, viewports[i].worldToClip, 4);
        DrawShadowCasters(whole, dirty[i], casters.Data(), casters.Count(), RENDER_LIST_SUN_SHADOWS, 1u << i);
    }
    // Each cascade's texture space measured from cascade 0's.
    float inverse[16];
    Matrix4Inverse(&env.cascades[kCascadeViewToShadow], inverse);
    for (uint32_t i = 0; i < kCascadeCount; ++i) {
        float relative[16];
        // Takes cascade 0's space back to view space and on into cascade i's. The translation row
        // is then where cascade 0's origin lands in cascade i, and for i = 0 the product is the
        // identity with offset 0.
        Matrix4Multiply(relative, inverse, &env.cascades[i * kCascadeStride + kCascadeViewToShadow]);
        info.offsets[i][0] = relative[12];
        info.offsets[i][1] = relative[13];
    }
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteAll);
}

namespace DeferredLightingLocal {

// What both local shadow maps set before their casters; the map they draw into.
gfx::ISurface* BeginLocalShadowMap(CRenderer& r, const DeferredLightEntry& e, float c9[4]) {
    // Both callers check the device and state cache before this, as it does not. It also fills c9
    // for them, because the same four values go into the cache key.
    gfx::IDevice* device = r.device;
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, 0);
    device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    device->SetRenderState(gfx::RS_ZENABLE, 1);
    device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
    device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    RasterState raster = r.stateCache->raster;
    raster.flags = uint8_t(raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
    r.ApplyRasterState(raster, *r.stateCache);
    // Must come before the callers compute the cache key, which includes the texture bound on
    // stage 12.
    r.SetDissolveConstants();
    gfx::ISurface* map = r.LocalShadowTarget().surface;
    if (map == r.renderTargets[kTargetShadowMap].surface) {
        // Without a map of their own the local lights draw over the sun's cascades.
        r.sunShadowCache.Invalidate();
    }
    device->SetRenderTarget(0, r.renderTargets[kTargetShadowColour].surface);
    device->SetDepthStencilSurface(map);
    c9[0] = e.position[0];
    c9[1] = e.position[1];
    c9[2] = e.position[2];
    c9[3] = 1.0f;
    device->SetVertexShaderConstantF(9, c9, 1);
    return map;
}

// The light's range of the frame's local-shadow casters; false when it does not lie inside the list.
bool CasterRange(CRenderer& r, const DeferredLightEntry& e, RenderItem* const** first) {
    auto& list = r.renderLists[RENDER_LIST_LOCAL_SHADOWS];
    // The sum is made in 64 bits so that a large first index cannot wrap round: 0xFFFFFFFF + 2
    // would be 1 in 32 bits and pass the test. On false, *first is untouched, and callers go on
    // with a count of 0.
    if (e.shadowCasterCount == 0 || uint64_t(e.firstShadowCaster) + e.shadowCasterCount > list.Count()) {
        return false;
    }
    *first = list.Data() + e.firstShadowCaster;
    return true;
}

}  // namespace DeferredLightingLocal

// Draws one perspective tile at the map's top left corner, or reuses what it holds when the cache
// finds the pass, view and casters unchanged. RenderLighting calls it right before drawing the
// light that samples it.
void CRenderer::RenderSpotLightShadowMap(const DeferredLightEntry& e) {
    namespace L = DeferredLightingLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache || !renderTargets[L::kTargetShadowMap].surface) {
        return;
    }
    float c9[4];
    const gfx::ISurface* map = L::BeginLocalShadowMap(*this, e, c9);
    const float s = float(std::max(e.shadowTileWidth, e.shadowTileHeight));
    // Biases are tuned for a tile of 1024 and scale with the larger side: a 512 tile gets half of
    // them.
    const float c8[4] = {s / 1024.0f * r_shadows_local_depth_bias.floatValue,
                         s / 1024.0f * r_shadows_local_depth_slope_bias.floatValue, 0.0f, 0.0f};
    RenderItem* const* casters = nullptr;
    // A light without usable casters still goes through the plan with a count of 0, so that an
    // earlier light's depths do not remain in its tile.
    const uint32_t count = L::CasterRange(*this, e, &casters) ? e.shadowCasterCount : 0;
    const ShadowMapViewport viewport{0, 0, e.shadowTileWidth, e.shadowTileHeight, e.shadowViewProjection, H::kAllItems};
    ShadowMapRect dirty[1];
    const bool whole = PlanShadowMap(localShadowCache, L::ShadowPassKey(*this, map, c9, c8, sizeof(c8)), &viewport, 1,
                                     casters, count, dirty);
    // Set before the clear, which confines it to this light's tile.
    L::SetViewport(device, 0, 0, e.shadowTileWidth, e.shadowTileHeight);
    if (whole) {
        device->Clear(gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    if (whole || !dirty[0].Empty()) {
        device->SetVertexShaderConstantF(8, c8, 1);
        H::UploadColumns(device, 0, e.shadowViewProjection, 4);
        DrawShadowCasters(whole, dirty[0], casters, count, RENDER_LIST_LOCAL_SHADOWS, H::kAllItems);
    }
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, H::kColorWriteAll);
}

// Draws the six cube faces as tiles, two across and three down, with the same cache as the spot
// lights. Colour writes are still off on return; RenderLighting switches them on again before the
// batch.
void CRenderer::RenderPointLightShadowMap(const DeferredLightEntry& e) {
    namespace L = DeferredLightingLocal;
    namespace H = PassHelpers;
    if (!device || !stateCache || !renderTargets[L::kTargetShadowMap].surface) {
        return;
    }
    float c9[4];
    const gfx::ISurface* map = L::BeginLocalShadowMap(*this, e, c9);
    const uint32_t tw = e.shadowTileWidth;
    const uint32_t th = e.shadowTileHeight;
    const float c8[4] = {r_shadows_local_depth_bias.floatValue, r_shadows_local_depth_slope_bias.floatValue, 0.0f,
                         0.0f};
    float faces[6][16];
    // The viewports below point into this array, so it has to stay alive until the faces have been
    // drawn.
    BuildCubeFaceViewMatrices(faces, e.position[0], e.position[1], e.position[2], e.shadowRange, float(tw), float(th));
    ShadowMapViewport viewports[6];
    for (uint32_t face = 0; face < 6; ++face) {
        // With tiles of 256, face 5 sits at (256, 512) and has mask 32. The masks let a caster be
        // skipped for the faces it does not reach.
        viewports[face] = {(face % 2) * tw, (face / 2) * th, tw, th, faces[face], 1u << face};
    }
    RenderItem* const* casters = nullptr;
    const uint32_t count = L::CasterRange(*this, e, &casters) ? e.shadowCasterCount : 0;
    ShadowMapRect dirty[6];
    const bool whole = PlanShadowMap(localShadowCache, L::ShadowPassKey(*this, map, c9, c8, sizeof(c8)), viewports, 6,
                                     casters, count, dirty);
    if (whole) {
        // The whole map is cleared, not only the six faces' tiles: nothing reads the rest, and a clear of a whole
        // surface is the cheap one where a part of it has to be drawn over (a software rasteriser fills the
        // faces' third of the map as a quad, every pixel through the pipeline).
        const RenderTargetRecord& target = LocalShadowTarget();
        L::SetViewport(device, 0, 0, target.width, target.height);
        device->Clear(gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    device->SetVertexShaderConstantF(8, c8, 1);
    for (uint32_t face = 0; face < 6; ++face) {
        // An unchanged face keeps its tile. On a whole redraw no face is skipped, since the clear
        // has emptied all of them.
        if (!whole && dirty[face].Empty()) {
            continue;
        }
        L::SetViewport(device, viewports[face].x, viewports[face].y, tw, th);
        H::UploadColumns(device, 0, faces[face], 4);
        DrawShadowCasters(whole, dirty[face], casters, count, RENDER_LIST_LOCAL_SHADOWS, 1u << face);
    }
}

// Draws a run of lights for one eye: constants by type, clip box, then the volume. The shadow maps
// for the run must already be bound, and the target, stencil test and additive blend set.
void CRenderer::DrawLightBatch(uint32_t count, const LightRenderRecord* records, uint32_t first, uint32_t eye) {
    if (!device) {
        return;
    }
    // Holds the sort key of the light drawn last, which DrawLightVolume compares with to skip
    // unchanged state. It starts afresh for each batch, because the shadow passes in between
    // change shader, geometry and raster state behind its back.
    uint8_t previous[8] = {2, 2, 7, 0, 0, 0, 0, 0};
    for (uint32_t i = first; i < first + count; ++i) {
        const LightRenderRecord& record = records[i];
        switch (record.entry.type) {
            case 0:
                SetPointLightConstants(record, eye);
                break;
            case 1:
                SetSpotLightConstants(record, eye);
                break;
            case 2:
                SetTubeLightConstants(record, eye);
                break;
            // Any type other than 0, 1 and 2 is treated as an angled tube.
            default:
                SetAngleTubeLightConstants(record, eye);
                break;
        }
        SetLightClipBoxConstants(record);
        DrawLightVolume(previous, record, eye);
        std::memcpy(previous, record.sortKey, sizeof(previous));
    }
    // A volume drawn from inside leaves GREATEREQUAL set, which would break the next shadow map or
    // pass.
    device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
}

// Draws one light's mesh, setting just the state whose sort-key bytes differ from the previous
// light's. This works if every exit that draws leaves the state its own key describes, so the
// two-pass path at the end has to undo its changes.
void CRenderer::DrawLightVolume(const uint8_t previousKey[8], const LightRenderRecord& record, uint32_t eye) {
    namespace L = DeferredLightingLocal;
    if (!device || !stateCache) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    eye &= 1;
    // Minimum and maximum are stored as pairs by eye: entries 0 and 1 are the near bounds, 2 and 3
    // the far ones.
    SetDepthBounds(true, record.depthBounds[eye], record.depthBounds[2 + eye]);
    const uint32_t insideByte = eye == 0 ? LIGHT_KEY_INSIDE_EYE0 : LIGHT_KEY_INSIDE_EYE1;
    if (record.sortKey[insideByte] != previousKey[insideByte]) {
        // From inside only the far faces are left to test: they lie behind the lit surfaces.
        const bool inside = record.sortKey[insideByte] != 0;
        device->SetRenderState(gfx::RS_ZFUNC, inside ? gfx::CMP_GREATEREQUAL : gfx::CMP_LESSEQUAL);
        RasterState raster = cache.raster;
        // Inside, the near faces are behind the eye or clipped, so the far faces are drawn;
        // outside, the near faces are drawn and pass where they lie in front of a surface.
        raster.cullMode = uint8_t(inside ? L::kCullCounterClockwise : L::kCullClockwise);
        raster.flags = uint8_t(raster.flags & ~RasterState::FLAG_SCISSOR);
        ApplyRasterState(raster, cache);
    }
    const uint32_t shader = record.ShaderIndex();
    // The shader's four key bytes are compared as a block. An index outside the table keeps the
    // previous shader bound.
    if (std::memcmp(&record.sortKey[LIGHT_KEY_SHADER], &previousKey[LIGHT_KEY_SHADER], 4) != 0 &&
        shaderTable.IsValid(shader)) {
        BindShaderPair(shaderTable[shader], cache);
    }
    // The mask keeps the index within 0 to 7 whatever the key byte holds.
    const LightVolumeMesh& mesh = lightVolumes[record.sortKey[LIGHT_KEY_SHAPE] & 7];
    if (record.sortKey[LIGHT_KEY_SHAPE] != previousKey[LIGHT_KEY_SHAPE]) {
        GeometryBinding binding;
        binding.buffer0 = mesh.vertexBuffer;
        binding.stride0 = sizeof(float) * 4;
        binding.indices = mesh.indexBuffer;
        binding.declaration = builtinDeclarations[BUILTIN_DECL_POSITION4];
        BindGeometry(binding, cache);
    }
    // Checked after the bindings, so a missing mesh costs a light its draw while the skipped-state
    // logic for the next one carries on as usual.
    if (!mesh.vertexBuffer || !mesh.indexBuffer) {
        return;
    }
    // Only the sphere and the cone are closed convex meshes whose far faces lie behind every surface they reach
    // (the capsule's second cap folds back over its band), and only far faces short of the far plane are drawn.
    const uint32_t shape = record.sortKey[LIGHT_KEY_SHAPE] & 7;
    const bool convex = shape == LIGHT_VOLUME_SPHERE || shape == LIGHT_VOLUME_CONE;
    // The empty shader is bound as the last condition, so a light that fails an earlier one still
    // has its own shader. A far bound of 1 or more means the far faces may be clipped and could
    // not mark all the surfaces.
    const bool marked = record.sortKey[insideByte] == 0 && convex && record.depthBounds[2 + eye] < 1.0f &&
                        shaderTable.IsValid(shader) && BindBuiltinShader(g_builtinRenderResources.deferredLightEmpty);
    if (!marked) {
        device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
        return;
    }
    // From outside, a near face in front of a surface says nothing of the surface's distance: the walls behind
    // the volume pass that test too, and shading them adds nothing (the light's falloff is zero past its
    // volume). The far faces behind the surface mark it first (with the pixel stage that writes nothing); the
    // near faces then shade the marked pixels only, clearing every mark they cover, so the stencil is as
    // before for the next volume.
    RasterState raster = cache.raster;
    // First of the two draws: far faces, no colour, marking the lit pixels whose surface lies in
    // front of them. The test reads bit 0 and the write mask lets just 0x80 through, so 0x01
    // becomes 0x81.
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, 0);
    device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_GREATEREQUAL);
    device->SetRenderState(gfx::RS_STENCILFUNC, gfx::CMP_EQUAL);
    device->SetRenderState(gfx::RS_STENCILWRITEMASK, L::kVolumeMark);
    RasterState mark = raster;
    mark.cullMode = uint8_t(L::kCullCounterClockwise);
    mark.stencilPassOp = gfx::STENCILOP_REPLACE;
    mark.stencilMask = L::kLitGeometry;
    mark.stencilRef = L::kLitGeometry | L::kVolumeMark;
    ApplyRasterState(mark, cache);
    device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);

    // The marking pass replaced the light's shader. Binding it again also serves the next light,
    // which skips the bind when its shader bytes are the same.
    BindShaderPair(shaderTable[shader], cache);
    device->SetRenderState(gfx::RS_COLORWRITEENABLE, PassHelpers::kColorWriteAll);
    device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
    // A marked surface that lies in front of the near faces fails the depth test here. It is
    // outside the volume and gets no light, but its mark has to go too.
    device->SetRenderState(gfx::RS_STENCILZFAIL, gfx::STENCILOP_ZERO);
    RasterState shade = raster;
    shade.cullMode = uint8_t(L::kCullClockwise);
    // Clears the mark as the pixel is shaded. The write mask is still 0x80, so 0x81 goes back to
    // 0x01 and the lit-geometry bit survives. Pixels without the mark fail the stencil test and
    // are not shaded.
    shade.stencilPassOp = gfx::STENCILOP_ZERO;
    shade.stencilMask = L::kLitGeometry | L::kVolumeMark;
    shade.stencilRef = L::kLitGeometry | L::kVolumeMark;
    ApplyRasterState(shade, cache);
    device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);

    device->SetRenderState(gfx::RS_STENCILZFAIL, gfx::STENCILOP_KEEP);
    device->SetRenderState(gfx::RS_STENCILWRITEMASK, 0);
    // Puts back the state of a volume seen from outside. The next light may have the same inside
    // byte and then sets neither culling nor depth function.
    raster.cullMode = uint8_t(L::kCullClockwise);
    ApplyRasterState(raster, cache);
}

namespace DeferredLightingLocal {

// Vertex c0..c4 and pixel c0..c2, which every local light sets.
void SetCommonLightConstants(CRenderer& r, const LightRenderRecord& record, uint32_t eye) {
    const DeferredLightEntry& e = record.entry;
    const RenderEnvironment& env = r.GetDrawingFrameState()->environment;
    PassHelpers::UploadColumns(r.device, 0, record.volumeTransform[eye & 1], 4);
    r.device->SetVertexShaderConstantF(4, record.volumeConstants, 1);
    // Intensity is folded into both colours here, so the shader does not need it. For a colour of
    // (1, 0.5, 0) at intensity 2, c0 starts with (2, 1, 0) and the luminance before its factors is
    // 1.1404.
    const float colour[3] = {e.colour[0] * e.intensity, e.colour[1] * e.intensity, e.colour[2] * e.intensity};
    const float c0[12] = {colour[0],
                          colour[1],
                          colour[2],
                          SpecularLuminance(colour, e.specularFactor, env.sun[ENV_SPECULAR_MULTIPLIER]),
                          e.secondColour[0] * e.intensity,
                          e.secondColour[1] * e.intensity,
                          e.secondColour[2] * e.intensity,
                          e.furtherFactor,
                          env.sun[ENV_SPECULAR_EXPONENT],
                          0.0f,
                          0.0f,
                          0.0f};
    r.device->SetPixelShaderConstantF(0, c0, 3);
}

// {-k, -U, outer x k, cos outer x U}: the distance and cone falloffs as one multiply-add each.
void ConeFalloff(const DeferredLightEntry& e, float out[4]) {
    // Distance d gives d * -k + outer * k = (outer - d) / (outer - inner). With radii 2 and 10, k
    // is 0.125 and the terms are -0.125 and 1.25: 1 at a distance of 2, 0.5 at 6 and 0 at 10.
    const float k = Reciprocal(e.outerRadius - e.innerRadius);
    const float cosOuter = std::cos(e.outerConeAngle);
    // Negative for an inner angle smaller than the outer one, as its cosine is larger. The pair
    // therefore rises from 0 at the outer angle to 1 at the inner one.
    const float u = Reciprocal(cosOuter - std::cos(e.innerConeAngle));
    out[0] = -k;
    out[1] = -u;
    out[2] = e.outerRadius * k;
    out[3] = cosOuter * u;
}

}  // namespace DeferredLightingLocal

// Fills c3 and c4 with position and distance falloff, c5 to c7 with the projector's space, and c14
// and c15 with a cone when the light uses a spot shadow map. Groups that do not apply are left as
// they were.
void CRenderer::SetPointLightConstants(const LightRenderRecord& record, uint32_t eye) {
    namespace L = DeferredLightingLocal;
    const DeferredLightEntry& e = record.entry;
    L::SetCommonLightConstants(*this, record, eye);
    const float k = L::Reciprocal(e.outerRadius - e.innerRadius);
    const float* position = &record.volumeConstants[4];
    const float c3[8] = {position[0], position[1], position[2], 1.0f, -k, e.outerRadius * k, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(3, c3, 2);
    if (e.projectorTexture && textureTable.IsValid(e.projectorTexture) && stateCache) {
        float worldToLight[16];
        L::MakeWorldToLight(e.position, e.orientation, worldToLight);
        float fromView[16];
        Matrix4Multiply(fromView, camera.inverseView, worldToLight);
        // Three columns without a divide: the shader gets the position in the light's own axes,
        // which serves as a direction from the light.
        L::UploadPixelColumns(device, 5, fromView, 3);
        BindTexture(stateCache->samplers[11], 11, *stateCache, textureTable[e.projectorTexture].GetBound());
    }
    if (e.spotShadows && e.castsDynamicShadows) {
        float cone[4];
        L::ConeFalloff(e, cone);
        const float* direction = &record.volumeConstants[12];
        // Just the cone's terms are filled, since c4 already has the distance falloff. The
        // registers do not collide with the cube shadow's c9 to c14, because RenderLighting fills
        // those just for point lights without spotShadows.
        const float c14[8] = {0.0f, cone[1], 0.0f, cone[3], direction[0], direction[1], direction[2], 0.0f};
        device->SetPixelShaderConstantF(14, c14, 2);
    }
}

// Fills c3 to c5 with direction, position and both falloffs, and c6 to c8 with the projector's
// matrix, which is sent even when the light has no texture.
void CRenderer::SetSpotLightConstants(const LightRenderRecord& record, uint32_t eye) {
    namespace L = DeferredLightingLocal;
    const DeferredLightEntry& e = record.entry;
    L::SetCommonLightConstants(*this, record, eye);
    const float* position = &record.volumeConstants[4];
    const float* direction = &record.volumeConstants[12];
    float c3[12] = {direction[0], direction[1], direction[2], 0.0f, position[0], position[1], position[2], 1.0f};
    L::ConeFalloff(e, &c3[8]);
    device->SetPixelShaderConstantF(3, c3, 3);
    // The projector: the light's frame, a perspective of the cone's angle and the texture's bias, from view
    // space; u, v and w, divided by w in the shader.
    float worldToLight[16];
    L::MakeWorldToLight(e.position, e.orientation, worldToLight);
    // The tangent grows without limit towards pi / 2 and turns negative beyond it, so the angle
    // stops at 1.5 radians, a tangent of about 14.1. An angle of 0 gives a scale of 0 rather than
    // a division by zero.
    const float t = std::tan(std::min(e.outerConeAngle, 1.5f));
    const float it = t > 0.0f ? 1.0f / t : 0.0f;
    // The light looks along its second axis, so w is y. After the divide u is 0.5 + 0.5 * x / (y *
    // t) and v is 0.5 - 0.5 * z / (y * t). At 45 degrees t is 1, and a point with x = y falls on
    // the texture's edge, u = 1.
    const float perspective[16] = {0.5f * it, 0.0f,       0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f,
                                   0.0f,      -0.5f * it, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float lightToTexture[16];
    Matrix4Multiply(lightToTexture, worldToLight, perspective);
    float fromView[16];
    Matrix4Multiply(fromView, camera.inverseView, lightToTexture);
    // Columns 0, 1 and 3 of the product are u, v and w. Column 2 is zero by construction and is
    // not sent.
    const float columns[12] = {fromView[0], fromView[4],  fromView[8], fromView[12], fromView[1],  fromView[5],
                               fromView[9], fromView[13], fromView[3], fromView[7],  fromView[11], fromView[15]};
    device->SetPixelShaderConstantF(6, columns, 3);
    if (e.projectorTexture && textureTable.IsValid(e.projectorTexture) && stateCache) {
        BindTexture(PassHelpers::Clamped(stateCache->samplers[11], gfx::TEXF_LINEAR), 11, *stateCache,
                    textureTable[e.projectorTexture].GetBound());
    }
}

// Fills c3 to c5 with one end position, the axis with the tube's length in w, and the distance
// falloff, laid out as in the point light's c4.
void CRenderer::SetTubeLightConstants(const LightRenderRecord& record, uint32_t eye) {
    namespace L = DeferredLightingLocal;
    const DeferredLightEntry& e = record.entry;
    L::SetCommonLightConstants(*this, record, eye);
    const float k = L::Reciprocal(e.outerRadius - e.innerRadius);
    const float* position = &record.volumeConstants[4];
    const float* direction = &record.volumeConstants[12];
    const float c3[12] = {position[0],  position[1], position[2],       1.0f, direction[0], direction[1], direction[2],
                          e.tubeLength, -k,          e.outerRadius * k, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(3, c3, 3);
}

// A tube with a cone as well: c3 to c5 hold position, axis with length, and both falloffs, and c6
// adds the second position from the record.
void CRenderer::SetAngleTubeLightConstants(const LightRenderRecord& record, uint32_t eye) {
    namespace L = DeferredLightingLocal;
    const DeferredLightEntry& e = record.entry;
    L::SetCommonLightConstants(*this, record, eye);
    const float* position = &record.volumeConstants[4];
    const float* second = &record.volumeConstants[8];
    const float* direction = &record.volumeConstants[12];
    float cone[4];
    L::ConeFalloff(e, cone);
    const float c3[16] = {position[0],  position[1],  position[2], 1.0f,    direction[0], direction[1],
                          direction[2], e.tubeLength, cone[0],     cone[1], cone[2],      cone[3],
                          second[0],    second[1],    second[2],   0.0f};
    device->SetPixelShaderConstantF(3, c3, 4);
}

// Sends the transform from view space into the light's clip box and its fade terms. A light
// without a box returns early and leaves c21 to c25 as the previous light set them.
void CRenderer::SetLightClipBoxConstants(const LightRenderRecord& record) {
    namespace L = DeferredLightingLocal;
    const DeferredLightEntry& e = record.entry;
    if (!device || !e.clipBoxEnabled) {
        return;
    }
    // The box's axes: its own rotation within the light's frame.
    float rotation[3][3];
    L::MakeEulerRotation(e.clipBoxAngles, rotation);
    float axes[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The box's rotation is applied first and the light's orientation after it, so the box
            // turns with its light. The product of two rotations keeps the axes perpendicular, as
            // MakeWorldToLight needs.
            axes[r][c] = rotation[r][0] * e.orientation[0][c] + rotation[r][1] * e.orientation[1][c] +
                         rotation[r][2] * e.orientation[2][c];
        }
    }
    float centre[3];
    for (int c = 0; c < 3; ++c) {
        // The centre is given along the light's axes, so it is turned into world space before
        // being added to the position.
        centre[c] = e.position[c] + e.clipBoxCentre[0] * e.orientation[0][c] +
                    e.clipBoxCentre[1] * e.orientation[1][c] + e.clipBoxCentre[2] * e.orientation[2][c];
    }
    float worldToBox[16];
    L::MakeWorldToLight(centre, axes, worldToBox);
    float fromView[16];
    Matrix4Multiply(fromView, camera.inverseView, worldToBox);
    L::UploadPixelColumns(device, 21, fromView, 4);
    // Fades of 0.01 or less, including zero and negative ones, use the slope of 0.01, so the edge
    // is steep but finite.
    const float s = e.clipBoxFadeDistance <= 0.01f ? 100.0f : 1.0f / e.clipBoxFadeDistance;
    // A distance p from the centre along an axis gives p * -s + extent * s, the distance left to
    // the face divided by the fade. With an extent of 3, a fade of 0.5 and p = 2.75 the result is
    // 0.5.
    const float c25[4] = {-s, e.clipBoxHalfExtents[0] * s, e.clipBoxHalfExtents[1] * s, e.clipBoxHalfExtents[2] * s};
    device->SetPixelShaderConstantF(25, c25, 1);
}

// Adds the frame's particle lights to one eye's buffer as quads. Blend, stencil test, target and
// viewport come from RenderLighting, which must set them before the call.
void CRenderer::RenderParticleLights(uint32_t eye) {
    namespace L = DeferredLightingLocal;
    namespace H = PassHelpers;
    RenderFrameState* frame = GetDrawingFrameState();
    // The counter can run past the size of the quad buffer; the excess is dropped rather than
    // drawn from memory beyond it.
    const uint32_t quads = std::min(frame->particleCounter, kSpriteQuadCount);
    if (!device || !stateCache || quads == 0 || !geometryTable.IsValid(g_spriteQuadGeometryBuffer)) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    eye &= 1;
    GeometryBuffer& buffer = geometryTable[g_spriteQuadGeometryBuffer];
    // Four vertices per quad. The returned offset goes into the draw as base vertex, so the same
    // indices serve wherever the upload landed in the buffer. The upload happens once per eye.
    const uint32_t base = UploadDynamicVertices(buffer, quads * 4, 0);
    SetInstanceCount(0, cache);
    BindGeometryEntry(buffer);
    H::UploadColumns(device, 0, camera.matrices[4 + eye], 4);
    SetViewRayConstants(false, eye, 1.0f, 1.0f);
    BindTexture(H::Clamped(cache.samplers[15], gfx::TEXF_POINT), 15, cache, GetDepthTexture(eye, true));
    BindTexture(H::Clamped(cache.samplers[12], gfx::TEXF_POINT), 12, cache,
                renderTargets[L::kTargetNormals + eye].texture);
    H::UploadColumns(device, 19, camera.matrices[0], 3);
    // The frame carries no scale of its own for these lights: they add at their own strength.
    const float c0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
    if (BindBuiltinShader(g_builtinRenderResources.particleLight)) {
        // Two triangles per quad: 10 quads draw 40 vertices and 20 triangles. Without the shader
        // nothing is drawn, and the light buffer keeps what the earlier lights added.
        device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, int32_t(base), 0, quads * 4, 0, quads * 2);
    }
}
