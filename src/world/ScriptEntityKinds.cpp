// The script members of the cable, fog volume, rain box and occluder entities, and their API rows.
#include "world/ScriptEntityKinds.h"

#include "core/String.h"
#include "script/bind/ScriptApiRows.h"
#include "world/EntityCable.h"
#include "world/EntityFogVolume.h"
#include "world/EntityOccluder.h"
#include "world/EntityRainBox.h"
#include "world/ScriptEntity.h"
#include "world/ScriptWorldClasses.h"

// --- Script forms ---

void CEntityRainBox::ScriptSetSplashTexture(const char* name) { SetSplashTexture(String(name)); }

// The script side passes a C string, which is wrapped in String for the ordinary setter.
void CEntityRainBox::ScriptSetFallTexture(const char* name) { SetFallTexture(String(name)); }

// Scripts cannot choose the last argument of AddVertex; it is fixed at 0. The result is returned
// unchanged.
int32_t CEntityOccluder::ScriptAddVertex(int32_t convex, float x, float y, float z) {
    return AddVertex(convex, x, y, z, 0);
}

namespace EntityKindsScriptLocal {

// The kind test guards an unchecked cast, so T and bits must describe the same class. An unknown
// id and an entity of another kind both give null.
template <class T>
T* OfKind(int32_t id, uint16_t bits) {
    CEntity* entity = EntityScript::GetById(id);
    return entity && entity->IsKind(bits) ? static_cast<T*>(entity) : nullptr;
}

}  // namespace EntityKindsScriptLocal

namespace EntityKindsScript {

using EntityKindsScriptLocal::OfKind;

// These four lines are where each class is paired with its kind. A wrong pair would still compile
// and hand scripts a pointer of the wrong type.
CEntityCable* GetCableById(int32_t id) { return OfKind<CEntityCable>(id, ENTITY_CABLE); }
CEntityFogVolume* GetFogVolumeById(int32_t id) { return OfKind<CEntityFogVolume>(id, ENTITY_FOG_VOLUME); }
CEntityRainBox* GetRainBoxById(int32_t id) { return OfKind<CEntityRainBox>(id, ENTITY_RAIN_BOX); }
CEntityOccluder* GetOccluderById(int32_t id) { return OfKind<CEntityOccluder>(id, ENTITY_OCCLUDER); }

}  // namespace EntityKindsScript

namespace ScriptBind {

// The rows of api/ApiEntityKinds.inc.
void VisitEntityKindsApi(IScriptApiSink& sink) {
#include "script/bind/api/ApiEntityKinds.inc"
}

}  // namespace ScriptBind

namespace EntityKindsScriptLocal {

struct CEntityKindsApiRegistrar {
    CEntityKindsApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitEntityKindsApi); }
};
// Exists for its constructor alone, which registers this family of rows during static
// initialization, separately from the CEntity rows.
CEntityKindsApiRegistrar g_registrar;

}  // namespace EntityKindsScriptLocal
