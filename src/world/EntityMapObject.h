// CEntityMapObject and CEntityMapObjectGrid: things placed on the world's map, and the grid that finds them by place.
#pragma once

// Stand-ins until the world's map objects are built: a map object keeps the position it was registered at and
// its bounds; the grid keeps its objects in a list instead of cells. The world's map-object issue replaces
// both.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/Placeholder.h"
#include "core/Vec.h"

class CEntity;

class CEntityMapObject {
public:
    virtual ~CEntityMapObject() = default;
    // The object's per-frame update, when it has one.
    virtual void* AsUpdateable() { return nullptr; }
    virtual Vec3 GetPosition() const = 0;
    virtual CEntity* GetEntity() const = 0;
    virtual int GetBoneIndex() const { return -1; }
    virtual void GetBounds(Vec3& min, Vec3& max) const {
        min = boundsMin;
        max = boundsMax;
    }

    // Where the grid has the object, and its bounds (empty until set).
    Vec3 registeredPosition{0.0f, 0.0f, 0.0f};
    Vec3 boundsMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

class CEntityMapObjectGrid {
public:
    // Registers the object at its current position (once).
    void AddObject(CEntityMapObject* object) {
        IQ_PLACEHOLDER();
        if (!object) return;
        object->registeredPosition = object->GetPosition();
        if (!Contains(object)) objects.push_back(object);
    }
    // Moves a registered object to its current position.
    void MoveObject(CEntityMapObject* object) {
        IQ_PLACEHOLDER();
        if (Contains(object)) object->registeredPosition = object->GetPosition();
    }
    void RemoveObject(CEntityMapObject* object) {
        IQ_PLACEHOLDER();
        objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    }
    bool Contains(const CEntityMapObject* object) const {
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    }
    int GetObjectCount() const { return int(objects.size()); }
    // Every object, for the physics searches until the cells exist.
    const std::vector<CEntityMapObject*>& GetObjectsForQueries() const { return objects; }

    // Sizes the grid to the box (the level's navigation mesh) in square cells of kCellSize units.
    void Init(const Vec3& min, const Vec3& max) {
        IQ_PLACEHOLDER();
        extentMin = min;
        extentMax = max;
        cellsX = CellsAlong(min.x, max.x);
        cellsY = CellsAlong(min.y, max.y);
    }
    // Frees every cell list; no cells and no extent are left.
    void Clear() {
        IQ_PLACEHOLDER();
        objects.clear();
        extentMin = extentMax = Vec3{0.0f, 0.0f, 0.0f};
        cellsX = cellsY = 0;
    }
    int GetCellCount() const { return cellsX * cellsY; }

    static constexpr float kCellSize = 16.0f;
    Vec3 extentMin{0.0f, 0.0f, 0.0f};
    Vec3 extentMax{0.0f, 0.0f, 0.0f};
    int cellsX = 0;
    int cellsY = 0;

private:
    static int CellsAlong(float min, float max) {
        return max > min ? int(std::ceil((max - min) / kCellSize)) : 0;
    }

    std::vector<CEntityMapObject*> objects;
};

// The world's grid.
inline CEntityMapObjectGrid& GetEntityMapObjectGrid() {
    static CEntityMapObjectGrid grid;
    return grid;
}
