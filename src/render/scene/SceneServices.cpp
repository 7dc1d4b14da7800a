// The render scene's built-in shader and texture slots.
#include "render/scene/SceneServices.h"

CShaderRes* g_sceneBuiltinShaders[SCENE_SHADER_COUNT] = {};
CTextureRes* g_sceneBuiltinTextures[SCENE_TEXTURE_COUNT] = {};
