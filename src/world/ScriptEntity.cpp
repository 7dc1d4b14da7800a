// The script members and static functions of CEntity and CEntityLight, and their API rows.
#include "world/ScriptEntity.h"

#include "core/String.h"
#include "core/TransformHierarchy.h"
#include "physics/PhysicsObject.h"
#include "platform/physkit/PhysKitBody.h"
#include "script/bind/ScriptApiRows.h"
#include "world/Entity.h"
#include "world/EntityCamera.h"
#include "world/EntityLight.h"
#include "world/EntityMesh.h"
#include "world/EntityOperations.h"
#include "world/EntityStaticMesh.h"
#include "world/ScriptWorldClasses.h"
#include "world/World.h"

// --- CEntity's script members ---

void CEntity::ScriptSetPosition(float x, float y, float z) { SetPosition(Vec3{x, y, z}); }

// The quaternion comes w first, the order SetPositionAndOrientation also uses.
void CEntity::ScriptSetOrientation(float w, float x, float y, float z) { SetOrientation(Vec4{w, x, y, z}); }

void CEntity::ScriptSetParent(CEntity* parent) { EntitySetParent(this, parent); }

// The C strings from scripts are wrapped in String here, so the entity functions need no
// script-specific form.
bool CEntity::ScriptSetParentAttachment(CEntity* parent, const char* attachment) {
    return EntitySetParentAttachment(this, parent, String(attachment));
}

int32_t CEntity::ScriptSetParentAttachmentForBone(CEntity* parent, int32_t bone) {
    return EntitySetParentAttachmentForBone(this, parent, bone);
}

int32_t CEntity::ScriptGetAttachmentTransformId(const char* name) { return GetAttachmentTransformId(String(name)); }

// static_cast checks nothing at run time, so the kind test is what makes the result valid; any
// other entity gives null.
CEntitySkinnedMesh* CEntity::AsSkinnedMesh() {
    return IsKind(ENTITY_SKINNED_MESH) ? static_cast<CEntitySkinnedMesh*>(this) : nullptr;
}

namespace EntityScriptLocal {

// Null and entities of other kinds both give null, which is why the shader parameter functions
// below silently ignore them.
CEntityMesh* AsMesh(CEntity* entity) {
    return entity && entity->IsKind(ENTITY_MESH) ? static_cast<CEntityMesh*>(entity) : nullptr;
}

CEntityStaticMesh* AsStaticMesh(CEntity* entity) {
    return entity && entity->IsKind(ENTITY_STATIC_MESH) ? static_cast<CEntityStaticMesh*>(entity) : nullptr;
}

// The static mesh's own dynamic body, null without one.
CPhysicsObject* DynamicObjectOf(CEntity* entity) {
    // AsDynamic serves only as a test here; the caller gets the plain physics object. Pinning and
    // velocity calls go through this, while GetMass does not, since it also answers for fixed
    // bodies.
    CEntityStaticMesh* mesh = AsStaticMesh(entity);
    return mesh && mesh->physicsObject && mesh->physicsObject->AsDynamic() ? mesh->physicsObject : nullptr;
}

// The multiply flag tells the plain script calls from their Multiplier forms, which pass the same
// parameter name with true.
void SetAll(CEntity* entity, const char* param, const Vec4& value, bool multiply) {
    if (CEntityMesh* mesh = AsMesh(entity)) mesh->SetShaderParamAllChunks(String(param), value, multiply);
}

// Chunks chosen by index always pass false for multiply; only the whole-mesh and by-name forms can
// ask for it.
void SetChunk(CEntity* entity, const char* param, const Vec4& value, int32_t chunk) {
    // Chunk indices outside the mesh are ignored by the mesh itself.
    if (CEntityMesh* mesh = AsMesh(entity)) mesh->SetChunkShaderParam(chunk, String(param), value, false);
}

void SetNamedChunk(CEntity* entity, const char* param, const Vec4& value, bool multiply, const char* chunkName) {
    if (CEntityMesh* mesh = AsMesh(entity)) {
        mesh->SetChunkShaderParamByName(String(param), value, multiply, String(chunkName));
    }
}

// Shader parameters are four-component, so a single script number fills them all: 0.5 becomes
// (0.5, 0.5, 0.5, 0.5).
Vec4 Splat(float v) { return Vec4{v, v, v, v}; }

// The entity must not be null. Without a world or a transform there is nothing to mark.
void MarkTransformDirty(CEntity* entity) {
    if (g_world && entity->GetTransformId() != TRANSFORM_INVALID_ID) g_world->m_hierarchy.SetDirty(entity->GetTransformId());
}

}  // namespace EntityScriptLocal

