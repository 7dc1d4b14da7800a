// RenderFrameState: one of the two double-buffered records through which the main thread hands a frame over.
#pragma once

// The main thread appends items, constants, records and commands to the *writing* frame state; at the end of
// frame the states swap and the drawing thread reads the *drawing* one. Nothing here locks: one thread owns
// a state at a time (the hand-over is the renderer's end of frame). Arrays keep their capacity across frames.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "render/RenderItem.h"
#include "render/RenderRecords.h"

template <typename T>
using TRenderListArray = TDynArray<T, TaggedAllocator<MEMTAG_RENDER_LIST>>;

// A local light of the frame, written by the world's light entities and drawn by the deferred lighting. The
// shadow fields (flag, caster range, matrices, map size) belong to this frame only.
struct RenderLightRecord {
    float position[4];  // w = 0
    float boundsMin[3];
    float boundsMax[3];
    float screenSize;        // fraction of the screen the projected bounds cover; 1.0 when not measured
    int32_t kind;            // 0 point, 1 spot, 2 tube, 3 angle tube
    float range;             // the light ends here
    float attenuationStart;  // the distance fall-off starts here
    float colour[4];
    float subtypeColour[4];
    float intensity;  // the pulse included
    float specularIntensity;
    float subtypeParameter;
    int32_t subtype;  // 0 none, 1 wraparound, 2 hemispherical, 3 bidirectional
    uint8_t castsShadow;
    uint8_t pointSpotShadow;  // a point light that casts one spot shadow
    float shadowSoftness;
    float shadowQuality;
    int32_t projectorTexture;  // device handle, 0 = none
    float xAxis[3];
    float yAxis[3];  // a spot points along it; a tube lies along it
    float zAxis[3];
    float hotspot;  // cone half-angles, radians
    float falloff;
    float tubeHalfLength;
    uint8_t clipBoxEnabled;
    float clipBoxFalloff;
    float clipBoxOffset[3];
    float clipBoxSize[3];
    float clipBoxAngles[3];    // radians
    uint32_t firstShadowItem;  // into the frame's local-shadow caster items
    uint32_t shadowItemCount;
    uint32_t faceHitCount;           // spot shadows: the item count again
    float shadowMatrix[16];          // camera space to shadow-map texture coordinates (spot shadows)
    float shadowViewProjection[16];  // spot shadows
    float shadowStrength;
    uint32_t shadowMapWidth;
    uint32_t shadowMapHeight;
};
// A rain volume of the frame: the drawing thread reads its camera distance and two texture handles.
struct RenderRainBoxRecord {
    float boxMatrix[16];  // carries the unit box [-1, 1]^3 to the world
    float worldMatrix[16];
    float cameraDistance;  // from the camera to the box, 0 inside
    uint32_t textures[2];  // splash, fall; 0 = none
    float splashIntensity;
    float fallIntensity;
    float fallSpeed;
    float falloffSize;
    float fallTiling[2];
    float splashTiling[2];
    float size[3];       // half extents
    uint8_t cameraNear;  // the camera is inside or within 0.6 of the box
};
// A fog volume of the frame, written for the particles' fog; no pass reads it.
struct RenderFogVolumeRecord {
    float worldMatrix[16];
    float scale[3];  // half extents
    float colour[3];
    float density;
    float maxValue;
    float heightFogStart;
    uint8_t heightFogEnabled;
};
// A flare of the frame, written by the world's flare entities and turned into items by the flare pass.
struct RenderFlareRecord {
    float position[3];
    float forwardAxis[3];  // not read here
    float upAxis[3];       // billboard up of an oriented flare
    float rightAxis[3];    // billboard axis of an oriented flare (used negated)
    float sizeX, sizeY;    // world half sizes; for screen sprites 1.0 = 100 pixels on a 1080-line screen
    float pull;            // distance moved toward the eye
    float sortOffset;
    int32_t occlusionSize;  // side of the occlusion square in pixels; 0: a world billboard without a test
    float fadeSpeed;
    float angle;  // radians
    float colour[4];
    uint32_t vertexExtra;
    uint32_t texture;  // 0: not drawn
    uint32_t ownerKey;
    uint8_t additive;
    uint8_t oriented;
    uint8_t secondLayer;
    uint8_t unused;
    float shaderParam;
};

struct RenderFloat4 {
    float v[4];
};

