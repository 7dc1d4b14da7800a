// The static mesh entity: geometry, chunk groups and parts, transforms with a body, dissolving, draw records.
#include "world/entities/EntityStaticMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsSystem.h"
#include "platform/physkit/PhysKitBody.h"
#include "render/GeometryRes.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/PrimitiveDrawing.h"
#include "resources/MaterialRes.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/physics/PhysicsSystemController.h"

namespace EntityStaticMeshLocal {

// Engine quaternions keep the scalar first: in a Vec4, x is w and y, z, w are the vector part, the
// way GetLocalBounds unpacks them. This fills the struct by position and FromPhysics reads it by
// field name, so the round trip depends on SPhysicsRotation declaring w, x, y, z in that order.
SPhysicsRotation ToPhysics(const Vec4& q) { return SPhysicsRotation{q.x, q.y, q.z, q.w}; }
Vec4 FromPhysics(const SPhysicsRotation& r) { return Vec4{r.w, r.x, r.y, r.z}; }

bool SameVec3(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// q and -q describe the same rotation, so a quaternion with all four signs flipped counts as
// equal. The comparison is exact, with no tolerance: the smallest numeric change counts as a new
// rotation and reaches the body.
bool SameRotation(const Vec4& a, const Vec4& b) {
    return (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) ||
           (a.x == -b.x && a.y == -b.y && a.z == -b.z && a.w == -b.w);
}

// Null means there is no world or the entity has no transform slot. The callers test for it and
// then skip the transform work or, in GetScaledWorldMatrix, fall back to the identity.
CTransformHierarchy* Hierarchy(const CEntity& entity) {
    return g_world && entity.GetTransformId() != TRANSFORM_INVALID_ID ? &g_world->m_hierarchy : nullptr;
}

// Says which half of the placement has changed. The users compare whole values rather than bits,
// so anything other than BOTH or POSITION is handled as rotation.
enum EPropagate : uint32_t { PROPAGATE_POSITION = 1, PROPAGATE_ROTATION = 2, PROPAGATE_BOTH = 3 };

// Gives the bodies of static meshes attached below the transform their world placement.
void Propagate(CTransformHierarchy& hierarchy, int32_t transformId, uint32_t what) {
    // Goes depth first: the siblings by the nextSibling chain, and below each mesh by recursion.
    for (int32_t child = hierarchy.GetLinks(transformId).firstChild; child != TRANSFORM_INVALID_ID;
         child = hierarchy.GetLinks(child).nextSibling) {
        CEntityStaticMesh* mesh = dynamic_cast<CEntityStaticMesh*>(hierarchy.GetEntity(child));
        // The continue also skips the recursion below, so an attached entity that is not a static
        // mesh ends the walk on its branch.
        if (!mesh) {
            continue;
        }
        if (mesh->physicsObject) {
            // The ancestor has just moved, so the child's world matrix must be brought up to date
            // before its world position and orientation are read.
            hierarchy.UpdateTransform(child);
            const Vec3 position = mesh->GetWorldPosition();
            const SPhysicsRotation rotation = ToPhysics(mesh->GetWorldOrientation());
            if (what == PROPAGATE_BOTH) {
                mesh->physicsObject->SetTransform(position, rotation);
            } else if (what == PROPAGATE_POSITION) {
                mesh->physicsObject->SetPosition(position);
            } else {
                mesh->physicsObject->SetRotation(rotation);
            }
        }
        // Outside the body test on purpose: a mesh without a body can still carry attached meshes
        // that have one.
        Propagate(hierarchy, child, what);
    }
}

// Brings the transform up to date, gives the body its world placement and moves attached bodies too.
void DriveBody(CEntityStaticMesh& mesh, uint32_t what) {
    CTransformHierarchy* hierarchy = Hierarchy(mesh);
    // A mesh needs both a body and a transform here. Without either, the function returns before
    // Propagate, so attached bodies are not moved from this call.
    if (!mesh.physicsObject || !hierarchy) {
        return;
    }
    // The setters change only the local values before they come here. The world values read next
    // would be the old ones without this update.
    hierarchy->UpdateTransform(mesh.GetTransformId());
    const Vec3 position = mesh.GetWorldPosition();
    const SPhysicsRotation rotation = ToPhysics(mesh.GetWorldOrientation());
    if (what == PROPAGATE_BOTH) {
        mesh.physicsObject->SetTransform(position, rotation);
    } else if (what == PROPAGATE_POSITION) {
        mesh.physicsObject->SetPosition(position);
    } else {
        mesh.physicsObject->SetRotation(rotation);
    }
    // Comes after the update of this transform, because the children take their world placement
    // from it.
    Propagate(*hierarchy, mesh.GetTransformId(), what);
}

// Takes null, and also an object that has no rigid body yet; both count as not in the world.
bool BodyInWorld(const CPhysicsObject* object) {
    const physkit::Body* body = object ? object->GetRigidBodyConst() : nullptr;
    return body && body->GetWorld();
}

// A draw of 32767 gives exactly 1.0, so the upper end is part of the range.
float Random01() { return float(CrtRand()) / 32767.0f; }

// Whether the body's physics system has an animation skeleton driving its pieces.
bool DrivenBySkeleton(const CPhysicsObjectDynamic& dynamic) {
    // The cast gives null both for a null system and for a system of another type, and either case
    // reads as not driven by a skeleton.
    const CPhysicsSystem* system = dynamic_cast<const CPhysicsSystem*>(dynamic.system);
    return system && system->controller && system->controller->skeleton;
}

// A missing texture becomes handle 0, the same value BuildRecord uses to clear its texture slots.
uint32_t TextureHandle(const CTextureRes* texture) { return texture ? uint32_t(texture->deviceHandle) : 0u; }

// Adds a block of one register to the frame and returns the value that BuildRecord later puts in a
// constant list to refer to it.
uint32_t PushBlock(RenderFrameState& frame, uint32_t registerIndex, const Vec4& value) {
    const RenderFloat4 v{{value.x, value.y, value.z, value.w}};
    return frame.AddConstantBlock(registerIndex, &v, 1);
}

// Together they map a fade amount t to t * 256/255 - 1/255. At t = 0 that is about -0.0039, just
// below zero, and at t = 1 it is 1, so the second component of fAlphaMultiplier covers slightly
// more than the range 0 to 1.
constexpr float kAlphaScale = 1.003921628f;   // 256 / 255
constexpr float kAlphaOffset = 0.003921569f;  // 1 / 255

}  // namespace EntityStaticMeshLocal

CEntityStaticMesh::CEntityStaticMesh() : CEntityMesh(ENTITY_STATIC_MESH) {
    // An entity that did not get an id from the base class still needs one: BuildRecord packs m_id
    // into the key of each main-view record.
    if (m_id == ENTITY_INVALID_ID) {
        m_id = NextStandInEntityId();
    }
}

CEntityStaticMesh::~CEntityStaticMesh() {
    if (physicsObject) {
        CPhysicsObjectDynamic* dynamic = physicsObject->AsDynamic();
        // A dynamic object with a system is not deleted here, as it belongs to that system; the
        // mesh just drops its pointer. Any other body is owned by the mesh and has to leave the
        // physics world before it is deleted.
        if (!dynamic || !dynamic->system) {
            if (g_world && EntityStaticMeshLocal::BodyInWorld(physicsObject)) {
                physicsObject->RemoveFromWorld(&g_world->m_physics);
            }
            delete physicsObject;
        }
        physicsObject = nullptr;
    }
    // Gives back the reference that SetGeometry obtained from the geometry manager.
    if (m_geometry) {
        m_geometry->Release();
        m_geometry = nullptr;
    }
}

const CGeometryBaseRes* CEntityStaticMesh::GetGeometry() const { return m_geometry; }

// Reaches the chunks that have a part at this moment. Chunks of hidden groups are not written, and
// a chunk with several parts is written once per part, which matters when the value is relative.
void CEntityStaticMesh::SetShaderParamVisibleChunks(const String& name, const Vec4& value, bool relative) {
    for (size_t i = 0; i < m_parts.size(); ++i) {
        SetChunkShaderParam(m_parts[i].chunk, name, value, relative);
    }
}

bool CEntityStaticMesh::SetGeometry(const String& name, const String& visibleGroup) {
    geometryName = name;
    chunkName = visibleGroup;
    // A second geometry replaces the first with its parts.
    while (!m_parts.empty()) {
        // RemovePart erases each part with this chunk, the last one included, so the list shrinks
        // on every pass and the loop ends. It also gives back the octree entries while the parts
        // still hold their indices.
        RemovePart(m_parts.back().chunk);
    }
    if (m_geometry) {
        m_geometry->Release();
        m_geometry = nullptr;
    }
    // These arrays are indexed by the chunks and groups of the old geometry, so they are emptied
    // before the new one is looked up. If the lookup fails, they stay empty and the mesh is left
    // without geometry but with the new names.
    m_chunkParams.clear();
    m_groupVisible.clear();
    m_dissolveList.clear();
    m_geometry = g_geometryManager.Get(name);
    if (!m_geometry) {
        return false;
    }
    // All groups start hidden, and the call at the end shows the requested one. The arrays must
    // have their size before that call, because SetChunkVisible writes m_groupVisible and AddPart
    // goes on to EnsureChunkParams.
    m_groupVisible.assign(m_geometry->meshParts.Count(), 0);
    m_dissolveList.assign(m_geometry->GetChunkCount(), 0);
    m_chunkParams.resize(m_geometry->GetChunkCount());
    m_paramStamp = GeometryStamp(m_geometry);
    SetChunkVisible(true, visibleGroup);
    return true;
}

void CEntityStaticMesh::SetChunkVisible(bool show, const String& group) {
    if (!m_geometry) {
        return;
    }
    // An asterisk selects all groups. Any other text is compared with the whole group name, and if
    // several groups share the name they all change.
    const bool all = group == String("*");
    for (uint32_t g = 0; g < m_geometry->meshParts.Count(); ++g) {
        const CMeshPartInfo& info = m_geometry->meshParts[g];
        if (!all && !(info.name == group)) {
            continue;
        }
        // The bit is stored even while the mesh is hidden, so it is the lasting record of what
        // should show; m_parts is derived from it.
        m_groupVisible[g] = show ? 1 : 0;
        if (!IsVisible()) {
            continue;  // the parts are rebuilt from the bits when the mesh shows again
        }
        // A group covers the chunks from chunkStart up to, but not including, chunkStart +
        // chunkCount, cut off at the geometry's chunk count. With start 4 and count 3 these are
        // chunks 4, 5 and 6; if the geometry has 6 chunks, the loop stops after 5.
        for (uint32_t c = info.chunkStart; c < info.chunkStart + info.chunkCount && c < m_geometry->GetChunkCount();
             ++c) {
            if (show) {
                AddPart(uint16_t(c));
            } else {
                RemovePart(uint16_t(c));
            }
        }
    }
}

// An unknown group name, or a mesh without geometry, reports not visible.
bool CEntityStaticMesh::IsChunkVisible(const String& group) const {
    const int32_t index = FindChunkGroup(group);
    return index >= 0 && m_groupVisible[size_t(index)] != 0;
}

// Gives the first group with this name, or -1 when there is no match or no geometry. The index
// also fits m_groupVisible.
int32_t CEntityStaticMesh::FindChunkGroup(const String& group) const {
    if (!m_geometry) {
        return -1;
    }
    for (uint32_t g = 0; g < m_geometry->meshParts.Count(); ++g) {
        if (m_geometry->meshParts[g].name == group) {
            return int32_t(g);
        }
    }
    return -1;
}

void CEntityStaticMesh::GetChunkMaterialInfo(uint32_t chunk, String& diffuse, String& material) const {
    // Both outputs are cleared first, so a bad chunk index or a missing parameter gives an empty
    // string and not the caller's earlier text.
    diffuse = String("");
    material = String("");
    if (!m_geometry || chunk >= m_geometry->GetChunkCount()) {
        return;
    }
    const CMeshMetaInfo& meta = m_geometry->chunks[chunk];
    if (const String* value = meta.textParameters.FindValue(String("Diffuse"))) {
        diffuse = *value;
    }
    if (const String* value = meta.textParameters.FindValue(String("Material"))) {
        material = *value;
    }
}

void CEntityStaticMesh::Discard(bool dissolve) {
    if (dissolve) {
        // The wait is a random 2 to 5 seconds, which keeps pieces discarded together from fading
        // together. The duration of -1 makes StartDissolving take it from r_dissolve_time.
        StartDissolving(EntityStaticMeshLocal::Random01() * 3.0f + 2.0f, -1.0f);
    } else if (g_world) {
        // Hands the mesh to the world's remains instead of fading it. RemoveFromWorld takes it out
        // of there again and clears the flag.
        g_world->AddRemains(this);
        inRemains = true;
    }
}

void CEntityStaticMesh::AddPart(uint16_t chunk) {
    // The part is recorded even if it gets no octree entry, which happens without a world, a
    // transform or a valid chunk. Code that touches the octree therefore tests the cell against
    // OCTREE_ENTRY_NONE first.
    uint16_t cell = OCTREE_ENTRY_NONE;
    if (g_world && m_transformId != TRANSFORM_INVALID_ID && m_geometry && chunk < m_geometry->GetChunkCount()) {
        const CMeshMetaInfo& meta = m_geometry->chunks[chunk];
        cell = g_world->m_visibility.AddRenderable(this, chunk, m_alwaysVisible != 0,
                                                   WorldBoxOf(meta.boundsMin, meta.boundsMax));
    }
    m_parts.push_back(SPart{chunk, cell});
    EnsureChunkParams(chunk);
}

// Removes all parts that carry the chunk and not just the first, since AddPart does not check
// whether one exists already.
void CEntityStaticMesh::RemovePart(uint16_t chunk) {
    for (size_t i = 0; i < m_parts.size();) {
        if (m_parts[i].chunk != chunk) {
            // The index moves on only when nothing is erased; after an erase the next part has
            // slid into this position.
            ++i;
            continue;
        }
        // The part holds the octree index, so the entry has to be given back before the part is
        // erased.
        if (g_world && m_parts[i].cell != OCTREE_ENTRY_NONE) {
            g_world->m_visibility.RemoveRenderable(m_parts[i].cell);
        }
        m_parts.erase(m_parts.begin() + std::ptrdiff_t(i));
    }
}

// The matrix has the axes in rows 0 to 2 and the translation in elements 12 to 14, for points
// written as row vectors. It is read as the record holds it, with no update here, so a caller that
// has just moved the mesh must update the transform first.
void CEntityStaticMesh::GetScaledWorldMatrix(float out[16]) const {
    const CTransformHierarchy* hierarchy = EntityStaticMeshLocal::Hierarchy(*this);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* world = hierarchy ? hierarchy->GetRecord(m_transformId).world : kIdentity;
    for (int i = 0; i < 16; ++i) {
        out[i] = world[i];
    }
    if (m_scale.x == 1.0f && m_scale.y == 1.0f && m_scale.z == 1.0f) {
        return;
    }
    const float scale[3] = {m_scale.x, m_scale.y, m_scale.z};
    // Multiplying the three axis rows applies the scale in the mesh's own space, before rotation.
    // Row 3 is left alone, so scaling does not shift the mesh's position.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            out[row * 4 + column] *= scale[row];
        }
    }
}

