// CEntityFlare: a glow sprite placed in the world, with an optional volumetric light shaft along its Y axis.
#pragma once

// The flare has no update of its own: every fade (distance, angle to its Y axis, distance from the screen
// centre) is computed when the world submits it, and the result goes to the renderer's flare pass as one
// flare record per frame (EntityFlare.cpp). The shaft is one camera-facing quad in the shared flare buffer,
// faded by the camera's distance from its plane and optionally scrolled by two noise layers
// (EntityFlareVolumetric.cpp). Flares get increasing indices from a process-wide counter; the renderer keeps
// each one's occlusion state under it. Main thread only.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "world/entities/Entity.h"

class CTextureRes;
struct RenderFlareRecord;
namespace ScriptBind {
struct SScriptOptionalTrue;
}

class CEntityFlare : public CEntityRenderable {
public:
    // One scrolling noise texture of the shaft.
    class CNoiseLayer {
    public:
        CTextureRes* texture = nullptr;
        float speed = 0.0f;
        Vec3 direction{0.0f, 0.0f, -1.0f};
        float scaleU = 1.0f;
        float scaleV = 1.0f;
        bool add = false;
        bool randomise = false;
        float offsetU = 0.0f;
        float offsetV = 0.0f;
    };

    CEntityFlare();
    ~CEntityFlare() override;

    // Allocates a flare and adds it to the world.
    static CEntityFlare* CreateFlare();
    // The next index the counter hands out.
    static int32_t PeekNextFlareIndex();

    // --- Entity operations ---
    int32_t PrepareRender() override { return 0; }
    void SubmitRenderPart(int32_t context, uint16_t part, uint32_t passMask, const SEntityBox& bounds) override;
    int32_t GetAgent() const override { return m_ownerId; }
    void SetAgent(int32_t agentId) override { m_ownerId = agentId; }
    SEntityBox GetBounds() const override;

    // The total fade f = screen x angle x distance for the flare at its world position, as the current camera
    // sees it; toCam gets the unit direction to the camera.
    float ComputeFade(Vec3& toCam) const;
    // Draws the shaft; false when it is faded out or the buffer has no room.
    bool SubmitVolumetric();

    // --- Script interface ---
    // Releases the current texture; a non-empty name looks a texture up by its file-name part.
    void SetTexture(const String& name);
    void SetVolumetricTexture(const String& name);
    // Layers other than 0 and 1 are ignored.
    void SetVolumetricNoiseTexture(int32_t layer, const String& name);
    void SetParams(float sizeX, float sizeY, float rotationDegrees, float cameraOffset, bool fadeColour, float softness,
                   int32_t screenSpace);
    void SetOcclusionFadeSpeed(float speed);
    void SetBlockRotation(bool on) { m_blockRotation = on; }
    void SetGroupPlayer(bool on) { m_groupPlayer = on; }
    void SetSortOffset(float offset) { m_sortOffset = offset; }
    void SetColor(float r, float g, float b, float scale);
    void SetDistanceParams(float a, float b, float c, float d);
    void SetAngleParams(float startDegrees, float endDegrees);
    void SetScreenCenterOffParams(float a, float b);
    void SetVolumetricSize(float x, float y);
    void SetVolumetricParams(float offset, float softness);
    void SetVolumetricColor(float r, float g, float b, float intensity);
    void SetVolumetricSortOffset(float offset) { m_volSortOffset = offset; }
    void SetVolumetricBlockRotation(bool on) { m_volBlockRotation = on; }
    void SetVolumetricBlendMode(int32_t mode) { m_volBlendMode = mode; }
    void SetVolumetricDistanceParams(float a, float b, float c, float d);
    // Layers other than 0 and 1 are ignored.
    void SetVolumetricNoiseParams(int32_t layer, float scaleU, float scaleV, float speed, float pitchDegrees,
                                  float yawDegrees, bool add = true, bool randomise = true);

    // The script forms of the texture setters (ScriptEffectEntities.cpp).
    void ScriptSetTexture(const char* name);
    void ScriptSetVolumetricTexture(const char* name);
    void ScriptSetVolumetricNoiseTexture(int32_t layer, const char* name);
    // Scripts may leave out add and randomise; each is on unless a boolean false is passed.
    void ScriptSetVolumetricNoiseParams(int32_t layer, float scaleU, float scaleV, float speed, float pitchDegrees,
                                        float yawDegrees, ScriptBind::SScriptOptionalTrue add,
                                        ScriptBind::SScriptOptionalTrue randomise);

    // The shaft's shader permutation: blend row x 64 + flags.
    uint32_t GetVolumetricShaderIndex() const;

    CTextureRes* m_texture = nullptr;
    float m_sizeX = 1.0f;
    float m_sizeY = 1.0f;
    int32_t m_screenSpace = 0;
    float m_occlusionFadeSpeed = 0.2f;
    float m_rotation = 0.0f;
    Vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    float m_colourScale = 1.0f;
    int32_t m_flareIndex = 0;
    float m_cameraOffset = 0.0f;
    bool m_fadeColour = true;
    bool m_blockRotation = false;
    bool m_groupPlayer = false;
    float m_softnessInvSq = 0.0f;
    float m_sortOffset = 0.0f;
    float m_angleStart = 1.5707964f;
    float m_angleSlope = 0.0f;
    float m_nearStart = 1.0f;
    float m_farStart = 150.0f;
    float m_nearSlope = 0.5f;
    float m_farSlope = 0.02f;
    float m_screenStart = 2.0f;
    float m_screenSlope = 0.0f;

    float m_volSizeX = 1.0f;
    float m_volSizeY = 1.0f;
    Vec4 m_volColour{1.0f, 1.0f, 1.0f, 1.0f};
    float m_volOffset = 0.0f;
    float m_volSoftInvSq = 0.0f;
    float m_volIntensity = 1.0f;
    float m_volSortOffset = 0.0f;
    bool m_volBlockRotation = false;
    int32_t m_volBlendMode = 1;
    CTextureRes* m_volTexture = nullptr;
    CNoiseLayer m_noise[2];
    float m_volNearStart = 2.0f;
    float m_volNearSlope = 0.33f;
    float m_volFarStart = 150.0f;
    float m_volFarSlope = 0.02f;
    // m_ownerId (CEntity) is the script object id of SetAgent.

private:
    // The entity's world matrix (identity outside the world).
    const float* GetWorldMatrix() const;
    // "r_show_flares": the record's quad as the flare pass builds it, around the pulled position.
    void DrawFlareQuad(const RenderFlareRecord& record, const Vec3& toCam) const;
};

// 0 when the softness is below 0.0001, else 1 / softness².
float FlareSoftnessInvSq(float softness);
// (r, g, b, a) clamped to 0..1, scaled by 255 and rounded, as A8R8G8B8.
uint32_t PackFlareColour(const Vec4& colour);
