// CEntityMapObject and CEntityMapObjectGrid: things placed on the world's map, and the grid that finds them by place.
#pragma once

// The grid is a uniform 2-D grid of 16 x 16 unit cells over the level's navigation box; an object is listed in
// every cell its bounds touch (in x and y; a column shares one cell), so a walk over a range of cells may meet
// an object several times and must count it once. The grid owns none of its objects: they register and
// unregister themselves. Objects that move are re-examined at their own interval (UpdateObjects, once a world
// frame) and re-filed only when their cell range changes. Main thread only.
//
// Until Init has sized it from a non-empty box the grid has no cells: adding, moving and removing objects then
// touch no cell. Cell ranges an object stored before a re-size are clamped to the current cells.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"

class CEntity;
class CUpdateableEntityMapObject;

// Inclusive rectangle of cell coordinates; empty when a minimum lies above its maximum.
struct SMapCellRange {
    uint16_t minX = 0;
    uint16_t minY = 0;
    uint16_t maxX = 0;
    uint16_t maxY = 0;
    bool operator==(const SMapCellRange& other) const = default;
};

class CEntityMapObject {
public:
    virtual ~CEntityMapObject() = default;
    virtual CUpdateableEntityMapObject* AsUpdateable() { return nullptr; }
    virtual Vec3 GetPosition() const = 0;
    virtual CEntity* GetEntity() const = 0;
    virtual int32_t GetBoneIndex() const { return -1; }
    // The entity's bounds; the empty box without an entity.
    virtual void GetBounds(Vec3& min, Vec3& max) const;

    // Written by the grid: where and how large the object was when last filed, and the cells it is listed in.
    Vec3 registeredPosition{0.0f, 0.0f, 0.0f};
    SMapCellRange cellRange;
    // Set between AddObject and RemoveObject; inCells is false while the object is listed in no cell (added
    // before the grid was sized).
    bool registered = false;
    bool inCells = false;
    Vec3 boundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec3 boundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
};

// A map object the grid re-examines by itself (UpdateObjects) every check interval of game time.
class CUpdateableEntityMapObject : public CEntityMapObject {
public:
    CUpdateableEntityMapObject* AsUpdateable() override { return this; }

    float nextCheckTime = 0.0f;
    float checkInterval = 0.5f;
};

class CEntityMapObjectGrid {
public:
    using CCellList = TDynArray<CEntityMapObject*, TaggedAllocator<MEMTAG_DYNARRAY>>;

    static constexpr float kCellSize = 16.0f;

    CEntityMapObjectGrid() = default;
    ~CEntityMapObjectGrid() = default;
    CEntityMapObjectGrid(const CEntityMapObjectGrid&) = delete;
    CEntityMapObjectGrid& operator=(const CEntityMapObjectGrid&) = delete;

    // Sizes the grid over the box (the level's navigation mesh): ceil(extent / 16) + 1 cells per axis. Cells
    // already there keep their lists; objects are not re-filed. An empty (inverted) box leaves it unsized
    // (cleared).
    void Init(const Vec3& min, const Vec3& max);
    // Frees every cell list; the grid is unsized again (registered objects stay on the updateable list).
    void Clear();
    bool IsSized() const { return cellCountX > 0 && cellCountY > 0 && !cells.IsEmpty(); }

    // The cell of a point, clamped to the grid; false (cell 0, 0) while unsized.
    bool GetCell(float x, float y, int32_t& cellX, int32_t& cellY) const;
    // The objects listed in a cell (an empty list outside the grid).
    const CCellList& GetCellList(int32_t cellX, int32_t cellY) const;

    // An object added again is re-filed, not listed twice (a removal would leave the second entry behind).
    void AddObject(CEntityMapObject* object);
    void RemoveObject(CEntityMapObject* object);
    // Files the object under its new position and bounds; only the cells at the border of the old and new
    // ranges change.
    void MoveObject(const Vec3& position, CEntityMapObject* object);
    // MoveObject when the object's position differs from the one it was filed under.
    void UpdateObject(CEntityMapObject* object);
    // Re-examines every updateable object whose check time is earlier than the game time.
    void UpdateObjects(float gameTime);

    // For tests and debugging: whether the object is listed anywhere, and how many distinct objects are.
    bool Contains(const CEntityMapObject* object) const;
    int GetObjectCount() const;
    int GetCellCount() const { return int(cells.Count()); }
    const TDynArray<CEntityMapObject*>& GetUpdateableObjects() const { return updateable; }

    Vec3 boundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec3 boundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float cellSizeX = 0.0f;
    float cellSizeY = 0.0f;
    uint16_t cellCountX = 0;
    uint16_t cellCountY = 0;

private:
    SMapCellRange RangeOf(const Vec3& min, const Vec3& max) const;
    // The stored range limited to the current cells; false when no cell of it exists.
    bool ClampToCells(SMapCellRange& range) const;
    CCellList& Cell(uint32_t x, uint32_t y) { return cells[x + y * cellCountX]; }

    TDynArray<CCellList> cells;
    TDynArray<CEntityMapObject*> updateable;
};

// The world's grid (the agents' proximity code and the physics searches walk it).
CEntityMapObjectGrid& GetEntityMapObjectGrid();
