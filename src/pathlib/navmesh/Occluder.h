// PathLib::COccluder and its kinds: convex obstacles on the navigation mesh that block queries and cut the
// node graphs (persistent ones when graphs are made, dynamic ones while they exist), and groups of them.
#pragma once

#include <cfloat>
#include <cstdint>

#include "core/DynArray.h"
#include "core/Vec.h"
#include "pathlib/PathMemory.h"

// Geometry works in x and y; the box's z range says which heights an occluder blocks. `mask` names the size
// classes an occluder does NOT affect (bit n: graph n and queries of size class n ignore it). A group owns its
// children. Main thread only: the graph cut shares the graphs' scratch state.

namespace PathLib {

class CConvexOccluder;
class CNavGraph;
class CNavMesh;
class CNodeSet;
class COccludersGroup;
class CPathLink;
struct CPathNode;

class COccluder {
public:
    IQ_PATH_TAGGED_NEW(MEMTAG_DEFAULT)

    COccluder() = default;
    virtual ~COccluder() = default;
    COccluder(const COccluder&) = delete;
    COccluder& operator=(const COccluder&) = delete;

    // Graph changes when the occluder enters or leaves a graph, or when graphs are made.
    virtual void ApplyToGraph(CNavGraph&) {}
    virtual void WithdrawFromGraph(CNavGraph&) {}
    virtual void BakeIntoGraph(CNavGraph&) {}

    // Free tests; the base blocks nothing.
    virtual bool IsSegmentFree(const Vec3& a, const Vec3& b) { return IsSweptCircleFree(a, b, 0.0f); }
    virtual bool IsSweptCircleFree(const Vec3&, const Vec3&, float) { return true; }
    virtual bool IsCircleFree(const Vec3&, float) { return true; }
    virtual bool IsPointFree(const Vec3&) { return true; }
    // Nearest pair between the segment and the outline within the radius; FLT_MAX when none.
    virtual float GetSegmentDistance(const Vec3&, const Vec3&, float, Vec3&, Vec3&) { return FLT_MAX; }
    // Nearest outline point within the distance (0 at the point itself when it is inside); FLT_MAX when none.
    virtual float GetClosestEdgePoint(const Vec3&, float, Vec3&) { return FLT_MAX; }
    // As GetClosestEdgePoint, counting only outline ahead of the point along the unit direction.
    virtual float GetClosestEdgePointAhead(const Vec2&, const Vec3&, float, Vec3&) { return FLT_MAX; }
    // A point near p where a circle of the radius stands on the mesh clear of every occluder.
    virtual bool FindEscapePoint(CNavMesh&, const Vec3&, float, Vec3&) { return false; }
    virtual bool IsPersistent() const = 0;
    virtual CConvexOccluder* AsConvex() { return nullptr; }
    virtual COccludersGroup* AsGroup() { return nullptr; }

    uint32_t id = 0;
    Vec3 boxMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 boxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t mask = 0;
    uint32_t cellMinX = 0;
    uint32_t cellMinY = 0;
    uint32_t cellMaxX = 0;
    uint32_t cellMaxY = 0;
};

class CConvexOccluder : public COccluder {
public:
    // Takes a counter-clockwise convex outline and the height range; the box follows. False when memory ran out.
    bool SetOutline(const Vec2* points, uint32_t count, float zMin, float zMax);

    bool IsSegmentFree(const Vec3& a, const Vec3& b) override;
    bool IsSweptCircleFree(const Vec3& a, const Vec3& b, float radius) override;
    bool IsCircleFree(const Vec3& p, float radius) override;
    bool IsPointFree(const Vec3& p) override;
    float GetSegmentDistance(const Vec3& a, const Vec3& b, float radius, Vec3& onSegment, Vec3& onOccluder) override;
    float GetClosestEdgePoint(const Vec3& p, float maxDistance, Vec3& out) override;
    float GetClosestEdgePointAhead(const Vec2& direction, const Vec3& p, float maxDistance, Vec3& out) override;
    bool FindEscapePoint(CNavMesh& mesh, const Vec3& p, float radius, Vec3& out) override;
    CConvexOccluder* AsConvex() override { return this; }

