// CTrigger: the shape every trigger volume shares - a closed 2-D outline extruded over a height range.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"

// The box covers every outline point in x and y and runs from the bottom to bottom + height in z; a new or
// cleared trigger has an empty box (minimum +FLT_MAX, maximum -FLT_MAX). The outline closes from its last
// point back to the first; no winding order is required.
class CTrigger {
public:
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
    // The nearest point of the outline's edges to p among those nearer than sqrt(bound) (99999, a squared
    // distance, for the triggers' own queries); false with out untouched when there is none.
    bool GetClosestOutlinePoint(const Vec2& p, Vec2& out, float bound = 99999.0f) const;
    // p in the box (bounds included) and inside the outline.
    bool ContainsPoint(const Vec3& p) const;
    bool IsInsideOutline(float x, float y) const;

    Vec3 boxMin;
    Vec3 boxMax;
    float height = 0.0f;
    TDynArray<Vec2, TaggedAllocator<MEMTAG_DYNARRAY>> outline;
};
