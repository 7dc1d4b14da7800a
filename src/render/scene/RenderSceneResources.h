// The render scene's resource record: preloaded textures, streaming patterns and the texture classes.
#pragma once

// Filled once at start-up from data\resource.cfg (the renderer's LoadResourceConfig) before any texture is
// requested, and read afterwards by every texture creation; it lives for the whole run. The class table's
// last entry is the fallback class "Generic", whose patterns the lookup never consults.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"

class CShaderRes;
class CTextureRes;

struct TextureClass {
    String name;
    TDynArray<String> patterns;
    int32_t mipSkip[4] = {0, 0, 0, 0};  // top mip levels left out at texture quality 0..3
};

struct RenderSceneResources {
    TDynArray<CTextureRes*> preloadedTextures;  // one reference each, released at shutdown
    TDynArray<String> noStreamPatterns;
    TDynArray<String> backgroundPatterns;
    TDynArray<TextureClass> textureClasses;
};

extern RenderSceneResources g_renderSceneResources;

// The index of the first class (in table order, the last excepted) one of whose patterns occurs in the name
// (plain, case-sensitive substring test); the last class when none matches; 0 for a table of one class (or
// none).
uint32_t GetTextureClass(String textureName);
inline int32_t FindTextureClass(String textureName) { return int32_t(GetTextureClass(textureName)); }

// The built-in textures and shader permutations, fetched once by CRenderer::CreateBuiltinResources (one
// reference each) and picked by index while drawing; a null slot is a permutation that does not exist.
constexpr uint32_t kDeferredLightShaderCount = 896;
constexpr uint32_t kToneMappingShaderCount = 256;
constexpr uint32_t kDofShaderCount = 4;
constexpr uint32_t kFlareShaderCount = 192;
constexpr uint32_t kRainBoxShaderCount = 4;
constexpr uint32_t kLightningShaderCount = 4;
constexpr uint32_t kBuiltinTextureCount = 6;

struct BuiltinRenderResources {
    CTextureRes* textures[kBuiltinTextureCount];  // in ESceneBuiltinTexture order
    CShaderRes* deferredLight[kDeferredLightShaderCount];
    CShaderRes* deferredLightEmpty;
    CShaderRes* sunFacingMark;
    CShaderRes* toneMapping[kToneMappingShaderCount];
    CShaderRes* glowSource;
    CShaderRes* dof[kDofShaderCount];
    CShaderRes* blur;
    CShaderRes* particleLight;
    CShaderRes* flare[kFlareShaderCount];
    CShaderRes* flareOcclusion;
    CShaderRes* rgbVideo[2];
    CShaderRes* fogVolume[2];
    CShaderRes* rainBox[kRainBoxShaderCount];
    CShaderRes* downsample;
    CShaderRes* particleCompose;
    CShaderRes* video;
    CShaderRes* sunShaftMask[2];
    CShaderRes* sunShaft;
    CShaderRes* radialBlur;
    CShaderRes* chromaticAberration;
    CShaderRes* lightning[kLightningShaderCount];
    CShaderRes* fillStencil[2];
    CShaderRes* fxaa;
    // Fetched after the permutation lists: the item loop's refraction compose and sun billboard.
    CShaderRes* refractionCompose;
    CShaderRes* sunBillboard;
};
extern BuiltinRenderResources g_builtinRenderResources;

// The names behind the permutation slots; false for a slot that stays empty.
bool GetDeferredLightShaderName(uint32_t index, String* name);
bool GetToneMappingShaderName(uint32_t index, String* name);
String GetFlareShaderName(uint32_t index);
String GetRainBoxShaderName(uint32_t index);
String GetLightningShaderName(uint32_t index);
extern const char* const kBuiltinTextureNames[kBuiltinTextureCount];

// Every shader id the render scene asks for at start-up, in fetch order: the built-in table's, then (with the
// flag) the draw builders' tables: the primitive drawing's and the Animatix drawing's. Tests compile them; the
// built-in fetch walks the first part.
void GetBuiltinShaderIds(TDynArray<String>& ids, bool withPrimitiveShaders);

// One Release on every built-in shader and texture the render scene holds (the table above, the primitive
// drawing's shaders); empty slots are skipped and every slot is left empty.
void ReleaseSceneBuiltinResources();
