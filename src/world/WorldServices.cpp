// What the world offers the layers below it: entity look-ups for physics and the debug-draw queues, the sound
// occlusion ray, the camera for animated FOV, Animatix stereo and 3-D text, and the velocity of an entity's body.
#include "world/World.h"

#include <cmath>
#include <cstring>

#include "anim/AnimatedSkeleton.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "platform/physkit/PhysKitBody.h"
#include "render/FontRes.h"
#include "render/scene/DebugDrawQueues.h"
#include "sound/SoundEngine.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityStaticMesh.h"

namespace WorldServicesLocal {

// What the world replaced, put back when it goes.
struct SSaved {
    CEntityBase* (*findEntity)(int32_t) = nullptr;
    Vec3 (*entityDirectionToWorld)(CEntityBase*, const Vec3&) = nullptr;
    bool (*animatedFovEnabled)() = nullptr;
    void (*setFov)(float) = nullptr;
    TextCameraHooks textCamera;
    DebugDrawEntityHooks debugDraw;
    void (*entityMaterial)(CEntityBase*, int32_t, int32_t, String&, String&) = nullptr;
    CPhysicsObjectDynamic* (*entityDynamicObject)(CEntityBase*) = nullptr;
};
SSaved g_saved;

CEntityBase* FindEntity(int32_t id) { return g_world ? g_world->GetEntity(id) : nullptr; }

// An entity without a transform stands at the origin, unturned.
bool DebugDrawEntityMatrix(uint32_t id, float out[16]) {
    const CEntity* entity = g_world ? g_world->GetEntity(int32_t(id)) : nullptr;
    if (!entity) {
        return false;
    }
    if (entity->m_transformId == TRANSFORM_INVALID_ID) {
        for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        return true;
    }
    std::memcpy(out, g_world->m_hierarchy.GetRecord(entity->m_transformId).world, 16 * sizeof(float));
    return true;
}

// A static mesh's chunk names its surface: its "Material" and "Diffuse" entries.
void EntityMaterial(CEntityBase* entity, int32_t, int32_t chunk, String& material, String& diffuse) {
    material = String();
    diffuse = String();
    const auto* mesh = dynamic_cast<const CEntityStaticMesh*>(entity);
    if (mesh && chunk >= 0) {
        mesh->GetChunkMaterialInfo(uint32_t(chunk), diffuse, material);
    }
}

CPhysicsObjectDynamic* EntityDynamicObject(CEntityBase* entity) {
    auto* mesh = dynamic_cast<CEntityStaticMesh*>(entity);
    return mesh && mesh->physicsObject ? mesh->physicsObject->AsDynamic() : nullptr;
}

// v rotated by the quaternion (w, x, y, z).
Vec3 Rotate(const Vec4& q, const Vec3& v) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    // t = 2 (q.xyz x v); v' = v + w t + q.xyz x t
    const float tx = 2.0f * (y * v.z - z * v.y), ty = 2.0f * (z * v.x - x * v.z), tz = 2.0f * (x * v.y - y * v.x);
    return Vec3{v.x + w * tx + (y * tz - z * ty), v.y + w * ty + (z * tx - x * tz), v.z + w * tz + (x * ty - y * tx)};
}

// An engine orientation takes world vectors into the entity's frame, so its axes reach the world (the rows of
// its world matrix) through the conjugate.
Vec3 EntityDirectionToWorld(CEntityBase* entity, const Vec3& direction) {
    if (!entity) {
        return direction;
    }
    const Vec4 q = entity->GetWorldOrientation();
    return Rotate(Vec4{q[0], -q[1], -q[2], -q[3]}, direction);
}

}  // namespace WorldServicesLocal

// Sound is blocked by level geometry (layer 8, the static level).
bool WorldCastSoundRay(const Vec3& from, const Vec3& to, Vec3& hit) {
    if (!g_world) {
        return false;
    }
    CPhysicsContactInfo info;
    if (!CPhysicsWorld::CastRay(Vec4{from.x, from.y, from.z, 0.0f}, &info, &g_world->m_physics, 8u, false,
                                Vec4{to.x, to.y, to.z, 0.0f}) ||
        !info.Hit) {
        return false;
    }
    hit = Vec3{info.HitPos.x, info.HitPos.y, info.HitPos.z};
    return true;
}

namespace WorldServicesLocal {

CEntityCamera* Camera() { return g_world ? g_world->GetDefaultCamera() : nullptr; }

bool AnimatedFovEnabled() {
    const CEntityCamera* camera = Camera();
    return camera && camera->m_animatedFov;
}

void SetAnimatedFov(float radians) {
    if (CEntityCamera* camera = Camera()) {
        camera->m_fieldOfView = radians;
    }
}

}  // namespace WorldServicesLocal

