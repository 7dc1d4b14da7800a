// Shader resources: id parsing, the canonical permutation id, loading and device data.
#include "render/ShaderRes.h"

#include <atomic>
#include <cstring>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "core/LowLevelMutex.h"
#include "render/Renderer.h"

// Turns a shader id into a family and defines, and makes or drops the device shaders of that
// permutation. The constructor splits the id; BuildPermutationId joins it again with the define of
// the current depth mode, and that string is the key for looking up and storing byte code.
// CreateDeviceData takes the byte code from the cache or the compiler, then applies the family's
// sampler blocks to the table entry. ReleaseDeviceData hands the entry's shaders to the renderer
// instead of releasing them itself.
CResourceManager<CShaderRes> g_shaderManager("generic");

namespace ShaderResLocal {

std::atomic<bool> g_depthIntz{false};
std::atomic<bool> g_depthRawz{false};

String FamilyPath(const String& family, const char* extension) {
    return String::Format("data/shaders/%s%s", family.c_str(), extension);
}

}  // namespace ShaderResLocal

void SetShaderDepthFormatSupport(bool intz, bool rawz) {
    ShaderResLocal::g_depthIntz = intz;
    ShaderResLocal::g_depthRawz = rawz;
}

// INTZ is tried before RAWZ, so a device with both gets 0. With r_caps_hw_depth at 0 the answer is
// 2 whatever the device supports.
uint32_t GetShaderCapsMode() {
    if (r_caps_hw_depth.intValue != 0) {
        if (ShaderResLocal::g_depthIntz) {
            return 0;
        }
        if (ShaderResLocal::g_depthRawz) {
            return 1;
        }
    }
    return 2;
}

const char* GetShaderCapsDefine(uint32_t mode) {
    switch (mode) {
        case 1:
            return "CAPS_RAWZ";
        case 2:
            return "CAPS_R32F";
        default:
            return "";
    }
}

// "ppDOF(DOF_SAMPLE_COUNT=4)" gives the name "ppDOF" and one define. Without a parenthesis the
// name stays as the base constructor left it and no define is added.
CShaderRes::CShaderRes(String id) : CRenderingRes(id) {
    const char* text = id.c_str();
    const char* open = std::strchr(text, '(');
    if (!open) {
        return;
    }
    name = String(std::string(text, size_t(open - text)).c_str());
    // The closing parenthesis is taken on trust: whatever the last character is, it goes.
    std::string rest(open + 1);
    if (!rest.empty()) {
        rest.pop_back();
    }
    size_t start = 0;
    // Each pass adds the text up to the next comma, the last one the remainder:
    // "POINT,DYNAMIC_SHADOWS," gives three defines, the third empty, and "fxaa()" gives a single
    // empty one.
    for (;;) {
        const size_t comma = rest.find(',', start);
        defines.Add(String(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str()));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
}

String CShaderRes::BuildPermutationId() const {
    const uint32_t mode = GetShaderCapsMode();
    if (defines.IsEmpty() && mode == 0) {
        return name;
    }
    std::string id = name.c_str();
    id += "(";
    for (uint32_t i = 0; i < defines.Count(); ++i) {
        id += defines[i].c_str();
        // The comma after the last define is wanted only when a caps define follows: POINT gives
        // "(POINT)" in mode 0 and "(POINT,CAPS_R32F)" in mode 2.
        if (i + 1 < defines.Count() || mode != 0) {
            id += ",";
        }
    }
    id += GetShaderCapsDefine(mode);
    id += ")";
    return String(id.c_str());
}

bool CShaderRes::Load() {
    const bool sourceExists = g_fileSystem && g_fileSystem->FileExists(ShaderResLocal::FamilyPath(name, ".glsl"));
    ShaderByteCodePair cached;
    if (g_shaderCache.FindPermutation(BuildPermutationId(), cached)) {
        // The byte code found here is dropped; CreateDeviceData looks it up again.
        return true;
    }
    return sourceExists;
}

bool CShaderRes::CreateDeviceData() {
    const String id = BuildPermutationId();
    ShaderByteCodePair pair;
    const bool useCache = r_shader_cache.intValue != 0;
    if (!useCache || !g_shaderCache.FindPermutation(id, pair)) {
        if (!Compile(pair)) {
            return false;
        }
        if (useCache) {
            g_shaderCache.AddPermutation(id, pair);
        }
    }
    bool made = false;
    if (pair.psSize() && pair.vsSize()) {
        made = CreateDeviceShaders(pair.vsData.Data(), pair.vsSize(), pair.psData.Data(), pair.psSize());
    }
    // The shared empty entry 0 is never configured: a resource without an entry of its own skips its blocks.
    if (deviceHandle != 0 && g_fileSystem && g_renderer) {
        TDynArray<CFileSystem::CSimpleINISection> sections;
        // The file is read before the lock is taken, so the lock covers only the table access.
        if (g_fileSystem->LoadSimpleINI(sections, ShaderResLocal::FamilyPath(name, ".cfg")) && !sections.IsEmpty()) {
            ScopedLock hold(GetShaderLock());
            g_renderer->shaderTable[uint32_t(deviceHandle)].ApplySamplerConfig(sections);
        }
    }
    return made;
}

void CShaderRes::ReleaseDeviceData() {
    if (!g_renderer) {
        return;
    }
    gfx::IVertexShader* vertexShader = nullptr;
    gfx::IPixelShader* pixelShader = nullptr;
    {
        ScopedLock hold(GetShaderLock());
        if (!g_renderer->shaderTable.IsValid(uint32_t(deviceHandle))) {
            return;
        }
        CShaderObject& object = g_renderer->shaderTable[uint32_t(deviceHandle)];
        if (object.releasePending) {
            // An earlier release already handed these objects over; passing them on again would
            // release them twice.
            return;
        }
        vertexShader = object.vsShader;
        pixelShader = object.psShader;
        object.releasePending = vertexShader != nullptr || pixelShader != nullptr;
    }
    // The frame on the drawing thread may have been built with this shader: its objects outlive that frame, and
    // the entry is emptied where that thread reads it.
    g_renderer->ReleaseShaderPair(vertexShader, pixelShader, uint32_t(deviceHandle));
}
