// The value classes: constructors, release hooks, orientation math, serialisation and the contact heap.
#include "script/bind/ScriptValueClasses.h"

#include <cmath>
#include <new>
#include <utility>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptNativeTypes.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptMemory.h"

namespace ScriptValueClassesLocal {

// Gives scripts their vector, quaternion and force records, and turns directions and matrices into
// scalar-first quaternions. A constructor checks the argument count, builds the value locally,
// copies it into a block of the script small-block pool and binds that to the instance, whose
// release hook returns the block to the same pool. The orientation functions build three axes and
// pass them through FromRows to QuaternionFromMatrix. Contacts form a binary heap with the nearest
// in front, so MakeContactHeap has to run before PopNearestContact.
constexpr float kRadToDeg = 57.29578f;
constexpr float kTiny = 1e-7f;

using ScriptBind::ArgCount;
using ScriptBind::ArgFloat;
using ScriptBind::ArgInt;

// Records of the script small-block pool.
template <class T>
int32_t ReleasePooledRecord(void* record, int32_t /*size*/) {
    if (record) {
        static_cast<T*>(record)->~T();
        // The pool is told the block's size, so T must be the type the record was made with.
        // ReleaseNativeObject cannot stand in for this hook, as it frees through g_memoryManager.
        ScriptMemFree(record, sizeof(T));
    }
    return 1;
}
template <class T>
T* NewPooledRecord() {
    void* block = ScriptMemTryAlloc(sizeof(T));
    return block ? new (block) T() : nullptr;
}

// Binds the record to the instance in slot 1; without a record the instance stays without one.
template <class T>
int32_t BindPooled(HSCRIPTVM v, T* record, ScriptBind::EScriptClass cls) {
    if (!record) return 1;
    return ScriptBind::BindNativeInstance(v, record, ScriptBind::ScriptTypeTag(cls), &ReleasePooledRecord<T>);
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec3 Negate(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
// Divided by its length when that exceeds 1e-7, else `fallback`.
Vec3 Normalised(const Vec3& a, const Vec3& fallback) {
    const float len = Length(a);
    if (len > kTiny) return {a.x / len, a.y / len, a.z / len};
    return fallback;
}
// Tests each component, not the length: (1e-7, 1e-7, 1e-7) counts as tiny although its length is
// about 1.7e-7.
bool AllTiny(const Vec3& a) { return std::fabs(a.x) <= kTiny && std::fabs(a.y) <= kTiny && std::fabs(a.z) <= kTiny; }

// The axis a direction is crossed with: the one it is least aligned with.
Vec3 ReferenceAxis(const Vec3& d) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // X is taken only when strictly smallest; otherwise the smaller of y and z decides, a tie
    // going to Z. So (0, 0, 1) gives Y and (1, 0, 0) gives Z, and the cross product with a
    // non-zero direction does not vanish.
    if (ay > ax && az > ax) return {1.0f, 0.0f, 0.0f};
    if (az <= ay) return {0.0f, 0.0f, 1.0f};
    return {0.0f, 1.0f, 0.0f};
}

Vec4 FromRows(const Vec3& r0, const Vec3& r1, const Vec3& r2) {
    const float m[3][3] = {{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}};
    return ScriptBind::QuaternionFromMatrix(m);
}

// The CPPVec record of an instance argument; null (nothing to touch) for anything else.
Vec3* VectorOf(const ScriptObject& value) {
    if (value.m_Type != SCTYPE_INSTANCE || !g_pScriptVM) return nullptr;
    HSCRIPTVM v = g_pScriptVM;
    // FindNativeObject reads stack slots, so the value is pushed for the lookup and popped on
    // either outcome. The record still belongs to the instance, which the caller's ScriptObject
    // keeps alive.
    v->Push(value);
    void* record = nullptr;
    const SCObject savedError = v->m_LastError;
    if (!ScriptBind::FindNativeObject(v, -1, ScriptBind::ScriptTypeTag(ScriptBind::EScriptClass::CPPVec), record))
        record = nullptr;
    // Not a vector is an answer here, not an error of the call.
    v->m_LastError = savedError;
    v->Pop();
    return static_cast<Vec3*>(record);
}

}  // namespace ScriptValueClassesLocal

// --- CForceInfo ---

void CForceInfo::MultiplyForce(float factor) {
    force.x *= factor;
    force.y *= factor;
    force.z *= factor;
}

// Resolved on each call because the record stores a handle word, not an address: an entity deleted
// meanwhile gives null instead of a dangling pointer.
CEntity* CForceInfo::GetEntity() const { return static_cast<CEntity*>(ScriptHandles::Resolve(entity)); }

// Turns an entity into its handle word. While this is null, ForceHitEntity stores 0 for any
// entity, so it must be set before hits are recorded.
uintptr_t (*CForceInfo::s_entityHandle)(CEntity*) = nullptr;

void CForceInfo::ForceHitEntity(CEntity* hit) { entity = hit && s_entityHandle ? s_entityHandle(hit) : 0; }

float CForceInfo::GetForceValue() const { return ScriptValueClassesLocal::Length(force); }

// --- Contact heap ---

namespace ScriptBindRecords {

// Squared distance orders contacts like the distance itself, without a square root. The fourth
// components count too, so they should match when only position matters.
float ContactDistanceSquared(const CPhysicsContactInfo& contact, const Vec4& reference) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float d = contact.hitPos[i] - reference[i];
        sum += d * d;
    }
    return sum;
}

}  // namespace ScriptBindRecords

