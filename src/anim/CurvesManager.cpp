// The curves manager: ids, the text cache, evaluation by id and the tangent frame of a 3D curve.
#include "anim/CurvesManager.h"

#include <cmath>

namespace CurvesManagerLocal {

constexpr float kTangentDelta = 0.01f;
// Vectors no longer than this are treated as having no direction.
constexpr float kAxisEpsilon = 1e-7f;

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector divided by its length, or (1, 0, 0) when it is too short to give a direction.
Vec3 NormalisedOrX(const Vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a length that is not a number also takes the
    // fallback.
    if (!(length > kAxisEpsilon)) {
        return Vec3{1.0f, 0.0f, 0.0f};
    }
    return Vec3{v.x / length, v.y / length, v.z / length};
}

// The rotation matrix with rows m[0..2] as a quaternion (w, x, y, z).
Vec4 MatrixToQuaternion(const float m[3][3]) {
    float q[4];  // x, y, z, w
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // With a positive trace, r is twice w, so the division is well conditioned. The identity has
    // trace 3: r is 2, k is 0.25, w becomes 1 and the rest 0.
    if (trace > 0.0f) {
        const float r = std::sqrt(trace + 1.0f);
        const float k = 0.5f / r;
        q[3] = r * 0.5f;
        q[0] = (m[2][1] - m[1][2]) * k;
        q[1] = (m[0][2] - m[2][0]) * k;
        q[2] = (m[1][0] - m[0][1]) * k;
    } else {
        // Otherwise the largest diagonal element picks the component to solve first, which keeps
        // the square root away from zero. For the half turn about z, with diagonal (-1, -1, 1), i
        // is 2, j is 0 and k is 1; r is sqrt(4) = 2, so z is 1 and the others are 0.
        static const int kNext[3] = {1, 2, 0};
        int i = m[0][0] < m[1][1] ? 1 : 0;
        if (m[2][2] > m[i][i]) {
            i = 2;
        }
        const int j = kNext[i];
        const int k = kNext[j];
        const float r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
        const float f = 0.5f / r;
        q[i] = r * 0.5f;
        q[3] = (m[k][j] - m[j][k]) * f;
        q[j] = (m[i][j] + m[j][i]) * f;
        q[k] = (m[k][i] + m[i][k]) * f;
    }
    // From here on out.x holds the scalar part. The length is then corrected, because the axes
    // passed in may not be exactly perpendicular unit vectors; an all-zero result becomes the
    // identity.
    Vec4 out{q[3], q[0], q[1], q[2]};
    const float n2 = out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w;
    if (n2 == 1.0f) {
        return out;
    }
    if (n2 == 0.0f) {
        return Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    const float n = std::sqrt(n2);
    return Vec4{out.x / n, out.y / n, out.z / n, out.w / n};
}

const Vec2 kUnit2{1.0f, 1.0f};
const Vec3 kUnit3{1.0f, 1.0f, 1.0f};
const Vec4 kUnit4{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace CurvesManagerLocal

CCurvesManager& GetCurvesManager() {
    // Constructed on the first call, so code that runs during static initialisation also gets a
    // finished manager.
    static CCurvesManager manager;
    return manager;
}

Vec4 GetCurveTangentOrientation(CCurve3D& curve, float t, const Vec3& up) {
    using namespace CurvesManagerLocal;
    Vec3 before;
    Vec3 after;
    // The direction is the difference of two samples around t. Its length is dropped by the
    // normalisation, so the spacing of the curve's nodes does not affect the result.
    curve.Evaluate(before, t - kTangentDelta, kUnit3);
    curve.Evaluate(after, t + kTangentDelta, kUnit3);
    const Vec3 forward = NormalisedOrX(Vec3{after.x - before.x, after.y - before.y, after.z - before.z});
    const Vec3 side = NormalisedOrX(Cross(forward, up));
    const Vec3 upAxis = NormalisedOrX(Cross(side, forward));
    // The rows are side, forward and up, so forward is the frame's y axis. A curve running along
    // +y with up (0, 0, 1) gives side (1, 0, 0) and up (0, 0, 1), hence the identity matrix and
    // the quaternion (1, 0, 0, 0).
    const float m[3][3] = {{side.x, side.y, side.z}, {forward.x, forward.y, forward.z}, {upAxis.x, upAxis.y, upAxis.z}};
    return MatrixToQuaternion(m);
}

// The typed lookup behind the operations by id. The cast turns a curve of another kind into null,
// so callers handle it like an unknown id. The pointer does not own the curve: it is good while
// the registry or some Ptr still holds it.
template <typename C>
C* CCurvesManager::Find(int32_t id) const {
    const CurvePtr* curve = m_ids.FindValue(id);
    return curve ? dynamic_cast<C*>(curve->Get()) : nullptr;
}

CCurvesManager::CurvePtr CCurvesManager::GetCurve(int32_t id) const {
    const CurvePtr* curve = m_ids.FindValue(id);
    return curve ? *curve : CurvePtr();
}

Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe> CCurvesManager::GetCurve3D(int32_t id) const {
    return Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe>(Find<CCurve3D>(id));
}

Vec2 CCurvesManager::Evaluate2D(int32_t id, float t) const {
    Vec2 out{0.0f, 0.0f};
    if (CCurve2D* curve = Find<CCurve2D>(id)) {
        curve->Evaluate(out, t, CurvesManagerLocal::kUnit2);
    }
    return out;
}

Vec3 CCurvesManager::Evaluate3D(int32_t id, float t) const {
    Vec3 out{0.0f, 0.0f, 0.0f};
    if (CCurve3D* curve = Find<CCurve3D>(id)) {
        curve->Evaluate(out, t, CurvesManagerLocal::kUnit3);
    }
    return out;
}

Vec4 CCurvesManager::EvaluateQuaternion(int32_t id, float t) const {
    CCurveQuaternion* curve = Find<CCurveQuaternion>(id);
    if (!curve) {
        return Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    Vec4 stored;
    curve->Evaluate(stored, t, CurvesManagerLocal::kUnit4);
    // Moves the scalar from last to first: the stored (0, 0, 0, 1) is returned as (1, 0, 0, 0).
    return Vec4{stored.w, stored.x, stored.y, stored.z};
}

// Callers with equal texts receive the same object, so a change made through one of them shows for
// all the others.
Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe> CCurvesManager::LoadCurve2D(const String& text) {
    using Result = Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe>;
    if (text.IsEmpty()) {
        return Result();
    }
    if (const CurvePtr* cached = m_texts.FindValue(text)) {
        // The cache is keyed by the text alone, and LoadCurveColor uses the same map. A text
        // cached there as a colour curve fails this cast and gives null without being parsed
        // again.
        return Result(dynamic_cast<CCurve2D*>(cached->Get()));
    }
    Result curve(new CCurve2D(false));
    if (!curve || !curve->LoadFromString(text)) {
        // A text that fails is not remembered, so asking for it again parses it again.
        return Result();
    }
    m_texts.Set(text, CurvePtr(curve.Get()));
    return curve;
}

Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> CCurvesManager::LoadCurveColor(const String& text) {
    using Result = Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe>;
    if (text.IsEmpty()) {
        return Result();
    }
    if (const CurvePtr* cached = m_texts.FindValue(text)) {
        return Result(dynamic_cast<CCurveColor*>(cached->Get()));
    }
    Result curve(new CCurveColor());
    if (!curve || !curve->LoadFromString(text)) {
        return Result();
    }
    m_texts.Set(text, CurvePtr(curve.Get()));
    return curve;
}

// Null is refused before the counter moves, so a failed creation uses up no id.
int32_t CCurvesManager::Register(const CurvePtr& curve) {
    if (!curve) {
        return -1;
    }
    const int32_t id = m_nextId++;
    m_ids.Set(id, curve);
    return id;
}

// Creating from the same text twice gives two ids, say 0 and 1, for one shared curve; deleting id
// 0 leaves id 1 working.
int32_t CCurvesManager::CreateCurve2D(const String& text) {
    Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe> curve = LoadCurve2D(text);
    return Register(CurvePtr(curve.Get()));
}

int32_t CCurvesManager::CreateCurveColor(const String& text) {
    Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> curve = LoadCurveColor(text);
    return Register(CurvePtr(curve.Get()));
}

int32_t CCurvesManager::CreateCurve3D(int32_t sampleCount) { return Register(CurvePtr(new CCurve3D(sampleCount))); }

int32_t CCurvesManager::CreateCurveQuaternion(int32_t sampleCount) {
    return Register(CurvePtr(new CCurveQuaternion(sampleCount)));
}

// Drops just the id. A curve built from a text stays in the text cache until ClearAllCurves, and
// the next request for that text finds it there.
void CCurvesManager::DeleteCurve(int32_t id) { m_ids.Remove(id); }

void CCurvesManager::ClearAllCurves() {
    // m_nextId is deliberately not reset here: an id that a script kept from before the clearing
    // must not reach a curve created later.
    m_ids.Clear();
    m_texts.Clear();
}

void CCurvesManager::AddNode3D(int32_t id, float x, float y, float z, float time) {
    // An unknown id, or one of another kind, is ignored silently, as in the other editing
    // functions below.
    if (CCurve3D* curve = Find<CCurve3D>(id)) {
        curve->AddNode(Vec3{x, y, z}, time);
    }
}

void CCurvesManager::MakeCurve3DSmooth(int32_t id, float tension, bool closed) {
    if (CCurve3D* curve = Find<CCurve3D>(id)) {
        curve->MakeSmooth(tension, closed);
    }
}

Vec4 CCurvesManager::GetTangentOrientation(int32_t id, float t, float upX, float upY, float upZ) const {
    CCurve3D* curve = Find<CCurve3D>(id);
    if (!curve) {
        return Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    return GetCurveTangentOrientation(*curve, t, Vec3{upX, upY, upZ});
}

void CCurvesManager::AddNodeQuaternion(int32_t id, float w, float x, float y, float z) {
    if (CCurveQuaternion* curve = Find<CCurveQuaternion>(id)) {
        // The inverse of the reordering in EvaluateQuaternion; the two must change together.
        curve->AddNode(Vec4{x, y, z, w});
    }
}

void CCurvesManager::AddNodeQuaternionWithLengthPosition(int32_t id, float w, float x, float y, float z,
                                                         float position) {
    if (CCurveQuaternion* curve = Find<CCurveQuaternion>(id)) {
        curve->AddNode(Vec4{x, y, z, w}, position);
    }
}
