// The render-target table, depth lookups, the vertex declarations made with the device and format sizes.
#include "console/CVarTable.h"
#include "render/Renderer.h"

namespace RenderTargetsLocal {

// Fills the renderer's table of depth and colour targets and holds the vertex layouts its device
// declarations are built from. CreateRenderTargets reads the console variables, adapter
// capabilities and present parameters, describes one record after another and has
// CreateRenderTarget make each texture and its surface. A target the settings do not need stays
// without a texture, and GetDepthSurface and GetDepthTexture rely on that to pick the right one
// later. The table indices are therefore a contract between the creating code and the lookups.
// Vertex declarations are made and released separately, and a missing device makes both creation
// paths do nothing.
constexpr gfx::VertexElement Element(uint16_t offset, uint8_t type, uint8_t usage, uint8_t usageIndex = 0) {
    return gfx::VertexElement{0, offset, type, 0, usage, usageIndex};
}

const gfx::VertexElement kPosition4Elements[] = {Element(0, gfx::DECLTYPE_FLOAT4, gfx::DECLUSAGE_POSITION),
                                                 gfx::DeclEnd()};
// One float4 coordinate carries both pairs of a {x, y, z, u, v, s, t} vertex: 3 floats end at byte
// 12 and 4 more at 28, the size of the seven floats MakeScreenQuad writes.
const gfx::VertexElement kScreenQuadElements[] = {Element(0, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION),
                                                  Element(12, gfx::DECLTYPE_FLOAT4, gfx::DECLUSAGE_TEXCOORD, 0),
                                                  gfx::DeclEnd()};
// Each further float4 starts 16 bytes after the one before: 12, 28, and 44 in the three-coordinate
// layout.
const gfx::VertexElement kTwoCoordElements[] = {Element(0, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION),
                                                Element(12, gfx::DECLTYPE_FLOAT4, gfx::DECLUSAGE_TEXCOORD, 0),
                                                Element(28, gfx::DECLTYPE_FLOAT4, gfx::DECLUSAGE_TEXCOORD, 1),
                                                gfx::DeclEnd()};
const gfx::VertexElement kThreeCoordElements[] = {Element(0, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION),
                                                  Element(12, gfx::DECLTYPE_FLOAT4, gfx::DECLUSAGE_TEXCOORD, 0),
                                                  Element(28, gfx::DECLTYPE_FLOAT4, gfx::DECLUSAGE_TEXCOORD, 1),
                                                  Element(44, gfx::DECLTYPE_FLOAT4, gfx::DECLUSAGE_TEXCOORD, 2),
                                                  gfx::DeclEnd()};
const gfx::VertexElement kPosition3Elements[] = {Element(0, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION),
                                                 gfx::DeclEnd()};
// Indexed by EBuiltinDeclaration, so the order here must follow that enum.
const gfx::VertexElement* const kBuiltinDeclarations[BUILTIN_DECL_COUNT] = {
    kPosition4Elements, kScreenQuadElements, kTwoCoordElements, kThreeCoordElements, kPosition3Elements};

// Rounds up: 1000 gives 1024, 1024 stays, and 0 or 1 gives 1. The value must not exceed 2^31, the
// largest power a uint32_t holds; the shadow size passed in is at most 8192.
uint32_t NextPowerOfTwo(uint32_t value) {
    uint32_t p = 1;
    while (p < value) {
        p <<= 1;
    }
    return p;
}

// Only fills in the record; the texture is made by CreateRenderTarget. Describing a record that
// still owns a texture would leave its fields disagreeing with that texture, so release it first.
void Describe(RenderTargetRecord& record, uint32_t width, uint32_t height, uint32_t format, uint32_t usage) {
    record.width = width;
    record.height = height;
    record.format = format;
    record.usage = usage;
    // Under Direct3D 9 rules default-pool resources must be released before the device can be
    // reset.
    record.pool = gfx::POOL_DEFAULT;
}

}  // namespace RenderTargetsLocal