namespace ScriptValueClassesLocal {

using ScriptBindRecords::ContactDistanceSquared;
using ScriptBindRecords::CPhysicsContactInfo;

// Restores the heap below `at`, provided both subtrees under it are heaps already. The children of
// 1 are 3 and 4; the nearer one moves up until neither is strictly nearer than the sifted contact.
void SiftDown(CPhysicsContactInfo* first, size_t count, size_t at, const Vec4& reference) {
    for (;;) {
        const size_t left = 2 * at + 1;
        if (left >= count) return;
        size_t nearer = left;
        const size_t right = left + 1;
        if (right < count &&
            ContactDistanceSquared(first[right], reference) < ContactDistanceSquared(first[left], reference))
            nearer = right;
        if (!(ContactDistanceSquared(first[nearer], reference) < ContactDistanceSquared(first[at], reference))) return;
        const CPhysicsContactInfo held = first[at];
        first[at] = first[nearer];
        first[nearer] = held;
        at = nearer;
    }
}

}  // namespace ScriptValueClassesLocal

namespace ScriptBindRecords {

void MakeContactHeap(CPhysicsContactInfo* first, CPhysicsContactInfo* last, const Vec4& reference) {
    const size_t count = size_t(last - first);
    // Starts at the last contact that has a child and ends at the root: 5 contacts sift 1, then 0.
    // Testing before the decrement lets the unsigned index stop at 0.
    for (size_t i = count / 2; i-- > 0;) ScriptValueClassesLocal::SiftDown(first, count, i, reference);
}

void PopNearestContact(CPhysicsContactInfo* first, CPhysicsContactInfo* last, const Vec4& reference) {
    const size_t count = size_t(last - first);
    if (count < 2) return;
    // The nearest contact moves to last - 1 and the rest become a heap again, so the caller
    // shortens its range by one before the next pop. Squared distances 1, 4, 9 become 4, 9 and
    // then 1.
    const CPhysicsContactInfo held = first[0];
    first[0] = first[count - 1];
    first[count - 1] = held;
    ScriptValueClassesLocal::SiftDown(first, count - 1, 0, reference);
}

}  // namespace ScriptBindRecords

