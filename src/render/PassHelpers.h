// Small helpers the composition and post-processing passes share: sampler words, matrix uploads, list draws.
#pragma once

#include <cstdint>

#include "render/Renderer.h"

namespace PassHelpers {

constexpr uint32_t kColorWriteAll = 15;
constexpr uint32_t kColorWriteRgb = 7;
constexpr uint32_t kAllItems = 0xFFFFFFFFu;

// The word with clamped addresses and the filter for magnification and minification, no mipmaps.
inline SamplerState Clamped(SamplerState word, int32_t filter) {
    word.SetField(SamplerState::ADDRESS_U, gfx::TADDRESS_CLAMP);
    word.SetField(SamplerState::ADDRESS_V, gfx::TADDRESS_CLAMP);
    word.SetField(SamplerState::MAG_FILTER, filter);
    word.SetField(SamplerState::MIN_FILTER, filter);
    word.SetField(SamplerState::MIP_FILTER, gfx::TEXF_NONE);
    return word;
}

// Vertex registers hold matrix columns: a row vector times the matrix is then one dot product per register.
inline void UploadColumns(gfx::IDevice* device, uint32_t first, const float m[16], uint32_t count) {
    float columns[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            columns[c * 4 + r] = m[r * 4 + c];
        }
    }
    device->SetVertexShaderConstantF(first, columns, count);
}

inline float Size(uint32_t value) { return float(value ? value : 1u); }

}  // namespace PassHelpers