namespace EntityScript {

using namespace EntityScriptLocal;

// --- Look-ups, creation and deletion ---

CEntity* GetById(int32_t id) { return EntityGetById(id); }

// An id that belongs to an entity of another kind gives null, just like an unknown id.
CEntityLight* GetLightById(int32_t id) {
    CEntity* entity = EntityGetById(id);
    return entity && entity->IsKind(ENTITY_LIGHT) ? static_cast<CEntityLight*>(entity) : nullptr;
}

// Scripts get null when there is no world, and no light is created.
CEntityLight* CreateLight() { return g_world ? CEntityLight::Create() : nullptr; }

CEntity* CreateDummy() { return EntityCreateDummy(); }

// An entity already deleted reports id 0 and is ignored, so it is never queued twice.
void Delete(CEntity* entity) { EntityDelete(entity); }

void DeleteById(int32_t id) { EntityDeleteById(id); }

CEntity* GetCamera() { return g_world ? g_world->GetDefaultCamera() : nullptr; }

// --- Transforms and physics ---

void SetPositionAndOrientation(int32_t id, float x, float y, float z, float w, float qx, float qy, float qz) {
    // Position and rotation are set in one call, as the local transform. An id that names no
    // entity is ignored.
    if (CEntity* entity = EntityGetById(id)) entity->SetLocalTransform(Vec3{x, y, z}, Vec4{w, qx, qy, qz});
}

void UpdateTransformation(CEntity* entity) { EntityUpdateTransformation(entity); }

int32_t GetParentEntityId(CEntity* entity) { return EntityGetParentEntityId(entity); }

// False has two meanings: the body is free to move, or the entity has no dynamic body at all.
bool GetIsPinned(CEntity* entity) {
    const CPhysicsObject* object = DynamicObjectOf(entity);
    return object && object->IsKeyframedOrFixed();
}

// Returns true only when the velocity was handed to a body. Entities without a dynamic object or a
// rigid body return false and stay as they are.
bool SetVelocity(CEntity* entity, float x, float y, float z) {
    CPhysicsObject* object = DynamicObjectOf(entity);
    if (!object || !object->GetRigidBody()) return false;
    object->SetLinearVelocity(x, y, z);
    return true;
}

// The result has three cases: -1 when the id names no static mesh with a physics object, 0 when
// the rigid body is absent or fixed, otherwise the body's mass. The bone is ignored.
float GetMass(int32_t id, int32_t bone) {
    (void)bone;
    CEntityStaticMesh* mesh = AsStaticMesh(EntityGetById(id));
    if (!mesh || !mesh->physicsObject) return -1.0f;
    const physkit::Body* body = mesh->physicsObject->GetRigidBodyConst();
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) return 0.0f;
    return body->GetMass();
}

void SetScale(CEntity* entity, float s) { SetScaleXYZ(entity, s, s, s); }

// Scale applies to static meshes only; other entities are ignored.
void SetScaleXYZ(CEntity* entity, float x, float y, float z) {
    if (CEntityStaticMesh* mesh = AsStaticMesh(entity)) {
        mesh->m_scale = Vec3{x, y, z};
        // The scale is written straight into the field, so the hierarchy has to be told separately
        // that the transform is out of date.
        MarkTransformDirty(mesh);
    }
}

void SetAlwaysVisible(CEntity* entity, bool alwaysVisible) { EntitySetAlwaysVisible(entity, alwaysVisible); }

// --- Boxes ---

