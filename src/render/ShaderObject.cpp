// Shader objects: device shaders of a permutation, their constant tables and the sampler blocks of .cfg files.
#include <cstring>

#include "console/Console.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"

namespace ShaderObjectLocal {

// Turns the two byte codes of a permutation into device shaders and gathers what the renderer
// needs to feed them. CreateDeviceShaders builds a complete CShaderObject locally, has
// ReadConstantTable sort each half's constants into lists and maps by name, and then puts the
// object into the renderer's shader table under the shader lock. ApplySamplerConfig later sets
// sampler states from .cfg sections, whose names it looks up in psSamplerMap, so the pixel half's
// table must have been read before it. Section keys are matched exactly, including case.
bool KeyIs(const String& key, const char* word) { return std::strcmp(key.c_str(), word) == 0; }

}  // namespace ShaderObjectLocal

// Runs once per half. Kept constants of every register set go into the half's list; only float
// constants and pixel samplers also get a map entry by name.
void CShaderObject::ReadConstantTable(const std::vector<gfx::ShaderConstant>& table, bool pixelHalf) {
    TConstantArray& constants = pixelHalf ? psConstants : vsConstants;
    TConstantMap& constantMap = pixelHalf ? psConstantMap : vsConstantMap;
    constants.Clear();
    for (const gfx::ShaderConstant& c : table) {
        bool keep = false;
        switch (c.registerSet) {
            case gfx::REGSET_BOOL:
            case gfx::REGSET_INT4:
                keep = true;
                break;
            case gfx::REGSET_FLOAT4:
                // The renderer sets the registers outside these ranges itself.
                keep = pixelHalf ? c.registerIndex >= 8 && c.registerIndex <= 28
                                 : c.registerIndex >= 19 && c.registerIndex <= 27;
                break;
            case gfx::REGSET_SAMPLER:
                // Keeps samplers 0 to 10, the same bound that ApplySamplerConfig tests before it
                // indexes samplerStates.
                keep = c.registerIndex < 11;
                break;
            default:
                break;
        }
        if (!keep) {
            continue;
        }
        CConstantTableEntry entry;
        entry.name = String(c.name.c_str());
        entry.registerSet = c.registerSet;
        entry.registerIndex = c.registerIndex;
        entry.registerCount = c.registerCount;
        entry.hasDefault = c.hasDefault;
        std::memcpy(entry.defaultValue, c.defaultValue, sizeof(entry.defaultValue));
        constants.Add(entry);
        if (c.registerSet == gfx::REGSET_FLOAT4) {
            CConstantDesc desc;
            desc.registerIndex = c.registerIndex;
            // w stays 0 even for a four-component default.
            if (c.hasDefault) {
                // A default of (1, 2, 3, 4) becomes (1, 2, 3, 0) here. Without a default, desc
                // keeps the value it was constructed with.
                desc.defaultValue = Vec4{c.defaultValue[0], c.defaultValue[1], c.defaultValue[2], 0.0f};
            }
            constantMap.Set(entry.name, desc);
        } else if (c.registerSet == gfx::REGSET_SAMPLER && pixelHalf) {
            CSamplerDesc desc;
            desc.registerIndex = c.registerIndex;
            psSamplerMap.Set(entry.name, desc);
        }
    }
}

