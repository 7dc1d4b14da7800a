// What the flyers need of the world: their entity's root motion and the animation paths they follow.
#include "ai/behaviours/FlyerWorldHooks.h"
#include "anim/AnimatedSkeleton.h"
#include "world/entities/AnimPath.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"

namespace FlyerWorldLinkLocal {

// Lets flyer behaviours use entities and animation paths through a table of function pointers,
// g_flyerWorldHooks, which CInstaller fills during static initialisation. The path functions look
// the id up on each call and keep no pointer. A missing path or curve gives false, a neutral
// result or no action.
const Vec2 kUnit2{1.0f, 1.0f};
const Vec4 kUnit4{1.0f, 1.0f, 1.0f, 1.0f};

// On false the velocity is left unwritten, so callers must check the result. The cast is
// unchecked: a non-null entity has to be a CEntity.
bool RootMotion(CEntityBase* entity, float dt, Vec3& velocity) {
    CEntitySkinnedMesh* mesh = entity ? static_cast<CEntity*>(entity)->AsSkinnedMesh() : nullptr;
    if (!mesh || !mesh->m_animatedSkeleton) return false;
    velocity = mesh->m_animatedSkeleton->GetMotionVelocity(dt);
    return true;
}

bool PathExists(int32_t pathId) { return CAnimPathManager::GetPath(pathId) != nullptr; }

bool PathSpeed(int32_t pathId, float progress, float& value) {
    CAnimPath* path = CAnimPathManager::GetPath(pathId);
    if (!path || !path->speedCurve) return false;
    Vec2 sample{0.0f, 0.0f};
    path->speedCurve->Evaluate(sample, progress, kUnit2);
    // The curve is two-dimensional; the speed is its y.
    value = sample.y;
    return true;
}

void PathAdvance(int32_t pathId, float progress, float distance, float& newProgress, Vec3& point) {
    CAnimPath* path = CAnimPathManager::GetPath(pathId);
    // Both outputs are set before the checks, so a missing path yields unchanged progress and the
    // origin.
    newProgress = progress;
    point = Vec3{0.0f, 0.0f, 0.0f};
    if (!path || !path->pathCurve) return;
    const float t = path->pathCurve->FindPointAtDistance(progress, distance, point);
    // An empty curve has no point ahead: the flyer stays where the progress is.
    if (t >= 0.0f) newProgress = t;
}

Vec4 PathRotation(int32_t pathId, float progress) {
    CAnimPath* path = CAnimPathManager::GetPath(pathId);
    // Identity with w first, the order this function returns.
    if (!path || !path->rotationCurve) return Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    Vec4 stored{0.0f, 0.0f, 0.0f, 1.0f};
    path->rotationCurve->Evaluate(stored, progress, kUnit4);
    // The curve keeps (x, y, z, w).
    return Vec4{stored.w, stored.x, stored.y, stored.z};
}

void PathApplyTime(int32_t pathId, float progress, bool jump) {
    if (CAnimPath* path = CAnimPathManager::GetPath(pathId)) path->ApplyTime(progress, jump);
}

struct CInstaller {
    CInstaller() {
        g_flyerWorldHooks.rootMotion = RootMotion;
        g_flyerWorldHooks.animPathExists = PathExists;
        g_flyerWorldHooks.animPathSpeed = PathSpeed;
        g_flyerWorldHooks.animPathAdvance = PathAdvance;
        g_flyerWorldHooks.animPathRotation = PathRotation;
        g_flyerWorldHooks.animPathApplyTime = PathApplyTime;
    }
};
// Exists only for its constructor's side effect.
CInstaller g_installer;

}  // namespace FlyerWorldLinkLocal
