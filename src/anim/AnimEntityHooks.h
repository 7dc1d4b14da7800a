// SAnimEntityHooks: what the animation asks about the world's entities and agents.
#pragma once

// Skeletons pose skinned-mesh entities, hang attachment nodes in the world's transform hierarchy, aim bones at
// entities and lift their agents' bodies for the foot IK. Entities and agents are the world's, above this
// library, so they are opaque here and the world installs these at static initialisation
// (world/AnimEntityLink.cpp). While nothing is installed there is no world: no entity, agent or hierarchy.

#include <cstdint>

#include "core/Vec.h"

class CAgent;
class CAnimAnimatedSkeleton;
class CEntity;
class CEntitySkinnedMesh;
class CTransformHierarchy;
struct CAnimSoundEvent;

struct SAnimEntityHooks {
    // The live entity of an id, or null (also while there is no world).
    CEntity* (*findEntity)(int32_t entityId) = nullptr;
    // The skinned mesh seen as the entity it is.
    CEntity* (*meshEntity)(CEntitySkinnedMesh* mesh) = nullptr;
    Vec3 (*worldPosition)(const CEntity* entity) = nullptr;
    // Quaternion w, x, y, z.
    Vec4 (*worldOrientation)(const CEntity* entity) = nullptr;
    void (*removeFromWorld)(CEntity* entity) = nullptr;
    // The animated skeleton of the skinned mesh of an id; null when the id names none or it has no skeleton.
    CAnimAnimatedSkeleton* (*meshSkeleton)(int32_t entityId) = nullptr;
    // The agent that owns a skinned mesh (by the mesh's owner id), or null.
    CAgent* (*meshAgent)(CEntitySkinnedMesh* mesh) = nullptr;
    float (*agentHeightOffset)(const CAgent* agent) = nullptr;
    // Sets the agent's height offset and moves its entity to match.
    void (*moveAgentBody)(CAgent* agent, float heightOffset) = nullptr;
    // The world's agent of an id, or null.
    CAgent* (*findAgent)(int32_t agentId) = nullptr;
    // The agent plays an animation sound event, or stops the channel the event names.
    void (*agentPlayAnimationSound)(CAgent* agent, const CAnimSoundEvent& sound) = nullptr;
    void (*agentStopSoundChannel)(CAgent* agent, int32_t channel) = nullptr;
    // The hierarchy attachment nodes live in; null before the world exists.
    CTransformHierarchy* (*hierarchy)() = nullptr;
};

extern SAnimEntityHooks g_animEntityHooks;
