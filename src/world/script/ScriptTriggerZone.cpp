// The script classes CTriggerZone and CMoveableTriggerZone: their statics, the trigger's map-object pass and the
// API rows.
#include "world/script/ScriptTriggerZone.h"

#include "ai/AgentsManager.h"
#include "core/PlaneGeometry.h"
#include "core/ScriptHandle.h"
#include "script/bind/ScriptApiRows.h"
#include "script/host/ScriptCall.h"
#include "world/MapObjectQuery.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMapObject.h"

namespace ScriptTriggerZoneLocal {

// The trigger pass reports at most this many entities a call.
constexpr uint32_t kTriggerHitCapacity = 512;

// Every trigger the agents manager makes is an area trigger (zones, passive triggers, flyer zones).
CAreaTrigger* AsAreaTrigger(CTrigger* trigger) { return static_cast<CAreaTrigger*>(trigger); }

}  // namespace ScriptTriggerZoneLocal

namespace ScriptTriggerZone {

CAreaTrigger* CreateNew(int32_t kind) { return ScriptTriggerZoneLocal::AsAreaTrigger(CTriggerZone::Create(kind)); }

void Destroy(int32_t id) { g_agentsManager.DestroyTrigger(id); }

CAreaTrigger* GetById(int32_t id) { return ScriptTriggerZoneLocal::AsAreaTrigger(g_agentsManager.GetTriggerById(id)); }

void EffectPhysicsObjects(ScriptObject callback, CAreaTrigger* trigger) {
    if (!trigger) return;
    CMapObjectList candidates;
    CollectMapObjectsInBox(trigger->boxMin, trigger->boxMax, candidates);
    // Handles, not addresses: a callback may delete an entity that a later entry names.
    uintptr_t hits[ScriptTriggerZoneLocal::kTriggerHitCapacity];
    uint32_t count = 0;
    for (CEntityMapObject* object : candidates) {
        if (count == ScriptTriggerZoneLocal::kTriggerHitCapacity) break;
        CEntity* entity = object->GetEntity();
        if (!entity || object->GetBoneIndex() != -1) continue;
        Vec3 min, max;
        object->GetBounds(min, max);
        if (!BoxesOverlap(min, max, trigger->boxMin, trigger->boxMax)) continue;
        const Vec3 p = entity->GetWorldPosition();
        if (p.x < trigger->boxMin.x || p.x > trigger->boxMax.x || p.y < trigger->boxMin.y || p.y > trigger->boxMax.y ||
            p.z < trigger->boxMin.z || p.z > trigger->boxMax.z)
            continue;
        if (!IsPointInPolygon2D(Vec2{p.x, p.y}, trigger->outline.Data(), int(trigger->outline.Count()))) continue;
        hits[count++] = entity->GetScriptHandle(entity);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const CEntity* entity = static_cast<const CEntity*>(ScriptHandles::Resolve(hits[i]));
        if (!entity) continue;
        CScriptCall().BeginClosure(callback).PushInt(entity->GetId()).PushInt(entity->GetOwnerId()).Finish();
    }
}

}  // namespace ScriptTriggerZone

namespace ScriptBind {
// The rows of ApiTriggerZone.inc.
void VisitTriggerZoneApi(IScriptApiSink& sink) {
#include "world/script/ApiTriggerZone.inc"
}
}  // namespace ScriptBind

namespace ScriptTriggerZoneLocal {
// The rows join the binding's table before any script starts.
struct CTriggerZoneApiRegistrar {
    CTriggerZoneApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitTriggerZoneApi); }
};
CTriggerZoneApiRegistrar g_triggerZoneApiRegistrar;
}  // namespace ScriptTriggerZoneLocal