// Where the world's environment submission puts its values in the arrays of the environment block; flags are
// 1 or 0 as floats.
enum ERenderEnvironmentSlot : uint32_t {
    // sun[]
    ENV_SUN_COLOUR = 0,          // 4: colour x intensity, then the luminance term
    ENV_SUN_SUBTYPE_COLOUR = 4,  // 4: sub-type colour x intensity, then the sub-type value
    ENV_SUN_DIRECTION = 8,       // 4: towards the sun, w = 0
    ENV_SUN_ENABLED = 12,
    ENV_SUN_SUBTYPE = 13,
    ENV_SPECULAR_EXPONENT = 14,
    ENV_SPECULAR_MULTIPLIER = 15,
    // ambientCube[]
    ENV_AMBIENT_COLOUR = 0,       // 4
    ENV_AMBIENT_CUBE_VALUES = 4,  // 4
    ENV_AMBIENT_CUBE_ENABLED = 8,
    ENV_SUN_SHADOWS = 9,
    ENV_SUN_SHADOW_INTENSITY = 10,  // the shadow fade
    ENV_SUN_SHADOW_SOFTNESS = 11,
    ENV_SUN_PROJECTOR_SCALE = 12,   // 2
    ENV_SUN_PROJECTOR_SCROLL = 14,  // 2
    // textures[]
    ENV_TEXTURE_SUN_PROJECTOR = 0,
    ENV_TEXTURE_AMBIENT_CUBE = 1,
    ENV_TEXTURE_SUN_SHAFT_BILLBOARD = 2,
    ENV_TEXTURE_COLOR_GRADING_LUT = 3,
    // postGroupA[]: the six image values (A, B, sharpness, screen blur, gamma, chromatic aberration), gated.
    // postGroupB[]: glow threshold, glow value, glow tint r, g, b, a.
    // postGroupC[]: the five depth-of-field values (near start, near end, far start, far end, blur amount).
    // sunShafts[]
    ENV_SUN_SHAFTS_ENABLED = 0,
    ENV_SUN_SHAFTS_DECAY = 1,
    ENV_SUN_SHAFTS_FADE_START = 2,
    ENV_SUN_SHAFTS_FADE_END = 3,
    ENV_SUN_SHAFTS_COLOUR = 4,  // 4
    // radialBlur[]: strength, alpha, centre x, centre y (enabled is radialBlurEnabled).
    ENV_RADIAL_BLUR_STRENGTH = 0,
    ENV_RADIAL_BLUR_ALPHA = 1,
    ENV_RADIAL_BLUR_CENTRE = 2,  // 2
    // depthOfField[]
    ENV_DEPTH_OF_FIELD_ENABLED = 0,
    // colorGrading[]
    ENV_COLOR_GRADING_ENABLED = 0,
    ENV_COLOR_GRADING_STRENGTH = 1,
    // sharpen[], screenBlur[], chromaticAberration[]: the published value, then its enabled gate.
    ENV_POST_VALUE = 0,
    ENV_POST_ENABLED = 1,
};

// The sun cascades: per cascade k, from k x kCascadeStride: its world-to-shadow matrix (the view-projection
// its casters are drawn with), its camera-view-to-shadow matrix (the shadow matrix of the lighting pass, y
// flipped) and its bounding-sphere radius (the cascade's extent). Cascade 0's shadow matrix is the reference
// the offsets of the others are measured from.
constexpr uint32_t kCascadeCount = 3;
constexpr uint32_t kCascadeStride = 36;
constexpr uint32_t kCascadeWorldToShadow = 0;
constexpr uint32_t kCascadeViewToShadow = 16;
constexpr uint32_t kCascadeRadius = 32;

// The frame's environment: sun, ambient, fog, grading and post-processing parameters, copied once per frame by
// the world and read by lighting and post-processing. Three of its post-processing groups (6, 6 and 5 values)
// form the capture parameter snapshot.
struct RenderEnvironment {
    float sun[16];
    float ambientCube[24];
    float fog[8];
    float colorGrading[8];
    float postGroupA[6];
    uint8_t stereo;  // the camera renders two eyes
    float stereoSeparation;
    float stereoConvergence;
    float postGroupB[6];
    float postGroupC[5];
    float sunShafts[8];
    float radialBlur[5];
    float depthOfField[8];
    float sharpen[2];
    float screenBlur[2];
    float chromaticAberration[2];
    float cascades[kCascadeCount * kCascadeStride];
    // The sun billboard and the sun-shaft values it shares.
    float sunBillboardSize;
    float sunBillboardColor[4];
    uint8_t sunBillboardBlendMode;
    uint32_t sunBillboardTexture;  // texture handle, 0 = no billboard
    float sunShaftDirection[3];
    float sunShaftBillboardSizeMultiplier;
    uint8_t radialBlurEnabled;
    uint32_t sunShaftSunTexture;  // texture handle, 0 = none; no pass reads it
    // The environment's textures (sky and grading maps): always kept resident.
    uint32_t textures[4];
};

