// The entity base: registration, transforms, the list membership protocol and the renderables' octree entry.
#include "world/entities/Entity.h"

#include <cmath>

#include "world/World.h"

namespace EntityLocal {

// A vector shorter than 1e-7 becomes the X axis, which keeps the division from producing
// infinities or NaNs when a matrix has a collapsed axis.
Vec3 Normalised(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length < 1e-7f) {
        return Vec3{1.0f, 0.0f, 0.0f};
    }
    return Vec3{v.x / length, v.y / length, v.z / length};
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Null means there is no world or the entity holds no transform. The getters below turn that into
// a zero position or the identity rotation, so they can be called on an entity outside the world.
const CTransformHierarchy::CRecord* RecordOf(const CEntity& entity) {
    if (!g_world || entity.m_transformId == TRANSFORM_INVALID_ID) {
        return nullptr;
    }
    return &g_world->m_hierarchy.GetRecord(entity.m_transformId);
}

}  // namespace EntityLocal

// Normalising the rows strips scale. The third row is rebuilt from the first two rather than read
// from m[8..10], so a mirrored matrix still gives a proper rotation. Example: rows (0,-1,0) and
// (1,0,0) give a third row (0,0,1) and trace 1, so s = 2.83, w = 0.707 and z = (1 + 1) / 2.83 =
// 0.707, a quarter turn about Z.
Vec4 QuaternionFromWorldMatrix(const float m[16]) {
    using namespace EntityLocal;
    const Vec3 r0 = Normalised(Vec3{m[0], m[1], m[2]});
    const Vec3 r1 = Normalised(Vec3{m[4], m[5], m[6]});
    const Vec3 r2 = Normalised(Cross(r0, r1));
    // The rows are the rotated axes: element [i][j] of the rotation matrix R with p' = p x R.
    const float a[3][3] = {{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}};
    // The hierarchy builds row 0 = (1 - 2(y^2 + z^2), 2(xy - wz), 2(xz + wy)); the inverse of that mapping.
    float w, x, y, z;
    const float trace = a[0][0] + a[1][1] + a[2][2];
    // For a rotation matrix the trace is 4w^2 - 1, so this branch means |w| > 0.5. Otherwise the
    // largest diagonal element picks the largest of x, y and z. Either way s is four times the
    // chosen component and at least 2, so the divisions stay well conditioned. Example: a half
    // turn about X has the diagonal (1,-1,-1) and trace -1; the next branch gets s = 4, x = 1, w =
    // 0.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (a[2][1] - a[1][2]) / s;
        y = (a[0][2] - a[2][0]) / s;
        z = (a[1][0] - a[0][1]) / s;
    } else if (a[0][0] > a[1][1] && a[0][0] > a[2][2]) {
        const float s = std::sqrt(1.0f + a[0][0] - a[1][1] - a[2][2]) * 2.0f;
        w = (a[2][1] - a[1][2]) / s;
        x = 0.25f * s;
        y = (a[0][1] + a[1][0]) / s;
        z = (a[0][2] + a[2][0]) / s;
    } else if (a[1][1] > a[2][2]) {
        const float s = std::sqrt(1.0f + a[1][1] - a[0][0] - a[2][2]) * 2.0f;
        w = (a[0][2] - a[2][0]) / s;
        x = (a[0][1] + a[1][0]) / s;
        y = 0.25f * s;
        z = (a[1][2] + a[2][1]) / s;
    } else {
        const float s = std::sqrt(1.0f + a[2][2] - a[0][0] - a[1][1]) * 2.0f;
        w = (a[1][0] - a[0][1]) / s;
        x = (a[0][2] + a[2][0]) / s;
        y = (a[1][2] + a[2][1]) / s;
        z = 0.25f * s;
    }
    // Outside the trace branch w can come out negative. The negated quaternion is the same
    // rotation, so compare results with that in mind.
    return Vec4{w, x, y, z};
}

// --- CEntity

CEntity::CEntity(uint16_t typeBits) : m_typeBits(typeBits) {
    // The derived part is not constructed yet, so a virtual call made on the entity from here
    // reaches only CEntity's version. The destructor has the same limit, because the derived part
    // is already gone.
    if (g_world) {
        g_world->AddEntity(this);
    }
}

