// The render scene's resource record, the texture class lookup and the built-in textures and shaders.
#include "render/scene/RenderSceneResources.h"

#include <cstdio>

#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/SceneServices.h"

// Keeps the render scene's shared resource tables and turns permutation indices into shader names.
// VisitShaderSlots pairs each name with its slot, and the name listing, CreateBuiltinResources and
// ReleaseSceneBuiltinResources all go through it, so the three agree on slots and order. Creation
// fills the table first and then copies pointers and device handles into the renderer and the
// g_scene arrays. Those copies take no reference of their own, so release drops the references
// through the table and merely clears the copies.
RenderSceneResources g_renderSceneResources;
// Zero-initialised, so a release before any fetch finds null slots and skips them.
BuiltinRenderResources g_builtinRenderResources = {};

// Position i here fills textures[i] and g_sceneBuiltinTextures[i], so reordering the names moves
// the textures to other slots.
const char* const kBuiltinTextureNames[kBuiltinTextureCount] = {"gradient",          "noise",     "thumb_mip",
                                                                "#rtAnimatixTarget", "vcmLookup", "dissolveMask"};

uint32_t GetTextureClass(String textureName) {
    const TDynArray<TextureClass>& classes = g_renderSceneResources.textureClasses;
    // Also covers an empty table, where Count() - 1 below would wrap round to a huge index.
    if (classes.Count() <= 1) {
        return 0;
    }
    // Table order decides when several classes match. With three classes, only 0 and 1 are
    // searched and 2 is the fallback.
    for (uint32_t i = 0; i + 1 < classes.Count(); ++i) {
        for (const String& pattern : classes[i].patterns) {
            if (textureName.Find(0, pattern.c_str(), pattern.Length()) >= 0) {
                return i;
            }
        }
    }
    return classes.Count() - 1;
}

// The index is type * 128 + subtype * 32 + flags. For example 163 = 128 + 32 + 3 is type 1,
// subtype 1, flags 0x3: "deferredLight(SPOTLIGHT,SUBTYPE_WRAPAROUND,DYNAMIC_SHADOWS,PROJECTOR,)".
// A null name just asks whether the permutation exists.
bool GetDeferredLightShaderName(uint32_t index, String* name) {
    static const char* const kTypes[7] = {
        "POINT,", "SPOTLIGHT,", "TUBE,", "ANGLETUBE,", "DIRECTIONAL,", "DIRECTIONAL,AMBIENT_CUBE,", "AMBIENT_CUBE,"};
    static const char* const kSubtypes[4] = {"", "SUBTYPE_WRAPAROUND,", "SUBTYPE_HEMISPHERICAL,",
                                             "SUBTYPE_BIDIRECTIONAL,"};
    if (index >= kDeferredLightShaderCount) {
        return false;
    }
    const uint32_t flags = index % 32;
    const uint32_t subtype = (index / 32) % 4;
    const uint32_t type = index / 128;
    // 7 * 128 = 896, so the count check already keeps type in 0..6; this protects the kTypes read
    // if the count grows.
    if (type >= 7) {
        return false;
    }
    const bool shadowCapable = type == 0 || type == 1 || type == 4 || type == 5;
    // Rejects combinations without a shader: shadows or projector on a type that is not
    // shadow-capable, a subtype on the pure ambient cube, a clip box on types 4 to 6, SPOTSHADOWS
    // on anything but POINT, and filtering without one of the two shadow flags. On POINT, flags
    // 0x10 alone fail while 0x18 pass.
    if (((flags & 0x1) && !shadowCapable) || ((flags & 0x2) && !shadowCapable) || (type == 6 && subtype != 0) ||
        ((flags & 0x4) && type >= 4) || ((flags & 0x8) && type != 0) || ((flags & 0x10) && !(flags & 0x9))) {
        return false;
    }
    if (name) {
        *name = String::Format("deferredLight(%s%s%s%s%s%s%s)", kTypes[type], kSubtypes[subtype],
                               (flags & 0x1) ? "DYNAMIC_SHADOWS," : "",
                               (flags & 0x10) ? "DYNAMIC_SHADOW_FILTERING," : "", (flags & 0x2) ? "PROJECTOR," : "",
                               (flags & 0x4) ? "CLIPBOX," : "", (flags & 0x8) ? "SPOTSHADOWS," : "");
    }
    return true;
}

