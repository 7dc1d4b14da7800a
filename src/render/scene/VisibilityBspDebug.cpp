// Debug displays of the occluder tree: its faces in walk order, one face, and the half-edge mesh.
#include <cstdio>

#include "console/CVarTable.h"
#include "render/FontRes.h"
#include "render/scene/BitSet.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/VisibilityBsp.h"

namespace VisibilityBspDebugLocal {

// Draws the occluder tree and its mesh without changing either. DrawDebug visits the eye's side of
// each plane before the other and draws the active leaf faces as fans, numbered in the order they
// are reached; the other two displays read the mesh directly and ignore the active flags. Whole
// faces come out of the half-edge mesh through EmitFace before DrawFan draws them. Higher levels
// of v_show_bsp and v_show_halfedge add to what the lower ones draw.
constexpr uint32_t kEdgeWords = (CConvexMesh::kMaxElements + 31) / 32;

void Label(const Vec3& at, uint32_t colour, const char* text) {
    const float position[3] = {at.x, at.y, at.z};
    const float offset[2] = {0.0f, 0.0f};
    DrawText3D(position, colour, text, offset);
}

// A triangle fan of the polygon from its first corner, list 13.
void DrawFan(const PortalPolygon& polygon, uint32_t colour) {
    // Below 3 corners the unsigned count - 2 would be zero or wrap round.
    if (polygon.count < 3) {
        return;
    }
    PrimitiveVertex* out = AddPrimitiveItem(polygon.count - 2u, 13, 2, nullptr, nullptr, nullptr);
    if (!out) {
        return;
    }
    // Writes three vertices for each of the count - 2 triangles: 5 corners give (0, 1, 2), (0, 2,
    // 3) and (0, 3, 4).
    for (uint32_t i = 1; i + 1 < polygon.count; ++i) {
        for (uint32_t k : {0u, i, i + 1}) {
            *out++ = PrimitiveVertex{polygon.points[k].x, polygon.points[k].y, polygon.points[k].z, colour, 0, 0};
        }
    }
}

// Emits the face with a bit set of its own: the flags play no part in the displays.
bool EmitFace(const CVisibilityBsp& bsp, uint32_t face, PortalPolygon& polygon) {
    // One bit for each half-edge, in an array sized for kMaxElements with the word count rounded
    // up, so that 33 bits would take 2 words. The array starts uninitialised, hence the ClearAll
    // before use.
    uint32_t words[kEdgeWords];
    TBitSet bits;
    bits.Attach(words, bsp.mesh.halfEdges.Count());
    bits.ClearAll();
    return bsp.mesh.EmitFaceLoop(face, polygon, bits);
}

Vec3 Mean(const PortalPolygon& polygon) {
    Vec3 sum{0, 0, 0};
    for (uint32_t i = 0; i < polygon.count; ++i) {
        sum = {sum.x + polygon.points[i].x, sum.y + polygon.points[i].y, sum.z + polygon.points[i].z};
    }
    // A polygon without corners gives the origin instead of a division by zero.
    const float s = polygon.count ? 1.0f / float(polygon.count) : 0.0f;
    return {sum.x * s, sum.y * s, sum.z * s};
}

}  // namespace VisibilityBspDebugLocal

