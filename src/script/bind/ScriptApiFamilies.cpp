// The list of the API table's family visitors.
#include "script/bind/ScriptApiFamilies.h"

#include "script/bind/ScriptApiRows.h"

namespace ScriptApiFamiliesLocal {
// One entry per api/*.inc file (see ScriptApiFamilies.h).
constexpr ScriptBind::ScriptApiVisitor kFamilies[] = {
    &ScriptBind::VisitValueTypeApi,
    &ScriptBind::VisitEngineNamespaceApi,
    &ScriptBind::VisitStaticConstructorApi,
};
}  // namespace ScriptApiFamiliesLocal

namespace ScriptBind {

const ScriptApiVisitor* GetScriptApiFamilies(uint32_t& count) {
    count = uint32_t(sizeof(ScriptApiFamiliesLocal::kFamilies) / sizeof(ScriptApiFamiliesLocal::kFamilies[0]));
    return ScriptApiFamiliesLocal::kFamilies;
}

}  // namespace ScriptBind
