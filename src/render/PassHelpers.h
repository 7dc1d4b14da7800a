// Small helpers the lighting, composition and post-processing passes share: sampler words, matrix uploads, the
// frame's ambient light.
#pragma once

#include <cstdint>

#include "render/RenderFrameState.h"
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

// The sun and ambient pass lights the light buffer with the frame's ambient cube: its ambient light is on, it has a
// cube texture and one of the cube's four values is above 0.
inline bool LightsAmbientCube(const RenderEnvironment& env) {
    const float* cube = &env.ambientCube[ENV_AMBIENT_CUBE_VALUES];
    return env.ambientCube[ENV_AMBIENT_CUBE_ENABLED] != 0.0f && env.textures[ENV_TEXTURE_AMBIENT_CUBE] != 0 &&
           (cube[0] > 0.0f || cube[1] > 0.0f || cube[2] > 0.0f || cube[3] > 0.0f);
}

// The flat ambient light the composition adds to the light buffer: the frame's ambient colour, or nothing when the
// buffer already holds the ambient cube's light.
inline void GetCompositionAmbient(const RenderEnvironment& env, float rgb[3]) {
    const bool cube = LightsAmbientCube(env);
    for (int i = 0; i < 3; ++i) rgb[i] = cube ? 0.0f : env.ambientCube[ENV_AMBIENT_COLOUR + i];
}

}  // namespace PassHelpers
