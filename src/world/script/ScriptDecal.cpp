// QDecal's functions and the registration of its API rows.
#include "world/script/ScriptDecal.h"

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptValueClasses.h"
#include "world/effects/EntityDecal.h"

int32_t QDecal::Spawn(const char* material, ScriptBindRecords::CPhysicsContactInfo* contact, float size,
                      bool randomOrientation, float fadeTime, float extra, bool flag) {
    if (!contact || !contact->Hit) return 0;
    return CEntityDecal::SpawnAtContact(material, *contact, size, randomOrientation, fadeTime, extra, flag);
}

void QDecal::Destroy(int32_t id, float fadeTime) { CEntityDecal::DestroyById(id, fadeTime); }

IQ_SCRIPT_ENGINE_CLASS(QDecal);

namespace ScriptBind {
// The QDecal rows (ApiDecal.inc).
void VisitDecalApi(IScriptApiSink& sink) {
#include "world/script/ApiDecal.inc"
}
}  // namespace ScriptBind

namespace ScriptDecalLocal {
// The rows join the binding's table before any script starts.
struct CDecalApiRegistrar {
    CDecalApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitDecalApi); }
};
CDecalApiRegistrar g_decalApiRegistrar;
}  // namespace ScriptDecalLocal
