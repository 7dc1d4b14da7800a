// The Animatix draw builder's start-up tables and the submission seam of the engine's drawer.
#include "render/scene/AnimatixRendering.h"

#include <atomic>

#include "platform/gfx/GfxTypes.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/SceneRendering.h"

// Sets up and tears down the shared resources for Animatix drawing: one dynamic vertex buffer and
// two tables of shader permutations indexed by feature bits. Start-up fills the tables and then
// raises a ready flag; shutdown lowers the flag before it releases anything. The shader getters
// read the tables directly and give 0 for an empty entry or an index out of range. A separate
// function pointer lets the drawer reach submission code that lives in a higher layer.
const gfx::VertexElement kAnimatixVertexElements[] = {{0, 0, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_POSITION, 0},
                                                      {0, 16, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_COLOR, 0},
                                                      {0, 32, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                                      {0, 40, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 1},
                                                      gfx::DeclEnd()};

AnimatixRenderingTables g_animatixRendering;

namespace AnimatixRenderingLocal {

std::atomic<bool> g_ready{false};
AnimatixSubmission g_submission = nullptr;

uint32_t HandleOf(const CShaderRes* shader) { return shader ? uint32_t(shader->deviceHandle) : 0u; }

}  // namespace AnimatixRenderingLocal

// Each set bit adds its word and a comma, from the lowest bit up, and the last comma stays: index
// 33 (1 + 32) gives "animatix(HDR,FOG,)" and index 0 gives "animatix()". InitAnimatixRendering
// looks shaders up by this exact text, so order and spelling matter.
String GetAnimatixShaderName(uint32_t index) {
    return String::Format("animatix(%s%s%s%s%s%s)", (index & ANIMATIX_HDR) ? "HDR," : "",
                          (index & ANIMATIX_TEXTURE_BLEND) ? "TEXTURE_BLEND," : "",
                          (index & ANIMATIX_RENDER_TO_TEXTURE) ? "RENDER_TO_TEXTURE," : "",
                          (index & ANIMATIX_TEXTURE_NO_RGB) ? "TEXTURE_NO_RGB," : "",
                          (index & ANIMATIX_REFRACTION) ? "REFRACTION," : "", (index & ANIMATIX_FOG) ? "FOG," : "");
}

// FOG has no bit here and is in every name: index 0 gives "ppAnimatix(FOG,)", index 5 (1 + 4)
// gives "ppAnimatix(FOG,CHROMATIC_ABERRATION,DESATURATION,)".
String GetPpAnimatixShaderName(uint32_t index) {
    return String::Format("ppAnimatix(FOG,%s%s%s)",
                          (index & PP_ANIMATIX_CHROMATIC_ABERRATION) ? "CHROMATIC_ABERRATION," : "",
                          (index & PP_ANIMATIX_DISTORTION) ? "DISTORTION," : "",
                          (index & PP_ANIMATIX_DESATURATION) ? "DESATURATION," : "");
}

// The acquire pairs with the release store in InitAnimatixRendering, so a thread that reads true
// also sees the filled tables.
bool IsAnimatixRenderingReady() { return AnimatixRenderingLocal::g_ready.load(std::memory_order_acquire); }

uint32_t GetAnimatixShader(uint32_t index) {
    return index < kAnimatixShaderCount ? AnimatixRenderingLocal::HandleOf(g_animatixRendering.shapeShaders[index])
                                        : 0u;
}

uint32_t GetPpAnimatixShader(uint32_t index) {
    return index < kPpAnimatixShaderCount
               ? AnimatixRenderingLocal::HandleOf(g_animatixRendering.compositionShaders[index])
               : 0u;
}

bool InitAnimatixRendering() {
    AnimatixRenderingTables& t = g_animatixRendering;
    // Without a renderer the buffer handle stays 0, yet the shaders are still fetched and the
    // ready flag is still raised.
    if (g_renderer) {
        GeometryBuffer buffer;
        buffer.vertexElements = kAnimatixVertexElements;
        buffer.vertexBytes = kAnimatixBufferBytes;
        buffer.stride = sizeof(AnimatixVertex);
        buffer.dynamic = 1;
        t.geometryBuffer = g_renderer->RegisterGeometryBuffer(buffer);
    }
    // Counted in vertices, not bytes: 0x63000 / 48 = 8448.
    t.capacity = kAnimatixBufferVertices;
    for (uint32_t i = 0; i < kAnimatixShaderCount; ++i) {
        t.shapeShaders[i] = g_shaderManager.Get(GetAnimatixShaderName(i));
    }
    for (uint32_t i = 0; i < kPpAnimatixShaderCount; ++i) {
        t.compositionShaders[i] = g_shaderManager.Get(GetPpAnimatixShaderName(i));
    }
    // Must stay the last write, since it publishes everything stored above.
    AnimatixRenderingLocal::g_ready.store(true, std::memory_order_release);
    return true;
}

void ShutdownAnimatixRendering() {
    AnimatixRenderingTables& t = g_animatixRendering;
    // Lowered before the releases, so that a later readiness check fails while the entries are
    // being cleared.
    AnimatixRenderingLocal::g_ready.store(false, std::memory_order_release);
    for (CShaderRes*& shader : t.shapeShaders) {
        if (shader) shader->Release();
        shader = nullptr;
    }
    for (CShaderRes*& shader : t.compositionShaders) {
        if (shader) shader->Release();
        shader = nullptr;
    }
    if (g_renderer && t.geometryBuffer != 0) {
        g_renderer->ReleaseResource(t.geometryBuffer);
    }
    t.geometryBuffer = 0;
}

void SetAnimatixSubmission(AnimatixSubmission submission) { AnimatixRenderingLocal::g_submission = submission; }

AnimatixSubmission GetAnimatixSubmission() { return AnimatixRenderingLocal::g_submission; }
