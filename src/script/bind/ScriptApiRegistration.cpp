// The registration of the script classes from the class table.
#include "script/bind/ScriptApiRegistration.h"

#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeTypes.h"
#include "script/host/ScriptObject.h"

namespace ScriptApiRegistrationLocal {

using ScriptBind::EScriptClass;
using ScriptBind::EScriptConstructor;

// Every class with a constructor of any kind starts with the default one; the others replace it later.
template <EScriptClass C>
constexpr SCFUNCTION DeclaredConstructor(EScriptConstructor kind) {
    return kind == EScriptConstructor::None ? nullptr : &ScriptBind::DefaultNativeConstructor<C>;
}

}  // namespace ScriptApiRegistrationLocal

namespace ScriptBind {

void RegisterScriptClasses() {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return;
    const ScriptClassInfo* rows = GetScriptClassTable();
    uint32_t familyCount = 0;
    const ScriptApiVisitor* families = GetScriptApiFamilies(familyCount);
#define IQ_API_CLASS(index, Class, Base, Constructor)                                                               \
    {                                                                                                               \
        const ScriptClassInfo& row = rows[index - 1];                                                               \
        CScriptClassDecl decl(                                                                                      \
            v, row.name, row.baseName, ScriptTypeTag(row.tag),                                                      \
            ScriptApiRegistrationLocal::DeclaredConstructor<EScriptClass::Class>(EScriptConstructor::Constructor)); \
        /* Members before the next class: a derived class takes its base's members when declared. */                \
        RegisterApiRows(decl.GetClass(), uintptr_t(row.tag), families, familyCount);                                \
    }
#include "script/bind/api/ApiClasses.inc"
#undef IQ_API_CLASS
}

}  // namespace ScriptBind
