// The trigger shape: building the outline and box, the containment, distance and segment queries.
#include "ai_triggers/Trigger.h"

#include <cfloat>
#include <cmath>

#include "core/ConvexPolygon.h"
#include "core/PlaneGeometry.h"
#include "core/RandomGenerator.h"

namespace {

// Keeps a trigger's outline and box in step and answers containment, distance, overlap, segment
// and random-point queries on them. Most queries compare against the box first and scan the
// outline only if that passes; the edge scans likewise reject edges by their intervals before the
// exact test. Nearest-point search is the base of the distance queries, which report FLT_MAX when
// there is no outline. The shared centre of two triggers comes from clipping one outline by the
// other, with a second, more lenient clip for outlines that merely touch.
float Draw() { return float(CRandomGenerator::NextUnit()); }

// One inverted axis is enough. Setting a height on a cleared trigger can make its z bounds equal,
// but x and y still mark it empty. A flat box, with equal bounds, is not empty.
bool IsBoxEmpty(const Vec3& lo, const Vec3& hi) { return lo.x > hi.x || lo.y > hi.y || lo.z > hi.z; }

}  // namespace

namespace TriggerLocal {

// Sutherland-Hodgman as ClipPolygonConvex2D, but a point on a clip edge (within a millionth of the edge's length)
// stays: of two outlines that only touch, this keeps the points where they meet.
void ClipKeepingEdges(TDynArray<Vec2>& subject, const Vec2* clip, int clipCount) {
    // The clip outline must be convex and have at least three corners, since the first three are
    // read without a check.
    const Vec2& c0 = clip[0];
    const Vec2& c1 = clip[1];
    const Vec2& c2 = clip[2];
    // A positive cross product means counter-clockwise with y up: (0,0), (1,0), (0,1) gives 1, so
    // the edges are then walked in reverse order.
    const bool backwards = (c2.y - c0.y) * (c1.x - c0.x) - (c1.y - c0.y) * (c2.x - c0.x) > 0.0f;
    TDynArray<Vec2> kept;
    for (int e = 0; e < clipCount && subject.Count() >= 2; ++e) {
        // Clockwise, so that the interior lies to the right of every edge.
        const Vec2& from = backwards ? clip[(clipCount - e) % clipCount] : clip[(e + clipCount - 1) % clipCount];
        const Vec2& to = backwards ? clip[clipCount - 1 - e] : clip[e];
        const float a = to.y - from.y, b = from.x - to.x, c = -(a * from.x + b * from.y);
        // side() yields the distance from the edge times the edge's length, so the slack is scaled
        // by the squared length. For an edge of length 10 it is -0.0001, which is a distance of
        // 0.00001.
        const float tolerance = -1e-6f * (a * a + b * b);
        auto side = [&](const Vec2& p) { return a * p.x + b * p.y + c; };
        kept.Clear();
        Vec2 s = subject[subject.Count() - 1];
        for (const Vec2& p : subject) {
            const float ds = side(s), dp = side(p);
            const bool sInside = ds >= tolerance, pInside = dp >= tolerance;
            if (sInside != pInside) {
                // One value is below the tolerance and the other is not, so they differ and the
                // divisor is not zero.
                const float t = ds / (ds - dp);
                kept.Add(Vec2{s.x + (p.x - s.x) * t, s.y + (p.y - s.y) * t});
            }
            if (pInside) kept.Add(p);
            s = p;
        }
        subject = kept;
    }
    // Outlines that meet at one corner still pass, because the crossing and the kept corner are
    // added separately and the same point appears more than once.
    if (subject.Count() < 2) subject.Clear();
}

}  // namespace TriggerLocal

CTrigger::CTrigger() : boxMin{FLT_MAX, FLT_MAX, FLT_MAX}, boxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX} {}

CTrigger::~CTrigger() = default;