// The extern declaration in Renderer.h gives this const array external linkage. The offsets add up
// to the 32-byte vertex: 12 for the position, three packed vectors to 24, then two 4-byte
// coordinates to 32.
const gfx::VertexElement kStaticMeshVertexElements[] = {
    RenderTargetsLocal::Element(0, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION),
    RenderTargetsLocal::Element(12, gfx::DECLTYPE_UBYTE4N, gfx::DECLUSAGE_TANGENT),
    RenderTargetsLocal::Element(16, gfx::DECLTYPE_UBYTE4N, gfx::DECLUSAGE_BINORMAL),
    RenderTargetsLocal::Element(20, gfx::DECLTYPE_UBYTE4N, gfx::DECLUSAGE_NORMAL),
    RenderTargetsLocal::Element(24, gfx::DECLTYPE_FLOAT16_2, gfx::DECLUSAGE_TEXCOORD, 0),
    RenderTargetsLocal::Element(28, gfx::DECLTYPE_SHORT2N, gfx::DECLUSAGE_TEXCOORD, 1),
    gfx::DeclEnd()};

// The half-float position takes 8 bytes instead of 12, which makes room for blend weights at 24
// and indices at 28 in the same 32 bytes. Both coordinate sets read the four bytes at 20.
const gfx::VertexElement kSkinnedMeshVertexElements[] = {
    RenderTargetsLocal::Element(0, gfx::DECLTYPE_FLOAT16_4, gfx::DECLUSAGE_POSITION),
    RenderTargetsLocal::Element(8, gfx::DECLTYPE_UBYTE4N, gfx::DECLUSAGE_TANGENT),
    RenderTargetsLocal::Element(12, gfx::DECLTYPE_UBYTE4N, gfx::DECLUSAGE_BINORMAL),
    RenderTargetsLocal::Element(16, gfx::DECLTYPE_UBYTE4N, gfx::DECLUSAGE_NORMAL),
    RenderTargetsLocal::Element(20, gfx::DECLTYPE_FLOAT16_2, gfx::DECLUSAGE_TEXCOORD, 0),
    RenderTargetsLocal::Element(20, gfx::DECLTYPE_FLOAT16_2, gfx::DECLUSAGE_TEXCOORD, 1),
    RenderTargetsLocal::Element(24, gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_BLENDWEIGHT),
    RenderTargetsLocal::Element(28, gfx::DECLTYPE_UBYTE4, gfx::DECLUSAGE_BLENDINDICES),
    gfx::DeclEnd()};

// The elements end at byte 28, so the last four bytes of the 32-byte vertex are not read.
const gfx::VertexElement kFlareVertexElements[] = {
    RenderTargetsLocal::Element(0, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION),
    RenderTargetsLocal::Element(12, gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_COLOR),
    RenderTargetsLocal::Element(16, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_TEXCOORD, 0), gfx::DeclEnd()};

// Fills only the empty entries, so calling it again keeps existing declarations and retries those
// that failed.
void CRenderer::CreateVertexDeclarations() {
    if (!device) {
        return;
    }
    for (uint32_t i = 0; i < BUILTIN_DECL_COUNT; ++i) {
        if (!builtinDeclarations[i] && !gfx::Succeeded(device->CreateVertexDeclaration(
                                           RenderTargetsLocal::kBuiltinDeclarations[i], &builtinDeclarations[i]))) {
            // A failed entry stays null, which marks it for the next attempt.
            builtinDeclarations[i] = nullptr;
        }
    }
}

void CRenderer::ReleaseVertexDeclarations() {
    // Taken by reference so that SafeRelease works on the array's own pointers, not on copies.
    for (gfx::IVertexDeclaration*& declaration : builtinDeclarations) {
        gfx::SafeRelease(declaration);
    }
}

