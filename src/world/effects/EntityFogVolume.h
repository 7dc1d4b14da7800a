// CEntityFogVolume: an oriented box of coloured fog that writes one fog record per visible frame.
#pragma once

// The box is [-scale, +scale] in the entity's local frame, carried into the world by its transform. The world
// keeps fog volumes in a list of their own and collects the visible ones each frame (CWorld::Render); the
// particles ask each of those how much fog lies between the camera and a point (ComputeFog). The setters
// store what they are given, unclamped. Main thread only.

#include <cstdint>

#include "core/Vec.h"
#include "world/entities/Entity.h"

class CEntityFogVolume : public CEntityRenderable {
public:
    CEntityFogVolume() : CEntityRenderable(ENTITY_FOG_VOLUME) {}

    // A new fog volume with the defaults, already in the world.
    static CEntityFogVolume* CreateFogVolume();

    // Writes the fog record; draws the box with "r_show_box" or "r_show_box_fog_volume". No context.
    int32_t PrepareRender() override;
    // The local box carried into the world: an axis-aligned box around the rotated one.
    SEntityBox GetBounds() const override;

    // The fog between the camera and the point: (colour, transmittance); false when the segment misses the
    // box. The thickness runs from where the view ray enters the box (not before the camera) to where it
    // leaves it, also beyond the point; every 1 / density metres inside halve what passes.
    bool ComputeFog(const Vec3& point, Vec4& out) const;

    void SetScale(float x, float y, float z) { m_scale = Vec3{x, y, z}; }
    void SetColor(float r, float g, float b) { m_colour = Vec3{r, g, b}; }
    void SetDensity(float density) { m_density = density; }
    void SetMaxVal(float value) { m_maxValue = value; }
    void SetHeightFogStart(float height) { m_heightFogStart = height; }
    void SetHeightFogEnable(bool on) { m_heightFogEnabled = on ? 1 : 0; }

    Vec3 m_scale{1.0f, 1.0f, 1.0f};
    Vec3 m_colour{1.0f, 1.0f, 1.0f};
    float m_density = 0.2f;
    float m_maxValue = 0.8f;
    float m_heightFogStart = 2.0f;
    uint8_t m_heightFogEnabled = 0;
};

// The world box of a local box [-halfExtents, +halfExtents] under a rigid world matrix (rows).
SEntityBox GetOrientedBoxBounds(const float world[16], const Vec3& halfExtents);