void CTrigger::Clear() {
    outline.Clear();
    boxMin = Vec3{FLT_MAX, FLT_MAX, FLT_MAX};
    boxMax = Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

// On an empty box this top is provisional; AddPoint works it out again from the stored height.
void CTrigger::SetHeight(float h) {
    height = h;
    boxMax.z = boxMin.z + h;
}

void CTrigger::AddPoint(const Vec3& p) {
    boxMin = Vec3{p.x < boxMin.x ? p.x : boxMin.x, p.y < boxMin.y ? p.y : boxMin.y, p.z < boxMin.z ? p.z : boxMin.z};
    boxMax = Vec3{p.x > boxMax.x ? p.x : boxMax.x, p.y > boxMax.y ? p.y : boxMax.y, p.z > boxMax.z ? p.z : boxMax.z};
    // Replaces the top computed just above, so a point higher than bottom plus height does not
    // raise it. A new lowest point moves the top down with the bottom.
    boxMax.z = boxMin.z + height;
    // The box has already grown by now, so a repeated corner at a lower z still lowers the bottom
    // although the outline stays as it was.
    for (const Vec2& corner : outline)
        if (corner.x == p.x && corner.y == p.y) return;
    outline.Add(Vec2{p.x, p.y});
}

void CTrigger::Move(float x, float y, float z) {
    for (Vec2& corner : outline) {
        corner.x += x;
        corner.y += y;
    }
    // An empty box stays empty: shifting the FLT_MAX bounds would only round them.
    if (IsBoxEmpty(boxMin, boxMax)) return;
    // Bounds built by AddPoint equal some corner's x or y, and they receive the same addition as
    // the corners, so the box still fits the moved outline.
    boxMin = Vec3{boxMin.x + x, boxMin.y + y, boxMin.z + z};
    boxMax = Vec3{boxMax.x + x, boxMax.y + y, boxMax.z + z};
}

bool CTrigger::GetClosestOutlinePoint(const Vec2& p, Vec2& out, float bound) const {
    const uint32_t count = outline.Count();
    float best = bound;
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec2& a = outline[i];
        const Vec2& b = outline[(i + 1) % count];
        const Vec2 d{b.x - a.x, b.y - a.y};
        // This is the squared length, which makes t the fraction along the edge. For an edge (0,0)
        // to (10,0) and p (3,4), t is 30 / 100 = 0.3, the candidate is (3,0) and the squared
        // distance 16.
        const float length = d.x * d.x + d.y * d.y;
        // A corner repeated in place is an edge of no length: its start is the candidate.
        const float t = length > 0.0f ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / length : 0.0f;
        const Vec2 candidate = t > 1.0f ? b : (t < 0.0f ? a : Vec2{a.x + t * d.x, a.y + t * d.y});
        const float dx = candidate.x - p.x, dy = candidate.y - p.y;
        const float distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            out = candidate;
            found = true;
        }
    }
    return found;
}

bool CTrigger::IsInsideOutline(float x, float y) const {
    return IsPointInPolygon2D(Vec2{x, y}, outline.Data(), int(outline.Count()));
}

float CTrigger::PointDistance2D(float x, float y) const {
    if (x >= boxMin.x && x <= boxMax.x && y >= boxMin.y && y <= boxMax.y && IsInsideOutline(x, y)) return 0.0f;
    Vec2 closest;
    // FLT_MAX as the bound lifts the default search limit, so failure here normally means there
    // are no corners.
    if (!GetClosestOutlinePoint(Vec2{x, y}, closest, FLT_MAX)) return FLT_MAX;
    return std::sqrt((closest.x - x) * (closest.x - x) + (closest.y - y) * (closest.y - y));
}

float CTrigger::PointDistance(float x, float y, float z) const {
    if (ContainsPoint(Vec3{x, y, z})) return 0.0f;
    Vec2 closest;
    if (!GetClosestOutlinePoint(Vec2{x, y}, closest, FLT_MAX)) return FLT_MAX;
    const float h2 = (closest.x - x) * (closest.x - x) + (closest.y - y) * (closest.y - y);
    // The sideways part is kept even when the point is straight above the outline: over the middle
    // of a 10 by 10 square, 2 above the top, the result is the root of 25 + 4, about 5.39, not 2.
    const float v = z < boxMin.z ? boxMin.z - z : (z > boxMax.z ? z - boxMax.z : 0.0f);
    return std::sqrt(h2 + v * v);
}

