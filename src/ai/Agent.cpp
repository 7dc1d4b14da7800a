// Agents: the creature behaviour's stand-in pieces and the agent's transform.
#include "ai/Agent.h"

#include "core/Placeholder.h"

CMovementBehavior::~CMovementBehavior() = default;

void CCreatureMoveBehavior::ClearMoveRequest() {
    pendingMove = {0.0f, 0.0f, 0.0f};
}

void CCreatureMoveBehavior::Pin(bool pin, uint32_t flags) {
    // The flags belong on the physics character, which comes with the physics layer.
    IQ_PLACEHOLDER();
    freezeFlags = pin ? uint16_t(freezeFlags | flags) : uint16_t(freezeFlags & ~flags);
}

void CAgent::ApplyTransformToEntity(int32_t flags) {
    // The entity's transform node and the proximity entry come with the world's entities.
    IQ_PLACEHOLDER();
    (void)flags;
    ++m_standInTransformApplies;
}

void AgentMoveTo(CAgent* agent, const Vec3& position, const Vec4& orientation) {
    // The agent's transform and its entity come with the AI's agents.
    IQ_PLACEHOLDER();
    (void)agent;
    (void)position;
    (void)orientation;
}