void CShaderObject::ApplySamplerConfig(const TDynArray<CFileSystem::CSimpleINISection>& sections) {
    using ShaderObjectLocal::KeyIs;
    // All states return to their defaults first, so a sampler without a section in the new
    // configuration doesn't keep settings from an earlier one.
    for (SamplerState& state : samplerStates) {
        state.SetDefault();
    }
    for (const CFileSystem::CSimpleINISection& section : sections) {
        CSamplerDesc* sampler = psSamplerMap.IsEmpty() ? nullptr : psSamplerMap.FindValue(section.name);
        // A section that names no known pixel sampler is skipped without a message. The register
        // test guards the index into samplerStates below.
        if (!sampler || sampler->registerIndex >= 11) {
            continue;
        }
        // A second block for the same sampler starts afresh: only its own keys count.
        SamplerState& state = samplerStates[sampler->registerIndex];
        state.SetDefault();
        sampler->textureName = String();
        // Walks the keys through keyOrder and fetches each value from the map; a key that matches
        // none of the words below is ignored.
        for (const String& key : section.keyOrder) {
            const String* found = section.values.FindValue(key);
            if (!found) {
                continue;
            }
            const String value = *found;
            if (KeyIs(key, "AddressU")) {
                state.SetField(SamplerState::ADDRESS_U, SamplerState::ParseAddressKeyword(value));
            } else if (KeyIs(key, "AddressV")) {
                state.SetField(SamplerState::ADDRESS_V, SamplerState::ParseAddressKeyword(value));
            } else if (KeyIs(key, "AddressW")) {
                state.SetField(SamplerState::ADDRESS_W, SamplerState::ParseAddressKeyword(value));
            } else if (KeyIs(key, "MagFilter")) {
                state.SetField(SamplerState::MAG_FILTER, SamplerState::ParseFilterKeyword(value));
            } else if (KeyIs(key, "MinFilter")) {
                state.SetField(SamplerState::MIN_FILTER, SamplerState::ParseFilterKeyword(value));
            } else if (KeyIs(key, "MipFilter")) {
                state.SetField(SamplerState::MIP_FILTER, SamplerState::ParseFilterKeyword(value));
            } else if (KeyIs(key, "Name")) {
                // Written in double quotes; whatever the first and last characters are, they go.
                sampler->textureName = value.Length() < 3 ? String() : value.SubString(value.Length() - 2, 1);
            }
        }
    }
}

// Both shaders are made before the table is touched, so a failure in either leaves an existing
// entry as it was and returns false.
bool CShaderRes::CreateDeviceShaders(const void* vsData, uint32_t vsSize, const void* psData, uint32_t psSize) {
    gfx::IDevice* device = g_renderer ? g_renderer->GetDevice() : nullptr;
    if (!device) {
        return false;
    }
    CShaderObject made;
    if (!gfx::Succeeded(device->CreatePixelShader(psData, psSize, &made.psShader))) {
        made.psShader = nullptr;
        return false;
    }
    if (!gfx::Succeeded(device->CreateVertexShader(vsData, vsSize, &made.vsShader))) {
        // Cleared so that ReleaseShaders finds only the pixel shader, which was made and would
        // otherwise leak.
        made.vsShader = nullptr;
        made.ReleaseShaders();
        return false;
    }
    std::vector<gfx::ShaderConstant> table;
    // A constant table that can't be read is not an error: the shader is still made, only without
    // named constants for that half.
    if (gfx::ReadConstantTable(vsData, vsSize, table)) {
        made.ReadConstantTable(table, false);
    }
    if (gfx::ReadConstantTable(psData, psSize, table)) {
        made.ReadConstantTable(table, true);
    }

    // Taken only now, so the device calls above run outside it; from here on the table and
    // deviceHandle are read and changed as one step.
    ScopedLock hold(GetShaderLock());
    TRenderTable<CShaderObject, kShaderTableSize>& shaders = g_renderer->shaderTable;
    // A deviceHandle of 0 means this shader has no table entry yet. Otherwise the entry is
    // replaced in place, so the handle stays the same for whoever holds it.
    if (deviceHandle == 0) {
        const int32_t handle = shaders.Append(made);
        if (handle < 0) {
            // Shared by all shaders, so a full table is reported once per run and not for each
            // shader; the lock held here guards the flag.
            static bool warned = false;
            if (!warned) {
                warned = true;
                g_console.Print(nullptr, 0xFFFFFF00u, "Warning: the shader table is full; shader \"%s\" is not made\n",
                                name.c_str());
            }
            // No table entry took the new shaders, so they are released here before the pointers
            // are lost.
            made.ReleaseShaders();
            return false;
        }
        deviceHandle = handle;
        return true;
    }
    CShaderObject& entry = shaders[uint32_t(deviceHandle)];
    if (!entry.releasePending) {
        entry.ReleaseShaders();
    }
    // Replaces the whole object, constant tables and sampler states included, so settings from an
    // earlier ApplySamplerConfig must be applied again.
    entry = made;
    return true;
}
