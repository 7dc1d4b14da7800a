// CEntityCable: a cable laid along a 3-D keyframe curve as a row of evenly spaced points, and its bounds.
#pragma once

// The points are kept in the entity's local space; a late update carries them into the world to make the
// bounding box that the octree follows, unless neither the points nor the placement changed since the last one.
// A cable draws nothing itself. Main thread only.

#include <cfloat>
#include <cstdint>

#include "anim/CurveClasses.h"
#include "core/DynArray.h"
#include "core/Ptr.h"
#include "core/Vec.h"
#include "world/entities/Entity.h"

class CEntityCable : public CEntityRenderable {
public:
    struct SPoint {
        Vec3 position;
        Vec3 direction;          // unit direction of the curve where the point was taken
        Vec3 smoothedDirection;  // the direction averaged with its neighbours
    };
    using CurvePtr = Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe>;

    CEntityCable() : CEntityRenderable(ENTITY_CABLE) {}

    // "CEntityCable.CreateCable": a new cable, already in the world.
    static CEntityCable* CreateCable();

    // The registered 3-D curve of the id; -1, an unknown id or another kind of curve give a new empty curve.
    void SetCurve(int32_t curveId);
    // Rebuilds the points from the curve (resampled first when its keys changed); without a curve no points.
    void Create();
    void SetActive(bool active) { m_active = active; }
    void SetTemplate(CEntity*) {}

    bool NeedsLateUpdate() const override { return IsInWorld(); }
    // The world box of the points (the empty box without points); dirties the transform. Nothing to do while
    // the points (remade by Create, or their count changed) and the world placement stay those of the last box.
    void LateUpdate() override;
    int32_t PrepareRender() override { return 0; }
    SEntityBox GetBounds() const override { return m_bounds; }

    SEntityBox m_bounds{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    CurvePtr m_curve;
    uint8_t m_active = 0;
    TDynArray<SPoint, TaggedAllocator<MEMTAG_ENTITY>> m_points;
    float m_segmentLength = 0.25f;

private:
    // What m_bounds was made from: the world placement and the point count, and whether Create has run since.
    Vec3 m_boundsPosition{0.0f, 0.0f, 0.0f};
    Vec4 m_boundsRotation{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_boundsPointCount = 0;
    bool m_boundsValid = false;
};
