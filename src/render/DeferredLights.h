// The lighting pass's view of a frame light, its per-frame draw record and the sun cascades' lookup terms.
#pragma once

// The world writes one RenderLightRecord per visible local light in its own terms; ReadLightEntry maps it by
// role onto what the lighting reads (radii, colours, cone, tube, clip box, shadow fields). PrepareLights then
// builds a LightRenderRecord per light whose shader permutation exists: the volume's transforms and
// constants, the depth bounds and an 8-byte sort key that puts shadow casters first and groups the rest by
// shader, shape and camera-inside state.

#include <cstdint>

#include "render/RenderFrameState.h"

// One local light as the lighting pass reads it.
struct DeferredLightEntry {
    float position[3] = {};
    uint32_t type = 0;  // 0 point, 1 spot, 2 tube, 3 angle tube
    float outerRadius = 1.0f;
    float innerRadius = 0.0f;
    float colour[4] = {};
    float secondColour[4] = {};
    float intensity = 1.0f;
    float specularFactor = 1.0f;
    float furtherFactor = 0.0f;
    uint32_t subtype = 0;
    bool castsDynamicShadows = false;
    bool spotShadows = false;
    float shadowRange = 0.0f;
    uint32_t projectorTexture = 0;
    float orientation[3][3] = {};  // the light's x, y and z axes in world space; spots and tubes run along y
    float innerConeAngle = 0.0f;   // radians
    float outerConeAngle = 0.0f;
    float tubeLength = 0.0f;
    bool clipBoxEnabled = false;
    float clipBoxFadeDistance = 0.0f;
    float clipBoxCentre[3] = {};  // in the light's frame, from its position
    float clipBoxHalfExtents[3] = {};
    float clipBoxAngles[3] = {};  // radians
    uint32_t firstShadowCaster = 0;
    uint32_t shadowCasterCount = 0;
    float shadowTextureMatrix[16] = {};
    float shadowViewProjection[16] = {};
    float shadowFade = 0.0f;
    uint32_t shadowTileWidth = 0;
    uint32_t shadowTileHeight = 0;
};

// The world's record read by role (range, attenuation start, subtype colour and parameter, hotspot and
// falloff, half length, clip-box size, shadow strength and map size).
DeferredLightEntry ReadLightEntry(const RenderLightRecord& record);

// Bytes of LightRenderRecord::sortKey.
enum ELightSortKeyByte : uint32_t {
    LIGHT_KEY_INSIDE_EYE1 = 0,
    LIGHT_KEY_INSIDE_EYE0 = 1,
    LIGHT_KEY_SHAPE = 2,
    LIGHT_KEY_SHADER = 3,  // four bytes, little-endian
    LIGHT_KEY_SHADOWS = 7,
};

struct LightRenderRecord {
    float volumeTransform[2][16];  // world-view-projection of the volume per eye
    float volumeConstants[16];     // vertex c4, position, second axis, direction (view space)
    uint8_t sortKey[8];
    DeferredLightEntry entry;
    float depthBounds[4];  // nearest eye 0, nearest eye 1, farthest eye 0, farthest eye 1

    uint64_t Key() const;
    uint32_t ShaderIndex() const;
};

// What the cascade pass hands the sun's lighting: each cascade's extent over cascade 0's, and its texture
// offset from cascade 0.
struct CascadeShadowInfo {
    float ratios[3] = {1.0f, 1.0f, 1.0f};
    float offsets[3][2] = {};
};

// Slot of the light permutation table: type x 128 + subtype x 32 + flags.
uint32_t GetDeferredLightSlot(uint32_t type, uint32_t subtype, uint32_t flags);
// The permutation flags of a local light (dynamic shadows 1, projector 2, clip box 4, spot shadows 8,
// filtering 16).
uint32_t GetLocalLightFlags(const DeferredLightEntry& entry);
