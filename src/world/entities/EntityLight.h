// CEntityLight: the dynamic local light scripts place - point, spot, tube or angle tube - and its frame record.
#pragma once

// A light lives in the world's lights octree while it is in the world and visible (it has no renderables
// entry). Each visible frame PrepareRender appends one RenderLightRecord and, when it casts shadows, gathers
// its casters' local-shadow items (a cube shadow for a point light, one perspective shadow for a spot light or
// a point light switched to spot shadows). Forward-lit meshes get the four most important lights touching
// their box through CWorld::SelectLights. The light's frame is its world matrix: a spot points along +Y with
// +Z up; a tube lies along Y. Setters called by scripts clamp or store and report nothing. Main thread only.

#include <cfloat>
#include <cstdint>

#include "core/Vec.h"
#include "world/entities/Entity.h"

class CTextureRes;
struct RenderLightRecord;

enum ELightKind : int32_t { LIGHT_POINT = 0, LIGHT_SPOT = 1, LIGHT_TUBE = 2, LIGHT_ANGLE_TUBE = 3 };

class CEntityLight : public CEntityRenderable {
public:
    // Registers the light with the world (not added yet); the attenuation terms are set up once.
    CEntityLight();
    // Releases the projector texture.
    ~CEntityLight() override;

    // A new light with the defaults, already in the world ("CEntityLight.Create").
    static CEntityLight* Create();

    // --- Entity operations ---
    void AddToWorld(CWorld* world) override;
    void RemoveFromWorld(CWorld* world) override;
    bool NeedsLateUpdate() const override;
    // The pulse: sine or sawtooth of the game time, only while the intensity is above 0.01.
    void LateUpdate() override;
    void UpdateBounds() override;
    // One light record (and its shadow casters) into the writing frame state; no context.
    int32_t PrepareRender() override;
    int32_t GetAgent() const override { return m_agentId; }
    void SetAgent(int32_t agentId) override { m_agentId = agentId; }
    void SetVisible(bool visible) override;
    SEntityBox GetBounds() const override { return ComputeBounds(m_range, m_falloff); }

    // --- Script setters (their script names) ---
    void SetRange(float range, float start);
    void SetColor(float r, float g, float b);
    void SetIntensity(float intensity);
    void SetSpecularIntensity(float intensity);
    void SetLightType(int32_t kind);
    void SetLightSubtype(int32_t subtype, float parameter, float r, float g, float b);
    void SetHotspotFalloff(float hotspot, float falloff);
    void SetTubeLen(float length) { m_tubeHalfLength = length * 0.5f; }
    void SetCastShadows(bool on) { m_castsShadows = on ? 1 : 0; }
    void SetShadowsUseSpotEnable(bool on) { m_shadowsUseSpot = on ? 1 : 0; }
    void SetIgnoreShadowCaster(int32_t id) { m_ignoredShadowCaster = id; }
    void SetShadowSoftness(float value) { m_shadowSoftness = value; }
    void SetShadowQuality(float value) { m_shadowQuality = value; }
    void SetShadowIntensity(float value) { m_shadowIntensity = value; }
    void SetShadowFadeoutStart(float value) { m_shadowFadeoutStart = value; }
    void SetShadowFadeoutEnd(float value) { m_shadowFadeoutEnd = value; }
    void SetShadowLODDistance(float value) { m_shadowLodDistance = value; }
    // Releases the current texture; a non-empty name fetches the texture of its file part.
    void SetProjectorTex(const String& name);
    void ScriptSetProjectorTex(const char* name) { SetProjectorTex(String(name)); }
    // Keeps the id of an Animatix surface entity (type bits exactly 0x0080), else none (-1).
    void SetProjectorAnimatix(int32_t id);
    void SetAnimType(int32_t type);
    void SetAnimSpeed(float speed) { m_animSpeed = speed; }
    void SetAnimAmplitude(float amplitude) { m_animAmplitude = amplitude; }
    void SetClipBoxEnabled(bool on) { m_clipBoxEnabled = on ? 1 : 0; }
    void SetClipBoxFalloff(float falloff) { m_clipBoxFalloff = falloff; }
    void SetClipBoxSize(float x, float y, float z) { m_clipBoxSize = Vec3{x, y, z}; }
    void SetClipBoxOffset(float x, float y, float z) { m_clipBoxOffset = Vec3{x, y, z}; }
    // Degrees in, radians kept.
    void SetClipBoxAngle(float x, float y, float z);

