// libFuzzer entry for the typed values of resource INI files: the same bytes as a material (.mat), as a shader
// family's sampler blocks (.cfg) and as a video's settings (.info) must read or be refused without a fault.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "core/FileSystemWalk.h"
#include "render/RenderRecords.h"
#include "render/VideoPlayer.h"
#include "resources/MaterialRes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    for (const char* name : {"fuzz.mat", "fuzz.cfg", "fuzz.info"}) {
        fileSystem->RegisterMemoryFile(String(name), data, int(size));
    }

    CMaterialRes material(String("fuzz"));
    if (material.Load()) {
        WalkInOrder(material.parameters, [](const TConstKeyPair<String, Vec4>& parameter) {
            volatile float keep = parameter.value.x + parameter.value.y + parameter.value.z + parameter.value.w;
            (void)keep;
        });
        volatile float keep = material.surfaceVelocity.x;
        (void)keep;
    }

    TDynArray<CFileSystem::CSimpleINISection> sections;
    if (fileSystem->LoadSimpleINI(sections, String("fuzz.cfg"))) {
        CShaderObject shader;
        const char* samplers[] = {"DiffuseMap", "NormalMap", "Main", "Stage9", "Beyond"};
        for (uint32_t i = 0; i < 5; ++i) {
            auto slot = shader.psSamplerMap.FindOrInsert(String(samplers[i]));
            if (slot.element) {
                slot.element->value.registerIndex = i * 3;
            }
        }
        shader.ApplySamplerConfig(sections);
    }

    volatile float volume = CVideoPlayer::ReadInfoVolume(String("fuzz.bik"));
    (void)volume;
    for (const char* name : {"fuzz.mat", "fuzz.cfg", "fuzz.info"}) {
        fileSystem->UnregisterMemoryFile(String(name));
    }
    return 0;
}