// Makes the texture from the described record and takes its top level as the surface. A record
// that already has a texture is left alone, so a new size or format takes effect only after
// ReleaseRenderTarget.
void CRenderer::CreateRenderTarget(RenderTargetRecord& record) {
    if (!device || record.texture) {
        return;
    }
    if (!gfx::Succeeded(device->CreateTexture(record.width, record.height, 1, record.usage, record.format, record.pool,
                                              &record.texture)) ||
        !record.texture) {
        record.texture = nullptr;
        return;
    }
    // When this fails the texture is kept without a surface, so callers must test the member they
    // use.
    if (!gfx::Succeeded(record.texture->GetSurfaceLevel(0, &record.surface))) {
        record.surface = nullptr;
    }
}

// The surface is level 0 of the texture and goes first. Size, format and usage stay in the record.
void CRenderer::ReleaseRenderTarget(RenderTargetRecord& record) {
    gfx::SafeRelease(record.surface);
    gfx::SafeRelease(record.texture);
}

// Needs the present parameters, capabilities and vendor to be set beforehand, and old targets
// released if sizes or formats may have changed. Eye-one targets come last because they copy the
// eye-zero descriptions.
void CRenderer::CreateRenderTargets() {
    using RenderTargetsLocal::Describe;
    CreateOcclusionQueries();
    RenderTargetRecord* t = renderTargets;

    int32_t shadowRequest = r_shadows_res.intValue;
    // Clamped while still signed, so a negative setting becomes 128 rather than a huge unsigned
    // size. A request of 5000 passes the clamp and is then rounded up to 8192.
    shadowRequest = shadowRequest < 128 ? 128 : shadowRequest > 8192 ? 8192 : shadowRequest;
    const uint32_t shadowSize = RenderTargetsLocal::NextPowerOfTwo(uint32_t(shadowRequest));
    uint32_t shadowFormat = gfx::FMT_D24X8;
    // Value 0 chooses by vendor, with 16 bits on ATI; values not listed keep the 24-bit default.
    switch (r_shadows_format.intValue) {
        case 0:
            shadowFormat = vendor == 2 ? gfx::FMT_D16 : gfx::FMT_D24X8;
            break;
        case 2:
            shadowFormat = gfx::FMT_D16;
            break;
        case 4:
            shadowFormat = gfx::FMT_D32;
            break;
        default:
            break;
    }
    Describe(t[0], shadowSize, shadowSize, shadowFormat, gfx::USAGE_DEPTHSTENCIL);
    CreateRenderTarget(t[0]);
    // The local lights draw beside the sun's cascades, so each map keeps its casters' depth for the next frame.
    Describe(localShadowMap, shadowSize, shadowSize, shadowFormat, gfx::USAGE_DEPTHSTENCIL);
    CreateRenderTarget(localShadowMap);
    // The caches record what each map kept from the last frame, which no longer holds for newly
    // made maps; without this, casters could be taken as already drawn.
    sunShadowCache.Invalidate();
    localShadowCache.Invalidate();
    // A NULL-format target takes no real colour memory, so it can match the shadow map's size;
    // otherwise the colour target shrinks to a single pixel.
    if (caps[RENDER_CAP_NULL_TARGET]) {
        Describe(t[1], shadowSize, shadowSize, gfx::FMT_NULL, gfx::USAGE_RENDERTARGET);
    } else {
        Describe(t[1], 1, 1, gfx::FMT_A8R8G8B8, gfx::USAGE_RENDERTARGET);
    }
    CreateRenderTarget(t[1]);

    const bool supersampled = r_fsaa.intValue > 0;
    // Value 1 doubles the width only, 2 and above both directions: a 1920 x 1080 back buffer gets
    // 3840 x 1080 or 3840 x 2160 scene targets.
    renderScaleX = supersampled ? 2 : 1;
    renderScaleY = r_fsaa.intValue >= 2 ? 2 : 1;
    const uint32_t bw = presentParameters.backBufferWidth;
    const uint32_t bh = presentParameters.backBufferHeight;
    const uint32_t sw = bw * renderScaleX;
    const uint32_t sh = bh * renderScaleY;
    const uint32_t hw = bw / 2;
    const uint32_t hh = bh / 2;
    // The render size is the back buffer's; only the scene targets are supersampled (SetupEyes scales it).
    viewportWidth = bw;
    viewportHeight = bh;

    const uint32_t colorFormat = caps[RENDER_CAP_10BIT_COLOR] ? gfx::FMT_A2R10G10B10 : gfx::FMT_A8R8G8B8;
    uint32_t lightFormat = gfx::FMT_A8R8G8B8;
    // High quality prefers 16-bit integer, then 16-bit float, and takes either only if the adapter
    // can filter it; otherwise lighting stays at 8 bits per channel.
    if (r_quality_lighting.intValue) {
        lightFormat = caps[RENDER_CAP_16BIT_FILTER] ? gfx::FMT_A16B16G16R16
                      : caps[RENDER_CAP_16F_FILTER] ? gfx::FMT_A16B16G16R16F
                                                    : gfx::FMT_A8R8G8B8;
    }
    Describe(t[13], sw, sh, colorFormat, gfx::USAGE_RENDERTARGET);
    CreateRenderTarget(t[13]);
    Describe(t[15], sw, sh, lightFormat, gfx::USAGE_RENDERTARGET);
    CreateRenderTarget(t[15]);

    // Depth is read straight from an INTZ/RAWZ target, copied into INTZ through RESZ, or written again as
    // linear depth into R32F.
    uint32_t depthFormat = gfx::FMT_D24S8;
    bool copied = false;
    bool linear = false;
    // Just one of three modes results. With INTZ, RESZ and r_caps_copy_depth set, depth stays
    // D24S8 and is copied; with INTZ or RAWZ but no copying, the depth target itself has the
    // readable format, INTZ first; with r_caps_hw_depth off or neither format, the linear R32F
    // targets are made.
    const bool readable = r_caps_hw_depth.intValue && (caps[RENDER_CAP_RAWZ] || caps[RENDER_CAP_INTZ]);
    if (readable && r_caps_copy_depth.intValue && caps[RENDER_CAP_RESZ] && caps[RENDER_CAP_INTZ]) {
        copied = true;
    } else if (readable) {
        depthFormat = caps[RENDER_CAP_INTZ] ? gfx::FMT_INTZ : gfx::FMT_RAWZ;
    } else {
        linear = true;
    }
    // The copied mode already requires this variable, so in practice it decides only whether the
    // half-size linear target 9 exists.
    const bool halfCopies = r_caps_copy_depth.intValue != 0;

    // An unwanted target is not described or created, and its null texture is what the depth
    // lookups test.
    auto make = [&](uint32_t index, bool wanted, uint32_t w, uint32_t h, uint32_t format, uint32_t usage) {
        if (wanted) {
            Describe(t[index], w, h, format, usage);
            CreateRenderTarget(t[index]);
        }
    };
    // Each size has a depth target, its INTZ copy and its linear version: 4, 11, 8 at scene size,
    // 2, 10, 7 at back-buffer size and 6, 12, 9 at half size. At most one of the last two is made
    // for each.
    make(4, supersampled, sw, sh, depthFormat, gfx::USAGE_DEPTHSTENCIL);
    make(11, supersampled && copied, sw, sh, gfx::FMT_INTZ, gfx::USAGE_DEPTHSTENCIL);
    make(8, supersampled && linear, sw, sh, gfx::FMT_R32F, gfx::USAGE_RENDERTARGET);
    make(2, true, bw, bh, depthFormat, gfx::USAGE_DEPTHSTENCIL);
    make(10, copied, bw, bh, gfx::FMT_INTZ, gfx::USAGE_DEPTHSTENCIL);
    make(7, linear, bw, bh, gfx::FMT_R32F, gfx::USAGE_RENDERTARGET);
    make(6, true, hw, hh, depthFormat, gfx::USAGE_DEPTHSTENCIL);
    make(12, halfCopies && copied, hw, hh, gfx::FMT_INTZ, gfx::USAGE_DEPTHSTENCIL);
    make(9, halfCopies && linear, hw, hh, gfx::FMT_R32F, gfx::USAGE_RENDERTARGET);
    make(17, true, hw, hh, gfx::FMT_A8R8G8B8, gfx::USAGE_RENDERTARGET);
    make(18, supersampled, sw, sh, colorFormat, gfx::USAGE_RENDERTARGET);
    make(19, true, bw, bh, colorFormat, gfx::USAGE_RENDERTARGET);
    make(20, true, sw, sh, colorFormat, gfx::USAGE_RENDERTARGET);
    make(21, true, bw, bh, gfx::FMT_A8R8G8B8, gfx::USAGE_RENDERTARGET);

    if (stereoEnabledInDriver) {
        // Pairs of eye-one index and the eye-zero index it is copied from. The depth pairs are
        // adjacent because GetDepthSurface adds the eye to 2 or 4.
        static const uint32_t kEyeOne[4][2] = {{3, 2}, {5, 4}, {14, 13}, {16, 15}};
        for (const auto& pair : kEyeOne) {
            // Without supersampling target 4 has no texture, so target 5 is not made either.
            if (t[pair[1]].texture) {
                Describe(t[pair[0]], t[pair[1]].width, t[pair[1]].height, t[pair[1]].format, t[pair[1]].usage);
                CreateRenderTarget(t[pair[0]]);
            }
        }
    }
    CreateLightVolumes();
    CreateSyncQueries();
}