// The 17 values of the capture parameter snapshot.
constexpr uint32_t kCaptureParameterCount = 17;

// Fog and height-fog parameters; colours keep 8-bit precision (channel / 255).
struct RenderFogParameters {
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float start = 10.0f;
    float scale = 0.0f;
    float limit = 0.8f;
    float colourA[4] = {};
    float heightA = 0.0f;
    float falloffA = 0.0f;
    float colourB[4] = {};
    float heightB = 0.0f;
    float falloffB = 0.0f;
    float limitB = 0.8f;
};

class RenderFrameState {
public:
    RenderFrameState();
    RenderFrameState(const RenderFrameState&) = delete;
    RenderFrameState& operator=(const RenderFrameState&) = delete;

    TRenderListArray<RenderItem> items;
    TDynArray<RenderLightRecord, TaggedAllocator<MEMTAG_RENDER_LIST>> lights;
    TDynArray<RenderRainBoxRecord, TaggedAllocator<MEMTAG_RENDER_LIST>> rainBoxes;
    TDynArray<RenderFogVolumeRecord, TaggedAllocator<MEMTAG_RENDER_LIST>> fogVolumes;
    TDynArray<RenderFlareRecord, TaggedAllocator<MEMTAG_RENDER_LIST>> flares;
    TRenderListArray<RenderConstantBlock> constantBlocks;  // entry 0 is the empty block
    TRenderListArray<RenderFloat4> constantPool;
    TRenderListArray<uint32_t> constantLists;  // entry 0 is 0: a list start of 0 is the empty list
    TRenderListArray<RenderCommand> commands;
    TRenderListArray<uint8_t> commandPayload;
    TRenderListArray<AnimatixSurfaceRecord> animatixSurfaces;

    // View, projection of eye 0, eye 1, mono, view-projection of eye 0, eye 1, mono (right-handed).
    float cameraMatrices[7][16] = {};
    uint8_t quit = 0;                 // set only when the renderer stops; ends the render thread
    uint8_t modeChangeRequested = 0;  // re-apply the video mode at the end of frame
    // No level is loaded (the front end, the loading screen): the frame is its 2-D layers over black, without
    // the 3-D passes, whose empty scene would come out black at full cost.
    uint8_t noScene = 0;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    float fieldOfView = 0.0f;
    float gameTime = 0.0f;
    float gameFrameTime = 0.0f;
    float realFrameTime = 0.0f;  // drives the texture fades
    RenderFogParameters fog;     // the fog the scripts last set; kept by Clear, carried by each flip
    uint32_t particleCounter = 0;
    uint32_t flareCounter = 0;
    uint32_t animatixSurfaceCounter = 0;
    uint32_t lightCounter = 0;
    // Local-shadow caster items appended so far; a light's first shadow item is the count before its casters.
    uint32_t shadowCasterItemCount = 0;
    RenderEnvironment environment = {};

    // --- Appends ---
    // A new item with its start values; the pointer holds until the next append.
    RenderItem* AddRenderItem();
    // A new item, a copy of every byte of the given one (which must not be an item of this frame).
    RenderItem* AddRenderItem(const RenderItem& from);
    // Appends count float4 to the pool and a block for them; returns the block's index.
    uint32_t AddConstantBlock(uint32_t registerIndex, const RenderFloat4* values, uint16_t count);
    // A producer sets the item's vertexConstants (pixelConstants) to constantLists.Count(), pushes its block
    // indices and ends the list.
    void PushConstantListEntry(uint32_t value) { constantLists.Add(value); }
    void EndVertexConstantList() { constantLists.Add(0u); }
    void EndPixelConstantList() { constantLists.Add(0u); }
    // Records grown by exactly one, not initialised.
    RenderLightRecord* AddLightRecord(uint32_t* index);
    RenderRainBoxRecord* AddRainBoxRecord();
    RenderFogVolumeRecord* AddFogVolumeRecord();
    RenderFlareRecord* AddFlareRecord();
    // A default record; index is 1-based.
    AnimatixSurfaceRecord* AddAnimatixSurface(uint32_t* index);
    // Copies the 17 values to the end of the payload and points the command at them.
    void AddCommandPayload(const uint32_t* values, RenderCommand& command);
    // Appends raw payload bytes for a command.
    void AddCommandPayloadBytes(const void* bytes, uint32_t size, RenderCommand& command);

    // Empties the per-frame arrays (capacity kept), cuts the constant blocks and lists back to their first
    // entry, zeroes the counters and clears modeChangeRequested and noScene. quit stays.
    void Clear();

private:
    template <typename T, typename A>
    static T* AddOneExactly(TDynArray<T, A>& array);
};
