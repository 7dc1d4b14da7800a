// The frame's local lights made ready for the lighting pass: the world's record read by role, the permutation
// slot, the volume's transforms, the camera-inside test, the depth bounds and the sort.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/DeferredLights.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneMath.h"

namespace LightSetupLocal {

// The cone's cap is stretched by 1 / cos(falloff): keep the angle short of a right angle.
constexpr float kMaxConeAngle = 1.5f;
// Widens both the camera-inside test and the depth bounds, in view-space units.
constexpr float kInsideMargin = 0.1f;

// Treats the point as a row vector with w = 1, the translation sitting in m[12] to m[14]. The
// result is not divided by w; callers that project do that themselves.
void TransformPoint(const float p[3], const float m[16], float out[4]) {
    for (int c = 0; c < 4; ++c) {
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    }
}

// Leaves the translation out and does not normalise, so any scale in the matrix stays in the
// result.
void TransformDirection(const float d[3], const float m[16], float out[3]) {
    for (int c = 0; c < 3; ++c) {
        out[c] = d[0] * m[c] + d[1] * m[4 + c] + d[2] * m[8 + c];
    }
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The world matrix of a volume: the light's axes scaled, placed at its position.
void MakeVolumeWorld(const DeferredLightEntry& e, const float scale[3], float out[16]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Each row is one light axis times its own scale, so the mesh's y runs along
            // orientation[1], the axis the cone and the tube use.
            out[r * 4 + c] = e.orientation[r][c] * scale[r];
        }
        out[r * 4 + 3] = 0.0f;
    }
    out[12] = e.position[0];
    out[13] = e.position[1];
    out[14] = e.position[2];
    out[15] = 1.0f;
}

// The distance from the origin (the camera in view space) to the segment a..b; a point when it is shorter
// than 1e-7.
float DistanceToSegment(const float a[3], const float b[3]) {
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Point and spot lights pass a half length of 0, so both ends coincide and the division below
    // would be by zero.
    if (std::sqrt(lengthSquared) < 1e-7f) {
        return Length(a);
    }
    // Finds where the origin projects onto the line, then holds it to the segment. For a = (2, 0,
    // 0) and b = (6, 0, 0), t is -8 / 16 = -0.5, clamped to 0, and the distance is 2.
    float t = -(a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / lengthSquared;
    t = std::clamp(t, 0.0f, 1.0f);
    const float p[3] = {a[0] + d[0] * t, a[1] + d[1] * t, a[2] + d[2] * t};
    return Length(p);
}

}  // namespace LightSetupLocal

// Mostly a plain copy, but some units change: the tube's half length is doubled to a full length
// and the clip box's size is halved to extents, so a size of 4 becomes 2. The range fills both the
// outer radius and the shadow range. Type and subtype are not checked here; PrepareLights does
// that.
DeferredLightEntry ReadLightEntry(const RenderLightRecord& r) {
    DeferredLightEntry e;
    std::memcpy(e.position, r.position, sizeof(e.position));
    e.type = uint32_t(r.kind);
    e.outerRadius = r.range;
    e.innerRadius = r.attenuationStart;
    std::memcpy(e.colour, r.colour, sizeof(e.colour));
    std::memcpy(e.secondColour, r.subtypeColour, sizeof(e.secondColour));
    e.intensity = r.intensity;
    e.specularFactor = r.specularIntensity;
    e.furtherFactor = r.subtypeParameter;
    e.subtype = uint32_t(r.subtype);
    e.castsDynamicShadows = r.castsShadow != 0;
    e.spotShadows = r.pointSpotShadow != 0;
    e.shadowRange = r.range;
    e.projectorTexture = uint32_t(r.projectorTexture);
    std::memcpy(e.orientation[0], r.xAxis, sizeof(e.orientation[0]));
    std::memcpy(e.orientation[1], r.yAxis, sizeof(e.orientation[1]));
    std::memcpy(e.orientation[2], r.zAxis, sizeof(e.orientation[2]));
    e.innerConeAngle = r.hotspot;
    e.outerConeAngle = r.falloff;
    e.tubeLength = 2.0f * r.tubeHalfLength;
    e.clipBoxEnabled = r.clipBoxEnabled != 0;
    e.clipBoxFadeDistance = r.clipBoxFalloff;
    std::memcpy(e.clipBoxCentre, r.clipBoxOffset, sizeof(e.clipBoxCentre));
    for (int i = 0; i < 3; ++i) {
        e.clipBoxHalfExtents[i] = r.clipBoxSize[i] * 0.5f;
    }
    std::memcpy(e.clipBoxAngles, r.clipBoxAngles, sizeof(e.clipBoxAngles));
    e.firstShadowCaster = r.firstShadowItem;
    e.shadowCasterCount = r.shadowItemCount;
    std::memcpy(e.shadowTextureMatrix, r.shadowMatrix, sizeof(e.shadowTextureMatrix));
    std::memcpy(e.shadowViewProjection, r.shadowViewProjection, sizeof(e.shadowViewProjection));
    e.shadowFade = r.shadowStrength;
    e.shadowTileWidth = r.shadowMapWidth;
    e.shadowTileHeight = r.shadowMapHeight;
    return e;
}

