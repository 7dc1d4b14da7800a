// The map-object grid: sizing, filing objects by their bounds, and the per-frame re-examination of movers.
#include "world/entities/EntityMapObject.h"

#include <cmath>

#include "world/entities/Entity.h"

namespace EntityMapObjectLocal {

// Removes the first occurrence, keeping the order of the rest.
void RemoveFirst(TDynArray<CEntityMapObject*>& list, const CEntityMapObject* object) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i] != object) continue;
        // The tail slides down one slot, then the shortened count drops the duplicated last
        // pointer. Testing j + 1 keeps the read inside the list; an object that isn't listed
        // leaves it unchanged.
        for (uint32_t j = i; j + 1 < list.Count(); ++j) list[j] = list[j + 1];
        list.Resize(list.Count() - 1);
        return;
    }
}

// Both ends are inclusive, so a range whose minimum exceeds its maximum contains no cell;
// MoveObject relies on this.
bool Inside(const SMapCellRange& r, uint32_t x, uint32_t y) {
    return x >= r.minX && x <= r.maxX && y >= r.minY && y <= r.maxY;
}

// Exact comparison: the smallest change counts as a move, and a non-number never equals itself, so
// it counts as one too.
bool SamePosition(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Cells along one axis: 0 (unsized) for an empty or unmeasurable extent.
uint16_t CellsAlong(float min, float max) {
    if (!(max >= min)) return 0;
    // One cell per 16 units, rounded up, plus one: an extent of 100 gives 6.25, then 7, then 8
    // cells, and a zero extent still gives one.
    const float cells = std::ceil((max - min) * 0.0625f) + 1.0f;
    return cells >= 65535.0f ? uint16_t(65535) : uint16_t(cells);
}

// The cell of a coordinate: 0 below the minimum (and for a non-number), the last beyond the maximum.
int32_t CellAlong(float v, float min, float size, uint16_t count) {
    if (count == 0 || !(size > 0.0f)) return 0;
    const float f = (v - min) / size;
    if (!(f > 0.0f)) return 0;
    // Tested before the integer conversion so a far-off coordinate can't overflow it. With minimum
    // 0, size 16 and 8 cells, 40 gives 2.5 and cell 2, while 200 gives 12.5 and cell 7.
    if (f >= float(count - 1)) return count - 1;
    return int32_t(f);
}

const CEntityMapObjectGrid::CCellList& EmptyCell() {
    static const CEntityMapObjectGrid::CCellList empty;
    return empty;
}

}  // namespace EntityMapObjectLocal