bool WorldStereoCamera(Vec3& position, Vec3& forward, float& nearDistance) {
    using namespace WorldServicesLocal;
    const CEntityCamera* camera = Camera();
    if (!camera || !camera->m_stereoActive) {
        return false;
    }
    position = camera->GetWorldPosition();
    // Forward is the negated third axis of the world transform.
    const Vec3 axis = Rotate(camera->GetWorldOrientation(), Vec3{0.0f, 0.0f, 1.0f});
    forward = Vec3{-axis.x, -axis.y, -axis.z};
    nearDistance = camera->m_near;
    return true;
}

namespace WorldServicesLocal {

bool TextStereo(float* nearValue, bool* stereo, float* separation, float* convergence) {
    const CEntityCamera* camera = Camera();
    if (!camera) {
        return false;
    }
    *nearValue = camera->m_near;
    *stereo = camera->m_stereoActive != 0;
    *separation = camera->m_stereoSeparation;
    *convergence = camera->m_stereoConvergence;
    return true;
}

bool TextProjectToScreen(const float world[3], float screen[3]) {
    const CEntityCamera* camera = Camera();
    Vec3 s{};
    if (!camera || !CEntityCamera::ProjectToScreen(Vec3{world[0], world[1], world[2]}, *camera, s)) {
        return false;
    }
    screen[0] = s.x;
    screen[1] = s.y;
    screen[2] = s.z;
    return true;
}

}  // namespace WorldServicesLocal

void CWorld::InstallServices() {
    using namespace WorldServicesLocal;
    SPhysicsServices& services = GetPhysicsServices();
    g_saved.findEntity = services.findEntity;
    g_saved.entityDirectionToWorld = services.entityDirectionToWorld;
    g_saved.entityMaterial = services.entityMaterial;
    g_saved.entityDynamicObject = services.entityDynamicObject;
    services.findEntity = FindEntity;
    services.entityDirectionToWorld = EntityDirectionToWorld;
    services.entityMaterial = EntityMaterial;
    services.entityDynamicObject = EntityDynamicObject;
    SetSoundRayCast(WorldCastSoundRay);
    g_saved.animatedFovEnabled = CAnimAnimatedSkeleton::s_cameraAnimatedFovEnabled;
    g_saved.setFov = CAnimAnimatedSkeleton::s_setCameraFov;
    CAnimAnimatedSkeleton::s_cameraAnimatedFovEnabled = AnimatedFovEnabled;
    CAnimAnimatedSkeleton::s_setCameraFov = SetAnimatedFov;
    g_saved.textCamera = g_textCameraHooks;
    g_textCameraHooks.getStereo = TextStereo;
    g_textCameraHooks.projectToScreen = TextProjectToScreen;
    g_saved.debugDraw = g_debugDrawEntityHooks;
    g_debugDrawEntityHooks.getEntityWorldMatrix = DebugDrawEntityMatrix;
}

void CWorld::RestoreServices() {
    using namespace WorldServicesLocal;
    SPhysicsServices& services = GetPhysicsServices();
    services.findEntity = g_saved.findEntity;
    services.entityDirectionToWorld = g_saved.entityDirectionToWorld;
    services.entityMaterial = g_saved.entityMaterial;
    services.entityDynamicObject = g_saved.entityDynamicObject;
    SetSoundRayCast(nullptr);
    CAnimAnimatedSkeleton::s_cameraAnimatedFovEnabled = g_saved.animatedFovEnabled;
    CAnimAnimatedSkeleton::s_setCameraFov = g_saved.setFov;
    g_textCameraHooks = g_saved.textCamera;
    g_debugDrawEntityHooks = g_saved.debugDraw;
}

bool CWorld::GetDynamicBodyVelocity(int32_t transformId, Vec3& velocity) {
    if (transformId < 0 || transformId >= m_hierarchy.GetCount()) {
        return false;
    }
    // Static meshes are the one kind with a body so far.
    const CEntityStaticMesh* mesh = dynamic_cast<const CEntityStaticMesh*>(m_hierarchy.GetEntity(transformId));
    CPhysicsObject* object = mesh ? mesh->physicsObject : nullptr;
    const physkit::Body* body = object ? object->GetRigidBodyConst() : nullptr;
    if (!body || body->GetMotionType() == physkit::MOTION_FIXED) {
        return false;
    }
    velocity = object->GetLinearVelocity();
    return true;
}