// Builds the number from byte 7 down, so byte 7 weighs most and byte 0 least, whatever the
// machine's byte order.
uint64_t LightRenderRecord::Key() const {
    uint64_t key = 0;
    for (int i = 7; i >= 0; --i) {
        key = (key << 8) | sortKey[i];
    }
    return key;
}

uint32_t LightRenderRecord::ShaderIndex() const {
    uint32_t index = 0;
    // Copied bytewise because the index sits inside a byte array; PrepareLights stores it the same
    // way.
    std::memcpy(&index, &sortKey[LIGHT_KEY_SHADER], sizeof(index));
    return index;
}

// Unique only while subtype is below 4 and flags below 32. Type 1, subtype 2, flags 5 gives 128 +
// 64 + 5 = 197; the largest slot is 384 + 96 + 31 = 511.
uint32_t GetDeferredLightSlot(uint32_t type, uint32_t subtype, uint32_t flags) {
    return type * 128u + subtype * 32u + flags;
}

// Builds the five low bits of the slot. A shadow-casting light with spot shadows and filtering on,
// but no projector or clip box, gets 1 + 8 + 16 = 25. Filtering counts only with shadows, so
// unshadowed lights do not ask for a filtered permutation.
uint32_t GetLocalLightFlags(const DeferredLightEntry& e) {
    // A light that casts no shadow this frame has no shadow map to read, spot-shadowed or not.
    const bool spotShadows = e.spotShadows && e.castsDynamicShadows;
    uint32_t flags = 0;
    flags |= e.castsDynamicShadows ? 1u : 0u;
    flags |= e.projectorTexture ? 2u : 0u;
    flags |= e.clipBoxEnabled ? 4u : 0u;
    flags |= spotShadows ? 8u : 0u;
    flags |= (e.castsDynamicShadows || spotShadows) && r_shadows_filtering.intValue ? 16u : 0u;
    return flags;
}

// Rebuilds the list from the drawing frame's lights. A light is added only after its type, slot
// and shader have passed and its volume is set up, so a rejected one leaves no record behind.
void CRenderer::PrepareLights() {
    lightRecords.Clear();
    RenderFrameState* frame = GetDrawingFrameState();
    for (const RenderLightRecord& light : frame->lights) {
        LightRenderRecord record{};
        record.entry = ReadLightEntry(light);
        const DeferredLightEntry& e = record.entry;
        record.depthBounds[2] = record.depthBounds[3] = 1.0f;
        // Starting values; the shader, shape and inside bytes are written over below. The last
        // byte is the top of Key, which puts shadow casters first in the descending sort.
        const uint8_t start[8] = {2, 2, 7, 0, 0, 0, 0, uint8_t(e.castsDynamicShadows ? 1 : 0)};
        std::memcpy(record.sortKey, start, sizeof(start));
        // Must come before the slot is computed: type 0 with subtype 4 would give 128, the slot of
        // type 1 with subtype 0.
        if (e.type > 3 || e.subtype > 3) {
            continue;
        }
        // A combination without a permutation (or whose shader did not load) is not drawn.
        const uint32_t slot = GetDeferredLightSlot(e.type, e.subtype, GetLocalLightFlags(e));
        const CShaderRes* shader = g_builtinRenderResources.deferredLight[slot];
        if (!shader || shader->deviceHandle <= 0 || !shaderTable.IsValid(uint32_t(shader->deviceHandle))) {
            continue;
        }
        const uint32_t shaderIndex = uint32_t(shader->deviceHandle);
        std::memcpy(&record.sortKey[LIGHT_KEY_SHADER], &shaderIndex, sizeof(shaderIndex));
        // Types 2 and 3 share shape 2 because both are set up as the same capsule.
        record.sortKey[LIGHT_KEY_SHAPE] = uint8_t(e.type == 3 ? 2 : e.type);
        switch (e.type) {
            case 0:
                SetupPointLightVolume(record);
                break;
            case 1:
                SetupSpotLightVolume(record);
                break;
            case 2:
                SetupTubeLightVolume(record);
                break;
            default:
                SetupAngleTubeLightVolume(record);
                break;
        }
        // 1 forces the camera outside and 2 inside, for both eyes; other values keep the computed
        // result. It follows the set-up, which writes these bytes itself.
        const int32_t force = r_lights_force_cam_inter.intValue;
        if (force == 1 || force == 2) {
            record.sortKey[LIGHT_KEY_INSIDE_EYE0] = record.sortKey[LIGHT_KEY_INSIDE_EYE1] = uint8_t(force - 1);
        }
        lightRecords.Add(record);
    }
    // Highest key first. std::sort is not stable, so lights with equal keys may come out in either
    // order.
    std::sort(lightRecords.begin(), lightRecords.end(),
              [](const LightRenderRecord& a, const LightRenderRecord& b) { return a.Key() > b.Key(); });
}