// Turns a local box into an axis-aligned world box without visiting its eight corners. The centre
// goes through the matrix as a point, and the half extents go through its absolute values. With
// half extents (2, 1, 1) and a quarter turn about z, the result is (1, 2, 1).
SEntityBox CEntityStaticMesh::WorldBoxOf(const Vec3& min, const Vec3& max) const {
    float m[16];
    GetScaledWorldMatrix(m);
    const float c[3] = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    const float h[3] = {max.x - c[0], max.y - c[1], max.z - c[2]};
    float centre[3];
    float half[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = c[0] * m[k] + c[1] * m[4 + k] + c[2] * m[8 + k] + m[12 + k];
        half[k] = h[0] * std::fabs(m[k]) + h[1] * std::fabs(m[4 + k]) + h[2] * std::fabs(m[8 + k]);
    }
    return SEntityBox{Vec3{centre[0] - half[0], centre[1] - half[1], centre[2] - half[2]},
                      Vec3{centre[0] + half[0], centre[1] + half[1], centre[2] + half[2]}};
}

SEntityBox CEntityStaticMesh::GetLocalBounds() const {
    const Vec3 p = GetPosition();
    // With no geometry or no groups there is nothing to measure, so the result is a box 0.2 wide
    // centred on the position.
    if (!m_geometry || m_geometry->meshParts.Count() == 0) {
        return SEntityBox{Vec3{p.x - 0.1f, p.y - 0.1f, p.z - 0.1f}, Vec3{p.x + 0.1f, p.y + 0.1f, p.z + 0.1f}};
    }
    const Vec4 q = GetOrientation();
    // The rows of the rotation (w, x, y, z) as the hierarchy builds them, so an unparented mesh's local box is
    // its world box.
    const float w = q.x, x = q.y, y = q.z, z = q.w;
    // Points are multiplied as row vectors. For a quarter turn about z, w = z = 0.7071, the rows
    // come out as (0, -1, 0), (1, 0, 0) and (0, 0, 1), so the point (1, 0, 0) goes to (0, -1, 0).
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                        2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                        2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    // Starts inside out, so the first group replaces both corners. If no group is shown, the box
    // is returned in this state, with min greater than max, and callers have to expect that.
    SEntityBox box{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (uint32_t g = 0; g < m_geometry->meshParts.Count(); ++g) {
        // Goes by the group bits and not by m_parts, so a hidden mesh still has the bounds it will
        // have when shown.
        if (!m_groupVisible[g]) {
            continue;
        }
        const CMeshPartInfo& info = m_geometry->meshParts[g];
        const float c[3] = {(info.boundsMin.x + info.boundsMax.x) * 0.5f, (info.boundsMin.y + info.boundsMax.y) * 0.5f,
                            (info.boundsMin.z + info.boundsMax.z) * 0.5f};
        const float h[3] = {info.boundsMax.x - c[0], info.boundsMax.y - c[1], info.boundsMax.z - c[2]};
        const float pos[3] = {p.x, p.y, p.z};
        float lo[3];
        float hi[3];
        for (int k = 0; k < 3; ++k) {
            // The same centre and half-extent method as in WorldBoxOf, but with the rotation and
            // position relative to the parent.
            const float centre = c[0] * r[k] + c[1] * r[3 + k] + c[2] * r[6 + k] + pos[k];
            const float half = h[0] * std::fabs(r[k]) + h[1] * std::fabs(r[3 + k]) + h[2] * std::fabs(r[6 + k]);
            lo[k] = centre - half;
            hi[k] = centre + half;
        }
        box.min = Vec3{std::fmin(box.min.x, lo[0]), std::fmin(box.min.y, lo[1]), std::fmin(box.min.z, lo[2])};
        box.max = Vec3{std::fmax(box.max.x, hi[0]), std::fmax(box.max.y, hi[1]), std::fmax(box.max.z, hi[2])};
    }
    return box;
}

// The union of the world boxes of the shown groups. As in GetLocalBounds, the box stays inside out
// when geometry is present but no group is shown; the base class answers only when there are no
// groups at all.
SEntityBox CEntityStaticMesh::GetBounds() const {
    if (!m_geometry || m_geometry->meshParts.Count() == 0) {
        return CEntity::GetBounds();
    }
    SEntityBox box{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (uint32_t g = 0; g < m_geometry->meshParts.Count(); ++g) {
        if (!m_groupVisible[g]) {
            continue;
        }
        const CMeshPartInfo& info = m_geometry->meshParts[g];
        const SEntityBox part = WorldBoxOf(info.boundsMin, info.boundsMax);
        box.min =
            Vec3{std::fmin(box.min.x, part.min.x), std::fmin(box.min.y, part.min.y), std::fmin(box.min.z, part.min.z)};
        box.max =
            Vec3{std::fmax(box.max.x, part.max.x), std::fmax(box.max.y, part.max.y), std::fmax(box.max.z, part.max.z)};
    }
    return box;
}

Vec3 CEntityStaticMesh::GetCenterOfMass() const {
    // The body gives the centre of mass in world space; without a body the mesh's own world
    // position stands in for it.
    if (physicsObject) {
        Vec3 point{0.0f, 0.0f, 0.0f};
        physicsObject->GetCenterOfMass(point);
        return point;
    }
    return GetWorldPosition();
}

Vec3 CEntityStaticMesh::GetLocalCenterOfMass() const {
    Vec3 point{0.0f, 0.0f, 0.0f};
    if (physicsObject) {
        physicsObject->GetCenterOfMassLocal(point);  // a fixed body leaves (0, 0, 0)
    }
    return point;
}

float CEntityStaticMesh::GetBodyMass() const {
    const physkit::Body* body = physicsObject ? physicsObject->GetRigidBodyConst() : nullptr;
    // A fixed body reports zero mass here whatever its own value is, so callers cannot tell it
    // from a mesh without a body.
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) {
        return 0.0f;
    }
    return body->GetMass();
}

// --- Transforms ---

void CEntityStaticMesh::OnParentSet() {
    // A new parent can change both the world position and the world rotation while the local
    // values stay the same. The setters would see no difference then, so the body is driven
    // directly.
    EntityStaticMeshLocal::DriveBody(*this, EntityStaticMeshLocal::PROPAGATE_BOTH);
}

void CEntityStaticMesh::SetLocalTransform(const Vec3& position, const Vec4& rotation) {
    using namespace EntityStaticMeshLocal;
    CTransformHierarchy* hierarchy = Hierarchy(*this);
    if (!hierarchy) {
        return;
    }
    const CTransformHierarchy::CRecord& record = hierarchy->GetRecord(m_transformId);
    // Both comparisons are made before anything is written, because record is a reference into the
    // hierarchy and would show the new values afterwards.
    const bool positionChanged = !SameVec3(record.localPosition, position);
    const bool rotationChanged = !SameRotation(record.localRotation, rotation);
    // One call for both halves, so the body gets a single transform. If just one half differs, the
    // other branches leave the body's other half untouched, and if nothing differs the body is not
    // touched at all.
    if (positionChanged && rotationChanged) {
        hierarchy->SetLocalTransform(m_transformId, position, rotation);
        DriveBody(*this, PROPAGATE_BOTH);
    } else if (rotationChanged) {
        // Calls the base version on purpose: this class's SetOrientation would drive the body, and
        // DriveBody on the next line would do it a second time.
        CEntity::SetOrientation(rotation);
        DriveBody(*this, PROPAGATE_ROTATION);
    } else if (positionChanged) {
        CEntity::SetPosition(position);
        DriveBody(*this, PROPAGATE_POSITION);
    }
}

void CEntityStaticMesh::SetPosition(const Vec3& position) {
    using namespace EntityStaticMeshLocal;
    CTransformHierarchy* hierarchy = Hierarchy(*this);
    // Setting the position it already has does nothing, so repeated calls do not disturb the body.
    // The comparison is with the local position, not the world one.
    if (!hierarchy || SameVec3(hierarchy->GetRecord(m_transformId).localPosition, position)) {
        return;
    }
    CEntity::SetPosition(position);
    DriveBody(*this, PROPAGATE_POSITION);
}

void CEntityStaticMesh::SetOrientation(const Vec4& rotation) {
    using namespace EntityStaticMeshLocal;
    CTransformHierarchy* hierarchy = Hierarchy(*this);
    // SameRotation also accepts the negated quaternion, so switching between q and -q does not
    // drive the body.
    if (!hierarchy || SameRotation(hierarchy->GetRecord(m_transformId).localRotation, rotation)) {
        return;
    }
    CEntity::SetOrientation(rotation);
    DriveBody(*this, PROPAGATE_ROTATION);
}

// --- World membership ---

void CEntityStaticMesh::AddToWorld(CWorld* world) {
    // Entering twice is ignored; the steps below would otherwise run again on a mesh that is
    // already placed.
    if (!world || IsInWorld()) {
        return;
    }
    CEntity::AddToWorld(world);
    // The base class may not have let the entity in, and in that case no parts or body are added.
    if (!IsInWorld()) {
        return;
    }
    inWorld = true;
    if (IsVisible()) {
        // Parts follow the group bits, which may have changed while the mesh was out of sight.
        m_parts.clear();
        // Has to come after CEntity::AddToWorld, since AddPart takes an octree entry only when the
        // transform id is valid.
        SetChunkVisibleFromBits();
    }
    // On entry the body leads: its transform is copied into the hierarchy, the reverse of what the
    // setters do. A body already in the physics world is not added twice.
    if (physicsObject) {
        if (!EntityStaticMeshLocal::BodyInWorld(physicsObject)) {
            physicsObject->AddToWorld(&world->m_physics);
        }
        Vec3 position{0.0f, 0.0f, 0.0f};
        SPhysicsRotation rotation;
        physicsObject->GetTransform(position, rotation);
        // Written straight to the hierarchy, because this class's own SetLocalTransform would push
        // the same values back into the body.
        world->m_hierarchy.SetLocalTransform(m_transformId, position, EntityStaticMeshLocal::FromPhysics(rotation));
        world->m_hierarchy.UpdateTransform(m_transformId);
        // The bodies of attached meshes must follow the placement just taken from this body.
        EntityStaticMeshLocal::Propagate(world->m_hierarchy, m_transformId, EntityStaticMeshLocal::PROPAGATE_BOTH);
        worldPosition = position;
        worldRotation = EntityStaticMeshLocal::FromPhysics(rotation);
        // The entries were made by AddPart a few steps earlier, before the body's transform was
        // read, so their boxes are renewed from the updated matrix.
        for (SPart& part : m_parts) {
            if (part.cell != OCTREE_ENTRY_NONE) {
                const CMeshMetaInfo& meta = m_geometry->chunks[part.chunk];
                world->m_visibility.UpdateRenderable(part.cell, WorldBoxOf(meta.boundsMin, meta.boundsMax));
            }
        }
    }
}

// Adds parts and removes none, so callers clear m_parts first. Otherwise chunks that are already
// there would get a second part.
void CEntityStaticMesh::SetChunkVisibleFromBits() {
    if (!m_geometry) {
        return;
    }
    for (uint32_t g = 0; g < m_geometry->meshParts.Count(); ++g) {
        if (!m_groupVisible[g]) {
            continue;
        }
        const CMeshPartInfo& info = m_geometry->meshParts[g];
        for (uint32_t c = info.chunkStart; c < info.chunkStart + info.chunkCount && c < m_geometry->GetChunkCount();
             ++c) {
            AddPart(uint16_t(c));
        }
    }
}

void CEntityStaticMesh::RemoveFromWorld(CWorld* world) {
    if (!world || m_transformId == TRANSFORM_INVALID_ID) {
        return;
    }
    // From here on the mesh leaves the remains, the physics world and the octree in turn, and the
    // base class comes last, while the transform id tested above is still in use.
    world->RemoveRemains(this);
    inRemains = false;
    if (physicsObject && EntityStaticMeshLocal::BodyInWorld(physicsObject)) {
        physicsObject->RemoveFromWorld(&world->m_physics);
    }
    // The parts stay in the list without an octree entry. Resetting the cell keeps a later
    // RemovePart or SetVisible from giving the same entry back twice.
    for (SPart& part : m_parts) {
        if (part.cell != OCTREE_ENTRY_NONE) {
            world->m_visibility.RemoveRenderable(part.cell);
            part.cell = OCTREE_ENTRY_NONE;
        }
    }
    inWorld = false;
    CEntity::RemoveFromWorld(world);
}

void CEntityStaticMesh::AddToWorld() {
    // The full entry needs a world and a non-zero table slot. Without them just the flag is set,
    // so inWorld can be true for a mesh that the world does not hold.
    if (g_world && m_tableSlot != 0) {
        AddToWorld(g_world);
    }
    inWorld = true;
}

void CEntityStaticMesh::RemoveFromWorld() {
    // The flag is cleared even when the mesh was never truly in the world, which mirrors
    // AddToWorld without arguments.
    if (g_world && IsInWorld()) {
        RemoveFromWorld(g_world);
    }
    inWorld = false;
}

void CEntityStaticMesh::SetVisible(bool visible) {
    if (visible == IsVisible()) {
        return;
    }
    m_visible = visible ? 1 : 0;
    // Without a world or transform there are no octree entries to manage: showing rebuilds the
    // parts without cells, and hiding needs no more than the flag.
    if (!g_world || m_transformId == TRANSFORM_INVALID_ID) {
        if (visible) {
            m_parts.clear();
            SetChunkVisibleFromBits();
        }
        return;
    }
    if (visible) {
        // Rebuilt from the bits, so groups changed while hidden show as they now are.
        m_parts.clear();
        SetChunkVisibleFromBits();
        return;
    }
    // Hiding gives back the octree entries but keeps the parts; GetRenderPartCount reports 0
    // meanwhile. The kept list may fall behind the group bits, so showing rebuilds it instead of
    // reusing it.
    for (SPart& part : m_parts) {
        if (part.cell != OCTREE_ENTRY_NONE) {
            g_world->m_visibility.RemoveRenderable(part.cell);
            part.cell = OCTREE_ENTRY_NONE;
        }
    }
}

// --- Updates ---

bool CEntityStaticMesh::NeedsPreUpdate() const { return IsInWorld() && physicsObject; }

// For an attached mesh the hierarchy leads, so the body is placed from the parent before the
// physics step. PostUpdate tests for the opposite case, no parent, so the two never overwrite each
// other in one frame.
void CEntityStaticMesh::PreUpdate() {
    CTransformHierarchy* hierarchy = EntityStaticMeshLocal::Hierarchy(*this);
    if (!hierarchy || !physicsObject || hierarchy->GetLinks(m_transformId).parent == TRANSFORM_INVALID_ID) {
        return;
    }
    hierarchy->UpdateTransform(m_transformId);
    physicsObject->SetTransform(GetWorldPosition(), EntityStaticMeshLocal::ToPhysics(GetWorldOrientation()));
}

bool CEntityStaticMesh::NeedsPostUpdate() const { return IsInWorld(); }

void CEntityStaticMesh::PostUpdate() {
    CTransformHierarchy* hierarchy = EntityStaticMeshLocal::Hierarchy(*this);
    // Only a dynamic body is read back. Other bodies stay where the setters and PreUpdate put
    // them.
    CPhysicsObjectDynamic* dynamic = physicsObject ? physicsObject->AsDynamic() : nullptr;
    // A piece that its system's animation skeleton keys (or holds fixed) is placed from the pose, not read back.
    if (hierarchy && dynamic && hierarchy->GetLinks(m_transformId).parent == TRANSFORM_INVALID_ID &&
        (!EntityStaticMeshLocal::DrivenBySkeleton(*dynamic) || !dynamic->IsKeyframedOrFixed())) {
        {
            Vec3 position{0.0f, 0.0f, 0.0f};
            SPhysicsRotation rotation;
            physicsObject->GetTransform(position, rotation);
            // Goes directly to the hierarchy, so that the body is not set again from its own
            // result. The octree entries are not moved here; UpdateBounds does that.
            hierarchy->SetLocalTransform(m_transformId, position, EntityStaticMeshLocal::FromPhysics(rotation));
            worldPosition = position;
            worldRotation = EntityStaticMeshLocal::FromPhysics(rotation);
        }
    }
    // The flag stays set after the fade has ended, and UpdateDissolve returns at once in that
    // case.
    if (m_stateFlags & STATE_DISSOLVING) {
        UpdateDissolve(GetPhysicsServices().gameDelta());
    }
}

// Refits the octree entries to where the mesh is now. The boxes come from the world matrix in the
// hierarchy record, so that has to be up to date before this is called.
void CEntityStaticMesh::UpdateBounds() {
    if (!g_world || !m_geometry) {
        return;
    }
    for (const SPart& part : m_parts) {
        if (part.cell != OCTREE_ENTRY_NONE) {
            const CMeshMetaInfo& meta = m_geometry->chunks[part.chunk];
            g_world->m_visibility.UpdateRenderable(part.cell, WorldBoxOf(meta.boundsMin, meta.boundsMax));
        }
    }
}

// --- Dissolve ---

void CEntityStaticMesh::StartDissolving(float delay, float duration) {
    // The remaining time is the wait plus the fade, and the fade takes up the last
    // m_dissolveDuration of it. A delay of 3 and a duration of 2 give 5 seconds, with the fade
    // beginning when 2 are left.
    m_stateFlags |= STATE_DISSOLVING;
    // A duration of zero or less means the value of r_dissolve_time. A delay of zero or less, just
    // below, means g_autodelete_parts_time varied at random between 0.9 and 1.1 times.
    m_dissolveDuration = duration > 0.0f ? duration : r_dissolve_time.GetFloat();
    const float wait =
        delay > 0.0f ? delay : g_autodelete_parts_time.GetFloat() * (0.9f + 0.2f * EntityStaticMeshLocal::Random01());
    dissolveRemaining = m_dissolveDuration + wait;
}

void CEntityStaticMesh::UpdateDissolve(float dt) {
    using namespace EntityStaticMeshLocal;
    if (!(dissolveRemaining > 0.0f)) {
        return;  // not dissolving (negative) or finished (0)
    }
    dissolveRemaining -= dt;
    // The time is held at exactly 0, so the check at the top ends later calls and the callback
    // fires once per dissolve. The function goes on to use members after the callback, so the
    // callback must not delete this mesh.
    if (dissolveRemaining <= 0.0f) {
        dissolveRemaining = 0.0f;
        if (s_onDissolveFinished) {
            s_onDissolveFinished(ownerId);
        }
    }
    // Does nothing during the wait. On the last step the time left is 0, so t is 1 and the mesh
    // ends fully faded.
    if (m_dissolveDuration > 0.0f && dissolveRemaining <= m_dissolveDuration) {
        if (!(m_stateFlags & STATE_DISSOLVE_VARIANT)) {
            StartDissolveVariant();
        }
        // Runs from 0 to 1 over the fade. With a duration of 2 and 0.5 left, t is 0.75, and the
        // parameter becomes (0.25, about 0.749, 1, 1).
        const float t = (m_dissolveDuration - dissolveRemaining) / m_dissolveDuration;
        SetShaderParamVisibleChunks(String("fAlphaMultiplier"),
                                    Vec4{1.0f - t, t * kAlphaScale - kAlphaOffset, 1.0f, 1.0f}, false);
    }
}

void CEntityStaticMesh::SetManualDissolve(float amount) {
    using namespace EntityStaticMeshLocal;
    manualDissolve = amount;
    // The amount has been stored, but a timed fade takes precedence. During the wait before the
    // fade the manual amount still applies; after the fade it does not, because the flag stays set
    // and the time left is 0.
    if ((m_stateFlags & STATE_DISSOLVING) && m_dissolveDuration > 0.0f && dissolveRemaining <= m_dissolveDuration) {
        return;  // a timed fade runs
    }
    if (amount > 0.0f) {
        if (!(m_stateFlags & STATE_DISSOLVE_VARIANT)) {
            StartDissolveVariant();
        }
        SetShaderParamVisibleChunks(String("fAlphaMultiplier"),
                                    Vec4{1.0f - amount, amount * kAlphaScale - kAlphaOffset, 1.0f, 1.0f}, false);
        return;
    }
    // An amount of zero or less restores the opaque values. Here the second component is exactly
    // 0, not the -1/255 that the fade formula gives for an amount of zero.
    SetShaderParamVisibleChunks(String("fAlphaMultiplier"), Vec4{1.0f, 0.0f, 1.0f, 1.0f}, false);
    if (m_stateFlags & STATE_DISSOLVE_VARIANT) {
        StopDissolveVariant();
    }
}

void CEntityStaticMesh::StartDissolveVariant() {
    m_stateFlags |= STATE_DISSOLVE_VARIANT;
    // The flag is set before the rebuild, and callers test it so that the rebuild runs once at the
    // start of a fade and not on each frame.
    RebuildChunkParams(true);
    // This mesh's own main-view list moves 3 -> 4; the shared geometry keeps its lists.
    for (const SPart& part : m_parts) {
        // Only list 3 has a counterpart for dissolving. Chunks on other lists are not marked and
        // keep their list while the alpha parameter changes.
        if (m_geometry && part.chunk < m_dissolveList.size() && m_geometry->chunks[part.chunk].renderList[0] == 3) {
            m_dissolveList[part.chunk] = 1;
        }
    }
}

void CEntityStaticMesh::StopDissolveVariant() {
    m_stateFlags &= uint8_t(~STATE_DISSOLVE_VARIANT);
    RebuildChunkParams(false);
    std::fill(m_dissolveList.begin(), m_dissolveList.end(), uint8_t(0));
    // Written after the rebuild, so that the rebuilt parameters hold the opaque values.
    SetShaderParamVisibleChunks(String("fAlphaMultiplier"), Vec4{1.0f, 0.0f, 1.0f, 1.0f}, false);
}

// List 0 means that the chunk is not drawn in this pass; BuildRecord and SubmitPartForLightMask
// both stop on it. The change from 3 to 4 applies to kind 0 alone, so the other passes of a
// dissolving mesh keep their lists.
uint32_t CEntityStaticMesh::RenderListOf(uint32_t chunk, uint32_t kind) const {
    if (!m_geometry || chunk >= m_geometry->GetChunkCount()) {
        return 0;
    }
    const uint32_t list = m_geometry->chunks[chunk].renderList[kind];
    return (kind == 0 && chunk < m_dissolveList.size() && m_dissolveList[chunk] && list == 3) ? 4u : list;
}

// --- Drawing ---

uint32_t CEntityStaticMesh::GetRenderPartCount() const { return IsVisible() ? uint32_t(m_parts.size()) : 0u; }

// An index past the end gives 0, which is also a real chunk, so callers must keep part below
// GetRenderPartCount.
uint16_t CEntityStaticMesh::GetPartChunkIndex(uint16_t part) const {
    return part < m_parts.size() ? m_parts[part].chunk : uint16_t(0);
}

uint16_t CEntityStaticMesh::GetPartOctreeCell(uint16_t part) const {
    return part < m_parts.size() ? m_parts[part].cell : OCTREE_ENTRY_NONE;
}

// Takes a chunk index and not a position in m_parts, despite the similar name of
// GetPartChunkIndex. Null means no geometry or an index out of range.
const CMeshMetaInfo* CEntityStaticMesh::GetPartChunk(uint16_t chunk) const {
    return m_geometry && chunk < m_geometry->GetChunkCount() ? &m_geometry->chunks[chunk] : nullptr;
}

// The returned block is the context that SubmitRenderPart expects, so one world matrix serves all
// the parts of the mesh. Without a renderer the result is 0.
int32_t CEntityStaticMesh::PrepareRender() {
    if (!g_renderer) {
        return 0;
    }
    float m[16];
    GetScaledWorldMatrix(m);
    if (r_show_basis.GetInt() != 0) {
        DrawAxes3D(m);
    }
    if (r_show_hit_map.GetInt() != 0) {
        DrawHitMap();
    }
    return AddWorldMatrixBlock(m);
}

int32_t CEntityStaticMesh::AddWorldMatrixBlock(const float m[16]) const {
    // The first three rows of the transposed matrix: one register per column.
    const RenderFloat4 rows[3] = {
        {{m[0], m[4], m[8], m[12]}}, {{m[1], m[5], m[9], m[13]}}, {{m[2], m[6], m[10], m[14]}}};
    // Uses g_renderer without a test; both callers have checked it before they get here.
    return int32_t(g_renderer->GetWritingFrameState()->AddConstantBlock(16, rows, 3));
}

void CEntityStaticMesh::DrawHitMap() const {
    // Only a body built from a collision mesh has triangles to show (a blocker is a box, a breakable piece's
    // shape belongs to its whole system).
    const CPhysicsShapeRes* shape =
        physicsObject && !physicsObject->AsDynamic() ? physicsObject->GetShapeResource() : nullptr;
    const CTransformHierarchy* hierarchy = EntityStaticMeshLocal::Hierarchy(*this);
    if (!shape || !hierarchy) {
        return;
    }
    const float* m = hierarchy->GetRecord(m_transformId).world;
    // The .hit bytes flag the triangles of the shared index table, one byte each.
    const CPhysicsShapeRes::CHitData* flags = shape->hitData.empty() ? nullptr : &shape->hitData[0];
    for (const CPhysicsShapeRes::CSubpart& sub : shape->subparts) {
        // The 3ull makes the sum 64 bits wide, so a large triangle count cannot wrap around and
        // pass the test. Empty subparts and those reaching past the index table are skipped.
        if (sub.triangleCount == 0 || sub.firstIndex + 3ull * sub.triangleCount > shape->indices.size()) {
            continue;
        }
        PrimitiveVertex* out = AddPrimitiveItem(sub.triangleCount, 10, 2, nullptr, nullptr, nullptr);
        // No room for this subpart ends the whole drawing, and the subparts already added stay.
        if (!out) {
            return;
        }
        for (uint32_t t = 0; t < sub.triangleCount; ++t) {
            // The flag bytes are numbered over the whole index table, not per subpart. With
            // firstIndex 30 and t 2, the byte is 30 / 3 + 2 = 12. Triangles past the end of the
            // bytes count as unflagged.
            const uint32_t triangle = sub.firstIndex / 3 + t;
            const bool flagged = flags && triangle < flags->bytes.size() && flags->bytes[triangle] != 0;
            const uint32_t colour = flagged ? 0xFFFF00FFu : 0x00FFFF00u;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t vertex = sub.firstVertex + shape->indices[sub.firstIndex + 3 * t + k];
                // Indices are relative to the subpart's firstVertex. A vertex out of range becomes
                // the origin instead of being skipped, because the item was requested for an exact
                // number of triangles and three vertices must be written for each.
                const Vec3 p = vertex < shape->vertices.size() ? shape->vertices[vertex] : Vec3{0.0f, 0.0f, 0.0f};
                *out++ = PrimitiveVertex{p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                                         p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                                         p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14],
                                         colour,
                                         0.0f,
                                         0.0f};
            }
        }
    }
}

