// PathLib::CNavMesh: a level's walkable surface (triangles, adjacency, normals, bin tree), its .navmesh
// reader, its graph table and the walks that answer where an agent may stand and move.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/FileContainer.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vec.h"
#include "pathlib/PathMemory.h"
#include "pathlib/navmesh/OccluderGrid.h"

// The mesh is a plain record owned by the path-finding manager (one per level, plus transformed copies for
// moving platforms). Indices are 16-bit with 0xFFFF meaning none; a triangle's corners run counter-clockwise
// seen from above (+z) and edge k joins corner k to corner k + 1 (mod 3).
//
// Not thread-safe and not reentrant: every walk shares the mesh's walk stack and visit stamps, so queries
// are serialised on the main thread and never overlap a load.
//
// Files are outside input. Read checks every count, index and number before it keeps anything: a damaged
// file fails as a missing one does (the mesh stays empty) and one "Warning!" box names the file and the
// fault. Triangles that are vertical or wound clockwise load, but are reported (box and navmesh_errors.log).

class IFile;

namespace PathLib {

class CNavMesh;

// A moving platform's navigation: its own mesh and graphs in the platform's frame, and its pose.
struct CTransformableNavmesh {
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)
    CNavMesh* mesh = nullptr;
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec4 orientation{1.0f, 0.0f, 0.0f, 0.0f};  // q0 (scalar), q1, q2, q3
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint8_t loaded = 0;
    uint8_t enabled = 0;
};

class CBinTree;
class CGraphModyficator;
class CNavGraph;
struct CGraphGeneratorSettings;

inline constexpr uint16_t kNoTriangle = 0xFFFF;
inline constexpr uint32_t kMaxGraphs = 4;

// Three 16-bit indices: the corners of a triangle, or its neighbours across edges 0, 1, 2.
struct CTriangleIndices {
    uint16_t index[3];
};

