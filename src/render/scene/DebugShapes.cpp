// Debug wire shapes through the primitive builders.
#include "render/scene/DebugShapes.h"

#include <cmath>

#include "render/scene/Draw2D.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/SceneMath.h"

namespace DebugShapesLocal {

// Turns debug shapes into line or triangle vertices written straight into the storage that
// AddPrimitiveItem hands out. A drawing function reserves a number of primitives, gives up quietly
// when it gets null, and otherwise moves a write cursor on through Put and Line. The loops must
// write exactly what was reserved: two vertices per line, three per triangle. Boxes, arcs and
// quads reach their final positions here, whereas the ellipsoid and the cone emit local positions
// and pass their matrix to the item. Spotlights and control zones are composed from DrawArc3D
// calls plus an item of straight lines, so one call adds several items.
constexpr uint32_t kListPaired = 8;
constexpr uint32_t kListTranslucent = 13;
constexpr uint32_t kListOverlay = 21;
constexpr float kTwoPi = 6.2831855f;

// Each pair joins two corners whose numbers differ in a single bit of GetDebugBoxCorner's
// numbering: the first four edges run along x, the next four along y, the last four along z. For
// example 2 and 6 differ in bit 2, so that edge runs along z.
const uint8_t kBoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                  {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Row(const float m[16], int r) { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2]}; }

// Weights the three axis rows by the point's coordinates and adds the origin row. The fourth
// column is ignored, so a projective matrix does not work here; DrawQuad3D has its own path with
// the divide.
Vec3 TransformAffine(const float m[16], Vec3 p) {
    return Add(Add(Add(Scale(Row(m, 0), p.x), Scale(Row(m, 1), p.y)), Scale(Row(m, 2), p.z)), Row(m, 3));
}

// The cursor is taken by reference, so each call leaves it at the next free vertex for the
// caller's following Put or Line.
void Put(PrimitiveVertex*& out, Vec3 p, uint32_t colour) { *out++ = PrimitiveVertex{p.x, p.y, p.z, colour, 0, 0}; }

void Line(PrimitiveVertex*& out, Vec3 a, Vec3 b, uint32_t colour) {
    Put(out, a, colour);
    Put(out, b, colour);
}

uint32_t Alpha(uint32_t colour) { return GetDraw2D().ApplyDrawAlpha(colour); }

// Splits a triangle into four at its edge midpoints, moves those onto the sphere and recurses,
// writing only at depth 0. A call yields 4^depth triangles, each of 3 vertices as a triangle or 6
// as three lines, and the caller must have reserved that many.
void SubdivideSphereTriangle(PrimitiveVertex*& out, uint32_t colour, Vec3 centre, float radius, Vec3 a, Vec3 b, Vec3 c,
                             int depth, bool asTriangles) {
    if (depth == 0) {
        if (asTriangles) {
            Put(out, a, colour);
            Put(out, b, colour);
            Put(out, c, colour);
        } else {
            Line(out, a, b, colour);
            Line(out, b, c, colour);
            Line(out, c, a, colour);
        }
        return;
    }
    // Moves a midpoint out to the sphere's surface along the ray from the centre. A midpoint
    // practically on the centre has no direction, so the x axis is taken instead of dividing by
    // almost zero.
    auto push = [&](Vec3 m) {
        Vec3 d = Sub(m, centre);
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = length <= 1e-7f ? Vec3{1, 0, 0} : Scale(d, 1.0f / length);
        return Add(centre, Scale(d, radius));
    };
    const Vec3 ab = push(Scale(Add(a, b), 0.5f));
    const Vec3 bc = push(Scale(Add(b, c), 0.5f));
    const Vec3 ca = push(Scale(Add(c, a), 0.5f));
    // Three children keep one original corner each and the fourth is the middle triangle between
    // the new points.
    SubdivideSphereTriangle(out, colour, centre, radius, a, ab, ca, depth - 1, asTriangles);
    SubdivideSphereTriangle(out, colour, centre, radius, b, ab, bc, depth - 1, asTriangles);
    SubdivideSphereTriangle(out, colour, centre, radius, c, bc, ca, depth - 1, asTriangles);
    SubdivideSphereTriangle(out, colour, centre, radius, ab, bc, ca, depth - 1, asTriangles);
}

}  // namespace DebugShapesLocal

