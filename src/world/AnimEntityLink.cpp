// Installs the animation's entity hooks (anim/AnimEntityHooks.h) and the look-at's attachment positions.
#include "ai/Agent.h"
#include "anim/AnimEntityHooks.h"
#include "anim/AnimTransformProcedures.h"
#include "anim/AnimatedSkeleton.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"
#include "world/World.h"

namespace AnimEntityLinkLocal {

CEntity* FindEntity(int32_t entityId) { return g_world ? g_world->GetEntity(entityId) : nullptr; }
CEntity* MeshEntity(CEntitySkinnedMesh* mesh) { return mesh; }
Vec3 WorldPosition(const CEntity* entity) { return entity->GetWorldPosition(); }
Vec4 WorldOrientation(const CEntity* entity) { return entity->GetWorldOrientation(); }
void RemoveFromWorld(CEntity* entity) { entity->RemoveFromWorld(); }

CAnimAnimatedSkeleton* MeshSkeleton(int32_t entityId) {
    CEntitySkinnedMesh* mesh = WorldFindSkinnedMesh(entityId);
    return mesh ? mesh->m_animatedSkeleton : nullptr;
}

CAgent* MeshAgent(CEntitySkinnedMesh* mesh) { return g_world ? g_world->FindAgent(mesh->GetOwnerId()) : nullptr; }
float AgentHeightOffset(const CAgent* agent) { return agent->heightOffset; }

void MoveAgentBody(CAgent* agent, float heightOffset) {
    agent->heightOffset = heightOffset;
    agent->ApplyTransformToEntity(0);
}

CTransformHierarchy* Hierarchy() { return g_worldHierarchy; }

CAgent* FindAgent(int32_t agentId) { return g_world ? g_world->FindAgent(agentId) : nullptr; }
void AgentPlayAnimationSound(CAgent* agent, const CAnimSoundEvent& sound) { agent->PlayAnimationSound(sound); }
void AgentStopSoundChannel(CAgent* agent, int32_t channel) { agent->StopSoundChannel(channel); }

// The attachment of a skinned mesh's animated skeleton, once its transform node exists.
bool SkeletonAttachmentPosition(CEntity* entity, const String& name, Vec3& position) {
    auto* mesh = dynamic_cast<CEntitySkinnedMesh*>(entity);
    CAnimAnimatedSkeleton* skeleton = mesh ? mesh->m_animatedSkeleton : nullptr;
    const CAnimAnimatedSkeleton::CAttachment* attachment = skeleton ? skeleton->FindAttachment(name) : nullptr;
    if (!attachment || attachment->transformId < 0) {
        return false;
    }
    position = skeleton->GetAttachmentGlobalPosition(name.c_str());
    return true;
}

struct CInstaller {
    CInstaller() {
        SAnimEntityHooks& hooks = g_animEntityHooks;
        hooks.findEntity = FindEntity;
        hooks.meshEntity = MeshEntity;
        hooks.worldPosition = WorldPosition;
        hooks.worldOrientation = WorldOrientation;
        hooks.removeFromWorld = RemoveFromWorld;
        hooks.meshSkeleton = MeshSkeleton;
        hooks.meshAgent = MeshAgent;
        hooks.agentHeightOffset = AgentHeightOffset;
        hooks.moveAgentBody = MoveAgentBody;
        hooks.hierarchy = Hierarchy;
        hooks.findAgent = FindAgent;
        hooks.agentPlayAnimationSound = AgentPlayAnimationSound;
        hooks.agentStopSoundChannel = AgentStopSoundChannel;
        CAnimTransformProcedureLookAt::s_attachmentWorldPosition = SkeletonAttachmentPosition;
    }
};
CInstaller g_installer;

}  // namespace AnimEntityLinkLocal
