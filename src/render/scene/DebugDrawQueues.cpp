// Debug-draw queues: ageing, attachment and drawing of the timed debug shapes.
#include "render/scene/DebugDrawQueues.h"

#include "render/FontRes.h"
#include "render/scene/DebugShapes.h"

// Holds timed debug shapes in one queue per shape kind and turns the surviving records into draw
// calls at each flush. FlushDebugDrawQueues first ages and prunes all the queues, then draws in a
// second pass, so a record that expires or loses its entity during the call is not drawn. An
// attached record is placed by its own transform times the matrix the entity hook returns, and the
// result goes to the debug shape and text functions.
TDynArray<DebugDrawRecord> g_debugDrawQueues[DEBUG_DRAW_QUEUE_COUNT];
DebugDrawEntityHooks g_debugDrawEntityHooks;

namespace DebugDrawQueuesLocal {

// An unset hook answers false just as an unknown entity does, so callers need a single test.
bool EntityMatrix(uint32_t id, float out[16]) {
    return g_debugDrawEntityHooks.getEntityWorldMatrix && g_debugDrawEntityHooks.getEntityWorldMatrix(id, out);
}

// p·E for a point (x, y, z, 1).
Vec3 TransformPoint(const float p[3], const float e[16]) {
    return {p[0] * e[0] + p[1] * e[4] + p[2] * e[8] + e[12], p[0] * e[1] + p[1] * e[5] + p[2] * e[9] + e[13],
            p[0] * e[2] + p[1] * e[6] + p[2] * e[10] + e[14]};
}

// The record's world matrix: its transform, times the entity's when attached (affine).
void WorldMatrix(const DebugDrawRecord& record, const float* entity, float out[16]) {
    if (!entity) {
        for (int i = 0; i < 16; ++i) out[i] = record.transform[i];
        return;
    }
    // Rows 0 to 2 are axes and take only the entity's 3x3 part; the origin in row 3 goes through
    // TransformPoint to pick up the translation too. Column 3 is copied, which is right only for
    // affine matrices.
    for (int r = 0; r < 3; ++r) {
        const float* t = record.transform + r * 4;
        for (int c = 0; c < 3; ++c) out[r * 4 + c] = t[0] * entity[c] + t[1] * entity[4 + c] + t[2] * entity[8 + c];
        out[r * 4 + 3] = record.transform[r * 4 + 3];
    }
    const Vec3 origin = TransformPoint(record.transform + 12, entity);
    out[12] = origin.x;
    out[13] = origin.y;
    out[14] = origin.z;
    out[15] = record.transform[15];
}

void Draw(uint32_t queue, const DebugDrawRecord& record) {
    float entity[16];
    const bool attached = record.entityId != 0 && EntityMatrix(record.entityId, entity);
    float w[16];
    WorldMatrix(record, attached ? entity : nullptr, w);
    switch (queue) {
        case DEBUG_DRAW_LINES: {
            // A line keeps two points in rows 0 and 1, so each is transformed as a point;
            // WorldMatrix treats those rows as axes and would leave out the entity's translation.
            const Vec3 a = attached ? TransformPoint(record.transform, entity)
                                    : Vec3{record.transform[0], record.transform[1], record.transform[2]};
            const Vec3 b = attached ? TransformPoint(record.transform + 4, entity)
                                    : Vec3{record.transform[4], record.transform[5], record.transform[6]};
            DrawLine3D(record.colour, a, b);
            break;
        }
        case DEBUG_DRAW_SPHERES:
            DrawEllipsoid3D(record.colour, record.parameters[0], record.parameters[0], record.parameters[0], w);
            break;
        case DEBUG_DRAW_BOXES: {
            const Vec3 half{record.parameters[0] * 0.5f, record.parameters[1] * 0.5f, record.parameters[2] * 0.5f};
            DrawBoxTransformed3D(w, record.colour, DebugBox{{-half.x, -half.y, -half.z}, half});
            break;
        }
        case DEBUG_DRAW_CONES:
            DrawCone3D(record.colour, record.parameters[0], record.parameters[1], w);
            break;
        default: {
            const float offset[2] = {record.parameters[0], record.parameters[1]};
            DrawText3D(w + 12, record.colour, record.text.c_str(), offset);
            break;
        }
    }
}

}  // namespace DebugDrawQueuesLocal

void FlushDebugDrawQueues(float gameFrameTime) {
    namespace L = DebugDrawQueuesLocal;
    for (uint32_t q = 0; q < DEBUG_DRAW_QUEUE_COUNT; ++q) {
        TDynArray<DebugDrawRecord>& queue = g_debugDrawQueues[q];
        // Walking from the end means that a removal shifts down only records already handled, so
        // none is skipped, and the rest keep their draw order.
        for (uint32_t i = queue.Count(); i-- > 0;) {
            DebugDrawRecord& record = queue[i];
            bool remove = false;
            // A timed record is removed as soon as it reaches 0, so it never turns into a
            // negative, permanent one. With 0.05 s left and frames of 0.02 s it is drawn at 0.03
            // and 0.01 and dropped by the third flush.
            if (record.lifetime >= 0.0f) {
                record.lifetime -= gameFrameTime;
                remove = record.lifetime <= 0.0f;
            }
            float unused[16];
            if (!remove && record.entityId != 0 && !L::EntityMatrix(record.entityId, unused)) {
                remove = true;
            }
            if (remove) {
                for (uint32_t k = i; k + 1 < queue.Count(); ++k) {
                    queue[k] = queue[k + 1];
                }
                queue.Resize(queue.Count() - 1);
            }
        }
    }
    for (uint32_t q = 0; q < DEBUG_DRAW_QUEUE_COUNT; ++q) {
        for (const DebugDrawRecord& record : g_debugDrawQueues[q]) {
            L::Draw(q, record);
        }
    }
}

void ClearDebugDrawQueues() {
    // This also drops permanent records without an entity, which FlushDebugDrawQueues never
    // removes.
    for (TDynArray<DebugDrawRecord>& queue : g_debugDrawQueues) {
        queue.Clear();
    }
}