    // --- Forward lighting ---
    // Point and spot lights: whether the box lies within the range of the position; tubes always touch.
    bool TouchesBox(const SEntityBox& box) const;
    // The ranking key: half the bounds' diagonal plus a quarter of the luminance of colour x intensity.
    void ComputeImportance();
    // The light into lane 0..3 of a 15-register block shared by four lights.
    void WriteForwardConstants(uint32_t lane, Vec4* block) const;

    // --- Pieces of the frame record (public for the render submission's tests) ---
    // The box of the kind, for the range and outer cone angle; the empty box for an unknown kind.
    SEntityBox ComputeBounds(float range, float falloff) const;
    void UpdateAttenuation();
    // The shadow of the record: fade, then a cube or spot shadow; sets the shadow flag.
    void SetupShadows(RenderLightRecord& record) const;
    void ChooseShadowMapSize(RenderLightRecord& record, uint32_t maxWidth, uint32_t maxHeight) const;
    bool SetupCubeShadow(RenderLightRecord& record) const;
    bool SetupSpotShadow(RenderLightRecord& record) const;

    int32_t m_kind = LIGHT_POINT;
    float m_range = 1.0f;
    Vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    Vec4 m_subtypeColour{1.0f, 1.0f, 1.0f, 1.0f};
    float m_intensity = 1.0f;
    float m_specularIntensity = 1.0f;
    float m_attenuationStart = 0.9f;
    float m_subtypeParameter = 0.5f;
    int32_t m_subtype = 0;
    float m_shadowSoftness = 1.0f;
    float m_shadowQuality = 0.5f;
    float m_shadowLodDistance = 0.0f;
    uint8_t m_castsShadows = 0;
    uint8_t m_shadowsUseSpot = 0;
    float m_shadowIntensity = 0.8f;
    float m_shadowFadeoutStart = 50.0f;
    float m_shadowFadeoutEnd = 60.0f;
    float m_hotspot = 0.0f;
    float m_falloff = 0.0f;
    float m_tubeHalfLength = 0.0f;
    CTextureRes* m_projectorTexture = nullptr;
    // An entity id, not a pointer: scripts may delete the surface at any time.
    int32_t m_projectorAnimatix = -1;
    float m_importance = FLT_MAX;
    Vec4 m_premultipliedColour{1.0f, 1.0f, 1.0f, 1.0f};
    float m_distanceScale = 0.0f;
    float m_coneScale = 0.0f;
    float m_distanceBias = 0.0f;
    float m_coneBias = 1.0f;
    int32_t m_animType = 0;
    float m_animSpeed = 10.0f;
    float m_animAmplitude = 1.0f;
    float m_animValue = 0.0f;
    uint8_t m_clipBoxEnabled = 0;
    Vec3 m_clipBoxOffset{0.0f, 0.0f, 0.0f};
    Vec3 m_clipBoxSize{2.0f, 2.0f, 2.0f};
    Vec3 m_clipBoxAngles{0.0f, 0.0f, 0.0f};
    float m_clipBoxFalloff = 0.5f;
    int32_t m_ignoredShadowCaster = ENTITY_INVALID_ID;
    int32_t m_agentId = -1;

private:
    void UpdatePremultipliedColour();
    // Filters the shared query list's casters by the light's tests (and the frustums) and submits them;
    // returns the items added.
    uint32_t SubmitCasters(RenderLightRecord& record, const float (*planes)[6][4], uint32_t frustumCount,
                           bool cube) const;

    // The cube shadow's six face frustums with what they were built from (position, far plane, map size): a
    // light that neither moves nor changes its reach or map size builds them once.
    struct SCubeFrustums {
        float key[6] = {};
        bool valid = false;
        float planes[6][6][4] = {};
    };
    mutable SCubeFrustums m_cubeFrustums;
};

// The sort order of the forward-light selection: the larger importance first (a strict weak order).
bool CompareLightImportance(const CEntityLight* a, const CEntityLight* b);
