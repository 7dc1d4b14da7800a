// CBeamTree: the per-frame tree of planes that splits space into regions visible and hidden from one point.
#pragma once

// An inner node is a plane (a point is in front when n . p + d > 0); a missing front child is a visible region
// and a missing back child a hidden one. Node 0 is the root and never a child, so child index 0 means none.
// The world's visibility scene rebuilds a view tree (the camera pyramid) and a shadow-caster tree (the
// camera frustum swept along the sun) every tick and inserts occluder beams into them; the octrees query
// boxes against the finished trees. Queries are not made against an empty tree. Main thread only.

#include <cstdint>

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"

struct PortalPolygon;

struct BeamNode;
class CBeamTree;
// Draws the edges where the node's plane cuts the polygon (when it cuts it in two), labelled with the node.
void DrawConvexEdgeLabels(const CBeamTree& tree, uint32_t node, uint32_t colour, const PortalPolygon& polygon);

struct BeamNode {
    float plane[4] = {};
    uint32_t front = 0;
    uint32_t back = 0;
};

class CBeamTree {
public:
    // ClassifyBox answers.
    static constexpr int kVisible = 1;
    static constexpr int kHidden = 2;
    static constexpr int kStraddling = 3;

    CBeamTree() = default;
    CBeamTree(const CBeamTree&) = delete;
    CBeamTree& operator=(const CBeamTree&) = delete;

    // Node count to 0; the storage stays.
    void Clear() { nodes.Clear(); }
    // Appends a node with the plane and no children; returns its index.
    uint32_t AddNode(const float plane[4]);
    // Appends the unit plane through p1, p2 and the apex, normal (p1 - apex) x (p2 - apex), or (1, 0, 0) when
    // the points are collinear; returns its index.
    uint32_t AddPlaneThroughPoints(const Vec3& p1, const Vec3& p2, const Vec3& apex);
    // Appends the four side planes of the camera pyramid as a front chain (bottom, top, right, left); the
    // pyramid is open in depth. Stores the eye; the direction becomes zero. The caller clears the tree first.
    void BuildViewPyramid(const float inverseViewProjection[16], const Vec3& eye);
    // Appends the planes bounding the camera frustum between the near and far distances swept along the
    // direction, as a front chain; eye = 10000 x direction. A silhouette of fewer than 4 corners takes the
    // negated side planes of the shadow matrix instead. The caller clears the tree first.
    void BuildSweptFrustum(const float inverseViewProjection[16], const float viewProjection[16],
                           const float shadowMatrix[16], const Vec3& sunDirection, float nearDistance,
                           float farDistance);
    // kVisible, kHidden, or kStraddling with *straddled set to the node whose plane the box straddles; the
    // descent starts at startNode.
    int ClassifyBox(uint32_t startNode, const BoundingBox& box, uint32_t* straddled) const;
    // True when some part of the box reaches a visible region.
    bool TestBoxVisible(const BoundingBox& box) const;
    // True when some face of the box that looks at the eye reaches a visible region, or when no face looks at
    // the eye (the eye is inside the box or on its boundary).
    bool TestBoxFacesVisible(const BoundingBox& box) const;
    // True when some part of the polygon reaches a visible region from the node down. A polygon too large to
    // split counts as visible.
    bool TestPolygonVisible(uint32_t node, const PortalPolygon& polygon) const;

    // Occluder insertion. The polygon is turned around (corners, flags and plane) when reverse is set, so
    // that the eye (the far sun point) lies in front of the occluder plane; then its beam is added from the
    // root: InsertOccluder with planes through the eye, InsertOccluderSwept with planes along the direction.
    // Callers insert front to back: what lies behind an occluder inserted before is taken as hidden already.
    void InsertOccluder(const float plane[4], bool reverse, const PortalPolygon& polygon);
    void InsertOccluderSwept(const float plane[4], bool reverse, const PortalPolygon& polygon);

    Vec3 eye = {0.0f, 0.0f, 0.0f};
    Vec3 direction = {0.0f, 0.0f, 0.0f};
    // Shows how the tree from the node down cuts the polygon, as much as "v_show_beamtree" asks: the cut
    // edges with their node numbers (1), visible regions (3) with a mark (4), leaf planes (5).
    void DrawDebug(uint32_t node, const PortalPolygon& polygon) const;

    TDynArray<BeamNode, TaggedAllocator<MEMTAG_VIS>> nodes;

private:
    // 1 in front, 2 behind, 3 straddling the node's plane.
    int ClassifyAgainstNode(uint32_t node, const BoundingBox& box) const;
    // Appends a node and makes it the front child of the node appended before it.
    void AppendChained(const float plane[4]);
    // Adds the polygon's beam below the node: where a part of it reaches a visible region, one plane per
    // unflagged edge and then the occluder plane; parts reaching hidden regions or earlier occluders drop.
    // InsertPolygon beams from the eye, InsertPolygonSwept along the direction.
    void InsertPolygon(uint32_t node, const PortalPolygon& polygon, const float occluderPlane[4]);
    void InsertPolygonSwept(uint32_t node, const PortalPolygon& polygon, const float occluderPlane[4]);
    void InsertPolygonBeam(uint32_t node, const PortalPolygon& polygon, const float occluderPlane[4], bool swept);
    // Appends the plane of the polygon's edge i for the beam (its outside in front), or nothing (0) for an
    // edge along the direction of a swept beam.
    uint32_t AddEdgePlane(const PortalPolygon& polygon, uint32_t i, bool swept);
};
