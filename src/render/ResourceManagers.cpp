// The shutdown step that tears down every resource manager, the renderer's and the render scene's with the rest.
#include "render/ResourceManagers.h"

#include "render/FontRes.h"
#include "render/GeometryRes.h"
#include "render/ShaderRes.h"
#include "render/SkinnedMeshRes.h"
#include "render/TextureRes.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/HavokRes.h"
#include "resources/MaterialRes.h"

void (*g_pfnDestroyPhysicsShapeResources)() = nullptr;

void DestroyAllResourceManagers() {
    ReleaseSceneBuiltinResources();
    for (CTextureRes* texture : g_renderSceneResources.preloadedTextures) {
        if (texture) {
            texture->Release();
        }
    }
    // In this order: skinned mesh, Havok, physics shape, geometry, font, texture, shader, material. The
    // managers of kinds not built yet join here with their loaders.
    g_skinnedMeshManager.DestroyAll();
    g_havokResManager.DestroyAll();
    if (g_pfnDestroyPhysicsShapeResources) {
        g_pfnDestroyPhysicsShapeResources();
    }
    g_geometryManager.DestroyAll();
    g_fontManager.DestroyAll();
    g_textureManager.DestroyAll();
    g_shaderManager.DestroyAll();
    g_materialManager.DestroyAll();
}
