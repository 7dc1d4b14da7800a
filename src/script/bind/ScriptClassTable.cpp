// The class table built from api/ApiClasses.inc, with its order checked at compile time.
#include "script/bind/ScriptClassTable.h"

#include <cstring>

namespace ScriptClassTableLocal {

using ScriptBind::EScriptClass;
using ScriptBind::EScriptConstructor;
using ScriptBind::ScriptClassInfo;

// The rows write IQ_NO_BASE for a class without base; its spelled name becomes null here.
constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr const char* BaseOrNull(const char* spelled) { return SameText(spelled, "IQ_NO_BASE") ? nullptr : spelled; }

constexpr ScriptClassInfo kRows[] = {
#define IQ_API_CLASS(tag, Class, Base, Constructor) \
    {EScriptClass::Class, #Class, BaseOrNull(#Base), EScriptConstructor::Constructor},
#include "script/bind/api/ApiClasses.inc"
#undef IQ_API_CLASS
};

static_assert(sizeof(kRows) / sizeof(kRows[0]) == ScriptBind::kScriptClassCount, "71 script classes");

// Tags run 1..71 in row order and every base is declared before the classes derived from it.
constexpr bool RowsAreOrdered() {
    for (uint32_t i = 0; i < ScriptBind::kScriptClassCount; ++i) {
        if (uint32_t(kRows[i].tag) != i + 1) return false;
        if (!kRows[i].baseName) continue;
        bool found = false;
        for (uint32_t j = 0; j < i && !found; ++j) found = SameText(kRows[j].name, kRows[i].baseName);
        if (!found) return false;
    }
    return true;
}
static_assert(RowsAreOrdered(), "class tags follow the rows and bases come first");

}  // namespace ScriptClassTableLocal

namespace ScriptBind {

const ScriptClassInfo* GetScriptClassTable() { return ScriptClassTableLocal::kRows; }

const ScriptClassInfo* FindScriptClass(uint32_t tag) {
    if (tag < 1 || tag > kScriptClassCount) return nullptr;
    return &ScriptClassTableLocal::kRows[tag - 1];
}

const ScriptClassInfo* FindScriptClassByName(const char* name) {
    if (!name) return nullptr;
    for (const ScriptClassInfo& row : ScriptClassTableLocal::kRows)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

}  // namespace ScriptBind
