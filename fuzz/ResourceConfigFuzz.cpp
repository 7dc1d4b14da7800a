// libFuzzer entry for "data\resource.cfg": the bytes as the renderer's resource configuration (streaming
// patterns, texture classes and their quality steps) must be read without a fault.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "render/Renderer.h"
#include "render/scene/RenderSceneResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    const String name("data\\resource.cfg");
    fileSystem->RegisterMemoryFile(name, data, int(size));
    RenderSceneResources& scene = g_renderSceneResources;
    scene.noStreamPatterns.Clear();
    scene.backgroundPatterns.Clear();
    scene.textureClasses.Clear();
    LoadResourceConfig();
    if (scene.textureClasses.IsEmpty()) {
        __builtin_trap();  // every texture needs a class
    }
    fileSystem->UnregisterMemoryFile(name);
    return 0;
}
