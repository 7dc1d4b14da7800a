// Debug-draw queues: timed debug shapes (lines, spheres, boxes, cones, texts), aged and drawn once a frame.
#pragma once

// Each record may follow an entity: its shape is then placed by the entity's world matrix and dropped once the
// entity is gone. The world answers for its entities through g_debugDrawEntityHooks (without the hook an
// attached record counts as orphaned). Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/String.h"

struct DebugDrawRecord {
    float transform[16] = {};  // lines: row 0 start, row 1 end; others: the local matrix (rows)
    float parameters[3] = {};  // sphere radius; box size; cone angle (degrees) and length; text pixel offset
    String tag;
    String text;
    uint32_t entityId = 0;  // 0: not attached
    uint32_t colour = 0;
    float lifetime = 0.0f;  // seconds left; negative: permanent
};

enum EDebugDrawQueue : uint32_t {
    DEBUG_DRAW_LINES = 0,
    DEBUG_DRAW_SPHERES,
    DEBUG_DRAW_BOXES,
    DEBUG_DRAW_CONES,
    DEBUG_DRAW_TEXTS,
    DEBUG_DRAW_QUEUE_COUNT
};

extern TDynArray<DebugDrawRecord> g_debugDrawQueues[DEBUG_DRAW_QUEUE_COUNT];

struct DebugDrawEntityHooks {
    // The entity's world matrix (rows); false when no entity has the id.
    bool (*getEntityWorldMatrix)(uint32_t entityId, float out[16]) = nullptr;
};
extern DebugDrawEntityHooks g_debugDrawEntityHooks;

// Ages every record by the game frame time (0 while paused), drops the expired and the orphaned ones, and
// draws the rest. The world's debug pass calls it last, only while "d_visual_debug" is 1.
void FlushDebugDrawQueues(float gameFrameTime);
// Empties the queues (their records' strings released); the storage stays.
void ClearDebugDrawQueues();
