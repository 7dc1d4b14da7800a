// Debug displays of the octree (its cells) and the beam tree (how it cuts a polygon).
#include <cmath>
#include <cstdio>

#include "console/CVarTable.h"
#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/scene/BeamTree.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/Octree.h"
#include "render/scene/PortalPolygon.h"
#include "render/scene/PrimitiveDrawing.h"

namespace SceneDebugDrawLocal {

// Draws the cell, then its children depth first. Cells need no box of their own here: each child's
// box is derived from its parent's on the way down.
void DrawCell(const COctree& tree, uint16_t cell, const BoundingBox& box, uint32_t colour) {
    DrawBox3D(DebugBox{box.min, box.max}, colour, 13);
    const uint16_t first = tree.cells[cell].firstChild;
    if (first == kOctreeNone) {
        return;
    }
    // The eight children sit next to each other from firstChild, and octant k of the box must go
    // with cell first + k.
    for (int k = 0; k < 8; ++k) {
        DrawCell(tree, uint16_t(first + k), COctree::ChildCellBox(box, k), colour);
    }
}

void Label(const Vec3& at, uint32_t colour, const char* text) {
    const float position[3] = {at.x, at.y, at.z};
    const float offset[2] = {0.0f, 0.0f};
    DrawText3D(position, colour, text, offset);
}

// A triangle fan of the polygon from its first corner, list 13.
void DrawFan(const PortalPolygon& polygon, uint32_t colour) {
    // Fewer than three corners enclose no area, and count - 2u below would wrap for 0 or 1.
    if (polygon.count < 3 || !g_renderer) {
        return;
    }
    RenderItem* item = g_renderer->AddRenderItem();
    item->list = 13;
    item->primitiveType = 2;
    // Five corners make three triangles, so nine vertices. This has to be set before
    // BeginPrimitiveItem, which reserves the vertices from it.
    item->primitiveCount = polygon.count - 2u;
    item->shader = GetPrimitiveShader(true, false, true);
    item->raster.flags |= RasterState::FLAG_BLEND;
    item->raster.cullMode = 0;
    item->raster.stencilMask = 2;
    PrimitiveVertex* out = BeginPrimitiveItem(item);
    if (!out) {
        return;
    }
    // For five corners this writes 0-1-2, 0-2-3 and 0-3-4, exactly the reserved three vertices per
    // triangle.
    for (uint32_t i = 1; i + 1 < polygon.count; ++i) {
        for (uint32_t k : {0u, i, i + 1}) {
            *out++ = PrimitiveVertex{polygon.points[k].x, polygon.points[k].y, polygon.points[k].z, colour, 0, 0};
        }
    }
}

}  // namespace SceneDebugDrawLocal

void COctree::DrawDebug(uint32_t colour) const {
    if (cells.Count() == 0) {
        return;
    }
    // Cell 0 is the root, and rootBounds is the box the others are derived from.
    SceneDebugDrawLocal::DrawCell(*this, 0, rootBounds, colour);
}