gfx::ISurface* CRenderer::GetDepthSurface(uint32_t eye, bool preferSupersampled) {
    // Keeps the index inside the pair, so an eye of 2 reads as eye 0.
    eye &= 1;
    if (preferSupersampled && renderTargets[4 + eye].surface) {
        return renderTargets[4 + eye].surface;
    }
    // Also the fallback when no supersampled surface exists; null if that eye's target was not
    // made.
    return renderTargets[2 + eye].surface;
}

// Follows the mode chosen in CreateRenderTargets: the INTZ copy, then linear depth, then the depth
// target itself. Copies and linear targets exist once and serve both eyes; only the last case
// depends on the eye. A missing supersampled texture falls back to the back-buffer-size one.
gfx::IBaseTexture* CRenderer::GetDepthTexture(uint32_t eye, bool preferSupersampled) {
    eye &= 1;
    if (r_caps_copy_depth.intValue && renderTargets[10].texture) {
        return preferSupersampled && renderTargets[11].texture ? renderTargets[11].texture : renderTargets[10].texture;
    }
    if (renderTargets[7].texture) {
        return preferSupersampled && renderTargets[8].texture ? renderTargets[8].texture : renderTargets[7].texture;
    }
    if (preferSupersampled && renderTargets[4 + eye].texture) {
        return renderTargets[4 + eye].texture;
    }
    return renderTargets[2 + eye].texture;
}

// A later field counts only when the earlier ones are equal: 1920 x 1080 at 144 sorts before 1920
// x 1200 at 60.
int CompareDisplayModes(const gfx::DisplayMode& a, const gfx::DisplayMode& b) {
    if (a.width != b.width) {
        return a.width < b.width ? -1 : 1;
    }
    if (a.height != b.height) {
        return a.height < b.height ? -1 : 1;
    }
    if (a.refreshRate != b.refreshRate) {
        return a.refreshRate < b.refreshRate ? -1 : 1;
    }
    return 0;
}

uint32_t GetFormatBitsPerPixel(uint32_t format) {
    switch (format) {
        case gfx::FMT_A8:
        case gfx::FMT_L8:
        case gfx::FMT_DXT2:
        case gfx::FMT_DXT3:
        case gfx::FMT_DXT4:
        case gfx::FMT_DXT5:
            // DXT2 to DXT5 store a 4 x 4 block in 16 bytes: 128 bits over 16 pixels is 8 each.
            // DXT1 uses 8 bytes a block, hence 4.
            return 8;
        case gfx::FMT_DXT1:
            return 4;
        default:
            return 32;
    }
}
