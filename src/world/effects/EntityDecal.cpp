// The decal entity: cutting the decal out of the receiver's triangles, its textures, fades and QDecal's side.
#include "world/effects/EntityDecal.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/CrtRand.h"
#include "core/ScriptHandle.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "platform/physkit/PhysKitBody.h"
#include "render/GeometryRes.h"
#include "render/TextureRes.h"
#include "render/scene/ClipPolygon.h"
#include "render/scene/DecalRendering.h"
#include "render/scene/SceneMath.h"
#include "resources/MaterialRes.h"
#include "resources/ResourceManager.h"
#include "script/bind/ScriptValueClasses.h"
#include "world/World.h"
#include "world/entities/EntityOperations.h"
#include "world/entities/EntityStaticMesh.h"

namespace EntityDecalLocal {

// Cuts decals out of a static mesh's triangles and carries them from spawn to removal.
// SpawnAtContact checks the contact, gathers nearby triangles from the receiver's physics object
// and hands them to Build, which clips them, takes the textures and parents the entity to the
// receiver. From then on the geometry stays fixed: LateUpdate advances the fades and watches the
// receiver's visibility, while SubmitRenderPart and GetBounds combine the stored vertices and
// bounds with the current world matrix. DestroyById either starts the fade-out or takes the decal
// out of the world and removes it.
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A vector of length 1e-7 or less comes back unchanged, so a zero vector stays zero instead of
// becoming NaN; the result is not guaranteed to have unit length.
Vec3 NormaliseAbove(const Vec3& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 1e-7f ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}

// out = a x b for row-major 4 x 4 matrices.
void Multiply(const float a[16], const float b[16], float out[16]) {
    // The product is built in a temporary, so out may be the same array as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i * 4 + j] =
                a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
        }
    }
    for (int i = 0; i < 16; ++i) out[i] = r[i];
}

// Maps 0 to -1 and 32767 to 1.
float Random11() { return float(CrtRand()) / 32767.0f * 2.0f - 1.0f; }

// The texture of the name, or null when the manager could only give its missing-texture stand-in.
CTextureRes* GetExisting(const String& name) {
    // Get hands over a reference, so a texture rejected for its name has to be released before
    // null is returned.
    CTextureRes* texture = g_textureManager.Get(name);
    if (texture && !(texture->name == NormaliseResourceName(name))) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

}  // namespace EntityDecalLocal