namespace LightSetupLocal {

// What the four set-ups share: transforms per eye, the view-space terms, the inside bytes and depth bounds.
// radius: the volume's reach around the light's centre (or around the tube's segment).
void FinishVolume(const RenderCameraRecord& camera, LightRenderRecord& record, const float world[16], float radius,
                  float halfLength, bool cone) {
    const DeferredLightEntry& e = record.entry;
    const float* view = camera.matrices[0];
    float centre[4];
    TransformPoint(e.position, view, centre);
    float axis[3];
    float second[3];
    TransformDirection(e.orientation[1], view, axis);
    TransformDirection(e.orientation[2], view, second);
    // The constants go in groups of four: centre with w = 1, orientation[2], then orientation[1].
    // The first group is filled by the set-up function before it calls this one.
    std::memcpy(&record.volumeConstants[4], centre, sizeof(float) * 3);
    record.volumeConstants[7] = 1.0f;
    std::memcpy(&record.volumeConstants[8], second, sizeof(second));
    std::memcpy(&record.volumeConstants[12], axis, sizeof(axis));

    // The ends of the tube in view space. A centre at z = -10 with the axis along z and a half
    // length of 3 gives -13 and -7, so the camera is 7 away.
    const float a[3] = {centre[0] - axis[0] * halfLength, centre[1] - axis[1] * halfLength,
                        centre[2] - axis[2] * halfLength};
    const float b[3] = {centre[0] + axis[0] * halfLength, centre[1] + axis[1] * halfLength,
                        centre[2] + axis[2] * halfLength};
    const float distance = DistanceToSegment(a, b);
    bool inCone = true;
    // A camera exactly at the light counts as inside the cone, which also avoids dividing by zero.
    if (cone && distance > 0.0f) {
        // The camera (the view-space origin) seen from the light, against the cone's axis.
        const float toCamera[3] = {-centre[0] / distance, -centre[1] / distance, -centre[2] / distance};
        const float cosine = toCamera[0] * axis[0] + toCamera[1] * axis[1] + toCamera[2] * axis[2];
        // The cosine falls as the angle grows, hence the >=. For a cone angle of 60 degrees the
        // limit is 0.5, and a camera 45 degrees off the axis, at about 0.71, passes. The clamp
        // matches the one in SetupSpotLightVolume, so the test and the drawn cone agree.
        inCone = cosine >= std::cos(std::min(e.outerConeAngle, kMaxConeAngle));
    }
    for (uint32_t eye = 0; eye < 2; ++eye) {
        Matrix4Multiply(record.volumeTransform[eye], world, camera.matrices[4 + eye]);
        // The near clip radius is added because the near plane can cut the volume while the camera
        // itself is still outside. A radius of 5 and a clip radius of 0.2 count as inside below
        // 5.3.
        const bool inside = inCone && distance < camera.nearClipRadii[eye] + radius + kInsideMargin;
        record.sortKey[eye == 0 ? LIGHT_KEY_INSIDE_EYE0 : LIGHT_KEY_INSIDE_EYE1] = inside ? 1 : 0;

        // Adds the whole half length whichever way the tube points, so the bounds may be wider
        // than needed but still cover its length.
        const float reach = radius + halfLength + kInsideMargin;
        const float* projection = camera.matrices[1 + eye];
        // View space looks down negative z, so adding the reach moves the point towards the
        // camera.
        const float nearPoint[3] = {centre[0], centre[1], centre[2] + reach};
        const float farPoint[3] = {centre[0], centre[1], centre[2] - reach};
        float clip[4];
        TransformPoint(nearPoint, projection, clip);
        // A w of 0 or less means the point is level with or behind the camera and cannot be
        // projected; the near bound then falls back to 0 and the far one to 1.
        record.depthBounds[eye] = clip[3] > 0.0f ? clip[2] / clip[3] : 0.0f;
        TransformPoint(farPoint, projection, clip);
        record.depthBounds[2 + eye] = clip[3] > 0.0f ? clip[2] / clip[3] : 1.0f;
    }
}

}  // namespace LightSetupLocal

