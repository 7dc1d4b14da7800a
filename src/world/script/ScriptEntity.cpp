// The script members and static functions of CEntity and CEntityLight, and their API rows.
#include "world/script/ScriptEntity.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "anim/AnimatedSkeleton.h"
#include "core/String.h"
#include "core/TransformHierarchy.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsObjectPremade.h"
#include "physics/PhysicsRotation.h"
#include "physics/PhysicsUserData.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "render/GeometryRes.h"
#include "render/scene/DebugShapes.h"
#include "resources/MaterialRes.h"
#include "script/bind/ScriptApiRows.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityLight.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityOperations.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsRagdoll.h"
#include "world/script/ScriptWorldClasses.h"

// --- CEntity's script members ---

void CEntity::ScriptSetPosition(float x, float y, float z) { SetPosition(Vec3{x, y, z}); }

// The quaternion is stored with w first, so the identity is (1, 0, 0, 0) and its 1 lands in the
// vector's x.
void CEntity::ScriptSetOrientation(float w, float x, float y, float z) { SetOrientation(Vec4{w, x, y, z}); }

void CEntity::ScriptSetParent(CEntity* parent) { EntitySetParent(this, parent); }

bool CEntity::ScriptSetParentAttachment(CEntity* parent, const char* attachment) {
    return EntitySetParentAttachment(this, parent, String(attachment));
}

int32_t CEntity::ScriptSetParentAttachmentForBone(CEntity* parent, int32_t bone) {
    return EntitySetParentAttachmentForBone(this, parent, bone);
}

int32_t CEntity::ScriptGetAttachmentTransformId(const char* name) { return GetAttachmentTransformId(String(name)); }

// The kind test is what makes the downcast valid; entities of other kinds give null.
CEntitySkinnedMesh* CEntity::AsSkinnedMesh() {
    return IsKind(ENTITY_SKINNED_MESH) ? static_cast<CEntitySkinnedMesh*>(this) : nullptr;
}