bool CEntityStaticMesh::BuildRecord(int32_t context, uint16_t chunk, uint32_t kind, const SEntityBox& bounds,
                                    bool forLight, uint32_t layerMask) {
    using namespace EntityStaticMeshLocal;
    const CMeshMetaInfo* meta = GetPartChunk(chunk);
    const CMeshMetaInfo::CPassBinding* slot = GetChunkSlot(chunk, kind);
    const uint32_t list = RenderListOf(chunk, kind);
    // Tested before anything is added to the frame, so a false result leaves no half-filled record
    // behind.
    if (!meta || !slot || list == 0 || !g_renderer) {
        return false;
    }
    RenderFrameState& frame = *g_renderer->GetWritingFrameState();
    const uint8_t passFlags = meta->passFlags[kind];
    // Light selection is for the camera and sun passes of chunks flagged as forward lit. Records
    // made for a single light skip it and use the shader for no light groups and no ambient.
    const bool lit = !forLight && (passFlags & CHUNK_FLAG_FORWARD_LIT) != 0;
    uint32_t lightGroups = 0;
    bool ambient = false;
    Vec4 lights[15];
    if (lit && g_world) {
        g_world->SelectLights(bounds, lightGroups, ambient, lights);
    }
    const uint32_t ambientCube = ambient ? 1u : 0u;
    RenderItem* item = frame.AddRenderItem();
    item->flags = (passFlags & CHUNK_FLAG_REFRACTION) ? 3u : 1u;
    item->boundsMin[0] = bounds.min.x;
    item->boundsMin[1] = bounds.min.y;
    item->boundsMin[2] = bounds.min.z;
    item->boundsMax[0] = bounds.max.x;
    item->boundsMax[1] = bounds.max.y;
    item->boundsMax[2] = bounds.max.z;
    item->geometry = uint32_t(m_geometry->deviceHandle);
    item->firstVertex = meta->baseIndex;
    item->startIndex = meta->startIndex;
    item->primitiveCount = meta->primitiveCount;
    item->vertexCount = meta->vertexRange;
    item->primitiveType = 2;
    item->list = list;
    // The shader variant is picked by the result of the light selection, so the constants added
    // further down must match it. A missing shader is recorded as handle 0.
    const CShaderRes* shader = slot->shaders[ambientCube][lightGroups];
    item->shader = shader ? uint32_t(shader->deviceHandle) : 0u;
    item->raster.cullMode = uint8_t(meta->cullMode[kind]);
    item->raster.stencilPassOp = meta->stencilPassOp[kind];
    item->raster.stencilMask = meta->stencilMask[kind];
    item->raster.stencilRef = meta->stencilRef[kind];
    // Clears both bits whatever the new item came with; blending is then turned on again only for
    // chunks whose pass asks for it.
    item->raster.flags = uint8_t(item->raster.flags & ~(RasterState::FLAG_SCISSOR | RasterState::FLAG_BLEND));
    if (passFlags & CHUNK_FLAG_ALPHA_BLEND) {
        item->raster.flags |= RasterState::FLAG_BLEND;
    }
    // The slot names just the stages it uses, so all of them are cleared first to keep values from
    // an earlier use of the item out of the record.
    for (uint32_t& texture : item->textures) {
        texture = 0;
    }
    for (const CMeshMetaInfo::CStageTexture& entry : slot->textures) {
        // Stages of 11 and above are dropped instead of being written past the ones a record
        // handles.
        if (entry.stage < 11) {
            item->textures[entry.stage] = TextureHandle(entry.texture);
        }
    }
    if (forLight) {
        item->layerMask = layerMask;
        item->raster.blendMode = 0;
        item->objectKey = 0;
    } else {
        // The id goes in the upper 16 bits and the chunk in the lower 16: id 5 with chunk 3 gives
        // 0x00050003. Only the low 16 bits of the id survive the shift, so ids that differ by
        // 65536 share a key.
        item->objectKey = (uint32_t(m_id) << 16) | chunk;
        item->sortOffset = meta->material ? meta->material->sortOffset : 0.0f;
        item->raster.blendMode = uint8_t(meta->material ? meta->material->blendMode : 0);
    }
    // The blocks first, then each list in one run: a list is one contiguous stretch of entries.
    // Their lists are the thread's, borrowed for the record: a frame makes records for every visible part.
    static thread_local std::vector<uint32_t> s_blocks[2];
    // Swapping takes over the memory kept from the previous record, and the swaps at the end give
    // it back, so a record rarely needs to allocate. While borrowed, the shared lists are empty,
    // and no other call on this thread can write into these.
    std::vector<uint32_t> vertexBlocks;
    std::vector<uint32_t> pixelBlocks;
    vertexBlocks.swap(s_blocks[0]);
    pixelBlocks.swap(s_blocks[1]);
    vertexBlocks.clear();
    pixelBlocks.clear();
    // The context is the world matrix block, placed ahead of the chunk's own vertex constants.
    vertexBlocks.push_back(uint32_t(context));
    for (const CMeshMetaInfo::CConstantValue& entry : slot->vertexConstants) {
        vertexBlocks.push_back(PushBlock(frame, entry.registerIndex, entry.value));
    }
    // There are two kinds of wind. A directional chunk takes its own direction times the area's
    // magnitude: (1, 0, 0) at magnitude 4 gives (4, 0, 0, 0). Any other chunk takes the first two
    // components of the area's wind vector times its own multiplier.
    if (!forLight && (passFlags & CHUNK_FLAG_WIND)) {
        const AreaEnvironment& environment = GetAreaEnvironment();
        Vec4 wind{0.0f, 0.0f, 0.0f, 0.0f};
        if (passFlags & CHUNK_FLAG_WIND_DIRECTION) {
            const float m = environment.windMagnitude;
            wind = Vec4{meta->windDirection.x * m, meta->windDirection.y * m, meta->windDirection.z * m, 0.0f};
        } else {
            wind = Vec4{meta->windMultiplier * environment.windVector[0],
                        meta->windMultiplier * environment.windVector[1], 0.0f, 0.0f};
        }
        vertexBlocks.push_back(PushBlock(frame, 7, wind));
    }
    // Takes the record again from the end of the array instead of relying on the earlier pointer.
    // This holds only as long as no step in between adds another item.
    item = &frame.items[frame.items.Count() - 1];
    // The list starts at the current end of the shared entries, so this is read before the first
    // push, and no new block list may be started until the list is closed.
    item->vertexConstants = frame.constantLists.Count();
    for (uint32_t block : vertexBlocks) {
        frame.PushConstantListEntry(block);
    }
    frame.EndVertexConstantList();
    // A record without pixel constants of its own still needs the list when it is lit, for the
    // directional strength and the light data.
    if (slot->pixelConstants.Count() != 0 || lit) {
        for (const CMeshMetaInfo::CConstantValue& entry : slot->pixelConstants) {
            pixelBlocks.push_back(PushBlock(frame, entry.registerIndex, entry.value));
        }
        if (lit) {
            pixelBlocks.push_back(PushBlock(frame, 69, Vec4{m_directionalStrength, 0.0f, 0.0f, 0.0f}));
            // Sends 15 registers for each light group out of an array of 15, so lightGroups must
            // not be greater than 1.
            if (lightGroups != 0) {
                pixelBlocks.push_back(frame.AddConstantBlock(74, reinterpret_cast<const RenderFloat4*>(lights),
                                                             uint16_t(15 * lightGroups)));
            }
        }
        item->pixelConstants = frame.constantLists.Count();
        for (uint32_t block : pixelBlocks) {
            frame.PushConstantListEntry(block);
        }
        frame.EndPixelConstantList();
    }
    // Returns the lists with their grown memory for the next record on this thread.
    s_blocks[0].swap(vertexBlocks);
    s_blocks[1].swap(pixelBlocks);
    return true;
}

