// What the renderer core asks of the render scene: its built-in shader table and the screen extent of a box.
#pragma once

// The built-in shaders are made by the render scene's start-up (CRenderer::CreateBuiltinResources); a slot
// stays null until then, and the passes that draw with it draw nothing. The screen extent of a box is in
// BoxProjection.h.

#include <cstdint>

#include "render/scene/BoxProjection.h"

class CShaderRes;
class CTextureRes;

enum ESceneBuiltinShader : uint32_t {
    SCENE_SHADER_REFRACTION_COMPOSE = 0,
    SCENE_SHADER_SUN_BILLBOARD = 1,
    SCENE_SHADER_COUNT = 2
};

// The render scene's built-in shader slots: the built-in table's own references (RenderSceneResources.h).
extern CShaderRes* g_sceneBuiltinShaders[SCENE_SHADER_COUNT];
inline CShaderRes* GetSceneBuiltinShader(ESceneBuiltinShader which) { return g_sceneBuiltinShaders[which]; }

// The render scene's built-in textures, kept resident every frame; a slot stays null until it is made.
enum ESceneBuiltinTexture : uint32_t {
    SCENE_TEXTURE_GRADIENT = 0,
    SCENE_TEXTURE_NOISE = 1,
    SCENE_TEXTURE_THUMB_MIP = 2,
    SCENE_TEXTURE_ANIMATIX_TARGET = 3,
    SCENE_TEXTURE_VCM_LOOKUP = 4,
    SCENE_TEXTURE_DISSOLVE_MASK = 5,
    SCENE_TEXTURE_COUNT = 6
};
extern CTextureRes* g_sceneBuiltinTextures[SCENE_TEXTURE_COUNT];
