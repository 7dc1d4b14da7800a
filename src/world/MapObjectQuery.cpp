// The map objects whose grid cells meet a box, each once.
#include "world/MapObjectQuery.h"

#include "world/EntityMapObject.h"

void CollectMapObjectsInBox(const Vec3& boxMin, const Vec3& boxMax, CMapObjectList& out) {
    CEntityMapObjectGrid& grid = GetEntityMapObjectGrid();
    for (CEntityMapObject* object : grid.GetObjectsForQueries()) {
        Vec3 min, max;
        object->GetBounds(min, max);
        if (min.x <= boxMax.x && boxMin.x <= max.x && min.y <= boxMax.y && boxMin.y <= max.y) out.Add(object);
    }
}