// Despite its name, part is handed to BuildRecord as a chunk index, so callers pass what
// GetPartChunkIndex gives. Bit 1 of passMask asks for the base and composition records, and bit 2
// for the sun shadow.
void CEntityStaticMesh::SubmitRenderPart(int32_t context, uint16_t part, uint32_t passMask, const SEntityBox& bounds) {
    if (!IsVisible()) {
        return;
    }
    if (passMask & 1u) {
        BuildRecord(context, part, CHUNK_PASS_BASE, bounds, false, 0);
        BuildRecord(context, part, CHUNK_PASS_COMPOSITION, bounds, false, 0);
    }
    // The sun shadow needs both shadow settings switched on and a shadow mode other than 1.
    // BuildRecord's result is ignored, since a chunk with no list for a pass is a normal case.
    if ((passMask & 2u) && r_shadows.GetInt() != 0 && r_shadows_directional.GetInt() != 0 && m_shadowMode != 1) {
        BuildRecord(context, part, CHUNK_PASS_SUN_SHADOW, bounds, false, 0);
    }
}

int32_t CEntityStaticMesh::SubmitPartForLight(uint16_t part, uint32_t layerMask) {
    return SubmitPartForLightMask(part, layerMask);
}

int32_t CEntityStaticMesh::SubmitPartForLightMask(uint16_t chunk, uint32_t layerMask) {
    if (!g_renderer) {
        return 0;
    }
    float m[16];
    GetScaledWorldMatrix(m);
    const int32_t context = AddWorldMatrixBlock(m);
    const CMeshMetaInfo* meta = GetPartChunk(chunk);
    // Chunks with no local shadow list are skipped, as are those outside the range from
    // r_min_prims to r_max_prims; both limits are themselves allowed.
    if (!meta || RenderListOf(chunk, CHUNK_PASS_LOCAL_SHADOW) == 0 ||
        meta->primitiveCount > uint32_t(r_max_prims.GetInt()) ||
        meta->primitiveCount < uint32_t(r_min_prims.GetInt())) {
        return 0;
    }
    const SEntityBox box = WorldBoxOf(meta->boundsMin, meta->boundsMax);
    return BuildRecord(context, chunk, CHUNK_PASS_LOCAL_SHADOW, box, true, layerMask) ? 1 : 0;
}

