// The particle draw resources: shader permutations, the shared sprite index lists, the particle vertex and
// instance buffers and the orientation matrices of the fixed sprite align modes; the vertex layouts.
#pragma once

// Made once at start-up so that no shader or buffer is created while playing. Every emitter of a frame
// appends its vertices to the one dynamic particle buffer and draws them with one of 17 prebuilt index lists:
// lists 0..15 for particles of 1..16 quad segments, list 16 for one continuous strip. Main thread (the
// start-up may run on the init thread).

#include <cstdint>

#include "core/String.h"

class CShaderRes;

constexpr uint32_t kParticleVertexLimit = 0x18000;
constexpr uint32_t kParticlesPerIndexList = 0x400;
constexpr uint32_t kParticlePermutationCount = 128;
constexpr uint32_t kParticleIndexListCount = 17;
constexpr uint32_t kParticleStripList = 16;
constexpr uint32_t kParticleVertexBytes = 32;
constexpr uint32_t kParticleInstanceBytes = 64;
constexpr uint32_t kParticleInstanceBufferBytes = 0x40000;

// Permutation bits.
enum : uint32_t {
    PARTICLE_SOFT = 1,
    PARTICLE_DIFFUSE = 2,
    PARTICLE_REFRACTION = 4,
    PARTICLE_SPECULAR = 8,
    PARTICLE_BLEND_ADD = 16,
    PARTICLE_OFFSCREEN = 32,
    PARTICLE_FOG_VOLUME = 64,
};

struct ParticleVertex {
    float position[3];
    uint32_t colour;  // A8R8G8B8
    float uvw[3];     // u, v, brightness
    uint8_t binormal[4];
};
static_assert(sizeof(ParticleVertex) == kParticleVertexBytes, "the particle buffer's stride");

struct ParticleInstance {
    float rows[4][4];
};
static_assert(sizeof(ParticleInstance) == kParticleInstanceBytes, "the instance buffer's stride");

struct ParticleRenderResources {
    CShaderRes* shaders[kParticlePermutationCount] = {};
    uint32_t indexListStart[kParticleIndexListCount] = {};
    uint32_t particleBuffer = 0;
    uint32_t instanceBuffer = 0;
    // Rotation of sprite align modes 3, 4 and 5 (row-vector matrices).
    float orientation[3][16] = {};
};
extern ParticleRenderResources g_particleRenderResources;

// "particle_sprites(FOG,MOOD_COLOR,...)" of a permutation index.
String ParticleShaderName(uint32_t index);
// The number of 16-bit indices of the shared lists (841,728).
uint32_t ParticleIndexCount();
// Writes the shared index lists (ParticleIndexCount entries) and their starts.
void BuildParticleIndices(uint16_t* out, uint32_t starts[kParticleIndexListCount]);
