// The script classes CTriggerZone and CMoveableTriggerZone: their statics, and the area pass over the map objects.
#pragma once

// Every trigger kind (zones, moveable zones, passive triggers, flyer zones) reaches scripts as a CTriggerZone
// over its CAreaTrigger; AsMoveable gives the moveable view, a class of its own whose instances answer only its
// own rows. Scripts hold triggers by handle: a destroyed one reads null. Main thread only.

#include <cstdint>

#include "ai/TriggerZone.h"
#include "ai_triggers/AreaTrigger.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptObject.h"

namespace ScriptTriggerZone {
// A new trigger of the kind (ETriggerType); null for an unknown kind.
CAreaTrigger* CreateNew(int32_t kind);
void Destroy(int32_t id);
// Null when no trigger has the id.
CAreaTrigger* GetById(int32_t id);
// callback(entityId, ownerId) for each whole entity (no bone) of the map whose position lies in the trigger's
// box and outline; at most 512 per call.
void EffectPhysicsObjects(ScriptObject callback, CAreaTrigger* trigger);
}  // namespace ScriptTriggerZone

IQ_SCRIPT_CLASS(CAreaTrigger, "CTriggerZone", ScriptBind::EScriptClass::CTriggerZone, false);
IQ_SCRIPT_ENGINE_CLASS(CMoveableTriggerZone);
