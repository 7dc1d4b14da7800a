// CEntityRainBox: an oriented box in which the renderer draws rain; it writes one rain record per visible frame.
#pragma once

// The box is [-size, +size] in the entity's local frame. The entity carries the settings and two counted
// texture references (splash and fall), looked up by the file part of their names; the drawing of streaks
// and splashes is the renderer's. Main thread only.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "world/entities/Entity.h"

class CTextureRes;

class CEntityRainBox : public CEntityRenderable {
public:
    CEntityRainBox() : CEntityRenderable(ENTITY_RAIN_BOX) {}
    // Gives back the fall texture, then the splash texture.
    ~CEntityRainBox() override;

    // A new rain box with the defaults, already in the world.
    static CEntityRainBox* CreateRainBox();

    // Writes the rain record; draws the box with "r_show_box" or "r_show_box_rain_box". No context.
    int32_t PrepareRender() override;
    int32_t GetAgent() const override { return m_agentId; }
    void SetAgent(int32_t agentId) override { m_agentId = agentId; }
    SEntityBox GetBounds() const override;

    // An empty name leaves the slot empty; otherwise the texture of the name's file part.
    void SetSplashTexture(const String& name);
    void SetFallTexture(const String& name);
    // Script forms (world/script/ScriptEntityKinds.cpp).
    void ScriptSetSplashTexture(const char* name);
    void ScriptSetFallTexture(const char* name);
    void SetSplashIntensity(float value) { m_splashIntensity = value; }
    void SetFallIntensity(float value) { m_fallIntensity = value; }
    void SetFallSpeed(float value) { m_fallSpeed = value; }
    void SetFalloffSize(float value) { m_falloffSize = value; }
    void SetSizeX(float value) { m_size.x = value; }
    void SetSizeY(float value) { m_size.y = value; }
    void SetSizeZ(float value) { m_size.z = value; }
    void SetFallTextureTileX(float value) { m_fallTiling.x = value; }
    void SetFallTextureTileY(float value) { m_fallTiling.y = value; }
    void SetSplashTextureTileX(float value) { m_splashTiling.x = value; }
    void SetSplashTextureTileY(float value) { m_splashTiling.y = value; }

    // The camera counts as near the box within this distance of it.
    static constexpr float kCameraNearDistance = 0.6f;

    int32_t m_agentId = -1;
    CTextureRes* m_splashTexture = nullptr;
    CTextureRes* m_fallTexture = nullptr;
    float m_splashIntensity = 1.0f;
    float m_fallIntensity = 1.0f;
    float m_fallSpeed = 1.0f;
    float m_falloffSize = 0.5f;
    Vec3 m_size{5.0f, 5.0f, 5.0f};
    Vec2 m_fallTiling{0.5f, 0.5f};
    Vec2 m_splashTiling{0.5f, 0.5f};
};