class CNavMesh {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_PATH)

    CNavMesh();
    // Destroys the graphs and frees every array.
    ~CNavMesh();
    CNavMesh(const CNavMesh&) = delete;
    CNavMesh& operator=(const CNavMesh&) = delete;

    // --- Loading (NavMesh.cpp) ---
    // Reads a .navmesh file into an empty mesh and derives the rest. False for a missing file (silently) and
    // for a damaged one (after a warning box); the mesh is then left as it was.
    bool Read(const String& fileName);
    // The same over an open file; `fileName` names it in the warning box.
    bool ReadFrom(IFile& file, const String& fileName);
    // Reads "<baseName>.navmesh" and makes the occluder grid over it when there is none yet.
    bool LoadFile(const String& baseName);
    // Welds vertices with equal bit patterns, computes neighbours, normals, box, tree and stamps, and reports
    // bad triangles.
    // False only when memory ran out (the mesh is then cleared).
    bool WeldAndCheck();
    // Frees the mesh arrays and the tree; box, walk stamp and walk stack stay.
    void Clear();
    // Clear, then frees the walk stack's block.
    void Destroy();
    // Replaces the contents with a quad of four vertices and two triangles (corner triples).
    bool CreateFromQuad(const Vec3 vertices[4], const uint16_t triangles[6]);
    // The flat 20 x 20 square centred on the origin at height 0 that stands in for a missing file.
    bool CreateDefault();
    // Corners A, B, C of a triangle in stored order.
    void GetTriangleVertices(uint16_t triangle, Vec3 out[3]) const;

    // --- Transformed copies (TransformableNavigation.cpp); matrices are 4 x 4, row by row ---
    // This mesh becomes the source with every vertex transformed; triangles, neighbours, normals and box
    // are copied, the tree is the source's (shared: this mesh must drop it before it is cleared).
    bool CopyTransformed(const CNavMesh& source, const float* matrix);
    // Re-transforms the vertices from the source and moves the box with them.
    void UpdateTransform(const CNavMesh& source, const float* matrix);
    // The tree becomes a transformable tree over the current one; false (and the tree freed) when memory ran
    // out.
    bool WrapTreeForTransform();
    // Reads a platform's navigation into the record's mesh (made on first use; emptied on a reload, whose
    // tree no other mesh may be sharing then), with the level's fallbacks, and wraps its tree.
    static bool LoadTransformable(CTransformableNavmesh& record, const String& baseName);
    // Stores the pose and its matrix; while the record is enabled the live mesh and its graphs move with it.
    // Nothing without a record.
    static void SetTransformFromPose(CTransformableNavmesh* record, const Vec3& position, const Vec4& quaternion);
    // The live navigation becomes a transformed copy of the platform's (occluders and modifications step
    // out first).
    static bool CopyFromTransformable(CNavMesh& live, CNavMesh& platform, const float* matrix);
    // Moves the live copy in place; refused (false) when the live graphs are not copies of the platform's.
    static bool UpdateTransformed(CNavMesh& live, const CNavMesh& platform, const float* matrix);

    // --- Graph table (astarpathfinding/NavGraph.cpp) ---
    // Destroys the current graphs and makes `count` empty ones (at most four) with the given radii; false
    // when one cannot be allocated (the table is then empty).
    bool CreateGraphs(uint32_t count, const float* radii);
    void DestroyGraphs();
    // Makes one graph per radius of the settings and generates each, then bakes the persistent occluders.
    // False when there are more than four radii or a graph cannot be made.
    bool GenerateGraphs(const CGraphGeneratorSettings& settings);
    uint32_t GetGraphCount() const { return graphCount; }
    CNavGraph* GetGraph(uint32_t index) const { return index < graphCount ? graphs[index] : nullptr; }

    // --- Modifications (astarpathfinding/GraphModyficator.cpp) ---
    // Ids start at 1 and only grow; the table survives unloads, so modifications are put into every new set of
    // graphs. A spawn during an area load is applied when the load finishes.
    struct CModificatorEntry {
        uint32_t key;
        CGraphModyficator* modificator;
    };
    // The new id, or 0 when memory ran out (no id is used then).
    uint32_t SpawnMetaConnection(const Vec3& a, const Vec3& b, int32_t linkKind, uint32_t graphMask);
    // An unknown id does nothing.
    void DestroyMetaConnection(uint32_t id);
    void RemoveAllModifications();
    void ApplyAllModifications();
    // An area load starts (once until it finishes): temporary occluders and modifications leave the graphs.
    void BeginModifications();
    // The load is finalised: occluders and modifications return, unkept shapes are dropped.
    void FinishModifications();

    // --- Heights and walks (NavMeshQueries.cpp) ---
    // Flags bit 0 of the segment tests: the end need not lie on the reached surface.
    static constexpr uint32_t kSegmentIgnoreEnd = 0x1;

    bool GetHeightAt(float x, float y, float zMin, float zMax, float& outHeight) const;
    bool GetHeightNear(const Vec3& point, float& outHeight) const;
    float GetHeightOnTriangle(uint16_t triangle, float x, float y) const;
    uint16_t FindTriangleNear(const Vec3& point) const;
    uint16_t FindTriangleAlongSegment(const Vec3& start, const Vec2& end);
    bool GetHeightAlongSegment(const Vec3& start, const Vec2& end, float& outHeight);
    bool IsSegmentOnMesh(const Vec3& start, const Vec3& end, uint32_t flags);
    bool IsSweptSegmentOnMesh(const Vec3& start, float radius, uint32_t flags, const Vec3& end);
    bool IsCircleOnMesh(const Vec3& point, float radius);
    // Distance to the nearest border point within the radius (output at the query's z), FLT_MAX when none.
    float FindClosestBorderPoint(const Vec3& point, float radius, Vec3& outPoint);
    // As FindClosestBorderPoint, counting only border ahead of the point along the unit direction.
    float FindClosestBorderPointAhead(const Vec2& direction, const Vec3& point, float radius, Vec3& outPoint);
    float FindClosestBorderPointsToSegment(const Vec3& start, const Vec2& end, float radius, Vec3& outPathPoint,
                                           Vec3& outBorderPoint);
    // Nearest point on any triangle edge (border or not) within the radius, FLT_MAX when none.
    float FindClosestEdgePointInBox(const Vec3& point, float radius, Vec3& outPoint);

    // --- Navigation queries: the mesh and the occluders together (NavigationQueries.cpp) ---
    // Flags: bit 0 as for the segment tests; bits 8-11 the size class (0x100 << class), shifted down by 8 to
    // the occluder mask; bit 12 skips the occluder tests of the two accessibility tests.
    static constexpr uint32_t kSkipOccluders = 0x1000;

    bool IsPointAccessible(uint32_t flags, const Vec3& point, float radius);
    // Radius 0 tests the line, any other radius the swept circle.
    bool IsSegmentWalkable(uint32_t flags, const Vec3& start, const Vec3& end, float radius);
    // Nearest blocker (mesh border or occluder) within the radius; FLT_MAX when none.
    float FindClosestPoint(uint32_t flags, const Vec3& point, float radius, Vec3& outPoint);
    float FindClosestBlockerAhead(uint32_t flags, const Vec2& direction, const Vec3& point, float radius,
                                  Vec3& outPoint);
    float FindClosestBlockerToSegment(const Vec3& start, const Vec3& end, float radius, Vec3& outPathPoint,
                                      Vec3& outBlockerPoint);
    // Moves the point onto the floor and out of blockers until a circle of the radius stands there; false
    // (output untouched) when no such point is found.
    bool MakePointAccessible(uint32_t flags, const Vec3& point, float radius, float searchRadius, Vec3& outPoint);

    // --- Data ---
    uint16_t vertexCount = 0;
    uint16_t triangleCount = 0;
    Vec3* vertices = nullptr;
    CTriangleIndices* triangles = nullptr;
    CTriangleIndices* neighbours = nullptr;
    Vec3* normals = nullptr;
    Vec3 boxMin;
    Vec3 boxMax;
    CBinTree* tree = nullptr;
    TDynArray<uint16_t, TaggedAllocator<MEMTAG_PATH>> walkStack;
    uint16_t walkStamp = 1;
    uint16_t* triangleStamps = nullptr;

    uint32_t graphCount = 0;
    CNavGraph* graphs[kMaxGraphs] = {};
    uint32_t graphSerial = 0;
    COccluderGrid occluderGrid{this};
    TDynArray<CModificatorEntry> modificators;
    uint32_t lastModificatorId = 0;
    // Set while an area loads: dynamic occluders are then only recorded.
    uint8_t areaLoadStarted = 0;

private:
    // Starts a walk: every triangle becomes unvisited. On a wrap the stamps are cleared, keeping the marks of
    // the walk just finished when `keepLast` (the segment walk searches them once more).
    void AdvanceWalkStamp(bool keepLast);
    // The triangle of the walk just finished (stamp one behind) that holds the end, found from t.
    uint16_t SearchWalkedTriangles(uint16_t triangle, const Vec2& end);
    // The shared flood of every walk; see NavMeshQueries.cpp.
    template <typename Walk>
    void RunWalk(uint16_t start, Walk& walk);

    // Scratch of SearchWalkedTriangles: triangle in the low 16 bits, next edge above.
    TDynArray<uint32_t, TaggedAllocator<MEMTAG_PATH>> m_searchStack;
};

// Reports a bad triangle: a "Warning!" box and a line in navmesh_errors.log, which the first report of a load
// creates anew. `log` belongs to the caller and starts empty.
void ReportNavmeshError(Ptr<CFileWriterContainer>& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace PathLib
