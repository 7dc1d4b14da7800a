// What every resource manager shares, and the teardown of all of them at shutdown.
#include "resources/ResourceManagers.h"

#include "console/Console.h"
#include "render/FontRes.h"
#include "render/ShaderRes.h"
#include "resources/GeometryRes.h"
#include "resources/MaterialRes.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/HavokRes.h"
#include "resources/ResourceManager.h"
#include "resources/SkinnedMeshRes.h"
#include "resources/TextureRes.h"

String NormaliseResourceName(const String& name) { return name.GetReplaced(String("/"), String("\\")); }

void WarnResourceRequestedDuringCreate(const String& name) {
    g_console.Print(nullptr, 0xFFFFFF00u, "Warning: resource \"%s\" requested while it is being created\n",
                    name.c_str());
}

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
    g_geometryManager.DestroyAll();
    g_fontManager.DestroyAll();
    g_textureManager.DestroyAll();
    g_shaderManager.DestroyAll();
    g_materialManager.DestroyAll();
}
