// The flare's volumetric shaft: its setters, the quad in the shared flare buffer and its draw record.
#include <cmath>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "physics/PhysicsServices.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/Draw2D.h"
#include "render/scene/FlareRendering.h"
#include "render/scene/RenderSceneResources.h"
#include "world/World.h"
#include "world/effects/EntityFlare.h"
#include "world/entities/EntityCamera.h"

namespace EntityFlareVolumetricLocal {

// Script angles arrive in degrees and are turned into radians with this factor before they reach
// sin and cos.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kGeneralTranslucents = 13;
constexpr uint32_t kDebugColour = 0xFFFF0000u;
// The smallest positive normal float, used as a test for "softness is set": FlareSoftnessInvSq
// gives exactly 0 when it is off.
constexpr float kSmallestNormal = 1.1754944e-38f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Falls back to the X axis for a vector of length 1e-7 or less, which avoids a division by zero.
// That happens when the camera sits at the shaft's centre, or looks straight along its axis and
// the cross product vanishes.
Vec3 NormaliseOrX(const Vec3& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 1e-7f ? Scale(v, 1.0f / length) : Vec3{1.0f, 0.0f, 0.0f};
}
// The matrix holds its axes in rows 0 to 2 and the position in row 3; the fourth float of a row is
// dropped.
Vec3 Row(const float* m, int row) { return Vec3{m[row * 4], m[row * 4 + 1], m[row * 4 + 2]}; }
uint32_t Handle(const CTextureRes* texture) { return texture ? uint32_t(texture->deviceHandle) : 0u; }

}  // namespace EntityFlareVolumetricLocal

// Both are half sizes: the quad reaches x to either side of its centre line, and is 2 * y long.
void CEntityFlare::SetVolumetricSize(float x, float y) {
    m_volSizeX = x;
    m_volSizeY = y;
}

void CEntityFlare::SetVolumetricParams(float offset, float softness) {
    m_volOffset = offset;
    m_volSoftInvSq = FlareSoftnessInvSq(softness);
}

// The intensity stays apart from the colour because PackFlareColour clamps to 0..1. It travels as
// a float in each vertex, so values above 1 survive.
void CEntityFlare::SetVolumetricColor(float r, float g, float b, float intensity) {
    m_volColour = Vec4{r, g, b, 1.0f};
    m_volIntensity = intensity;
}

void CEntityFlare::SetVolumetricDistanceParams(float a, float b, float c, float d) {
    m_volNearStart = a;
    // The near fade is kept as a start and a slope, so the draw needs one multiply. With a = 2 and
    // b = 4 the slope is 0.5, and a distance of 3 gives 0.5. When b is not more than 0.1 beyond a,
    // the slope is fixed at 10, which keeps the divisor away from zero.
    m_volNearSlope = b > a + 0.1f ? 1.0f / (b - a) : 10.0f;
    m_volFarStart = c;
    m_volFarSlope = d > c + 0.1f ? -1.0f / (d - c) : -10.0f;
}

void CEntityFlare::SetVolumetricNoiseParams(int32_t layer, float scaleU, float scaleV, float speed, float pitchDegrees,
                                            float yawDegrees, bool add, bool randomise) {
    if (layer != 0 && layer != 1) {
        return;
    }
    using EntityFlareVolumetricLocal::kDegreesToRadians;
    CNoiseLayer& noise = m_noise[layer];
    noise.scaleU = scaleU;
    noise.scaleV = scaleV;
    noise.speed = speed;
    noise.add = add;
    const float pitch = pitchDegrees * kDegreesToRadians;
    const float yaw = yawDegrees * kDegreesToRadians;
    // Pitch 0 and yaw 0 give (0, -1, 0); pitch 90 points straight up along Z whatever the yaw.
    noise.direction = Vec3{-std::sin(yaw) * std::cos(pitch), -std::cos(yaw) * std::cos(pitch), std::sin(pitch)};
    // The random start is drawn only when randomise goes from off to on. A script may therefore
    // repeat this call to change speed or scale without making the noise jump.
    if (randomise && !noise.randomise) {
        noise.offsetU = float(CrtRand()) / 32767.0f;
        noise.offsetV = float(CrtRand()) / 32767.0f;
    }
    noise.randomise = randomise;
}

