// The list of the API table's family visitors.
#include "script/bind/ScriptApiFamilies.h"

#include "script/bind/ScriptApiRows.h"

namespace ScriptApiFamiliesLocal {
// One entry per api/*.inc file (see ScriptApiFamilies.h).
constexpr ScriptBind::ScriptApiVisitor kFamilies[] = {
    &ScriptBind::VisitValueTypeApi,
    &ScriptBind::VisitEngineNamespaceApi,
};
constexpr uint32_t kBuiltInFamilies = uint32_t(sizeof(kFamilies) / sizeof(kFamilies[0]));
// Room for the families other libraries add at static initialisation (one or a few per library; a family
// that finds no room is refused, and its classes would stay without rows).
constexpr uint32_t kMaxFamilies = kBuiltInFamilies + 64;

struct CFamilyList {
    ScriptBind::ScriptApiVisitor visitors[kMaxFamilies] = {};
    uint32_t count = 0;
};

// Made on first use, so registrars of other libraries may run before this file's statics.
CFamilyList& Families() {
    static CFamilyList list = [] {
        CFamilyList built;
        for (uint32_t i = 0; i < kBuiltInFamilies; ++i) built.visitors[i] = kFamilies[i];
        built.count = kBuiltInFamilies;
        return built;
    }();
    return list;
}
}  // namespace ScriptApiFamiliesLocal

namespace ScriptBind {

const ScriptApiVisitor* GetScriptApiFamilies(uint32_t& count) {
    ScriptApiFamiliesLocal::CFamilyList& list = ScriptApiFamiliesLocal::Families();
    count = list.count;
    return list.visitors;
}

bool AddScriptApiFamily(ScriptApiVisitor visitor) {
    ScriptApiFamiliesLocal::CFamilyList& list = ScriptApiFamiliesLocal::Families();
    if (!visitor || list.count >= ScriptApiFamiliesLocal::kMaxFamilies) return false;
    list.visitors[list.count++] = visitor;
    return true;
}

}  // namespace ScriptBind