namespace ScriptBind {

float ArgFloat(HSCRIPTVM v, int32_t slot) {
    const SCObject& o = v->StackGet(slot);
    // A value that is not a number reads as 0 instead of failing the constructor.
    return o.IsNumeric() ? SCToFloat(o) : 0.0f;
}
int32_t ArgInt(HSCRIPTVM v, int32_t slot) {
    const SCObject& o = v->StackGet(slot);
    return o.IsNumeric() ? SCToInteger(o) : 0;
}
// Slot 1 holds the instance and is not counted: base 10 and top 14 give 3 arguments, in slots 2 to
// 4.
int32_t ArgCount(HSCRIPTVM v) { return v->m_nTop - v->m_nStackBase - 1; }

// --- Constructors ---

int32_t CPPVecConstructor(HSCRIPTVM v) {
    using namespace ScriptValueClassesLocal;
    Vec3 value{0.0f, 0.0f, 0.0f};
    switch (ArgCount(v)) {
        case 0:
            break;
        case 1:
            value = ScriptObject(v->StackGet(2)).GetVec3();
            break;
        case 3:
            value = {ArgFloat(v, 2), ArgFloat(v, 3), ArgFloat(v, 4)};
            break;
        default:
            // Raised before a record is allocated, so there is nothing to release.
            return sc_throwerror(v, "Invalid Vector Constructor arguments");
    }
    Vec3* record = NewPooledRecord<Vec3>();
    if (record) *record = value;
    return BindPooled(v, record, EScriptClass::CPPVec);
}

int32_t CPPQuatConstructor(HSCRIPTVM v) {
    using namespace ScriptValueClassesLocal;
    // The default is the identity rotation, with W = 1 in front.
    Vec4 value{1.0f, 0.0f, 0.0f, 0.0f};
    switch (ArgCount(v)) {
        case 0:
            break;
        case 1:
            value = ScriptObject(v->StackGet(2)).GetQuat();
            break;
        case 4:
            value = {ArgFloat(v, 2), ArgFloat(v, 3), ArgFloat(v, 4), ArgFloat(v, 5)};
            break;
        default:
            return sc_throwerror(v, "Invalid Quaternion Constructor arguments");
    }
    Vec4* record = NewPooledRecord<Vec4>();
    if (record) *record = value;
    return BindPooled(v, record, EScriptClass::CPPQuat);
}

int32_t CForceInfoConstructor(HSCRIPTVM v) {
    using namespace ScriptValueClassesLocal;
    const int32_t n = ArgCount(v);
    // Accepts no arguments, type and force (4), or these plus the hit position (7) and up to four
    // trailing values. Counts of 5 and 6 would split the position. The tests below are cumulative:
    // 9 arguments fill everything up to boneHit and leave childIndex and explosionRadius at their
    // defaults.
    if (n != 0 && n != 4 && (n < 7 || n > 11)) return sc_throwerror(v, "Invalid CForceInfo Constructor arguments");
    CForceInfo value;
    if (n >= 4) {
        value.m_type = ArgInt(v, 2);
        value.force = {ArgFloat(v, 3), ArgFloat(v, 4), ArgFloat(v, 5)};
    }
    if (n >= 7) value.hitPos = {ArgFloat(v, 6), ArgFloat(v, 7), ArgFloat(v, 8)};
    if (n >= 8) {
        // Only an entity is taken as the hit entity: any other instance would be read as one later.
        const SCObject savedError = v->m_LastError;
        auto* hit = static_cast<CEntity*>(GetInstanceArg(v, 9, ScriptTypeTag(EScriptClass::CEntity)));
        // The entity lookup may set the last error; restoring it keeps an argument that is no
        // entity from showing up as an error of this call.
        v->m_LastError = savedError;
        value.ForceHitEntity(hit);
    }
    if (n >= 9) value.boneHit = ArgInt(v, 10);
    if (n >= 10) value.childIndex = ArgInt(v, 11);
    if (n >= 11) value.explosionRadius = ArgFloat(v, 12);
    CForceInfo* record = NewPooledRecord<CForceInfo>();
    if (record) *record = value;
    return BindPooled(v, record, EScriptClass::CForceInfo);
}

// --- CPPVec statics ---

Vec3 CPPVecGetRotationTo(float x, float y, float z) {
    using namespace ScriptValueClassesLocal;
    const float r = std::sqrt(x * x + y * y);
    float c = x / r;
    // With x and y both 0 the division is 0 / 0; taking 1 makes the first angle 90 for a vertical
    // direction.
    if (std::isnan(c)) c = 1.0f;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    float a = std::acos(c);
    // acos covers only half a turn, so the sign of y picks the side. (1, 0, 0) gives 90, (0, 1, 0)
    // gives 0 and (0, -1, 0) gives 180; the angle is not wrapped and reaches 270 for (-1, 0, 0).
    if (y > 0.0f) a = -a;
    return {a * kRadToDeg + 90.0f, -std::atan2(z, r) * kRadToDeg, 0.0f};
}

ScriptObject CPPVecSerialize(ScriptObject vector) {
    const Vec3* record = ScriptValueClassesLocal::VectorOf(vector);
    if (!record) return ScriptObject();
    ScriptObject array = ScriptVM::CreateArray(3);
    array.SetValueAt(0, record->x);
    array.SetValueAt(1, record->y);
    array.SetValueAt(2, record->z);
    return array;
}

void CPPVecDeserialize(ScriptObject vector, ScriptObject data) {
    Vec3* record = ScriptValueClassesLocal::VectorOf(vector);
    // A stream that holds the class name alone leaves the vector as its constructor made it.
    if (!record || data.m_Type != SCTYPE_ARRAY) return;
    const int32_t n = data.Len();
    // Missing elements become 0 rather than keeping the old component: an array holding only 5
    // gives (5, 0, 0).
    record->x = n > 0 ? data.GetFloatAt(0) : 0.0f;
    record->y = n > 1 ? data.GetFloatAt(1) : 0.0f;
    record->z = n > 2 ? data.GetFloatAt(2) : 0.0f;
}

// --- CPPQuat statics ---

Vec4 QuaternionFromMatrix(const float m[3][3]) {
    Vec4 q{1.0f, 0.0f, 0.0f, 0.0f};  // W, X, Y, Z
    const float t = m[0][0] + m[1][1] + m[2][2];
    // For a rotation matrix t + 1 is 4 * W * W, so s is twice W. A quarter turn about Z, with rows
    // (0, -1, 0), (1, 0, 0), (0, 0, 1), has t = 1 and gives W = Z = 0.7071.
    if (t > 0.0f) {
        const float s = std::sqrt(t + 1.0f);
        const float f = 0.5f / s;
        q[0] = s / 2.0f;
        q[1] = (m[2][1] - m[1][2]) * f;
        q[2] = (m[0][2] - m[2][0]) * f;
        q[3] = (m[1][0] - m[0][1]) * f;
        return q;
    }
    int i = 0;
    // W is too small to divide by here, so the largest diagonal element picks the component to
    // solve first. A half turn about Z, diagonal (-1, -1, 1), picks i = 2: s = 2, Z = 1 and W = 0.
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    // The cyclic order keeps the signs right: i = 2 gives j = 0 and k = 1, so W uses m[1][0] -
    // m[0][1], as Z does above.
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float f = 0.5f / s;
    q[1 + i] = s / 2.0f;
    q[0] = (m[k][j] - m[j][k]) * f;
    q[1 + j] = (m[i][j] + m[j][i]) * f;
    q[1 + k] = (m[i][k] + m[k][i]) * f;
    return q;
}

Vec4 CPPQuatVectorToZOrientation(float x, float y, float /*z*/) {
    using namespace ScriptValueClassesLocal;
    // Only the heading in the XY plane counts. (0, 1) gives the identity, (1, 0) gives (0.7071, 0,
    // 0, 0.7071), and a direction without horizontal extent falls back to the identity as well.
    const Vec3 s = Normalised({y, -x, 0.0f}, {1.0f, 0.0f, 0.0f});
    const Vec3 u{-s.y, s.x, 0.0f};
    return FromRows(s, u, {0.0f, 0.0f, 1.0f});
}

Vec4 CPPQuatVectorToOrientation(float x, float y, float z) {
    using namespace ScriptValueClassesLocal;
    Vec3 d{x, y, z};
    if (AllTiny(d)) d = {0.0f, 0.0f, 1.0f};
    const Vec3 s = Normalised(Cross(d, ReferenceAxis(d)), {1.0f, 0.0f, 0.0f});
    const Vec3 u = Cross(d, s);
    // Negating s makes the rows right-handed, as QuaternionFromMatrix needs. d is not scaled, so
    // the input should be a unit vector. A zero direction counts as (0, 0, 1) and gives (0.7071,
    // -0.7071, 0, 0).
    return FromRows(Negate(s), d, u);
}

Vec4 CPPQuatQuaternionFromNormal(float x, float y, float z) {
    using namespace ScriptValueClassesLocal;
    Vec3 f{-x, -y, -z};
    if (AllTiny(f)) f = {0.0f, 0.0f, -1.0f};
    const Vec3 w = Cross(f, ReferenceAxis(f));
    const Vec3 zz = Normalised(Negate(f), Negate(f));
    const Vec3 wz = Cross(w, zz);
    const Vec3 xx = Normalised(wz, wz);
    const Vec3 yy = Cross(zz, xx);
    // The axes go in as columns here, unlike in the two functions above.
    Vec4 q = FromRows({xx.x, yy.x, zz.x}, {xx.y, yy.y, zz.y}, {xx.z, yy.z, zz.z});
    // Flipping W alone gives the inverse rotation of a unit quaternion. The normal (0, 0, 1) ends
    // as (-0.7071, 0, 0, -0.7071).
    q[0] = -q[0];
    return q;
}

// --- CForceInfo statics ---

ScriptObject CForceInfoSerialize(ScriptObject) { return ScriptObject(); }
// CForceInfoSerialize returns null, so there is nothing to read back and the record keeps its
// values.
void CForceInfoDeserialize(ScriptObject, ScriptObject) {}

}  // namespace ScriptBind
