// A world for animation tests: installed as the game's world while the scope lives.
#pragma once

#include "world/World.h"

// Declare it after the CWorld and before the entities, so they register with that world and go first.
class AnimWorldScope {
public:
    explicit AnimWorldScope(CWorld& world) : m_previous(g_world), m_previousHierarchy(g_worldHierarchy) {
        g_world = &world;
        g_worldHierarchy = &world.m_hierarchy;
    }
    ~AnimWorldScope() {
        g_world = m_previous;
        g_worldHierarchy = m_previousHierarchy;
    }

private:
    CWorld* m_previous;
    CTransformHierarchy* m_previousHierarchy;
};
