// The map objects whose grid cells meet a box, each once.
#include "world/MapObjectQuery.h"

#include "world/entities/EntityMapObject.h"

void CollectMapObjectsInBox(const Vec3& boxMin, const Vec3& boxMax, CMapObjectList& out) {
    const CEntityMapObjectGrid& grid = GetEntityMapObjectGrid();
    int32_t x0, y0, x1, y1;
    if (!grid.GetCell(boxMin.x, boxMin.y, x0, y0)) return;
    grid.GetCell(boxMax.x, boxMax.y, x1, y1);
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            for (CEntityMapObject* object : grid.GetCellList(x, y)) {
                // An object listed in several cells is taken in the first cell of the query it occupies.
                const int32_t firstX = object->cellRange.minX > x0 ? int32_t(object->cellRange.minX) : x0;
                const int32_t firstY = object->cellRange.minY > y0 ? int32_t(object->cellRange.minY) : y0;
                if (x == firstX && y == firstY) out.Add(object);
            }
        }
    }
}