// The mesh's extent is enlarged by its enclosing scale; c4 carries what the mesh's w adds along y.
void CRenderer::SetupPointLightVolume(LightRenderRecord& record) {
    namespace L = LightSetupLocal;
    const DeferredLightEntry& e = record.entry;
    const float r = e.outerRadius;
    const float scale[3] = {r, r, r};
    float world[16];
    L::MakeVolumeWorld(e, scale, world);
    const float c4[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(record.volumeConstants, c4, sizeof(c4));
    L::FinishVolume(camera, record, world, r * lightVolumes[LIGHT_VOLUME_SPHERE].enclosingScale, 0.0f, false);
}

void CRenderer::SetupSpotLightVolume(LightRenderRecord& record) {
    namespace L = LightSetupLocal;
    const DeferredLightEntry& e = record.entry;
    const float r = e.outerRadius;
    // As the angle nears a right angle the cosine nears 0 and (1 - c) / c grows without limit; at
    // 1.5 it is about 13.1.
    const float angle = std::min(e.outerConeAngle, L::kMaxConeAngle);
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    // The apex at the light, the rim on the cone at the range, the cap reaching out to the range.
    const float scale[3] = {r * s, r * c, r * s};
    float world[16];
    L::MakeVolumeWorld(e, scale, world);
    // For a range of 10 and an angle of 60 degrees the scale is (8.66, 5, 8.66), which puts the
    // rim 10 from the light. The third value is then 1, and times the y scale of 5 it carries the
    // cap from 5 out to 10.
    const float c4[4] = {1.0f, 0.0f, (1.0f - c) / c, 0.0f};
    std::memcpy(record.volumeConstants, c4, sizeof(c4));
    L::FinishVolume(camera, record, world, r * lightVolumes[LIGHT_VOLUME_CONE].enclosingScale, 0.0f, true);
}

void CRenderer::SetupTubeLightVolume(LightRenderRecord& record) {
    namespace L = LightSetupLocal;
    const DeferredLightEntry& e = record.entry;
    const float r = e.outerRadius;
    const float half = e.tubeLength * 0.5f;
    const float scale[3] = {r, r, r};
    float world[16];
    L::MakeVolumeWorld(e, scale, world);
    // The half length in mesh units, since the world matrix multiplies by r again: 3 / 2 = 1.5,
    // and 1.5 * 2 = 3. A zero radius gives 0 instead of a division by zero.
    const float c4[4] = {1.0f, 0.0f, r > 0.0f ? half / r : 0.0f, 0.0f};
    std::memcpy(record.volumeConstants, c4, sizeof(c4));
    // The half length is passed apart from the radius, so the inside test measures from the tube's
    // segment and not from its centre.
    L::FinishVolume(camera, record, world, r * lightVolumes[LIGHT_VOLUME_CAPSULE].enclosingScale, half, false);
}

// Type 3 has the same volume and constants as type 2; what sets them apart here is the shader
// slot, based at 384 instead of 256.
void CRenderer::SetupAngleTubeLightVolume(LightRenderRecord& record) { SetupTubeLightVolume(record); }
