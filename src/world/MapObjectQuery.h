// The map objects whose grid cells meet a box, each once: the physics searches' walk over the map-object grid.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"

class CEntityMapObject;

using CMapObjectList = TDynArray<CEntityMapObject*, TaggedAllocator<MEMTAG_DYNARRAY>>;

// Appends the objects listed in the cells under the box's x/y range, cells row by row, an object that spans
// several cells only in the first cell of the query it occupies. The caller tests bounds and distances: the
// list is collected before any callback runs, so a callback that changes the grid cannot disturb the walk.
void CollectMapObjectsInBox(const Vec3& boxMin, const Vec3& boxMax, CMapObjectList& out);

// Do the two boxes overlap (touching counts)?
inline bool BoxesOverlap(const Vec3& aMin, const Vec3& aMax, const Vec3& bMin, const Vec3& bMax) {
    return aMin.x <= bMax.x && bMin.x <= aMax.x && aMin.y <= bMax.y && bMin.y <= aMax.y && aMin.z <= bMax.z &&
           bMin.z <= aMax.z;
}
