// data\resource.cfg: streaming patterns and texture classes, and the renderer's resource start-up.
#include <cstdio>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "core/Map.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/VideoPlayer.h"
#include "render/scene/RenderSceneResources.h"

namespace {

// A quoted value without its first and last characters.
String ResourceConfigUnquote(const String& value) {
    return value.Length() >= 2 ? value.SubString(value.Length() - 2, 1) : String();
}

// The value's list: pieces between ";" (empty ones kept, nothing trimmed) appended to out.
void ResourceConfigAppendList(const String& value, TDynArray<String>& out) {
    String::Split(ResourceConfigUnquote(value), out, String(";"));
}

}  // namespace

void LoadResourceConfig() {
    RenderSceneResources& scene = g_renderSceneResources;
    TDynArray<CFileSystem::CSimpleINISection> sections;
    if (g_fileSystem && g_fileSystem->LoadSimpleINI(sections, String("data\\resource.cfg"))) {
        const String textures("Textures");
        const String textureClass("TextureClass");
        const String textureQuality("TextureQuality");
        for (CFileSystem::CSimpleINISection& section : sections) {
            if (section.name == textures) {
                const String noStream("NoStream");
                const String background("Background");
                for (const String& key : section.keyOrder) {
                    const String* value = section.values.FindValue(key);
                    if (key == noStream) {
                        ResourceConfigAppendList(*value, scene.noStreamPatterns);
                    } else if (key == background) {
                        ResourceConfigAppendList(*value, scene.backgroundPatterns);
                    }
                }
            } else if (section.name == textureClass) {
                // Keys in file order, so the classes (and which one wins a name) do not change between runs.
                scene.textureClasses.Resize(section.keyOrder.Count() + 1);
                for (uint32_t k = 0; k < section.keyOrder.Count(); ++k) {
                    const String& key = section.keyOrder[k];
                    scene.textureClasses[k].name = key;
                    ResourceConfigAppendList(*section.values.FindValue(key), scene.textureClasses[k].patterns);
                }
                scene.textureClasses[scene.textureClasses.Count() - 1].name = String("Generic");
            } else if (section.name == textureQuality) {
                for (const String& key : section.keyOrder) {
                    for (TextureClass& cls : scene.textureClasses) {
                        if (cls.name == key) {
                            const String text = ResourceConfigUnquote(*section.values.FindValue(key));
                            std::sscanf(text.c_str(), "%d;%d;%d;%d", &cls.mipSkip[0], &cls.mipSkip[1], &cls.mipSkip[2],
                                        &cls.mipSkip[3]);
                            break;
                        }
                    }
                }
            }
        }
    }
    // Every texture needs a class: without a TextureClass section there is one "Generic" class of zeros.
    if (scene.textureClasses.IsEmpty()) {
        scene.textureClasses.Resize(1);
        scene.textureClasses[0].name = String("Generic");
    }
}

void CRenderer::InitResources() {
    LoadResourceConfig();
    if (r_preload_thumbs.intValue && g_fileSystem) {
        TDynArray<String> paths;
        g_fileSystem->CollectNameMapValues(paths);
        for (const String& path : paths) {
            g_renderSceneResources.preloadedTextures.Add(g_textureManager.Get(path.GetFileNameWithoutExtension()));
        }
    }
    CreateBuiltinResources();
    g_videoPlayer.AcquireShader();
}