CEntity::~CEntity() {
    if (g_world) {
        g_world->ForgetEntity(this);
    }
}

int32_t CEntity::GetBoneTransformId(int32_t) { return TRANSFORM_INVALID_ID; }

int32_t CEntity::GetAttachmentTransformId(const String&) { return TRANSFORM_INVALID_ID; }

void CEntity::GetWorldTransform(Vec3& position, Vec4& rotation) const {
    position = GetWorldPosition();
    rotation = GetWorldOrientation();
}

Vec3 CEntity::GetWorldPosition() const {
    const CTransformHierarchy::CRecord* record = EntityLocal::RecordOf(*this);
    // The translation is in the last row of the world matrix, elements 12 to 14.
    return record ? Vec3{record->world[12], record->world[13], record->world[14]} : Vec3{0.0f, 0.0f, 0.0f};
}

Vec4 CEntity::GetWorldOrientation() const {
    const CTransformHierarchy::CRecord* record = EntityLocal::RecordOf(*this);
    return record ? QuaternionFromWorldMatrix(record->world) : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
}

void CEntity::SetLocalTransform(const Vec3& position, const Vec4& rotation) {
    if (g_world && m_transformId != TRANSFORM_INVALID_ID) {
        g_world->m_hierarchy.SetLocalTransform(m_transformId, position, rotation);
    }
}

// The position is relative to the parent transform, so for a child it generally differs from what
// GetWorldPosition returns. The stored local rotation is passed back unchanged.
void CEntity::SetPosition(const Vec3& position) {
    if (g_world && m_transformId != TRANSFORM_INVALID_ID) {
        CTransformHierarchy& hierarchy = g_world->m_hierarchy;
        hierarchy.SetLocalTransform(m_transformId, position, hierarchy.GetRecord(m_transformId).localRotation);
    }
}

void CEntity::SetOrientation(const Vec4& rotation) {
    if (g_world && m_transformId != TRANSFORM_INVALID_ID) {
        CTransformHierarchy& hierarchy = g_world->m_hierarchy;
        hierarchy.SetLocalTransform(m_transformId, hierarchy.GetRecord(m_transformId).localPosition, rotation);
    }
}

void CEntity::GetLocalTransform(Vec3& position, Vec4& rotation) const {
    position = GetPosition();
    rotation = GetOrientation();
}

Vec3 CEntity::GetPosition() const {
    const CTransformHierarchy::CRecord* record = EntityLocal::RecordOf(*this);
    return record ? record->localPosition : Vec3{0.0f, 0.0f, 0.0f};
}

Vec4 CEntity::GetOrientation() const {
    const CTransformHierarchy::CRecord* record = EntityLocal::RecordOf(*this);
    return record ? record->localRotation : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
}

void CEntity::AddToWorld(CWorld* world) {
    // Joining twice would list the entity twice and leak its first transform id.
    if (world && !IsInWorld() && m_id != ENTITY_INVALID_ID) {
        world->AddToWorldLists(this);
    }
}

// Takes the whole subtree out, depth first: with children B and C, B and its descendants go, then
// C, then this entity. Does nothing without a transform, so a second call is harmless.
void CEntity::RemoveFromWorld(CWorld* world) {
    if (!world || m_transformId == TRANSFORM_INVALID_ID) {
        return;
    }
    CTransformHierarchy& hierarchy = world->m_hierarchy;
    // Children leave first; each call unlinks its child, so the next sibling is read before it.
    int32_t child = hierarchy.GetLinks(m_transformId).firstChild;
    while (child != TRANSFORM_INVALID_ID) {
        const int32_t next = hierarchy.GetLinks(child).nextSibling;
        if (CEntity* entity = static_cast<CEntity*>(hierarchy.GetEntity(child))) {
            entity->RemoveFromWorld(world);
        }
        child = next;
    }
    // Must come before UnregisterEntity, while the entity still has its transform id. In the
    // recursive calls above, this is the step that unlinks each child from its parent.
    hierarchy.SetParent(m_transformId, TRANSFORM_INVALID_ID);
    world->UnregisterEntity(this);
}

