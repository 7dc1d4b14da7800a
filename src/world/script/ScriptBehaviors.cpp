// The rows of the behaviours' and the steering agent's script classes (ApiBehaviors.inc). They live with
// the world because the flyer's current zone reaches scripts as the world's CTriggerZone class.
#include "ai/BehaviorScriptApi.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptValueClasses.h"
#include "world/script/ScriptTriggerZone.h"

namespace ScriptBind {

void VisitBehaviorApi(IScriptApiSink& sink) {
#include "world/script/ApiBehaviors.inc"
}

}  // namespace ScriptBind

namespace ScriptBehaviorsLocal {
// The behaviours' rows join the binding's table before any script starts.
struct CBehaviorApiRegistrar {
    CBehaviorApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitBehaviorApi); }
};
CBehaviorApiRegistrar g_behaviorApiRegistrar;
}  // namespace ScriptBehaviorsLocal