// The result indexes the built-in flare shaders, so the bits must match the order of that table.
// Blend mode 1 with softness, and a textured layer 0 set to add, gives 64 + 2 + 4 + 8 = 78. Modes
// other than 0 and 1 share row 2, and bit 0 stays clear.
uint32_t CEntityFlare::GetVolumetricShaderIndex() const {
    const uint32_t row = m_volBlendMode == 0 ? 0u : (m_volBlendMode == 1 ? 1u : 2u);
    uint32_t flags = 0;
    if (m_volSoftInvSq > 0.0001f) flags |= 2u;
    if (m_noise[0].texture) flags |= 4u;
    if (m_noise[0].add) flags |= 8u;
    if (m_noise[1].texture) flags |= 16u;
    if (m_noise[1].add) flags |= 32u;
    return row * 64u + flags;
}

bool CEntityFlare::SubmitVolumetric() {
    using namespace EntityFlareVolumetricLocal;
    if (!g_renderer || g_flareGeometryBuffer == 0 || !g_renderer->geometryTable.IsValid(g_flareGeometryBuffer)) {
        return false;
    }
    GeometryBuffer& buffer = g_renderer->geometryTable[g_flareGeometryBuffer];
    // Each record uploads its own quad into the device buffer, so only a quad larger than the buffer cannot draw;
    // the frame's shafts together may pass its capacity.
    if (4u * kFlareVolumetricVertexBytes >= buffer.vertexBytes) {
        return false;
    }
    const float* m = GetWorldMatrix();
    const Vec3 axisY = Row(m, 1);
    // The offset is where the shaft starts, not its middle. On an unscaled matrix, offset 1 and
    // size 4 put the centre 5 along the Y axis, and the quad covers 1 to 9.
    const Vec3 c = Add(Row(m, 3), Scale(axisY, m_volOffset + m_volSizeY));
    Vec3 camPos{0.0f, 0.0f, 0.0f};
    if (g_world && g_world->GetDefaultCamera()) {
        camPos = g_world->GetDefaultCamera()->GetWorldPosition();
    }
    const Vec3 toCam = NormaliseOrX(Sub(camPos, c));
    // Crossing the view direction with the Y axis turns the quad about that axis only, so the
    // shaft keeps its direction while facing the camera. With blocked rotation the quad stays in
    // the entity's Y-Z plane.
    const Vec3 side = m_volBlockRotation ? Scale(Row(m, 2), -1.0f) : NormaliseOrX(Cross(toCam, axisY));
    const Vec3 down = Scale(axisY, -1.0f);
    const Vec3 n = Cross(side, down);
    // This is the distance to the quad's plane, not to its centre. For a camera-facing quad it
    // equals the camera's distance from the shaft's centre line, so looking along the shaft counts
    // as near even from far away.
    const float planeDistance = std::fabs(Dot(n, camPos) - Dot(n, c));
    const float f = Clamp01((planeDistance - m_volNearStart) * m_volNearSlope) *
                    Clamp01((planeDistance - m_volFarStart) * m_volFarSlope);
    // Leaving here, before any vertices are taken, costs no buffer space. The noise offsets below
    // also stand still while the shaft is faded out.
    if (f < 0.01f) {
        return false;
    }
    uint32_t first = 0;
    auto* vertices = reinterpret_cast<SFlareVolumetricVertex*>(buffer.AllocVertices(4, &first));
    if (!vertices) {
        return false;
    }

    // Noise scrolling, and each layer's (size u, size v, offset u, offset v).
    const float dt = GetPhysicsServices().gameDelta ? GetPhysicsServices().gameDelta() : 0.0f;
    RenderFloat4 layerConstants[2] = {};
    for (int i = 0; i < 2; ++i) {
        CNoiseLayer& layer = m_noise[i];
        // A layer without a texture keeps its zero constants and does not scroll.
        if (!layer.texture) continue;
        // The direction is projected onto the quad's own axes, so the noise seems to drift through
        // the world as the quad turns. With speed 0.5, a step of 0.02 s and a direction straight
        // down the shaft, V grows by 0.01 per submit.
        layer.offsetU += Dot(layer.direction, side) * layer.speed * dt * (layer.scaleU / layer.scaleV);
        layer.offsetV += Dot(layer.direction, down) * layer.speed * dt;
        layerConstants[i] =
            RenderFloat4{{m_volSizeX * layer.scaleU, m_volSizeY * layer.scaleV, layer.offsetU, layer.offsetV}};
    }

    Vec4 colour = m_volColour;
    // Mode 2 fades the colour channels along with alpha, the other modes alpha alone. At f = 0.5,
    // (1, 0.5, 0, 1) becomes (0.5, 0.25, 0, 0.5) in mode 2 and (1, 0.5, 0, 0.5) otherwise.
    if (m_volBlendMode == 2) {
        colour = Vec4{colour.x * f, colour.y * f, colour.z * f, colour.w * f};
    } else {
        colour.w *= f;
    }
    const uint32_t packed = PackFlareColour(colour);
    const Vec3 s = Scale(side, m_volSizeX);
    const Vec3 u = Scale(axisY, m_volSizeY);
    // The corners run around the outline, starting at the +side, +Y one. The uv table follows the
    // same order, with V = 1 at the far end of the shaft, so the two must be changed together.
    const Vec3 corners[4] = {Add(Add(c, s), u), Sub(Add(c, s), u), Sub(Sub(c, s), u), Add(Sub(c, s), u)};
    const float uv[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (int k = 0; k < 4; ++k) {
        vertices[k] = SFlareVolumetricVertex{corners[k], packed, uv[k][0], uv[k][1], m_volIntensity, 0u};
    }

    RenderFrameState& frame = *g_renderer->GetWritingFrameState();
    RenderItem* item = frame.AddRenderItem();
    BoundingBox bounds{corners[0], corners[0]};
    for (int k = 1; k < 4; ++k) bounds.AddPoint(corners[k]);
    item->boundsMin[0] = bounds.min.x;
    item->boundsMin[1] = bounds.min.y;
    item->boundsMin[2] = bounds.min.z;
    item->boundsMax[0] = bounds.max.x;
    item->boundsMax[1] = bounds.max.y;
    item->boundsMax[2] = bounds.max.z;
    item->list = kGeneralTranslucents;
    item->primitiveType = 2;
    item->firstVertex = first;
    item->startIndex = 0;
    item->primitiveCount = 2;
    item->vertexCount = 4;
    item->geometry = g_flareGeometryBuffer;
    item->sortOffset = m_volSortOffset;
    for (uint32_t& stage : item->textures) stage = 0;
    item->textures[0] = Handle(m_volTexture);
    item->textures[1] = Handle(m_noise[0].texture);
    item->textures[2] = Handle(m_noise[1].texture);
    item->layerMask = m_groupPlayer ? 2u : 1u;
    item->raster.blendMode = uint8_t(m_volBlendMode);
    item->raster.flags |= RasterState::FLAG_BLEND;
    item->raster.cullMode = 0;
    const CShaderRes* shader = g_builtinRenderResources.flare[GetVolumetricShaderIndex()];
    item->shader = shader ? uint32_t(shader->deviceHandle) : 0u;
    item->flags = 0;
    item->vertexConstants = 0;
    item->pixelConstants = 0;
    if (m_noise[0].texture || m_noise[1].texture) {
        const uint32_t block = frame.AddConstantBlock(19, layerConstants, 2);
        // The item is fetched again as the last one in the frame, so no other render item may be
        // added between AddRenderItem and this point.
        item = &frame.items[frame.items.Count() - 1];
        // The list's start has to be read before the entry is pushed, or the item would point past
        // its own constants.
        item->vertexConstants = frame.constantLists.Count();
        frame.PushConstantListEntry(block);
        frame.EndVertexConstantList();
    }
    if (m_volSoftInvSq > kSmallestNormal) {
        const RenderFloat4 value{{m_volSoftInvSq, 0.0f, 0.0f, 0.0f}};
        const uint32_t block = frame.AddConstantBlock(8, &value, 1);
        item = &frame.items[frame.items.Count() - 1];
        item->pixelConstants = frame.constantLists.Count();
        frame.PushConstantListEntry(block);
        frame.EndPixelConstantList();
    }

    if (r_show_flares.GetInt() != 0) {
        float points[16];
        for (int k = 0; k < 4; ++k) {
            points[k * 4] = corners[k].x;
            points[k * 4 + 1] = corners[k].y;
            points[k * 4 + 2] = corners[k].z;
            points[k * 4 + 3] = 0.0f;
        }
        IDraw2D& draw = GetDraw2D();
        // The opacity is shared drawing state, so it is set back to 1 after the quad.
        draw.SetPrimitiveOpacity(0.25f);
        DrawQuad3D(nullptr, kDebugColour, points);
        draw.SetPrimitiveOpacity(1.0f);
    }
    return true;
}
