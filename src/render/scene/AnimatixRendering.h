// The Animatix draw builder's start-up tables: its shared vertex buffer, its shape and composition shaders,
// and the seam through which the engine's 2-D drawer hands trees to the Animatix submission.
#pragma once

// InitAnimatixRendering runs once at start-up, ShutdownAnimatixRendering once at shutdown; nothing draws
// before the tables are published (the submission sees IsAnimatixRenderingReady false and appends nothing).
// The submission itself lives with the Animatix trees (CAnimatixObject::SubmitRenderItems), a layer above:
// it installs itself here so that the engine's drawer can reach it. Main thread only, after start-up.

#include <cstdint>

#include "core/String.h"

class CAnimatixObject;
class CEntityAnimatix;
class CShaderRes;
namespace gfx {
struct VertexElement;
}

// One vertex of the Animatix buffer (48 bytes): position and the stereo depth offset w, colour as floats,
// the sprite coordinates (u, v) and the second (blend) coordinates (s, t).
struct AnimatixVertex {
    float x, y, z, w;
    float r, g, b, a;
    float u, v;
    float s, t;
};
static_assert(sizeof(AnimatixVertex) == 48, "the Animatix buffer's stride is 48 bytes");

extern const gfx::VertexElement kAnimatixVertexElements[];
constexpr uint32_t kAnimatixBufferBytes = 0x63000;
constexpr uint32_t kAnimatixBufferVertices = kAnimatixBufferBytes / sizeof(AnimatixVertex);

// Bits of the shape permutation index, in the order the names list them.
enum EAnimatixShaderBit : uint32_t {
    ANIMATIX_HDR = 1,
    ANIMATIX_TEXTURE_BLEND = 2,
    ANIMATIX_RENDER_TO_TEXTURE = 4,
    ANIMATIX_TEXTURE_NO_RGB = 8,
    ANIMATIX_REFRACTION = 16,
    ANIMATIX_FOG = 32,
};
constexpr uint32_t kAnimatixShaderCount = 64;
// Bits of the composition permutation index.
enum EPpAnimatixShaderBit : uint32_t {
    PP_ANIMATIX_CHROMATIC_ABERRATION = 1,
    PP_ANIMATIX_DISTORTION = 2,
    PP_ANIMATIX_DESATURATION = 4,
};
constexpr uint32_t kPpAnimatixShaderCount = 8;

String GetAnimatixShaderName(uint32_t index);
String GetPpAnimatixShaderName(uint32_t index);

struct AnimatixRenderingTables {
    uint32_t geometryBuffer = 0;  // renderer handle, 0 = none
    uint32_t capacity = 0;        // vertices
    CShaderRes* shapeShaders[kAnimatixShaderCount] = {};
    CShaderRes* compositionShaders[kPpAnimatixShaderCount] = {};
};
extern AnimatixRenderingTables g_animatixRendering;

bool IsAnimatixRenderingReady();
// Device handles of the table entries (0 when the entry is empty or before start-up).
uint32_t GetAnimatixShader(uint32_t index);
uint32_t GetPpAnimatixShader(uint32_t index);

// The submission the engine's drawer forwards to (root, owning entity or null, list, 4x4 transform in rows,
// alpha); null (the default) leaves trees to the 2-D fallback.
using AnimatixSubmission = void (*)(CAnimatixObject* root, CEntityAnimatix* entity, uint32_t list,
                                    const float* transform, float alpha);
void SetAnimatixSubmission(AnimatixSubmission submission);
AnimatixSubmission GetAnimatixSubmission();