void CVisibilityBsp::DrawDebug(int32_t node, const Vec3& eye, uint32_t& counter, uint32_t limit) const {
    namespace L = VisibilityBspDebugLocal;
    if (node < 0 || uint32_t(node) >= nodes.Count()) {
        return;
    }
    while (nodes[node].firstChild >= 0) {
        const float* p = nodes[node].plane;
        const int32_t front = nodes[node].firstChild;
        // An eye exactly on the plane counts as in front. The near child is walked by recursion
        // and the far one by the loop afterwards, which gives the front-to-back order.
        const bool inFront = p[0] * eye.x + p[1] * eye.y + p[2] * eye.z + p[3] >= 0.0f;
        DrawDebug(inFront ? front : front + 1, eye, counter, limit);
        node = inFront ? front + 1 : front;
    }
    const int32_t face = nodes[node].firstFace;
    // The limit ends the drawing but not the walk. The counter is shared by reference through the
    // recursion, so a limit of 3 lets through the visits numbered 0, 1 and 2 over the whole tree.
    if (face < 0 || uint32_t(face) >= faceActive.Count() || !faceActive[face] || counter >= limit) {
        return;
    }
    // The number is taken before the face is emitted, so a face that yields no polygon still uses
    // one up.
    const uint32_t visit = counter++;
    PortalPolygon polygon;
    if (!L::EmitFace(*this, uint32_t(face), polygon)) {
        return;
    }
    const int32_t level = v_show_bsp.intValue;
    L::DrawFan(polygon, 0x88FF8888u);
    char text[16];
    if (level >= 2) {
        std::snprintf(text, sizeof(text), "%d", int(visit));
        L::Label(L::Mean(polygon), 0xFFFFFFFFu, text);
    }
    if (level >= 3) {
        for (uint32_t i = 0; i < polygon.count; ++i) {
            DrawLine3D(0xFFFFFFFFu, polygon.points[i], polygon.points[(i + 1) % polygon.count]);
        }
    }
    if (level >= 4) {
        for (uint32_t i = 0; i < polygon.count; ++i) {
            std::snprintf(text, sizeof(text), "%d", int(i));
            L::Label(polygon.points[i], 0xFFFFFF00u, text);
        }
    }
}

void DrawVisConvexDebug(const CVisibilityBsp& bsp) {
    namespace L = VisibilityBspDebugLocal;
    const int32_t face = v_show_convex.intValue;
    // The negative test comes before the unsigned cast, and an index past the mesh's faces draws
    // nothing. An inactive face is shown like any other.
    if (face < 0 || uint32_t(face) >= bsp.mesh.GetFaceCount()) {
        return;
    }
    PortalPolygon polygon;
    if (L::EmitFace(bsp, uint32_t(face), polygon)) {
        L::DrawFan(polygon, 0x8888FF88u);
    }
}

void DrawVisHalfEdgeDebug(const CVisibilityBsp& bsp) {
    namespace L = VisibilityBspDebugLocal;
    const int32_t level = v_show_halfedge.intValue;
    if (level < 1) {
        return;
    }
    const CConvexMesh& mesh = bsp.mesh;
    char text[64];
    for (uint32_t i = 0; i < mesh.halfEdges.Count(); ++i) {
        const MeshHalfEdge& e = mesh.halfEdges[i];
        // The dummy joins vertex 0 to itself; without vertices there is nothing to draw it at.
        if (e.start >= mesh.vertices.Count() || e.end >= mesh.vertices.Count()) {
            continue;
        }
        const Vec3 a = mesh.vertices[e.start];
        const Vec3 b = mesh.vertices[e.end];
        PrimitiveVertex* out = AddPrimitiveItem(1, 20, 1, nullptr, nullptr, nullptr);
        // Without an item the line is skipped, but its label is still drawn.
        if (out) {
            out[0] = PrimitiveVertex{a.x, a.y, a.z, 0xFF0000FFu, 0, 0};
            out[1] = PrimitiveVertex{b.x, b.y, b.z, 0xFF0000FFu, 0, 0};
        }
        std::snprintf(text, sizeof(text), "e: %d, o: %d, n: %d v: %d %d", int(i), int(e.twin), int(e.next),
                      int(e.start), int(e.end));
        // The label sits 40% of the way from the start, which keeps it apart from the label of a
        // half-edge running the other way: between x = 0 and x = 10 one lands at 4 and the other
        // at 6.
        L::Label({a.x + (b.x - a.x) * 0.4f, a.y + (b.y - a.y) * 0.4f, a.z + (b.z - a.z) * 0.4f}, 0xFF0000FFu, text);
    }
    if (level >= 2) {
        for (uint32_t v = 0; v < mesh.vertices.Count(); ++v) {
            std::snprintf(text, sizeof(text), "v: %d", int(v));
            L::Label(mesh.vertices[v], 0xFFFFFFFFu, text);
        }
    }
}