void CEntity::RemoveFromWorld() { RemoveFromWorld(g_world); }

// Call this again whenever something NeedsPreUpdate depends on changes. Current membership is not
// checked here, so the world's add and remove functions can be called for an entity already in the
// wanted state.
void CEntity::RefreshPreUpdateList() {
    if (!g_world) return;
    if (NeedsPreUpdate()) {
        g_world->AddToPreUpdateList(this);
    } else {
        g_world->RemoveFromPreUpdateList(this);
    }
}

void CEntity::RefreshPostUpdateList() {
    if (!g_world) return;
    if (NeedsPostUpdate()) {
        g_world->AddToPostUpdateList(this);
    } else {
        g_world->RemoveFromPostUpdateList(this);
    }
}

void CEntity::RefreshLateUpdateList() {
    if (!g_world) return;
    if (NeedsLateUpdate()) {
        g_world->AddToLateUpdateList(this);
    } else {
        g_world->RemoveFromLateUpdateList(this);
    }
}

void CEntity::SubmitRenderPart(int32_t, uint16_t, uint32_t, const SEntityBox&) {}

int32_t CEntity::SubmitPartForLight(uint16_t, uint32_t) { return 0; }

void CEntity::StartDissolving(float, float) {}

void CEntity::SetAgent(int32_t) {}

void CEntity::SetVisible(bool) {}

// The fallback box is a unit cube around the centre of mass: a centre of (2, 0, 5) gives (1.5,
// -0.5, 4.5) to (2.5, 0.5, 5.5).
SEntityBox CEntity::GetBounds() const {
    const Vec3 c = GetCenterOfMass();
    return SEntityBox{Vec3{c.x - 0.5f, c.y - 0.5f, c.z - 0.5f}, Vec3{c.x + 0.5f, c.y + 0.5f, c.z + 0.5f}};
}

// --- CEntityRenderable

void CEntityRenderable::AddToWorld(CWorld* world) {
    // The base method ignores a repeated join silently, so without this check the code below would
    // add a second octree entry and lose the handle of the first.
    if (!world || IsInWorld()) {
        return;
    }
    CEntity::AddToWorld(world);
    // IsInWorld is asked again because the base refuses an entity with an invalid id. A hidden
    // entity joins without an octree entry; SetVisible adds it later.
    if (m_visible && IsInWorld()) {
        m_octreeEntry = world->m_visibility.AddRenderable(this, 0, m_alwaysVisible != 0, GetBounds());
    }
}

void CEntityRenderable::RemoveFromWorld(CWorld* world) {
    if (!world || m_transformId == TRANSFORM_INVALID_ID) {
        return;
    }
    // m_visible keeps its value, so a later AddToWorld creates the entry again.
    if (m_visible && m_octreeEntry != OCTREE_ENTRY_NONE) {
        world->m_visibility.RemoveRenderable(m_octreeEntry);
        m_octreeEntry = OCTREE_ENTRY_NONE;
    }
    CEntity::RemoveFromWorld(world);
}

// The transform setters in CEntity do not call this, so moving a renderable through them alone
// leaves its old box in the octree.
void CEntityRenderable::UpdateBounds() {
    if (g_world && m_visible && m_octreeEntry != OCTREE_ENTRY_NONE) {
        g_world->m_visibility.UpdateRenderable(m_octreeEntry, GetBounds());
    }
}

// Keeps the rule that an entity in the world has an octree entry only while visible. Outside the
// world just the flag changes, and AddToWorld acts on it.
void CEntityRenderable::SetVisible(bool visible) {
    if (visible == (m_visible != 0)) {
        return;
    }
    if (g_world && m_transformId != TRANSFORM_INVALID_ID) {
        if (visible) {
            m_octreeEntry = g_world->m_visibility.AddRenderable(this, 0, m_alwaysVisible != 0, GetBounds());
        } else if (m_octreeEntry != OCTREE_ENTRY_NONE) {
            g_world->m_visibility.RemoveRenderable(m_octreeEntry);
            m_octreeEntry = OCTREE_ENTRY_NONE;
        }
    }
    m_visible = visible ? 1 : 0;
}