// With a box from (0, 0, 0) to (1, 2, 3), corner 5 has bits 0 and 2 set and gives (0, 2, 0);
// corner 0 is the max corner and corner 7 the min corner. The edge and triangle tables rely on
// this numbering.
Vec3 GetDebugBoxCorner(const DebugBox& box, uint32_t k) {
    return {(k & 1) ? box.min.x : box.max.x, (k & 2) ? box.min.y : box.max.y, (k & 4) ? box.min.z : box.max.z};
}

void DrawBox3D(const DebugBox& box, uint32_t colour, uint32_t list) {
    namespace L = DebugShapesLocal;
    PrimitiveVertex* out = AddPrimitiveItem(12, list, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    colour = L::Alpha(colour);
    for (const auto& edge : L::kBoxEdges) {
        L::Line(out, GetDebugBoxCorner(box, edge[0]), GetDebugBoxCorner(box, edge[1]), colour);
    }
}

void DrawBoxTransformed3D(const float matrix[16], uint32_t colour, const DebugBox& box) {
    namespace L = DebugShapesLocal;
    PrimitiveVertex* out = AddPrimitiveItem(12, L::kListTranslucent, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    colour = L::Alpha(colour);
    Vec3 corners[8];
    // The eight corners are transformed once and then looked up by the edges, since each corner
    // belongs to three of them.
    for (uint32_t k = 0; k < 8; ++k) corners[k] = L::TransformAffine(matrix, GetDebugBoxCorner(box, k));
    for (const auto& edge : L::kBoxEdges) L::Line(out, corners[edge[0]], corners[edge[1]], colour);
}

void DrawFilledBox3D(const float matrix[16], uint32_t colour, const DebugBox& box) {
    namespace L = DebugShapesLocal;
    // Two triangles per face, meeting along a diagonal. The four corners of a face share one bit:
    // 0, 1, 2 and 3 have bit 2 clear, so the first two triangles form the max z face.
    static const uint8_t kTriangles[12][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {2, 3, 6}, {3, 6, 7},
                                              {0, 1, 4}, {1, 4, 5}, {1, 3, 5}, {3, 5, 7}, {0, 2, 4}, {2, 4, 6}};
    PrimitiveVertex* out = AddPrimitiveItem(12, L::kListPaired, 2, nullptr, nullptr, nullptr);
    if (!out) return;
    colour = L::Alpha(colour);
    Vec3 corners[8];
    for (uint32_t k = 0; k < 8; ++k) corners[k] = L::TransformAffine(matrix, GetDebugBoxCorner(box, k));
    for (const auto& triangle : kTriangles) {
        for (uint8_t k : triangle) L::Put(out, corners[k], colour);
    }
}

void DrawHighlightBox3D(const DebugBox& box) {
    // The box is already in its final place, so the identity only satisfies the matrix that
    // DrawFilledBox3D expects.
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DrawFilledBox3D(kIdentity, 0xFFFF00FFu, box);
}

void DrawLine3D(uint32_t colour, Vec3 from, Vec3 to) {
    namespace L = DebugShapesLocal;
    PrimitiveVertex* out = AddPrimitiveItem(1, L::kListTranslucent, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    L::Line(out, from, to, L::Alpha(colour));
}

void DrawLineList3DOverlay(const Vec3* segmentPoints, uint32_t segmentCount) {
    namespace L = DebugShapesLocal;
    if (!segmentPoints || segmentCount == 0) return;
    PrimitiveVertex* out = AddPrimitiveItem(segmentCount, L::kListOverlay, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    const uint32_t colour = L::Alpha(0xFFFFFFFFu);
    // Segments are separate rather than chained, so three segments read six points; the array must
    // hold twice segmentCount.
    for (uint32_t i = 0; i < 2 * segmentCount; ++i) L::Put(out, segmentPoints[i], colour);
}

// Places the four corners here, draws them as two triangles and, unlike the other shapes, also
// gives the item a bounding box. The points must go round the quad in order.
void DrawQuad3D(const float* matrix, uint32_t colour, const float points[16]) {
    namespace L = DebugShapesLocal;
    Vec3 p[4];
    for (int i = 0; i < 4; ++i) {
        const Vec3 q{points[i * 4], points[i * 4 + 1], points[i * 4 + 2]};
        if (!matrix) {
            p[i] = q;
            continue;
        }
        // The full four-component product is kept so that projective matrices work too: dividing
        // by the fourth component brings the point back to ordinary coordinates. The matrix must
        // not give 0 there.
        float h[4];
        for (int c = 0; c < 4; ++c) {
            h[c] = q.x * matrix[c] + q.y * matrix[4 + c] + q.z * matrix[8 + c] + matrix[12 + c];
        }
        p[i] = {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    }
    // Bounds are minimum x, y, z and then maximum x, y, z. Starting from the first corner rather
    // than from zero keeps the origin out of the box when the quad lies away from it.
    float bounds[6] = {p[0].x, p[0].y, p[0].z, p[0].x, p[0].y, p[0].z};
    for (const Vec3& q : p) {
        const float v[3] = {q.x, q.y, q.z};
        for (int a = 0; a < 3; ++a) {
            bounds[a] = v[a] < bounds[a] ? v[a] : bounds[a];
            bounds[3 + a] = v[a] > bounds[3 + a] ? v[a] : bounds[3 + a];
        }
    }
    PrimitiveVertex* out = AddPrimitiveItem(2, L::kListTranslucent, 2, nullptr, nullptr, bounds);
    if (!out) return;
    colour = L::Alpha(colour);
    // Both triangles start at corner 0 and share the diagonal from 0 to 2.
    for (int k : {0, 1, 2, 0, 2, 3}) L::Put(out, p[k], colour);
}

void DrawAxes3D(const float matrix[16]) {
    namespace L = DebugShapesLocal;
    PrimitiveVertex* out = AddPrimitiveItem(3, L::kListPaired, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    const Vec3 origin = L::Row(matrix, 3);
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF008000u, 0xFF0000FFu};
    // Each axis is drawn at the length of its matrix row, so a scaled matrix shows longer or
    // shorter axes.
    for (int axis = 0; axis < 3; ++axis) L::Line(out, origin, L::Add(origin, L::Row(matrix, axis)), colours[axis]);
}

void DrawFrustumBox3D(const float clipToWorld[16], uint32_t colour) {
    namespace L = DebugShapesLocal;
    // The table takes the corners as two rings of four, 0 to 3 and 4 to 7, with corner k joined to
    // k + 4. GetFrustumCorners must deliver them in that order, or the edges cross the volume.
    static const uint8_t kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    Vec3 corners[8];
    GetFrustumCorners(clipToWorld, corners);
    PrimitiveVertex* out = AddPrimitiveItem(12, L::kListPaired, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    for (const auto& edge : kEdges) L::Line(out, corners[edge[0]], corners[edge[1]], colour);
}

// Draws twelve straight segments through centre + sineAxis * sin(angle) + cosineAxis * cos(angle).
// Angles are in radians, angle 0 lies on cosineAxis, and the lengths of the two axes set the
// radius.
void DrawArc3D(Vec3 centre, Vec3 sineAxis, Vec3 cosineAxis, float startAngle, float endAngle, uint32_t colour) {
    namespace L = DebugShapesLocal;
    PrimitiveVertex* out = AddPrimitiveItem(12, L::kListPaired, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    const float span = endAngle - startAngle;
    Vec3 previous{};
    for (int i = 0; i <= 12; ++i) {
        // The factor is 1/12, so i = 0 gives the start and i = 12 the end. From -0.5 to 0.5, step
        // 6 lands on angle 0.
        const float angle = startAngle + float(i) * span * 0.083333336f;
        const Vec3 point =
            L::Add(L::Add(centre, L::Scale(sineAxis, std::sin(angle))), L::Scale(cosineAxis, std::cos(angle)));
        if (i > 0) L::Line(out, previous, point, colour);
        previous = point;
    }
}

// The count grows with the radius and is held between 12 and 32. A radius of 0.1 gives 15
// segments, anything below about 0.08 gives 12, and from about 0.22 upwards it stays at 32.
uint32_t GetCircleSegmentCount(float radius) {
    int64_t n = int64_t(double(radius) * 150.79645156860352);
    if (n < 12) n = 12;
    if (n >= 32) n = 32;
    return uint32_t(n);
}

void DrawCircle3D(Vec3 centre, float radius, uint32_t colour) {
    namespace L = DebugShapesLocal;
    const uint32_t n = GetCircleSegmentCount(radius);
    PrimitiveVertex* out = AddPrimitiveItem(n, L::kListPaired, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    auto point = [&](uint32_t i) {
        const float a = L::kTwoPi * float(i) / float(n);
        return Vec3{centre.x + radius * std::sin(a), centre.y + radius * std::cos(a), centre.z};
    };
    // The closing segment from the last point back to the first is written first; the loop adds
    // the other n - 1, which makes up the n reserved.
    L::Line(out, point(n - 1), point(0), colour);
    for (uint32_t i = 0; i + 1 < n; ++i) L::Line(out, point(i), point(i + 1), colour);
}

void DrawSphere3D(Vec3 centre, uint32_t colour, float radius) {
    namespace L = DebugShapesLocal;
    // Eight starting triangles, each split twice into 16, make 128 triangles; at three lines each
    // that is 384. Changing the depth passed below means changing this count as well.
    PrimitiveVertex* out = AddPrimitiveItem(384, L::kListTranslucent, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    const Vec3 bottom{centre.x, centre.y, centre.z - radius};
    const Vec3 top{centre.x, centre.y, centre.z + radius};
    // The first equator point is repeated at the end so that e[i + 1] closes the circle without a
    // wrap.
    const Vec3 e[5] = {L::Add(centre, {-radius, 0, 0}), L::Add(centre, {0, radius, 0}), L::Add(centre, {radius, 0, 0}),
                       L::Add(centre, {0, -radius, 0}), L::Add(centre, {-radius, 0, 0})};
    for (int i = 0; i < 4; ++i) {
        L::SubdivideSphereTriangle(out, colour, centre, radius, e[i], e[i + 1], bottom, 2, false);
        L::SubdivideSphereTriangle(out, colour, centre, radius, e[i], e[i + 1], top, 2, false);
    }
}

// Takes 2 pi times the length of the radius vector, held between 16 and 64. A sphere of radius 5
// has length 8.66 and gets 54 segments, while radius 1 would give 10 and is raised to 16.
uint32_t GetEllipsoidSegmentCount(float radiusX, float radiusY, float radiusZ) {
    const double length = std::sqrt(double(radiusX) * radiusX + double(radiusY) * radiusY + double(radiusZ) * radiusZ);
    int64_t n = int64_t(2.0 * 3.14159265358979323846 * length);
    if (n < 16) n = 16;
    if (n >= 64) n = 64;
    return uint32_t(n);
}

// Draws nine rings, three for each pair of axes: one through the centre and one on either side.
// The rings are built around the local origin and the matrix is left to the item.
void DrawEllipsoid3D(uint32_t colour, float radiusX, float radiusY, float radiusZ, const float matrix[16]) {
    namespace L = DebugShapesLocal;
    const uint32_t n = GetEllipsoidSegmentCount(radiusX, radiusY, radiusZ);
    PrimitiveVertex* out = AddPrimitiveItem(9 * n, L::kListPaired, 1, nullptr, matrix, nullptr);
    if (!out) return;
    // This is 1/sqrt(2). A ring moved out by k times the radius must shrink to sqrt(1 - k * k),
    // which is k again, to stay on the surface: with radius 10, offset and ring radius are both
    // 7.07.
    const float k = 0.70710677f;
    const float rx = radiusX, ry = radiusY, rz = radiusZ;
    const Vec3 rings[9][3] = {
        {{0, 0, 0}, {0, ry, 0}, {0, 0, rz}},
        {{k * rx, 0, 0}, {0, k * ry, 0}, {0, 0, k * rz}},
        {{-k * rx, 0, 0}, {0, k * ry, 0}, {0, 0, k * rz}},
        {{0, 0, 0}, {0, 0, rz}, {rx, 0, 0}},
        {{0, k * ry, 0}, {0, 0, k * rz}, {k * rx, 0, 0}},
        {{0, -k * ry, 0}, {0, 0, k * rz}, {k * rx, 0, 0}},
        {{0, 0, 0}, {rx, 0, 0}, {0, ry, 0}},
        {{0, 0, k * rz}, {k * rx, 0, 0}, {0, k * ry, 0}},
        {{0, 0, -k * rz}, {k * rx, 0, 0}, {0, k * ry, 0}},
    };
    for (const auto& ring : rings) {
        auto point = [&](uint32_t i) {
            // The remainder makes point n the same as point 0, so the ring closes exactly instead
            // of ending on a rounded 2 pi.
            const float phi = L::kTwoPi * float(i % n) / float(n);
            return L::Add(L::Add(ring[0], L::Scale(ring[1], std::sin(phi))), L::Scale(ring[2], std::cos(phi)));
        };
        for (uint32_t i = 0; i < n; ++i) L::Line(out, point(i), point(i + 1), colour);
    }
}

void DrawSphereRings3D(uint32_t colour, float radius, const float matrix[16]) {
    DrawEllipsoid3D(colour, radius, radius, radius, matrix);
}

// The apex sits at the local origin and the cone opens along local +y; the matrix given to the
// item puts it in the world. Each of the 24 steps writes one rim line and one line to the apex,
// which makes the 48 reserved.
void DrawCone3D(uint32_t colour, float openingDegrees, float length, const float matrix[16]) {
    namespace L = DebugShapesLocal;
    PrimitiveVertex* out = AddPrimitiveItem(48, L::kListPaired, 1, nullptr, matrix, nullptr);
    if (!out) return;
    // The opening is the full angle in degrees, so half of it in radians gives the rim radius: 90
    // degrees and length 10 give a radius of 10. The length is measured along the axis, not down
    // the side.
    const float rho = length * std::tan(openingDegrees * 0.5f * 0.017453292f);
    auto rim = [&](int k) {
        // The step is 2 pi / 23, so rim point 23 falls back on point 0 and closes the circle.
        return Vec3{rho * std::sin(float(k) * 0.27318197f), length, rho * std::cos(float(k) * 0.27318197f)};
    };
    const Vec3 apex{0, 0, 0};
    for (int k = 0; k < 24; ++k) {
        // Step 0 has no previous point and writes a line of zero length, which keeps the number of
        // vertices equal to the reservation.
        L::Line(out, rim(k == 0 ? 0 : k - 1), rim(k), colour);
        L::Line(out, rim(k), apex, colour);
    }
}

// Each cone gets two arcs crossing at right angles and four lines from the apex to the arc ends.
// The axis is matrix row 1, and the angles are half angles in radians, unlike the full degrees of
// DrawCone3D.
void DrawSpotlight3D(uint32_t outerColour, uint32_t innerColour, const float matrix[16], float innerRange,
                     float outerRange, float innerHalfAngle, float outerHalfAngle) {
    namespace L = DebugShapesLocal;
    const Vec3 apex = L::Row(matrix, 3);
    const Vec3 side0 = L::Row(matrix, 0), forward = L::Row(matrix, 1), side2 = L::Row(matrix, 2);
    struct Cone {
        uint32_t colour;
        float range, angle;
    };
    const Cone outer{outerColour, outerRange, outerHalfAngle};
    const Cone inner{innerColour, innerRange, innerHalfAngle};
    for (const Cone& cone : {outer, inner}) {
        const Vec3 cosine = L::Scale(forward, cone.range);
        DrawArc3D(apex, L::Scale(side2, cone.range), cosine, -cone.angle, cone.angle, cone.colour);
        DrawArc3D(apex, L::Scale(side0, cone.range), cosine, -cone.angle, cone.angle, cone.colour);
    }
    PrimitiveVertex* out = AddPrimitiveItem(9, L::kListPaired, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    for (const Cone& cone : {inner, outer}) {
        // Going cos * range forward and sin * range sideways reaches the same points where
        // DrawArc3D ends at plus and minus the angle, so lines and arcs meet.
        const Vec3 c = L::Add(apex, L::Scale(forward, std::cos(cone.angle) * cone.range));
        const float s = std::sin(cone.angle) * cone.range;
        L::Line(out, apex, L::Add(c, L::Scale(side2, s)), cone.colour);
        L::Line(out, apex, L::Sub(c, L::Scale(side2, s)), cone.colour);
        L::Line(out, apex, L::Add(c, L::Scale(side0, s)), cone.colour);
        L::Line(out, apex, L::Sub(c, L::Scale(side0, s)), cone.colour);
    }
    // The ninth line points only towards +side2, so the roll of an otherwise symmetric light can
    // be seen.
    L::Line(out, apex, L::Add(apex, L::Scale(side2, std::sin(outerHalfAngle) * outerRange * 0.5f)), outerColour);
}

// Draws a ring sector standing 2 units above and below the centre: side frames and cross lines in
// one item, then a top and a bottom arc for each radius. The half angle is in radians.
void DrawControlZone3D(uint32_t colour, Vec3 centre, float heading, float halfAngle, float innerRadius,
                       float outerRadius, float middleRadius) {
    namespace L = DebugShapesLocal;
    const float theta = -heading;
    // With theta = -heading, f is (sin heading, cos heading) and g is its perpendicular. Heading 0
    // faces +y with g along +x, and a growing heading turns towards +x.
    const Vec3 f{-std::sin(theta), std::cos(theta), 0};
    const Vec3 g{std::cos(theta), std::sin(theta), 0};
    // The middle radius counts only strictly between the other two; 0 or a value outside leaves it
    // out. The same flag sets the reservation, 8 lines or 10, and the number of arcs.
    const bool middle = middleRadius > 0.0f && middleRadius < outerRadius && middleRadius > innerRadius;
    const Vec3 up{0, 0, 2};
    auto end = [&](float rho, float sideSign) {
        return L::Add(L::Add(centre, L::Scale(f, rho * std::cos(halfAngle))),
                      L::Scale(g, sideSign * rho * std::sin(halfAngle)));
    };
    PrimitiveVertex* out = AddPrimitiveItem(middle ? 10 : 8, L::kListPaired, 1, nullptr, nullptr, nullptr);
    if (out) {
        for (float sign : {1.0f, -1.0f}) {
            const Vec3 o = end(outerRadius, sign), i = end(innerRadius, sign);
            L::Line(out, L::Add(o, up), L::Sub(o, up), colour);
            L::Line(out, L::Sub(o, up), L::Sub(i, up), colour);
            L::Line(out, L::Sub(i, up), L::Add(i, up), colour);
            L::Line(out, L::Add(i, up), L::Add(o, up), colour);
            if (middle) {
                const Vec3 m = end(middleRadius, sign);
                L::Line(out, L::Add(m, up), L::Sub(m, up), colour);
            }
        }
    }
    const float radii[3] = {outerRadius, innerRadius, middleRadius};
    // The arcs run even when the line item was refused, because each one reserves its own item.
    for (int r = 0; r < (middle ? 3 : 2); ++r) {
        const float rho = radii[r];
        DrawArc3D(L::Add(centre, up), L::Scale(g, rho), L::Scale(f, rho), -halfAngle, halfAngle, colour);
        DrawArc3D(L::Sub(centre, up), L::Scale(g, rho), L::Scale(f, rho), -halfAngle, halfAngle, colour);
    }
}
