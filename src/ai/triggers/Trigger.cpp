// The trigger shape: building the outline and box, the containment and nearest-point queries.
#include "ai/triggers/Trigger.h"

#include <cfloat>

#include "core/PlaneGeometry.h"

// Builds a trigger's outline and bounding box point by point and answers containment and
// nearest-point queries on them. The box starts inverted, minimum above maximum, so the first
// added point replaces the bounds and an empty trigger fails the box test. Height may be set
// before or after the points, because both paths recompute the top from the bottom.
CTrigger::CTrigger() : boxMin{FLT_MAX, FLT_MAX, FLT_MAX}, boxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX} {}

CTrigger::~CTrigger() = default;

void CTrigger::Clear()
{
    outline.Clear();
    boxMin = Vec3{FLT_MAX, FLT_MAX, FLT_MAX};
    boxMax = Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

void CTrigger::SetHeight(float h)
{
    height = h;
    boxMax.z = boxMin.z + h;
}

void CTrigger::AddPoint(const Vec3& p)
{
    boxMin = Vec3{p.x < boxMin.x ? p.x : boxMin.x, p.y < boxMin.y ? p.y : boxMin.y, p.z < boxMin.z ? p.z : boxMin.z};
    boxMax = Vec3{p.x > boxMax.x ? p.x : boxMax.x, p.y > boxMax.y ? p.y : boxMax.y, p.z > boxMax.z ? p.z : boxMax.z};
    // The top follows the lowest point, not the highest: with height 4, points at z 10 and 12 give
    // a range of 10 to 14.
    boxMax.z = boxMin.z + height;
    for (const Vec2& corner : outline)
        if (corner.x == p.x && corner.y == p.y)
            return;
    outline.Add(Vec2{p.x, p.y});
}

bool CTrigger::GetClosestOutlinePoint(const Vec2& p, Vec2& out, float bound) const
{
    const uint32_t count = outline.Count();
    float best = bound;
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec2& a = outline[i];
        const Vec2& b = outline[(i + 1) % count];
        const Vec2 d{b.x - a.x, b.y - a.y};
        const float length = d.x * d.x + d.y * d.y;
        // A corner repeated in place is an edge of no length: its start is the candidate.
        const float t = length > 0.0f ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / length : 0.0f;
        const Vec2 candidate = t > 1.0f ? b : (t < 0.0f ? a : Vec2{a.x + t * d.x, a.y + t * d.y});
        const float dx = candidate.x - p.x, dy = candidate.y - p.y;
        const float distance = dx * dx + dy * dy;
        // Both sides are squared distances, and the strict comparison keeps the earlier edge on a
        // tie.
        if (distance < best) {
            best = distance;
            out = candidate;
            found = true;
        }
    }
    return found;
}

bool CTrigger::IsInsideOutline(float x, float y) const
{
    return IsPointInPolygon2D(Vec2{x, y}, outline.Data(), int(outline.Count()));
}

// The box comparisons come first, so a point outside the box skips the outline scan.
bool CTrigger::ContainsPoint(const Vec3& p) const
{
    return p.x >= boxMin.x && p.x <= boxMax.x && p.y >= boxMin.y && p.y <= boxMax.y && p.z >= boxMin.z &&
           p.z <= boxMax.z && IsInsideOutline(p.x, p.y);
}
