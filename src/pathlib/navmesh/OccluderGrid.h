// PathLib::COccluderGrid: every occluder of a level, filed in a uniform grid over the mesh, applied to the
// node graphs and asked all at once by the mesh queries.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Vec.h"
#include "pathlib/PathMemory.h"

// Cells are 32 units square over the mesh's box; a point outside the box falls in the nearest border cell,
// and each axis has at most kMaxCells cells (farther points fall in the last one), so a far-off vertex cannot
// exhaust memory. Ids start at 1 and are never reused within a level. Each query examines every occluder
// once, skipping those whose mask shares a bit with the query's mask. Main thread only.

namespace PathLib {

class CConvexShape;
class CNavMesh;
class COccluder;

class COccluderGrid {
public:
    static constexpr float kCellSize = 32.0f;
    static constexpr uint32_t kMaxCells = 1024;

    struct CIdEntry {
        uint32_t key;
        COccluder* occluder;
    };

    explicit COccluderGrid(CNavMesh* owner) : mesh(owner) {}
    ~COccluderGrid();
    COccluderGrid(const COccluderGrid&) = delete;
    COccluderGrid& operator=(const COccluderGrid&) = delete;

    // Makes the cells over the mesh's current box.
    void Init();
    // Releases the cells; with deleteOccluders also every occluder and the id table (ids start again).
    void Clear(bool deleteOccluders);

    // Takes ownership, files the occluder and applies it to every graph it affects (a dynamic one added
    // during an area load is only recorded). Returns its id.
    uint32_t AddOccluder(COccluder* occluder);
    // Withdraws and returns the occluder (the caller deletes it); null for an unknown id.
    COccluder* RemoveOccluder(uint32_t id);
    void WithdrawTemporaryOccluders();
    void WithdrawAllOccluders();
    void ReinsertTemporaryOccluders();
    // Files every persistent occluder and cuts it into the graphs, which are then compacted.
    void BakePersistentOccluders();

    bool IsSegmentFree(const Vec3& a, const Vec3& b, uint32_t queryMask);
    bool IsSweptSegmentFree(const Vec3& a, const Vec3& b, float radius, uint32_t queryMask);
    bool IsCircleFree(const Vec3& p, float radius, uint32_t queryMask);
    float FindClosestFreePoint(const Vec3& p, float maxDistance, Vec3& out, uint32_t queryMask);
    float FindClosestEdgePointAhead(const Vec2& direction, const Vec3& p, float maxDistance, Vec3& out,
                                    uint32_t queryMask);
    float FindClosestEdgePointToSegment(const Vec3& a, const Vec3& b, float radius, Vec3& onSegment, Vec3& onOccluder);
    bool FindEscapePoint(const Vec3& p, float radius, Vec3& out, uint32_t queryMask);

    // The shape library: named shapes read from "<name>.occluder" on first use. Null when the file is missing
    // or malformed (a malformed one is reported once per name until the library is cleared); neither is kept,
    // so the next request reads the file again.
    CConvexShape* GetShape(const String& name);
    CConvexShape* LoadShapeFile(const String& name);
    // Deletes every shape (all) or those whose first piece is not marked keep.
    void ClearShapes(bool all);

    // The cell index of a coordinate along x (axis 0) or y (axis 1).
    uint32_t CellIndex(float coordinate, int axis) const;

    CNavMesh* mesh;
    uint8_t initialised = 0;
    uint32_t lastId = 0;
    TDynArray<CIdEntry, TaggedAllocator<MEMTAG_PATH>> occluders;
    Vec3 boxMin{0.0f, 0.0f, 0.0f};
    Vec3 boxMax{0.0f, 0.0f, 0.0f};
    TDynArray<TDynArray<COccluder*, TaggedAllocator<MEMTAG_PATH>>, TaggedAllocator<MEMTAG_PATH>> cells;
    uint32_t width = 0;
    uint32_t height = 0;
    using ShapeMap = TMap<String, CConvexShape*, TaggedAllocator<MEMTAG_PATH>>;
    using ShapeMapIterator = TTreeIterator<ShapeMap>;
    ShapeMap shapes;
    TSet<String, TaggedAllocator<MEMTAG_PATH>> warnedShapes;

private:
    void File(COccluder* occluder);
    void Unfile(COccluder* occluder);
    void ApplyToGraphs(COccluder* occluder);
    void WithdrawFromGraphs(COccluder* occluder);
    // Calls visit(occluder) once for every candidate of the query box; stops when it returns false.
    template <typename Visit>
    bool ForEachCandidate(float minX, float minY, float maxX, float maxY, float zLow, float zHigh, uint32_t queryMask,
                          Visit visit);
};

}  // namespace PathLib
