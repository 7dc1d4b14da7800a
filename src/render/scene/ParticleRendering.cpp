// The particle draw resources: permutation names, the shared index lists and the two dynamic buffers.
#include "render/scene/ParticleRendering.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "platform/gfx/GfxTypes.h"
#include "render/RenderRecords.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/SceneRendering.h"

// Prepares what particle draws share and keeps it in one global record: a shader for each
// permutation index, three fixed orientations, a dynamic vertex buffer with prebuilt indices, and
// a dynamic instance buffer. Start-up turns each index into a shader name, then builds the index
// lists in memory and hands them over with the vertex buffer's registration. The start offsets
// saved on the way tell a draw where its list begins. Shutdown releases the shaders and both
// buffers and resets their slots.
ParticleRenderResources g_particleRenderResources;

namespace ParticleRenderingLocal {

// The offsets follow ParticleVertex: position at 0, colour at 12, uvw at 16, binormal at 28.
// Change both together, since the static_assert on the struct checks only its size.
const gfx::VertexElement kParticleVertexElements[] = {{0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
                                                      {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
                                                      {0, 16, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                                      {0, 28, gfx::DECLTYPE_UBYTE4N, 0, gfx::DECLUSAGE_BINORMAL, 0},
                                                      gfx::DeclEnd()};

// Stream 0 the mesh's own vertices, stream 1 one instance of four float4 rows.
const gfx::VertexElement kMeshParticleElements[] = {{0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
                                                    {0, 12, gfx::DECLTYPE_UBYTE4N, 0, gfx::DECLUSAGE_TANGENT, 0},
                                                    {0, 16, gfx::DECLTYPE_UBYTE4N, 0, gfx::DECLUSAGE_BINORMAL, 0},
                                                    {0, 20, gfx::DECLTYPE_UBYTE4N, 0, gfx::DECLUSAGE_NORMAL, 0},
                                                    {0, 24, gfx::DECLTYPE_FLOAT16_2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                                    {0, 28, gfx::DECLTYPE_SHORT2N, 0, gfx::DECLUSAGE_TEXCOORD, 1},
                                                    {1, 0, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_TEXCOORD, 2},
                                                    {1, 16, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_TEXCOORD, 3},
                                                    {1, 32, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_TEXCOORD, 4},
                                                    {1, 48, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_TEXCOORD, 5},
                                                    gfx::DeclEnd()};

// Two triangles for the quad between vertex pairs (v, v + 1) and (v + 2, v + 3), sharing the
// diagonal from v to v + 3. For v = 4 the indices are 4, 5, 7 and 4, 7, 6. The output pointer
// moves on by six.
void Segment(uint16_t*& out, uint32_t v) {
    const uint16_t t[6] = {uint16_t(v), uint16_t(v + 1), uint16_t(v + 3),
                           uint16_t(v), uint16_t(v + 3), uint16_t(v + 2)};
    std::memcpy(out, t, sizeof(t));
    out += 6;
}

// Places a 3x3 rotation in the upper left of a 4x4 matrix, with no translation and 1 in the last
// corner.
void SetRotation(float m[16], const float rows[9]) {
    std::memset(m, 0, sizeof(float) * 16);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[4 * r + c] = rows[3 * r + c];
    }
    m[15] = 1.0f;
}

}  // namespace ParticleRenderingLocal

String ParticleShaderName(uint32_t index) {
    const bool diffuse = (index & PARTICLE_DIFFUSE) != 0;
    const char* refraction = (index & PARTICLE_REFRACTION) ? (diffuse ? "REFRACTION_NO_DIFFUSE," : "REFRACTION,")
                                                           : (diffuse ? "PARTICLE_DIFFUSE," : "");
    // Each token brings its own comma, so the order and the trailing comma are part of the name:
    // index 17 gives "particle_sprites(FOG,MOOD_COLOR,BLEND_MODE_ADD,SOFT,)".
    return String::Format(
        "particle_sprites(FOG,MOOD_COLOR,%s%s%s%s%s%s)", (index & PARTICLE_BLEND_ADD) ? "BLEND_MODE_ADD," : "",
        (index & PARTICLE_SOFT) ? "SOFT," : "", (index & PARTICLE_SPECULAR) ? "PARTICLE_SPECULAR," : "", refraction,
        (index & PARTICLE_OFFSCREEN) ? "OFFSCREEN," : "", (index & PARTICLE_FOG_VOLUME) ? "FOGVOLUME," : "");
}

// Must agree with what BuildParticleIndices writes, because the allocation is sized from it: 1024
// * 6 * (1 + ... + 16) = 835,584 indices, plus 6,144 for the strip.
uint32_t ParticleIndexCount() {
    uint32_t count = 0;
    for (uint32_t k = 0; k < 16; ++k) count += kParticlesPerIndexList * (k + 1) * 6;
    return count + kParticlesPerIndexList * 6;
}

void BuildParticleIndices(uint16_t* out, uint32_t starts[kParticleIndexListCount]) {
    using ParticleRenderingLocal::Segment;
    uint16_t* const begin = out;
    for (uint32_t k = 0; k < 16; ++k) {
        // Starts count indices, not bytes: list 0 starts at 0, list 1 at 6,144 and list 2 at
        // 18,432.
        starts[k] = uint32_t(out - begin);
        uint32_t b = 0;
        for (uint32_t p = 0; p < kParticlesPerIndexList; ++p) {
            for (uint32_t j = 0; j <= k; ++j) Segment(out, b + 2 * j);
            // A particle of k + 1 segments has k + 2 vertex pairs, and neighbouring segments share
            // a pair. The next particle shares none, hence the step of 2k + 4. For k = 15 that is
            // 34 vertices, and 1024 particles need 34,816, which still fits 16-bit indices.
            b += 2 * k + 4;
        }
    }
    starts[kParticleStripList] = uint32_t(out - begin);
    // Here the segments share their pairs from start to end, so 1024 segments use only 2,050
    // vertices.
    for (uint32_t j = 0; j < kParticlesPerIndexList; ++j) Segment(out, 2 * j);
}

void InitParticleRendering() {
    namespace L = ParticleRenderingLocal;
    ParticleRenderResources& r = g_particleRenderResources;
    for (uint32_t i = 0; i < kParticlePermutationCount; ++i) {
        r.shaders[i] = g_shaderManager.Get(ParticleShaderName(i));
    }
    const float quarterY[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    const float quarterX[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    L::SetRotation(r.orientation[0], quarterY);
    L::SetRotation(r.orientation[1], quarterX);
    L::SetRotation(r.orientation[2], identity);
    // Shaders and orientations are set even without a renderer; only the buffers need one.
    if (!g_renderer) {
        return;
    }
    const uint32_t indexBytes = ParticleIndexCount() * uint32_t(sizeof(uint16_t));
    auto* indices = static_cast<uint16_t*>(g_memoryManager->Alloc(indexBytes, MEMTAG_RENDER));
    // If the allocation fails, particleBuffer keeps its handle and the list starts are not
    // written, but the instance buffer is still registered.
    if (indices) {
        BuildParticleIndices(indices, r.indexListStart);
        GeometryBuffer buffer;
        buffer.vertexElements = L::kParticleVertexElements;
        buffer.vertexBytes = kParticleVertexLimit * kParticleVertexBytes;
        buffer.stride = kParticleVertexBytes;
        buffer.dynamic = 1;
        buffer.indexBytes = indexBytes;
        buffer.initialIndexData = indices;
        r.particleBuffer = g_renderer->RegisterGeometryBuffer(buffer);
    }
    GeometryBuffer instances;
    instances.vertexElements = L::kMeshParticleElements;
    instances.vertexBytes = kParticleInstanceBufferBytes;
    instances.stride = kParticleInstanceBytes;
    instances.dynamic = 1;
    r.instanceBuffer = g_renderer->RegisterGeometryBuffer(instances);
}

void ShutdownParticleRendering() {
    ParticleRenderResources& r = g_particleRenderResources;
    for (CShaderRes*& shader : r.shaders) {
        if (shader) {
            shader->Release();
        }
        // Cleared so that a repeated shutdown does not release the same shader twice.
        shader = nullptr;
    }
    for (uint32_t* handle : {&r.particleBuffer, &r.instanceBuffer}) {
        if (g_renderer && *handle != 0) {
            g_renderer->ReleaseResource(*handle);
        }
        *handle = 0;
    }
}