void CEntityMapObject::GetBounds(Vec3& min, Vec3& max) const {
    if (const CEntity* entity = GetEntity()) {
        const SEntityBox box = entity->GetBounds();
        min = box.min;
        max = box.max;
        return;
    }
    // Without an entity the box is inverted, so RangeOf puts its minimum in the last cell and its
    // maximum in cell 0.
    min = Vec3{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    max = Vec3{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
}

CEntityMapObjectGrid& GetEntityMapObjectGrid() {
    static CEntityMapObjectGrid grid;
    return grid;
}

void CEntityMapObjectGrid::Init(const Vec3& min, const Vec3& max) {
    using namespace EntityMapObjectLocal;
    const uint16_t countX = CellsAlong(min.x, max.x);
    const uint16_t countY = CellsAlong(min.y, max.y);
    // Two 16-bit counts multiply without overflow in 32 bits. A failed allocation ends like an
    // empty extent, with the grid cleared.
    if (countX == 0 || countY == 0 || !cells.Resize(uint32_t(countX) * countY)) {
        Clear();
        return;
    }
    boundsMin = min;
    boundsMax = max;
    cellCountX = countX;
    cellCountY = countY;
    cellSizeX = kCellSize;
    cellSizeY = kCellSize;
}

// Objects keep their registered and inCells flags and the updateable list stays filled;
// ClampToCells later stops their stale ranges from reaching freed cells.
void CEntityMapObjectGrid::Clear() {
    // Resize(0) keeps the outer block but destroys (frees) every cell list.
    cells.Resize(0);
    cellSizeX = cellSizeY = 0.0f;
    cellCountX = cellCountY = 0;
    boundsMin = Vec3{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    boundsMax = Vec3{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
}

bool CEntityMapObjectGrid::GetCell(float x, float y, int32_t& cellX, int32_t& cellY) const {
    using namespace EntityMapObjectLocal;
    // Set before the size check because RangeOf ignores the result and still reads both values.
    cellX = cellY = 0;
    if (!IsSized()) return false;
    cellX = CellAlong(x, boundsMin.x, cellSizeX, cellCountX);
    cellY = CellAlong(y, boundsMin.y, cellSizeY, cellCountY);
    return true;
}

const CEntityMapObjectGrid::CCellList& CEntityMapObjectGrid::GetCellList(int32_t cellX, int32_t cellY) const {
    if (!IsSized() || cellX < 0 || cellY < 0 || cellX >= cellCountX || cellY >= cellCountY)
        return EntityMapObjectLocal::EmptyCell();
    // Cells are stored row by row: with 8 columns, cell (3, 2) is at 3 + 2 * 8 = 19.
    return cells[uint32_t(cellX) + uint32_t(cellY) * cellCountX];
}

SMapCellRange CEntityMapObjectGrid::RangeOf(const Vec3& min, const Vec3& max) const {
    int32_t x0, y0, x1, y1;
    GetCell(min.x, min.y, x0, y0);
    GetCell(max.x, max.y, x1, y1);
    // An empty box (min above max) gives an empty range: the object is listed in no cell until it has bounds.
    return SMapCellRange{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)};
}

// Needed for stored ranges, which may date from a larger grid. A range starting beyond the current
// cells is rejected; one that only ends beyond them is trimmed.
bool CEntityMapObjectGrid::ClampToCells(SMapCellRange& range) const {
    if (!IsSized() || range.minX >= cellCountX || range.minY >= cellCountY) return false;
    if (range.maxX >= cellCountX) range.maxX = uint16_t(cellCountX - 1);
    if (range.maxY >= cellCountY) range.maxY = uint16_t(cellCountY - 1);
    return true;
}

void CEntityMapObjectGrid::AddObject(CEntityMapObject* object) {
    if (!object) return;
    // Adding twice refiles the object rather than listing it twice.
    if (object->registered) RemoveObject(object);
    object->registered = true;
    object->registeredPosition = object->GetPosition();
    object->GetBounds(object->boundsMin, object->boundsMax);
    if (object->AsUpdateable()) updateable.Add(object);
    object->inCells = false;
    // An object added while the grid is unsized stays out of the cells, even after Init, until it
    // is added again.
    if (!IsSized()) return;
    object->cellRange = RangeOf(object->boundsMin, object->boundsMax);
    // Set even when the range is empty, so MoveObject can file the object once it has bounds.
    object->inCells = true;
    const SMapCellRange& r = object->cellRange;
    for (uint32_t y = r.minY; y <= r.maxY; ++y)
        for (uint32_t x = r.minX; x <= r.maxX; ++x) Cell(x, y).Add(object);
}

void CEntityMapObjectGrid::RemoveObject(CEntityMapObject* object) {
    using namespace EntityMapObjectLocal;
    if (!object || !object->registered) return;
    object->registered = false;
    if (object->AsUpdateable()) RemoveFirst(updateable, object);
    // Uses the range recorded at filing, not the current bounds, which may have changed since. The
    // copy keeps trimming away from the stored range.
    SMapCellRange r = object->cellRange;
    if (object->inCells && ClampToCells(r)) {
        for (uint32_t y = r.minY; y <= r.maxY; ++y)
            for (uint32_t x = r.minX; x <= r.maxX; ++x) RemoveFirst(Cell(x, y), object);
    }
    object->inCells = false;
}

void CEntityMapObjectGrid::MoveObject(const Vec3& position, CEntityMapObject* object) {
    using namespace EntityMapObjectLocal;
    if (!object) return;
    object->GetBounds(object->boundsMin, object->boundsMax);
    object->registeredPosition = position;
    if (!IsSized() || !object->inCells) return;
    const SMapCellRange next = RangeOf(object->boundsMin, object->boundsMax);
    SMapCellRange old = object->cellRange;
    if (next == old) return;
    if (ClampToCells(old)) {
        // Only the difference between the ranges is touched: going from columns 2..4 to 3..5 in
        // one row removes the object from column 2 and adds it to column 5.
        for (uint32_t y = old.minY; y <= old.maxY; ++y)
            for (uint32_t x = old.minX; x <= old.maxX; ++x)
                if (!Inside(next, x, y)) RemoveFirst(Cell(x, y), object);
    } else {
        old = SMapCellRange{1, 1, 0, 0};  // no old cell: every new one is added
    }
    for (uint32_t y = next.minY; y <= next.maxY; ++y)
        for (uint32_t x = next.minX; x <= next.maxX; ++x)
            if (!Inside(old, x, y)) Cell(x, y).Add(object);
    object->cellRange = next;
}

void CEntityMapObjectGrid::UpdateObject(CEntityMapObject* object) {
    if (!object) return;
    const Vec3 position = object->GetPosition();
    // Only position triggers refiling; bounds that change while the position stays put are not
    // noticed here.
    if (EntityMapObjectLocal::SamePosition(position, object->registeredPosition)) return;
    MoveObject(position, object);
}

void CEntityMapObjectGrid::UpdateObjects(float gameTime) {
    // By index: an object's GetPosition may not add or remove objects, but a count read each step is safe.
    for (uint32_t i = 0; i < updateable.Count(); ++i) {
        CEntityMapObject* object = updateable[i];
        CUpdateableEntityMapObject* mover = object->AsUpdateable();
        if (!mover || !(mover->nextCheckTime < gameTime)) continue;
        const Vec3 position = object->GetPosition();
        if (!EntityMapObjectLocal::SamePosition(position, object->registeredPosition)) MoveObject(position, object);
        // Counted from the current time, moved or not: at time 10 with interval 0.5, the next
        // check comes on the first call after 10.5.
        mover->nextCheckTime = gameTime + mover->checkInterval;
    }
}

// Searches the lists themselves, not the registered flag, so an object that is neither updateable
// nor in a cell is reported as absent.
bool CEntityMapObjectGrid::Contains(const CEntityMapObject* object) const {
    for (const CEntityMapObject* listed : updateable)
        if (listed == object) return true;
    for (const CCellList& cell : cells)
        for (const CEntityMapObject* listed : cell)
            if (listed == object) return true;
    return false;
}

int CEntityMapObjectGrid::GetObjectCount() const {
    // An object can appear in the updateable list and in several cells, so distinct pointers are
    // collected: one listed there and in four cells counts once. The linear search per entry makes
    // this slow for large grids.
    TDynArray<const CEntityMapObject*> seen;
    auto note = [&seen](const CEntityMapObject* object) {
        for (const CEntityMapObject* s : seen)
            if (s == object) return;
        seen.Add(object);
    };
    for (const CEntityMapObject* listed : updateable) note(listed);
    for (const CCellList& cell : cells)
        for (const CEntityMapObject* listed : cell) note(listed);
    return int(seen.Count());
}
