// The render scene's resource record: preloaded textures, streaming patterns and the texture classes.
#pragma once

// Filled once at start-up from data\resource.cfg (the renderer's LoadResourceConfig) before any texture is
// requested, and read afterwards by every texture creation; it lives for the whole run. The class table's
// last entry is the fallback class "Generic", whose patterns the lookup never consults.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"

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

// One Release on every built-in shader and texture the render scene holds (placeholder until it holds some).
void ReleaseSceneBuiltinResources();
