// The cable entity: its curve, the points sampled along it and their world bounds.
#include "world/entities/EntityCable.h"

#include <cmath>
#include <cstring>

#include "anim/CurvesManager.h"
#include "world/World.h"

namespace EntityCableLocal {

constexpr Vec3 kUnitScale{1.0f, 1.0f, 1.0f};
// Where no direction can be had (a single point, a step of zero length): straight up.
constexpr Vec3 kNoDirection{0.0f, 0.0f, 1.0f};

Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A curve's samples are rebuilt only when asked with a new scale; the cable wants them fresh whenever the
// keys changed, at the unit scale.
void ResampleIfChanged(CCurve3D& curve) {
    if (curve.nodes.Count() < 2 || (curve.samples.Count() != 0 && curve.version == curve.sampledVersion)) {
        return;
    }
    curve.sampledVersion = curve.version;
    curve.cachedScale = Vec3{0.0f, 0.0f, 0.0f};
    curve.Resample(kUnitScale);
}

// q rotated by the engine quaternion r = (w, x, y, z) kept in r's x, y, z, w.
Vec3 Rotate(const Vec4& r, const Vec3& v) {
    const float w = r.x, x = r.y, y = r.z, z = r.w;
    return Vec3{(1 - 2 * (y * y + z * z)) * v.x + 2 * (x * y + w * z) * v.y + 2 * (x * z - w * y) * v.z,
                2 * (x * y - w * z) * v.x + (1 - 2 * (x * x + z * z)) * v.y + 2 * (y * z + w * x) * v.z,
                2 * (x * z + w * y) * v.x + 2 * (y * z - w * x) * v.y + (1 - 2 * (x * x + y * y)) * v.z};
}

}  // namespace EntityCableLocal

CEntityCable* CEntityCable::CreateCable() {
    CEntityCable* cable = new CEntityCable();
    if (g_world) {
        cable->AddToWorld(g_world);
    }
    return cable;
}

void CEntityCable::SetCurve(int32_t curveId) {
    CurvePtr curve;
    if (curveId != -1) {
        curve = GetCurvesManager().GetCurve3D(curveId);
    }
    m_curve = curve.Get() ? curve : CurvePtr(new CCurve3D(-1));
}

void CEntityCable::Create() {
    using namespace EntityCableLocal;
    m_points.Clear();
    m_boundsValid = false;
    CCurve3D* curve = m_curve.Get();
    // A cable never given a curve has nothing to follow.
    if (!curve) {
        return;
    }
    float length = 0.0f;
    if (curve->nodes.Count() > 1) {
        ResampleIfChanged(*curve);
        length = curve->length > 0.0f ? curve->length : 0.0f;
    }
    Vec3 previous{0.0f, 0.0f, 0.0f};
    curve->Evaluate(previous, 0.0f, kUnitScale);
    m_points.Add(SPoint{previous, kNoDirection, kNoDirection});
    if (length > 0.0f) {
        const float step = m_segmentLength / (10.0f * length);
        float distance = 0.0f;
        Vec3 direction = kNoDirection;
        for (float t = step; t <= 1.0f; t += step) {
            Vec3 q{0.0f, 0.0f, 0.0f};
            curve->Evaluate(q, t, kUnitScale);
            const Vec3 delta = Sub(q, previous);
            const float d = Length(delta);
            if (d > 0.0f) {
                direction = Vec3{delta.x / d, delta.y / d, delta.z / d};
            }
            distance += d;
            if (distance >= m_segmentLength) {
                m_points.Add(SPoint{q, direction, direction});
                distance = 0.0f;
            }
            previous = q;
        }
    }
    const uint32_t count = m_points.Count();
    if (count >= 2) {
        m_points[0].direction = m_points[1].direction;
        m_points[0].smoothedDirection = m_points[0].direction;
    }
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const Vec3& a = m_points[i - 1].direction;
        const Vec3& b = m_points[i].direction;
        const Vec3& c = m_points[i + 1].direction;
        m_points[i].smoothedDirection =
            Vec3{0.5f * b.x + 0.25f * (a.x + c.x), 0.5f * b.y + 0.25f * (a.y + c.y), 0.5f * b.z + 0.25f * (a.z + c.z)};
    }
}

void CEntityCable::LateUpdate() {
    using namespace EntityCableLocal;
    const Vec3 position = GetWorldPosition();
    const Vec4 rotation = GetWorldOrientation();
    // Compared bit for bit: the same points at the same placement make the same box.
    if (m_boundsValid && m_boundsPointCount == m_points.Count() &&
        std::memcmp(&m_boundsPosition, &position, sizeof(position)) == 0 &&
        std::memcmp(&m_boundsRotation, &rotation, sizeof(rotation)) == 0) {
        return;
    }
    m_boundsPosition = position;
    m_boundsRotation = rotation;
    m_boundsPointCount = m_points.Count();
    m_boundsValid = true;
    m_bounds = SEntityBox{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (const SPoint& point : m_points) {
        const Vec3 r = Rotate(rotation, point.position);
        const Vec3 p{r.x + position.x, r.y + position.y, r.z + position.z};
        m_bounds.min =
            Vec3{std::fmin(m_bounds.min.x, p.x), std::fmin(m_bounds.min.y, p.y), std::fmin(m_bounds.min.z, p.z)};
        m_bounds.max =
            Vec3{std::fmax(m_bounds.max.x, p.x), std::fmax(m_bounds.max.y, p.y), std::fmax(m_bounds.max.z, p.z)};
    }
    if (g_world && m_transformId != TRANSFORM_INVALID_ID) {
        g_world->m_hierarchy.SetDirty(m_transformId);
    }
}
