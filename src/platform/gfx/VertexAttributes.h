// The attribute locations of vertex shader inputs, by declaration usage: one table for every device and shader.
#pragma once

#include <cstdint>

#include "platform/gfx/GfxTypes.h"

// Every shipped GLSL vertex shader declares its inputs at these locations, and both devices bind a vertex
// declaration's elements to them, so a declaration and a shader agree without any name lookup. Shader
// constants follow the same convention: vertex registers are the std140 block at binding 0 (vec4[256]),
// pixel registers binding 1, and a sampler's binding is its stage.
namespace gfx {

constexpr uint32_t kVertexRegisterBinding = 0;
constexpr uint32_t kPixelRegisterBinding = 1;
constexpr uint32_t kShaderRegisterCount = 256;

// The location of an input; -1 for a usage the devices do not feed.
constexpr int32_t GetAttributeLocation(uint8_t usage, uint8_t usageIndex) {
    switch (usage) {
        case DECLUSAGE_POSITION:
        case DECLUSAGE_POSITIONT:
            return usageIndex == 0 ? 0 : -1;
        case DECLUSAGE_BLENDWEIGHT:
            return usageIndex == 0 ? 1 : -1;
        case DECLUSAGE_BLENDINDICES:
            return usageIndex == 0 ? 2 : -1;
        case DECLUSAGE_NORMAL:
            return usageIndex == 0 ? 3 : -1;
        case DECLUSAGE_TEXCOORD:
            return usageIndex < 8 ? 4 + usageIndex : -1;  // 4..11
        case DECLUSAGE_COLOR:
            return usageIndex < 2 ? 12 + usageIndex : -1;  // 12, 13
        case DECLUSAGE_TANGENT:
            return usageIndex == 0 ? 14 : -1;
        case DECLUSAGE_BINORMAL:
            return usageIndex == 0 ? 15 : -1;
        default:
            return -1;
    }
}

}  // namespace gfx