namespace EntityScriptLocal {

// Accepts null, so the result of an id look-up can be passed straight in. The parameter setters
// below rely on this: for a missing entity or one that is not a mesh they do nothing.
CEntityMesh* AsMesh(CEntity* entity) {
    return entity && entity->IsKind(ENTITY_MESH) ? static_cast<CEntityMesh*>(entity) : nullptr;
}

CEntityStaticMesh* AsStaticMesh(CEntity* entity) {
    return entity && entity->IsKind(ENTITY_STATIC_MESH) ? static_cast<CEntityStaticMesh*>(entity) : nullptr;
}

// The static mesh's own dynamic body, null without one.
CPhysicsObject* DynamicObjectOf(CEntity* entity) {
    CEntityStaticMesh* mesh = AsStaticMesh(entity);
    // A body that is not dynamic also gives null, so GetIsPinned, SetVelocity and GetPhysicName
    // treat a blocker like a mesh with no body at all.
    return mesh && mesh->physicsObject && mesh->physicsObject->AsDynamic() ? mesh->physicsObject : nullptr;
}

// Sets one shader parameter on the mesh's chunks together. With multiply false the value replaces
// the parameter; with true the mesh is asked to multiply by it instead.
void SetAll(CEntity* entity, const char* param, const Vec4& value, bool multiply) {
    if (CEntityMesh* mesh = AsMesh(entity)) mesh->SetShaderParamAllChunks(String(param), value, multiply);
}

void SetChunk(CEntity* entity, const char* param, const Vec4& value, int32_t chunk) {
    // Chunk indices outside the mesh are ignored by the mesh itself.
    if (CEntityMesh* mesh = AsMesh(entity)) mesh->SetChunkShaderParam(chunk, String(param), value, false);
}

// Addresses the chunk by name and, unlike SetChunk, lets the caller choose between replacing and
// multiplying.
void SetNamedChunk(CEntity* entity, const char* param, const Vec4& value, bool multiply, const char* chunkName) {
    if (CEntityMesh* mesh = AsMesh(entity)) {
        mesh->SetChunkShaderParamByName(String(param), value, multiply, String(chunkName));
    }
}

// Shader parameters are four floats wide, so a single number is repeated in all four: 0.5 becomes
// (0.5, 0.5, 0.5, 0.5).
Vec4 Splat(float v) { return Vec4{v, v, v, v}; }

// To be called after changing something the world matrix is built from, such as the scale. An
// entity without a transform has no record in the hierarchy to mark, and its invalid id must not
// be used as an index.
void MarkTransformDirty(CEntity* entity) {
    if (g_world && entity->GetTransformId() != TRANSFORM_INVALID_ID)
        g_world->m_hierarchy.SetDirty(entity->GetTransformId());
}

// The skinned mesh's ragdoll, null for other kinds or without one.
CSkinnedMeshRagdoll* RagdollOf(CEntity* entity) {
    // Because a non-null result proves the entity is a skinned mesh, DrawSkeleton can cast it
    // without testing the kind again.
    return entity && entity->IsKind(ENTITY_SKINNED_MESH) ? static_cast<CEntitySkinnedMesh*>(entity)->m_ragdoll
                                                         : nullptr;
}

// The point the last selecting ray hit a box.
Vec3 g_lastHit{0.0f, 0.0f, 0.0f};

// Slab test of a ray (unit direction) against a box: the distance to the entry point (0 from inside), or -1.
float IntersectRayBox(const Vec3& origin, const Vec3& direction, const SEntityBox& box) {
    // The components are copied into arrays so that one loop can treat the three axes alike.
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    // The ray is inside the box between enter and leave, and each axis narrows that span. Starting
    // enter at 0 gives distance 0 from inside the box and also rejects boxes behind the origin,
    // whose leave is negative. From (0, 0, -5) along (0, 0, 1) to a box from -1 to 1 on each axis,
    // z gives 4 and 6, so the result is 4.
    float enter = 0.0f, leave = 3.4e38f;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of planes never crosses them, and dividing by its near-zero
        // component would give useless distances. It can hit only if its origin already lies
        // between the planes, in which case this axis sets no limit.
        if (std::fabs(d[axis]) < 1e-12f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return -1.0f;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis];
        float t1 = (hi[axis] - o[axis]) / d[axis];
        // With a negative direction component the ray meets the high plane first, so the two
        // distances are put in order.
        if (t0 > t1) std::swap(t0, t1);
        enter = std::fmax(enter, t0);
        leave = std::fmin(leave, t1);
        // The spans of the axes no longer overlap, so the ray leaves one pair of planes before it
        // enters another and misses the box.
        if (enter > leave) return -1.0f;
    }
    return enter;
}

// The object becomes the mesh's body: owned by it, naming it in hits.
void GiveBody(CEntityStaticMesh* mesh, CPhysicsObject* object) {
    // The mesh must not have a body yet, since its pointer is overwritten below without freeing an
    // earlier one. The info is replaced whole, so the bone index has to be set after it.
    object->info = CPhysicsEntityInfo(mesh);
    // A static mesh has no bones, and -1 says that the hit belongs to none.
    object->info.bone = -1;
    object->ApplyMaterialSurfaceVelocity();
    mesh->physicsObject = object;
    mesh->RefreshPreUpdateList();
}

// A static mesh of the geometry (an empty name: the editor's empty mesh) with the body the maker gives, if any;
// added to the world.
template <class MakeBody>
CEntityStaticMesh* MakeMesh(const char* name, bool alwaysVisible, MakeBody makeBody) {
    // Leaving before the maker runs means that without a world neither a mesh nor a body is
    // allocated.
    if (!g_world) return nullptr;
    // The name must not be null, because its first character is read here. The maker receives the
    // resolved name, so with an empty name CreateMesh builds its physics from the empty mesh too.
    const String geometry(name[0] != '\0' ? name : "data/items/editor/empty_mesh");
    CEntityStaticMesh* mesh = new CEntityStaticMesh();
    mesh->SetGeometry(geometry, String("*"));
    // The maker returns either an object whose ownership passes to the mesh or null. Null is no
    // error: the mesh is still created and returned, without physics. The body is attached before
    // the mesh joins the world.
    if (CPhysicsObject* object = makeBody(geometry)) GiveBody(mesh, object);
    mesh->m_alwaysVisible = alwaysVisible ? 1 : 0;
    mesh->AddToWorld(g_world);
    return mesh;
}

// Null without a world, and the callers also test the result before using it.
CEntityCamera* Camera() { return g_world ? g_world->GetDefaultCamera() : nullptr; }

