// EAgentEvents: the codes of the scripts' "AgentEvent" calls that the AI raises.
#pragma once

#include <cstdint>

enum EAgentEvents : int32_t {
    AGENT_EVENT_COLLIDE = 1,
    AGENT_EVENT_MOVE_COMPLETED = 2,
    AGENT_EVENT_MOVE_BLOCKED = 3,
    AGENT_EVENT_PATH_FAILED = 5,
    AGENT_EVENT_AGENT_SPOTTED = 6,
    AGENT_EVENT_AGENT_VANISHED = 7,
    AGENT_EVENT_VELOCITY_HIGH = 11,
    AGENT_EVENT_FALLING = 12,
    AGENT_EVENT_FALLEN_FROM_HEIGHT = 13,
    AGENT_EVENT_COLLIDEWATER = 34,
};