// Draws the line along which the node's plane cuts the polygon and labels it with the node index.
// A polygon that is not cut draws nothing.
void DrawConvexEdgeLabels(const CBeamTree& tree, uint32_t node, uint32_t colour, const PortalPolygon& polygon) {
    if (node >= tree.nodes.Count()) {
        return;
    }
    PortalPolygon copy = polygon;
    // Clears flags inherited from earlier cuts, so that those found in the front piece come from
    // this split alone.
    copy.edgeFlags = 0;
    PortalPolygon front, back;
    // Bit 0 of the result stands for a front piece and bit 1 for a back piece; 3 means the plane
    // really divides the polygon.
    if (copy.SplitByPlane(tree.nodes[node].plane, front, back) != 3) {
        return;
    }
    char label[16];
    std::snprintf(label, sizeof(label), "%d", int(node));
    for (uint32_t i = 0; i < front.count; ++i) {
        if (!(front.edgeFlags & (1u << i))) {
            continue;
        }
        const Vec3 a = front.points[i];
        // Edge i runs from point i to the next one, and the modulo closes the last edge back to
        // point 0.
        const Vec3 b = front.points[(i + 1) % front.count];
        DrawLine3D(colour, a, b);
        SceneDebugDrawLocal::Label({(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f}, colour, label);
    }
}

// Follows the polygon down the tree, handing each child only the piece on its side. The display
// level adds detail: from 1 the cuts, from 3 the front leaf pieces filled, from 4 an "X" at their
// middle, from 5 the planes of childless back nodes.
void CBeamTree::DrawDebug(uint32_t node, const PortalPolygon& polygon) const {
    namespace L = SceneDebugDrawLocal;
    if (node >= nodes.Count()) {
        return;
    }
    const int32_t level = v_show_beamtree.intValue;
    PortalPolygon front, back;
    const int split = polygon.SplitByPlane(nodes[node].plane, front, back);
    if (level >= 1) {
        DrawConvexEdgeLabels(*this, node, 0xFF8888FFu, polygon);
    }
    const BeamNode& n = nodes[node];
    if (split & 1) {
        // Child index 0 means there is no child, so the front piece is final here.
        if (n.front != 0) {
            DrawDebug(n.front, front);
        } else {
            if (level >= 3) {
                L::DrawFan(front, 0x888888FFu);
            }
            if (level >= 4 && front.count > 0) {
                Vec3 mean{0, 0, 0};
                for (uint32_t i = 0; i < front.count; ++i) {
                    mean = {mean.x + front.points[i].x, mean.y + front.points[i].y, mean.z + front.points[i].z};
                }
                const float s = 1.0f / float(front.count);
                L::Label({mean.x * s, mean.y * s, mean.z * s}, 0xFFFF88FFu, "X");
            }
        }
    }
    if ((split & 2) && n.back != 0) {
        const BeamNode& child = nodes[n.back];
        // A back child without children is not descended into; at most its plane is shown.
        if (child.front != 0 || child.back != 0) {
            DrawDebug(n.back, back);
        } else if (level >= 5) {
            // The leaf plane as a 200-unit square around its point nearest the origin.
            const float* p = child.plane;
            const Vec3 normal{p[0], p[1], p[2]};
            // With a unit normal, -d * n is the plane's nearest point to the origin: plane (0, 0,
            // 1, -50) gives (0, 0, 50).
            const Vec3 centre{-p[3] * p[0], -p[3] * p[1], -p[3] * p[2]};
            // The helper must not be parallel to the normal. For normal (0, 0, 1), crossing with
            // the z axis would give a zero vector and a division by zero below.
            const Vec3 helper = std::fabs(normal.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
            Vec3 u{normal.y * helper.z - normal.z * helper.y, normal.z * helper.x - normal.x * helper.z,
                   normal.x * helper.y - normal.y * helper.x};
            const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
            u = {u.x / length * 100.0f, u.y / length * 100.0f, u.z / length * 100.0f};
            // Already 100 long, being the cross product of a unit normal and a perpendicular
            // vector of length 100.
            const Vec3 v{normal.y * u.z - normal.z * u.y, normal.z * u.x - normal.x * u.z,
                         normal.x * u.y - normal.y * u.x};
            PortalPolygon square;
            square.count = 4;
            // The corners go round the square; in a crossed order the fan would fold over itself.
            const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int k = 0; k < 4; ++k) {
                square.points[k] = {centre.x + u.x * signs[k][0] + v.x * signs[k][1],
                                    centre.y + u.y * signs[k][0] + v.y * signs[k][1],
                                    centre.z + u.z * signs[k][0] + v.z * signs[k][1]};
            }
            L::DrawFan(square, 0x88FF88FFu);
            char label[16];
            std::snprintf(label, sizeof(label), "%d", int(n.back));
            L::Label(centre, 0x88FF88FFu, label);
        }
    }
}
