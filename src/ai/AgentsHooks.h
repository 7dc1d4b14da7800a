// What the agents manager and the trigger zones need of the world and the scripts, installed from above.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

class CAgent;
class CEntityBase;
class CEntityMapObject;
class CPhysicalBehavior;
class CWorld;

// The world owns its agents, the physics system controllers and the map-object grid; it sits above the AI and
// installs these from world/AgentsWorldLink.cpp. While a member is null the AI acts as if the world had
// nothing: no agent is found, nothing is updated.
struct SAgentsWorldHooks {
    CAgent* (*findAgent)(int32_t id) = nullptr;
    // Every physics system controller's update.
    void (*updateControllers)() = nullptr;
    // The entity map-object grid's update of its objects.
    void (*updateGrid)() = nullptr;
    // Adds the agent to the world's per-frame list (once) or takes it off.
    void (*setAgentUpdated)(CAgent* agent, bool updated) = nullptr;

    // --- An agent's life in the world ---
    // The world behaviours enter and leave (null without one).
    CWorld* (*world)() = nullptr;
    // Into the world's agent map by id (and its per-frame list when the agent wants it), and out again.
    void (*registerAgent)(CAgent* agent) = nullptr;
    void (*unregisterAgent)(CAgent* agent) = nullptr;
    // A plain entity made and added to the world, for SetDummyMesh; null without a world.
    CEntityBase* (*createDummyEntity)() = nullptr;
    // A carrier entity for an attached sound: made, added to the world, parented to the parent (at the
    // attachment when one is named) and brought up to date; its id, 0 when none could be made.
    int32_t (*createSoundCarrier)(CEntityBase* parent, const char* attachment) = nullptr;

    // --- The map-object grid: a physical agent is one of its objects while it has an entity ---
    // Registers a map object that reads the behaviour's position and bounds; null when nothing registered.
    CEntityMapObject* (*gridAdd)(CPhysicalBehavior* behavior) = nullptr;
    // Re-reads the object's position and bounds and moves it between cells: true (with the new position) only
    // when the position changed.
    bool (*gridRefresh)(CEntityMapObject* object, Vec3& position) = nullptr;
    // Unregisters and frees the map object.
    void (*gridRemove)(CEntityMapObject* object) = nullptr;
};
extern SAgentsWorldHooks g_agentsWorldHooks;

// Zone event codes as scripts see them (ETriggerEvents).
enum ETriggerEvents : int32_t { TRIGGER_ENTERED = 0, TRIGGER_LEFT = 1 };

// One call per zone event: by default q_TriggerEvents.Event(zone id, event, agent id) on the scripts' root
// table, its result ignored. Tests install a recorder. It may run any script: callers make every list change
// first and pass ids only.
using TriggerEventFunction = void (*)(int32_t zoneId, int32_t event, int32_t agentId);
extern TriggerEventFunction g_pfnTriggerEvent;
void CallScriptTriggerEvent(int32_t zoneId, int32_t event, int32_t agentId);
// An agent found through the world hook, or null.
CAgent* FindAgentInWorld(int32_t id);

// The creature list's calls on the scripts: by default the method (agent id) of the member "qm_User" of the
// script world object, its result ignored. Tests install a recorder. Callers make every list change first.
using CreatureNoticeFunction = void (*)(const char* method, int32_t agentId);
extern CreatureNoticeFunction g_pfnCreatureNotice;
void CallScriptCreatureNotice(const char* method, int32_t agentId);

// The player's jump: by default the method "OnJump" (no arguments) of the member "qm_User" of the script world
// object, its result ignored. Tests install a recorder.
using UserJumpFunction = void (*)();
extern UserJumpFunction g_pfnUserJump;
void CallScriptUserJump();
