// The script functions of CAnimPathManager and the registration of their API rows.
#include "world/script/AnimPathScriptApi.h"

#include "script/bind/ScriptApiRows.h"
#include "script/host/ScriptHost.h"

namespace AnimPathScript {

int32_t CreateFromTemplate(ScriptObject object, ScriptObject templ) {
    return CAnimPathManager::CreateFromTemplate(object, templ);
}

void CreatePath(int32_t id, ScriptObject table) { CAnimPathManager::CreatePath(id, table); }

void CreateSpeed(int32_t id, ScriptObject table) { CAnimPathManager::CreateSpeed(id, table); }

void AddControlledObject(int32_t id, int32_t objectId, int32_t entityId, CPhysicsSystemController* controller,
                         ScriptObject) {
    CAnimPathManager::AddControlledObject(id, objectId, entityId, controller);
}

void GetCurrentPositionAndOrientation(int32_t id, ScriptObject vector, ScriptObject quaternion) {
    CAnimPathManager::GetCurrentPositionAndOrientation(id, vector, quaternion);
}

void UseSelectedMesh(int32_t id, const char* name) { CAnimPathManager::UseSelectedMesh(id, String(name ? name : "")); }

}  // namespace AnimPathScript

namespace ScriptBind {

void VisitAnimPathApi(IScriptApiSink& sink) {
#include "world/script/ApiAnimPath.inc"
}

}  // namespace ScriptBind

namespace AnimPathScriptApiLocal {
// The path animators' rows join the binding's table before any script starts.
struct CAnimPathApiRegistrar {
    CAnimPathApiRegistrar() {
        ScriptBind::AddScriptApiFamily(&ScriptBind::VisitAnimPathApi);
        // Paths keep their script tables: they go before the VM does.
        AddScriptHostReleaseHook(&CAnimPathManager::Shutdown);
    }
};
CAnimPathApiRegistrar g_animPathApiRegistrar;
}  // namespace AnimPathScriptApiLocal