Vec3 GetCenterOfBoundingBox(CEntity* entity) {
    // The centre is the midpoint on each axis: -1 to 3 gives 1. Unlike the shader parameter calls,
    // the box functions need a non-null entity.
    const SEntityBox box = entity->GetBounds();
    return Vec3{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

ScriptObject GetBoundingBox(CEntity* entity) {
    const SEntityBox box = entity->GetBounds();
    // Each call builds a new table, so a script that changes it does not affect the entity. The
    // key names are what scripts read and must stay as spelled.
    ScriptObject table = ScriptVM::CreateTable();
    table.SetFloatByName("MinX", box.min.x);
    table.SetFloatByName("MinY", box.min.y);
    table.SetFloatByName("MinZ", box.min.z);
    table.SetFloatByName("MaxX", box.max.x);
    table.SetFloatByName("MaxY", box.max.y);
    table.SetFloatByName("MaxZ", box.max.z);
    return table;
}

// --- Chunk parameters ---

void SetEmissiveMultiplier(CEntity* e, float v) { SetAll(e, "fEmissiveMultiplier", Splat(v), false); }
void SetEmissiveMultiplier4f(CEntity* e, float a, float b, float c, float d) {
    SetAll(e, "fEmissiveMultiplier", Vec4{a, b, c, d}, false);
}
// Limited to the chunk of the given name; the form without a name covers all chunks.
void SetChunkEmissiveMultiplierByName(CEntity* e, float v, const char* chunkName) {
    SetNamedChunk(e, "fEmissiveMultiplier", Splat(v), false, chunkName);
}
void SetChunkEmissiveMultiplier(CEntity* e, float v, int32_t chunk) {
    SetChunk(e, "fEmissiveMultiplier", Splat(v), chunk);
}
void SetChunkEmissiveMultiplier4f(CEntity* e, float a, float b, float c, float d, int32_t chunk) {
    SetChunk(e, "fEmissiveMultiplier", Vec4{a, b, c, d}, chunk);
}
void SetUVscroll(CEntity* e, float a, float b, float c, float d, const char* chunkName) {
    SetNamedChunk(e, "BaseUVScaleScroll", Vec4{a, b, c, d}, false, chunkName);
}
// Uses the same shader parameter as SetEmissiveMultiplier; only the multiply flag differs.
void SetEmissiveMultiplierMultiplier(CEntity* e, float v) { SetAll(e, "fEmissiveMultiplier", Splat(v), true); }
void SetEmissiveMultiplierMultiplier4f(CEntity* e, float a, float b, float c, float d) {
    SetAll(e, "fEmissiveMultiplier", Vec4{a, b, c, d}, true);
}
void SetAlphaMultiplier(CEntity* e, float v) { SetAll(e, "fAlphaMultiplier", Splat(v), false); }
void SetDirectionalStrength(CEntity* e, float v) {
    // This one is a field of the mesh rather than a shader parameter, so it holds for the mesh as
    // a whole and not per chunk.
    if (CEntityMesh* mesh = AsMesh(e)) mesh->m_directionalStrength = v;
}
void SetShadows(CEntity* e, int32_t mode) {
    // The script's signed number is stored as unsigned, so -1 becomes 4294967295.
    if (CEntityMesh* mesh = AsMesh(e)) mesh->m_shadowMode = uint32_t(mode);
}
void SetChunkAlphaMultiplier(CEntity* e, float v, int32_t chunk) { SetChunk(e, "fAlphaMultiplier", Splat(v), chunk); }
void SetColoring(CEntity* e, float r, float g, float b, float a) { SetAll(e, "fColoring", Vec4{r, g, b, a}, false); }
void SetChunkColoring(CEntity* e, float r, float g, float b, float a, int32_t chunk) {
    SetChunk(e, "fColoring", Vec4{r, g, b, a}, chunk);
}
void SetAlphaTest(CEntity* e, float v) { SetAll(e, "fAlphaTest", Splat(v), false); }
void SetChunkAlphaTest(CEntity* e, float v, int32_t chunk) { SetChunk(e, "fAlphaTest", Splat(v), chunk); }
void SetMaterialParamChunk(CEntity* e, const char* chunkName, const char* param, float a, float b, float c, float d,
                           bool multiply) {
    // Scripts give the chunk name before the parameter, while SetNamedChunk takes the parameter
    // first. Both are C strings, so swapping them would still compile.
    SetNamedChunk(e, param, Vec4{a, b, c, d}, multiply, chunkName);
}

}  // namespace EntityScript

namespace ScriptBind {

// The rows of api/ApiEntity.inc.
void VisitEntityApi(IScriptApiSink& sink) {
#include "script/bind/api/ApiEntity.inc"
}

}  // namespace ScriptBind

namespace EntityScriptLocal {

struct CEntityApiRegistrar {
    CEntityApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitEntityApi); }
};
// Its constructor adds the entity rows to the script API during static initialization. Only the
// address of the visiting function is handed over, so the rows are produced when that function is
// called with a sink.
CEntityApiRegistrar g_registrar;

}  // namespace EntityScriptLocal
