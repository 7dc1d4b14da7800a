// The decal draw builder: the shared decal vertex buffer, the four decal shaders and the two records of a decal.
#pragma once

// Every decal of a frame copies its triangles into one dynamic vertex buffer and draws twice: its normals
// into the geometry pass (list 5, alpha tested) and its colour into the composition (list 10, blended). The
// shaders come in pairs by detail ("_x") map: index 0 without, 1 with. The same start-up step makes the
// particle light buffer with its static quad indices. Main thread (the start-up may run on the init thread).

#include <cstdint>

#include "core/Vec.h"

class CShaderRes;
class CTextureRes;

// The decal builder's shared device resources.
struct DecalRenderResources {
    int32_t geometryHandle = 0;
    CShaderRes* shaderNormalsOnly = nullptr;
    CShaderRes* shaderNormalsOnlyDisplacement = nullptr;
    CShaderRes* shaderDecal = nullptr;
    CShaderRes* shaderDecalDisplacement = nullptr;
};
extern DecalRenderResources g_decalRenderResources;

// The particle light buffer's handle (0 before its start-up).
extern uint32_t g_spriteQuadGeometryBuffer;

constexpr uint32_t kDecalBufferBytes = 0x180000;
constexpr uint32_t kDecalVertexBytes = 24;
constexpr uint32_t kSpriteQuadCount = 1024;

// What the builder needs of one decal (its entity lives with the world).
struct SDecalDrawInput {
    int32_t id = 0;
    const void* vertices = nullptr;  // 24-byte decal vertices, a triangle list
    uint32_t vertexCount = 0;
    float worldMatrix[16] = {};
    float textureProjection[16] = {};
    float tangentFrame[16] = {};  // stored transposed: its rows go out as the columns of c31
    Vec3 localMin{0.0f, 0.0f, 0.0f};
    Vec3 localMax{0.0f, 0.0f, 0.0f};
    float fadeA = 1.0f;
    float fadeB = 1.0f;
    float shaderParameter = 0.04f;
    CTextureRes* diffuse = nullptr;
    CTextureRes* specular = nullptr;
    CTextureRes* emissive = nullptr;
    CTextureRes* normal = nullptr;
    bool hasDetailMap = false;
};

// Registers the decal vertex buffer and gets the four shaders.
void InitDecalRendering();
// Registers the particle light buffer with its 6,144 quad indices.
void InitSpriteQuadBuffer();
// Queues the particle light buffer's release at shutdown; its handle is 0 afterwards.
void ReleaseSpriteQuadBuffer();
// Releases the four shaders and queues the buffer's release; the record is empty afterwards.
void ShutdownDecalRendering();
// Appends the decal's two records to the frame being written; nothing for an empty decal or one that would
// fill the whole buffer. The number of records made.
uint32_t BuildDecalRenderItems(const SDecalDrawInput& decal);