Vec3 CTrigger::CalculateNearestPoint(float x, float y) const {
    Vec2 closest{0.0f, 0.0f};
    GetClosestOutlinePoint(Vec2{x, y}, closest, FLT_MAX);
    return Vec3{closest.x, closest.y, 0.0f};
}

bool CTrigger::IsInside(float x, float y, float z) const {
    return x >= boxMin.x && x <= boxMax.x && y >= boxMin.y && y <= boxMax.y && z >= boxMin.z - 0.5f && z <= boxMax.z &&
           IsInsideOutline(x, y);
}

// The tolerance widens z alone, so an empty trigger still fails on x and y whatever tolerance is
// passed.
bool CTrigger::ContainsPoint(const Vec3& p, float tolerance) const {
    return p.x >= boxMin.x && p.x <= boxMax.x && p.y >= boxMin.y && p.y <= boxMax.y && p.z >= boxMin.z - tolerance &&
           p.z <= boxMax.z + tolerance && IsInsideOutline(p.x, p.y);
}

// One corner inside the outline with no edge touching the rectangle puts the whole rectangle
// inside, so the other three corners need no test.
bool CTrigger::ContainsBox(const Vec3& lo, const Vec3& hi) const {
    return lo.x >= boxMin.x && hi.x <= boxMax.x && lo.y >= boxMin.y && hi.y <= boxMax.y && lo.z >= boxMin.z &&
           hi.z <= boxMax.z && IsInsideOutline(lo.x, lo.y) && !OutlineTouchesRect2D(Vec2{lo.x, lo.y}, Vec2{hi.x, hi.y});
}

bool CTrigger::Overlaps(const CTrigger& other) const {
    return boxMin.x <= other.boxMax.x && other.boxMin.x <= boxMax.x && boxMin.y <= other.boxMax.y &&
           other.boxMin.y <= boxMax.y && boxMin.z <= other.boxMax.z && other.boxMin.z <= boxMax.z &&
           DoPolygonsOverlap2D(outline.Data(), int(outline.Count()), other.outline.Data(), int(other.outline.Count()));
}

bool CTrigger::TouchesSegment(const Vec3& a, const Vec3& b, float bottomTolerance) const {
    // This compares the bounding box of the move, not the move itself, so height is not checked at
    // the place where the outline is crossed.
    const bool boxesOverlap = (a.x < b.x ? a.x : b.x) <= boxMax.x && (a.x > b.x ? a.x : b.x) >= boxMin.x &&
                              (a.y < b.y ? a.y : b.y) <= boxMax.y && (a.y > b.y ? a.y : b.y) >= boxMin.y &&
                              (a.z < b.z ? a.z : b.z) <= boxMax.z &&
                              (a.z > b.z ? a.z : b.z) >= boxMin.z - bottomTolerance;
    if (!boxesOverlap) return false;
    // A move that ends inside is caught by the first test; one that leaves or passes right through
    // is caught by the edge crossing.
    return IsInsideOutline(a.x, a.y) || IntersectsSegment2D(Vec2{b.x, b.y}, Vec2{a.x, a.y});
}

float CTrigger::GetDistanceSquared2D(const Vec2& p) const {
    if (p.x >= boxMin.x && p.x <= boxMax.x && p.y >= boxMin.y && p.y <= boxMax.y && IsInsideOutline(p.x, p.y))
        return 0.0f;
    Vec2 closest;
    if (!GetClosestOutlinePoint(p, closest, FLT_MAX)) return FLT_MAX;
    const float dx = closest.x - p.x, dy = closest.y - p.y;
    return dx * dx + dy * dy;
}

