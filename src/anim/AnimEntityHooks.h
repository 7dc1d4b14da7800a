// SAnimEntityHooks: the animated skeleton of a skinned mesh by its entity id, which the world installs.
#pragma once

// The creature states a save keeps name their meshes by entity id; the skinned mesh that holds a skeleton is
// the world's, above this library, so the world installs this at static initialisation
// (world/AnimEntityLink.cpp). Everything else the animation asks of entities and agents goes through their
// bases (entity/EntityBase.h, entity/AgentBase.h). While nothing is installed no skeleton is found.

#include <cstdint>

class CAnimAnimatedSkeleton;

struct SAnimEntityHooks {
    // The animated skeleton of the skinned mesh of an id; null when the id names none or it has no skeleton.
    CAnimAnimatedSkeleton* (*meshSkeleton)(int32_t entityId) = nullptr;
};

extern SAnimEntityHooks g_animEntityHooks;
