// CShaderRes: one shader permutation (a GLSL family with defines) as a resource, and the shader manager.
#pragma once

// A shader id is a family, optionally followed by a parenthesised list of defines: "fxaa",
// "ppDOF(DOF_SAMPLE_COUNT=4)", "deferredLight(POINT,DYNAMIC_SHADOWS,)". The list is split at every ","
// without trimming, so empty defines and blanks are kept, and order matters. The family's source is
// "data/shaders/<family>.glsl" with both stages (ps_main and vs_main); its sampler blocks are in
// "data/shaders/<family>.cfg". The first reference makes the device shaders from the shader cache or the
// compiler and stores them in the renderer's shader table; `deviceHandle` is the entry's index, which render
// items carry. A handle stays with its resource for the run, so a reload refills the same entry.
//
// Threads: shaders are made on the init, loading and main threads; the shader table and the cache are guarded
// by the shader lock (ShaderCache.h). The drawing thread reads an entry's device shaders without it: a released
// entry is emptied on that thread, by the release command of the frame that dropped it.

#include <cstdint>
#include <string>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "platform/gfx/ShaderCompiler.h"
#include "render/ShaderCache.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"

// The device's depth formats that shaders can read scene depth from, found when the device is created.
void SetShaderDepthFormatSupport(bool intz, bool rawz);
// 0 (INTZ depth), 1 (RAWZ) or 2 (an R32F copy), from r_caps_hw_depth and the depth format support.
uint32_t GetShaderCapsMode();
// The define of a caps mode: "" for 0, "CAPS_RAWZ" for 1, "CAPS_R32F" for 2.
const char* GetShaderCapsDefine(uint32_t mode);

class CShaderRes : public CRenderingRes {
public:
    // At most this many macros reach the compiler (the caps define included).
    static constexpr uint32_t kMaxMacros = 63;

    // Parses the id: the name becomes the family, the list the defines.
    explicit CShaderRes(String id);

    // True when the cache holds both byte codes of the permutation or the family's source exists.
    bool Load() override;
    // Makes or refills the shader-table entry; false when no device shaders were made.
    bool CreateDeviceData() override;
    // Releases the entry's device shaders; the entry and the handle stay. While the render thread runs they are
    // released after the frame it draws now.
    void ReleaseDeviceData() override;

    // The canonical id: the family, the defines, and the caps define of the current mode.
    String BuildPermutationId() const;
    // Compiles the pixel and then the vertex stage into out. Silent on failure unless errors is given.
    bool Compile(ShaderByteCodePair& out, std::string* errors = nullptr);
    // Creates both device shaders and their constant tables into the entry at deviceHandle (a new entry when
    // 0). False, keeping nothing, when either shader cannot be made or the table is full.
    bool CreateDeviceShaders(const void* vsData, uint32_t vsSize, const void* psData, uint32_t psSize);

    TDynArray<String, TaggedAllocator<MEMTAG_RESOURCE>> defines;
};

// The include callback of a compilation: files under "data/shaders/" through the engine's file system.
class CShaderIncludeReader final : public gfx::IShaderInclude {
public:
    // Names that are absolute or climb out with ".." are refused.
    bool Open(uint32_t includeType, const char* fileName, const void* parentData, const void** data,
              uint32_t* bytes) override;
    void Close(const void* data) override;
};

// The shader manager; its default is "generic".
extern CResourceManager<CShaderRes> g_shaderManager;