CEntityDecal::CEntityDecal() : CEntityRenderable(ENTITY_DECAL) {
    // The bounds start inverted, so the first vertex merged in Build sets both the minimum and the
    // maximum.
    m_localMin = Vec3{FLT_MAX, FLT_MAX, FLT_MAX};
    m_localMax = Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

CEntityDecal::~CEntityDecal() {
    for (CTextureRes** texture : {&m_diffuse, &m_specular, &m_emissive, &m_normal}) {
        if (*texture) {
            (*texture)->Release();
            *texture = nullptr;
        }
    }
}

bool CEntityDecal::Build(CEntityStaticMesh* receiver, uint32_t chunk, const Vec3& position, const Vec3& direction,
                         float size, bool randomRotation, bool blankEmissive, const String& material,
                         float shaderParameter, const std::vector<Vec3>& receiverTriangles) {
    using namespace EntityDecalLocal;
    m_shaderParameter = shaderParameter;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones; the size is a divisor further down.
    if (!receiver || !(size > 0.0f)) {
        return false;
    }
    const CGeometryBaseRes* geometry = receiver->GetGeometry();
    // Only a chunk whose material lacks the decal flag is refused. A missing geometry, a chunk
    // index past the end or a chunk without a material lets the build go on.
    if (geometry && chunk < geometry->GetChunkCount()) {
        const CMaterialRes* chunkMaterial = geometry->chunks[chunk].material;
        if (chunkMaterial && (chunkMaterial->flags2 & MATERIAL_DECAL_ENABLE) == 0) {
            return false;
        }
    }
    // The decal frame: z along the projection, x across the up hint.
    const Vec3 d = NormaliseAbove(direction);
    // The hint only fixes the turn of the decal about its projection direction. With the fixed
    // hint and d = (0, 0, -1), x becomes (-0.707, 0.707, 0) and y becomes (0.707, 0.707, 0).
    const Vec3 up = randomRotation ? Vec3{Random11(), Random11(), Random11()} : Vec3{1.0f, 1.0f, 1.0f};
    const Vec3 x = NormaliseAbove(Cross(up, d));
    const Vec3 y = Cross(d, x);
    // Row-vector view matrix with the axes in its columns and the translation in its last row: it
    // takes a world point to its offsets from position along x, y and d.
    const float view[16] = {
        x.x, y.x, d.x, 0, x.y, y.y, d.y, 0, x.z, y.z, d.z, 0, -Dot(position, x), -Dot(position, y), -Dot(position, d),
        1};
    m_receiverId = receiver->GetId();
    // Only a receiver with a dynamic physics object gets a chunk group, looked up by the name of
    // its body. For others the group stays -1, and Step then tests the visibility of the whole
    // mesh alone.
    if (receiver->physicsObject && receiver->physicsObject->AsDynamic()) {
        const physkit::Body* body = receiver->physicsObject->GetRigidBodyConst();
        m_receiverGroup = receiver->FindChunkGroup(String(body && body->GetName() ? body->GetName() : ""));
    }
    // The receiver's transform without its mesh scale: the triangles come from its body, and the decal is drawn
    // with the world matrix of the transform it is parented to.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (g_world && receiver->GetTransformId() != TRANSFORM_INVALID_ID) {
        std::memcpy(world, g_world->m_hierarchy.GetRecord(receiver->GetTransformId()).world, sizeof(world));
    }
    float a[16];
    // Row vectors apply the left matrix first, so a takes a receiver-local point to world space
    // and then into the decal frame.
    Multiply(world, view, a);
    // Scales the decal's cube to -1..1 on each axis. For size 0.5 the factor is 4, so a point 0.25
    // from the centre lands on 1.
    const float s = 2.0f / size;
    const float scale[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
    float p[16];
    Multiply(a, scale, p);
    // Moves -1..1 to 0..1 (x * 0.5 + 0.5), which makes the stored projection give texture
    // coordinates straight from receiver-local positions.
    const float toUnit[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
    Multiply(p, toUnit, m_textureProjection);
    // Stores the transpose of a: its first three rows hold the decal's x, y and z axes in
    // receiver-local terms, each with its offset as the fourth element.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) m_tangentFrame[i * 4 + j] = a[j * 4 + i];
    }
    float planes[6][4];
    // The planes are taken from p, which starts in receiver-local space, so the triangles can be
    // clipped without being transformed.
    ExtractInwardClipPlanes(p, planes);
    // The third column of a is the projection direction seen from receiver-local space, the space
    // in which the triangle normals below are computed.
    const Vec3 projection{a[2], a[6], a[10]};
    // Caps the work at kMaxTriangles; the integer division also drops one or two leftover points
    // that do not form a triangle.
    const size_t triangles =
        receiverTriangles.size() / 3 < kMaxTriangles ? receiverTriangles.size() / 3 : kMaxTriangles;
    m_vertices.clear();
    for (size_t t = 0; t < triangles; ++t) {
        const Vec3& t0 = receiverTriangles[t * 3];
        const Vec3& t1 = receiverTriangles[t * 3 + 1];
        const Vec3& t2 = receiverTriangles[t * 3 + 2];
        // Receiver triangles are wound counter-clockwise seen from their front, as the level's meshes, the
        // navigation mesh and the surface pick lists are: (t1 - t0) x (t2 - t0) is the outward normal. The other
        // order kept the wall's back faces, so a decal cast from inside a room landed on the far side of the wall.
        const Vec3 n = NormaliseAbove(Cross(Sub(t1, t0), Sub(t2, t0)));
        // Single-precision cosine widened for the comparison: -0.699999988 counts as above the limit.
        if (double(Dot(n, projection)) > -0.7) {
            // Keeps faces turned against the projection by up to about 45 degrees: a head-on face
            // gives -1 and stays, one tilted by 60 degrees gives -0.5 and goes. A triangle without
            // area has a near-zero normal and goes too.
            continue;
        }
        ClipPolygon32 polygon = MakeClipPolygonFromTriangle(t0, t1, t2);
        if (!ClipPolygonToPlanes(polygon, planes) || polygon.count < 3) {
            continue;
        }
        // Splits the convex polygon into a fan around its first point, count - 2 triangles in all:
        // five corners give three triangles and nine vertices.
        for (int32_t k = 1; k + 1 < polygon.count; ++k) {
            for (const Vec3& q : {polygon.points[0], polygon.points[k], polygon.points[k + 1]}) {
                m_vertices.push_back(DecalVertex{{q.x, q.y, q.z}, 0xFFFFFFFFu, {0.0f, 0.0f}});
            }
        }
    }
    // Failing here comes before any texture is taken or the world is joined, so the caller has
    // only the bare entity to dispose of.
    if (m_vertices.empty()) {
        return false;
    }
    for (const DecalVertex& v : m_vertices) {
        m_localMin = Vec3{std::fmin(m_localMin.x, v.position[0]), std::fmin(m_localMin.y, v.position[1]),
                          std::fmin(m_localMin.z, v.position[2])};
        m_localMax = Vec3{std::fmax(m_localMax.x, v.position[0]), std::fmax(m_localMax.y, v.position[1]),
                          std::fmax(m_localMax.z, v.position[2])};
    }
    FetchTextures(material, blankEmissive);
    if (g_world) {
        AddToWorld(g_world);
        EntitySetParent(this, receiver);
    }
    return true;
}

void CEntityDecal::FetchTextures(const String& material, bool blankEmissive) {
    using namespace EntityDecalLocal;
    // Only the file-name part counts, so a base of "blood" asks for "blood_d", "blood_s",
    // "blood_e" and "blood_x".
    const String base = material.GetFileName();
    auto named = [&](const char* suffix) { return String::Format("%s%s", base.c_str(), suffix); };
    m_diffuse = GetExisting(named("_d"));
    m_specular = GetExisting(named("_s"));
    m_emissive = GetExisting(blankEmissive ? String("blank_e") : named("_e"));
    m_normal = GetExisting(named("_x"));
    // Must be set before the fallback below: only an "_x" texture raises the flag, while an "_n"
    // or blank one in the same slot leaves it 0.
    m_hasDetailMap = m_normal ? 1 : 0;
    if (!m_normal) {
        m_normal = GetExisting(named("_n"));
    }
    // The two arrays run in parallel, and their order must match. Plain Get is used here, so
    // whatever the manager returns for the blank name is accepted.
    const char* blanks[4] = {"blank_d", "blank_s", "blank_e", "blank_n"};
    CTextureRes** slots[4] = {&m_diffuse, &m_specular, &m_emissive, &m_normal};
    for (int i = 0; i < 4; ++i) {
        if (!*slots[i]) {
            *slots[i] = g_textureManager.Get(String(blanks[i]));
        }
    }
}

void CEntityDecal::Destroy(float time) {
    // The entity stays in the world while it fades, with Step lowering the value.
    if (time > 0.0f) {
        m_fadeB.Start(time);
        return;
    }
    // An entity that is not in the world is left alone. The transform is taken from under the
    // receiver before the entity leaves.
    if (g_world && IsInWorld()) {
        if (m_transformId != TRANSFORM_INVALID_ID) {
            g_world->UnparentTransform(m_transformId);
        }
        RemoveFromWorld(g_world);
    }
}

// CWorld::PausedTick calls LateUpdate on the camera alone, so the fades stand still during a
// pause.
void CEntityDecal::LateUpdate() { Step(GetPhysicsServices().gameDelta()); }

void CEntityDecal::Step(float dt) {
    if (m_receiverId != 0 && g_world) {
        // The receiver is looked up by id on each step instead of being kept as a pointer. If the
        // id no longer gives a static mesh, the test is skipped and the fades simply go on.
        if (const auto* receiver = dynamic_cast<const CEntityStaticMesh*>(g_world->GetEntity(m_receiverId))) {
            bool hidden = !receiver->IsVisible();
            if (!hidden && m_receiverGroup != -1) {
                // A group index past the end of the visibility list counts as hidden.
                hidden = size_t(m_receiverGroup) >= receiver->m_groupVisible.size() ||
                         receiver->m_groupVisible[size_t(m_receiverGroup)] == 0;
            }
            if (hidden) {
                // With from and to both 0 the value is 0 whatever the fraction, and a later Start
                // would run from 0 to 0.
                m_fadeB = SDecalFade{0.0f, 0.0f, 0.0f, 0.0f};
            }
        }
    }
    m_fadeA.Step(dt);
    m_fadeB.Step(dt);
}

void CEntityDecal::SubmitRenderPart(int32_t, uint16_t, uint32_t passMask, const SEntityBox&) {
    if (!(passMask & 1u)) {
        return;
    }
    SDecalDrawInput input;
    input.id = m_id;
    input.vertices = m_vertices.data();
    input.vertexCount = uint32_t(m_vertices.size());
    if (g_world && m_transformId != TRANSFORM_INVALID_ID) {
        // The late updates run after the frame's transform pass, so a matrix made dirty since then
        // is refreshed before it is read.
        g_world->m_hierarchy.UpdateTransform(m_transformId);
        std::memcpy(input.worldMatrix, g_world->m_hierarchy.GetRecord(m_transformId).world, sizeof(input.worldMatrix));
    } else {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(input.worldMatrix, identity, sizeof(identity));
    }
    std::memcpy(input.textureProjection, m_textureProjection, sizeof(m_textureProjection));
    std::memcpy(input.tangentFrame, m_tangentFrame, sizeof(m_tangentFrame));
    input.localMin = m_localMin;
    input.localMax = m_localMax;
    input.fadeA = m_fadeA.Value();
    input.fadeB = m_fadeB.Value();
    input.shaderParameter = m_shaderParameter;
    input.diffuse = m_diffuse;
    input.specular = m_specular;
    input.emissive = m_emissive;
    input.normal = m_normal;
    input.hasDetailMap = m_hasDetailMap != 0;
    BuildDecalRenderItems(input);
}

SEntityBox CEntityDecal::GetBounds() const {
    if (m_vertices.empty()) {
        return CEntity::GetBounds();
    }
    const CTransformHierarchy::CRecord* record =
        g_world && m_transformId != TRANSFORM_INVALID_ID ? &g_world->m_hierarchy.GetRecord(m_transformId) : nullptr;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* m = record ? record->world : kIdentity;
    // Moves the local box as a centre and half extents. Each world half extent sums the absolute
    // matrix terms, so the result encloses the turned box: a quarter turn about z changes halves
    // (2, 1, 0) into (1, 2, 0).
    const float c[3] = {(m_localMin.x + m_localMax.x) * 0.5f, (m_localMin.y + m_localMax.y) * 0.5f,
                        (m_localMin.z + m_localMax.z) * 0.5f};
    const float h[3] = {m_localMax.x - c[0], m_localMax.y - c[1], m_localMax.z - c[2]};
    float lo[3];
    float hi[3];
    for (int k = 0; k < 3; ++k) {
        const float centre = c[0] * m[k] + c[1] * m[4 + k] + c[2] * m[8 + k] + m[12 + k];
        const float half = h[0] * std::fabs(m[k]) + h[1] * std::fabs(m[4 + k]) + h[2] * std::fabs(m[8 + k]);
        lo[k] = centre - half;
        hi[k] = centre + half;
    }
    return SEntityBox{Vec3{lo[0], lo[1], lo[2]}, Vec3{hi[0], hi[1], hi[2]}};
}

int32_t CEntityDecal::SpawnAtContact(const char* material, const ScriptBindRecords::CPhysicsContactInfo& contact,
                                     float size, bool randomOrientation, float fadeTime, float extra, bool flag) {
    if (!contact.Hit || !g_world) {
        return 0;
    }
    // Only a static mesh that exists receives decals.
    CEntity* entity = static_cast<CEntity*>(ScriptHandles::Resolve(contact.entityInfo.entity));
    auto* receiver = entity && entity->IsKind(ENTITY_STATIC_MESH) ? dynamic_cast<CEntityStaticMesh*>(entity) : nullptr;
    // The last test makes sure that the world still knows this very object under its id.
    if (!receiver || !receiver->physicsObject || g_world->GetEntity(receiver->GetId()) != receiver) {
        return 0;
    }
    const Vec3 position{contact.hitPos.x, contact.hitPos.y, contact.hitPos.z};
    // The contact normal points out of the surface, so the projection is its opposite.
    const Vec3 direction{-contact.hitNormal.x, -contact.hitNormal.y, -contact.hitNormal.z};
    // The geometry chunk the hit triangle was cut from; its triangles come from the hit mesh shape's sub-part.
    const uint32_t chunk = uint32_t(contact.materialId);
    std::vector<Vec3> triangles;
    // This box only gathers candidates and is given no rotation; the exact cut to the turned decal
    // box happens in Build.
    const Vec3 box{size, size, size};
    physkit::Transform transform;
    transform.position = physkit::Vector4{position.x, position.y, position.z, 0.0f};
    SPhysicsDecalTarget target;
    // The contact's subPart fills keyGroup and its part fills chunkIndex; the chunk whose material
    // Build tests comes from materialId instead.
    target.keyGroup = uint32_t(contact.subPart);
    target.chunkIndex = uint32_t(contact.part);
    target.shapeTag = contact.meshShape;
    receiver->physicsObject->CollectDecalTriangles(box, transform, target, triangles);
    CEntityDecal* decal = new CEntityDecal();
    if (!decal->Build(receiver, chunk, position, direction, size, randomOrientation, flag,
                      String(material ? material : ""), extra > 0.0f ? extra : 0.04f, triangles)) {
        g_world->RemoveEntity(decal);
        return 0;
    }
    if (fadeTime > 0.0f) {
        decal->m_fadeA.Start(fadeTime);
    }
    return decal->GetId();
}

void CEntityDecal::DestroyById(int32_t id, float fadeTime) {
    CEntityDecal* decal = g_world ? dynamic_cast<CEntityDecal*>(g_world->GetEntity(id)) : nullptr;
    if (!decal) {
        return;
    }
    decal->Destroy(fadeTime);
    // Uses the same test as Destroy, so the entity is removed exactly when Destroy took the
    // immediate path and is kept when a fade was started.
    if (!(fadeTime > 0.0f)) {
        g_world->RemoveEntity(decal);
    }
}