// The render list of the debug wire boxes.
constexpr uint32_t kDebugBoxList = 13;

// Where DrawSkeleton puts a ragdoll bone: its body's centre, or, for a bone of a cut-off limb, the animation's
// position of the first animation bone mapped to it. False when neither exists.
bool SkeletonPoint(CEntitySkinnedMesh& mesh, const CSkinnedMeshRagdoll& ragdoll, int bone, Vec3& out) {
    const auto& disabled = ragdoll.limbRagdollBones;
    // The bone is not in the list of cut-off limbs, so its physics body gives the position. The
    // list holds bytes, hence the cast before comparing.
    if (std::find(disabled.begin(), disabled.end(), uint8_t(bone)) == disabled.end()) {
        return ragdoll.GetBonePosition(bone, out);
    }
    std::vector<int> animBones;
    ragdoll.GetAnimBonesForRagdollBone(bone, animBones);
    CAnimAnimatedSkeleton* skeleton = mesh.m_animatedSkeleton;
    // The animation pose can stand in only if the bone has an animation bone, the mesh has a
    // skeleton and there is a world transform to carry the point into the world.
    if (animBones.empty() || !skeleton || !g_world || mesh.GetTransformId() == TRANSFORM_INVALID_ID) return false;
    // Matrices are fetched from bone 0 up, so this is the smallest count that includes the wanted
    // bone. For animation bone 7 it is 8 matrices or 128 floats; that bone's matrix starts at
    // float 112 and its translation at 124.
    const int count = animBones.front() + 1;
    if (count > skeleton->GetBoneCount()) return false;
    std::vector<float> matrices(size_t(count) * 16);
    skeleton->GetBoneMatrices(matrices.data(), count);
    // Model space (column-major, translation in column 3) into the world (rows, translation in row 3).
    const float* local = &matrices[size_t(animBones.front()) * 16 + 12];
    const float* world = g_world->m_hierarchy.GetRecord(mesh.GetTransformId()).world;
    // The point is multiplied as a row vector: its x, y and z scale the first three rows, and the
    // fourth row adds the mesh's position. A local point (1, 0, 0) therefore lands at the first
    // row plus the translation.
    out = Vec3{local[0] * world[0] + local[1] * world[4] + local[2] * world[8] + world[12],
               local[0] * world[1] + local[1] * world[5] + local[2] * world[9] + world[13],
               local[0] * world[2] + local[1] * world[6] + local[2] * world[10] + world[14]};
    return true;
}

}  // namespace EntityScriptLocal

