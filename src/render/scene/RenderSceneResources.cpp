// The render scene's resource record and the texture class lookup.
#include "render/scene/RenderSceneResources.h"

#include "core/Placeholder.h"
#include "render/Renderer.h"

RenderSceneResources g_renderSceneResources;

uint32_t GetTextureClass(String textureName) {
    const TDynArray<TextureClass>& classes = g_renderSceneResources.textureClasses;
    if (classes.Count() <= 1) {
        return 0;
    }
    for (uint32_t i = 0; i + 1 < classes.Count(); ++i) {
        for (const String& pattern : classes[i].patterns) {
            if (textureName.Find(0, pattern.c_str(), pattern.Length()) >= 0) {
                return i;
            }
        }
    }
    return classes.Count() - 1;
}

void ReleaseSceneBuiltinResources() { IQ_PLACEHOLDER(); }

void CRenderer::CreateBuiltinResources() { IQ_PLACEHOLDER(); }
