// CVisibilityBsp: the occluder tree - every occluder face of the level in a BSP, walked front to back.
#pragma once

// Occluder entities register convex polygons under a name with the world's visibility scene, which rebuilds
// this tree from all of them (Clear, AddPolygon for each, PrepareFaces, BuildMesh, BuildNode(0), FinishBuild).
// The faces live in a half-edge mesh so that splitting them along the partition planes keeps shared edges
// known; every leaf of the finished tree holds exactly one face. Each frame the scene walks the tree front to
// back from the eye (or the far sun point) and inserts the active faces into a beam tree. Faces carry their
// occluder's name and an active flag; a rebuild makes every face active again. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"
#include "render/scene/ConvexMesh.h"
#include "render/scene/PortalPolygon.h"

class CBeamTree;

struct VisBspNode {
    int32_t firstChild = -1;  // -1: a leaf; else the front child, the back child is the next index
    int32_t firstFace = -1;   // the node's face list while building, the leaf's face afterwards
    float plane[4] = {};      // in front when a.x + b.y + c.z + d >= 0
};

struct VisFacePlane {
    float v[4];
};

class CVisibilityBsp {
public:
    CVisibilityBsp() { Init(); }
    CVisibilityBsp(const CVisibilityBsp&) = delete;
    CVisibilityBsp& operator=(const CVisibilityBsp&) = delete;

    // Empties every array, then Clear.
    void Init();
    // A single root leaf without faces; the mesh keeps only its dummy half-edge.
    void Clear();
    // A new face from the polygon, linked at the head of the root's list.
    void AddPolygon(const PortalPolygon& polygon, const String& name);
    // Drops polygons without a plane (fewer than 3 corners, or collinear), computes the planes and makes
    // every face active.
    void PrepareFaces();
    // The half-edge mesh of the input polygons.
    void BuildMesh();
    // Partitions the node's face list until each leaf holds one face.
    void BuildNode(int32_t node);
    // Ends a build: empties the face links. When the mesh ran out of 16-bit indices, prints one console line
    // naming the limit and clears the tree, so no half-built face occludes; false then.
    bool FinishBuild();
    // Sets the flag of every face registered under the name; whether any face matched.
    bool SetActiveByName(const String& name, bool active);

    // Inserts the active faces, front to back from the tree's eye, into the beam tree with beams from the eye
    // (at most "v_max_occluders" leaves visited); faces whose plane passes within 0.25 of the eye are skipped.
    void InsertOccludersFromEye(CBeamTree& tree) const;
    // The same with beams along the tree's direction; faces edge-on to it are skipped.
    void InsertOccludersAlongDirection(CBeamTree& tree) const;

    // Debug displays ("v_show_bsp", "v_show_convex", "v_show_halfedge"): the active faces in walk order from
    // the node (counter: faces drawn so far, at most limit), one face, every half-edge.
    void DrawDebug(int32_t node, const Vec3& eye, uint32_t& counter, uint32_t limit) const;

    uint32_t GetFaceCount() const { return faceActive.Count(); }

    TDynArray<VisBspNode, TaggedAllocator<MEMTAG_VIS>> nodes;
    TDynArray<PortalPolygon, TaggedAllocator<MEMTAG_VIS>> inputPolygons;
    TDynArray<String, TaggedAllocator<MEMTAG_VIS>> faceNames;
    TDynArray<VisFacePlane, TaggedAllocator<MEMTAG_VIS>> facePlanes;
    TDynArray<int32_t, TaggedAllocator<MEMTAG_VIS>> faceLinks;
    TDynArray<int32_t, TaggedAllocator<MEMTAG_VIS>> faceActive;
    CConvexMesh mesh;

private:
    struct WalkState;
    uint32_t AllocFace();
    int32_t AppendNode();
    // Splits the node by face k's plane; the union of the sides (1 front, 2 behind) the other faces took.
    int SplitNode(int32_t node, int32_t face);
    void WalkFromEye(int32_t node, CBeamTree& tree, WalkState& state) const;
    void WalkAlongDirection(int32_t node, CBeamTree& tree, WalkState& state) const;
};

// "v_show_convex": the face of that index as a fan; nothing for an index that names no face.
void DrawVisConvexDebug(const CVisibilityBsp& bsp);
// "v_show_halfedge": every half-edge as a labelled line, and at level 2 the vertex numbers.
void DrawVisHalfEdgeDebug(const CVisibilityBsp& bsp);
