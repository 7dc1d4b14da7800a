// The static-bound constructors and their release hooks.
#include "script/bind/ScriptStaticConstructors.h"

#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"

namespace ScriptStaticConstructorsLocal {

template <class T>
int32_t ReleaseNewedObject(void* object, int32_t /*size*/) {
    delete static_cast<T*>(object);
    return 1;
}

}  // namespace ScriptStaticConstructorsLocal

namespace ScriptBind {

int32_t CSkinnedBoneMapObjectConstructor(CEntitySkinnedMesh* mesh, int32_t bone, HSCRIPTVM v) {
    CSkinnedBoneMapObject* object = CSkinnedBoneMapObject::Create(mesh, bone);
    if (!object) return 0;
    return BindNativeInstance(v, object, ScriptTypeTag(EScriptClass::CSkinnedBoneMapObject),
                              &ScriptStaticConstructorsLocal::ReleaseNewedObject<CSkinnedBoneMapObject>);
}

int32_t CScriptTreeWindowConstructor(const char* title, HSCRIPTVM v) {
    CScriptTreeWindow* window = CScriptTreeWindow::Create(title);
    if (!window) return 0;
    return BindNativeInstance(v, window, ScriptTypeTag(EScriptClass::CScriptTreeWindow),
                              &ScriptStaticConstructorsLocal::ReleaseNewedObject<CScriptTreeWindow>);
}

}  // namespace ScriptBind