namespace EntityScript {

using namespace EntityScriptLocal;

// --- Look-ups, creation and deletion ---

CEntity* GetById(int32_t id) { return EntityGetById(id); }

// Ids of entities that are not lights give null, so a script can use this to test what an id
// refers to.
CEntityLight* GetLightById(int32_t id) {
    CEntity* entity = EntityGetById(id);
    return entity && entity->IsKind(ENTITY_LIGHT) ? static_cast<CEntityLight*>(entity) : nullptr;
}

CEntityLight* CreateLight() { return g_world ? CEntityLight::Create() : nullptr; }

CEntity* CreateDummy() { return EntityCreateDummy(); }

CEntity* CreateMesh(const char* name, bool physics, bool alwaysVisible) {
    // The collision shape is built from the render geometry of the same name. It is created at the
    // origin with no rotation, as the new mesh has not been placed yet.
    return MakeMesh(name, alwaysVisible, [physics](const String& geometry) -> CPhysicsObject* {
        if (!physics) return nullptr;
        auto* object = new CPhysicsObjectStatic();
        if (object->CreateFromShape(geometry, Vec3{0.0f, 0.0f, 0.0f}, SPhysicsRotation())) return object;
        // Without its shape the mesh simply has no physics.
        delete object;
        // A failed shape has already been deleted, and the null tells MakeMesh to go on without a
        // body.
        return nullptr;
    });
}

// The collision comes from a physics file of its own, so the geometry name given to the maker is
// ignored. If that file yields no body, the script still gets the visible mesh back.
CEntity* CreateMeshWithHKX(const char* name, const char* physicsFile, bool alwaysVisible) {
    return MakeMesh(name, alwaysVisible, [physicsFile](const String&) -> CPhysicsObject* {
        auto* object = new CPhysicsObjectStaticPremade();
        if (object->CreateFromResources(String(physicsFile), Vec3{0.0f, 0.0f, 0.0f}, SPhysicsRotation())) return object;
        delete object;
        return nullptr;
    });
}

// The entity is a static mesh that is given no geometry, just a body. The script's signed layer
// mask is reinterpreted bit for bit, so -1 sets all 32 layers.
CEntity* CreateBlocker(float a, float b, float c, int32_t layerMask, int32_t owner) {
    if (!g_world) return nullptr;
    CEntityStaticMesh* mesh = new CEntityStaticMesh();
    auto* object = new CPhysicsObjectStatic();
    if (object->CreateBlocker(SPhysicsRotation(), Vec3{0.0f, 0.0f, 0.0f}, Vec3{a, b, c}, uint32_t(layerMask))) {
        GiveBody(mesh, object);
    } else {
        // The failed object was not handed to the mesh and must be freed here. The mesh itself
        // still joins the world and is returned, so a non-null result does not prove that there is
        // a body.
        delete object;
    }
    mesh->AddToWorld(g_world);
    mesh->SetAgent(owner);
    return mesh;
}

void UpdateBlocker(CEntity* entity, float a, float b, float c) {
    CEntityStaticMesh* mesh = AsStaticMesh(entity);
    // The dynamic test guards the cast: the body is treated as a static object only after
    // AsDynamic has returned null. A mesh without a body is ignored.
    if (mesh && mesh->physicsObject && !mesh->physicsObject->AsDynamic()) {
        static_cast<CPhysicsObjectStatic*>(mesh->physicsObject)->UpdateBlocker(Vec3{a, b, c});
    }
}

// An entity already deleted reports id 0 and is ignored, so it is never queued twice.
void Delete(CEntity* entity) { EntityDelete(entity); }

void DeleteById(int32_t id) { EntityDeleteById(id); }

CEntity* GetCamera() { return g_world ? g_world->GetDefaultCamera() : nullptr; }

// --- Transforms and physics ---

void SetPositionAndOrientation(int32_t id, float x, float y, float z, float w, float qx, float qy, float qz) {
    // Position and rotation go in with one call, the quaternion with w first. An unknown id is
    // ignored without a report to the script.
    if (CEntity* entity = EntityGetById(id)) entity->SetLocalTransform(Vec3{x, y, z}, Vec4{w, qx, qy, qz});
}

void UpdateTransformation(CEntity* entity) { EntityUpdateTransformation(entity); }

int32_t GetParentEntityId(CEntity* entity) { return EntityGetParentEntityId(entity); }

// True for a dynamic body that is currently keyframed or fixed. False also covers entities with no
// dynamic body, so it does not mean that the entity can move.
bool GetIsPinned(CEntity* entity) {
    const CPhysicsObject* object = DynamicObjectOf(entity);
    return object && object->IsKeyframedOrFixed();
}

bool SetVelocity(CEntity* entity, float x, float y, float z) {
    CPhysicsObject* object = DynamicObjectOf(entity);
    // The dynamic object may lack a rigid body, and then there is nothing to set a velocity on.
    // The false result lets the script tell this from success.
    if (!object || !object->GetRigidBody()) return false;
    object->SetLinearVelocity(x, y, z);
    return true;
}

// A negative result means no mass could be found: no such entity, no body, or a negative bone on a
// ragdoll. Zero stands for a body that is fixed or has no rigid body behind it. The bone matters
// for ragdolls alone; a static mesh ignores it.
float GetMass(int32_t id, int32_t bone) {
    CEntity* entity = EntityGetById(id);
    // The bone is used directly as a ragdoll bone index, whereas GetCenterOfMass4Bone and
    // GetRotation4Bone take an animation bone and convert it.
    if (const CSkinnedMeshRagdoll* ragdoll = RagdollOf(entity)) return bone >= 0 ? ragdoll->GetMass(bone) : -1.0f;
    CEntityStaticMesh* mesh = AsStaticMesh(entity);
    if (!mesh || !mesh->physicsObject) return -1.0f;
    const physkit::Body* body = mesh->physicsObject->GetRigidBodyConst();
    // Fixed bodies are reported as 0 rather than by asking the body for its mass.
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) return 0.0f;
    return body->GetMass();
}

