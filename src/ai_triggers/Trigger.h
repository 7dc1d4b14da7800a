// CTrigger: the shape every trigger volume shares - a closed 2-D outline extruded over a height range.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/ScriptHandle.h"
#include "core/Vec.h"

// The box covers every outline point in x and y and runs from the bottom to bottom + height in z; a new or
// cleared trigger has an empty box (minimum +FLT_MAX, maximum -FLT_MAX). The outline closes from its last
// point back to the first; no winding order is required. Every containment test checks the box before the
// outline, so an empty trigger contains nothing. Scripts hold triggers by handle: a destroyed one reads null.
class CTrigger : public CScriptHandleTarget {
public:
    using COutline = TDynArray<Vec2, TaggedAllocator<MEMTAG_DYNARRAY>>;

    CTrigger();
    virtual ~CTrigger();
    CTrigger(const CTrigger&) = delete;
    CTrigger& operator=(const CTrigger&) = delete;

    // Empties the outline (its storage kept) and the box; the height stays.
    virtual void Clear();
    virtual void SetHeight(float h);

    // Grows the box by p (its top then follows the height) and appends (p.x, p.y) to the outline unless a
    // corner with exactly these x and y is there.
    void AddPoint(const Vec3& p);
    // Translates the volume: the outline and the box's x/y by (x, y), the height range by z.
    void Move(float x, float y, float z);

    // The nearest point of the outline's edges to p among those nearer than sqrt(bound) (99999, a squared
    // distance, for the triggers' own queries); false with out untouched when there is none.
    bool GetClosestOutlinePoint(const Vec2& p, Vec2& out, float bound = 99999.0f) const;
    bool IsInsideOutline(float x, float y) const;

    // x and y in the box, z from half a unit below the bottom up to the top, and inside the outline.
    bool IsInside(float x, float y, float z) const;
    // p in the box (z widened by the tolerance on both sides) and inside the outline.
    bool ContainsPoint(const Vec3& p, float tolerance = 0.0f) const;
    // The box lies in the volume: inside the trigger box, its minimum corner inside the outline and no
    // outline edge touching its x/y rectangle.
    bool ContainsBox(const Vec3& boxMinimum, const Vec3& boxMaximum) const;
    // Boxes and outlines overlap; touching counts.
    bool Overlaps(const CTrigger& other) const;
    // Does the move from `oldPoint` to `newPoint` touch the volume in x and y (within the box's z range, its
    // bottom lowered by the tolerance)?
    bool TouchesSegment(const Vec3& newPoint, const Vec3& oldPoint, float bottomTolerance = 0.0f) const;
    // 0 inside; else the squared distance to the nearest outline point (FLT_MAX with no outline).
    float GetDistanceSquared2D(const Vec2& p) const;
    // As above in 3-D: the z distance to the height range is added when p is above or below it.
    float GetDistanceSquared(const Vec3& p) const;

    // The scripts' measures. 0 inside the box's x/y range and the outline, else the distance to the outline.
    float PointDistance2D(float x, float y) const;
    // 0 inside the box (no z tolerance) and the outline; else the distance to the outline in x/y (also from
    // straight above or below) combined with how far z lies outside the box's z range.
    float PointDistance(float x, float y, float z) const;
    // The outline's point nearest to (x, y), z = 0; (0, 0, 0) without an outline.
    Vec3 CalculateNearestPoint(float x, float y) const;
    float GetMinZ() const { return boxMin.z; }
    float GetMaxZ() const { return boxMax.z; }

    // A random point inside: mode 1 draws in the box until a point falls inside the outline (1,000 tries,
    // then as the other modes); other modes pick a fan triangle by area. Fewer than 3 corners give the box
    // centre, an empty box (0, 0, 0).
    Vec3 CalculateRandomPoint(int mode) const;
    // The middle of the region two triggers share; (0, 0, 0) when their outlines do not overlap.
    static Vec3 GetSharedCentre(const CTrigger& a, const CTrigger& b);

    // Edge scans over the closed outline, edge i running from point i-1 to point i. Each first rejects an
    // edge whose bounding intervals miss the other shape's.
    // Does an edge overlap the rectangle lo..hi (lo <= hi on both axes)?
    bool OutlineTouchesRect2D(const Vec2& lo, const Vec2& hi) const;
    // Does an edge meet the segment a-b (end points count)?
    bool IntersectsSegment2D(const Vec2& a, const Vec2& b) const;
    // Lowers t to the smallest crossing parameter along a->b of any edge; the caller starts t at FLT_MAX.
    void GetSegmentHitDistance2D(const Vec2& a, const Vec2& b, float& t) const;

    Vec3 boxMin;
    Vec3 boxMax;
    float height = 0.0f;
    COutline outline;
};