// Bit 0 means post-processing is on, and the effect bits count only with it, so 0 is the one valid
// even index. Index 67 = 1 + 2 + 64 gives "ppToneMapping(VIGNETTE,GLOW,)", and index 0 gives
// "ppToneMapping(POST_PROCESS_OFF,)".
bool GetToneMappingShaderName(uint32_t i, String* name) {
    if (i >= kToneMappingShaderCount || (i != 0 && (i & 1) == 0)) {
        return false;
    }
    if (name) {
        *name = String::Format("ppToneMapping(%s%s%s%s%s%s%s%s)", (i & 0x1) ? "" : "POST_PROCESS_OFF,",
                               (i & 0x2) ? "VIGNETTE," : "", (i & 0x4) ? "NOISE," : "", (i & 0x8) ? "DOF," : "",
                               (i & 0x10) ? "SUN_SHAFTS," : "", (i & 0x20) ? "SHARPEN," : "", (i & 0x40) ? "GLOW," : "",
                               (i & 0x80) ? "COLOR_GRADING," : "");
    }
    return true;
}

// The blend mode is index / 64 and the low six bits are flags, written in an order that differs
// from the bit order. Index 67 = 64 + 3 gives "flare(BLEND_MODE_ADD,SOFT,OCCLUSION_FLARE,)".
String GetFlareShaderName(uint32_t index) {
    static const char* const kBlend[3] = {"BLEND_MODE_BLEND,", "BLEND_MODE_ADD,", "BLEND_MODE_MUL,"};
    const uint32_t f = index % 64;
    return String::Format("flare(%s%s%s%s%s%s%s)", kBlend[(index / 64) % 3], (f & 0x2) ? "SOFT," : "",
                          (f & 0x1) ? "OCCLUSION_FLARE," : "", (f & 0x8) ? "NOISE_ADD," : "", (f & 0x4) ? "NOISE," : "",
                          (f & 0x20) ? "NOISE2_ADD," : "", (f & 0x10) ? "NOISE2" : "");
}

// Both bits combine freely: 3 gives "rainBox(FALL,SPLASH,)" and 0 gives "rainBox()".
String GetRainBoxShaderName(uint32_t index) {
    return String::Format("rainBox(%s%s)", (index & 1) ? "FALL," : "", (index & 2) ? "SPLASH," : "");
}

// Bit 0 is SOFT and bit 1 additive blending, so each of the four indices names a permutation.
String GetLightningShaderName(uint32_t index) {
    return String::Format("lightning(%s%s)", (index & 1) ? "SOFT," : "", (index & 2) ? "BLEND_MODE_ADD," : "");
}

namespace RenderSceneResourcesLocal {

// Walks the shader slots in fetch order: visit(name, slot) for every slot that exists.
template <typename Visit>
void VisitShaderSlots(Visit&& visit) {
    BuiltinRenderResources& r = g_builtinRenderResources;
    String name;
    for (uint32_t i = 0; i < kDeferredLightShaderCount; ++i) {
        // Flags outermost, then subtype, light type innermost.
        const uint32_t flags = i / 28;
        const uint32_t subtype = (i / 7) % 4;
        const uint32_t type = i % 7;
        // Rebuilds the table index from the fetch position: i = 29 gives flags 1, subtype 0, type
        // 1, and so index 129. Fetch order and slot order differ, so neither can stand in for the
        // other.
        const uint32_t index = (type * 4 + subtype) * 32 + flags;
        // Permutations that do not exist are never visited, which leaves their slots null.
        if (GetDeferredLightShaderName(index, &name)) {
            visit(name, r.deferredLight[index]);
        }
    }
    visit(String("deferredLight(POINT,EMPTY_PSH)"), r.deferredLightEmpty);
    visit(String("deferredLight(DIRECTIONAL,FACING_MARK)"), r.sunFacingMark);
    visit(String("ppGlowSource"), r.glowSource);
    for (uint32_t i = 0; i < kDofShaderCount; ++i) {
        // The slots hold sample counts 1, 2, 4 and 8.
        visit(String::Format("ppDOF(DOF_SAMPLE_COUNT=%u)", 1u << i), r.dof[i]);
    }
    visit(String("ppBlur"), r.blur);
    visit(String("ppRadialBlur"), r.radialBlur);
    visit(String("ppChromaticAberration"), r.chromaticAberration);
    visit(String("deferredParticleLight"), r.particleLight);
    visit(String("flare(OCCLUSION)"), r.flareOcclusion);
    visit(String("downsample"), r.downsample);
    visit(String("particleCompose"), r.particleCompose);
    visit(String("video"), r.video);
    visit(String("sshCreate"), r.sunShaft);
    visit(String("sshCreateMask"), r.sunShaftMask[0]);
    visit(String("sshCreateMask(SUN_BILLBOARD)"), r.sunShaftMask[1]);
    visit(String("fillStencil(WEAPON)"), r.fillStencil[0]);
    visit(String("fillStencil(XRAY_BLOCKER)"), r.fillStencil[1]);
    visit(String("fxaa"), r.fxaa);
    visit(String("fogVolume"), r.fogVolume[0]);
    visit(String("fogVolume(VFOG_HEIGHT)"), r.fogVolume[1]);
    visit(String("video(RGB_INPUT)"), r.rgbVideo[0]);
    visit(String("video(RGB_INPUT,TEX_EDGE)"), r.rgbVideo[1]);
    for (uint32_t i = 0; i < kRainBoxShaderCount; ++i) {
        visit(GetRainBoxShaderName(i), r.rainBox[i]);
    }
    for (uint32_t i = 0; i < kLightningShaderCount; ++i) {
        visit(GetLightningShaderName(i), r.lightning[i]);
    }
    for (uint32_t i = 0; i < kFlareShaderCount; ++i) {
        visit(GetFlareShaderName(i), r.flare[i]);
    }
    for (uint32_t i = 0; i < kToneMappingShaderCount; ++i) {
        // Even indices other than 0 are passed over, so 129 of the 256 slots are visited.
        if (GetToneMappingShaderName(i, &name)) {
            visit(name, r.toneMapping[i]);
        }
    }
    visit(String("refractionCompose"), r.refractionCompose);
    visit(String("sunBillboard"), r.sunBillboard);
}

// Gives 0 for a null shader, so a failed lookup leaves a zero handle instead of a null
// dereference.
uint32_t HandleOf(const CShaderRes* shader) { return shader ? uint32_t(shader->deviceHandle) : 0u; }

}  // namespace RenderSceneResourcesLocal

