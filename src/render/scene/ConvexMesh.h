// CConvexMesh: the half-edge mesh of the occluder faces, which the occluder tree splits along its planes.
#pragma once

// Faces are rings of half-edges reached through `next` from each face's first half-edge. Half-edge 0 is a
// dummy present in every cleared mesh, so a twin of 0 means "no twin"; real half-edges start at 1. Vertices
// are shared by exact coordinates, and the half-edges of two faces that join the same two vertices are twins,
// which is how the beam insertion knows that an edge is shared. Indices are 16 bits: an addition that would
// pass 65535 vertices, half-edges or faces is refused and remembered (LimitHit); the owner then drops the
// build. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Vec.h"

struct PortalPolygon;
class TBitSet;

struct MeshHalfEdge {
    uint16_t next = 0;
    uint16_t twin = 0;
    uint16_t start = 0;
    uint16_t end = 0;
};

class CConvexMesh {
public:
    static constexpr uint32_t kMaxElements = 0xFFFF;

    CConvexMesh() { Clear(); }
    CConvexMesh(const CConvexMesh&) = delete;
    CConvexMesh& operator=(const CConvexMesh&) = delete;

    // Empties the mesh down to the dummy half-edge and forgets a limit that was hit.
    void Clear();
    // The vertex with exactly these coordinates, appended when there is none; 0 once the limit is hit.
    uint16_t AddVertex(const Vec3& point);
    // Appends a half-edge from a to b to the face that starts at faceStart, twinned with an untwinned
    // half-edge of an earlier face joining the same vertices, and closes the ring at every step.
    uint16_t AddHalfEdge(uint16_t from, uint16_t to, uint16_t faceStart);
    // Records the face whose ring starts at faceStart; returns its index.
    uint32_t CloseFace(uint16_t faceStart);
    // 1 all ring vertices in front or on the plane (some in front), 2 none in front, 3 both (band 0.001).
    int ClassifyFace(const float plane[4], uint32_t face) const;
    // Cuts the face by the plane: 1 or 2 (unchanged) as ClassifyFace, or 3 when it was cut; the front part
    // keeps the index and the back part is the new last face. A face that does not cross the plane as a
    // convex ring does (or a cut that hits the limit) is left whole and answers 2.
    int SplitFace(const float plane[4], uint32_t face);
    // Appends the face's corners to the polygon, flagging edges whose half-edge or twin was emitted before in
    // the same walk (the bit set), and marks them. False, with the polygon emptied, when the ring has more
    // corners than a polygon holds.
    bool EmitFaceLoop(uint32_t face, PortalPolygon& polygon, TBitSet& edgeBits) const;

    uint32_t GetFaceCount() const { return faceRings.Count(); }
    // The corners of a face's ring (a broken ring stops after as many steps as there are half-edges).
    uint32_t GetRingLength(uint32_t face) const;
    // Which limit an addition passed ("vertices", "half-edges", "faces"), null when none was.
    const char* LimitHit() const { return m_limitHit; }

    TDynArray<Vec3, TaggedAllocator<MEMTAG_VIS>> vertices;
    TDynArray<MeshHalfEdge, TaggedAllocator<MEMTAG_VIS>> halfEdges;
    TDynArray<uint16_t, TaggedAllocator<MEMTAG_VIS>> faceRings;

private:
    // Splits half-edge h (and its twin) at vertex v; returns the new second half of h.
    uint16_t SplitHalfEdge(uint16_t h, uint16_t v);
    uint16_t AppendHalfEdge(const MeshHalfEdge& edge);
    uint32_t FindVertexSlot(const Vec3& point) const;
    uint32_t FindEdgeSlot(uint32_t key) const;
    void RehashVertices(uint32_t size);
    void RehashEdges(uint32_t size);

    struct EdgeSlot {
        uint32_t key = 0;  // lower vertex << 16 | higher vertex; 0 with halfEdge 0 = empty
        uint16_t halfEdge = 0;
    };
    // Open-addressed hashes, so sharing vertices and finding twins is not a scan of the whole mesh: vertex
    // index + 1 (0 = empty) by coordinates, and the latest half-edge of the closed faces by its vertex pair.
    TDynArray<uint16_t, TaggedAllocator<MEMTAG_VIS>> m_vertexHash;
    TDynArray<EdgeSlot, TaggedAllocator<MEMTAG_VIS>> m_edgeHash;
    uint32_t m_edgeCount = 0;
    const char* m_limitHit = nullptr;
};