void SetScale(CEntity* entity, float s) { SetScaleXYZ(entity, s, s, s); }

void SetScaleXYZ(CEntity* entity, float x, float y, float z) {
    if (CEntityStaticMesh* mesh = AsStaticMesh(entity)) {
        mesh->m_scale = Vec3{x, y, z};
        // Writing the scale field alone does not tell the hierarchy, so the transform is marked
        // for an update here.
        MarkTransformDirty(mesh);
    }
}

void SetAlwaysVisible(CEntity* entity, bool alwaysVisible) { EntitySetAlwaysVisible(entity, alwaysVisible); }

// --- Boxes ---

Vec3 GetCenterOfBoundingBox(CEntity* entity) {
    // The centre is the midpoint of the two corners on each axis: -1 and 3 give 1. The entity must
    // not be null, here and in the other box functions.
    const SEntityBox box = entity->GetBounds();
    return Vec3{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

ScriptObject GetBoundingBox(CEntity* entity) {
    const SEntityBox box = entity->GetBounds();
    // A new table is built on each call, so a script can keep or change it without touching the
    // entity, and it does not follow later movement.
    ScriptObject table = ScriptVM::CreateTable();
    table.SetFloatByName("MinX", box.min.x);
    table.SetFloatByName("MinY", box.min.y);
    table.SetFloatByName("MinZ", box.min.z);
    table.SetFloatByName("MaxX", box.max.x);
    table.SetFloatByName("MaxY", box.max.y);
    table.SetFloatByName("MaxZ", box.max.z);
    return table;
}

Vec4 GetBoundingBox2D(CEntity* entity) {
    // The result holds the smallest screen x and y, then the largest x and y. It starts inside out
    // so that the first projected corner replaces all four values. If there is no camera or no
    // corner can be projected it stays that way, and a script can detect this by the minimum being
    // greater than the maximum.
    Vec4 result{999999.0f, 999999.0f, -999999.0f, -999999.0f};
    const CEntityCamera* camera = Camera();
    if (!camera) return result;
    const SEntityBox box = entity->GetBounds();
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the counter choose between minimum and maximum on each axis, which
        // visits the eight corners once. Corner 5, binary 101, takes the largest x, the smallest y
        // and the largest z.
        const Vec3 point{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                         (corner & 4) ? box.max.z : box.min.z};
        Vec3 screen;
        // A corner that cannot be projected is left out, so the rectangle then covers just the
        // remaining ones.
        if (!CEntityCamera::ProjectToScreen(point, *camera, screen)) continue;
        result.x = std::fmin(result.x, screen.x);
        result.y = std::fmin(result.y, screen.y);
        result.z = std::fmax(result.z, screen.x);
        result.w = std::fmax(result.w, screen.y);
    }
    return result;
}

// Despite the name the result is a unit vector, not a position: the near point's coordinates
// divided by their length, with the axes rearranged. The far point is computed by the same call
// but not used.
Vec3 GetPositionFromScreen(float sx, float sy) {
    const CEntityCamera* camera = Camera();
    if (!camera) return Vec3{1.0f, 0.0f, 0.0f};
    Vec3 nearPoint, farPoint;
    CEntityCamera::ScreenToWorld(Vec2{sx, sy}, *camera, nearPoint, farPoint);
    const float length = std::sqrt(nearPoint.x * nearPoint.x + nearPoint.y * nearPoint.y + nearPoint.z * nearPoint.z);
    // A near point at the origin has no direction and would mean a division by zero, so it gets
    // the same fallback as a missing camera.
    if (length <= 1e-7f) return Vec3{1.0f, 0.0f, 0.0f};
    // The y and z axes trade places and the old z changes sign. A near point of (0, 0, -2) has
    // length 2 and gives (0, 1, 0).
    return Vec3{nearPoint.x / length, -nearPoint.z / length, nearPoint.y / length};
}

// Casts a ray through the middle of the screen and returns the distance to the entity's box, or -1
// for a miss or a missing camera. The distance counts from the near point, not from the camera's
// own position, and is 0 when that point is inside the box.
float BoundingBoxSelected(CEntity* entity) {
    const CEntityCamera* camera = Camera();
    if (!camera) return -1.0f;
    float width = 0.0f, height = 0.0f;
    CEntityCamera::s_renderTargetSize(width, height);
    Vec3 nearPoint, farPoint;
    // Half the render target's size is its centre at whatever resolution is in use: 1920 by 1080
    // aims at (960, 540).
    CEntityCamera::ScreenToWorld(Vec2{width * 0.5f, height * 0.5f}, *camera, nearPoint, farPoint);
    Vec3 direction{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length <= 0.0f) return -1.0f;
    // The box test needs a unit direction for its result to be a distance in world units, and the
    // hit point below is computed from that distance.
    direction = Vec3{direction.x / length, direction.y / length, direction.z / length};
    const float distance = IntersectRayBox(nearPoint, direction, entity->GetBounds());
    // A miss leaves the stored point alone, so LastHit may still describe an earlier entity.
    if (distance >= 0.0f) {
        g_lastHit = Vec3{nearPoint.x + direction.x * distance, nearPoint.y + direction.y * distance,
                         nearPoint.z + direction.z * distance};
    }
    return distance;
}

// The point is shared by all entities and holds the most recent hit, or zero before the first. A
// script should read it right after BoundingBoxSelected returned 0 or more.
Vec3 LastHit() { return g_lastHit; }

void DrawBoundingBox(CEntity* entity, int32_t colour) {
    const SEntityBox box = entity->GetBounds();
    // Script integers are signed, so the colour's bits are reinterpreted as unsigned without
    // changing them.
    DrawBox3D(DebugBox{box.min, box.max}, uint32_t(colour), kDebugBoxList);
}

// Draws a line from each ragdoll bone to its parent. The float argument is accepted for the
// script's signature but has no effect.
void DrawSkeleton(CEntity* entity, float) {
    CSkinnedMeshRagdoll* ragdoll = RagdollOf(entity);
    if (!ragdoll || !ragdoll->drivenInstance) return;
    auto* mesh = static_cast<CEntitySkinnedMesh*>(entity);
    std::vector<Vec3> points;
    const int bones = ragdoll->drivenInstance->GetBoneCount();
    for (int bone = 0; bone < bones; ++bone) {
        const int parent = ragdoll->GetParentBone(bone);
        Vec3 from, to;
        // The root has no parent to connect to, and a bone is also skipped when either end has no
        // position. Points are therefore added strictly in pairs.
        if (parent < 0 || !SkeletonPoint(*mesh, *ragdoll, bone, from) || !SkeletonPoint(*mesh, *ragdoll, parent, to)) {
            continue;
        }
        points.push_back(from);
        points.push_back(to);
    }
    // Two points make one line, so 38 points are passed as 19 lines.
    DrawLineList3DOverlay(points.data(), uint32_t(points.size() / 2));
}

bool SetVisibilityEvents(CEntity* entity, bool enable) {
    return g_world ? g_world->m_visibility.SetVisibilityEvents(entity->GetId(), enable) : false;
}

// --- Bones and bodies ---

Vec3 GetMainBonePosition(CEntity* entity) {
    Vec3 position{0.0f, 0.0f, 0.0f};
    // Bones come parents first: the first root is bone 0.
    if (const CSkinnedMeshRagdoll* ragdoll = RagdollOf(entity)) {
        // The reset makes a failed look-up return zero, whatever the call left in the variable.
        // Entities without a ragdoll return the same zero vector, so a script cannot tell these
        // cases apart.
        if (ragdoll->GetParentBone(0) == -1 && !ragdoll->GetBonePosition(0, position)) position = Vec3{0, 0, 0};
    }
    return position;
}

// The bone is an animation bone, which is mapped to the ragdoll bone that carries it before the
// body is asked for its centre.
Vec3 GetCenterOfMass4Bone(CEntity* entity, int32_t bone) {
    if (const CSkinnedMeshRagdoll* ragdoll = RagdollOf(entity)) {
        Vec3 centre;
        if (ragdoll->GetBonePosition(ragdoll->GetRagdollBoneForAnimBone(bone), centre)) return centre;
    }
    // Without a ragdoll, or when the bone has no body position, the entity's own position is the
    // answer, so the script still gets a usable point.
    return entity->GetPosition();
}

Vec4 GetRotation4Bone(CEntity* entity, int32_t bone) {
    if (const CSkinnedMeshRagdoll* ragdoll = RagdollOf(entity)) {
        // The conjugate of the kit's body rotation, which is the engine's form of the body's rotation.
        SPhysicsRotation rotation;
        if (ragdoll->GetBoneRotation(ragdoll->GetRagdollBoneForAnimBone(bone), rotation)) {
            // Returned with w first, the same order that ScriptSetOrientation takes.
            return Vec4{rotation.w, rotation.x, rotation.y, rotation.z};
        }
    }
    // Falls back to the orientation of the whole entity when no bone rotation can be read.
    return entity->GetWorldOrientation();
}

const char* GetPhysicName(CEntity* entity) {
    const CPhysicsObject* object = DynamicObjectOf(entity);
    const physkit::Body* body = object ? object->GetRigidBodyConst() : nullptr;
    // Scripts get an empty string rather than null. A real name is not copied: the pointer is the
    // one the body returned, so it should be used before the body can go away.
    return body && body->GetName() ? body->GetName() : "";
}

void EnableSurfaceVelocity(CEntity* entity, bool on) {
    CEntityStaticMesh* mesh = AsStaticMesh(entity);
    // Works on static bodies as well as dynamic ones, since it asks for the mesh's body directly
    // and not through DynamicObjectOf.
    if (mesh && mesh->physicsObject) mesh->physicsObject->SetSurfaceVelocityEnabled(on);
}

// --- Chunk parameters ---

ScriptObject GetDefaultMaterialParam(CEntity* entity, const char* chunkName, const char* param) {
    const CEntityMesh* mesh = AsMesh(entity);
    const CGeometryBaseRes* geometry = mesh ? mesh->GetGeometry() : nullptr;
    // Without geometry the chunk becomes -1, which also keeps a null mesh from being used here.
    // The test below checks for negative first and so returns before it would reach a null
    // geometry.
    const int32_t chunk = geometry ? mesh->GetChunkByName(String(chunkName)) : -1;
    if (chunk < 0 || uint32_t(chunk) >= geometry->GetChunkCount()) return ScriptObject();
    const CMaterialRes* material = geometry->chunks[uint32_t(chunk)].material;
    Vec4 value;
    // A chunk without a material or a material without this parameter gives an empty object, so a
    // script can tell a missing parameter from one whose values are zero.
    if (!material || !material->FindParam(String(param), &value)) return ScriptObject();
    ScriptObject values = ScriptVM::CreateArray(4);
    values.SetValueAt(0, value.x);
    values.SetValueAt(1, value.y);
    values.SetValueAt(2, value.z);
    values.SetValueAt(3, value.w);
    return values;
}

void SetRainMapState(CEntity* e, int32_t state) {
    if (CEntityMesh* mesh = AsMesh(e)) mesh->m_rainMapState = state;
}

int32_t GetPolyCount(int32_t id) {
    // An unknown id gives a null entity, which AsMesh passes on as null, and the count is then 0.
    CEntityMesh* mesh = AsMesh(EntityGetById(id));
    const CGeometryBaseRes* geometry = mesh ? mesh->GetGeometry() : nullptr;
    if (!geometry) return 0;
    // Only the parts the last view saw count (all while the visibility level is below 2). A static mesh's
    // parts have octree cells of their own; other meshes share the entity's.
    int32_t count = 0;
    const uint32_t parts = mesh->GetRenderPartCount();
    for (uint32_t part = 0; part < parts; ++part) {
        uint16_t cell = mesh->GetPartOctreeCell(uint16_t(part));
        // A part without a cell of its own borrows the entity's. If that is missing too,
        // visibility cannot be tested and the part is counted.
        if (cell == OCTREE_ENTRY_NONE) cell = mesh->m_octreeEntry;
        if (cell != OCTREE_ENTRY_NONE && !g_world->m_visibility.IsEntryVisible(cell)) continue;
        // Parts are numbered separately from chunks, so the part is translated to its chunk before
        // the primitives are looked up.
        count += int32_t(geometry->GetChunkPrimitiveCount(mesh->GetPartChunkIndex(uint16_t(part))));
    }
    return count;
}

// Shadow primitives are not counted.
int32_t GetPolyCountShadows(int32_t) { return 0; }

// --- Chunk parameters ---

void SetEmissiveMultiplier(CEntity* e, float v) { SetAll(e, "fEmissiveMultiplier", Splat(v), false); }
void SetEmissiveMultiplier4f(CEntity* e, float a, float b, float c, float d) {
    SetAll(e, "fEmissiveMultiplier", Vec4{a, b, c, d}, false);
}
// Goes through the mesh's own method for emissive chunks, not through SetNamedChunk like the other
// setters that take a chunk name.
void SetChunkEmissiveMultiplierByName(CEntity* e, float v, const char* chunkName) {
    if (CEntityMesh* mesh = AsMesh(e)) mesh->SetChunkEmissiveMultiplierByName(v, String(chunkName));
}
void SetChunkEmissiveMultiplier(CEntity* e, float v, int32_t chunk) {
    SetChunk(e, "fEmissiveMultiplier", Splat(v), chunk);
}
void SetChunkEmissiveMultiplier4f(CEntity* e, float a, float b, float c, float d, int32_t chunk) {
    SetChunk(e, "fEmissiveMultiplier", Vec4{a, b, c, d}, chunk);
}
// The four numbers form one parameter and are replaced together, so a script that wants to change
// one of them must pass the other three again.
void SetUVscroll(CEntity* e, float a, float b, float c, float d, const char* chunkName) {
    SetNamedChunk(e, "BaseUVScaleScroll", Vec4{a, b, c, d}, false, chunkName);
}
// Writes the same parameter as SetEmissiveMultiplier but with multiply set, so the value scales
// instead of replacing.
void SetEmissiveMultiplierMultiplier(CEntity* e, float v) { SetAll(e, "fEmissiveMultiplier", Splat(v), true); }
void SetEmissiveMultiplierMultiplier4f(CEntity* e, float a, float b, float c, float d) {
    SetAll(e, "fEmissiveMultiplier", Vec4{a, b, c, d}, true);
}
void SetAlphaMultiplier(CEntity* e, float v) { SetAll(e, "fAlphaMultiplier", Splat(v), false); }
// This is a field of the mesh rather than a shader parameter, so it applies to the whole mesh and
// has no variant for a chunk.
void SetDirectionalStrength(CEntity* e, float v) {
    if (CEntityMesh* mesh = AsMesh(e)) mesh->m_directionalStrength = v;
}
void SetShadows(CEntity* e, int32_t mode) {
    if (CEntityMesh* mesh = AsMesh(e)) mesh->m_shadowMode = uint32_t(mode);
}
void SetChunkAlphaMultiplier(CEntity* e, float v, int32_t chunk) { SetChunk(e, "fAlphaMultiplier", Splat(v), chunk); }
void SetColoring(CEntity* e, float r, float g, float b, float a) { SetAll(e, "fColoring", Vec4{r, g, b, a}, false); }
void SetChunkColoring(CEntity* e, float r, float g, float b, float a, int32_t chunk) {
    SetChunk(e, "fColoring", Vec4{r, g, b, a}, chunk);
}
void SetAlphaTest(CEntity* e, float v) { SetAll(e, "fAlphaTest", Splat(v), false); }
void SetChunkAlphaTest(CEntity* e, float v, int32_t chunk) { SetChunk(e, "fAlphaTest", Splat(v), chunk); }
// The parameter's name comes from the script, so this reaches parameters that have no setter of
// their own. With multiply true the four numbers scale the parameter instead of replacing it.
void SetMaterialParamChunk(CEntity* e, const char* chunkName, const char* param, float a, float b, float c, float d,
                           bool multiply) {
    SetNamedChunk(e, param, Vec4{a, b, c, d}, multiply, chunkName);
}

}  // namespace EntityScript

namespace ScriptBind {

// The rows of ApiEntity.inc.
void VisitEntityApi(IScriptApiSink& sink) {
#include "world/script/ApiEntity.inc"
}

}  // namespace ScriptBind

namespace EntityScriptLocal {

// Registers the visitor from its constructor, during static initialisation, so nobody has to call
// a set-up function for the entity rows.
struct CEntityApiRegistrar {
    CEntityApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitEntityApi); }
};
// Exists for its constructor's side effect; without it scripts would lose the rows of
// ApiEntity.inc.
CEntityApiRegistrar g_registrar;

}  // namespace EntityScriptLocal