// --- The physics controller's view ---

void CEntityStaticMesh::HideChunk(const char* chunk) {
    // The name is remembered apart from the group bits, so it can be answered for even when the
    // geometry has no such group or is not loaded. A null name is handled as an empty one.
    hiddenChunks.insert(chunk ? chunk : "");
    SetChunkVisible(false, String(chunk ? chunk : ""));
}

void CEntityStaticMesh::ShowChunk(const char* chunk) {
    hiddenChunks.erase(chunk ? chunk : "");
    SetChunkVisible(true, String(chunk ? chunk : ""));
}

bool CEntityStaticMesh::IsChunkVisible(const char* chunk) const {
    // The group bit decides when the geometry has this group, since SetChunkVisible can change it
    // without touching hiddenChunks. For other names the remembered set answers, and a name never
    // hidden counts as visible.
    if (m_geometry && FindChunkGroup(String(chunk ? chunk : "")) >= 0) {
        return IsChunkVisible(String(chunk ? chunk : ""));
    }
    return hiddenChunks.count(chunk ? chunk : "") == 0;
}

void CEntityStaticMesh::GetWorldBounds(Vec3& min, Vec3& max) const {
    if (m_geometry && m_geometry->meshParts.Count() != 0) {
        const SEntityBox box = GetBounds();
        min = box.min;
        max = box.max;
        return;
    }
    // With no groups to measure, the box shrinks to a single point at the position last taken from
    // the body in AddToWorld or PostUpdate.
    min = worldPosition;
    max = worldPosition;
}
