// The render scene's built-in shader slots and its box projection.
#include "render/scene/SceneServices.h"

#include "core/Placeholder.h"

CShaderRes* g_sceneBuiltinShaders[SCENE_SHADER_COUNT] = {};
CTextureRes* g_sceneBuiltinTextures[SCENE_TEXTURE_COUNT] = {};

// Until the box projection exists every box covers the whole view: callers copy and compose more than needed,
// never less.
void GetBoxClipBounds(const float*, const float*, const float*, float, float out[6]) {
    IQ_PLACEHOLDER();
    const float whole[6] = {-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) {
        out[i] = whole[i];
    }
}

void GetBoxScreenRect(const float*, const float*, const float*, float out[4], const float*, float) {
    IQ_PLACEHOLDER();
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 1.0f;
    out[3] = 1.0f;
}
