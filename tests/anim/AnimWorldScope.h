// A world for animation tests: installed as the game's world while the scope lives.
#pragma once

#include "world/World.h"

// Declare it after the CWorld and before the entities, so they register with that world and go first.
class AnimWorldScope {
public:
    explicit AnimWorldScope(CWorld& world) : previous_(g_world), previousHierarchy_(g_worldHierarchy) {
        g_world = &world;
        g_worldHierarchy = &world.m_hierarchy;
    }
    ~AnimWorldScope() {
        g_world = previous_;
        g_worldHierarchy = previousHierarchy_;
    }

private:
    CWorld* previous_;
    CTransformHierarchy* previousHierarchy_;
};