float CTrigger::GetDistanceSquared(const Vec3& p) const {
    if (ContainsPoint(p)) return 0.0f;
    Vec2 closest;
    if (!GetClosestOutlinePoint(Vec2{p.x, p.y}, closest, FLT_MAX)) return FLT_MAX;
    const float dx = closest.x - p.x, dy = closest.y - p.y;
    // Stays 0 while p is level with the volume, which reduces the result to the 2-D distance.
    float dz = 0.0f;
    if (p.z < boxMin.z)
        dz = boxMin.z - p.z;
    else if (p.z > boxMax.z)
        dz = p.z - boxMax.z;
    return dx * dx + dy * dy + dz * dz;
}

Vec3 CTrigger::CalculateRandomPoint(int mode) const {
    if (IsBoxEmpty(boxMin, boxMax)) return Vec3{0.0f, 0.0f, 0.0f};
    const uint32_t count = outline.Count();
    if (count < 3)
        return Vec3{(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, (boxMin.z + boxMax.z) * 0.5f};

    if (mode == 1) {
        // Drawn once, before the loop: the outline does not depend on height, so a rejected x and
        // y need no new z.
        const float z = boxMin.z + Draw() * (boxMax.z - boxMin.z);
        // An outline without area never takes a point: the fan below answers after enough tries.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const float x = boxMin.x + Draw() * (boxMax.x - boxMin.x);
            const float y = boxMin.y + Draw() * (boxMax.y - boxMin.y);
            if (IsInsideOutline(x, y)) return Vec3{x, y, z};
        }
    }

    const Vec2* p = outline.Data();
    TDynArray<float, TaggedAllocator<MEMTAG_DYNARRAY>> areas;
    if (!areas.Reserve(count - 2))
        return Vec3{(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, (boxMin.z + boxMax.z) * 0.5f};
    float total = 0.0f;
    // Triangle k joins corner 0 with corners k + 1 and k + 2, giving count - 2 triangles. For a
    // convex outline they cover it exactly.
    for (uint32_t k = 0; k + 2 < count; ++k) {
        const Vec2 u{p[k + 1].x - p[0].x, p[k + 1].y - p[0].y};
        const Vec2 v{p[k + 2].x - p[0].x, p[k + 2].y - p[0].y};
        const float cross = u.x * v.y - u.y * v.x;
        // The sign depends on the winding, so it is dropped to let either direction work.
        const float area = (cross < 0.0f ? -cross : cross) * 0.5f;
        areas.Add(area);
        total += area;
    }
    const float chosenArea = total * Draw();
    // Starts at the last triangle as the answer if no running sum reaches the chosen area. With
    // areas 2 and 6 and a draw of 0.5 the target is 4: the sum 2 falls short, 8 reaches it, and k
    // becomes 1.
    uint32_t k = areas.Count() - 1;
    float sum = 0.0f;
    for (uint32_t i = 0; i < areas.Count(); ++i) {
        sum += areas[i];
        if (sum >= chosenArea) {
            k = i;
            break;
        }
    }
    const float r1 = Draw();
    const float r2 = Draw();
    const Vec2& a = p[0];
    const Vec2& b = p[k + 1];
    const Vec2& c = p[k + 2];
    // The three weights add up to 1 and none is negative for draws from 0 to 1, so the point stays
    // in the triangle. Draws of 0.2 and 0.5 give weights 0.2, 0.4 and 0.4.
    const float x = a.x * r1 + b.x * r2 * (1.0f - r1) + c.x * (1.0f - r1) * (1.0f - r2);
    const float y = a.y * r1 + b.y * r2 * (1.0f - r1) + c.y * (1.0f - r1) * (1.0f - r2);
    const float z = boxMin.z + Draw() * (boxMax.z - boxMin.z);
    return Vec3{x, y, z};
}

Vec3 CTrigger::GetSharedCentre(const CTrigger& a, const CTrigger& b) {
    TDynArray<Vec2> shared;
    if (!shared.Reserve(a.outline.Count() > 3 ? a.outline.Count() : 3)) return Vec3{0.0f, 0.0f, 0.0f};
    for (const Vec2& corner : a.outline) shared.Add(corner);
    // The outline of a is cut down in place, with b as the clip shape, so shared holds the common
    // region afterwards.
    ClipPolygonConvex2D(shared, b.outline.Data(), int(b.outline.Count()));
    // Zones set side by side share only an edge or a corner, which the clip above leaves out: without this their
    // portal would lie at the origin, far from both.
    if (shared.Count() == 0 && a.outline.Count() >= 3 && b.outline.Count() >= 3) {
        for (const Vec2& corner : a.outline) shared.Add(corner);
        TriggerLocal::ClipKeepingEdges(shared, b.outline.Data(), int(b.outline.Count()));
    }
    if (shared.Count() == 0) return Vec3{0.0f, 0.0f, 0.0f};
    Vec2 mean{0.0f, 0.0f};
    for (uint32_t i = 0; i < shared.Count(); ++i) {
        const float n = float(i + 1);
        // A running mean of the corners, not an area centre: x values 2, 4 and 9 give 2, then 3,
        // then 5. A repeated corner counts each time.
        mean.x = shared[i].x / n + mean.x * float(i) / n;
        mean.y = shared[i].y / n + mean.y * float(i) / n;
    }
    // The lower top and the higher bottom bound the common heights: 0 to 4 and 3 to 10 give 3.5.
    // For ranges that do not meet, the result is the middle of the gap.
    const float top = a.boxMax.z < b.boxMax.z ? a.boxMax.z : b.boxMax.z;
    const float bottom = a.boxMin.z > b.boxMin.z ? a.boxMin.z : b.boxMin.z;
    return Vec3{mean.x, mean.y, (top + bottom) * 0.5f};
}

namespace {

// The ends are sorted first because edges may run in either direction. Intervals that share just
// an end count as overlapping, so the quick rejection does not discard a touching edge.
bool IntervalsOverlap(float a0, float a1, float b0, float b1) {
    const float aLo = a0 < a1 ? a0 : a1, aHi = a0 < a1 ? a1 : a0;
    const float bLo = b0 < b1 ? b0 : b1, bHi = b0 < b1 ? b1 : b0;
    return aLo <= bHi && bLo <= aHi;
}

}  // namespace

bool CTrigger::OutlineTouchesRect2D(const Vec2& lo, const Vec2& hi) const {
    const uint32_t count = outline.Count();
    for (uint32_t i = 0; i < count; ++i) {
        // The first pass uses the closing edge from the last corner. With no corners the loop does
        // not run, so count - 1 cannot wrap around.
        const Vec2& from = outline[i == 0 ? count - 1 : i - 1];
        const Vec2& to = outline[i];
        if (!IntervalsOverlap(from.x, to.x, lo.x, hi.x) || !IntervalsOverlap(from.y, to.y, lo.y, hi.y)) continue;
        if (SegmentOverlapsRect2D(from, to, lo, hi)) return true;
    }
    return false;
}

bool CTrigger::IntersectsSegment2D(const Vec2& a, const Vec2& b) const {
    const uint32_t count = outline.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const Vec2& from = outline[i == 0 ? count - 1 : i - 1];
        const Vec2& to = outline[i];
        // Overlapping intervals do not prove a crossing; they just decide which edges go on to the
        // exact test.
        if (!IntervalsOverlap(from.x, to.x, a.x, b.x) || !IntervalsOverlap(from.y, to.y, a.y, b.y)) continue;
        if (SegmentsIntersect2D(a, b, from, to)) return true;
    }
    return false;
}

void CTrigger::GetSegmentHitDistance2D(const Vec2& a, const Vec2& b, float& t) const {
    const uint32_t count = outline.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const Vec2& from = outline[i == 0 ? count - 1 : i - 1];
        const Vec2& to = outline[i];
        if (!IntervalsOverlap(from.x, to.x, a.x, b.x) || !IntervalsOverlap(from.y, to.y, a.y, b.y)) continue;
        float u;
        // u is read only after a reported hit. Since t is only ever lowered, the order of the
        // edges does not matter and a t passed in smaller than FLT_MAX acts as a limit.
        if (SegmentIntersection2D(a, b, from, to, u) && u < t) t = u;
    }
}