    // What the graph cut does with what it finds; the kinds differ.
    virtual void OnLinkChanged(CNavGraph&, CPathLink*) {}
    virtual void OnNodeBlocked(CNavGraph&, CPathNode*) {}
    virtual CPathNode* AddCutNode(CNavGraph&, const Vec3&, uint32_t) { return nullptr; }
    virtual CPathLink* AddCutLink(CNavGraph&, CPathNode*, CPathNode*, uint32_t) { return nullptr; }

    // Cuts the links that cross the occluder, blocks nodes under it and links new nodes around it.
    void CutGraph(CNavGraph& graph);

    // The most cut nodes one graph gets around one occluder.
    static constexpr uint32_t kMaxCutNodes = 128;

    TDynArray<Vec2> outline;

private:
    bool IsInside(const Vec2& p) const;
};

// Baked into graphs when they are made; blocks queries from the moment it is added.
class CPersistantOccluder : public CConvexOccluder {
public:
    void WithdrawFromGraph(CNavGraph& graph) override;
    void BakeIntoGraph(CNavGraph& graph) override;
    bool IsPersistent() const override { return true; }
    void OnLinkChanged(CNavGraph& graph, CPathLink* link) override;
    void OnNodeBlocked(CNavGraph& graph, CPathNode* node) override;
    CPathNode* AddCutNode(CNavGraph& graph, const Vec3& position, uint32_t flags) override;
    CPathLink* AddCutLink(CNavGraph& graph, CPathNode* a, CPathNode* b, uint32_t flags) override;
};

// Adds a node set of detour nodes and links to each graph while it exists.
class CDynamicOccluder : public CConvexOccluder {
public:
    ~CDynamicOccluder() override;
    void ApplyToGraph(CNavGraph& graph) override;
    void WithdrawFromGraph(CNavGraph& graph) override;
    bool IsPersistent() const override { return false; }
    void OnLinkChanged(CNavGraph& graph, CPathLink* link) override;
    CPathNode* AddCutNode(CNavGraph& graph, const Vec3& position, uint32_t flags) override;
    CPathLink* AddCutLink(CNavGraph& graph, CPathNode* a, CPathNode* b, uint32_t flags) override;

    CNodeSet* nodeSets[4] = {};
};

// Several convex occluders acting as one (a multi-piece shape); owns its children.
class COccludersGroup : public COccluder {
public:
    explicit COccludersGroup(bool isPersistent) : persistent(isPersistent) { children.Reserve(3); }
    ~COccludersGroup() override;
    // Takes ownership; the group's box grows to hold the child. False when memory ran out (not taken).
    bool AddChild(COccluder* child);

    void ApplyToGraph(CNavGraph& graph) override;
    void WithdrawFromGraph(CNavGraph& graph) override;
    void BakeIntoGraph(CNavGraph& graph) override;
    bool IsSegmentFree(const Vec3& a, const Vec3& b) override;
    bool IsSweptCircleFree(const Vec3& a, const Vec3& b, float radius) override;
    bool IsCircleFree(const Vec3& p, float radius) override;
    bool IsPointFree(const Vec3& p) override;
    float GetSegmentDistance(const Vec3& a, const Vec3& b, float radius, Vec3& onSegment, Vec3& onOccluder) override;
    float GetClosestEdgePoint(const Vec3& p, float maxDistance, Vec3& out) override;
    float GetClosestEdgePointAhead(const Vec2& direction, const Vec3& p, float maxDistance, Vec3& out) override;
    bool FindEscapePoint(CNavMesh& mesh, const Vec3& p, float radius, Vec3& out) override;
    bool IsPersistent() const override { return persistent != 0; }
    COccludersGroup* AsGroup() override { return this; }

    TDynArray<COccluder*> children;
    uint8_t persistent;
};

}  // namespace PathLib