// Takes only the names and leaves the slots alone, so it needs no loaded shader. The names are
// appended; whatever ids already holds stays in front.
void GetBuiltinShaderIds(TDynArray<String>& ids, bool withPrimitiveShaders) {
    RenderSceneResourcesLocal::VisitShaderSlots([&ids](const String& name, CShaderRes*&) { ids.Add(name); });
    if (withPrimitiveShaders) {
        for (uint32_t i = 0; i < kOpaquePrimitiveShaderCount; ++i) {
            ids.Add(GetOpaquePrimitiveShaderName(i));
        }
        for (uint32_t i = 0; i < kTexturePrimitiveShaderCount; ++i) {
            ids.Add(GetTexturePrimitiveShaderName(i));
        }
        ids.Add(String("hudGamma"));
        for (uint32_t i = 0; i < kAnimatixShaderCount; ++i) {
            ids.Add(GetAnimatixShaderName(i));
        }
        for (uint32_t i = 0; i < kPpAnimatixShaderCount; ++i) {
            ids.Add(GetPpAnimatixShaderName(i));
        }
    }
}

// Intended for a single call per start-up: the slots are overwritten without releasing what they
// held.
void CRenderer::CreateBuiltinResources() {
    namespace L = RenderSceneResourcesLocal;
    BuiltinRenderResources& r = g_builtinRenderResources;
    for (uint32_t i = 0; i < kBuiltinTextureCount; ++i) {
        r.textures[i] = g_textureManager.Get(String(kBuiltinTextureNames[i]));
        g_sceneBuiltinTextures[i] = r.textures[i];
    }
    // The visitor takes the slot by reference, so the assignment writes straight into the table.
    L::VisitShaderSlots([](const String& name, CShaderRes*& slot) { slot = g_shaderManager.Get(name); });
    // The passes that draw these take them from their own slots.
    for (uint32_t i = 0; i < 128; ++i) {
        // Indices 0..127 are the BLEND and ADD permutations; the 64 MUL ones are reachable through
        // r.flare only.
        flareShaders[i] = L::HandleOf(r.flare[i]);
    }
    flareOcclusionShader = L::HandleOf(r.flareOcclusion);
    g_sceneBuiltinShaders[SCENE_SHADER_REFRACTION_COMPOSE] = r.refractionCompose;
    g_sceneBuiltinShaders[SCENE_SHADER_SUN_BILLBOARD] = r.sunBillboard;
}

// Each pointer is nulled once released, so a repeated call finds nothing left to release in these
// tables.
void ReleaseSceneBuiltinResources() {
    BuiltinRenderResources& r = g_builtinRenderResources;
    for (CTextureRes*& texture : r.textures) {
        if (texture) {
            texture->Release();
            texture = nullptr;
        }
    }
    // These are copies of the pointers released above; a Release here would drop a reference that
    // was never taken.
    for (CTextureRes*& texture : g_sceneBuiltinTextures) {
        texture = nullptr;
    }
    RenderSceneResourcesLocal::VisitShaderSlots([](const String&, CShaderRes*& slot) {
        if (slot) {
            slot->Release();
            slot = nullptr;
        }
    });
    for (CShaderRes*& shader : g_sceneBuiltinShaders) {
        shader = nullptr;
    }
    // The renderer may not exist at this point, while the tables still have to be emptied.
    if (g_renderer) {
        // Handles copied at creation would otherwise outlive the shaders they came from.
        for (uint32_t& handle : g_renderer->flareShaders) {
            handle = 0;
        }
        g_renderer->flareOcclusionShader = 0;
    }
    ReleasePrimitiveShaders();
}
