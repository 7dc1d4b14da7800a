// What the agents manager and the trigger zones need of the world and the scripts, installed from above.
#pragma once

#include <cstdint>

class CAgent;

// The world owns its agents, the physics system controllers and the map-object grid; it sits above the AI and
// installs these from world/AgentsWorldLink.cpp. While a member is null the AI acts as if the world had
// nothing: no agent is found, nothing is updated.
struct SAgentsWorldHooks {
    CAgent* (*findAgent)(int32_t id) = nullptr;
    // Every physics system controller's update.
    void (*updateControllers)() = nullptr;
    // The entity map-object grid's update of its objects.
    void (*updateGrid)() = nullptr;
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
