// The world's script rows: CForceInfo's (it names its hit entity by handle) and the bone map object's
// constructor, registered with the binding at static initialisation.
#include "world/script/ScriptWorldClasses.h"

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptStaticConstructors.h"
#include "script/bind/ScriptValueClasses.h"

namespace ScriptBind {

// The grid never keeps an object its script let go of.
int32_t ReleaseBoneMapObject(void* object, int32_t size) {
    static_cast<CSkinnedBoneMapObject*>(object)->Unregister();
    return ReleaseNewedObject<CSkinnedBoneMapObject>(object, size);
}

int32_t CSkinnedBoneMapObjectConstructor(CEntitySkinnedMesh* mesh, int32_t bone, HSCRIPTVM v) {
    CSkinnedBoneMapObject* object = CSkinnedBoneMapObject::Create(mesh, bone);
    if (!object) return 0;
    return BindNativeInstance(v, object, ScriptTypeTag(EScriptClass::CSkinnedBoneMapObject), &ReleaseBoneMapObject);
}

// The rows of ApiWorldClasses.inc.
void VisitWorldClassesApi(IScriptApiSink& sink) {
#include "world/script/ApiWorldClasses.inc"
}

}  // namespace ScriptBind

namespace ScriptWorldClassesLocal {

uintptr_t EntityHandle(CEntity* entity) { return entity->GetScriptHandle(entity); }

// The rows join the binding's table, and force infos can name entities, before any script starts.
struct CInstaller {
    CInstaller() {
        CForceInfo::s_entityHandle = EntityHandle;
        ScriptBind::AddScriptApiFamily(&ScriptBind::VisitWorldClassesApi);
    }
};
CInstaller g_installer;

}  // namespace ScriptWorldClassesLocal
