// Movement behaviours: what is built of them so far.
#include "ai/Agent.h"

#include "core/Placeholder.h"

CMovementBehavior::~CMovementBehavior() = default;

bool CMovementBehavior::ApplyInput(CInputManager* input) {
    IQ_PLACEHOLDER();
    (void)input;
    return false;
}

void CMovementBehavior::ClearMoveRequest() {}

void CMovementBehavior::Update() {
    // The behaviours' movement comes with the AI's agents.
    IQ_PLACEHOLDER();
}

void CMovementBehavior::PostUpdate() { IQ_PLACEHOLDER(); }

void CMovementBehavior::SetFrozen(bool, uint16_t) { IQ_PLACEHOLDER(); }

void CCreatureMoveBehavior::ClearMoveRequest() {
    pendingMove = {0.0f, 0.0f, 0.0f};
}

void CCreatureMoveBehavior::SetFrozen(bool frozen, uint16_t flags) {
    // The flags belong on the physics character, which comes with the physics layer.
    IQ_PLACEHOLDER();
    freezeFlags = frozen ? uint16_t(freezeFlags | flags) : uint16_t(freezeFlags & ~flags);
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
