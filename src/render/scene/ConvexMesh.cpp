// CConvexMesh: vertex sharing, twin finding, face splitting and the emission of faces as polygons.
#include "render/scene/ConvexMesh.h"

#include <cstring>

#include "render/scene/BitSet.h"
#include "render/scene/PortalPolygon.h"

namespace ConvexMeshLocal {

// Half-width of the band around a plane in which a vertex counts as lying on it; Side returns 0
// there.
constexpr float kBand = 0.001f;

uint32_t FloatBits(float f) {
    // -0 and +0 are the same vertex.
    if (f == 0.0f) {
        return 0;
    }
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Must agree with SamePoint: points that compare equal have to hash equally, or the probe would
// miss an existing vertex and store it twice.
uint32_t HashPoint(const Vec3& p) {
    uint32_t h = FloatBits(p.x) * 0x9E3779B1u;
    h = (h ^ (h >> 15)) + FloatBits(p.y) * 0x85EBCA77u;
    h = (h ^ (h >> 13)) + FloatBits(p.z) * 0xC2B2AE3Du;
    return h ^ (h >> 16);
}

// The shift folds high bits into the low ones, because the table mask keeps only the low bits.
uint32_t HashKey(uint32_t key) {
    key *= 0x9E3779B1u;
    return key ^ (key >> 15);
}

// Puts the smaller index in the high half, so both directions of an edge share a key: (5, 2) and
// (2, 5) both give 0x00020005.
uint32_t PairKey(uint16_t a, uint16_t b) { return a < b ? (uint32_t(a) << 16) | b : (uint32_t(b) << 16) | a; }

bool SamePoint(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float Distance(const float plane[4], const Vec3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

int Side(float s) { return s > kBand ? 1 : (s < -kBand ? -1 : 0); }

}  // namespace ConvexMeshLocal

void CConvexMesh::Clear() {
    vertices.Clear();
    halfEdges.Clear();
    // Half-edge 0 is a placeholder. Real ones start at 1, so 0 can mean both "no twin" and "append
    // failed".
    halfEdges.Add(MeshHalfEdge{});
    faceRings.Clear();
    m_vertexHash.Clear();
    m_edgeHash.Clear();
    m_edgeCount = 0;
    m_limitHit = nullptr;
}

// Linear probing that ends at the matching vertex or at the first free slot. Slots hold the vertex
// index + 1, with 0 for free. The table size must be a power of two for the mask to work, and at
// least one slot must be free or a search for a new point would never end.
uint32_t CConvexMesh::FindVertexSlot(const Vec3& point) const {
    const uint32_t mask = m_vertexHash.Count() - 1;
    uint32_t slot = ConvexMeshLocal::HashPoint(point) & mask;
    while (m_vertexHash[slot] != 0 && !ConvexMeshLocal::SamePoint(vertices[m_vertexHash[slot] - 1u], point)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

// Slots depend on the table size, so every vertex is placed anew from the vertex array. If the
// resize fails, AddVertex notices the empty table and records the limit.
void CConvexMesh::RehashVertices(uint32_t size) {
    m_vertexHash.Clear();
    if (!m_vertexHash.Resize(size)) {
        return;
    }
    for (uint32_t i = 0; i < vertices.Count(); ++i) {
        m_vertexHash[FindVertexSlot(vertices[i])] = uint16_t(i + 1);
    }
}

// Returns the index of an exactly equal vertex if there is one, otherwise appends. A return of 0
// is ambiguous, being both the first vertex and the failure value, so callers must check
// m_limitHit. Once set, that stays until Clear and turns further additions into no-ops.
uint16_t CConvexMesh::AddVertex(const Vec3& point) {
    if (m_limitHit) {
        return 0;
    }
    // Keeps the table at most half full: 64 slots serve 32 vertices, and the next call doubles
    // them because 2 * 33 exceeds 64.
    if (m_vertexHash.Count() < 2 * (vertices.Count() + 1)) {
        RehashVertices(m_vertexHash.IsEmpty() ? 64 : m_vertexHash.Count() * 2);
        if (m_vertexHash.IsEmpty()) {
            m_limitHit = "vertices";
            return 0;
        }
    }
    const uint32_t slot = FindVertexSlot(point);
    if (m_vertexHash[slot] != 0) {
        return uint16_t(m_vertexHash[slot] - 1u);
    }
    // Indices run to 65534 so that a stored index + 1 still fits the hash's 16 bits.
    if (vertices.Count() >= kMaxElements || !vertices.Add(point)) {
        m_limitHit = "vertices";
        return 0;
    }
    m_vertexHash[slot] = uint16_t(vertices.Count());
    return uint16_t(vertices.Count() - 1);
}

uint32_t CConvexMesh::FindEdgeSlot(uint32_t key) const {
    const uint32_t mask = m_edgeHash.Count() - 1;
    uint32_t slot = ConvexMeshLocal::HashKey(key) & mask;
    while (m_edgeHash[slot].halfEdge != 0 && m_edgeHash[slot].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

// Entries are saved and reinserted instead of being rebuilt from the half-edges, because the table
// keeps just the latest half-edge of a pair. The set of pairs does not change, so m_edgeCount
// stays as it is.
void CConvexMesh::RehashEdges(uint32_t size) {
    TDynArray<EdgeSlot, TaggedAllocator<MEMTAG_VIS>> old;
    for (const EdgeSlot& e : m_edgeHash) {
        if (e.halfEdge != 0) {
            old.Add(e);
        }
    }
    m_edgeHash.Clear();
    if (!m_edgeHash.Resize(size)) {
        return;
    }
    for (const EdgeSlot& e : old) {
        m_edgeHash[FindEdgeSlot(e.key)] = e;
    }
}

uint16_t CConvexMesh::AppendHalfEdge(const MeshHalfEdge& edge) {
    if (m_limitHit) {
        return 0;
    }
    if (halfEdges.Count() >= kMaxElements || !halfEdges.Add(edge)) {
        m_limitHit = "half-edges";
        return 0;
    }
    return uint16_t(halfEdges.Count() - 1);
}

// Appends one edge of the face being built and links it to a half-edge of an earlier face over the
// same two vertices. A face's edges must be added consecutively, with faceStart being the index
// its first edge receives. Each new edge points back to faceStart and its predecessor is
// redirected to it: with faceStart 5, edges 5, 6 and 7 form the ring 5, 6, 7, 5.
uint16_t CConvexMesh::AddHalfEdge(uint16_t from, uint16_t to, uint16_t faceStart) {
    uint16_t twin = 0;
    if (!m_edgeHash.IsEmpty()) {
        const EdgeSlot& found = m_edgeHash[FindEdgeSlot(ConvexMeshLocal::PairKey(from, to))];
        // A half-edge that already has a twin is not taken again, so a third face on the same edge
        // gets twin 0.
        if (found.halfEdge != 0 && halfEdges[found.halfEdge].twin == 0) {
            twin = found.halfEdge;
        }
    }
    const uint16_t index = AppendHalfEdge(MeshHalfEdge{faceStart, twin, from, to});
    if (index == 0) {
        return 0;
    }
    if (twin != 0) {
        halfEdges[twin].twin = index;
    }
    if (index > faceStart) {
        halfEdges[index - 1u].next = index;
    }
    return index;
}

// Returns the new face's index, or the current face count when no face could be added. Everything
// from faceStart to the end of the array is taken as this face's edges, so close a face before
// starting another or splitting one. Registering edges only now keeps a face from pairing with
// itself.
uint32_t CConvexMesh::CloseFace(uint16_t faceStart) {
    if (m_limitHit) {
        return faceRings.Count();
    }
    if (faceRings.Count() >= kMaxElements || !faceRings.Add(faceStart)) {
        m_limitHit = "faces";
        return faceRings.Count();
    }
    // The face's half-edges become findable by the faces that follow; a later one of the same pair wins, as
    // a search from the newest half-edge down would find it first.
    for (uint32_t h = faceStart; h < halfEdges.Count(); ++h) {
        if (m_edgeHash.Count() < 2 * (m_edgeCount + 1)) {
            RehashEdges(m_edgeHash.IsEmpty() ? 64 : m_edgeHash.Count() * 2);
            if (m_edgeHash.IsEmpty()) {
                m_limitHit = "half-edges";
                break;
            }
        }
        const uint32_t key = ConvexMeshLocal::PairKey(halfEdges[h].start, halfEdges[h].end);
        EdgeSlot& slot = m_edgeHash[FindEdgeSlot(key)];
        // Only a new pair takes up a slot; replacing the half-edge of a known pair leaves the load
        // unchanged.
        if (slot.halfEdge == 0) {
            ++m_edgeCount;
        }
        slot = EdgeSlot{key, uint16_t(h)};
    }
    return faceRings.Count() - 1;
}

uint32_t CConvexMesh::GetRingLength(uint32_t face) const {
    const uint16_t first = faceRings[face];
    uint32_t length = 0;
    uint16_t e = first;
    do {
        ++length;
        // The length bound stops the walk even if a broken ring never returns to its first
        // half-edge.
        e = halfEdges[e].next;
    } while (e != first && length < halfEdges.Count());
    return length;
}

// Returns 1 for front, 2 for back and 3 when vertices lie strictly on both sides. Vertices within
// the band do not count, so a face lying in the plane gives 2.
int CConvexMesh::ClassifyFace(const float plane[4], uint32_t face) const {
    namespace L = ConvexMeshLocal;
    bool front = false;
    bool back = false;
    const uint16_t first = faceRings[face];
    uint16_t e = first;
    uint32_t steps = 0;
    do {
        const int side = L::Side(L::Distance(plane, vertices[halfEdges[e].start]));
        front |= side == 1;
        back |= side == -1;
        e = halfEdges[e].next;
    } while (e != first && ++steps < halfEdges.Count());
    if (front && back) {
        return 3;
    }
    return front ? 1 : 2;
}

// Turns p->q into p->v, kept at index h, and a new v->q, whose index is returned. The twin q->p is
// cut at the same vertex, so the neighbouring face gains a vertex too and the two rings still
// match edge for edge. Returns 0 if an append fails, and m_limitHit is then set.
uint16_t CConvexMesh::SplitHalfEdge(uint16_t h, uint16_t v) {
    // Held as a copy, because appending may move the array.
    const MeshHalfEdge edge = halfEdges[h];
    const uint16_t second = AppendHalfEdge(MeshHalfEdge{edge.next, 0, v, edge.end});
    if (second == 0) {
        return 0;
    }
    halfEdges[h].next = second;
    halfEdges[h].end = v;
    const uint16_t t = edge.twin;
    if (t != 0) {
        const MeshHalfEdge twin = halfEdges[t];
        const uint16_t twinSecond = AppendHalfEdge(MeshHalfEdge{twin.next, 0, v, twin.end});
        if (twinSecond == 0) {
            return 0;
        }
        halfEdges[t].next = twinSecond;
        halfEdges[t].end = v;
        // p->v pairs with v->p, v->q with q->v.
        halfEdges[h].twin = twinSecond;
        halfEdges[twinSecond].twin = h;
        halfEdges[second].twin = t;
        halfEdges[t].twin = second;
    }
    return second;
}

// Returns 1 or 2 for a face left whole and 3 after a split, when the face keeps its front part and
// the back part is appended as the last face. Take a square A, B, C, D with A and B in front:
// cutting BC at X and DA at Y gives the ring A, B, X, C, D, Y. The new pair X->Y and Y->X then
// closes it into the faces X, Y, A, B and Y, X, C, D.
int CConvexMesh::SplitFace(const float plane[4], uint32_t face) {
    namespace L = ConvexMeshLocal;
    const int classified = ClassifyFace(plane, face);
    if (classified != 3) {
        return classified;
    }
    // Cut every crossing half-edge; the cut points count as lying on the plane whatever rounding gives them.
    constexpr uint32_t kMaxCuts = 16;
    uint16_t cutVertices[kMaxCuts];
    uint32_t cuts = 0;
    const uint16_t first = faceRings[face];
    uint16_t e = first;
    uint32_t steps = 0;
    do {
        const MeshHalfEdge edge = halfEdges[e];
        const Vec3 p = vertices[edge.start];
        const Vec3 q = vertices[edge.end];
        const float s0 = L::Distance(plane, p);
        const float s1 = L::Distance(plane, q);
        const int a = L::Side(s0);
        const int b = L::Side(s1);
        uint16_t after = edge.next;
        // Only edges with ends strictly on opposite sides are cut; a vertex within the band serves
        // as the crossing itself. Distances of 2 and -6 put the cut at t = 0.25.
        if (a != 0 && b != 0 && a != b) {
            const float t = s0 / (s0 - s1);
            const uint16_t v = AddVertex({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t});
            // The limit is tested instead of the index, since 0 is also a valid vertex.
            if (m_limitHit) {
                return 2;
            }
            if (cuts < kMaxCuts) {
                cutVertices[cuts++] = v;
            }
            const uint16_t second = SplitHalfEdge(e, v);
            if (second == 0) {
                return 2;
            }
            // Continues behind the newly made second piece, which starts on the plane and needs no
            // cut.
            after = halfEdges[second].next;
        }
        e = after;
    } while (e != first && ++steps < halfEdges.Count());

    // Recomputing the distance of a cut vertex could put it just outside the band, so recorded
    // cuts are reported as on the plane without measuring.
    auto side = [&](uint16_t vertex) {
        for (uint32_t i = 0; i < cuts; ++i) {
            if (cutVertices[i] == vertex) {
                return 0;
            }
        }
        return L::Side(L::Distance(plane, vertices[vertex]));
    };
    // c: front into the plane, b: out of it toward the front, e: back into it, d: out of it toward the back.
    uint16_t c = 0, bOut = 0, eIn = 0, d = 0;
    uint32_t found = 0;
    e = first;
    steps = 0;
    // Finds the four half-edges that meet the plane. They tell where each part's ring must be
    // closed; an edge running within the plane matches none of the cases.
    do {
        const int a = side(halfEdges[e].start);
        const int b = side(halfEdges[e].end);
        if (a == 1 && b == 0) {
            c = e;
            ++found;
        } else if (a == 0 && b == 1) {
            bOut = e;
            ++found;
        } else if (a == -1 && b == 0) {
            eIn = e;
            ++found;
        } else if (a == 0 && b == -1) {
            d = e;
            ++found;
        }
        e = halfEdges[e].next;
    } while (e != first && ++steps < halfEdges.Count());
    // A convex ring crosses the plane exactly twice; anything else stays whole rather than be cut wrongly.
    if (found != 4 || c == 0 || bOut == 0 || eIn == 0 || d == 0 || faceRings.Count() >= kMaxElements) {
        if (faceRings.Count() >= kMaxElements) {
            m_limitHit = "faces";
        }
        return 2;
    }
    // Both closing half-edges are appended before any existing link changes, so a failed append
    // leaves the old ring closed.
    const uint16_t E = AppendHalfEdge(MeshHalfEdge{bOut, 0, halfEdges[c].end, halfEdges[bOut].start});
    const uint16_t Lh = AppendHalfEdge(MeshHalfEdge{d, 0, halfEdges[eIn].end, halfEdges[d].start});
    if (E == 0 || Lh == 0) {
        return 2;
    }
    halfEdges[E].twin = Lh;
    halfEdges[Lh].twin = E;
    halfEdges[c].next = E;
    halfEdges[eIn].next = Lh;
    // The ring start moves to the new edge, because the old start may now belong to the back part.
    faceRings[face] = E;
    faceRings.Add(Lh);
    return 3;
}

// Adds the face's corners to the polygon and flags each edge that was already emitted, directly or
// through its twin. With 5 and 9 as twins, the face emitted first leaves its edge unflagged and
// the second face flags its own, so the beam tree, which builds planes for unflagged edges, gets
// one plane for the shared edge. Pass an empty polygon, and one bit set with room for every
// half-edge, shared by the faces of a group.
bool CConvexMesh::EmitFaceLoop(uint32_t face, PortalPolygon& polygon, TBitSet& edgeBits) const {
    const uint16_t first = faceRings[face];
    uint16_t e = first;
    uint32_t steps = 0;
    do {
        // Half-edge 0 stands for a missing twin and never counts as emitted.
        edgeBits.ClearBit(0);
        const uint16_t twin = halfEdges[e].twin;
        const bool shared = edgeBits.TestBit(e) || edgeBits.TestBit(twin);
        edgeBits.SetBit(e);
        edgeBits.SetBit(twin);
        if (polygon.count >= PortalPolygon::kMaxPoints) {
            ClearPortalPolygon(polygon);
            return false;
        }
        polygon.points[polygon.count] = vertices[halfEdges[e].start];
        if (shared) {
            // Bit i describes the edge that starts at point i, so the flag must be set before
            // count moves on.
            polygon.edgeFlags = uint16_t(polygon.edgeFlags | (1u << polygon.count));
        }
        ++polygon.count;
        e = halfEdges[e].next;
    } while (e != first && ++steps < halfEdges.Count());
    return true;
}
